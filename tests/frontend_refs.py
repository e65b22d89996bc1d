"""Reference side of the front-end parity tests and benches.

Test signals (speech-like, music-like, noise) at any sample rate, and for each
`Frontend` profile the peer's own mel energies, log features and cepstra with
the settings the profile stands for:

- "librosa": librosa 0.11 `feature.melspectrogram`, `power_to_db`,
  `feature.mfcc`, called directly.
- "kaldi": kaldi-native-fbank `OnlineFbank`/`OnlineMfcc` with dither 0, fed the
  whole signal and then told the input has finished (its offline result).
  `kaldi_numpy` is an independent NumPy transcription of the same definition,
  used only to check that the library is driven as intended.
- "whisper": a NumPy transcription of Whisper's `log_mel_spectrogram` (which
  needs torch): periodic Hann 400, centred frames with reflect padding, last
  frame dropped, |X|^2, librosa's Slaney mel filters, log10 clamped at 1e-10,
  floored at the maximum - 8, then (x + 4) / 4.  Generalised over the rate,
  filter count and upper band edge so that the same recipe runs at 8 to
  44.1 kHz.
- "python_speech_features": `mfcc`, `logfbank`, `fbank` of that package.

Every reference takes the keyword names of `Frontend` fields (`sample_rate`,
`n_mels`, `n_mfcc`, `n_fft`, `hop_length`, `win_length`, `fmin`, `fmax`,
`top_db`, ...) and otherwise uses the peer's own defaults, so the test passes
the same keywords to both sides and a wrong profile default shows up as a
mismatch.  Signals are float32; the references receive them as float64 where
the peer computes in the input's precision (librosa), so that the reference is
the more exact side.  Results are (frames, k) float64 arrays.
"""
import decimal
import functools
import math

import numpy as np

PROFILES = ("librosa", "kaldi", "whisper", "python_speech_features")
OUTPUTS = ("power_mel", "log_mel", "mfcc")
SIGNALS = ("speech", "music", "noise")
SAMPLE_RATES = (8000, 16000, 22050, 44100)

# Natural-log units per unit of each profile's log feature.
LOG_UNIT = {
    "librosa": math.log(10.0) / 10.0,      # dB
    "kaldi": 1.0,                          # ln
    "whisper": 4.0 * math.log(10.0),       # (log10 + 4) / 4
    "python_speech_features": 1.0,         # ln
}


# ---------------------------------------------------------------------------
# Test signals
# ---------------------------------------------------------------------------

def _resonator(x, freq, bandwidth, sample_rate):
    """Two-pole resonance (a formant) with unit gain at its centre, run in
    float64 with scipy's direct-form filter."""
    import scipy.signal

    r = math.exp(-math.pi * bandwidth / sample_rate)
    theta = 2.0 * math.pi * freq / sample_rate
    a = [1.0, -2.0 * r * math.cos(theta), r * r]
    gain = abs(np.polyval(a[::-1], np.exp(-1j * theta)))
    return scipy.signal.lfilter([gain], a, x)


def _speech(sample_rate, seconds, rng):
    """Voiced speech-like sound: a glottal pulse train with a pitch glide
    (110 -> 190 -> 130 Hz), through three formant resonators that move
    between vowels, with two pauses and a quiet noise floor (-60 dB) so that
    no mel band is exactly zero."""
    n = int(round(seconds * sample_rate)) + 37   # not a multiple of any hop
    t = np.arange(n) / sample_rate
    f0 = np.interp(t, [0.0, seconds * 0.5, seconds], [110.0, 190.0, 130.0])
    phase = np.cumsum(f0) / sample_rate
    frac = phase - np.floor(phase)
    # Rosenberg-like glottal pulse: opening and closing phases, closed after.
    open_q, close_q = 0.4, 0.16
    pulse = np.where(frac < open_q, 0.5 * (1 - np.cos(np.pi * frac / open_q)),
                     np.where(frac < open_q + close_q,
                              np.cos(0.5 * np.pi * (frac - open_q) / close_q), 0.0))
    source = np.diff(pulse, prepend=0.0)          # radiated flow derivative
    vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480)]
    out = np.zeros(n)
    seg = n // len(vowels)
    for i, formants in enumerate(vowels):
        lo, hi = i * seg, (n if i == len(vowels) - 1 else (i + 1) * seg)
        y = source[lo:hi]
        for f, bw in zip(formants, (80, 100, 120)):
            if f < 0.45 * sample_rate:
                y = _resonator(y, f, bw, sample_rate)
        out[lo:hi] = y
    # Syllable envelope with two pauses (20 ms ramps).
    env = np.ones(n)
    for start, stop in ((0.30, 0.42), (0.70, 0.78)):
        env[(t >= start * seconds) & (t < stop * seconds)] = 0.0
    ramp = max(1, int(0.02 * sample_rate))
    env = np.convolve(env, np.ones(ramp) / ramp, mode="same")
    out *= env
    out *= 0.5 / np.max(np.abs(out))
    out += 5e-4 * rng.standard_normal(n)
    return out


def _music(sample_rate, seconds, rng):
    """Music-like sound: four chords of three notes, each note with eight
    decaying harmonics (1/k), struck with a fast attack and exponential decay,
    plus a quiet noise floor."""
    n = int(round(seconds * sample_rate)) + 53
    t = np.arange(n) / sample_rate
    chords = [(220.0, 277.18, 329.63), (196.0, 246.94, 293.66),
              (174.61, 220.0, 261.63), (164.81, 207.65, 246.94)]
    out = np.zeros(n)
    step = seconds / len(chords)
    for i, chord in enumerate(chords):
        onset = i * step
        local = t - onset
        env = np.where(local >= 0, (1 - np.exp(-local / 0.004)) * np.exp(-local / 0.35), 0.0)
        for f in chord:
            for k in range(1, 9):
                if k * f < 0.45 * sample_rate:
                    out += env * np.sin(2 * np.pi * k * f * local + 0.3 * k) / k
    out *= 0.5 / np.max(np.abs(out))
    out += 5e-4 * rng.standard_normal(n)
    return out


def _noise(sample_rate, seconds, rng):
    """White Gaussian noise, standard deviation 0.1."""
    n = int(round(seconds * sample_rate)) + 11
    return 0.1 * rng.standard_normal(n)


_MAKERS = {"speech": _speech, "music": _music, "noise": _noise}


@functools.lru_cache(maxsize=None)
def signal(kind, sample_rate, seconds=1.0):
    """The deterministic test signal `kind` ("speech", "music", "noise") at
    `sample_rate`, about `seconds` long, as a read-only float32 array."""
    seed = SIGNALS.index(kind) * 100003 + int(sample_rate)
    x = _MAKERS[kind](sample_rate, seconds, np.random.default_rng(seed)).astype(np.float32)
    x.setflags(write=False)
    return x


# ---------------------------------------------------------------------------
# librosa
# ---------------------------------------------------------------------------

def librosa_ref(output, x, sample_rate=22050, n_fft=2048, hop_length=None, win_length=None,
                window="hann", center=True, pad_mode="constant", power=2.0, n_mels=128,
                fmin=0.0, fmax=None, htk=False, norm="slaney", n_mfcc=20, top_db=80.0, lifter=0):
    import librosa

    y = np.asarray(x, dtype=np.float64)
    mel = dict(sr=sample_rate, n_fft=n_fft, hop_length=hop_length, win_length=win_length,
               window=window, center=center, pad_mode=pad_mode, power=power, n_mels=n_mels,
               fmin=fmin, fmax=fmax, htk=htk)
    if output == "mfcc":
        # mfcc passes its own mel_norm to melspectrogram and runs power_to_db
        # with the default top_db (80); a different top_db goes through S.
        S = librosa.power_to_db(librosa.feature.melspectrogram(y=y, norm=norm, **mel), top_db=top_db)
        out = librosa.feature.mfcc(S=S, n_mfcc=n_mfcc, lifter=lifter)
    else:
        out = librosa.feature.melspectrogram(y=y, norm=norm, **mel)
        if output == "log_mel":
            out = librosa.power_to_db(out, top_db=top_db)
    return np.asarray(out, dtype=np.float64).swapaxes(-1, -2)


# ---------------------------------------------------------------------------
# Kaldi (kaldi-native-fbank, and a NumPy transcription to check the harness)
# ---------------------------------------------------------------------------

def kaldi_frame_sizes(sample_rate, frame_length_ms=25.0, frame_shift_ms=10.0):
    """Kaldi's frame length and shift in samples: the single-precision product
    sample_rate * 0.001 * ms truncated (551 and 220 at 22.05 kHz)."""
    f = np.float32
    size = int(f(sample_rate) * f(0.001) * f(frame_length_ms))
    shift = int(f(sample_rate) * f(0.001) * f(frame_shift_ms))
    return size, shift


def _kaldi_ms(samples, sample_rate):
    """A length in ms that Kaldi's truncating rule turns back into `samples`."""
    return (samples + 0.5) * 1000.0 / sample_rate


def _knf_options(output, sample_rate, n_mels, n_mfcc, hop_length, win_length, n_fft, round_to_power_of_two,
                 low_freq, high_freq, snip_edges, preemph_coeff, remove_dc_offset, window,
                 use_energy, raw_energy, energy_floor, lifter, dither):
    import kaldi_native_fbank as knf

    size, shift = kaldi_frame_sizes(sample_rate)
    size = size if win_length is None else win_length
    shift = shift if hop_length is None else hop_length
    if n_fft is None:
        pow2 = round_to_power_of_two
    elif n_fft == 1 << (size - 1).bit_length():
        pow2 = True
    elif n_fft == size:
        pow2 = False
    else:
        raise ValueError(f"kaldi frames pad to a power of two or not at all, not n_fft={n_fft}")
    frame = knf.FrameExtractionOptions(
        samp_freq=float(sample_rate), frame_length_ms=_kaldi_ms(size, sample_rate),
        frame_shift_ms=_kaldi_ms(shift, sample_rate), dither=dither, preemph_coeff=preemph_coeff,
        remove_dc_offset=remove_dc_offset, window_type=window, round_to_power_of_two=pow2,
        snip_edges=snip_edges)
    assert kaldi_frame_sizes(sample_rate, frame.frame_length_ms, frame.frame_shift_ms) == (size, shift)
    mel = knf.MelBanksOptions(num_bins=n_mels, low_freq=low_freq, high_freq=high_freq)
    if output == "mfcc":
        return knf.MfccOptions(frame_opts=frame, mel_opts=mel, num_ceps=n_mfcc, use_energy=use_energy,
                               energy_floor=energy_floor, raw_energy=raw_energy, cepstral_lifter=lifter)
    return knf.FbankOptions(frame_opts=frame, mel_opts=mel, use_energy=False,
                            use_log_fbank=(output == "log_mel"))


def kaldi_ref(output, x, sample_rate=16000, n_mels=23, n_mfcc=13, hop_length=None, win_length=None,
              n_fft=None, round_to_power_of_two=True, fmin=None, fmax=None, low_freq=20.0, high_freq=0.0,
              snip_edges=True,
              preemph_coeff=0.97, remove_dc_offset=True, window="povey", use_energy=True,
              raw_energy=True, energy_floor=0.0, lifter=22.0, dither=0.0):
    """kaldi-native-fbank's offline result: `power_mel` is fbank without the
    log, `log_mel` is compute-fbank-feats (no energy column, its default),
    `mfcc` is compute-mfcc-feats (C0 replaced by the raw log energy by
    default).  Samples are taken as given (no int16 scaling): the library and
    Frontend see the same numbers."""
    import kaldi_native_fbank as knf

    low_freq = low_freq if fmin is None else fmin
    high_freq = high_freq if fmax is None else fmax
    opts = _knf_options(output, sample_rate, n_mels, n_mfcc, hop_length, win_length, n_fft, round_to_power_of_two,
                        low_freq,
                        high_freq, snip_edges, preemph_coeff, remove_dc_offset, window, use_energy,
                        raw_energy, energy_floor, lifter, dither)
    comp = knf.OnlineMfcc(opts) if output == "mfcc" else knf.OnlineFbank(opts)
    comp.accept_waveform(float(sample_rate), np.asarray(x, dtype=np.float32))
    comp.input_finished()
    rows = [comp.get_frame(i) for i in range(comp.num_frames_ready)]
    width = n_mfcc if output == "mfcc" else n_mels
    return np.array(rows, dtype=np.float64).reshape(len(rows), width)


def kaldi_numpy(output, x, sample_rate=16000, n_mels=23, n_mfcc=13, snip_edges=True,
                low_freq=20.0, high_freq=0.0, lifter=22.0, use_energy=True):
    """Kaldi's definition written out in float64 NumPy, independent of the
    library: frames of 25 ms every 10 ms (mirrored edges with snip_edges
    False), DC removal, raw log energy, pre-emphasis 0.97 inside the frame,
    povey window, zero padding to a power of two, |X|^2, triangles linear in
    1127 ln(1 + f/700) without the Nyquist bin, ln(max(E, FLT_EPSILON)),
    orthonormal DCT-II, lifter 1 + L/2 sin(pi i / L)."""
    import scipy.fft

    x = np.asarray(x, dtype=np.float64)
    size, shift = kaldi_frame_sizes(sample_rate)
    padded = 1 << (size - 1).bit_length()
    n = len(x)
    if snip_edges:
        frames = 1 + (n - size) // shift if n >= size else 0
        starts = np.arange(frames) * shift
    else:
        frames = (n + shift // 2) // shift
        starts = np.arange(frames) * shift + shift // 2 - size // 2
    idx = starts[:, None] + np.arange(size)[None, :]
    idx = np.where(idx < 0, -idx - 1, idx)              # mirror: -1 -> 0
    idx = np.where(idx >= n, 2 * n - 1 - idx, idx)      # n -> n - 1
    fr = x[idx]
    fr = fr - fr.mean(axis=1, keepdims=True)
    log_energy = np.log(np.maximum((fr * fr).sum(axis=1), np.finfo(np.float32).eps))
    fr = np.concatenate([fr[:, :1] * (1 - 0.97), fr[:, 1:] - 0.97 * fr[:, :-1]], axis=1)
    i = np.arange(size)
    fr = fr * (0.5 - 0.5 * np.cos(2 * np.pi * i / (size - 1))) ** 0.85
    power = np.abs(np.fft.rfft(fr, padded, axis=1)) ** 2
    nyq = 0.5 * sample_rate
    high = high_freq if high_freq > 0 else nyq + high_freq

    def mel(f):
        return 1127.0 * np.log(1.0 + f / 700.0)

    edges = mel(low_freq) + np.arange(n_mels + 2) * (mel(high) - mel(low_freq)) / (n_mels + 1)
    m = mel(np.arange(padded // 2) * sample_rate / padded)
    left, centre, right = edges[:-2, None], edges[1:-1, None], edges[2:, None]
    weights = np.where((m > left) & (m < right),
                       np.where(m <= centre, (m - left) / (centre - left), (right - m) / (right - centre)), 0.0)
    energies = power[:, : padded // 2] @ weights.T
    if output == "power_mel":
        return energies
    logs = np.log(np.maximum(energies, np.finfo(np.float32).eps))
    if output == "log_mel":
        return logs
    ceps = scipy.fft.dct(logs, type=2, norm="ortho", axis=1)[:, :n_mfcc]
    ceps *= 1.0 + 0.5 * lifter * np.sin(np.pi * np.arange(n_mfcc) / lifter)
    if use_energy:
        ceps[:, 0] = log_energy
    return ceps


# ---------------------------------------------------------------------------
# Whisper (NumPy transcription of log_mel_spectrogram)
# ---------------------------------------------------------------------------

def whisper_ref(output, x, sample_rate=16000, n_mels=80, n_fft=400, hop_length=160, fmax=8000.0,
                top_db=80.0):
    """Whisper's log-mel in float64: the floor "maximum - 8" (log10 units) is
    top_db / 10 with the default top_db 80; top_db None switches it off."""
    import librosa

    if output == "mfcc":
        raise ValueError("whisper has no cepstra")
    x = np.asarray(x, dtype=np.float32)
    # torch.hann_window(n_fft): periodic, in float32.
    window = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)).astype(np.float32)
    # torch.stft(center=True, pad_mode="reflect"): reflect without the edge sample.
    padded = np.pad(x, n_fft // 2, mode="reflect").astype(np.float64)
    frames = 1 + (len(padded) - n_fft) // hop_length
    idx = np.arange(frames)[:, None] * hop_length + np.arange(n_fft)[None, :]
    spectra = np.fft.rfft(padded[idx] * window, axis=1)
    magnitudes = np.abs(spectra[:-1]) ** 2                  # stft[..., :-1]: last frame dropped
    filters = librosa.filters.mel(sr=sample_rate, n_fft=n_fft, n_mels=n_mels, fmax=fmax)
    mel_spec = magnitudes @ filters.astype(np.float64).T
    if output == "power_mel":
        return mel_spec
    log_spec = np.log10(np.maximum(mel_spec, 1e-10))
    if top_db is not None:
        log_spec = np.maximum(log_spec, log_spec.max() - top_db / 10.0)
    return (log_spec + 4.0) / 4.0


# ---------------------------------------------------------------------------
# python_speech_features
# ---------------------------------------------------------------------------

def round_half_up(value):
    """python_speech_features' rounding of frame lengths (551.25 -> 551, 220.5 -> 221)."""
    return int(decimal.Decimal(value).quantize(decimal.Decimal("1"), rounding=decimal.ROUND_HALF_UP))


def psf_frame_sizes(sample_rate, winlen=0.025, winstep=0.01):
    return round_half_up(winlen * sample_rate), round_half_up(winstep * sample_rate)


def psf_ref(output, x, sample_rate=16000, n_mels=26, n_mfcc=13, n_fft=512, hop_length=None,
            win_length=None, fmin=0.0, fmax=None, preemph_coeff=0.97, lifter=22, use_energy=True):
    import python_speech_features as psf

    y = np.asarray(x, dtype=np.float64)
    winlen = 0.025 if win_length is None else win_length / sample_rate
    winstep = 0.01 if hop_length is None else hop_length / sample_rate
    common = dict(samplerate=sample_rate, winlen=winlen, winstep=winstep, nfilt=n_mels, nfft=n_fft,
                  lowfreq=fmin, highfreq=fmax, preemph=preemph_coeff)
    if output == "mfcc":
        out = psf.mfcc(y, numcep=n_mfcc, ceplifter=lifter, appendEnergy=use_energy, **common)
    elif output == "log_mel":
        out = psf.logfbank(y, **common)
    else:
        out = psf.fbank(y, **common)[0]
    return np.asarray(out, dtype=np.float64)


_REFS = {"librosa": librosa_ref, "kaldi": kaldi_ref, "whisper": whisper_ref,
         "python_speech_features": psf_ref}


def reference(profile, output, x, **fields):
    """The peer's `output` ("power_mel", "log_mel", "mfcc") for `profile` on
    signal `x`, with `fields` overriding the peer's defaults; (frames, k)."""
    return _REFS[profile](output, x, **fields)


def frame_count(profile, n, sample_rate=None, n_fft=None, hop_length=None, snip_edges=True):
    """Each peer's frame count for n samples at its default framing."""
    if profile == "librosa":
        n_fft = n_fft or 2048
        hop = hop_length or n_fft // 4
        return 1 + (n + 2 * (n_fft // 2) - n_fft) // hop
    if profile == "kaldi":
        size, shift = kaldi_frame_sizes(sample_rate or 16000)
        shift = hop_length or shift
        if snip_edges:
            return 0 if n < size else 1 + (n - size) // shift
        return (n + shift // 2) // shift
    if profile == "whisper":
        return n // (hop_length or 160)
    size, shift = psf_frame_sizes(sample_rate or 16000)
    shift = hop_length or shift
    return 1 if n <= size else 1 + math.ceil((n - size) / shift)


# ---------------------------------------------------------------------------
# Documentation examples
# ---------------------------------------------------------------------------

def doc_text(name):
    """The text of docs/<name>; the test is skipped outside a source tree
    (a wheel's tests run from a copy of tests/ alone)."""
    import pathlib

    import pytest

    path = pathlib.Path(__file__).resolve().parent.parent / "docs" / name
    if not path.is_file():
        pytest.skip(f"docs/{name} is not here (not a source tree)")
    return path.read_text()


def doc_examples(name):
    """The ```python blocks of docs/<name>, in order, as source strings."""
    import re

    return re.findall(r"```python\n(.*?)```", doc_text(name), flags=re.S)
