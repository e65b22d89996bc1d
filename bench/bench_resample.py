"""Speed and accuracy of Resample.resample against other resamplers.

Every peer starts from the same Python list of samples (a sum of sines well
inside the lower rate's pass band) and its time includes taking that list in.
Accuracy is the largest deviation from the same sines evaluated at the output
instants, away from the edges, in dB relative to full scale (the signal peaks
near 1).  Peers that are not importable are skipped.

    PYTHONPATH=build/dev python bench/bench_resample.py
"""
import math
import time

import numpy as np

import varelo_dsp_py
from timing import quiet_stderr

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


def main():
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
