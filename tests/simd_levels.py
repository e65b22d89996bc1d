"""Running a script once per SIMD level of the core's kernels (portable, SSE2,
AVX2; VARELO_DSP_SIMD forces each), for the tests that compare the levels'
output bits.  The script prints a JSON object of digests (``digest``) and
gets the tests folder as its first argument."""
import hashlib
import json
import os
import subprocess
import sys

import numpy as np

LEVELS = ("portable", "sse2", "avx2")


def cpu_has(flag):
    try:
        with open("/proc/cpuinfo") as f:
            return any(line.startswith("flags") and flag in line.split() for line in f)
    except OSError:
        return False


def digest(a):
    """The bits of a float32 array (every NaN made the same NaN first: which
    payload survives an operation on two NaNs is not defined) with a count of
    the kinds of values in it."""
    a = a.copy()
    nan = np.isnan(a)
    a[nan] = np.nan
    zeros = a == 0
    return {"bits": hashlib.sha256(a.view(np.uint32).tobytes()).hexdigest(), "nan": int(nan.sum()),
            "inf": int(np.isinf(a).sum()), "finite": int(np.isfinite(a).sum()),
            "minus_zero": int((zeros & np.signbit(a)).sum()), "plus_zero": int((zeros & ~np.signbit(a)).sum())}


def run_at_levels(script, *args, **env):
    """{level: the JSON the script printed} for every level, the script run in
    a child process per level, side by side."""
    import varelo_dsp_py

    base = dict(os.environ, **env)
    base["PYTHONPATH"] = os.pathsep.join([os.path.dirname(os.path.dirname(varelo_dsp_py.__file__)),
                                          base.get("PYTHONPATH", "")])
    here = os.path.dirname(os.path.abspath(__file__))
    procs = {level: subprocess.Popen([sys.executable, "-c", script, here, *args],
                                     env=dict(base, VARELO_DSP_SIMD=level),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE) for level in LEVELS}
    loaded = {}
    for level, proc in procs.items():
        out, err = proc.communicate(timeout=300)
        assert proc.returncode == 0, err.decode()[-3000:]
        loaded[level] = json.loads(out)
    return loaded


def assert_level_matches_portable(results, level):
    """The digests of one level (from run_at_levels) are the portable form's;
    AVX2 is skipped on a CPU without it."""
    import pytest

    if level == "avx2" and not cpu_has("avx2"):
        pytest.skip("this CPU has no AVX2")
    ref, got = results["portable"], results[level]
    assert ref.keys() == got.keys()
    differing = [k for k in ref if ref[k] != got[k]]
    assert not differing, differing[:20]
