"""Benchmark: the installed module's core real FFT (rfftObj_*, through
ctypes, no arrays face) against numpy.fft.rfft and scipy.fft.rfft (one
worker) on float32 input, side by side in one run, then the accuracy of
each against a double-precision DFT.

    python bench/bench_rfft_core.py                        widest kernel form
    VARELO_DSP_SIMD=sse2 python bench/bench_rfft_core.py   without AVX2

Speed rows print our time, each peer's and our time over the peer's (below 1
means faster), the best of rounds that alternate between the three.  In the
batched rows ours allocates its complex64 output on every call, as the peers
do; the one-frame row times one ctypes call (most of its time) into a
preallocated array, where numpy pays its own call overhead.  For the core
alone against FFTW, run bench/c/run.sh avx2 rfft.

Accuracy rows: max |X - X_exact| / max |X_exact| over a uniform random
frame, in float32 ulps (2^-24) per log2 n, ours beside scipy's (pocketfft)
and numpy's (which computes in double precision).
"""
import ctypes
import timeit

import numpy as np
import scipy.fft

import varelo_dsp_py as vd

H, F, LL = ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_longlong
lib = ctypes.CDLL(vd.__file__)
lib.rfftObj_new.argtypes, lib.rfftObj_new.restype = [ctypes.POINTER(H), ctypes.c_int], ctypes.c_int
lib.rfftObj_forwardBatch.argtypes = [H, F, LL, F, ctypes.c_int, F, LL]
lib.rfftObj_forwardBatch.restype = None
lib.rfftObj_free.argtypes, lib.rfftObj_free.restype = [H], None
P = lambda a: a.ctypes.data_as(F)


class Core:
    """rfftObj of length n as a function of a (rows, n) float32 array."""

    def __init__(self, n):
        self.n, self.h = n, H()
        assert lib.rfftObj_new(ctypes.byref(self.h), n) == 0

    def __call__(self, x):
        rows = 1 if x.ndim == 1 else x.shape[0]
        out = np.empty(x.shape[:-1] + (self.n // 2 + 1,), np.complex64)
        lib.rfftObj_forwardBatch(self.h, P(x), self.n, None, rows, P(out), 2 * (self.n // 2 + 1))
        return out


def best_alternating(fns, rounds=9, min_time=0.05):
    """Best time of one call of each function, timed in alternating rounds so
    that all see the same load on a shared machine."""
    numbers = []
    for fn in fns:
        number = 1
        while timeit.timeit(fn, number=number) < min_time and number < 1 << 20:
            number *= 2
        numbers.append(number)
    times = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, (fn, number) in enumerate(zip(fns, numbers)):
            times[i] = min(times[i], timeit.timeit(fn, number=number) / number)
    return times


def speed(label, shape):
    x = np.random.default_rng(shape[-1]).uniform(-1, 1, shape).astype(np.float32)
    ours = Core(shape[-1])
    if len(shape) == 1:
        # One frame: the ctypes call with its arguments made beforehand into
        # an array allocated beforehand, so that mostly the core is timed.
        out = np.empty(shape[-1] // 2 + 1, np.complex64)
        args = (ours.h, P(x), ctypes.c_longlong(shape[-1]), None, 1, P(out), ctypes.c_longlong(0))
        call = lambda: lib.rfftObj_forwardBatch(*args)
    else:
        call = lambda: ours(x)
    t, t_np, t_sp = best_alternating([call, lambda: np.fft.rfft(x), lambda: scipy.fft.rfft(x, workers=1)])
    unit, scale = ("us", 1e6) if len(shape) == 1 else ("ms", 1e3)
    print(f"{label:22s} ours {t * scale:9.3f} {unit}   numpy {t_np * scale:9.3f} {unit} (ratio {t / t_np:5.2f})"
          f"   scipy {t_sp * scale:9.3f} {unit} (ratio {t / t_sp:5.2f})", flush=True)


def accuracy(n):
    x = np.random.default_rng(n).uniform(-1, 1, n).astype(np.float32)
    exact = np.fft.rfft(x.astype(np.float64))
    scale = np.abs(exact).max() * 2.0 ** -24 * max(1.0, np.log2(n))
    err = lambda y: np.abs(y - exact).max() / scale
    return err(Core(n)(x)), err(scipy.fft.rfft(x)), err(np.fft.rfft(x))


if __name__ == "__main__":
    speed("RFFT 512, one frame", (512,))
    speed("RFFT 400, (6000, 400)", (6000, 400))
    speed("RFFT 2048, (1000, 2048)", (1000, 2048))
    speed("RFFT 4800, (500, 4800)", (500, 4800))
    speed("RFFT 1000, (1000, 1000)", (1000, 1000))
    speed("RFFT 1009, (200, 1009)", (200, 1009))
    print()
    print("max error / max |X|, in float32 ulps per log2 n")
    print(f"{'n':>6s} {'ours':>8s} {'scipy':>8s} {'numpy':>8s}")
    for n in (2, 3, 17, 400, 480, 512, 1000, 1009, 1200, 1536, 2048, 4093, 4096, 4800, 65536, 100003):
        o, s, d = accuracy(n)
        print(f"{n:6d} {o:8.3f} {s:8.3f} {d:8.3f}")
