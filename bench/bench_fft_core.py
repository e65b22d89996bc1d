"""Benchmark: the installed module's core FFT and STFT (through ctypes, no
conversion) against FFTW single precision through pyfftw, one thread,
FFTW_MEASURE.

    python bench/bench_fft_core.py                        widest kernel form
    VARELO_DSP_SIMD=sse2 python bench/bench_fft_core.py   without AVX2

Rows print our time, the peer's and our time over the peer's (below 1 means
faster).  FFT rows: fftObj_fft of a real frame into split real/imaginary
arrays against pyfftw's complex transform of the same frame (interleaved
complex64 output).  STFT row: stftObj_stft of 60 s at 16 kHz, Hann
1024/256, against pyfftw's batched transform of the already windowed frames.
Both sides pay a Python call per transform (a ctypes call costs about a
microsecond more than FFTW.execute, which weighs on the 1024-point row).  For
FFTW's split-format transform, without Python in between, run bench/c/run.sh.
"""
import ctypes
import os

import numpy as np

import varelo_dsp_py as vd
from timing import best

try:
    import pyfftw
except ImportError:  # the peer is optional
    pyfftw = None

H, I, F = ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_float)
lib = ctypes.CDLL(vd.__file__)
lib.fftObj_new.argtypes, lib.fftObj_new.restype = [ctypes.POINTER(H), ctypes.c_int], ctypes.c_int
lib.fftObj_fft.argtypes, lib.fftObj_fft.restype = [H, F, F, F, F], None
lib.stftObj_new.argtypes, lib.stftObj_new.restype = [ctypes.POINTER(H), ctypes.c_int, I, I, I], ctypes.c_int
lib.stftObj_calTimeLength.argtypes, lib.stftObj_calTimeLength.restype = [H, ctypes.c_int], ctypes.c_int
lib.stftObj_stft.argtypes, lib.stftObj_stft.restype = [H, F, ctypes.c_int, F, F], None
lib.stftObj_getWindowDataArr.argtypes, lib.stftObj_getWindowDataArr.restype = [H], F
P = lambda a: a.ctypes.data_as(F)


def row(label, ours, peer):
    t_ours, t_peer = best(ours), best(peer)
    print(f"{label:28s} ours {t_ours * 1e6:10.2f} us   pyfftw {t_peer * 1e6:10.2f} us   ratio {t_ours / t_peer:5.2f}",
          flush=True)


def bench_fft(exp):
    n = 1 << exp
    h = H()
    lib.fftObj_new(ctypes.byref(h), exp)
    x = np.random.default_rng(exp).uniform(-1, 1, n).astype(np.float32)
    re, im = np.empty(n, np.float32), np.empty(n, np.float32)
    src = pyfftw.empty_aligned(n, np.complex64)
    dst = pyfftw.empty_aligned(n, np.complex64)
    plan = pyfftw.FFTW(src, dst, flags=("FFTW_MEASURE",), threads=1)
    src[:] = x
    xp, rp, ip = P(x), P(re), P(im)
    row(f"FFT {n}", lambda: lib.fftObj_fft(h, xp, None, rp, ip), plan.execute)


def bench_stft():
    exp, slide, length = 10, 256, 60 * 16000
    n = 1 << exp
    h = H()
    lib.stftObj_new(ctypes.byref(h), exp, ctypes.byref(ctypes.c_int(1)), ctypes.byref(ctypes.c_int(slide)), None)
    x = np.random.default_rng(0).uniform(-1, 1, length).astype(np.float32)
    t = lib.stftObj_calTimeLength(h, length)
    re, im = np.zeros((t, n), np.float32), np.zeros((t, n), np.float32)
    window = np.ctypeslib.as_array(lib.stftObj_getWindowDataArr(h), shape=(n,)).copy()
    src = pyfftw.empty_aligned((t, n), np.complex64)
    dst = pyfftw.empty_aligned((t, n), np.complex64)
    plan = pyfftw.FFTW(src, dst, axes=(-1,), flags=("FFTW_MEASURE",), threads=1)
    src[:] = np.lib.stride_tricks.sliding_window_view(x, n)[::slide] * window
    xp, rp, ip = P(x), P(re), P(im)
    row(f"STFT 60 s ({t} frames)", lambda: lib.stftObj_stft(h, xp, length, rp, ip), plan.execute)


if __name__ == "__main__":
    if pyfftw is None:
        print("pyfftw is not installed: skipping")
    else:
        print(f"kernel form: {os.environ.get('VARELO_DSP_SIMD') or 'widest available'}")
        for e in (10, 16):
            bench_fft(e)
        bench_stft()
