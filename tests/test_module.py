"""The Python face: registered names, WindowType, argument conversion."""
import enum
import inspect

import pytest

import varelo_dsp_py as v


def test_public_names():
    names = {n for n in dir(v) if not n.startswith("_")}
    assert names == {"WindowType", "window", "dct", "Resample", "FFT", "STFT", "MFCCParams", "MFCC", "arrays",
                     "log", "set_num_threads", "get_num_threads"}


def test_window_type_is_plain_enum():
    assert issubclass(v.WindowType, enum.Enum) and not issubclass(v.WindowType, int)
    assert [(m.name, m.value) for m in v.WindowType] == [
        ("rect", 0), ("hann", 1), ("hamming", 2), ("blackman", 3), ("kaiser", 4),
        ("bartlett", 5), ("triang", 6), ("flattop", 7), ("gauss", 8)]
    assert v.WindowType(8) is v.WindowType.gauss
    assert (v.WindowType.hann == 1) is False


@pytest.mark.parametrize("call", [
    lambda: v.dct("123"),
    lambda: v.dct(b"123"),
    lambda: v.dct({1.0, 2.0}),
    lambda: v.dct(iter([1.0, 2.0])),
    lambda: v.dct([1.0, "x"]),
    lambda: v.dct([1.0, 2.0], num_outputs=2.0),
    lambda: v.dct([1.0], orthonormal=1),
    lambda: v.dct([1.0], orthonormal=None),
    lambda: v.dct([1.0], 2**31),
    lambda: v.FFT(2.0),
    lambda: v.FFT(-2**31 - 1),
    lambda: v.window(9, 8),
    lambda: v.window(-1, 8),
    lambda: v.window("hann", 8),
    lambda: v.MFCC(None),
    lambda: v.STFT(10, None),
], ids=["str", "bytes", "set", "iterator", "bad element", "float for int", "int for bool", "None for bool",
        "int overflow", "float exponent", "int underflow", "window code 9", "window code -1", "window name",
        "None params", "None window"])
def test_bad_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_sequence_kinds_convert_alike():
    ref = v.dct([1, 2, 3])
    assert v.dct((1, 2, 3)) == ref and v.dct(range(1, 4)) == ref
    assert v.dct([True, 2.0, 3]) == ref


def test_floats_round_to_single_precision():
    assert v.dct([1e39], orthonormal=False) == [float("inf")]
    assert v.dct([0.1]) == [0.10000000149011612]
    p = v.MFCCParams()
    p.low_freq_hz = 0.1
    assert p.low_freq_hz == 0.10000000149011612


def test_signatures_name_parameters():
    sigs = {
        v.dct: "dct(input: collections.abc.Sequence[float], num_outputs: int = -1, orthonormal: bool = True)"
               " -> list[float]",
        v.window: "window(type: varelo_dsp_py.WindowType, length: int) -> list[float]",
        v.FFT.forward: "forward(self, real: collections.abc.Sequence[float], "
                       "imag: collections.abc.Sequence[float] = []) -> tuple[list[float], list[float]]",
        v.STFT.istft: "istft(self, real: collections.abc.Sequence[collections.abc.Sequence[float]], "
                      "imag: collections.abc.Sequence[collections.abc.Sequence[float]], method_type: int = 0)"
                      " -> list[float]",
    }
    for fn, sig in sigs.items():
        assert fn.__doc__.splitlines()[0] == sig
    assert v.dct.__doc__.rstrip().endswith(
        "Direct DCT-II of a signal of any length (see FFT.dct for the faster power-of-2-only variant).")
    assert "window_type: varelo_dsp_py.WindowType = WindowType.hann" in v.STFT.__init__.__doc__


def test_keywords_everywhere():
    assert v.dct(input=[1.0, 2.0], num_outputs=1, orthonormal=False) == v.dct([1.0, 2.0], 1, False)
    assert v.FFT(radix2_exp=1).forward(real=[1.0, 1.0], imag=[0.0, 0.0]) == ([2.0, 0.0], [0.0, 0.0])


def test_failed_construction_leaves_unusable_instance():
    f = v.FFT.__new__(v.FFT)
    with pytest.raises(ValueError):
        f.__init__(0)
    with pytest.raises(TypeError), pytest.warns(RuntimeWarning):
        f.size


def test_no_class_docstrings():
    for cls in (v.FFT, v.STFT, v.MFCC, v.MFCCParams, v.Resample):
        assert not cls.__doc__
    assert inspect.isclass(v.WindowType)
