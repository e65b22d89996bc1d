"""Benchmark: varelo_dsp_py.arrays against NumPy, SciPy, librosa and soxr on
the same float32 array, arrays out; the list interface given arrays; batches
on several threads; and the peak memory of MFCCs of a long clip.

    python bench/bench_arrays.py            # everything
    python bench/bench_arrays.py --quick    # skip the memory rows
    python bench/bench_arrays.py --front    # only the call overhead of the Python front

Ratios are our time over the peer's (below 1: varelo_dsp_py is faster), and
the goal column gives the largest ratio aimed at.  The class layer writes
diagnostic records to standard error; the script sends it to /dev/null while
it measures (the writes are still timed).
"""
import os
import subprocess
import sys
import time

import numpy as np
import scipy.fft
import scipy.signal

import varelo_dsp_py as vd
from timing import best, noise_clip, quiet_stderr
from timing import ratio_row as timed_ratio_row
from varelo_dsp_py import arrays

SR = 16000
RNG = np.random.default_rng(0)


def clip(seconds):
    return noise_clip(seconds, SR, RNG)


def ratio_row(label, ours, peer_name, peer, goal=None, rounds=3):
    return timed_ratio_row(label, ours, peer_name, peer, goal, rounds, widths=(44, 22))


def peers():
    print("== arrays interface against the peers (float32 array in, arrays out)")
    x60 = clip(60)
    s = arrays.STFT(10, vd.WindowType.hann, 256)
    win = scipy.signal.get_window("hann", 1024).astype(np.float32)
    ratio_row("STFT.stft 60 s, 1024/256", lambda: s.stft(x60), "scipy.signal.stft",
              lambda: scipy.signal.stft(x60, window=win, nperseg=1024, noverlap=768, boundary=None, padded=False,
                                        return_onesided=False, detrend=False), 0.5)

    m = arrays.MFCC(sample_rate=SR, num_mel_filters=40, num_coefficients=13, radix2_exp=10, slide_length=256)
    try:
        import librosa

        def librosa_mfcc():
            return librosa.feature.mfcc(y=x60, sr=SR, n_mfcc=13, n_fft=1024, hop_length=256, n_mels=40, fmin=0.0,
                                        fmax=SR / 2, center=False, htk=True, window="hann", power=2.0)

        librosa_mfcc()  # first call builds librosa's caches
        ratio_row("MFCC.compute 60 s, 40 mels, 13 coefficients", lambda: m.compute(x60), "librosa.feature.mfcc",
                  librosa_mfcc, 0.3)
    except ImportError:
        print("MFCC: librosa not installed")

    x1024 = clip(1024 / SR)
    f = arrays.FFT(10)
    ratio_row("FFT.forward 1024", lambda: f.forward(x1024), "numpy.fft.fft", lambda: np.fft.fft(x1024), 1.0)
    ratio_row("FFT.dct 1024", lambda: f.dct(x1024), "scipy.fft.dct ortho",
              lambda: scipy.fft.dct(x1024, norm="ortho"), 1.0)
    ratio_row("window hann 1024", lambda: arrays.window(vd.WindowType.hann, 1024), "scipy.signal.get_window",
              lambda: scipy.signal.get_window("hann", 1024), 0.5)
    try:
        import soxr
        x10 = clip(10 * 44100 / SR)  # 10 s at the source rate
        r = arrays.Resample(44100, 16000)
        ratio_row("Resample.resample 10 s 44100 -> 16000", lambda: r.resample(x10), "soxr HQ",
                  lambda: soxr.resample(x10, 44100, 16000, quality="HQ"))
    except ImportError:
        print("Resample: soxr not installed")


def cpu_share(fn, seconds=1.0):
    """Processor time over wall time while fn runs repeatedly: how much of
    the machine the process gets (other programs compete on a shared one)."""
    wall, cpu = time.perf_counter(), time.process_time()
    while time.perf_counter() - wall < seconds:
        fn()
    return (time.process_time() - cpu) / (time.perf_counter() - wall)


def batches():
    print(f"== batch of 8 clips against 8 single calls ({len(os.sched_getaffinity(0))} processors, "
          f"load average {os.getloadavg()[0]:.1f})")
    clips = np.stack([clip(10) for _ in range(8)])
    s = arrays.STFT(10, vd.WindowType.hann, 256)
    t_single = best(lambda: [s.stft(c) for c in clips])
    t_batch = best(lambda: s.stft(clips))
    print(f"{'STFT.stft 8 x 10 s':44s} batch {t_batch * 1e3:9.3f} ms  8 calls {t_single * 1e3:9.3f} ms  "
          f"speed-up {t_single / t_batch:5.2f}  goal >= 1.5 {'met' if t_single / t_batch >= 1.5 else 'NOT met'}")
    print(f"{'':44s} processors in use: batch {cpu_share(lambda: s.stft(clips)):.2f}, "
          f"8 calls {cpu_share(lambda: [s.stft(c) for c in clips]):.2f}")
    try:
        with open("/proc/sys/kernel/sched_autogroup_enabled") as f:
            autogroup = f.read().strip() == "1"
    except OSError:
        autogroup = False
    if autogroup and os.getloadavg()[0] >= len(os.sched_getaffinity(0)):
        print(f"{'':44s} (the processors are busy and the scheduler shares them per session, not per thread:"
              " extra threads gain nothing until cores are free)")
    m = arrays.MFCC(sample_rate=SR, radix2_exp=10, slide_length=256)
    t_single = best(lambda: [m.compute(c) for c in clips])
    t_batch = best(lambda: m.compute(clips))
    print(f"{'MFCC.compute 8 x 10 s':44s} batch {t_batch * 1e3:9.3f} ms  8 calls {t_single * 1e3:9.3f} ms  "
          f"speed-up {t_single / t_batch:5.2f}")


def list_interface():
    print("== list interface: a float32 array argument against the same data as a list (results are lists)")
    x = clip(10)
    xl = x.tolist()
    s = vd.STFT(10, vd.WindowType.hann, 256)
    p = vd.MFCCParams()
    p.sample_rate, p.slide_length = SR, 256
    m = vd.MFCC(p)
    f = vd.FFT(10)
    rows = [
        ("STFT.stft 10 s", lambda a: s.stft(a), x, xl),
        ("MFCC.compute 10 s", lambda a: m.compute(a), x, xl),
        ("FFT.forward 1024", lambda a: f.forward(a), x[:1024], xl[:1024]),
        ("dct 64", lambda a: vd.dct(a), x[:64], xl[:64]),
        ("Resample.resample 10 s 44100 -> 16000", lambda a: vd.Resample(44100, 16000).resample(a), x, xl),
    ]
    for label, fn, arr, lst in rows:
        ratio_row(label + " (array arg)", lambda: fn(arr), "same call, list arg", lambda: fn(lst), 1.0)
    # Conversion in alone: a call refused right after its argument is
    # converted (wrong length for a 2-point DCT) costs the conversion, one
    # record and one exception.
    x160 = clip(10)
    l160 = x160.tolist()
    f2 = vd.FFT(1)

    def refused(a):
        def run():
            try:
                f2.dct(a)
            except ValueError:
                pass
        return run

    t_arr, t_list = best(refused(x160)), best(refused(l160))
    t_base = best(refused(l160[:3]))  # the record and the exception alone
    print(f"{'conversion in, 160 000 samples':44s} array {t_arr * 1e3:9.3f} ms  list {t_list * 1e3:9.3f} ms  "
          f"list / array {t_list / t_arr:6.1f}; less the refusal ({t_base * 1e3:.3f} ms) "
          f"{(t_list - t_base) / (t_arr - t_base):6.1f}  goal >= 10")


MEMORY_JOB = r"""
import sys
import numpy as np
# The clip is made in pieces so that making it sets no peak of its own.
rng = np.random.default_rng(0)
x = np.empty(600 * 16000, np.float32)
for i in range(0, x.size, 16000):
    x[i:i + 16000] = rng.standard_normal(16000, dtype=np.float32) * 0.1
which = sys.argv[1]
if which == "librosa":
    import librosa
    run = lambda: librosa.feature.mfcc(y=x, sr=16000, n_mfcc=13, n_fft=1024, hop_length=256, n_mels=40,
                                       center=False, htk=True, power=2.0)
else:
    import varelo_dsp_py as vd
    from varelo_dsp_py import arrays
    if which == "arrays":
        m = arrays.MFCC(sample_rate=16000, radix2_exp=10, slide_length=256)
    else:
        p = vd.MFCCParams(); p.sample_rate, p.slide_length = 16000, 256
        m = vd.MFCC(p)
    run = lambda: m.compute(x)
if which == "librosa":
    import librosa.feature  # loaded before the baseline, like the module
def status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field))
# Peak resident memory is reset to the current one (Linux: clear_refs 5),
# so only the call's own peak counts.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS:")
run()
print((status("VmHWM:") - before) / 1024.0)
"""


def memory():
    print("== peak extra memory (resident, MB) of the MFCCs of 600 s at 16 kHz, each in a fresh process")
    here = os.path.dirname(os.path.abspath(__file__))
    figures = {}
    for which in ("arrays", "list", "librosa"):  # list: the list interface given the array
        out = subprocess.run([sys.executable, "-c", MEMORY_JOB, which], capture_output=True, text=True, cwd=here)
        figures[which] = float(out.stdout.strip().splitlines()[-1]) if out.returncode == 0 else float("nan")
    for which, mb in figures.items():
        print(f"  {which:10s} {mb:8.1f} MB", flush=True)
    print(f"  arrays / librosa {figures['arrays'] / figures['librosa']:.3f}  goal < 1 "
          f"{'met' if figures['arrays'] < figures['librosa'] else 'NOT met'}")


def front():
    """Call overhead of the pure-Python front (varelo_dsp_py.arrays) over the
    compiled part it calls (varelo_dsp_py._arrays), on inputs small enough
    that the call itself dominates; and the same compiled call with its
    records routed (written to /dev/null), as every arrays call was before
    the front made calls quiet."""
    from varelo_dsp_py import _arrays

    print("== call overhead of the Python front (us per call; best of alternating rounds)")
    x8, x64 = np.ones(8, np.float32), np.ones(64, np.float32)
    x2k = (RNG.standard_normal(2048) * 0.1).astype(np.float32)
    fft, cfft = arrays.FFT(3), _arrays.FFT(3)
    stft, cstft = arrays.STFT(5), _arrays.STFT(5)
    mfcc = arrays.MFCC(sample_rate=SR, radix2_exp=9)
    cmfcc = _arrays.MFCC(sample_rate=SR, radix2_exp=9)
    res, cres = arrays.Resample(48000, 16000), _arrays.Resample(48000, 16000)
    cases = [
        ("FFT.forward, 8 samples", lambda: fft.forward(x8), lambda: cfft.forward(x8)),
        ("FFT.dct, 8 samples", lambda: fft.dct(x8), lambda: cfft.dct(x8)),
        ("dct, 8 samples", lambda: arrays.dct(x8), lambda: _arrays.dct(x8)),
        ("STFT.stft, 64 samples", lambda: stft.stft(x64), lambda: cstft.stft(x64)),
        ("MFCC.compute, 2048 samples", lambda: mfcc.compute(x2k), lambda: cmfcc.compute(x2k)),
        ("Resample.resample, 64 samples", lambda: res.resample(x64), lambda: cres.resample(x64)),
        ("window, 8", lambda: arrays.window(vd.WindowType.hann, 8), lambda: _arrays.window(vd.WindowType.hann, 8)),
    ]
    import timeit

    def short_best(fn, number, rounds):
        # Many short batches, the fastest counts: on a shared machine the
        # slow batches are the ones another process interrupted.
        return min(timeit.timeit(fn, number=number) for _ in range(rounds)) / number

    worst = 0.0
    for label, ours, compiled in cases:
        number = max(1, int(0.004 / best(compiled, repeat=1, min_time=0.02)))
        t_front = t_comp = t_logged = float("inf")
        for _ in range(40):  # alternating, so both sides see the same moments
            t_front = min(t_front, short_best(ours, number, 1))
            t_comp = min(t_comp, short_best(compiled, number, 1))
        vd.log.use_stderr()
        try:
            t_logged = short_best(compiled, number, 40)
        finally:
            vd.log.use_default()
        over = (t_front - t_comp) * 1e6
        worst = max(worst, over)
        print(f"{label:32s} front {t_front * 1e6:8.2f}  compiled {t_comp * 1e6:8.2f}  overhead {over:6.2f}  "
              f"compiled, records written {t_logged * 1e6:8.2f}  front - that {(t_front - t_logged) * 1e6:7.2f}",
              flush=True)
    print(f"{'largest overhead':32s} {worst:.2f} us  goal <= 1 us  {'met' if worst <= 1.0 else 'NOT met'}")


if __name__ == "__main__":
    if "--front" in sys.argv:
        with quiet_stderr():
            front()
        sys.exit(0)
    with quiet_stderr():
        front()
        peers()
        batches()
        list_interface()
    if "--quick" not in sys.argv:
        memory()
