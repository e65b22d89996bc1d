"""When memory runs out: every call gives exactly its result or MemoryError,
never a crash, an abort or a wrong result reported as success, and the
object stays usable.  Each case runs in a child process that caps its own
address space (RLIMIT_AS) at rising limits just above what it already uses;
at every limit it calls once on a fresh object, lifts the limit and calls the
same object again.  The core's status-returning entry points are checked the
same way through ctypes.  Lengths beyond the core's int range are refused
with ValueError before anything is read or allocated."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import varelo_dsp_py as vd
from varelo_dsp_py import arrays

# AddressSanitizer reserves terabytes of address space for its shadow memory,
# so a child under it cannot be given an address-space limit at all.
limits_apply = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                  reason="RLIMIT_AS cannot be set under AddressSanitizer")

CHILD = textwrap.dedent(r'''
    import ctypes, gc, json, resource, sys
    import numpy as np
    import varelo_dsp_py as vd
    from varelo_dsp_py import arrays
    from conftest import F32P, bind, bind_stft

    name = sys.argv[1]
    steps = [int(v) for v in sys.argv[2].split(",")]
    rng = np.random.default_rng(1)
    x = rng.standard_normal(1 << 17).astype(np.float32)
    xl = x[:30000].tolist()
    p = vd.MFCCParams()
    p.sample_rate = 16000
    FRAMES = arrays.STFT(10).stft(x)
    FRAMESL = vd.STFT(10).stft(xl)
    lib = bind_stft(ctypes.CDLL(vd.__file__))
    h = ctypes.c_void_p
    bind(lib, ["stftObj_enablePadding", "stftObj_tryStft", "stftObj_tryIstft", "resampleObj_new",
               "resampleObj_setSamplate", "resampleObj_calStreamLength", "resampleObj_tryResampleStream",
               "resampleObj_free"])
    ptr = lambda a: a.ctypes.data_as(F32P)
    LIMIT = [resource.RLIM_INFINITY]

    def limited(fn, *args):
        """A core call under the limit; the test's own arrays are made outside it."""
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT[0], resource.RLIM_INFINITY))
        try:
            return fn(*args)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    class CoreStft:
        """Padding mode: each call builds its padded working buffer."""
        def __init__(self):
            self.h = h()
            win = ctypes.c_int(1)
            assert lib.stftObj_new(ctypes.byref(self.h), 10, ctypes.byref(win), None, None) == 0
            lib.stftObj_enablePadding(self.h, 1)
        def __call__(self, data):
            t = lib.stftObj_calTimeLength(self.h, len(data))
            re, im = np.zeros((t, 1024), np.float32), np.zeros((t, 1024), np.float32)
            frames = limited(lib.stftObj_tryStft, self.h, ptr(data), len(data), ptr(re), ptr(im))
            if frames == -1:
                assert not re.any() and not im.any()
                raise MemoryError
            return re, im

    class CoreIstft(CoreStft):
        def __call__(self, re, im):
            t = re.shape[0]
            out = np.zeros(1024 + 256 * (t - 1), np.float32)
            if limited(lib.stftObj_tryIstft, self.h, ptr(re), ptr(im), t, 0, ptr(out)) == -1:
                assert not out.any()
                raise MemoryError
            return out

    class CoreStream:
        """Three pieces of an open stream: the carry is joined and grows."""
        def __init__(self):
            self.h = h()
            assert lib.resampleObj_new(ctypes.byref(self.h), None, None, None) == 0
            lib.resampleObj_setSamplate(self.h, 44100, 16000)
            # Made before the limit: only the library allocates under it.
            self.pieces = np.array_split(x, 3)
            self.outs = [np.zeros(len(x), np.float32) for _ in range(3)]
        def __call__(self, data):
            got, refused = [], False
            for k, piece in enumerate(self.pieces):
                last = int(k == 2)
                out = self.outs[k][:lib.resampleObj_calStreamLength(self.h, len(piece), last)]
                out.fill(0)
                n = limited(lib.resampleObj_tryResampleStream, self.h, ptr(piece), len(piece), last, ptr(out))
                if n == -1:
                    assert not out.any()   # nothing written: the same call again, without the limit
                    refused = True
                    n = lib.resampleObj_tryResampleStream(self.h, ptr(piece), len(piece), last, ptr(out))
                got.append(out[:n].copy())
            if refused:   # the stream went on, exactly, once memory was there
                assert same(got, REF_STREAM)
                raise MemoryError
            return got

    CASES = {
        "FFT.forward": (lambda: vd.FFT(15), lambda o: o.forward(x[:32768].tolist())),
        "FFT.new": (lambda: None, lambda o: vd.FFT(20).size),
        "dct": (lambda: None, lambda o: vd.dct(xl[:2000], 20)),
        "STFT.stft": (lambda: vd.STFT(10), lambda o: o.stft(xl)),
        "STFT.istft": (lambda: vd.STFT(10), lambda o: o.istft(*FRAMESL)),
        "MFCC.compute": (lambda: vd.MFCC(p), lambda o: o.compute(x[:100000].tolist())),
        "Resample.resample": (lambda: vd.Resample(48000, 16000), lambda o: o.resample(x[:100000].tolist())),
        "arrays.FFT.forward": (lambda: arrays.FFT(14), lambda o: o.forward(x.reshape(8, -1))),
        "arrays.dct": (lambda: None, lambda o: arrays.dct(x[:4096].reshape(4, -1), 20)),
        "arrays.STFT.stft": (lambda: arrays.STFT(10), lambda o: o.stft(x)),
        "arrays.STFT.istft": (lambda: arrays.STFT(10), lambda o: o.istft(*FRAMES)),
        "arrays.MFCC.compute": (lambda: arrays.MFCC(p), lambda o: o.compute(x.reshape(4, -1))),
        "arrays.Resample.resample": (lambda: arrays.Resample(44100, 16000),
                                     lambda o: o.resample(x.reshape(4, -1))),
        "core.stftObj_tryStft": (CoreStft, lambda o: o(x)),
        "core.stftObj_tryIstft": (CoreIstft, lambda o: o(FRAMES[0], FRAMES[1])),
        "core.resampleObj_tryResampleStream": (CoreStream, lambda o: o(x)),
    }
    make, call = CASES[name]

    def same(a, b):
        if isinstance(a, (tuple, list)) and not isinstance(a, np.ndarray) and a and not np.isscalar(a[0]):
            return len(a) == len(b) and all(same(u, v) for u, v in zip(a, b))
        a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
        return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))

    ref = call(make())
    REF_STREAM = ref
    libc = ctypes.CDLL(None)
    results = []
    for extra in steps:
        obj = make()
        gc.collect()
        libc.malloc_trim(0)   # what the allocator holds free goes back first
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        LIMIT[0] = vm + extra
        if not name.startswith("core."):   # the whole call, conversions included
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT[0], resource.RLIM_INFINITY))
        try:
            got = "same" if same(call(obj), ref) else "different"
        except MemoryError:
            got = "MemoryError"
        except BaseException as e:
            got = f"{type(e).__name__}: {e}"
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        LIMIT[0] = resource.RLIM_INFINITY
        after = "same" if same(call(obj), ref) else "different"
        results.append([extra, got, after])
    print(json.dumps(results))
''')

# Every thread allocates from the one arena that malloc_trim empties: a
# worker's own arena keeps address space reserved (and already counted) that
# it grows into unseen by the limit, so the tightest limit would fail or not
# depending on which thread took the rows.
ONE_ARENA = {"MALLOC_ARENA_MAX": "1"}

# Address space above what the child already maps: from nothing to enough.
STEPS = ",".join(str(v) for v in [0, 150_000, 400_000, 1_000_000, 2_500_000, 6_000_000, 100_000_000])
NAMES = ["FFT.forward", "FFT.new", "dct", "STFT.stft", "STFT.istft", "MFCC.compute", "Resample.resample",
         "arrays.FFT.forward", "arrays.dct", "arrays.STFT.stft", "arrays.STFT.istft", "arrays.MFCC.compute",
         "arrays.Resample.resample", "core.stftObj_tryStft", "core.stftObj_tryIstft",
         "core.resampleObj_tryResampleStream"]


@limits_apply
@pytest.mark.parametrize("name", NAMES)
def test_each_limit_gives_the_result_or_memory_error(name, tmp_path):
    (tmp_path / "child.py").write_text(CHILD)
    tests = str(__import__("pathlib").Path(__file__).parent)
    env = {"PYTHONPATH": tests, "VARELO_DSP_NUM_THREADS": "2", **ONE_ARENA}
    run = subprocess.run([sys.executable, str(tmp_path / "child.py"), name, STEPS], capture_output=True,
                         text=True, timeout=120, env={**__import__("os").environ, **env})
    assert run.returncode == 0, run.stderr[-2000:]   # no crash, no abort
    results = json.loads(run.stdout.splitlines()[-1])
    for extra, got, after in results:
        assert got in ("same", "MemoryError"), (extra, got)
        assert after == "same", (extra, after)
    # The loosest limit leaves enough room; the tightest none, where the call
    # needs more fresh memory than the allocator already holds.
    assert results[-1][1] == "same", results
    if name not in ("dct", "arrays.dct", "MFCC.compute", "arrays.MFCC.compute"):
        assert results[0][1] == "MemoryError", results


# --- lengths beyond the core's int range --------------------------------------

@pytest.fixture(scope="module")
def huge(tmp_path_factory):
    """2**31 + 4096 float32 samples of a sparse file, mapped: nothing is read
    unless a call reads it, so a refusal costs no memory."""
    path = tmp_path_factory.mktemp("huge") / "signal.f32"
    n = 2**31 + 4096
    with open(path, "wb") as f:
        f.truncate(4 * n)
    signal = np.memmap(path, dtype=np.float32, mode="r", shape=(n,))
    yield signal
    del signal


@pytest.mark.parametrize("call, message", [
    (lambda s: arrays.STFT(10).stft(s), "stft() input is too long."),
    (lambda s: arrays.MFCC(sample_rate=16000).compute(s), "compute() signal is too long."),
    (lambda s: arrays.dct(s, 4), "dctII() input is too long."),
    (lambda s: arrays.Resample(48000, 16000).resample(s), "resample() input is too long."),
])
def test_length_beyond_int_is_refused_not_wrapped(huge, call, message):
    with pytest.raises(ValueError, match=f"^{message.replace('(', '[(]').replace(')', '[)]')}$"):
        call(huge)


def test_object_is_exact_after_a_refused_length(huge):
    s = arrays.STFT(10)
    x = np.random.default_rng(2).standard_normal(4096).astype(np.float32)
    ref = s.stft(x)
    with pytest.raises(ValueError):
        s.stft(huge)
    for a, b in zip(s.stft(x), ref):
        np.testing.assert_array_equal(a, b)


# --- every limit, finely -------------------------------------------------------

# Limits 10 kB apart: a call's allocations fall between two of them in turn,
# so each allocation is the one that fails at some limit (with one thread the
# order is fixed, so a state left half-grown by a failure shows every time).
FINE_STEPS = ",".join(str(v) for v in list(range(0, 1_500_000, 10_000)) + [100_000_000])


@limits_apply
@pytest.mark.parametrize("budget", ["1", "2"])
@pytest.mark.parametrize("name", ["MFCC.compute", "arrays.MFCC.compute"])
def test_every_fine_limit_gives_the_result_or_memory_error(name, budget, tmp_path):
    (tmp_path / "child.py").write_text(CHILD)
    tests = str(__import__("pathlib").Path(__file__).parent)
    env = {"PYTHONPATH": tests, "VARELO_DSP_NUM_THREADS": budget, **ONE_ARENA}
    run = subprocess.run([sys.executable, str(tmp_path / "child.py"), name, FINE_STEPS], capture_output=True,
                         text=True, timeout=300, env={**__import__("os").environ, **env})
    assert run.returncode == 0, run.stderr[-2000:]
    results = json.loads(run.stdout.splitlines()[-1])
    assert [(got in ("same", "MemoryError"), after) for _, got, after in results] == [(True, "same")] * len(results)
    assert results[-1][1] == "same", results


# --- threads that cannot start ---------------------------------------------------

# A fresh process (its reference and the calls between the limits made with
# a budget of 1, so no thread starts outside them) makes its parallel calls
# under limits that leave room
# for the data but not always for a thread's stack: the threads that start
# share the work, and the result is exact; a limit too tight for the data
# gives MemoryError.  Never an exit from a thread runtime.
THREADS_CHILD = textwrap.dedent(r'''
    import json, os, resource, sys
    import numpy as np
    import varelo_dsp_py as vd
    from varelo_dsp_py import arrays

    name, steps = sys.argv[1], [int(v) for v in sys.argv[2].split(",")]
    x = np.random.default_rng(4).standard_normal(1 << 19).astype(np.float32)
    p = vd.MFCCParams()
    p.sample_rate = 16000
    CASES = {
        # 2045 frames of 1024 points: the STFT's own team of kernels.
        "arrays.STFT.stft": (lambda: arrays.STFT(10), lambda o: o.stft(x)),
        # Eight rows: the batch workers.
        "arrays.MFCC.compute": (lambda: arrays.MFCC(p), lambda o: o.compute(x.reshape(8, -1))),
        "arrays.Resample.resample": (lambda: arrays.Resample(44100, 16000), lambda o: o.resample(x.reshape(8, -1))),
    }
    make, call = CASES[name]
    budget = vd.get_num_threads()
    vd.set_num_threads(1)
    ref = call(make())
    vd.set_num_threads(budget)

    def same(a, b):
        if isinstance(a, tuple):
            return len(a) == len(b) and all(same(u, v) for u, v in zip(a, b))
        return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))

    results = []
    for extra in steps:
        obj = make()
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        resource.setrlimit(resource.RLIMIT_AS, (vm + extra, resource.RLIM_INFINITY))
        try:
            got = "same" if same(call(obj), ref) else "different"
        except MemoryError:
            got = "MemoryError"
        except BaseException as e:
            got = f"{type(e).__name__}: {e}"
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        vd.set_num_threads(1)   # starts nothing that a later limited call would find running
        after = "same" if same(call(obj), ref) else "different"
        vd.set_num_threads(budget)
        results.append([extra, got, after])
    print(json.dumps(results))
''')

THREAD_STEPS = ",".join(str(v << 20) for v in [0, 2, 4, 8, 12, 16, 17, 18, 19, 20, 22, 24, 26, 28, 32, 40, 200])


@limits_apply
@pytest.mark.parametrize("name, env", [
    ("arrays.STFT.stft", {"OMP_NUM_THREADS": "4"}),                                # two kernels
    ("arrays.STFT.stft", {"OMP_NUM_THREADS": "8", "VARELO_DSP_NUM_THREADS": "3"}),
    ("arrays.MFCC.compute", {"VARELO_DSP_NUM_THREADS": "2"}),
    ("arrays.MFCC.compute", {"VARELO_DSP_NUM_THREADS": "4", "OMP_NUM_THREADS": "4"}),
    ("arrays.Resample.resample", {"VARELO_DSP_NUM_THREADS": "3"}),
])
def test_a_thread_that_cannot_start_leaves_the_result(name, env, tmp_path):
    (tmp_path / "child.py").write_text(THREADS_CHILD)
    clean = {k: v for k, v in __import__("os").environ.items() if k not in ("VARELO_DSP_NUM_THREADS", "OMP_NUM_THREADS")}
    run = subprocess.run([sys.executable, str(tmp_path / "child.py"), name, THREAD_STEPS], capture_output=True,
                         text=True, timeout=300, env={**clean, **env, **ONE_ARENA})
    assert run.returncode == 0, run.stderr[-2000:]   # no exit from a thread runtime, no crash
    results = json.loads(run.stdout.splitlines()[-1])
    for extra, got, after in results:
        assert got in ("same", "MemoryError"), (extra, got)
        assert after == "same", (extra, after)
    assert results[-1][1] == "same", results
