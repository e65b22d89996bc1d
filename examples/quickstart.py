"""Quick start: MFCCs and a spectrogram of a short signal.

    python examples/quickstart.py [file.wav] [--png out.png]

Without a file a two-second chirp at 44.1 kHz is synthesised.  A WAV file may
be 8-, 16-, 24- or 32-bit integer PCM or 32- or 64-bit float, plain or
extensible, with any number of channels (they are averaged).  The signal is
resampled to 16 kHz, framed into a Hann-windowed STFT and turned into 13 MFCCs
per frame; a small table of both is printed.  With matplotlib installed and
--png given, the spectrogram and the MFCCs are also saved as a picture.
"""
import argparse
import math
import sys

import varelo_dsp_py as vd
from varelo_dsp_py.arrays import read_wav


def read_mono(path):
    """Mono float samples of a WAV file (channels are averaged) and its rate."""
    try:
        samples, rate = read_wav(path)
    except (OSError, ValueError) as err:
        sys.exit(f"{path}: {err}")
    return samples.mean(axis=1).tolist(), rate


def chirp(rate=44100, seconds=2.0, f0=100.0, f1=6000.0):
    n = int(rate * seconds)
    k = (f1 - f0) / seconds
    return [0.5 * math.sin(2 * math.pi * (f0 * t + 0.5 * k * t * t)) for t in (i / rate for i in range(n))], rate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wav", nargs="?", help="WAV file (default: a synthetic chirp)")
    parser.add_argument("--png", help="save a picture of the spectrogram and MFCCs (needs matplotlib)")
    args = parser.parse_args()

    signal, rate = read_mono(args.wav) if args.wav else chirp()
    print(f"input: {len(signal)} samples at {rate} Hz")

    target = 16000
    if rate != target:
        signal = vd.Resample(rate, target).resample(signal)
        print(f"resampled to {target} Hz: {len(signal)} samples")

    stft = vd.STFT(9, vd.WindowType.hann, 160)  # 512-point frames, 10 ms hop
    real, imag = stft.stft(signal)
    half = stft.fft_length // 2 + 1
    power_db = [[10 * math.log10(r * r + i * i + 1e-12) for r, i in zip(fr[:half], fi[:half])]
                for fr, fi in zip(real, imag)]

    params = vd.MFCCParams()
    params.sample_rate = target
    params.radix2_exp = 9
    params.slide_length = 160
    mfcc = vd.MFCC(params).compute(signal)
    print(f"{len(real)} STFT frames of {stft.fft_length} bins, {len(mfcc)} MFCC frames of {len(mfcc[0])} coefficients\n")

    step = max(1, len(mfcc) // 10)
    print("frame  time(s)  peak(Hz)   c0       c1       c2       c3       c4")
    for t in range(0, len(mfcc), step):
        peak_bin = max(range(half), key=power_db[t].__getitem__)
        row = "".join(f"{c:9.3f}" for c in mfcc[t][:5])
        print(f"{t:5d}  {t * 160 / target:7.3f}  {peak_bin * target / stft.fft_length:8.1f}{row}")

    if args.png:
        try:
            import matplotlib
            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            sys.exit("matplotlib is not installed; no picture written")
        fig, (a, b) = plt.subplots(2, 1, figsize=(8, 6), sharex=True)
        a.imshow(list(zip(*power_db)), origin="lower", aspect="auto",
                 extent=(0, len(power_db) * 160 / target, 0, target / 2))
        a.set_ylabel("Hz")
        a.set_title("Power spectrum (dB)")
        b.imshow(list(zip(*mfcc)), origin="lower", aspect="auto", extent=(0, len(mfcc) * 160 / target, 0, len(mfcc[0])))
        b.set_ylabel("coefficient")
        b.set_xlabel("s")
        b.set_title("MFCC")
        fig.tight_layout()
        fig.savefig(args.png)
        print(f"\npicture saved to {args.png}")


if __name__ == "__main__":
    main()
