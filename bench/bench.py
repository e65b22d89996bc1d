"""Benchmarks: varelo_dsp_py against NumPy/SciPy doing the same job from the same Python lists.

    python bench/bench.py            # everything
    python bench/bench.py fft        # one section: fft, stft, resample

Each row times both sides on identical inputs (Python lists in, Python lists
out) and prints the ratio peer_time / our_time: above 1 means we are faster.
"""
import pathlib
import sys

import numpy as np
import scipy.fft

import varelo_dsp_py as vd

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import best  # noqa: E402


def row(label, ours, peer, peer_name):
    t_ours, t_peer = best(ours), best(peer)
    print(f"{label:34s} {t_ours * 1e6:10.1f} us  {peer_name:22s} {t_peer * 1e6:10.1f} us  ratio {t_peer / t_ours:6.2f}")
    return t_peer / t_ours


def header(title):
    print(f"\n== {title}")
    print(f"{'case':34s} {'ours':>13s}  {'peer':22s} {'peer time':>13s}")


def bench_fft():
    header("FFT, DCT (Python lists in and out)")
    rng = np.random.default_rng(0)
    for exp in (8, 10, 12, 16):
        n = 1 << exp
        f = vd.FFT(exp)
        x = rng.uniform(-1, 1, n).astype(np.float32).tolist()
        y = rng.uniform(-1, 1, n).astype(np.float32).tolist()

        def np_forward(x=x):
            r = np.fft.fft(np.asarray(x, np.float32))
            return r.real.tolist(), r.imag.tolist()

        def np_inverse(x=x, y=y):
            r = np.fft.ifft(np.asarray(x, np.float32) + 1j * np.asarray(y, np.float32))
            return r.real.tolist(), r.imag.tolist()

        row(f"FFT.forward n={n}", lambda: f.forward(x), np_forward, "numpy.fft.fft")
        row(f"FFT.inverse n={n}", lambda: f.inverse(x, y), np_inverse, "numpy.fft.ifft")
        row(f"FFT.dct n={n}", lambda: f.dct(x),
            lambda: scipy.fft.dct(np.asarray(x, np.float32), norm="ortho").tolist(), "scipy.fft.dct")
        row(f"FFT.idct n={n}", lambda: f.idct(x),
            lambda: scipy.fft.idct(np.asarray(x, np.float32), norm="ortho").tolist(), "scipy.fft.idct")
    for n in (40, 256):
        x = rng.uniform(-1, 1, n).astype(np.float32).tolist()
        row(f"dct n={n}", lambda: vd.dct(x),
            lambda: scipy.fft.dct(np.asarray(x, np.float32), norm="ortho").tolist(), "scipy.fft.dct")


def main(argv):
    wanted = set(argv) or {"fft", "stft", "resample"}
    if "fft" in wanted:
        bench_fft()
    for name in ("stft", "resample"):
        if name in wanted:
            try:
                module = __import__(f"bench_{name}")
            except ImportError as err:
                print(f"\n== {name}: skipped ({err})")
                continue
            module.main()


if __name__ == "__main__":
    main(sys.argv[1:])
