"""Benchmark: arrays.RFFT and arrays.Spectrogram against NumPy, SciPy and
librosa on the same float32 arrays, and the accuracy of each real FFT size.

    python bench/bench_spectra.py            # speed and accuracy tables
    python bench/bench_spectra.py --quick    # accuracy table only

Speed rows: our time over the peer's (below 1: varelo_dsp_py is faster), best
of alternating rounds, with the goal (the largest ratio aimed at).  SciPy runs
on one worker.  Accuracy rows: max |error| over max |X| against a float64
DFT (numpy.fft in double precision) for our transform and for NumPy's and
SciPy's float32 transforms of the same input; the last column is that figure
in float32 ulps (2^-23) per log2 n.
"""
import math
import os
import sys

import numpy as np
import scipy.fft

from timing import noise_clip
from timing import ratio_row as timed_ratio_row
from varelo_dsp_py import arrays

SR = 16000
RNG = np.random.default_rng(0)


def clip(seconds):
    return noise_clip(seconds, SR, RNG)


def ratio_row(label, ours, peer_name, peer, goal=None, rounds=3):
    return timed_ratio_row(label, ours, peer_name, peer, goal, rounds, widths=(40, 26))


def speed():
    print(f"== speed ({len(os.sched_getaffinity(0))} processors, load average {os.getloadavg()[0]:.1f})")
    frame = RNG.uniform(-1, 1, 512).astype(np.float32)
    f512 = arrays.RFFT(512)
    ratio_row("RFFT(512).forward, one frame", lambda: f512.forward(frame), "numpy.fft.rfft",
              lambda: np.fft.rfft(frame), 0.5)

    for n, rows, goal in ((400, 6000, 0.5), (2048, 1000, 0.7), (4800, 500, 0.7)):
        x = RNG.uniform(-1, 1, (rows, n)).astype(np.float32)
        f = arrays.RFFT(n)
        ratio_row(f"RFFT({n}).forward on ({rows}, {n})", lambda: f.forward(x), "scipy.fft.rfft workers=1",
                  lambda: scipy.fft.rfft(x, axis=-1, workers=1), goal)
    X = np.fft.rfft(RNG.uniform(-1, 1, (6000, 400))).astype(np.complex64)
    f400 = arrays.RFFT(400)
    ratio_row("RFFT(400).inverse on (6000, 201)", lambda: f400.inverse(X), "scipy.fft.irfft workers=1",
              lambda: scipy.fft.irfft(X, 400, axis=-1, workers=1))

    try:
        import librosa
    except ImportError:
        print("Spectrogram: librosa not installed")
        return
    x60 = clip(60)
    sg = arrays.Spectrogram(400, 160, power=2.0)
    ratio_row("Spectrogram(400, 160, power=2) 60 s", lambda: sg.compute(x60), "abs(librosa.stft)**2",
              lambda: np.abs(librosa.stft(x60, n_fft=400, hop_length=160)) ** 2, 0.3)


def accuracy():
    print("== accuracy: max |error| / max |X| against a float64 DFT, uniform input in [-1, 1), 16 rows")
    print(f"{'n':>6s} {'ours':>10s} {'numpy f32':>10s} {'scipy f32':>10s}   ours in ulps per log2 n")
    for n in (400, 480, 512, 1000, 1200, 1536, 2048, 4096, 4800, 7919, 8192):
        x = RNG.uniform(-1, 1, (16, n)).astype(np.float32)
        ref = np.fft.rfft(x.astype(np.float64), axis=-1)
        scale = np.max(np.abs(ref))

        def err(X):
            return np.max(np.abs(X - ref)) / scale

        ours = err(arrays.RFFT(n).forward(x))
        print(f"{n:6d} {ours:10.2e} {err(np.fft.rfft(x, axis=-1)):10.2e} {err(scipy.fft.rfft(x, axis=-1)):10.2e}"
              f"   {ours / 2.0 ** -23 / math.log2(n):6.2f}", flush=True)


def main():
    if not hasattr(arrays, "RFFT"):
        sys.exit("arrays.RFFT is not built")
    if "--quick" not in sys.argv:
        speed()
    accuracy()


if __name__ == "__main__":
    main()
