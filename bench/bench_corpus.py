"""Corpus throughput: varelo-features against librosa doing the same job in the same process pool.

    python bench/bench_corpus.py                     # 200 files of 10 s at 44.1 kHz, 2 workers
    python bench/bench_corpus.py --files 50 --workers 4
    python bench/bench_corpus.py --source-rate 16000 # a corpus that needs no resampling

The bench writes a synthetic corpus (16-bit mono WAV, 44100 Hz unless
--source-rate says otherwise) to a temporary folder. Both sides run the same per-file job — read, resample to
16000 Hz, MFCCs (1024-point FFT, hop 256, 40 mel filters, 13 coefficients),
write one .npz — as tasks of one process pool of spawned workers with one
thread each, after a warm-up task per worker (imports and first calls are
not timed), in alternating passes of which the best of each side counts:

- ours: the task of varelo-features (arrays.read_wav, arrays.Resample, arrays.MFCC);
- librosa: soundfile.read, librosa.resample (its default, soxr), librosa.feature.mfcc.

It prints files per second of each and the ratio ours / librosa (above 1: we
are faster), then the files per second of the whole command (walk, pool start,
CSV files included).  Then where a file's time goes: the pool's own cost per
file (a task that does nothing, through the same pool), and each step of both
jobs timed on one file in this process (best of several calls).
"""
import argparse
import concurrent.futures as cf
import multiprocessing
import os
import shutil
import tempfile
import time

import numpy as np

# One thread per worker on both sides: the pool already uses the cores.
for _var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

SOURCE_RATE, RATE = 44100, 16000


def make_corpus(root, files, seconds, rate=SOURCE_RATE):
    import soundfile as sf

    rng = np.random.default_rng(0)
    t = np.arange(int(rate * seconds)) / rate
    for i in range(files):
        sub = os.path.join(root, f"part{i % 10}")
        os.makedirs(sub, exist_ok=True)
        x = 0.3 * np.sin(2 * np.pi * (100 + 7 * i) * t * (1 + t / seconds)) + rng.uniform(-0.1, 0.1, t.size)
        sf.write(os.path.join(sub, f"clip{i:04d}.wav"), x.astype(np.float32), rate,
                 subtype="PCM_16")


def librosa_task(job, rel):
    """The same job with soundfile and librosa; the output is written the same way."""
    import librosa
    import soundfile as sf

    from varelo_corpus.features import output_path, write_npz

    s = job.settings
    y, sr = sf.read(os.path.join(job.in_dir, rel), dtype="float32")
    y = librosa.resample(y, orig_sr=sr, target_sr=s.rate)
    m = librosa.feature.mfcc(y=y, sr=s.rate, n_mfcc=s.num_coefficients, n_fft=s.fft_length,
                             hop_length=s.fft_length // 4, n_mels=s.num_mel_filters, center=False)
    write_npz(output_path(job.out_dir, rel), {"features": np.ascontiguousarray(m.T, np.float32)})
    return m.shape[1]


def ours_task(job, rel):
    from varelo_corpus.features import process_file

    r = process_file(job, rel)
    if not r.ok:
        raise RuntimeError(r.reason)
    return r.frames


def empty_task(job, rel):
    """Only the pool's round trip: the arguments go out, a number comes back."""
    return 1


def _worker_init():
    from varelo_corpus import _backend

    _backend.use_python_logging()


def warm(pool, task, job, rels, workers):
    """One task per worker: imports, first calls and object caches are not timed."""
    list(pool.map(task, [job] * workers, rels[:workers]))


def timed(pool, task, job, rels):
    """Files per second of one pass over the corpus."""
    start = time.perf_counter()
    frames = list(pool.map(task, [job] * len(rels), rels, chunksize=1))
    elapsed = time.perf_counter() - start
    assert all(f > 0 for f in frames)
    return len(rels) / elapsed


def steps(path, settings, root):
    """Each step of both jobs on one file, in this process (ms, best of several calls)."""
    import librosa
    import soundfile as sf

    from timing import best
    from varelo_corpus import _backend
    from varelo_corpus.features import mix_to_mono, output_entries, write_npz

    _backend.use_python_logging()
    s = settings
    samples, rate = _backend.read_wav(path)
    mono = mix_to_mono(samples)
    resampler = _backend.resampler(rate, s.rate)
    mfcc = _backend.mfcc(s.rate, s.num_mel_filters, s.num_coefficients, s.low_freq_hz, s.high_freq_hz,
                         s.radix2_exp, s.slide_length)
    y = resampler.resample(mono) if rate != s.rate else mono
    features = mfcc.compute(y)
    saved = output_entries(features, rate, len(mono), s)
    ly = sf.read(path, dtype="float32")[0]
    lr = librosa.resample(ly, orig_sr=rate, target_sr=s.rate)
    out = os.path.join(root, "steps", "x.npz")

    def lib_mfcc():
        return librosa.feature.mfcc(y=lr, sr=s.rate, n_mfcc=s.num_coefficients, n_fft=s.fft_length,
                                    hop_length=s.fft_length // 4, n_mels=s.num_mel_filters, center=False)

    lib_saved = {"features": np.ascontiguousarray(lib_mfcc().T, np.float32)}

    rows = [
        ("read", lambda: _backend.read_wav(path), lambda: sf.read(path, dtype="float32")),
        (f"resample {rate} -> {s.rate}", lambda: resampler.resample(mono),
         lambda: librosa.resample(ly, orig_sr=rate, target_sr=s.rate)),
        ("MFCC", lambda: mfcc.compute(y), lib_mfcc),
        ("write .npz", lambda: write_npz(out, saved),
         lambda: write_npz(out, lib_saved)),
    ]
    print(f"one file in this process, ms (best of several calls):\n  {'step':28s} {'ours':>8s} {'librosa':>8s}")
    for name, ours, peer in rows:
        if rate == s.rate and name.startswith("resample"):
            continue
        print(f"  {name:28s} {best(ours) * 1e3:8.2f} {best(peer) * 1e3:8.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", type=int, default=200)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--source-rate", type=int, default=SOURCE_RATE, help="sample rate of the corpus")
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=3, help="alternating passes per side; the best counts")
    args = ap.parse_args()

    from varelo_corpus import Job, Settings, run
    from varelo_corpus.runner import find_inputs

    root = tempfile.mkdtemp(prefix="bench_corpus_")
    try:
        in_dir = os.path.join(root, "in")
        make_corpus(in_dir, args.files, args.seconds, args.source_rate)
        rels = find_inputs(in_dir)
        settings = Settings.default(rate=RATE)
        print(f"corpus: {len(rels)} files of {args.seconds:g} s at {args.source_rate} Hz, "
              f"{args.workers} workers; MFCC at {RATE} Hz, fft {settings.fft_length}, "
              f"{settings.num_mel_filters} mels, {settings.num_coefficients} coefficients")

        ctx = multiprocessing.get_context("spawn")
        jobs = {"ours": (ours_task, Job(in_dir, os.path.join(root, "ours"), settings)),
                "librosa": (librosa_task, Job(in_dir, os.path.join(root, "librosa"), settings))}
        best = {name: 0.0 for name in jobs}
        with cf.ProcessPoolExecutor(args.workers, mp_context=ctx, initializer=_worker_init) as pool:
            for task, job in jobs.values():
                warm(pool, task, job, rels, args.workers)
            # Passes alternate between the two sides, so a busy moment of the
            # machine does not fall on one side only; the best pass counts.
            for _ in range(args.rounds):
                for name, (task, job) in jobs.items():
                    best[name] = max(best[name], timed(pool, task, job, rels))
            empty = max(timed(pool, empty_task, jobs["ours"][1], rels) for _ in range(args.rounds))
        ours, peer = best["ours"], best["librosa"]
        audio_h = len(rels) * args.seconds / 3600
        print(f"{'varelo-features task':28s} {ours:8.2f} files/s  {ours * audio_h / len(rels) * 3600:8.1f} audio h/h")
        print(f"{'librosa task':28s} {peer:8.2f} files/s  {peer * audio_h / len(rels) * 3600:8.1f} audio h/h")
        print(f"ratio ours / librosa: {ours / peer:.2f}")

        start = time.perf_counter()
        status, summary = run(Job(in_dir, os.path.join(root, "cli"), settings), workers=args.workers)
        elapsed = time.perf_counter() - start
        assert status == 0, summary
        print(f"whole command (pool start, walk, CSV files): {len(rels) / elapsed:.2f} files/s ({summary})")
        print(f"pool round trip of an empty task: {args.workers / empty * 1e3:.2f} ms per file and worker")
        steps(os.path.join(in_dir, rels[0]), settings, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
