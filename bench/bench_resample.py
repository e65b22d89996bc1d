"""Speed and accuracy of Resample.resample against other resamplers.

First the goal table: 10 s of audio per conversion, our time over soxr HQ's
(`soxr.resample(x, rate_in, rate_out, 'HQ')` on a float32 array), each with
its goal.  Beside it, the floor of a direct dot product of our taps: the same
number of multiply-adds (outputs x taps per output) done as a BLAS
matrix-vector product on cached data (blocks of 4096 outputs, timed once and
scaled), and SciPy's plain polyphase FIR (scipy.signal.upfirdn) with as many
taps per output.
Ours is the arrays interface when the module has it, otherwise the core
object through ctypes on NumPy arrays (creation, conversion and release), so
the list conversions of the list interface do not count.  Then the creation
of a second Resample of the same preset, and the list-interface comparison
below.

Every peer starts from the same Python list of samples (a sum of sines well
inside the lower rate's pass band) and its time includes taking that list in.
Accuracy is the largest deviation from the same sines evaluated at the output
instants, away from the edges, in dB relative to full scale (the signal peaks
near 1).  Peers that are not importable are skipped.

    PYTHONPATH=build/dev python bench/bench_resample.py
    python bench/bench_resample.py --presets    # only the quality presets against soxr

With --presets: 10 s of noise per conversion through
arrays.Resample(a, b, quality=...) for "best", "medium" and "fast", each
against the soxr recipe of the same rank (HQ, MQ, LQ) on the same float32
array, with the ratio of the times (below 1: ours is faster).
"""
import ctypes
import math
import os
import sys
import time

# One BLAS thread: the floor is the dot products of one core, as ours are.
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np

import varelo_dsp_py
from timing import best, quiet_stderr

GOALS = [((48000, 44100), 1.5), ((44100, 48000), 1.5), ((48000, 16000), 3.0), ((8000, 16000), 5.0)]
F32P = ctypes.POINTER(ctypes.c_float)


def core_resampler():
    """One-call conversion of a float32 array through the core object."""
    lib = ctypes.CDLL(varelo_dsp_py.__file__)
    h = ctypes.c_void_p
    lib.resampleObj_new.argtypes = [ctypes.POINTER(h), ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.resampleObj_setSamplate.argtypes = [h, ctypes.c_int, ctypes.c_int]
    lib.resampleObj_calDataLength.argtypes = [h, ctypes.c_int]
    lib.resampleObj_resample.argtypes = [h, F32P, ctypes.c_int, F32P]
    lib.resampleObj_free.argtypes = [h]

    def run(x, rate_in, rate_out):
        obj = h()
        lib.resampleObj_new(ctypes.byref(obj), None, None, None)
        lib.resampleObj_setSamplate(obj, rate_in, rate_out)
        y = np.zeros(lib.resampleObj_calDataLength(obj, len(x)), np.float32)
        n = lib.resampleObj_resample(obj, x.ctypes.data_as(F32P), len(x), y.ctypes.data_as(F32P))
        lib.resampleObj_free(obj)
        return y[:n]

    return run


def ours():
    """(label, function of (float32 array, rate_in, rate_out))."""
    try:
        from varelo_dsp_py import arrays

        return "arrays.Resample", lambda x, a, b: arrays.Resample(a, b).resample(x)
    except ImportError:
        return "core via ctypes", core_resampler()


def goal_table():
    import soxr
    from scipy.signal import upfirdn

    label, run = ours()
    print(f"10 s of noise per conversion; ours = {label}; times are the best of several runs")
    print(f"  {'conversion':<16}{'ours ms':>9}{'soxr HQ ms':>12}{'ratio':>8}{'goal':>7}"
          f"{'taps/output':>13}{'dot floor ms':>14}{'upfirdn ms':>12}")
    for (a, b), goal in GOALS:
        x = np.random.default_rng(0).standard_normal(10 * a).astype(np.float32)
        with quiet_stderr():
            t_ours = best(lambda: run(x, a, b), repeat=7)
        t_soxr = best(lambda: soxr.resample(x, a, b, "HQ"), repeat=7)
        g = math.gcd(a, b)
        up, down = b // g, a // g
        # Taps per output of the 64-crossing preset: both wings of
        # filterLength // step samples.
        step = math.floor(min(b / a, 1.0) * 512)
        taps = 2 * ((64 * 512 + 1) // step)
        h = np.random.default_rng(1).standard_normal(taps * up).astype(np.float32)
        t_fir = best(lambda: upfirdn(h, x, up, down))
        block = np.random.default_rng(2).standard_normal((4096, taps)).astype(np.float32)
        w = h[:taps].copy()
        t_dot = best(lambda: block @ w) * (10 * b) / 4096
        print(f"  {a:>6} -> {b:<6}{t_ours * 1e3:>9.2f}{t_soxr * 1e3:>12.2f}{t_ours / t_soxr:>8.2f}{goal:>7.1f}"
              f"{taps:>13}{t_dot * 1e3:>14.2f}{t_fir * 1e3:>12.2f}")
    with quiet_stderr():
        varelo_dsp_py.Resample(48000, 44100)
        t_new = best(lambda: varelo_dsp_py.Resample(48000, 44100))
    print(f"  second Resample(48000, 44100) of the preset: {t_new * 1e3:.3f} ms (goal < 0.1 ms)\n")

CASES = [(48000, 16000), (44100, 48000), (8000, 16000)]
SECONDS = 4.0
REPEATS = 5
EDGE = 256  # output samples ignored at each end


def tones(rate_in, rate_out):
    """Frequencies and amplitudes of the test signal for one conversion."""
    top = 0.35 * min(rate_in, rate_out)
    freqs = np.array([0.013, 0.11, 0.37, 0.71, 1.0]) * top
    amps = np.array([0.3, 0.25, 0.2, 0.15, 0.1])
    return freqs, amps


def signal_at(times, freqs, amps):
    return sum(a * np.sin(2 * np.pi * f * times) for f, a in zip(freqs, amps))


def best_time(fn):
    best, out = math.inf, None
    for _ in range(REPEATS):
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
    return best, out


def peers(rate_in, rate_out):
    """(name, function of the input list) for every available resampler."""
    out = []

    def ours(data):
        return varelo_dsp_py.Resample(rate_in, rate_out).resample(data)

    out.append(("varelo Resample", ours))
    g = math.gcd(rate_in, rate_out)
    up, down = rate_out // g, rate_in // g
    try:
        from scipy.signal import resample_poly

        out.append(("scipy resample_poly", lambda data: resample_poly(np.asarray(data, dtype=np.float32), up, down)))
    except ImportError:
        print("  (scipy not importable: skipped)")
    try:
        import soxr

        out.append(("soxr HQ", lambda data: soxr.resample(np.asarray(data, dtype=np.float32), rate_in, rate_out)))
        out.append(("soxr VHQ", lambda data: soxr.resample(np.asarray(data, dtype=np.float32), rate_in, rate_out,
                                                           quality="VHQ")))
    except ImportError:
        print("  (soxr not importable: skipped)")
    return out


def error_db(y, rate_out, freqs, amps):
    y = np.asarray(y, dtype=np.float64)
    exact = signal_at(np.arange(len(y)) / rate_out, freqs, amps)
    err = np.abs(y - exact)[EDGE:-EDGE].max()
    return 20 * math.log10(err) if err > 0 else -math.inf


PRESETS = [("best", "HQ"), ("medium", "MQ"), ("fast", "LQ")]


def preset_table():
    import soxr
    from varelo_dsp_py import arrays

    print("10 s of noise per conversion, arrays.Resample(a, b, quality) against soxr of the same rank; "
          "best of alternating runs")
    print(f"  {'conversion':<16}{'quality':<9}{'ours ms':>9}{'soxr':>6}{' ms':>8}{'ratio':>8}")
    for (a, b), _ in GOALS:
        x = np.random.default_rng(0).standard_normal(10 * a).astype(np.float32)
        for quality, recipe in PRESETS:
            r = arrays.Resample(a, b, quality=quality)
            t_ours = t_soxr = math.inf
            for _ in range(6):
                t_ours = min(t_ours, best(lambda: r.resample(x), repeat=3))
                t_soxr = min(t_soxr, best(lambda: soxr.resample(x, a, b, recipe), repeat=3))
            print(f"  {a:>6} -> {b:<6}{quality:<9}{t_ours * 1e3:>9.2f}{recipe:>6}{t_soxr * 1e3:>8.2f}"
                  f"{t_ours / t_soxr:>8.2f}", flush=True)


def main():
    if "--presets" in sys.argv:
        preset_table()
        return
    try:
        goal_table()
    except ImportError as e:
        print(f"  (goal table skipped: {e})")
    print(f"{SECONDS:g} s of a five-tone signal per conversion, best of {REPEATS} runs")
    for rate_in, rate_out in CASES:
        freqs, amps = tones(rate_in, rate_out)
        n = int(SECONDS * rate_in)
        data = signal_at(np.arange(n) / rate_in, freqs, amps).astype(np.float32).tolist()
        print(f"\n{rate_in} Hz -> {rate_out} Hz, {n} samples (tones up to {freqs[-1]:.0f} Hz)")
        print(f"  {'peer':<22}{'time ms':>10}{'vs varelo':>11}{'outputs':>9}{'max error dB':>14}")
        base = None
        for name, fn in peers(rate_in, rate_out):
            with quiet_stderr():
                seconds, y = best_time(lambda: fn(data))
            if base is None:
                base = seconds
            print(f"  {name:<22}{seconds * 1e3:>10.2f}{seconds / base:>10.2f}x{len(y):>9}"
                  f"{error_db(y, rate_out, freqs, amps):>14.1f}")


if __name__ == "__main__":
    main()
