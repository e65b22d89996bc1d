"""How varelo_dsp_py's MFCCs are computed, and how they relate to librosa's.

    python examples/mfcc_vs_librosa.py

1. Recomputes the module's MFCCs step by step with NumPy (STFT power
   spectrum, integer-bin mel triangles, natural log, orthonormal DCT-II) and
   checks that they agree with ``MFCC.compute`` within 1e-5 relative.
2. With librosa installed, computes librosa's MFCCs with the closest settings
   and shows that the remaining difference is the mel filter bank alone: our
   triangles start, peak and end on whole FFT bins, librosa's on the exact mel
   frequencies. Feeding our filter bank to librosa gives our values back.

Needs NumPy and SciPy; librosa for part 2 (skipped without it).
"""
import sys

import numpy as np
import scipy.fft
import scipy.signal

import varelo_dsp_py as vd

SAMPLE_RATE = 16000
RADIX2_EXP = 9            # 512-point frames
N = 1 << RADIX2_EXP
HOP = 160                 # 10 ms
NUM_FILTERS = 40
NUM_COEFFICIENTS = 13
LOW_HZ, HIGH_HZ = 0.0, SAMPLE_RATE / 2


def test_signal(seconds=2.0, seed=1):
    """A chirp from 100 Hz to 7 kHz over quiet noise: energy in every mel band."""
    t = np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE
    chirp = 0.5 * np.sin(2 * np.pi * (100 * t + 0.5 * (6900 / seconds) * t * t))
    noise = 0.01 * np.random.default_rng(seed).standard_normal(t.size)
    return (chirp + noise).astype(np.float32)


def module_mfcc(signal):
    """MFCCs from the module: (frames, NUM_COEFFICIENTS)."""
    p = vd.MFCCParams()
    p.sample_rate = SAMPLE_RATE
    p.num_mel_filters = NUM_FILTERS
    p.num_coefficients = NUM_COEFFICIENTS
    p.low_freq_hz = LOW_HZ
    p.high_freq_hz = HIGH_HZ
    p.radix2_exp = RADIX2_EXP
    p.slide_length = HOP
    return np.array(vd.MFCC(p).compute(signal.tolist()), dtype=np.float32)


def mel_filter_bank(num_filters=NUM_FILTERS, n=N, sample_rate=SAMPLE_RATE, low_hz=LOW_HZ, high_hz=HIGH_HZ):
    """The module's filter bank, in single precision like the module: returns
    (weights of shape (num_filters, n // 2 + 1), the num_filters + 2 edge bins)."""
    f32 = np.float32
    # HTK mel scale: mel = 2595 * log10(1 + f / 700).
    mel_low = f32(2595) * np.log10(f32(low_hz) / f32(700) + f32(1))
    mel_high = f32(2595) * np.log10(f32(1) + f32(high_hz) / f32(700))
    # num_filters + 2 points equally spaced in mel, back to Hz ...
    i = np.arange(num_filters + 2, dtype=f32)
    mel = (i * (mel_high - mel_low)) / f32(num_filters + 1) + mel_low
    hz = (np.power(f32(10), mel / f32(2595)) - f32(1)) * f32(700)
    # ... and down to a whole FFT bin: floor(hz * (n + 1) / sample_rate).
    bins = np.clip(np.floor((hz * f32(n + 1)) / f32(sample_rate)), 0, n // 2).astype(int)
    weights = np.zeros((num_filters, n // 2 + 1), np.float32)
    for j in range(num_filters):
        left, centre, right = bins[j:j + 3]
        for k in range(left, centre):            # rising edge, 0 at `left`
            weights[j, k] = f32(k - left) / f32(centre - left)
        for k in range(centre, right):           # peak 1 at `centre`, falling edge
            weights[j, k] = f32(right - k) / f32(right - centre)
    return weights, bins


def power_spectrum(signal, n=N, hop=HOP):
    """|rFFT|^2 of Hann-windowed frames at 0, hop, 2*hop, ... (not centred, no
    padding): (frames, n // 2 + 1), unscaled."""
    window = scipy.signal.get_window("hann", n)        # periodic Hann
    frames = np.lib.stride_tricks.sliding_window_view(signal.astype(np.float64), n)[::hop]
    spectrum = np.fft.rfft(frames * window, axis=-1)
    return spectrum.real ** 2 + spectrum.imag ** 2


def numpy_mfcc(signal):
    """The module's recipe in NumPy (double precision)."""
    weights, _ = mel_filter_bank()
    energies = power_spectrum(signal) @ weights.T.astype(np.float64)
    log_energies = np.log(energies + 1e-10)            # natural log, 1e-10 added
    return scipy.fft.dct(log_energies, type=2, norm="ortho", axis=-1)[:, :NUM_COEFFICIENTS]


def relative_difference(a, b):
    """Largest absolute difference over the largest magnitude of b."""
    return float(np.max(np.abs(np.asarray(a, np.float64) - b)) / np.max(np.abs(b)))


def compare_with_librosa(signal, ours):
    import librosa

    # The closest librosa settings: same frames (center=False), periodic Hann,
    # power spectrum, HTK mel scale without area normalisation, natural log
    # with 1e-10 added (librosa.feature.mfcc's default would take dB), and the
    # orthonormal DCT-II.
    mel = librosa.feature.melspectrogram(y=signal, sr=SAMPLE_RATE, n_fft=N, hop_length=HOP, window="hann",
                                         center=False, power=2.0, n_mels=NUM_FILTERS, fmin=LOW_HZ,
                                         fmax=HIGH_HZ, htk=True, norm=None)
    closest = librosa.feature.mfcc(S=np.log(mel + 1e-10), n_mfcc=NUM_COEFFICIENTS, dct_type=2, norm="ortho").T
    print(f"librosa, closest settings:          relative difference {relative_difference(ours, closest):.2e}")

    # The filter banks differ: ours has integer-bin edges.
    theirs = librosa.filters.mel(sr=SAMPLE_RATE, n_fft=N, n_mels=NUM_FILTERS, fmin=LOW_HZ, fmax=HIGH_HZ,
                                 htk=True, norm=None)
    weights, bins = mel_filter_bank()
    print(f"filter banks: largest weight difference {np.max(np.abs(theirs - weights)):.3f}")
    j = 10
    shown = slice(bins[j] - 1, bins[j + 2] + 2)
    print(f"  filter {j}, bins {shown.start}..{shown.stop - 1}: edges at bins {bins[j]}, {bins[j + 1]}, {bins[j + 2]}")
    print("    ours    ", np.array2string(weights[j, shown], precision=3, max_line_width=200))
    print("    librosa ", np.array2string(theirs[j, shown], precision=3, max_line_width=200))

    # Swap in our filter bank and everything else agrees.
    power = np.abs(librosa.stft(signal, n_fft=N, hop_length=HOP, window="hann", center=False)) ** 2
    swapped = librosa.feature.mfcc(S=np.log(weights @ power + 1e-10), n_mfcc=NUM_COEFFICIENTS, dct_type=2,
                                   norm="ortho").T
    print(f"librosa with our filter bank:       relative difference {relative_difference(ours, swapped):.2e}")


def main():
    signal = test_signal()
    ours = module_mfcc(signal)
    reference = numpy_mfcc(signal)
    error = relative_difference(ours, reference)
    print(f"{ours.shape[0]} frames x {ours.shape[1]} coefficients; first row {np.round(ours[0, :4], 3)} ...")
    print(f"NumPy step-by-step recomputation:   relative difference {error:.2e}")
    if error > 1e-5:
        sys.exit("the NumPy recomputation does not agree within 1e-5")
    try:
        compare_with_librosa(signal, ours)
    except ImportError:
        print("librosa is not installed; skipping the comparison")


if __name__ == "__main__":
    main()
