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
    \from typing import Any, TypeAlias
    \import numpy
    \import numpy.typing
    \from . import arrays as arrays
    _FloatVector: TypeAlias = Sequence[float] | numpy.typing.NDArray[Any]
    _FloatMatrix: TypeAlias = Sequence[Sequence[float]] | numpy.typing.NDArray[Any]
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
    def dct(input: _FloatVector, num_outputs: int = -1, orthonormal: bool = True) -> list[float]:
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
    Kaiser taper). The level is kept to within a fraction of a per cent, not
    exactly: going down, the filter table is stepped a whole number of entries
    per input sample, which raises the level slightly (a full-scale sine comes
    out at about 1.0027 from 48000 Hz to 16000 Hz). Equal rates give an
    identity passthrough that returns the input unchanged.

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
    def resample(self, input_data: _FloatVector) -> list[float]:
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
    def forward(self, real: _FloatVector, imag: _FloatVector = []) -> tuple[list[float], list[float]]:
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
    def inverse(self, real: _FloatVector, imag: _FloatVector) -> tuple[list[float], list[float]]:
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
    def dct(self, data: _FloatVector, is_norm: bool = True) -> list[float]:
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
    def idct(self, data: _FloatVector, is_norm: bool = True) -> list[float]:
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
    def stft(self, data: _FloatVector) -> tuple[list[list[float]], list[list[float]]]:
        """
        Forward STFT of a signal.

        Args:
            data: the signal; fewer than ``fft_length`` samples give no frames.

        Returns:
            ``(real, imag)``, each ``[num_frames][fft_length]``: row t is the
            unscaled FFT of frame t times the window, all ``fft_length`` bins.
        """

^varelo_dsp_py\.STFT\.istft$:
    def istft(self, real: _FloatMatrix, imag: _FloatMatrix, method_type: int = 0) -> list[float]:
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
    def compute(self, signal: _FloatVector) -> list[list[float]]:
        """
        MFCCs of a signal.

        Args:
            signal: samples at ``sample_rate``; fewer than one frame give an empty list.

        Returns:
            ``[num_frames][num_coefficients]``, one row per STFT frame.
        """

^varelo_dsp_py\.set_num_threads$:
    def set_num_threads(n: int) -> None:
        """
        Set the thread budget: the most threads one call runs at once, the calling
        thread included, in both interfaces (rows of a batch, long signals, the
        STFT's frames).  With 1 no call starts a thread, which is what each of
        several worker processes wants.  Results do not depend on it.

        Raises:
            ValueError: ``n`` below 1 ("num_threads must be >= 1.").

        Example: ``set_num_threads(1)`` in each worker of a process pool.
        """

^varelo_dsp_py\.get_num_threads$:
    def get_num_threads() -> int:
        """
        The thread budget: the value given to ``set_num_threads``; before that, the
        environment variable ``VARELO_DSP_NUM_THREADS``, else ``OMP_NUM_THREADS``
        (its first entry) when only that is set, else the CPUs this process may
        run on (its affinity mask).  Read once, at the first call that needs it.
        """

# ---------------------------------------------------------------- log

^varelo_dsp_py\.log\.use_python_logging$:
    def use_python_logging() -> None:
        """
        Deliver every diagnostic record, those of calls through ``arrays`` included, to Python's
        ``logging``, logger ``"varelo_dsp_py"``.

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
        Write every diagnostic record to standard error, one plain line each, those
        of calls through ``arrays`` included (by default those are dropped).
        Undoes ``use_python_logging()``.
        """

^varelo_dsp_py\.log\.use_default$:
    def use_default() -> None:
        """
        Back to the start-up routing: calls through ``arrays`` write no records
        (unless the environment variable ``VARELO_DSP_LOG=stderr`` was set when the
        module was loaded), the list interface writes its records to standard error.
        Undoes ``use_python_logging()`` and ``use_stderr()``.
        """

^varelo_dsp_py\.__getattr__$:

# ---------------------------------------------------------------- _arrays
#
# The compiled part of the NumPy interface (varelo_dsp_py._arrays).  Its
# public face, python/varelo_dsp_py/arrays.py, carries the signatures and the
# documentation of the transforms; the WAV functions pass through it as they
# are, documented here.

^varelo_dsp_py\._?arrays\.__prefix__$:
    \import os
    \from numpy.typing import ArrayLike, NDArray
    \import numpy
    \import typing

^varelo_dsp_py\._?arrays\.wav_info$:
    def wav_info(file: str | os.PathLike[str] | typing.BinaryIO) -> WavInfo:
        """
        Read the header of a WAV file, not its samples (as ``soundfile.info``).

        Args:
            file: a path, or a binary file object with ``read``, ``seek`` and ``tell``
                (the file starts at offset 0).

        Returns:
            a ``WavInfo``: ``frames``, ``sample_rate``, ``channels``, ``subtype``, ``duration``.

        Raises:
            ValueError: an unsupported or invalid format, or a truncated header.
            OSError: the file cannot be read.

        Warns:
            UserWarning: the data chunk ends before its declared size (``frames`` counts what is there).

        Example: ``arrays.wav_info("in.wav").subtype == "PCM_16"``
        """

^varelo_dsp_py\._?arrays\.WavInfo\.__prefix__$:
    """
    What a WAV file's header says (from ``wav_info``); prints as
    ``WavInfo(frames=48000, sample_rate=16000, channels=2, subtype='PCM_16', duration=3.0)``.
    """

^varelo_dsp_py\._?arrays\.WavInfo\.frames$:
    @property
    def frames(self) -> int:
        """Frames (samples per channel) the file holds."""

^varelo_dsp_py\._?arrays\.WavInfo\.sample_rate$:
    @property
    def sample_rate(self) -> int:
        """Rate in Hz."""

^varelo_dsp_py\._?arrays\.WavInfo\.channels$:
    @property
    def channels(self) -> int:
        """Channels per frame."""

^varelo_dsp_py\._?arrays\.WavInfo\.subtype$:
    @property
    def subtype(self) -> str:
        """
        How the samples are stored, by soundfile's names: ``PCM_U8``, ``PCM_16``, ``PCM_24``,
        ``PCM_32``, ``FLOAT`` or ``DOUBLE``.  PCM of 12, 20 or 5 bits is named by its container
        (``PCM_16``, ``PCM_24``, ``PCM_U8``), as soundfile names it.
        """

^varelo_dsp_py\._?arrays\.WavInfo\.duration$:
    @property
    def duration(self) -> float:
        """``frames / sample_rate`` in seconds."""

^varelo_dsp_py\._?arrays\.read_wav$:
    def read_wav(file: str | os.PathLike[str] | typing.BinaryIO, start: int = 0, stop: int | None = None, dtype: str = "float32", always_2d: bool = True) -> tuple[NDArray[typing.Any], int]:
        """
        Read a WAV file, or frames ``[start, stop)`` of it, as ``soundfile.read`` does.

        Readable: integer PCM of 1 to 32 bits (12-, 20- and 5-bit PCM in their 16-, 24- and 8-bit
        containers) and 32- and 64-bit float, plain or extensible, little-endian ``RIFF`` or
        big-endian ``RIFX``.  Every array is bit for bit the one ``soundfile.read`` returns for the
        same arguments, but for float files read as integers: soundfile converts those unscaled
        (0.7 becomes 1), here they are scaled to the full range as ``write_wav`` quantises
        (``x * 2**15`` or ``x * 2**31``, halves away from zero, clipped).

        Args:
            file: a path, or a binary file object with ``read``, ``seek`` and ``tell``
                (the file starts at offset 0).
            start: first frame; negative counts from the end.
            stop: frame after the last (None: the end); negative counts from the end.  Both are
                clipped to the file as slices are, and only the frames asked for are read.
            dtype: ``"float32"`` (default) or ``"float64"``: integers over ``2**(bits-1)`` in
                [-1, 1), floats as stored; ``"int16"`` or ``"int32"``: integer samples at the top
                of the word (low bits dropped for int16).
            always_2d: False gives mono files as shape ``(frames,)``.

        Returns:
            ``(samples, sample_rate)``: samples of shape ``(frames, channels)`` and the rate in Hz.

        Raises:
            ValueError: an unsupported or invalid format, a truncated header, or an unknown dtype.
            OSError: the file cannot be read.

        Warns:
            UserWarning: the data chunk ends before its declared size; the frames present are read.

        Example: ``x, rate = read_wav("in.wav", start=16000, stop=32000, dtype="int16")``
        """

^varelo_dsp_py\._?arrays\.wav_blocks$:
    def wav_blocks(file: str | os.PathLike[str] | typing.BinaryIO, blocksize: int, overlap: int = 0, dtype: str = "float32") -> WavBlocks:
        """
        Iterate over a WAV file in blocks, reading it piece by piece (as ``soundfile.blocks``
        with ``always_2d=True``).

        Args:
            file: a path, or a binary file object with ``read``, ``seek`` and ``tell``.
            blocksize: frames per block, at least 1.
            overlap: frames each block shares with the one before, 0 to ``blocksize - 1``.
            dtype: as ``read_wav``.

        Returns:
            an iterator of arrays of shape ``(blocksize, channels)``; the last may be shorter.

        Raises:
            ValueError: ``blocksize`` or ``overlap`` out of range, or the file as ``read_wav``.
            OSError: the file cannot be read.

        Example: ``peak = max(abs(b).max() for b in arrays.wav_blocks("long.wav", 65536))``
        """

^varelo_dsp_py\._?arrays\.WavBlocks\.__prefix__$:
    """The blocks of a WAV file, read one at a time (from ``wav_blocks``)."""

^varelo_dsp_py\._?arrays\.WavBlocks\.__iter__$:
    def __iter__(self) -> WavBlocks: ...

^varelo_dsp_py\._?arrays\.WavBlocks\.__next__$:
    def __next__(self) -> NDArray[typing.Any]: ...

^varelo_dsp_py\._?arrays\.write_wav$:
    def write_wav(file: str | os.PathLike[str] | typing.BinaryIO, data: ArrayLike, sample_rate: int, subtype: str | int | None = None, channels_first: bool = False, bits: int | None = None) -> None:
        """
        Write a WAV file (as ``soundfile.write``).

        Args:
            file: a path, or a binary file object with ``write`` (written from its position on).
            data: samples of shape ``(frames,)`` or ``(frames, channels)``, in [-1, 1] for PCM.
                float32 and float64 arrays are read in place; other real data as float32.
            sample_rate: rate in Hz, 1 to ``2**31 - 1``.
            subtype: ``"PCM_U8"``, ``"PCM_16"`` (None, the default, unless ``bits`` says
                otherwise), ``"PCM_24"``, ``"PCM_32"``, ``"FLOAT"`` or ``"DOUBLE"``.  An int here
                is taken as ``bits`` (the earlier ``write_wav(path, samples, rate, bits)`` form).
            channels_first: ``data`` is ``(channels, frames)``.
            bits: 8, 16, 24 or 32, the PCM subtype of that size (kept from earlier versions).

        PCM samples are quantised by ``x * 2**(bits-1)`` in float32, halves rounded away from zero,
        values at or beyond +-1 clipped; FLOAT stores float32 values, DOUBLE float64 values (float64
        data whole).

        Raises:
            ValueError: an unknown subtype, ``bits`` and ``subtype`` that disagree, data of more
                than 2 axes, or a frames-first array whose second axis is longer than its first and
                longer than 16 ("looks like (channels, frames)": pass ``channels_first=True``).
            OSError: the file cannot be written.
            TypeError: integer, boolean, complex or object data.

        Example: ``write_wav("out.wav", stereo, 48000, subtype="FLOAT")``
        """

^varelo_dsp_py\._arrays\.__suffix__$:
    class _QuietCalls:
        """Calls made inside ``with _QuietCalls():`` on this thread are quiet."""
        def __init__(self) -> None: ...
        def __enter__(self) -> None: ...
        def __exit__(self, *args: object) -> None: ...
    def _empty_mel_filters(num_filters: int, fft_length: int, sample_rate: int, low_freq_hz: float, high_freq_hz: float) -> list[int]:
        """The filters of a mel filter bank that cover no FFT bin."""

^varelo_dsp_py\._arrays\.Resample\.__suffix__$:
    @property
    def _quality(self) -> int:
        """The core preset: 0, 1 or 2."""

^varelo_dsp_py\._arrays\.\w+\.__eq__$:
    def __eq__(self, other: object, /) -> bool: ...

^varelo_dsp_py\._arrays\.RFFT\.__prefix__$:
    """
    Real-input FFT of any length n along the last axis: n samples give the
    n // 2 + 1 bins 0 .. n/2 (complex64, unscaled); the inverse scales by 1/n.

    The same as ``numpy.fft.rfft(x, axis=-1)`` / ``numpy.fft.irfft(X, n, axis=-1)``
    in single precision.

    Example::

        X = arrays.RFFT(400).forward(frames)      # (..., 201) complex64
        x = arrays.RFFT(400).inverse(X)           # (..., 400) float32
    """

^varelo_dsp_py\._arrays\.RFFT\.__init__$:
    def __init__(self, n: int) -> None:
        """
        Create a real FFT of length ``n`` (its plan is built here, once).

        Args:
            n: transform length, any size >= 1.

        Raises:
            ValueError: ``n`` out of range (names it).
        """

^varelo_dsp_py\._arrays\.RFFT\.n$:
    @property
    def n(self) -> int:
        """The transform length n (read-only)."""

^varelo_dsp_py\._arrays\.RFFT\.forward$:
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

^varelo_dsp_py\._arrays\.RFFT\.inverse$:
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

^varelo_dsp_py\._arrays\.Spectrogram\.__prefix__$:
    """
    One-sided short-time spectrum, framed as ``librosa.stft`` frames, frames first.

    ``Spectrogram(n_fft, hop, power=2.0).compute(y)`` equals
    ``abs(librosa.stft(y, n_fft=n_fft, hop_length=hop)) ** 2`` swapped:
    librosa's layout is ``result.swapaxes(-1, -2)``.

    Example::

        S = arrays.Spectrogram(400, 160, power=2.0).compute(samples)   # (frames, 201)
    """

^varelo_dsp_py\._arrays\.Spectrogram\.__init__$:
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

^varelo_dsp_py\._arrays\.Spectrogram\.n_fft$:
    @property
    def n_fft(self) -> int:
        """FFT and frame length (read-only)."""

^varelo_dsp_py\._arrays\.Spectrogram\.hop_length$:
    @property
    def hop_length(self) -> int:
        """Samples between frame starts (read-only)."""

^varelo_dsp_py\._arrays\.Spectrogram\.win_length$:
    @property
    def win_length(self) -> int:
        """Window length (read-only)."""

^varelo_dsp_py\._arrays\.Spectrogram\.compute$:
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

^varelo_dsp_py\._arrays\.FrontendStream\.__prefix__$:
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

^varelo_dsp_py\._arrays\.FrontendStream\.accept$:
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

^varelo_dsp_py\._arrays\.FrontendStream\.finish$:
    def finish(self) -> NDArray[numpy.float32]:
        """
        Return the remaining frames, the right edge's padding included, and
        start afresh (the next ``accept`` begins a new signal).

        Returns:
            float32 array of shape ``(..., frames, k)``.

        Raises:
            ValueError: the signal was shorter than one frame.
        """

^varelo_dsp_py\._arrays\.FrontendStream\.output$:
    @property
    def output(self) -> str:
        """``'power_mel'``, ``'log_mel'`` or ``'mfcc'`` (read-only)."""

^varelo_dsp_py\._arrays\.Frontend\.__prefix__$:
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

^varelo_dsp_py\._arrays\.Frontend\.__init__$:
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

^varelo_dsp_py\._arrays\.Frontend\.profile$:
    @property
    def profile(self) -> str:
        """The profile the fields started from (read-only)."""

^varelo_dsp_py\._arrays\.Frontend\.fields$:
    @property
    def fields(self) -> dict[str, object]:
        """Every field and its value, lengths in samples and both band-edge forms resolved (read-only)."""

^varelo_dsp_py\._arrays\.Frontend\.power_mel$:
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

^varelo_dsp_py\._arrays\.Frontend\.log_mel$:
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

^varelo_dsp_py\._arrays\.Frontend\.mfcc$:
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

^varelo_dsp_py\._arrays\.Frontend\.stream$:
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

^varelo_dsp_py\._arrays\.Frontend\.__getstate__$:
    def __getstate__(self) -> tuple[str, dict[str, typing.Any]]: ...

^varelo_dsp_py\._arrays\.Frontend\.__setstate__$:
    def __setstate__(self, arg: tuple[str, dict[str, typing.Any]], /) -> None: ...

^varelo_dsp_py\._arrays\.RFFT\.__getstate__$:
    def __getstate__(self) -> tuple[int]: ...

^varelo_dsp_py\._arrays\.Spectrogram\.__getstate__$:
    def __getstate__(self) -> tuple[typing.Any, ...]: ...

^varelo_dsp_py\._arrays\.Spectrogram\.__setstate__$:
    def __setstate__(self, arg: tuple[typing.Any, ...], /) -> None: ...
