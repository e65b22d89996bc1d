"""One thread budget for the process: set_num_threads()/get_num_threads(),
VARELO_DSP_NUM_THREADS, OMP_NUM_THREADS when only it is set, else the CPUs
the process may run on.  Batches and the STFT's parallel frames both keep to
it: with a budget of 1 no call starts a thread, counted from /proc/self/task
by a watcher while long calls run, in a child process."""
import ctypes
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import varelo_dsp_py as vd

CHILD = textwrap.dedent(r'''
    import json, os, sys, threading
    import numpy as np
    import varelo_dsp_py as vd
    from varelo_dsp_py import arrays

    if len(sys.argv) > 1:
        vd.set_num_threads(int(sys.argv[1]))
    rng = np.random.default_rng(5)
    x = rng.standard_normal((8, 1 << 17)).astype(np.float32)
    mfcc = arrays.MFCC(sample_rate=16000)
    stft = arrays.STFT(10)
    fft = arrays.FFT(12)
    resample = arrays.Resample(44100, 16000)

    def calls():
        return [mfcc.compute(x), mfcc.compute(x[0]), stft.stft(x)[0], stft.stft(x.reshape(-1))[1],
                fft.forward(x.reshape(-1, 4096))[0], resample.resample(x), arrays.dct(x[:, :512], 40)]

    tasks = lambda: len(os.listdir("/proc/self/task"))
    seen, stop = [], threading.Event()

    def watch():
        while not stop.is_set():
            seen.append(tasks())
            stop.wait(0.0005)

    w = threading.Thread(target=watch)
    w.start()
    while not seen:
        pass
    base = tasks()                  # this thread and the watcher
    results = calls()
    for _ in range(2):
        calls()
    stop.set()
    w.join()
    np.savez(sys.stdin.readline().strip(), *results)
    print(json.dumps({"budget": vd.get_num_threads(), "base": base, "most": max(seen)}))
''')


def run_child(tmp_path, env, *args):
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    clean = {k: v for k, v in os.environ.items() if k not in ("VARELO_DSP_NUM_THREADS", "OMP_NUM_THREADS")}
    out = tmp_path / f"results{len(list(tmp_path.iterdir()))}.npz"
    run = subprocess.run([sys.executable, str(script), *args], input=f"{out}\n", capture_output=True, text=True,
                         timeout=300, env={**clean, **env})
    assert run.returncode == 0, run.stderr[-2000:]
    info = json.loads(run.stdout.splitlines()[-1])
    with np.load(out) as z:
        info["results"] = [z[k] for k in sorted(z.files, key=lambda k: int(k.split("_")[1]))]
    return info


@pytest.mark.parametrize("env, args, budget", [
    ({"VARELO_DSP_NUM_THREADS": "1"}, (), 1),
    ({"OMP_NUM_THREADS": "1"}, (), 1),
    ({"VARELO_DSP_NUM_THREADS": "1", "OMP_NUM_THREADS": "4"}, (), 1),
    ({"OMP_NUM_THREADS": "4"}, ("1",), 1),
])
def test_budget_of_one_starts_no_thread(tmp_path, env, args, budget):
    info = run_child(tmp_path, env, *args)
    assert info["budget"] == budget
    assert info["most"] == info["base"], info


def test_budget_bounds_the_threads_and_changes_no_value(tmp_path):
    one = run_child(tmp_path, {"VARELO_DSP_NUM_THREADS": "1"})
    # OMP_NUM_THREADS=2 gives the STFT one kernel object, so only the batch
    # workers (kept between calls) run beside the caller on any machine.
    three = run_child(tmp_path, {"VARELO_DSP_NUM_THREADS": "3", "OMP_NUM_THREADS": "2"})
    assert three["budget"] == 3
    # Workers were started (the watcher sees them) and never more than two
    # beside the calling thread.
    assert three["base"] < three["most"] <= three["base"] + 2, three
    for a, b in zip(one["results"], three["results"]):
        np.testing.assert_array_equal(a.view(np.uint32), b.view(np.uint32))


@pytest.mark.parametrize("env, expected", [
    ({}, len(os.sched_getaffinity(0))),
    ({"OMP_NUM_THREADS": "3,2"}, 3),                  # the outermost level
    ({"VARELO_DSP_NUM_THREADS": "5", "OMP_NUM_THREADS": "2"}, 5),
    ({"VARELO_DSP_NUM_THREADS": "many"}, len(os.sched_getaffinity(0))),   # not a count: ignored
])
def test_default_budget(env, expected):
    clean = {k: v for k, v in os.environ.items() if k not in ("VARELO_DSP_NUM_THREADS", "OMP_NUM_THREADS")}
    code = "import varelo_dsp_py as vd; print(vd.get_num_threads())"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env={**clean, **env})
    assert int(run.stdout) == expected


def test_set_num_threads_round_trip_and_refusal():
    before = vd.get_num_threads()
    try:
        vd.set_num_threads(2)
        assert vd.get_num_threads() == 2
        for bad in (0, -3):
            with pytest.raises(ValueError, match=r"^num_threads must be >= 1\.$"):
                vd.set_num_threads(bad)
        assert vd.get_num_threads() == 2
    finally:
        vd.set_num_threads(before)


def test_the_core_holds_the_one_budget(lib):
    # The C entry points and the Python functions read and write one setting;
    # 0 or less restores the default of the environment.
    lib.threads_getBudget.restype = ctypes.c_int
    lib.threads_setBudget.argtypes = [ctypes.c_int]
    before = vd.get_num_threads()
    try:
        lib.threads_setBudget(3)
        assert vd.get_num_threads() == 3
        vd.set_num_threads(2)
        assert lib.threads_getBudget() == 2
        lib.threads_setBudget(0)
        expected = os.environ.get("VARELO_DSP_NUM_THREADS") or os.environ.get("OMP_NUM_THREADS")
        assert lib.threads_getBudget() == (int(expected.split(",")[0]) if expected else
                                           len(os.sched_getaffinity(0)))
    finally:
        vd.set_num_threads(before)
