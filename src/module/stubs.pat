# stubs.pat - documented declarations for the generated typing stubs.
#
# nanobind's stub generator replaces every entry whose dotted name matches a
# query below (a regular expression, ending in ':') with the indented lines
# under it.  The runtime docstrings stay the module's short ones; the stubs,
# read by IDEs, type checkers and help tools, carry the full documentation:
# units, shapes, defaults, what raises, an example.  Signatures here must
# keep the parameter names and defaults of the bindings (a test compares
# them).  A query that matches nothing only warns, so entries for a
# submodule that is not built yet do no harm.
#
# ---------------------------------------------------------------- module

^varelo_dsp_py\.__prefix__$:
    \from collections.abc import Sequence
    __version__: str
    """The package version, as in its metadata (pyproject.toml)."""

^varelo_dsp_py\.WindowType\.__prefix__$:
    """
    Analysis window shapes (a standard ``enum.Enum``; members are not integers).

    Functions taking a window type also accept the member's integer value
    (0 to 8). Windows are periodic (length N, the first N points of the
    symmetric N + 1 point shape, for use before an FFT) except ``bartlett``
    and ``triang``, which are symmetric.

    Members: ``rect`` 0 (all ones), ``hann`` 1, ``hamming`` 2, ``blackman`` 3,
    ``kaiser`` 4 (beta 5), ``bartlett`` 5, ``triang`` 6, ``flattop`` 7,
    ``gauss`` 8 (alpha 2.5).

    Example: ``WindowType.hann.value == 1``; ``WindowType(8) is WindowType.gauss``.
    """

^varelo_dsp_py\.window$:
    def window(type: WindowType, length: int) -> list[float]:
        """
        Generate an analysis window.

        Args:
            type: the shape (a ``WindowType`` member, or its value 0 to 8).
            length: number of samples, at least 1.

        Returns:
            ``length`` float samples (single precision, widened).

        Raises:
            ValueError: ``length`` is 0 or negative ("Window length must be positive.").
            TypeError: ``type`` is not a member or a member's value.

        Example: ``window(WindowType.hann, 4) == [0.0, 0.5, 1.0, 0.5]``
        """

^varelo_dsp_py\.dct$:
    def dct(input: Sequence[float], num_outputs: int = -1, orthonormal: bool = True) -> list[float]:
        """
        Direct DCT-II of a signal of any length (see ``FFT.dct`` for the faster power-of-2 one).

        ``X[k] = 2 * sum(x[i] * cos(pi * k * (2i + 1) / (2N)))`` summed in double
        precision; with ``orthonormal`` the coefficients are scaled by
        ``sqrt(1 / (4N))`` for k = 0 and ``sqrt(1 / (2N))`` otherwise (the
        orthonormal DCT-II). Terms that are exactly zero in real arithmetic
        come out near 1e-7 (pi is taken in single precision).

        Args:
            input: the signal x, N >= 1 samples.
            num_outputs: number of coefficients, 1 to N; any negative value (the default -1) means N.
            orthonormal: scale to the orthonormal DCT-II (default True).

        Returns:
            The first ``num_outputs`` coefficients.

        Raises:
            ValueError: empty input ("dctII() input must not be empty."), or
                ``num_outputs`` 0 or above N ("numOutputs must be in [1, input.size()].").

        Example: ``dct([1.0, 1.0, 1.0, 1.0])[0] == 2.0``
        """

# ---------------------------------------------------------------- Resample

^varelo_dsp_py\.Resample\.__prefix__$:
    """
    Sample-rate converter by windowed-sinc interpolation (64 zero crossings,
    Kaiser taper), preserving amplitude. Equal rates give an identity
    passthrough that returns the input unchanged.

    Each ``resample`` call converts one complete signal: nothing is carried
    from one call to the next. The output has about
    ``len(input) * target_rate / source_rate`` samples (1000 samples from
    48000 Hz to 16000 Hz give 333).

    Example: ``Resample(44100, 16000).resample(samples)``
    """

^varelo_dsp_py\.Resample\.__init__$:
    def __init__(self, source_rate: int, target_rate: int) -> None:
        """
        Create a resampler from ``source_rate`` to ``target_rate``.

        Args:
            source_rate: sample rate of the input, in Hz.
            target_rate: sample rate of the output, in Hz.

        Raises:
            ValueError: a rate that the resampler cannot use (for example 0 or negative).
            RuntimeError: the resampler could not be created.
        """

^varelo_dsp_py\.Resample\.resample$:
    def resample(self, input_data: Sequence[float]) -> list[float]:
        """
        Convert one signal to the target rate.

        Args:
            input_data: samples at the source rate; may be empty.

        Returns:
            The samples at the target rate: a copy of the input for equal
            rates, an empty list for an empty input.

        Raises:
            RuntimeError: the input is too short to give one output sample
                ("Resampling failed or produced no output.").
        """

# ---------------------------------------------------------------- FFT

^varelo_dsp_py\.FFT\.__prefix__$:
    """
    Power-of-two FFT of length N = 2**radix2_exp, with a fast DCT-II/DCT-III pair.

    The forward transform is unscaled, ``X[k] = sum(x[n] * exp(-2j*pi*k*n/N))``;
    the inverse carries the whole 1/N, so ``inverse(*forward(x))`` gives x back.
    Inputs and outputs are single-precision values in Python lists.

    Example::

        re, im = FFT(3).forward([1.0, 0, 0, 0, 0, 0, 0, 0])   # re == [1.0] * 8
    """

^varelo_dsp_py\.FFT\.__init__$:
    def __init__(self, radix2_exp: int) -> None:
        """
        Create an FFT of length ``2**radix2_exp``.

        Args:
            radix2_exp: exponent of the length, 1 to 30 (10 gives 1024 points).

        Raises:
            ValueError: ``radix2_exp`` outside 1 to 30 ("Invalid radix2Exp for FFT (must be in [1, 30]).").
        """

^varelo_dsp_py\.FFT\.size$:
    @property
    def size(self) -> int:
        """The transform length N = 2**radix2_exp (read-only)."""

^varelo_dsp_py\.FFT\.forward$:
    def forward(self, real: Sequence[float], imag: Sequence[float] = []) -> tuple[list[float], list[float]]:
        """
        Forward complex FFT of ``real + 1j * imag`` (unscaled).

        Args:
            real: N real parts, or empty for all zeros.
            imag: N imaginary parts, or empty (the default) for a real input.

        Returns:
            ``(real, imag)``: the N bins of the two-sided spectrum, bin k at k / N cycles per
            sample (bins above N / 2 are the negative frequencies).

        Raises:
            ValueError: a non-empty argument whose length is not N ("real has the wrong length." / "imag has the wrong length.").

        Example: ``FFT(2).forward([1.0, 1.0, 1.0, 1.0]) == ([4.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0])``
        """

^varelo_dsp_py\.FFT\.inverse$:
    def inverse(self, real: Sequence[float], imag: Sequence[float]) -> tuple[list[float], list[float]]:
        """
        Inverse complex FFT, ``x[n] = (1/N) * sum(X[k] * exp(2j*pi*k*n/N))``.

        Args:
            real: N real parts of the spectrum.
            imag: N imaginary parts of the spectrum.

        Returns:
            ``(real, imag)`` of the N-sample signal.

        Raises:
            ValueError: an empty argument ("inverse() requires non-empty real and imag inputs."),
                or a length other than N ("real has the wrong length." / "imag has the wrong length.").
        """

^varelo_dsp_py\.FFT\.dct$:
    def dct(self, data: Sequence[float], is_norm: bool = True) -> list[float]:
        """
        Fast DCT-II of exactly N samples through one N-point FFT.

        Without normalisation ``X[k] = sum(x[n] * cos(pi * k * (2n + 1) / (2N)))``
        (no factor 2, unlike the module's ``dct``); with ``is_norm`` coefficient 0
        is scaled by sqrt(1/N) and the others by sqrt(2/N) (orthonormal).

        Args:
            data: N samples.
            is_norm: orthonormal scaling (default True).

        Returns:
            N coefficients.

        Raises:
            ValueError: ``len(data) != N`` ("dct() input has the wrong length.").

        Example: ``FFT(2).dct([1.0, 1.0, 1.0, 1.0])[0] == 2.0``
        """

^varelo_dsp_py\.FFT\.idct$:
    def idct(self, data: Sequence[float], is_norm: bool = True) -> list[float]:
        """
        Inverse of ``dct`` with the same ``is_norm`` (a DCT-III); ``data`` is left unchanged.

        Args:
            data: N coefficients.
            is_norm: the coefficients are orthonormal (default True).

        Returns:
            N samples: ``idct(dct(x, b), b)`` gives x back to rounding.

        Raises:
            ValueError: ``len(data) != N`` ("idct() input has the wrong length.").
        """

# ---------------------------------------------------------------- STFT

^varelo_dsp_py\.STFT\.__prefix__$:
    """
    Short-time Fourier transform and its overlap-add inverse.

    Frame t holds samples ``t * slide_length`` up to ``t * slide_length + fft_length - 1``
    (frames are not centred and the signal is not padded; a tail shorter than
    one hop is dropped). Each frame is multiplied by the window and transformed
    by an unscaled FFT; every frame keeps all ``fft_length`` bins (the two-sided
    spectrum: bins above ``fft_length // 2`` are the negative frequencies).

    Example::

        stft = STFT(10)                      # 1024-point Hann frames, hop 256
        re, im = stft.stft([0.0] * 2048)     # 5 frames x 1024 bins each
    """

^varelo_dsp_py\.STFT\.__init__$:
    def __init__(self, radix2_exp: int, window_type: WindowType = WindowType.hann, slide_length: int = 0) -> None:
        """
        Create an STFT with frames of ``2**radix2_exp`` samples.

        Args:
            radix2_exp: exponent of the frame (FFT) length, 1 to 30.
            window_type: analysis window (default ``WindowType.hann``, periodic).
            slide_length: hop between frame starts in samples; 0 or less (the default) means ``fft_length // 4``.

        Raises:
            ValueError: ``radix2_exp`` outside 1 to 30 ("Invalid radix2Exp for STFT (must be in [1, 30]).").
        """

^varelo_dsp_py\.STFT\.fft_length$:
    @property
    def fft_length(self) -> int:
        """Frame length and number of bins per frame, ``2**radix2_exp`` (read-only)."""

^varelo_dsp_py\.STFT\.slide_length$:
    @property
    def slide_length(self) -> int:
        """Hop between frame starts, in samples (read-only)."""

^varelo_dsp_py\.STFT\.cal_time_length$:
    def cal_time_length(self, data_length: int) -> int:
        """
        Number of frames for a signal of ``data_length`` samples:
        ``(data_length - fft_length) // slide_length + 1``, or 0 when shorter than one frame.

        Args:
            data_length: number of input samples.

        Example: ``STFT(10).cal_time_length(2048) == 5``
        """

^varelo_dsp_py\.STFT\.cal_data_length$:
    def cal_data_length(self, time_length: int) -> int:
        """
        Number of samples that ``time_length`` frames span, ``(time_length - 1) * slide_length + fft_length``
        (the length ``istft`` returns).

        Args:
            time_length: number of frames.

        Example: ``STFT(10).cal_data_length(5) == 2048``
        """

^varelo_dsp_py\.STFT\.stft$:
    def stft(self, data: Sequence[float]) -> tuple[list[list[float]], list[list[float]]]:
        """
        Forward STFT of a signal.

        Args:
            data: the signal; fewer than ``fft_length`` samples give no frames.

        Returns:
            ``(real, imag)``, each ``[num_frames][fft_length]``: row t is the
            unscaled FFT of frame t times the window, all ``fft_length`` bins.
        """

^varelo_dsp_py\.STFT\.istft$:
    def istft(self, real: Sequence[Sequence[float]], imag: Sequence[Sequence[float]], method_type: int = 0) -> list[float]:
        """
        Inverse STFT by overlap-add.

        Args:
            real: ``[num_frames][fft_length]`` real parts, as ``stft`` returns them.
            imag: ``[num_frames][fft_length]`` imaginary parts.
            method_type: 0 (default) weights each inverse frame by the window and divides
                by the overlapped squared window; any other value adds the frames unweighted
                and divides by the overlapped window. Samples where that sum is below 1e-6
                come back as 0.

        Returns:
            ``cal_data_length(num_frames)`` samples; ``istft(*stft(x))`` gives x back
            to rounding where the window sum is not tiny.

        Raises:
            ValueError: no frames or different frame counts ("istft() requires non-empty,
                equal-length real/imag inputs."), or a frame that is not ``fft_length`` long
                ("istft(): every frame must have length fftLength().").
        """

# ---------------------------------------------------------------- MFCC

^varelo_dsp_py\.MFCCParams\.__prefix__$:
    """
    Settings of an ``MFCC``: a plain record of seven fields, copied by ``MFCC(params)``.

    Values are not checked when set; ``MFCC`` checks them. Float fields hold single precision
    (setting 0.1 reads back 0.10000000149011612).

    Example::

        p = MFCCParams()
        p.sample_rate = 16000
        mfcc = MFCC(p)
    """

^varelo_dsp_py\.MFCCParams\.__init__$:
    def __init__(self) -> None:
        """
        A record holding the defaults: sample_rate 0 (must be set), num_mel_filters 40,
        num_coefficients 13, low_freq_hz 0.0, high_freq_hz 0.0, radix2_exp 10, slide_length 0.
        """

^varelo_dsp_py\.MFCCParams\.sample_rate$:
    @property
    def sample_rate(self) -> int:
        """Sample rate of the signal in Hz (default 0; ``MFCC`` needs it above 0)."""

    @sample_rate.setter
    def sample_rate(self, arg: int, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.num_mel_filters$:
    @property
    def num_mel_filters(self) -> int:
        """Number M of triangular mel filters, at least 2 (default 40)."""

    @num_mel_filters.setter
    def num_mel_filters(self, arg: int, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.num_coefficients$:
    @property
    def num_coefficients(self) -> int:
        """Cepstral coefficients kept per frame, 1 to ``num_mel_filters`` (default 13)."""

    @num_coefficients.setter
    def num_coefficients(self, arg: int, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.low_freq_hz$:
    @property
    def low_freq_hz(self) -> float:
        """Lower edge of the filter bank in Hz, 0 or more (default 0.0)."""

    @low_freq_hz.setter
    def low_freq_hz(self, arg: float, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.high_freq_hz$:
    @property
    def high_freq_hz(self) -> float:
        """Upper edge of the filter bank in Hz; 0 or less (the default 0.0) means ``sample_rate / 2``."""

    @high_freq_hz.setter
    def high_freq_hz(self, arg: float, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.radix2_exp$:
    @property
    def radix2_exp(self) -> int:
        """Frame (FFT) length is ``2**radix2_exp`` samples, 1 to 30 (default 10: 1024 samples)."""

    @radix2_exp.setter
    def radix2_exp(self, arg: int, /) -> None: ...

^varelo_dsp_py\.MFCCParams\.slide_length$:
    @property
    def slide_length(self) -> int:
        """Hop between frames in samples; 0 or less (the default) means a quarter of the frame length."""

    @slide_length.setter
    def slide_length(self, arg: int, /) -> None: ...

^varelo_dsp_py\.MFCC\.__prefix__$:
    """
    Mel-frequency cepstral coefficients, one row per STFT frame.

    Per frame (Hann-windowed, not centred, see ``STFT``): power spectrum
    ``P[k] = re**2 + im**2`` for bins 0 to N/2 (no 1/N scaling); M triangular
    filters on the HTK mel scale ``2595 * log10(1 + f / 700)`` whose edges are
    whole FFT bins ``floor(f * (N + 1) / sample_rate)``, peak 1, not area-normalised;
    energies ``log(1e-10 + E)`` (natural logarithm); orthonormal DCT-II of the M
    log energies, first ``num_coefficients`` kept. No pre-emphasis, no liftering.
    See docs/transforms.md for the recipe and how it relates to librosa.

    Example::

        p = MFCCParams(); p.sample_rate = 16000
        rows = MFCC(p).compute(signal)          # [num_frames][13]
    """

^varelo_dsp_py\.MFCC\.__init__$:
    def __init__(self, params: MFCCParams) -> None:
        """
        Build the filter bank and the STFT for these settings (a copy: later changes to
        ``params`` do not affect this object).

        Args:
            params: the settings; ``sample_rate`` must be set.

        Raises:
            ValueError: ``num_mel_filters`` below 2, ``num_coefficients`` outside 1 to
                ``num_mel_filters``, ``sample_rate`` not above 0, ``low_freq_hz`` below 0,
                an upper edge not above ``low_freq_hz``, or ``radix2_exp`` outside 1 to 30.
        """

^varelo_dsp_py\.MFCC\.compute$:
    def compute(self, signal: Sequence[float]) -> list[list[float]]:
        """
        MFCCs of a signal.

        Args:
            signal: samples at ``sample_rate``; fewer than one frame give an empty list.

        Returns:
            ``[num_frames][num_coefficients]``, one row per STFT frame.
        """

# ---------------------------------------------------------------- log

^varelo_dsp_py\.log\.use_python_logging$:
    def use_python_logging() -> None:
        """
        Deliver every diagnostic record to Python's ``logging``, logger ``"varelo_dsp_py"``.

        Levels: Trace 5 (named "TRACE"), Debug DEBUG, Info and Notice INFO, Warn WARNING,
        Error ERROR, Fatal CRITICAL. Each record is one ``LogRecord``: its message is
        the record's text; ``funcName``, ``pathname`` and ``lineno`` are the C++ function
        and source position; ``created`` is the time the record was written; the extra
        attribute ``tag`` is the class tag (e.g. "varelo::dsp::FFT"). Under logging's
        default configuration Debug records are then silent and errors still show.

        Records written by threads that released the interpreter lock take it for the
        hand-over, whole and one at a time. Calling this again changes nothing;
        ``use_stderr()`` undoes it, and so does interpreter exit.

        Example::

            import logging, varelo_dsp_py.log
            varelo_dsp_py.log.use_python_logging()
            logging.getLogger("varelo_dsp_py").setLevel(logging.WARNING)
        """

^varelo_dsp_py\.log\.use_stderr$:
    def use_stderr() -> None:
        """
        Write diagnostic records to standard error again, one plain line each, as
        before ``use_python_logging()`` (the default). Does nothing when records
        already go there.
        """

# ---------------------------------------------------------------- arrays
#
# The NumPy interface: the module's names with the same arguments, values,
# errors and records, but arrays in and numpy.float32 arrays out, and batches.

^varelo_dsp_py\.arrays\.__prefix__$:
    \from numpy.typing import ArrayLike, NDArray
    \import numpy

^varelo_dsp_py\.arrays\.window$:
    def window(type: WindowType, length: int) -> NDArray[numpy.float32]:
        """
        Generate an analysis window (as ``varelo_dsp_py.window``).

        Args:
            type: the shape (a ``WindowType`` member, or its value 0 to 8).
            length: number of samples, at least 1.

        Returns:
            float32 array of shape ``(length,)``.

        Raises:
            ValueError: ``length`` is 0 or negative.
        """

^varelo_dsp_py\.arrays\.dct$:
    def dct(input: ArrayLike, num_outputs: int = -1, orthonormal: bool = True) -> NDArray[numpy.float32]:
        """
        Direct DCT-II along the last axis (as ``varelo_dsp_py.dct``).

        Args:
            input: real float data of shape ``(..., n)``, n >= 1; float64 is rounded to float32.
            num_outputs: coefficients per row, 1 to n; negative (default) means n.
            orthonormal: orthonormal scaling (default True).

        Returns:
            float32 array of shape ``(..., num_outputs)``.

        Raises:
            ValueError: empty rows or ``num_outputs`` out of range.
            TypeError: integer, boolean, complex or object data.

        Example: ``arrays.dct(numpy.ones((2, 4), numpy.float32))[:, 0]`` is ``[2.0, 2.0]``
        """

^varelo_dsp_py\.arrays\.Resample\.__prefix__$:
    """
    Sample-rate converter (as ``varelo_dsp_py.Resample``) on arrays.

    Example: ``arrays.Resample(48000, 16000).resample(stereo.T)`` converts each channel row.
    """

^varelo_dsp_py\.arrays\.Resample\.__init__$:
    def __init__(self, source_rate: int, target_rate: int) -> None:
        """
        Create a resampler from ``source_rate`` to ``target_rate`` (Hz).

        Args:
            source_rate: sample rate of the input, in Hz.
            target_rate: sample rate of the output, in Hz.

        Raises:
            ValueError: a rate the resampler cannot use.
            RuntimeError: the resampler could not be created.
        """

^varelo_dsp_py\.arrays\.Resample\.resample$:
    def resample(self, input_data: ArrayLike, last: bool = True) -> NDArray[numpy.float32]:
        """
        Convert along the last axis.

        Args:
            input_data: real float data of shape ``(..., n)`` at the source rate.
            last: True (default) when this is the end of the signal; False to feed a
                stream in pieces and keep the state for the next call.

        Returns:
            float32 array of shape ``(..., m)`` at the target rate.

        Raises:
            RuntimeError: an input too short to give one output sample.
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.Resample\.delay$:
    @property
    def delay(self) -> float:
        """Delay of the output relative to the input, in output samples (read-only)."""

^varelo_dsp_py\.arrays\.FFT\.__prefix__$:
    """
    Power-of-two FFT and fast DCT pair (as ``varelo_dsp_py.FFT``) along the last axis of arrays.

    Example::

        re, im = arrays.FFT(10).forward(numpy.zeros((2, 1024), numpy.float32))   # each (2, 1024)
    """

^varelo_dsp_py\.arrays\.FFT\.__init__$:
    def __init__(self, radix2_exp: int) -> None:
        """
        Create an FFT of length N = ``2**radix2_exp``.

        Args:
            radix2_exp: exponent of the length, 1 to 30.

        Raises:
            ValueError: ``radix2_exp`` outside 1 to 30.
        """

^varelo_dsp_py\.arrays\.FFT\.size$:
    @property
    def size(self) -> int:
        """The transform length N (read-only)."""

^varelo_dsp_py\.arrays\.FFT\.forward$:
    def forward(self, real: ArrayLike, imag: ArrayLike | None = None) -> tuple[NDArray[numpy.float32], NDArray[numpy.float32]]:
        """
        Forward FFT (unscaled) of rows of N samples.

        Args:
            real: real parts, shape ``(..., N)``.
            imag: imaginary parts of the same shape, or None (default) for a real input.

        Returns:
            ``(real, imag)``, float32 arrays of shape ``(..., N)``.

        Raises:
            ValueError: rows whose length is not N.
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.FFT\.inverse$:
    def inverse(self, real: ArrayLike, imag: ArrayLike) -> tuple[NDArray[numpy.float32], NDArray[numpy.float32]]:
        """
        Inverse FFT (with 1/N) of rows of N bins.

        Args:
            real: real parts, shape ``(..., N)``.
            imag: imaginary parts, shape ``(..., N)``.

        Returns:
            ``(real, imag)``, float32 arrays of shape ``(..., N)``.

        Raises:
            ValueError: empty input or rows whose length is not N.
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.FFT\.dct$:
    def dct(self, data: ArrayLike, is_norm: bool = True) -> NDArray[numpy.float32]:
        """
        Fast DCT-II of rows of N samples (orthonormal when ``is_norm``, the default).

        Args:
            data: shape ``(..., N)``.
            is_norm: orthonormal scaling (default True).

        Returns:
            float32 array of shape ``(..., N)``.

        Raises:
            ValueError: rows whose length is not N.
        """

^varelo_dsp_py\.arrays\.FFT\.idct$:
    def idct(self, data: ArrayLike, is_norm: bool = True) -> NDArray[numpy.float32]:
        """
        Inverse of ``dct`` with the same ``is_norm``, row by row.

        Args:
            data: coefficients, shape ``(..., N)``.
            is_norm: the coefficients are orthonormal (default True).

        Returns:
            float32 array of shape ``(..., N)``.

        Raises:
            ValueError: rows whose length is not N.
        """

^varelo_dsp_py\.arrays\.STFT\.__prefix__$:
    """
    Short-time Fourier transform (as ``varelo_dsp_py.STFT``) on arrays.

    Example::

        re, im = arrays.STFT(10).stft(numpy.zeros(16000, numpy.float32))   # each (59, 1024)
    """

^varelo_dsp_py\.arrays\.STFT\.__init__$:
    def __init__(self, radix2_exp: int, window_type: WindowType = WindowType.hann, slide_length: int = 0) -> None:
        """
        Create an STFT with frames of ``2**radix2_exp`` samples.

        Args:
            radix2_exp: exponent of the frame length, 1 to 30.
            window_type: analysis window (default ``WindowType.hann``).
            slide_length: hop in samples; 0 or less (default) means ``fft_length // 4``.

        Raises:
            ValueError: ``radix2_exp`` outside 1 to 30.
        """

^varelo_dsp_py\.arrays\.STFT\.fft_length$:
    @property
    def fft_length(self) -> int:
        """Frame length and bins per frame (read-only)."""

^varelo_dsp_py\.arrays\.STFT\.slide_length$:
    @property
    def slide_length(self) -> int:
        """Hop between frame starts, in samples (read-only)."""

^varelo_dsp_py\.arrays\.STFT\.cal_time_length$:
    def cal_time_length(self, data_length: int) -> int:
        """
        Number of frames for ``data_length`` samples (0 when shorter than one frame).

        Args:
            data_length: number of input samples.
        """

^varelo_dsp_py\.arrays\.STFT\.cal_data_length$:
    def cal_data_length(self, time_length: int) -> int:
        """
        Samples spanned by ``time_length`` frames, ``(time_length - 1) * slide_length + fft_length``.

        Args:
            time_length: number of frames.
        """

^varelo_dsp_py\.arrays\.STFT\.stft$:
    def stft(self, data: ArrayLike) -> tuple[NDArray[numpy.float32], NDArray[numpy.float32]]:
        """
        Forward STFT along the last axis.

        Args:
            data: signal(s) of shape ``(..., n)``.

        Returns:
            ``(real, imag)``, float32 arrays of shape ``(..., frames, fft_length)``
            (all bins, two-sided; frames not centred).

        Raises:
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.STFT\.istft$:
    def istft(self, real: ArrayLike, imag: ArrayLike, method_type: int = 0) -> NDArray[numpy.float32]:
        """
        Inverse STFT by overlap-add.

        Args:
            real: shape ``(..., frames, fft_length)``.
            imag: same shape as ``real``.
            method_type: 0 (default) window-weighted overlap-add normalised by the squared
                window sum; other values unweighted, normalised by the window sum.

        Returns:
            float32 array of shape ``(..., cal_data_length(frames))``.

        Raises:
            ValueError: no frames, different shapes, or frames not ``fft_length`` long.
        """

^varelo_dsp_py\.arrays\.MFCC\.__prefix__$:
    """
    Mel-frequency cepstral coefficients (as ``varelo_dsp_py.MFCC``) on arrays.

    Example::

        mfcc = arrays.MFCC(sample_rate=16000, radix2_exp=9, slide_length=160)
        rows = mfcc.compute(samples)            # (frames, 13)
    """

^varelo_dsp_py\.arrays\.MFCC\.__init__$:
    \from typing import overload
    @overload
    def __init__(self, params: MFCCParams) -> None:
        """
        Build the filter bank and the STFT from ``params`` (copied).

        Args:
            params: the settings; ``sample_rate`` must be set.

        Raises:
            ValueError: settings ``MFCC`` refuses (see ``varelo_dsp_py.MFCC``).
        """

    @overload
    def __init__(self, *, sample_rate: int = 0, num_mel_filters: int = 40, num_coefficients: int = 13, low_freq_hz: float = 0.0, high_freq_hz: float = 0.0, radix2_exp: int = 10, slide_length: int = 0) -> None:
        """
        Build from the seven settings given as keywords (the fields of ``MFCCParams``).

        Args:
            sample_rate: sample rate in Hz, above 0.
            num_mel_filters: number of mel filters, at least 2 (default 40).
            num_coefficients: coefficients per frame, 1 to ``num_mel_filters`` (default 13).
            low_freq_hz: lower band edge in Hz (default 0.0).
            high_freq_hz: upper band edge in Hz; 0 or less (default) means ``sample_rate / 2``.
            radix2_exp: frame length ``2**radix2_exp`` (default 10).
            slide_length: hop in samples; 0 or less (default) means a quarter frame.

        Raises:
            ValueError: settings ``MFCC`` refuses.
        """

^varelo_dsp_py\.arrays\.MFCC\.compute$:
    def compute(self, signal: ArrayLike) -> NDArray[numpy.float32]:
        """
        MFCCs along the last axis.

        Args:
            signal: shape ``(..., n)`` at ``sample_rate``.

        Returns:
            float32 array of shape ``(..., frames, num_coefficients)``.

        Raises:
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.read_wav$:
    def read_wav(path: str) -> tuple[NDArray[numpy.float32], int]:
        """
        Read a WAV file (integer or float samples).

        Args:
            path: file to read.

        Returns:
            ``(samples, sample_rate)``: float32 samples of shape ``(frames, channels)``
            scaled to [-1, 1), and the rate in Hz.

        Raises:
            ValueError: an unsupported or invalid format, or a truncated header.
            OSError: the file cannot be read.
        """

^varelo_dsp_py\.arrays\.write_wav$:
    def write_wav(path: str, samples: ArrayLike, sample_rate: int, bits: int = 16) -> None:
        """
        Write a WAV file.

        Args:
            path: file to write.
            samples: float samples of shape ``(frames,)`` or ``(frames, channels)``, in [-1, 1].
            sample_rate: rate in Hz.
            bits: sample size in bits (default 16).

        Raises:
            ValueError: an unsupported format or invalid samples.
            OSError: the file cannot be written.
        """

# ---------------------------------------------------------------- arrays: RFFT, Spectrogram, Frontend

^varelo_dsp_py\.arrays\.RFFT\.__prefix__$:
    """
    Real-input FFT of any length n along the last axis: n samples give the
    n // 2 + 1 bins 0 .. n/2 (complex64, unscaled); the inverse scales by 1/n.

    The same as ``numpy.fft.rfft(x, axis=-1)`` / ``numpy.fft.irfft(X, n, axis=-1)``
    in single precision.

    Example::

        X = arrays.RFFT(400).forward(frames)      # (..., 201) complex64
        x = arrays.RFFT(400).inverse(X)           # (..., 400) float32
    """

^varelo_dsp_py\.arrays\.RFFT\.__init__$:
    def __init__(self, n: int) -> None:
        """
        Create a real FFT of length ``n`` (its plan is built here, once).

        Args:
            n: transform length, any size >= 1.

        Raises:
            ValueError: ``n`` out of range (names it).
        """

^varelo_dsp_py\.arrays\.RFFT\.n$:
    @property
    def n(self) -> int:
        """The transform length n (read-only)."""

^varelo_dsp_py\.arrays\.RFFT\.forward$:
    def forward(self, x: ArrayLike) -> NDArray[numpy.complex64]:
        """
        Forward transform (unscaled) of rows of n samples.

        Args:
            x: real float data of shape ``(..., n)``.

        Returns:
            complex64 array of shape ``(..., n // 2 + 1)``.

        Raises:
            ValueError: a last axis other than n (both lengths named).
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.RFFT\.inverse$:
    def inverse(self, X: ArrayLike) -> NDArray[numpy.float32]:
        """
        Inverse transform (scaled by 1/n) of rows of n // 2 + 1 bins; the
        imaginary parts of bin 0 and, for even n, bin n/2 are ignored.

        Args:
            X: complex (or real) data of shape ``(..., n // 2 + 1)``.

        Returns:
            float32 array of shape ``(..., n)``.

        Raises:
            ValueError: a last axis other than n // 2 + 1 (both lengths named).
            TypeError: integer, boolean or object data.
        """

^varelo_dsp_py\.arrays\.Spectrogram\.__prefix__$:
    """
    One-sided short-time spectrum, framed as ``librosa.stft`` frames, frames first.

    ``Spectrogram(n_fft, hop, power=2.0).compute(y)`` equals
    ``abs(librosa.stft(y, n_fft=n_fft, hop_length=hop)) ** 2`` swapped:
    librosa's layout is ``result.swapaxes(-1, -2)``.

    Example::

        S = arrays.Spectrogram(400, 160, power=2.0).compute(samples)   # (frames, 201)
    """

^varelo_dsp_py\.arrays\.Spectrogram\.__init__$:
    def __init__(self, n_fft: int, hop_length: int | None = None, win_length: int | None = None, window: str | ArrayLike = 'hann', center: bool = True, pad_mode: str = 'constant', power: float | None = None) -> None:
        """
        Set up the framing, the window and the FFT.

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
            ValueError: a bad length, name or power, or ``win_length > n_fft`` (both named).
        """

^varelo_dsp_py\.arrays\.Spectrogram\.n_fft$:
    @property
    def n_fft(self) -> int:
        """FFT and frame length (read-only)."""

^varelo_dsp_py\.arrays\.Spectrogram\.hop_length$:
    @property
    def hop_length(self) -> int:
        """Samples between frame starts (read-only)."""

^varelo_dsp_py\.arrays\.Spectrogram\.win_length$:
    @property
    def win_length(self) -> int:
        """Window length (read-only)."""

^varelo_dsp_py\.arrays\.Spectrogram\.compute$:
    def compute(self, x: ArrayLike) -> NDArray[numpy.complex64] | NDArray[numpy.float32]:
        """
        Spectra of signals along the last axis.

        Args:
            x: real float data of shape ``(..., n)``.

        Returns:
            ``(..., frames, n_fft // 2 + 1)``: complex64 for ``power=None``, else float32.

        Raises:
            ValueError: a signal shorter than one frame (``n_fft`` samples).
            TypeError: integer, boolean, complex or object data.
        """

^varelo_dsp_py\.arrays\.FrontendStream\.__prefix__$:
    """
    Frames of a signal given in pieces (from ``Frontend.stream``). The
    concatenated outputs of ``accept`` calls and ``finish`` equal the offline
    call on the concatenated samples bit for bit, whatever the pieces
    (empty and 1-sample pieces included). Memory stays about one frame and
    one piece per row.

    Example::

        stream = arrays.Frontend("kaldi").stream("log_mel")
        parts = [stream.accept(piece) for piece in pieces] + [stream.finish()]
        features = numpy.concatenate(parts, axis=-2)
    """

^varelo_dsp_py\.arrays\.FrontendStream\.accept$:
    def accept(self, x: ArrayLike) -> NDArray[numpy.float32]:
        """
        Take the next samples and return the frames they complete.

        Args:
            x: shape ``(n,)``, or ``(..., n)`` with the same leading axes on every
                call of one stream; n may be 0.

        Returns:
            float32 array of shape ``(..., frames, k)`` (frames may be 0).

        Raises:
            ValueError: leading axes that differ from the stream's first call.
        """

^varelo_dsp_py\.arrays\.FrontendStream\.finish$:
    def finish(self) -> NDArray[numpy.float32]:
        """
        Return the remaining frames, the right edge's padding included, and
        start afresh (the next ``accept`` begins a new signal).

        Returns:
            float32 array of shape ``(..., frames, k)``.

        Raises:
            ValueError: the signal was shorter than one frame.
        """

^varelo_dsp_py\.arrays\.FrontendStream\.output$:
    @property
    def output(self) -> str:
        """``'power_mel'``, ``'log_mel'`` or ``'mfcc'`` (read-only)."""

^varelo_dsp_py\.arrays\.Frontend\.__prefix__$:
    """
    Feature front-end: mel energies, log-mel features and cepstra defined by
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

        fbank = arrays.Frontend("kaldi", n_mels=80).log_mel(samples)    # (frames, 80)
    """

^varelo_dsp_py\.arrays\.Frontend\.__init__$:
    def __init__(self, profile: str, **fields: object) -> None:
        """
        Take the profile's fields, with ``fields`` overriding them by name.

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
                the Nyquist frequency, a frame longer than ``n_fft``.
        """

^varelo_dsp_py\.arrays\.Frontend\.profile$:
    @property
    def profile(self) -> str:
        """The profile the fields started from (read-only)."""

^varelo_dsp_py\.arrays\.Frontend\.fields$:
    @property
    def fields(self) -> dict[str, object]:
        """Every field and its value, lengths in samples and both band-edge forms resolved (read-only)."""

^varelo_dsp_py\.arrays\.Frontend\.power_mel$:
    def power_mel(self, x: ArrayLike) -> NDArray[numpy.float32]:
        """
        Mel energies.

        Args:
            x: real float data of shape ``(..., n)`` at ``sample_rate``.

        Returns:
            float32 array of shape ``(..., frames, n_mels)``.

        Raises:
            ValueError: a signal shorter than one frame.
        """

^varelo_dsp_py\.arrays\.Frontend\.log_mel$:
    def log_mel(self, x: ArrayLike) -> NDArray[numpy.float32]:
        """
        The profile's log-mel features (dB for librosa, ln for Kaldi and
        python_speech_features, Whisper's scaled log10).

        Args:
            x: real float data of shape ``(..., n)``.

        Returns:
            float32 array of shape ``(..., frames, n_mels)``.

        Raises:
            ValueError: a signal shorter than one frame.
        """

^varelo_dsp_py\.arrays\.Frontend\.mfcc$:
    def mfcc(self, x: ArrayLike) -> NDArray[numpy.float32]:
        """
        The profile's cepstra.

        Args:
            x: real float data of shape ``(..., n)``.

        Returns:
            float32 array of shape ``(..., frames, n_mfcc)``.

        Raises:
            ValueError: ``n_mfcc`` is None (the whisper profile), or a signal shorter than one frame.
        """

^varelo_dsp_py\.arrays\.Frontend\.stream$:
    def stream(self, output: str) -> FrontendStream:
        """
        A stream of one output whose frames equal the offline call's bit for bit.

        Args:
            output: ``'power_mel'``, ``'log_mel'`` or ``'mfcc'``.

        Raises:
            ValueError: an unknown output, ``mfcc`` without ``n_mfcc``, or a
                whole-signal step: ``top_db`` needs the whole signal's maximum, so
                streams of ``log_mel``/``mfcc`` need ``top_db=None``; apply the
                floor afterwards with ``numpy.maximum(f, f.max() - top_db)`` (dB),
                or on Whisper's ``(x + 4) / 4`` values ``numpy.maximum(v, v.max() - 2)``.
        """
