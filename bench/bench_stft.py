"""Benchmark: STFT, inverse STFT, MFCC and window generation of varelo_dsp_py
against SciPy and NumPy doing the same job from the same Python lists.

    python bench/bench_stft.py

Every row times both sides on identical inputs (Python lists in, Python lists
out) and prints peer_time / our_time: above 1 means varelo_dsp_py is faster.
The NumPy rows re-compute the same job (framing + window + np.fft.fft +
.tolist(), and so on); the SciPy rows call scipy.signal.stft/istft and
scipy.signal.get_window, which also scale the spectrum, so they do a little
more arithmetic but the same amount of conversion.  The class layer writes one
diagnostic record per call to standard error; the script sends standard error
to /dev/null while it measures (the writes are still timed).
"""

import numpy as np
import scipy.fft
import scipy.signal

import varelo_dsp_py as vd
from timing import best, quiet_stderr


def row(label, ours, peers):
    t_ours = best(ours)
    parts = [f"{label:30s} ours {t_ours * 1e3:9.3f} ms"]
    for name, fn in peers:
        t = best(fn)
        parts.append(f"{name} {t * 1e3:9.3f} ms (x{t / t_ours:5.2f})")
    print("  ".join(parts), flush=True)


def frames_of(x, n, slide):
    return np.lib.stride_tricks.sliding_window_view(x, n)[::slide]


def bench_stft(x_list, exp, slide):
    n = 1 << exp
    s = vd.STFT(exp, vd.WindowType.hann, slide)
    slide = s.slide_length
    win = scipy.signal.get_window("hann", n).astype(np.float32)

    def numpy_stft():
        x = np.asarray(x_list, dtype=np.float32)
        spectrum = np.fft.fft(frames_of(x, n, slide) * win, axis=1)
        return spectrum.real.tolist(), spectrum.imag.tolist()

    def scipy_stft():
        x = np.asarray(x_list, dtype=np.float32)
        _, _, z = scipy.signal.stft(x, window=win, nperseg=n, noverlap=n - slide, boundary=None, padded=False,
                                    return_onesided=False, detrend=False)
        return z.real.T.tolist(), z.imag.T.tolist()

    label = f"stft  n={len(x_list)} fft={n} hop={slide}"
    row(label, lambda: s.stft(x_list), [("numpy", numpy_stft), ("scipy", scipy_stft)])

    re, im = s.stft(x_list)
    frames = len(re)
    length = (frames - 1) * slide + n
    wsq = np.zeros(length, dtype=np.float32)
    for i in range(frames):
        wsq[i * slide:i * slide + n] += win * win
    wsq[wsq < 1e-6] = 1.0

    def numpy_istft():
        spectrum = np.asarray(re, dtype=np.float32) + 1j * np.asarray(im, dtype=np.float32)
        parts = np.fft.ifft(spectrum, axis=1).real.astype(np.float32) * win
        out = np.zeros(length, dtype=np.float32)
        for i in range(frames):
            out[i * slide:i * slide + n] += parts[i]
        return (out / wsq).tolist()

    _, _, z = scipy.signal.stft(np.asarray(x_list, dtype=np.float32), window=win, nperseg=n, noverlap=n - slide,
                                boundary=None, padded=False, return_onesided=False, detrend=False)

    def scipy_istft():
        zz = (np.asarray(re, dtype=np.float32) + 1j * np.asarray(im, dtype=np.float32)).T * (1.0 / win.sum())
        _, y = scipy.signal.istft(zz, window=win, nperseg=n, noverlap=n - slide, boundary=False,
                                  input_onesided=False)
        return y.real.tolist()

    row(f"istft frames={frames} fft={n}", lambda: s.istft(re, im), [("numpy", numpy_istft), ("scipy", scipy_istft)])


def mel_bank(m, n, rate, lo, hi):
    """Float32 triangular mel filter bank (bins 0 .. n/2)."""
    mel = lambda f: 2595.0 * np.log10(1.0 + f / 700.0)
    pts = np.linspace(mel(lo), mel(hi), m + 2)
    bins = np.clip(np.floor((700.0 * (10 ** (pts / 2595.0) - 1.0)) * (n + 1) / rate).astype(int), 0, n // 2)
    bank = np.zeros((m, n // 2 + 1), dtype=np.float32)
    for j in range(m):
        l, c, r = bins[j:j + 3]
        if c > l:
            bank[j, l:c] = (np.arange(l, c) - l) / (c - l)
        if r > c:
            bank[j, c:r] = (r - np.arange(c, r)) / (r - c)
    return bank


def bench_mfcc(x_list):
    p = vd.MFCCParams()
    p.sample_rate = 16000
    m = vd.MFCC(p)
    n, slide = 1 << p.radix2_exp, (1 << p.radix2_exp) // 4
    win = scipy.signal.get_window("hann", n).astype(np.float32)
    bank = mel_bank(p.num_mel_filters, n, p.sample_rate, 0.0, p.sample_rate / 2)

    def numpy_mfcc():
        x = np.asarray(x_list, dtype=np.float32)
        spectrum = np.fft.rfft(frames_of(x, n, slide) * win, axis=1)
        power = (spectrum.real ** 2 + spectrum.imag ** 2).astype(np.float32)
        logs = np.log(1e-10 + power @ bank.T)
        return scipy.fft.dct(logs, type=2, norm="ortho", axis=1)[:, :p.num_coefficients].tolist()

    row(f"mfcc  n={len(x_list)} fft={n} M=40 Q=13", lambda: m.compute(x_list), [("numpy", numpy_mfcc)])


def bench_window():
    for n in (256, 4096):
        row(f"window hann {n}", lambda: vd.window(vd.WindowType.hann, n),
            [("numpy", lambda: (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)).astype(np.float32).tolist()),
             ("scipy", lambda: scipy.signal.get_window("hann", n).tolist())])


def main():
    rng = np.random.default_rng(0)
    print("peer time / our time in parentheses: above 1 means varelo_dsp_py is faster")
    with quiet_stderr():
        for length, exp, slide in ((16000, 9, 0), (160000, 10, 0), (32000, 8, 32)):
            bench_stft(rng.uniform(-1, 1, length).astype(np.float32).tolist(), exp, slide)
        bench_mfcc(rng.uniform(-1, 1, 160000).astype(np.float32).tolist())
        bench_window()


if __name__ == "__main__":
    main()
