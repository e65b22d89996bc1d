"""The transforms of varelo_dsp_py with NumPy arrays in and float32 arrays out.

Every transform works along one axis of its input, ``axis=-1`` by default (the
samples of each row are the last axis).  A WAV file reads as
``(frames, channels)``, so pass ``axis=0`` to transform each channel of it.
The result places the input's other axes first, in their order, then the
transform's own: ``MFCC.compute(x, axis=0)`` on ``(frames, channels)`` gives
``(channels, num_frames, num_coefficients)``.  Rows of a batch are computed on
several threads, each exactly as a call of its own.

Inputs are checked as a NumPy user expects: real floating-point data only
(float64 is rounded to float32), finite everywhere (``ValueError`` naming the
first bad element), long enough for one frame (``ValueError`` with the length,
the frame length, and a hint when another axis would fit), settings in their
range (``ValueError`` naming the argument).  Calls write no diagnostic records
unless they are routed with ``varelo_dsp_py.log``.

This module is the front of the compiled ``varelo_dsp_py._arrays``: it holds
the signatures, documentation and argument checks; the computing is compiled.
"""
from __future__ import annotations

import ast
import functools
import inspect
import math
import operator
import re
import warnings
from collections.abc import Callable, Iterable, Iterator, Mapping
from typing import TYPE_CHECKING, Any, Final, Literal, TypeVar

import numpy
import numpy.typing as npt

from . import MFCCParams, WindowType
from . import _arrays as _c

if TYPE_CHECKING:
    # The WAV names of the compiled part (its __all__), typed by its stub.
    from ._arrays import *  # noqa: F403

__all__ = ["WindowType", "MFCCParams", "window", "dct", "Resample", "FFT", "STFT", "MFCC"]

Float32Array = npt.NDArray[numpy.float32]
Quality = Literal["best", "medium", "fast"]

# The resampler's quality presets: the core's presets 0, 1 and 2 (64, 32 and
# 16 zero crossings of the Kaiser-windowed sinc).
_QUALITY: Final = {"best": 0, "medium": 1, "fast": 2}
_QUALITY_NAMES: Final[dict[int, Quality]] = {0: "best", 1: "medium", 2: "fast"}
# Table entries per zero crossing of the resampler's filter: the lowest
# target / source ratio it can follow is 1 / this.
_RESAMPLE_TABLE: Final = 512

_QUIET: Final = _c._QuietCalls()

# The class layer's names for settings, and the names the user typed.
_PYTHON_NAMES: Final = {
    "numOutputs": "num_outputs", "radix2Exp": "radix2_exp", "sampleRate": "sample_rate",
    "numMelFilters": "num_mel_filters", "numCoefficients": "num_coefficients",
    "lowFreqHz": "low_freq_hz", "highFreqHz": "high_freq_hz", "slideLength": "slide_length",
    "fftLength()": "fft_length", "fftLength": "fft_length", "input.size()": "n",
}
_CPP_NAME = re.compile("|".join(re.escape(name) for name in _PYTHON_NAMES))

_E = TypeVar("_E", bound=BaseException)


# ------------------------------------------------------------------ helpers

def _python_names(error: _E) -> _E:
    """The error with the class layer's setting names replaced by Python's."""
    text = str(error)
    renamed = _CPP_NAME.sub(lambda m: _PYTHON_NAMES[m.group(0)], text)
    if renamed == text:
        return error
    return type(error)(renamed)


def _check_finite_error(error: ValueError, values: Any, name: str) -> None:
    """Raises the error that names the first non-finite element of values when
    error is the compiled refusal of non-finite data."""
    if str(error) != f"{name} must be finite everywhere.":
        return
    data = numpy.asarray(values)
    with numpy.errstate(over="ignore", invalid="ignore"):
        single = data.astype(numpy.float32) if data.dtype.kind == "f" else data
    bad = numpy.argwhere(~numpy.isfinite(single))
    if len(bad) == 0:  # not reached: the compiled check agrees with this one
        raise ValueError(f"{name} must be finite everywhere.") from None
    index = tuple(int(i) for i in bad[0])
    value = data[index] if data.ndim else data[()]
    value = float(value) if isinstance(value, numpy.floating) else value
    where = f"{name}[{', '.join(map(str, index))}]" if index else name
    note = "" if not numpy.isfinite(value) else " (beyond single precision)"
    raise ValueError(f"{name} must be finite everywhere; {where} is {value!r}{note}.") from None


def _samples_last(values: Any, axis: int, name: str) -> Any:
    """values with the axis that holds the samples moved last (a view)."""
    axis = operator.index(axis)
    data = numpy.asarray(values)
    if data.ndim == 0:
        raise TypeError(f"{name} must have at least 1 axis, not 0.")
    if not -data.ndim <= axis < data.ndim:
        raise ValueError(f"axis {axis} is out of bounds for {name} with {data.ndim} axes (shape {data.shape}).")
    return numpy.moveaxis(data, axis, -1)


def _too_short(values: Any, axis: int, name: str, need: int, what: str) -> ValueError:
    """The refusal of a signal shorter than need samples along axis, with a
    hint naming another axis that would fit."""
    shape = numpy.shape(values)
    axis = operator.index(axis)
    n = shape[axis] if shape else 0
    text = (f"{name} has {n} samples along axis {axis} (shape {shape}), fewer than the {need} "
            f"of {what}.")
    here = axis % len(shape) if shape else 0
    fits = [i for i, size in enumerate(shape) if i != here and size >= need]
    if fits:
        text += f" The samples may be on axis {fits[0]}; pass axis={fits[0]}."
    return ValueError(text)


def _positive_int(value: Any, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, numpy.integer)):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}.")
    if value <= 0:
        raise ValueError(f"{name} must be > 0 (got {value}).")
    return int(value)


def _radix2_exp(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, numpy.integer)):
        raise TypeError(f"radix2_exp must be an int, not {type(value).__name__}.")
    if not 1 <= value <= 30:
        raise ValueError(f"radix2_exp must be in [1, 30] (got {value}).")
    return int(value)


def _compiled_call(call: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
    """call(*args, **kwargs) with the class layer's setting names in its ValueError."""
    try:
        return call(*args, **kwargs)
    except ValueError as e:
        raise _python_names(e) from None


# -------------------------------------------------- generic wrapping machinery

def _nb_signature(fn: Any, drop_self: bool = False) -> inspect.Signature:
    """The signature of a compiled function or method, from its first overload."""
    text, _doc, defaults = fn.__nb_signature__[0]
    text = re.sub(r"\\(\d+)", r"__default_\1", text)
    head = text.split(" -> ")[0] if " -> " in text else text
    returns = text.split(" -> ", 1)[1] if " -> " in text else None
    node = ast.parse(head + ": pass").body[0]
    assert isinstance(node, ast.FunctionDef)
    args = node.args
    params = []
    positional = args.posonlyargs + args.args
    firsts = [inspect.Parameter.POSITIONAL_ONLY] * len(args.posonlyargs) + \
             [inspect.Parameter.POSITIONAL_OR_KEYWORD] * len(args.args)
    pos_defaults: list[Any] = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + list(args.defaults)
    pairs: list[tuple[Any, Any, Any]] = list(zip(positional, firsts, pos_defaults)) + \
        [(a, inspect.Parameter.KEYWORD_ONLY, d if d is not None else inspect.Parameter.empty)
         for a, d in zip(args.kwonlyargs, args.kw_defaults)]

    def value(d: Any) -> Any:
        if d is inspect.Parameter.empty:
            return d
        m = re.fullmatch(r"__default_(\d+)", ast.unparse(d))
        return defaults[int(m.group(1))] if m else ast.literal_eval(d)

    if args.vararg is not None:
        pairs.insert(len(positional), (args.vararg, inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.empty))
    if args.kwarg is not None:
        pairs.append((args.kwarg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    for arg, kind, default in pairs:
        if drop_self and arg.arg == "self":
            continue
        annotation = ast.unparse(arg.annotation) if arg.annotation is not None else inspect.Parameter.empty
        params.append(inspect.Parameter(arg.arg, kind, default=value(default), annotation=annotation))
    return inspect.Signature(params, return_annotation=returns if returns else inspect.Signature.empty)


class _QuietSteps(Iterator[Any]):
    """The items of a compiled iterator, each produced as a quiet call.  An
    iterator object rather than a generator: the compiled iterators may be
    advanced by several threads at once, which a generator refuses
    ("generator already executing")."""

    __slots__ = ("_steps",)

    def __init__(self, steps: Iterator[Any]) -> None:
        self._steps = steps

    def __iter__(self) -> "_QuietSteps":
        return self

    def __next__(self) -> Any:
        with _QUIET:
            return next(self._steps)


def _quiet_function(fn: Any) -> Callable[..., Any]:
    """A compiled function that may write records (a WAV function, say) as a
    quiet call, with its signature and docstring."""

    @functools.wraps(fn)
    def call(*args: Any, **kwargs: Any) -> Any:
        with _QUIET:
            result = _compiled_call(fn, *args, **kwargs)
        # An iterator (blocks of a file, say) does its work as it is
        # advanced, so each step is a quiet call too.
        return _QuietSteps(result) if isinstance(result, Iterator) else result

    del call.__wrapped__  # the signature is the one below, not the compiled object's
    call.__module__ = __name__
    try:
        call.__signature__ = _nb_signature(fn)  # type: ignore[attr-defined]
    except (AttributeError, SyntaxError, ValueError):
        pass
    return call


# How the compiled classes refuse a signal shorter than one frame (the frame
# length in samples is the number in brackets).
_SHORTER_THAN_A_FRAME = re.compile(r"fewer than one frame \((?:n_fft = )?(\d+)")


def _axis_method(compiled: Any, name: str, arrays: Iterable[str]) -> Callable[..., Any]:
    """A method of a compiled class that takes axis=-1: each named array
    argument has its samples axis moved last before the compiled call."""
    method = getattr(compiled, name)
    signature = _nb_signature(method)
    moved = tuple(arrays)

    def explain(e: Exception, self: Any, args: tuple[Any, ...], kwargs: dict[str, Any], axis: int) -> Exception:
        """The error to raise for e, the failure of a call with these arguments."""
        try:
            bound = signature.bind(self, *args, **kwargs)
        except TypeError as bad:
            return bad  # arguments that do not fit, named as Python names them
        if not isinstance(e, ValueError):
            return e
        for arg in moved:
            original = bound.arguments.get(arg)
            if original is not None:
                _check_finite_error(e, original, arg)
                short = _SHORTER_THAN_A_FRAME.search(str(e))
                if short:
                    return _too_short(original, axis, arg, int(short.group(1)), "one frame")
        return _python_names(e)

    def call(self: Any, *args: Any, axis: int = -1, **kwargs: Any) -> Any:
        if axis == -1:
            # The common call goes straight through: binding the arguments
            # costs more than a short transform, so it is done only to
            # explain a failure.
            try:
                with _QUIET:
                    return method(self, *args, **kwargs)
            except (TypeError, ValueError) as e:
                raise explain(e, self, args, kwargs, axis) from None
        bound = signature.bind(self, *args, **kwargs)
        for arg in moved:
            if bound.arguments.get(arg) is not None:
                bound.arguments[arg] = _samples_last(bound.arguments[arg], axis, arg)
        try:
            with _QUIET:
                return method(*bound.args, **bound.kwargs)
        except ValueError as e:
            raise explain(e, self, args, kwargs, axis) from None

    params = list(signature.parameters.values())
    params.append(inspect.Parameter("axis", inspect.Parameter.KEYWORD_ONLY, default=-1, annotation="int"))
    call.__signature__ = signature.replace(parameters=params)  # type: ignore[attr-defined]
    call.__name__ = call.__qualname__ = name
    call.__doc__ = (method.__doc__ or "") + "\n\naxis: the axis that holds the samples (default -1)."
    return call


def _wrap_class(compiled: type, doc: str, axis_methods: Mapping[str, Iterable[str]] | None = None,
                methods: Iterable[str] = (), init_doc: str | None = None) -> type:
    """A front class over a compiled class of varelo_dsp_py._arrays: a
    subclass with the given docstring, the compiled constructor's signature,
    axis=-1 on the methods of axis_methods (method name -> names of its array
    arguments), the other named methods with their signatures, and the
    compiled class's pickling, equality and repr.  Calls are quiet and their
    errors use the Python names of the settings; a non-finite input is named
    with its first bad index.

    A new compiled class is one entry at the end of this module, typed by the
    generated stub of _arrays and given its front at run time:

        if TYPE_CHECKING:
            from ._arrays import Spectrogram as Spectrogram
        else:
            Spectrogram = _wrap_class(_c.Spectrogram, "Power spectrogram ...",
                                      axis_methods={"compute": ["signal"]})
        __all__.append("Spectrogram")
    """
    init_signature = _nb_signature(compiled.__init__, drop_self=True)  # type: ignore[misc]

    def __init__(self: Any, *args: Any, **kwargs: Any) -> None:
        with _QUIET:
            _compiled_call(compiled.__init__, self, *args, **kwargs)  # type: ignore[misc]

    __init__.__signature__ = _nb_signature(compiled.__init__)  # type: ignore[attr-defined,misc]
    __init__.__doc__ = init_doc or compiled.__init__.__doc__  # type: ignore[misc]

    namespace: dict[str, Any] = {"__doc__": doc, "__module__": __name__, "__init__": __init__,
                                 "__signature__": init_signature}
    for name, arrays in dict(axis_methods or {}).items():
        namespace[name] = _axis_method(compiled, name, arrays)
    for name in methods:
        namespace[name] = _axis_method(compiled, name, ())
    cls = type(compiled.__name__, (compiled,), namespace)
    cls.__qualname__ = compiled.__name__
    return cls


def _pass_through_wav(names: list[str]) -> None:
    """Every WAV name of the compiled part (its __all__), passed through as it
    is: functions as quiet calls with their signatures, types unchanged."""
    for name in _c.__all__:
        value = getattr(_c, name)
        globals()[name] = _quiet_function(value) if type(value).__name__ == "nb_func" else value
        if name not in names:
            names.append(name)


_pass_through_wav(__all__)


# ------------------------------------------------------------------ functions

def window(type: WindowType | int, length: int) -> Float32Array:
    """Generate an analysis window.

    Args:
        type: the shape (a ``WindowType`` member, or its value 0 to 8).
        length: number of samples, at least 1.

    Returns:
        float32 array of shape ``(length,)``, as ``varelo_dsp_py.window`` gives it.

    Raises:
        ValueError: ``length`` is 0 or negative.
    """
    if isinstance(length, (int, numpy.integer)) and not isinstance(length, bool) and length <= 0:
        raise ValueError(f"length must be > 0 (got {length}).")
    out: Float32Array = _c.window(type, length)  # type: ignore[arg-type]  # an int value is taken too
    return out


def dct(input: npt.ArrayLike, num_outputs: int = -1, orthonormal: bool = True, *,
        axis: int = -1) -> Float32Array:
    """Direct DCT-II of each row (see ``FFT.dct`` for the faster power-of-2 one).

    Args:
        input: real float data of shape ``(..., n)``, n >= 1; float64 is rounded to float32.
        num_outputs: coefficients per row, 1 to n; negative (default) means n.
        orthonormal: orthonormal scaling (default True).
        axis: the axis that holds the samples (default -1).

    Returns:
        float32 array: the other axes of ``input``, then ``num_outputs``.

    Raises:
        ValueError: empty rows, non-finite samples, or ``num_outputs`` out of range.
        TypeError: integer, boolean, complex or object data.

    Example: ``arrays.dct(numpy.ones((4, 2), numpy.float32), axis=0)[:, 0]`` is ``[2.0, 2.0]``.
    """
    x = input if axis == -1 else _samples_last(input, axis, "input")
    try:
        out: Float32Array = _c.dct(x, num_outputs, orthonormal)
    except ValueError as e:
        _check_finite_error(e, input, "input")
        raise _python_names(e) from None
    return out


# ------------------------------------------------------------------ classes

class Resample(_c.Resample):
    """Sample-rate converter: windowed-sinc interpolation in single precision.

    ``quality`` picks the filter: ``"best"`` (64 zero crossings, the default and
    the list interface's ``Resample``), ``"medium"`` (32) or ``"fast"`` (16).  One
    object converts any number of signals, one call each, or one stream in
    pieces (``last=False``).

    Example: ``arrays.Resample(48000, 16000).resample(stereo, axis=0)`` converts
    each channel of a ``(frames, channels)`` array into ``(channels, frames')``.
    """

    __slots__ = ()

    def __init__(self, source_rate: int, target_rate: int, quality: Quality = "best") -> None:
        """Create a resampler from ``source_rate`` to ``target_rate`` (Hz).

        Args:
            source_rate: sample rate of the input, in Hz, > 0.
            target_rate: sample rate of the output, in Hz, > 0; at least source_rate / 512.
            quality: ``"best"``, ``"medium"`` or ``"fast"``.

        Raises:
            ValueError: a rate that is not positive, a ratio below 1/512, or an unknown quality.
        """
        source = _positive_int(source_rate, "source_rate")
        target = _positive_int(target_rate, "target_rate")
        if quality not in _QUALITY:
            raise ValueError(f"quality must be 'best', 'medium' or 'fast', not {quality!r}.")
        if numpy.float32(target) / numpy.float32(source) < numpy.float32(1) / numpy.float32(_RESAMPLE_TABLE):
            raise ValueError(f"target_rate / source_rate must be at least 1/{_RESAMPLE_TABLE} "
                             f"(got {target} / {source}).")
        _compiled_call(_c.Resample.__init__, self, source, target, _QUALITY[quality])

    @property
    def quality(self) -> Quality:
        """The filter preset: ``"best"``, ``"medium"`` or ``"fast"``."""
        name: Quality = _QUALITY_NAMES[self._quality]
        return name

    def resample(self, input_data: npt.ArrayLike, last: bool = True, *, axis: int = -1) -> Float32Array:
        """Convert each row of ``input_data`` to the target rate.

        Args:
            input_data: real float data, samples along ``axis``; a batch (more than
                one axis) is a set of one-call conversions.
            last: False to keep the stream open (1-D pieces only); the call with
                True returns the rest and makes the object fresh again.
            axis: the axis that holds the samples (default -1).

        Returns:
            float32 array: the other axes of ``input_data``, then the output samples.

        Raises:
            ValueError: non-finite samples, or a non-empty one-call signal too short
                to give one output sample.
            TypeError: integer, boolean, complex or object data.
        """
        x = input_data if axis == -1 else _samples_last(input_data, axis, "input_data")
        try:
            out: Float32Array = _c.Resample.resample(self, x, last)
        except ValueError as e:
            _check_finite_error(e, input_data, "input_data")
            raise _python_names(e) from None
        except RuntimeError:
            n = numpy.shape(x)[-1] if numpy.ndim(x) else 0
            if n and last and self.output_length(n, True) == 0:
                raise _too_short(input_data, axis, "input_data", self._shortest(), "one output sample") from None
            raise
        return out

    def _shortest(self) -> int:
        """The fewest input samples that give one output sample in one call."""
        low, high = 1, 1
        while self.output_length(high, True) == 0:
            high *= 2
        while low < high:
            mid = (low + high) // 2
            if self.output_length(mid, True) == 0:
                low = mid + 1
            else:
                high = mid
        return low

    def __setstate__(self, state: tuple[int, ...]) -> None:
        # Objects pickled before the quality preset existed hold two rates.
        full = tuple(state) + (0,) * (3 - len(state))
        _c.Resample.__setstate__(self, (full[0], full[1], full[2]))

    def __repr__(self) -> str:
        text = f"Resample(source_rate={self.source_rate}, target_rate={self.target_rate}"
        return text + (")" if self._quality == 0 else f", quality={self.quality!r})")

    @property
    def source_rate(self) -> int:
        """The input rate in Hz."""
        rate: int = self.__getstate__()[0]
        return rate

    @property
    def target_rate(self) -> int:
        """The output rate in Hz."""
        rate: int = self.__getstate__()[1]
        return rate


class FFT(_c.FFT):
    """Power-of-2 FFT of length ``2**radix2_exp`` with its inverse and a fast DCT-II/DCT-III pair.

    Example: ``re, im = arrays.FFT(9).forward(frames)`` transforms each row of
    ``(..., n)`` frames, n <= 512, zero-padded to 512.
    """

    __slots__ = ()

    def __init__(self, radix2_exp: int) -> None:
        """Create an FFT of length ``2**radix2_exp``.

        Args:
            radix2_exp: 1 to 30.

        Raises:
            ValueError: ``radix2_exp`` out of range.
        """
        _compiled_call(_c.FFT.__init__, self, _radix2_exp(radix2_exp))

    def forward(self, real: npt.ArrayLike, imag: npt.ArrayLike | None = None, *,
                axis: int = -1) -> tuple[Float32Array, Float32Array]:
        """Forward FFT of each row.

        Args:
            real: real parts, samples along ``axis``, at most ``size`` of them (zero-padded).
            imag: imaginary parts of the same shape, or None for a real signal.
            axis: the axis that holds the samples (default -1).

        Returns:
            ``(real, imag)``, each float32: the other axes, then ``size`` bins.

        Raises:
            ValueError: too many samples, mismatched shapes, or non-finite values.
        """
        re_part, im_part = real, imag
        if axis != -1:
            re_part = _samples_last(real, axis, "real")
            if imag is not None:
                im_part = _samples_last(imag, axis, "imag")
        try:
            out: tuple[Float32Array, Float32Array] = _c.FFT.forward(self, re_part, im_part)
        except ValueError as e:
            _check_finite_error(e, real, "real")
            if imag is not None:
                _check_finite_error(e, imag, "imag")
            raise _python_names(e) from None
        return out

    def inverse(self, real: npt.ArrayLike, imag: npt.ArrayLike, *,
                axis: int = -1) -> tuple[Float32Array, Float32Array]:
        """Inverse FFT of each row (scaled by 1 / size).

        Args:
            real: real parts of the spectrum, bins along ``axis``.
            imag: imaginary parts, the same shape.
            axis: the axis that holds the bins (default -1).

        Returns:
            ``(real, imag)``, each float32: the other axes, then ``size`` samples.

        Raises:
            ValueError: wrong lengths, mismatched shapes, or non-finite values.
        """
        re_part, im_part = real, imag
        if axis != -1:
            re_part = _samples_last(real, axis, "real")
            im_part = _samples_last(imag, axis, "imag")
        try:
            out: tuple[Float32Array, Float32Array] = _c.FFT.inverse(self, re_part, im_part)
        except ValueError as e:
            _check_finite_error(e, real, "real")
            _check_finite_error(e, imag, "imag")
            raise _python_names(e) from None
        return out

    def dct(self, data: npt.ArrayLike, is_norm: bool = True, *, axis: int = -1) -> Float32Array:
        """Fast DCT-II of each row of ``size`` samples.

        Args:
            data: samples along ``axis``.
            is_norm: orthonormal scaling (default True).
            axis: the axis that holds the samples (default -1).

        Returns:
            float32: the other axes, then ``size`` coefficients.

        Raises:
            ValueError: a wrong length or non-finite values.
        """
        return self._cosine(_c.FFT.dct, data, is_norm, axis)

    def idct(self, data: npt.ArrayLike, is_norm: bool = True, *, axis: int = -1) -> Float32Array:
        """Fast DCT-III (the inverse of ``dct``) of each row of ``size`` coefficients.

        Args:
            data: coefficients along ``axis``.
            is_norm: orthonormal scaling (default True).
            axis: the axis that holds the coefficients (default -1).

        Returns:
            float32: the other axes, then ``size`` samples.

        Raises:
            ValueError: a wrong length or non-finite values.
        """
        return self._cosine(_c.FFT.idct, data, is_norm, axis)

    def _cosine(self, transform: Any, data: Any, is_norm: bool, axis: int) -> Float32Array:
        x = data if axis == -1 else _samples_last(data, axis, "data")
        try:
            out: Float32Array = transform(self, x, is_norm)
        except ValueError as e:
            _check_finite_error(e, data, "data")
            raise _python_names(e) from None
        return out


class STFT(_c.STFT):
    """Short-time Fourier transform: frames, windows and FFTs a signal, and its overlap-add inverse.

    Frames of ``fft_length = 2**radix2_exp`` samples start every ``slide_length``
    samples (0: a quarter of the FFT length).

    Example: ``re, im = arrays.STFT(9, WindowType.hann, 160).stft(audio, axis=0)``
    on ``(frames, channels)`` gives ``(channels, num_frames, 512)`` each.
    """

    __slots__ = ()

    def __init__(self, radix2_exp: int, window_type: WindowType | int = WindowType.hann,
                 slide_length: int = 0) -> None:
        """Create an STFT.

        Args:
            radix2_exp: FFT length is ``2**radix2_exp``, 1 to 30.
            window_type: analysis window (default ``WindowType.hann``).
            slide_length: hop between frames in samples, >= 0; 0 means a quarter of the FFT length.

        Raises:
            ValueError: a setting out of range.
        """
        exp = _radix2_exp(radix2_exp)
        if isinstance(slide_length, (int, numpy.integer)) and slide_length < 0:
            raise ValueError(f"slide_length must be >= 0 (got {slide_length}).")
        _compiled_call(_c.STFT.__init__, self, exp, window_type, slide_length)

    def stft(self, data: npt.ArrayLike, *, axis: int = -1) -> tuple[Float32Array, Float32Array]:
        """Spectra of the frames of each row.

        Args:
            data: samples along ``axis``, at least ``fft_length`` of them.
            axis: the axis that holds the samples (default -1).

        Returns:
            ``(real, imag)``, each float32: the other axes, then ``(num_frames, fft_length)``.

        Raises:
            ValueError: fewer samples than one frame, or non-finite values.
        """
        x = data if axis == -1 else _samples_last(data, axis, "data")
        try:
            out: tuple[Float32Array, Float32Array] = _c.STFT.stft(self, x)
        except ValueError as e:
            _check_finite_error(e, data, "data")
            raise _python_names(e) from None
        if out[0].shape[-2] == 0:
            raise _too_short(data, axis, "data", self.fft_length, "one frame")
        return out

    def istft(self, real: npt.ArrayLike, imag: npt.ArrayLike, method_type: int = 0) -> Float32Array:
        """Overlap-add inverse of ``stft``.

        Args:
            real: real parts, shape ``(..., num_frames, fft_length)``.
            imag: imaginary parts, the same shape.
            method_type: 0 plain overlap-add, 1 window-normalised.

        Returns:
            float32: the leading axes, then the samples.

        Raises:
            ValueError: frames of the wrong length, mismatched shapes, or non-finite values.
        """
        try:
            out: Float32Array = _c.STFT.istft(self, real, imag, method_type)
        except ValueError as e:
            _check_finite_error(e, real, "real")
            _check_finite_error(e, imag, "imag")
            raise _python_names(e) from None
        return out


class MFCC(_c.MFCC):
    """Mel-frequency cepstral coefficients: Hann STFT, power spectrum, mel filter
    bank, natural log (+1e-10) and an orthonormal DCT-II.

    Example: ``arrays.MFCC(sample_rate=44100).compute(audio, axis=0)`` on a
    ``(frames, channels)`` file gives ``(channels, num_frames, 13)``.
    """

    __slots__ = ()

    def __init__(self, params: MFCCParams | None = None, *, sample_rate: int | None = None,
                 num_mel_filters: int = 40, num_coefficients: int = 13, low_freq_hz: float = 0.0,
                 high_freq_hz: float = 0.0, radix2_exp: int = 10, slide_length: int = 0) -> None:
        """Create an MFCC computer, from an ``MFCCParams`` or from keyword settings.

        Args:
            params: all settings at once (then no keyword setting may be given).
            sample_rate: rate of the signals in Hz, > 0 (required without params).
            num_mel_filters: triangular mel filters, >= 2.
            num_coefficients: coefficients per frame, 1 to num_mel_filters.
            low_freq_hz: lower edge of the filter bank, >= 0.
            high_freq_hz: upper edge, at most sample_rate / 2; 0 means sample_rate / 2.
            radix2_exp: FFT length is ``2**radix2_exp``, 1 to 30.
            slide_length: hop between frames, >= 0; 0 means a quarter of the FFT length.

        Raises:
            ValueError: a setting out of range (for example a band above the Nyquist frequency).
            TypeError: params together with keyword settings, or neither.

        Warns:
            UserWarning: a mel filter covers no FFT bin (its coefficients carry nothing).
        """
        if params is not None:
            given = (sample_rate, num_mel_filters, num_coefficients, low_freq_hz, high_freq_hz,
                     radix2_exp, slide_length)
            if given != (None, 40, 13, 0.0, 0.0, 10, 0):
                raise TypeError("MFCC() takes params or keyword settings, not both.")
            sample_rate, num_mel_filters, num_coefficients = (params.sample_rate, params.num_mel_filters,
                                                              params.num_coefficients)
            low_freq_hz, high_freq_hz = params.low_freq_hz, params.high_freq_hz
            radix2_exp, slide_length = params.radix2_exp, params.slide_length
        elif sample_rate is None:
            raise TypeError("MFCC() needs sample_rate (or params).")
        rate = _positive_int(sample_rate, "sample_rate")
        if num_mel_filters < 2:
            raise ValueError(f"num_mel_filters must be >= 2 (got {num_mel_filters}).")
        if not 1 <= num_coefficients <= num_mel_filters:
            raise ValueError(f"num_coefficients must be in [1, num_mel_filters] (got {num_coefficients} "
                             f"with num_mel_filters={num_mel_filters}).")
        low, high = float(numpy.float32(low_freq_hz)), float(numpy.float32(high_freq_hz))
        nyquist = float(numpy.float32(rate) * numpy.float32(0.5))
        if not (math.isfinite(low) and low >= 0.0):
            raise ValueError(f"low_freq_hz must be >= 0 (got {low_freq_hz}).")
        if not math.isfinite(high) or high > nyquist:
            raise ValueError(f"high_freq_hz={high_freq_hz} is above the Nyquist frequency "
                             f"(sample_rate / 2 = {nyquist:g}); use at most {nyquist:g}, or 0 for it.")
        upper = high if high > 0.0 else nyquist
        if not upper > low:
            raise ValueError(f"The upper band edge ({upper:g} Hz: high_freq_hz, or sample_rate / 2 when "
                             f"high_freq_hz <= 0) must be above low_freq_hz={low_freq_hz}.")
        exp = _radix2_exp(radix2_exp)
        if slide_length < 0:
            raise ValueError(f"slide_length must be >= 0 (got {slide_length}).")
        _compiled_call(_c.MFCC.__init__, self, sample_rate=rate, num_mel_filters=num_mel_filters,
                       num_coefficients=num_coefficients, low_freq_hz=low_freq_hz,
                       high_freq_hz=high_freq_hz, radix2_exp=exp, slide_length=slide_length)
        empty = _c._empty_mel_filters(num_mel_filters, 1 << exp, rate, low, upper)
        if empty:
            warnings.warn(f"{len(empty)} of {num_mel_filters} mel filters cover no FFT bin "
                          f"(filters {', '.join(map(str, empty[:8]))}{', ...' if len(empty) > 8 else ''}): "
                          f"their coefficients carry no information. Use fewer filters or a longer FFT "
                          f"(radix2_exp={exp}).", UserWarning, stacklevel=2)

    def compute(self, signal: npt.ArrayLike, *, axis: int = -1) -> Float32Array:
        """MFCCs of each row.

        Args:
            signal: samples at ``sample_rate`` along ``axis``, at least one FFT length of them.
            axis: the axis that holds the samples (default -1).

        Returns:
            float32: the other axes, then ``(num_frames, num_coefficients)``.

        Raises:
            ValueError: fewer samples than one frame, or non-finite values.
            TypeError: integer, boolean, complex or object data.
        """
        x = signal if axis == -1 else _samples_last(signal, axis, "signal")
        try:
            out: Float32Array = _c.MFCC.compute(self, x)
        except ValueError as e:
            _check_finite_error(e, signal, "signal")
            raise _python_names(e) from None
        if out.shape[-2] == 0:
            raise _too_short(signal, axis, "signal", 1 << self.__getstate__()[5], "one frame")
        return out


# ------------------------------------------------ spectra and feature front-ends

# The front's documentation of the compiled spectra and front-end classes:
# (class text, constructor text).
_DOCS: Final = {
    "RFFT": (
        """Real-input FFT of any length n along the last axis: n samples give the
n // 2 + 1 bins 0 .. n/2 (complex64, unscaled); the inverse scales by 1/n.

The same as ``numpy.fft.rfft(x, axis=-1)`` / ``numpy.fft.irfft(X, n, axis=-1)``
in single precision.

Example::

    X = arrays.RFFT(400).forward(frames)      # (..., 201) complex64
    x = arrays.RFFT(400).inverse(X)           # (..., 400) float32""",
        """Create a real FFT of length ``n`` (its plan is built here, once).

Args:
    n: transform length, any size >= 1.

Raises:
    ValueError: ``n`` out of range (names it)."""),
    "Spectrogram": (
        """One-sided short-time spectrum, framed as ``librosa.stft`` frames, frames first.

``Spectrogram(n_fft, hop, power=2.0).compute(y)`` equals
``abs(librosa.stft(y, n_fft=n_fft, hop_length=hop)) ** 2`` swapped:
librosa's layout is ``result.swapaxes(-1, -2)``.

Example::

    S = arrays.Spectrogram(400, 160, power=2.0).compute(samples)   # (frames, 201)""",
        """Set up the framing, the window and the FFT.

Args:
    n_fft: FFT length and frame length, >= 1.
    hop_length: samples between frame starts; None means ``win_length // 4``.
    win_length: window length, at most ``n_fft``; None means ``n_fft``. A
        shorter window is zero-padded on both sides to ``n_fft``, centred.
    window: ``'hann'``, ``'hamming'``, ``'blackman'``, ``'rectangular'``
        (periodic, as before an FFT), ``'povey'`` (Kaldi's), or
        ``win_length`` float values.
    center: pad ``n_fft // 2`` samples on both sides, giving
        ``1 + (n + 2 * (n_fft // 2) - n_fft) // hop_length`` frames
        (``1 + n // hop_length`` for an even ``n_fft``); False gives
        ``1 + (n - n_fft) // hop_length`` frames.
    pad_mode: ``'constant'`` (zeros) or ``'reflect'`` (mirrored, edge sample not repeated).
    power: None for complex64 spectra, 1.0 for the magnitude, 2.0 for the power.

Raises:
    ValueError: a bad length, name or power, or ``win_length > n_fft`` (both named)."""),
    "Frontend": (
        """Feature front-end: mel energies, log-mel features and cepstra defined by
one set of named fields, starting from a profile that reproduces a
reference library.

Profiles: ``'librosa'`` (0.11's ``feature.melspectrogram``, ``power_to_db``,
``feature.mfcc``), ``'kaldi'`` (``compute-fbank-feats`` / ``compute-mfcc-feats``),
``'whisper'`` (``log_mel_spectrogram``; no cepstra), ``'python_speech_features'``
(``logfbank`` / ``mfcc``). Dither is 0 in every profile.

In the ``'kaldi'`` profile ``use_energy=True`` (Kaldi's MFCC default)
replaces cepstrum 0 by the frame's log energy; ``log_mel`` and
``power_mel`` never carry an energy column (``compute-fbank-feats``' default).
``top_db`` (librosa's 80 dB floor; Whisper's ``max - 8`` is ``top_db=80``
in log10 units) is taken over each signal row of a batch. The
``'whisper'`` profile's filters end at 8 kHz at every rate (below 16 kHz
give ``fmax``). ``'python_speech_features'`` keeps its 512-point FFT: at
rates where its 25 ms frame is longer, give ``n_fft`` (the peer would
truncate the frame). Its log floor ``log_floor`` (2.2e-16) is a floor, where
the peer replaces exact zeros only.

Example::

    fbank = arrays.Frontend("kaldi", n_mels=80).log_mel(samples)    # (frames, 80)""",
        """Take the profile's fields, with ``fields`` overriding them by name.

Args:
    profile: ``'librosa'``, ``'kaldi'``, ``'whisper'`` or ``'python_speech_features'``.
    fields: any of ``sample_rate``, ``n_fft`` (None: from the frame length,
        a power of two with ``round_to_power_of_two``), ``hop_length``,
        ``win_length``, ``frame_length_ms`` / ``frame_shift_ms`` (lengths in
        milliseconds, rounded by ``length_rounding`` ``'floor'`` or ``'half_up'``),
        ``window`` (``'hann'``, ``'hamming'``, ``'blackman'``, ``'rectangular'``, ``'povey'``),
        ``window_periodic`` (False: Kaldi's symmetric hanning, hamming and blackman, the
        ``'kaldi'`` profile's setting), ``center``, ``pad_mode``, ``snip_edges``, ``drop_last``
        (drop the last centred frame), ``pad_end`` (zeros after the end),
        ``dither``, ``seed``, ``remove_dc_offset``, ``preemph_coeff``,
        ``preemph_scope`` (``'frame'`` or ``'signal'``),
        ``round_to_power_of_two``, ``power``, ``power_over_n_fft``, ``n_mels``,
        ``fmin`` / ``low_freq`` (one edge), ``fmax`` / ``high_freq`` (one edge;
        ``high_freq <= 0`` is an offset from the Nyquist frequency), ``htk``,
        ``mel_filter`` (``'hz'``, ``'mel'`` or ``'bins'``), ``norm``, ``log``
        (``'db'``, ``'ln'``, ``'log10'``), ``log_floor``, ``top_db``,
        ``log_offset``, ``log_divisor``, ``n_mfcc``, ``lifter``,
        ``lifter_offset``, ``use_energy``, ``energy_floor``, ``raw_energy``,
        ``spectral_energy``. ``fields`` lists them all with their values.

Raises:
    TypeError: an unknown field or a value of the wrong type.
    ValueError: an unknown profile or value, or fields that contradict
        each other (both named), e.g. ``n_mfcc > n_mels``, ``fmax`` above
        the Nyquist frequency, a frame longer than ``n_fft``."""),
}


if TYPE_CHECKING:
    from ._arrays import Frontend as Frontend
    from ._arrays import FrontendStream as FrontendStream
    from ._arrays import RFFT as RFFT
    from ._arrays import Spectrogram as Spectrogram
else:
    RFFT = _wrap_class(_c.RFFT, _DOCS["RFFT"][0], init_doc=_DOCS["RFFT"][1],
                       axis_methods={"forward": ["x"], "inverse": ["X"]})
    Spectrogram = _wrap_class(_c.Spectrogram, _DOCS["Spectrogram"][0], init_doc=_DOCS["Spectrogram"][1],
                              axis_methods={"compute": ["x"]})
    Frontend = _wrap_class(_c.Frontend, _DOCS["Frontend"][0], init_doc=_DOCS["Frontend"][1],
                           axis_methods={"power_mel": ["x"], "log_mel": ["x"], "mfcc": ["x"]})
    FrontendStream = _c.FrontendStream
__all__ += ["RFFT", "Spectrogram", "Frontend", "FrontendStream"]
