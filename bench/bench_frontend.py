"""Benchmark: arrays.Frontend's four profiles against the peer each one
reproduces, streaming against offline, batches against single calls, and the
parity table (largest differences from each peer).

    python bench/bench_frontend.py            # speed and parity tables
    python bench/bench_frontend.py --quick    # parity table only

Speed rows are 60 s at 16 kHz on the same float32 array: our time over the
peer's (below 1: varelo_dsp_py is faster), best of alternating rounds, with
the goal (the largest ratio aimed at).  The Whisper peer is its
log_mel_spectrogram written in float32 NumPy (Whisper itself needs torch);
kaldi-native-fbank runs with dither 0 on the whole signal; the torchaudio row
is printed only where torch is installed.  A streamed row times the stream's
own calls, accept() for each 10 ms chunk and finish(), with their results
kept in a list, against the offline call on one thread: a stream computes
each chunk's frame on the calling thread, so that ratio is what streaming
costs in work; the ratio against the offline call on its default threads is
printed after the rows.  Joining a stream's results into one array is the
caller's choice and is timed on its own line.

Parity rows compare with tests/frontend_refs.py on its speech, music and
noise signals at 8, 16, 22.05 and 44.1 kHz: for power-mel and log features
the largest difference in natural-log units where the peer's mel energy is
within 80 dB of the signal's maximum, for cepstra the largest difference over
the largest coefficient's magnitude (the tests require both <= 1e-3).
"""
import os
import sys

import numpy as np

from timing import best, noise_clip
from timing import ratio_row as timed_ratio_row
import varelo_dsp_py
from varelo_dsp_py import arrays

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import frontend_refs as refs  # noqa: E402

SR = 16000
RNG = np.random.default_rng(0)


def clip(seconds):
    return noise_clip(seconds, SR, RNG)


def ratio_row(label, ours, peer_name, peer, goal=None, rounds=3):
    return timed_ratio_row(label, ours, peer_name, peer, goal, rounds, widths=(40, 30))


def whisper_numpy(n_mels=80):
    """Whisper's log_mel_spectrogram in float32 NumPy, tables built once (as
    Whisper caches its filters)."""
    import librosa

    window = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)).astype(np.float32)
    filters = librosa.filters.mel(sr=16000, n_fft=400, n_mels=n_mels)

    def run(audio):
        padded = np.pad(audio, 200, mode="reflect")
        frames = np.lib.stride_tricks.sliding_window_view(padded, 400)[::160]
        magnitudes = np.abs(np.fft.rfft(frames * window, axis=-1)[:-1]) ** 2
        log_spec = np.log10(np.maximum(magnitudes @ filters.T, 1e-10))
        log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
        return (log_spec + 4.0) / 4.0
    return run


def knf_fbank(n_mels):
    import kaldi_native_fbank as knf

    opts = knf.FbankOptions(frame_opts=knf.FrameExtractionOptions(dither=0.0),
                            mel_opts=knf.MelBanksOptions(num_bins=n_mels))

    def run(audio):
        fbank = knf.OnlineFbank(opts)
        fbank.accept_waveform(16000.0, audio)
        fbank.input_finished()
        return np.stack([fbank.get_frame(i) for i in range(fbank.num_frames_ready)])
    return run


def peers(x):
    print(f"== profiles against their peers, 60 s at 16 kHz ({len(os.sched_getaffinity(0))} processors, "
          f"load average {os.getloadavg()[0]:.1f})")
    try:
        import librosa

        fe = arrays.Frontend("librosa", sample_rate=SR)
        librosa.feature.melspectrogram(y=x, sr=SR)   # the first call fills librosa's caches
        ratio_row('"librosa" log_mel', lambda: fe.log_mel(x), "power_to_db(melspectrogram)",
                  lambda: librosa.power_to_db(librosa.feature.melspectrogram(y=x, sr=SR)), 0.3)
        ratio_row('"librosa" mfcc', lambda: fe.mfcc(x), "librosa.feature.mfcc",
                  lambda: librosa.feature.mfcc(y=x, sr=SR), 0.2)
        fe400 = arrays.Frontend("librosa", sample_rate=SR, n_fft=400, hop_length=160, n_mels=80)
        ratio_row('"librosa" log_mel 400/160/80', lambda: fe400.log_mel(x), "power_to_db(melspectrogram)",
                  lambda: librosa.power_to_db(librosa.feature.melspectrogram(
                      y=x, sr=SR, n_fft=400, hop_length=160, n_mels=80)), 0.3)
        fw = arrays.Frontend("whisper", n_mels=80)
        whisper = whisper_numpy(80)
        ratio_row('"whisper" log_mel 80', lambda: fw.log_mel(x), "NumPy log_mel_spectrogram",
                  lambda: whisper(x), 0.3)
    except ImportError:
        print("librosa and whisper rows: librosa not installed")
    try:
        fk = arrays.Frontend("kaldi", sample_rate=SR, n_mels=80)
        kaldi = knf_fbank(80)
        ratio_row('"kaldi" fbank 80', lambda: fk.log_mel(x), "kaldi-native-fbank offline", lambda: kaldi(x), 0.2)
    except ImportError:
        print("kaldi row: kaldi-native-fbank not installed")
    try:
        import torch
        import torchaudio.compliance.kaldi as tak

        t = torch.from_numpy(x)[None]
        fk = arrays.Frontend("kaldi", sample_rate=SR, n_mels=80)
        ratio_row('"kaldi" fbank 80', lambda: fk.log_mel(x), "torchaudio kaldi.fbank",
                  lambda: tak.fbank(t, num_mel_bins=80, dither=0.0, sample_frequency=SR), 0.5)
    except ImportError:
        print('"kaldi" fbank 80 against torchaudio: torch is not installed, row skipped')
    try:
        import python_speech_features as psf

        fp = arrays.Frontend("python_speech_features", sample_rate=SR)
        ratio_row('"python_speech_features" mfcc', lambda: fp.mfcc(x), "python_speech_features.mfcc",
                  lambda: psf.mfcc(x, samplerate=SR), 0.1)
    except ImportError:
        print("python_speech_features row: not installed")


# Outputs a stream can give without a whole-signal step.
STREAMED = (("librosa", "log_mel", {"top_db": None}), ("librosa", "mfcc", {"top_db": None}),
            ("kaldi", "log_mel", {}), ("kaldi", "mfcc", {}), ("whisper", "log_mel", {"top_db": None}),
            ("python_speech_features", "mfcc", {}))


def streaming(x):
    print("== streamed in 10 ms chunks (160 samples) against the same profile offline, 60 s at 16 kHz, on one thread")
    print("   (a stream computes its frames on the calling thread, so the offline call runs on one thread too:")
    print("    the ratio is the cost of streaming; the last line gives it against the offline call's default threads)")
    chunks = [x[i:i + 160] for i in range(0, len(x), 160)]
    threads = varelo_dsp_py.get_num_threads()
    against_default = []
    for profile, output, fields in STREAMED:
        fe = arrays.Frontend(profile, sample_rate=SR, **fields)
        offline = getattr(fe, output)
        stream = fe.stream(output)

        def streamed():
            parts = [stream.accept(c) for c in chunks]
            parts.append(stream.finish())
            return parts

        same = np.array_equal(np.concatenate(streamed(), axis=-2), offline(x))
        varelo_dsp_py.set_num_threads(1)
        try:
            ratio_row(f'"{profile}" {output} streamed', streamed, "offline, one thread", lambda: offline(x), 1.5)
        finally:
            varelo_dsp_py.set_num_threads(threads)
        against_default.append(f"{profile} {output} {best(streamed) / best(lambda: offline(x)):.2f}")
        if not same:
            print(f"{'':40s} streamed output differs from offline")
    print(f"against offline on {threads} threads: " + ", ".join(against_default))
    # What the calls cost without samples (the Python loop, the binding and
    # the result arrays), and what joining a stream's results costs.
    stream = arrays.Frontend("kaldi", sample_rate=SR).stream("log_mel")
    empty = [c[:0] for c in chunks]
    t = best(lambda: [stream.accept(c) for c in empty])
    print(f"{'accept() of empty chunks, same count':40s} {t * 1e3:9.3f} ms ({t / len(chunks) * 1e6:.2f} us a call)")
    parts = [stream.accept(c) for c in chunks] + [stream.finish()]
    t = best(lambda: np.concatenate(parts, axis=-2))
    print(f"{'np.concatenate of the stream results':40s} {t * 1e3:9.3f} ms ({t / len(chunks) * 1e6:.2f} us a chunk)")


def batches():
    clips = np.stack([clip(10) for _ in range(8)])
    print(f"== batch of 8 x 10 s against 8 single calls ({len(os.sched_getaffinity(0))} processors, "
          f"load average {os.getloadavg()[0]:.1f}); goal: the batch is never slower (ratio <= 1)")
    for profile in refs.PROFILES:
        fe = arrays.Frontend(profile, sample_rate=SR)
        ratio_row(f'"{profile}" log_mel 8 x 10 s batch', lambda: fe.log_mel(clips), "8 single calls",
                  lambda: [fe.log_mel(c) for c in clips], 1.0)


# (profile, rate, fields) as in tests/test_frontend_parity.py's defaults rows.
PARITY = [(p, sr, {"n_fft": {22050: 1024, 44100: 2048}[sr]} if p == "python_speech_features" and sr > 16000 else {})
          for p in refs.PROFILES if p != "whisper" for sr in refs.SAMPLE_RATES] + [
    ("whisper", 16000, {"n_mels": 80}), ("whisper", 16000, {"n_mels": 128})]


def parity():
    print("== parity: largest difference from the peer over speech, music and noise "
          "(log: natural-log units within 80 dB of the maximum; mfcc: over the largest coefficient)")
    print(f"{'profile':24s} {'rate':>6s} {'fields':18s} {'power_mel':>10s} {'log_mel':>10s} {'mfcc':>10s}")
    for profile, sr, fields in PARITY:
        fe = arrays.Frontend(profile, sample_rate=sr, **fields)
        worst = {}
        for output in refs.OUTPUTS:
            if profile == "whisper" and output == "mfcc":
                continue
            for kind in refs.SIGNALS:
                x = refs.signal(kind, sr)
                try:
                    ref = refs.reference(profile, output, x, sample_rate=sr, **fields)
                except ImportError:
                    worst[output] = None
                    break
                ours = getattr(fe, output)(x).astype(np.float64)
                if ours.shape != ref.shape:
                    worst[output] = float("inf")
                    break
                if output == "mfcc":
                    d = np.max(np.abs(ours - ref)) / np.max(np.abs(ref))
                else:
                    energy = refs.reference(profile, "power_mel", x, sample_rate=sr, **fields)
                    near = energy >= energy.max() * 1e-8
                    d = (np.max(np.abs(np.log(ours[near]) - np.log(ref[near]))) if output == "power_mel" else
                         np.max(np.abs(ours[near] - ref[near])) * refs.LOG_UNIT[profile])
                worst[output] = max(worst.get(output, 0.0), d)

        def cell(o):
            v = worst.get(o, "-")
            return f"{'-':>10s}" if v == "-" else f"{'n/a':>10s}" if v is None else f"{v:10.2e}"
        extra = ",".join(f"{k}={v}" for k, v in fields.items())
        print(f"{profile:24s} {sr:6d} {extra:18s} {cell('power_mel')} {cell('log_mel')} {cell('mfcc')}", flush=True)


def main():
    if not hasattr(arrays, "Frontend"):
        sys.exit("arrays.Frontend is not built")
    if "--quick" not in sys.argv:
        x = clip(60)
        peers(x)
        streaming(x)
        batches()
    parity()


if __name__ == "__main__":
    main()
