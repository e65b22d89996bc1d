"""Short-time Fourier transform: Python class and the exported core object."""
import ctypes
import hashlib
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.signal

import varelo_dsp_py as v
from conftest import as_f32p, bind_fft, bind_stft, parse_records

EPS = np.finfo(np.float32).eps
HANDLE = ctypes.c_void_p


def rand(n, seed=0):
    return np.random.default_rng(seed).uniform(-1, 1, n).astype(np.float32)


def fft_window(kind, n):
    """The periodic window, computed independently in double."""
    name = {"rect": "boxcar", "hann": "hann", "hamming": "hamming", "blackman": "blackman"}[kind]
    return scipy.signal.get_window(name, n, fftbins=True).astype(np.float32)


def reference_stft(x, n, slide, window):
    """Framing, float32 windowing and a double-precision FFT of each frame."""
    frames = np.array([x[s:s + n] for s in range(0, len(x) - n + 1, slide)], dtype=np.float32)
    return np.fft.fft((frames * window).astype(np.float64), axis=1)


# ---------------------------------------------------------------- construction


@pytest.mark.parametrize(
    "args, fft_length, slide, wcode",
    [
        ((10,), 1024, 256, 1),
        ((10, v.WindowType.rect, 100), 1024, 100, 0),
        ((10, v.WindowType.hann, -5), 1024, 256, 1),
        ((1,), 2, 1, 1),  # a quarter of 2 samples rounds up to a hop of 1
        ((3, v.WindowType.gauss), 8, 2, 8),
    ],
)
def test_construction(records, args, fft_length, slide, wcode):
    s = v.STFT(*args)
    assert (s.fft_length, s.slide_length) == (fft_length, slide)
    assert parse_records(records()) == [
        ("Debug", f"STFTvarelo::dsp::STFTCreated STFT: fftLength={fft_length}, slideLength={slide}, "
                  f"windowType={wcode}")
    ]


@pytest.mark.parametrize("exp", [0, 31, -1])
def test_bad_exponent(records, exp):
    with pytest.raises(ValueError, match=r"^Invalid radix2Exp for STFT \(must be in \[1, 30\]\)\.$"):
        v.STFT(exp)
    assert parse_records(records()) == [
        ("Error", f"STFTvarelo::dsp::STFTFailed to create STFT object (radix2Exp={exp}; must be in [1, 30]).")
    ]


def test_length_calculators():
    s = v.STFT(10)
    assert [s.cal_time_length(n) for n in (2048, 1024, 1023, 0, -1)] == [5, 1, 0, 0, 0]
    assert [s.cal_data_length(t) for t in (5, 1, 0)] == [2048, 1024, 768]
    tiny = v.STFT(1)
    assert tiny.cal_time_length(4) == 3 and tiny.cal_data_length(3) == 4


# ---------------------------------------------------------------- forward


@pytest.mark.parametrize(
    "exp, kind, slide, length",
    [
        (10, "hann", 0, 2048),
        (10, "hann", 0, 5000),
        (8, "rect", 100, 1000),
        (6, "hamming", 64, 640),  # frames that just touch
        (5, "blackman", 48, 300),  # hop longer than the frame
        (3, "hann", 1, 40),
        (1, "hann", 0, 4),
    ],
)
def test_forward_matches_numpy(records, exp, kind, slide, length):
    n = 1 << exp
    s = v.STFT(exp, getattr(v.WindowType, kind), slide)
    x = rand(length, exp)
    re, im = s.stft(x.tolist())
    ref = reference_stft(x, n, s.slide_length, fft_window(kind, n))
    got = np.array(re, dtype=np.float64) + 1j * np.array(im, dtype=np.float64)
    assert got.shape == ref.shape == (s.cal_time_length(length), n)
    scale = np.abs(x).max() * n
    assert np.abs(got - ref).max() <= 4 * EPS * exp * scale
    assert parse_records(records())[-1] == ("Debug", f"stftvarelo::dsp::STFTComputed STFT: {length} samples -> "
                                              f"{len(re)} frames.")


def test_tiny_frames_examples():
    # A 2-point frame with the default hop of 1: three frames of four samples.
    re, im = v.STFT(1, v.WindowType.rect).stft([1, 2, 3, 4])
    assert re == [[3.0, -1.0], [5.0, -1.0], [7.0, -1.0]] and im == [[0.0, 0.0]] * 3


@pytest.mark.parametrize("length", [1023, 0])
def test_forward_too_short(records, length):
    s = v.STFT(10)
    records()
    assert s.stft([0.5] * length) == ([], [])
    assert parse_records(records()) == [
        ("Debug", f"stftvarelo::dsp::STFTstft(): input length {length} is shorter than fftLength=1024; "
                  "returning zero frames.")
    ]


def test_non_finite_samples_propagate():
    s = v.STFT(8, v.WindowType.hann, 64)
    x = rand(1024)
    x[300] = np.nan
    x[700] = np.inf
    re, im = map(np.array, s.stft(x.tolist()))
    starts = np.arange(len(re)) * 64
    nan_rows = (starts <= 300) & (300 < starts + 256)
    inf_rows = (starts <= 700) & (700 < starts + 256)
    assert np.isnan(re[nan_rows]).all()
    assert (~np.isfinite(re[inf_rows]) | ~np.isfinite(im[inf_rows])).all()
    clean = ~(nan_rows | inf_rows)
    assert clean.any() and np.isfinite(re[clean]).all() and np.isfinite(im[clean]).all()
    back = np.array(s.istft(re.tolist(), im.tolist()))
    assert np.isnan(back[300])


# ---------------------------------------------------------------- inverse


def window_sums(n, slide, frames, window, power):
    total = np.zeros(n + slide * (frames - 1), dtype=np.float32)
    for i in range(frames):
        total[i * slide:i * slide + n] += window ** power
    return total


@pytest.mark.parametrize("method, power", [(0, 2), (1, 1), (7, 1)])
@pytest.mark.parametrize("exp, slide, length", [(10, 0, 2048), (6, 16, 500), (4, 4, 64)])
def test_round_trip(records, method, power, exp, slide, length):
    n = 1 << exp
    s = v.STFT(exp, v.WindowType.hann, slide)
    x = rand(length, exp)[:s.cal_data_length(s.cal_time_length(length))]
    re, im = s.stft(x.tolist())
    y = np.array(s.istft(re, im, method), dtype=np.float32)
    assert len(y) == len(x)
    sums = window_sums(n, s.slide_length, len(re), fft_window("hann", n), power)
    good = sums >= 1e-6
    assert not good[0]  # the periodic Hann window starts at 0
    # Rounding errors of the overlap-add are divided by the window sum.
    tol = 64 * EPS * exp * (1 + 1 / sums[good])
    assert (np.abs(y[good] - x[good]) <= tol).all()
    if method == 0:
        assert y[0] == 0.0  # window-weighted, left unnormalised
    assert parse_records(records())[-1] == (
        "Debug", f"istftvarelo::dsp::STFTComputed ISTFT: {len(re)} frames -> {len(x)} samples.")


def test_inverse_one_frame():
    # One frame, method 0: ifft(X) * w / w**2, divided by 1 where w**2 < 1e-6.
    s = v.STFT(3, v.WindowType.hamming)
    spectrum = np.fft.fft(rand(8, 5).astype(np.float64))
    y = np.array(s.istft([spectrum.real.tolist()], [spectrum.imag.tolist()]), dtype=np.float32)
    w = fft_window("hamming", 8)
    ref = (np.fft.ifft(spectrum).real.astype(np.float32) * w) / (w * w)
    np.testing.assert_allclose(y, ref, rtol=1e-5, atol=1e-6)


@pytest.mark.parametrize(
    "real, imag, message, record",
    [
        ([], [], "istft() requires non-empty, equal-length real/imag inputs.",
         "istft() requires non-empty, equal-length real/imag frame lists."),
        ([[0.0] * 16] * 3, [[0.0] * 16] * 4, "istft() requires non-empty, equal-length real/imag inputs.",
         "istft() requires non-empty, equal-length real/imag frame lists."),
        ([[0.0] * 16] * 2 + [[0.0] * 10] + [[0.0] * 16], [[0.0] * 16] * 4,
         "istft(): every frame must have length fftLength().", "istft(): frame 2 has the wrong length."),
        ([[0.0] * 16] * 4, [[0.0] * 15] + [[0.0] * 16] * 3,
         "istft(): every frame must have length fftLength().", "istft(): frame 0 has the wrong length."),
        ([[]], [[]], "istft(): every frame must have length fftLength().", "istft(): frame 0 has the wrong length."),
    ],
)
def test_inverse_refusals(records, real, imag, message, record):
    s = v.STFT(4)
    records()
    with pytest.raises(ValueError) as err:
        s.istft(real, imag)
    assert str(err.value) == message
    assert parse_records(records()) == [("Error", "istftvarelo::dsp::STFT" + record)]


def test_inverse_output_longer_than_int_is_refused(records):
    s = v.STFT(1, v.WindowType.rect, 2**31 - 1)
    assert s.stft([1.0, 2.0, 3.0]) == ([[3.0, -1.0]], [[0.0, 0.0]])
    with pytest.raises(ValueError, match="too long"):
        s.istft([[1.0, 0.0]] * 2, [[0.0, 0.0]] * 2)
    assert parse_records(records())[-1][0] == "Error"


# ---------------------------------------------------------------- threads


def _core(lib):
    return bind_stft(bind_fft(lib))


def test_core_frames_equal_serial_computation(lib):
    _core(lib)
    exp, slide = 7, 24
    n = 1 << exp
    h = HANDLE()
    assert lib.stftObj_new(ctypes.byref(h), exp, ctypes.byref(ctypes.c_int(1)),
                           ctypes.byref(ctypes.c_int(slide)), None) == 0
    kernels = ctypes.c_int.in_dll(lib, "__kernelNum").value
    assert kernels >= 1
    window = np.ctypeslib.as_array(lib.stftObj_getWindowDataArr(h), shape=(n,)).copy()
    np.testing.assert_allclose(window, fft_window("hann", n), atol=2 * EPS)
    f = HANDLE()
    assert lib.fftObj_new(ctypes.byref(f), exp) == 0
    try:
        # Frame counts below, at and far above the kernel count; the last
        # gives over 8 MiB of rows, which are streamed past the caches.
        for length in (n, n + slide, n + 2 * slide, n + 7 * slide, 20000, 200000):
            x = rand(length, length)
            t = lib.stftObj_calTimeLength(h, length)
            re = np.full((t + 1) * n, 9.0, dtype=np.float32)
            im = np.full((t + 1) * n, 9.0, dtype=np.float32)
            lib.stftObj_stft(h, as_f32p(x), length, as_f32p(re), as_f32p(im))
            assert (re[t * n:] == 9.0).all() and (im[t * n:] == 9.0).all()  # nothing past the last row
            frames = np.lib.stride_tricks.sliding_window_view(x, n)[::slide] * window
            fr, fi = np.zeros((t, n), np.float32), np.zeros((t, n), np.float32)
            for i in range(t):
                lib.fftObj_fft(f, as_f32p(frames[i]), None, as_f32p(fr[i]), as_f32p(fi[i]))
            assert np.array_equal(re[:t * n], fr.ravel()) and np.array_equal(im[:t * n], fi.ravel())
    finally:
        lib.fftObj_free(f)
        lib.stftObj_free(h)


THREAD_SCRIPT = textwrap.dedent(
    """
    import ctypes, hashlib, sys
    import numpy as np
    import varelo_dsp_py as v
    x = np.random.default_rng(3).uniform(-1, 1, 6000).astype(np.float32)
    digest = hashlib.sha256()
    s = v.STFT(8, v.WindowType.hann, 16)
    for length in (256, 272, 288, 304, 400, 6000):
        re, im = s.stft(x[:length].tolist())
        digest.update(np.array(re, np.float32).tobytes() + np.array(im, np.float32).tobytes())
    kernels = ctypes.c_int.in_dll(ctypes.CDLL(v.__file__), "__kernelNum").value
    print(kernels, digest.hexdigest())
    """
)


def test_forward_does_not_depend_on_thread_count():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(v.__file__), env.get("PYTHONPATH", "")])
    results = {}
    for threads in (1, 2, 4, 8):
        env["OMP_NUM_THREADS"] = str(threads)
        out = subprocess.run([sys.executable, "-c", THREAD_SCRIPT], env=env, capture_output=True, text=True,
                             timeout=120, check=True)
        kernels, digest = out.stdout.split()
        assert int(kernels) == max(1, threads // 2)
        results[threads] = digest
    assert len(set(results.values())) == 1, results
    # ... and the same bits as in this process.
    digest = hashlib.sha256()
    x = np.random.default_rng(3).uniform(-1, 1, 6000).astype(np.float32)
    s = v.STFT(8, v.WindowType.hann, 16)
    for length in (256, 272, 288, 304, 400, 6000):
        re, im = s.stft(x[:length].tolist())
        digest.update(np.array(re, np.float32).tobytes() + np.array(im, np.float32).tobytes())
    assert digest.hexdigest() == results[1]


FORK_SCRIPT = textwrap.dedent(
    """
    import os
    import varelo_dsp_py as v
    x = [float(i % 17) for i in range(5000)]
    want = v.STFT(8).stft(x)
    pid = os.fork()
    if pid == 0:  # the child uses new and old objects, with many frames
        ok = v.STFT(8).stft(x) == want and v.STFT(6).stft(x[:100]) == v.STFT(6).stft(x[:100])
        os._exit(0 if ok else 3)
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status))
    """
)


def test_forked_child_does_not_hang():
    # Several worker threads in the parent; the child must not wait for them.
    env = dict(os.environ, OMP_NUM_THREADS="4")
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(v.__file__), env.get("PYTHONPATH", "")])
    out = subprocess.run([sys.executable, "-c", FORK_SCRIPT], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stdout.split() == ["0"], out.stderr[-2000:]


# (exponent, hop, input lengths): one frame, two, 75 and 1168 frames of 1024
# points (the last enough to go parallel), and three frames of 2^18 points
# (parallel, fewer frames than runs of frames).
PARALLEL_CASES = [(10, 256, (1024, 1024 + 256, 20000, 300000)), (18, 1 << 17, (1 << 19,))]

PARALLEL_SCRIPT = textwrap.dedent(
    """
    import ctypes, hashlib, sys
    import numpy as np
    import varelo_dsp_py as v
    sys.path.insert(0, sys.argv[1])
    from conftest import F32P as F, bind_stft
    lib = bind_stft(ctypes.CDLL(v.__file__))
    omp = ctypes.CDLL("libgomp.so.1")
    H = ctypes.c_void_p
    before = omp.omp_get_max_threads()
    digest = hashlib.sha256()
    for exp, slide, lengths in %r:
        h = H()
        assert lib.stftObj_new(ctypes.byref(h), exp, ctypes.byref(ctypes.c_int(1)), ctypes.byref(ctypes.c_int(slide)),
                               None) == 0
        for length in lengths:
            x = np.random.default_rng(length).uniform(-1, 1, length).astype(np.float32)
            t = lib.stftObj_calTimeLength(h, length)
            re, im = np.zeros(t << exp, np.float32), np.zeros(t << exp, np.float32)
            lib.stftObj_stft(h, x.ctypes.data_as(F), length, re.ctypes.data_as(F), im.ctypes.data_as(F))
            digest.update(re.tobytes() + im.tobytes())
    kernels = ctypes.c_int.in_dll(lib, "__kernelNum").value
    print(before, omp.omp_get_max_threads(), kernels, digest.hexdigest())
    """ % (PARALLEL_CASES,)
)


def test_parallel_frames_equal_serial_and_leave_openmp_settings(lib):
    # Four OpenMP threads give two kernels: the long call runs on a team of
    # two, the short ones on the calling thread; all equal the frame-by-frame
    # serial computation, and the process's OpenMP default stays as it was.
    env = dict(os.environ, OMP_NUM_THREADS="4")
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(os.path.dirname(v.__file__)), env.get("PYTHONPATH", "")])
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", PARALLEL_SCRIPT, here], env=env, capture_output=True, text=True,
                         timeout=120, check=True)
    before, after, kernels, digest = out.stdout.split()
    assert (before, after, kernels) == ("4", "4", "2")
    _core(lib)
    want = hashlib.sha256()
    for exp, slide, lengths in PARALLEL_CASES:
        n = 1 << exp
        f, s = HANDLE(), HANDLE()
        assert lib.fftObj_new(ctypes.byref(f), exp) == 0
        assert lib.stftObj_new(ctypes.byref(s), exp, ctypes.byref(ctypes.c_int(1)), None, None) == 0
        window = np.ctypeslib.as_array(lib.stftObj_getWindowDataArr(s), shape=(n,)).copy()
        lib.stftObj_free(s)
        try:
            for length in lengths:
                x = np.random.default_rng(length).uniform(-1, 1, length).astype(np.float32)
                frames = np.lib.stride_tricks.sliding_window_view(x, n)[::slide]
                re, im = np.zeros(frames.shape, np.float32), np.zeros(frames.shape, np.float32)
                for i, frame in enumerate(frames):
                    w = np.ascontiguousarray(frame * window)
                    lib.fftObj_fft(f, as_f32p(w), None, as_f32p(re[i]), as_f32p(im[i]))
                want.update(re.tobytes() + im.tobytes())
        finally:
            lib.fftObj_free(f)
    assert digest == want.hexdigest()
