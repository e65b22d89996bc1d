"""The resampler's kernels: the per-phase weight table against the
interpolating kernel, the portable kernels against the SSE2 and AVX2 ones
(each forced through VARELO_DSP_SIMD in a fresh process), and the quality
of a tone over minutes of signal."""
import ctypes
import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import varelo_dsp_py
from conftest import as_f32p, assert_bits, bind_resample

F32 = np.float32


@pytest.fixture(scope="module")
def core(lib):
    return bind_resample(lib)


def run(core, quality, rates, x, limit=None, ratio=None):
    """One call through a new core object; limit sets the phase-table bound."""
    h = ctypes.c_void_p()
    assert core.resampleObj_new(ctypes.byref(h), ctypes.byref(ctypes.c_int(quality)), None, None) == 0
    try:
        if rates:
            core.resampleObj_setSamplate(h, *rates)
        if ratio:
            core.resampleObj_setSamplateRatio(h, ratio)
        if limit is not None:
            core.resampleObj_setPhaseTableLimit(h, limit)
        x = np.ascontiguousarray(x, dtype=F32)
        y = np.zeros(core.resampleObj_calDataLength(h, len(x)) + 1, F32)
        got = core.resampleObj_resample(h, as_f32p(x), len(x), as_f32p(y))
        return y[:got]
    finally:
        core.resampleObj_free(h)


def signal(n, seed):
    """Noise with a NaN, an infinity and signed zeros, so every bit counts."""
    x = np.random.default_rng(seed).standard_normal(n).astype(F32)
    if n > 300:
        x[150], x[n - 120] = np.nan, -np.inf
        x[200:230] = -0.0
    return x


# (quality, rates, input length): every preset, rates up and down, few and
# many phases, a large down factor, inputs shorter than a wing (all outputs
# on an edge).
CASES = [
    (0, (44100, 16000), 9000), (0, (48000, 44100), 12000), (0, (44100, 48000), 12000), (0, (48000, 16000), 5000), (0, (8000, 16000), 5000),
    (1, (44100, 48000), 3001), (2, (48000, 44100), 3001), (2, (22050, 48000), 2500), (1, (48000, 11025), 4000),
    (0, (44100, 48000), 37), (2, (48000, 16000), 9), (0, (3, 1000), 40),
]


@pytest.mark.parametrize("quality,rates,n", CASES)
def test_phase_table_gives_the_interpolated_sums_bit_for_bit(core, quality, rates, n):
    x = signal(n, n)
    tabulated = run(core, quality, rates, x)
    interpolated = run(core, quality, rates, x, limit=0)
    assert len(tabulated) == int(np.floor(F32(n) * (F32(rates[1]) / F32(rates[0]))))
    assert_bits(tabulated, interpolated)


def test_phase_table_bound_only_changes_the_kernel(core):
    # 44100 -> 48001 has 48001 phases: beyond the default bound, so the
    # interpolating kernel serves it; a larger bound tabulates it.
    x = signal(3000, 9)
    assert_bits(run(core, 0, (44100, 48001), x, limit=1 << 26), run(core, 0, (44100, 48001), x))


# The same cases in a fresh interpreter per SIMD level, both kernels.
CHILD = r"""
import ctypes, json, sys
import numpy as np
import varelo_dsp_py
sys.path.insert(0, sys.argv[1])
from conftest import bind_resample
from test_resample_kernels import run, signal, CASES
lib = bind_resample(ctypes.CDLL(varelo_dsp_py.__file__))
out = {}
for i, (quality, rates, n) in enumerate(CASES + [(0, None, 3000), (2, None, 2000)]):
    ratio = None if rates else (0.37 if quality == 0 else 2.5)
    x = signal(n, n)
    for limit in (None, 0):
        y = run(lib, quality, rates, x, limit=limit, ratio=ratio)
        out[f"{i}-{limit}"] = y.view(np.uint32).tolist()
json.dump(out, sys.stdout)
"""


def outputs_at_level(level):
    env = dict(os.environ, VARELO_DSP_SIMD=level)
    here = os.path.dirname(os.path.abspath(__file__))
    proc = subprocess.run([sys.executable, "-c", CHILD, here], capture_output=True, text=True, env=env, check=True,
                          cwd=here)
    return json.loads(proc.stdout)


@pytest.fixture(scope="module")
def portable():
    return outputs_at_level("portable")


@pytest.mark.parametrize("level", ["sse2", "avx2"])
def test_simd_kernels_equal_the_portable_ones_bit_for_bit(portable, level):
    simd = outputs_at_level(level)
    assert simd.keys() == portable.keys()
    for key in portable:
        assert simd[key] == portable[key], key


@pytest.mark.parametrize("source,target,seconds,min_db", [
    (44100, 48000, 240, 110),   # four minutes
    (48000, 44100, 60, 60),     # going down: the table stride caps the level
])
def test_a_tone_keeps_its_snr_over_minutes(core, source, target, seconds, min_db):
    # Outputs at exact rational positions: the last second is as clean as the
    # first (with float positions it lost 40 dB within a minute).
    freq, n = 997.0, seconds * source
    x = np.sin(2 * np.pi * freq / source * np.arange(n, dtype=np.float64)).astype(F32)
    y = run(core, 0, (source, target), x)

    def snr(a, b):
        t = np.arange(a, b, dtype=np.float64)
        exact = np.sin(2 * np.pi * freq * t / target)
        return 10 * math.log10(np.sum(exact**2) / np.sum((y[a:b].astype(np.float64) - exact) ** 2))

    first = snr(target, 2 * target)
    last = snr(len(y) - 2 * target, len(y) - target)
    print(f"{source}->{target}: {first:.1f} dB in the 2nd second, {last:.1f} dB in second {seconds - 1}")
    assert first >= min_db and abs(first - last) <= 1.0


# Objects made and run on several threads at once (ctypes releases the
# interpreter lock during each call), in a fresh process so that the first
# objects of each preset race to build the shared table.
THREADS_CHILD = r"""
import ctypes, sys, threading
import numpy as np
import varelo_dsp_py
sys.path.insert(0, sys.argv[1])
from conftest import bind_resample
from test_resample_kernels import run, signal
lib = bind_resample(ctypes.CDLL(varelo_dsp_py.__file__))
x = signal(20000, 3)
results = {}
start = threading.Barrier(12)

def work(i):
    start.wait()
    results[i] = run(lib, i % 3, (44100, 48000) if i % 2 else (48000, 16000), x).tobytes()

threads = [threading.Thread(target=work, args=(i,)) for i in range(12)]
for t in threads: t.start()
for t in threads: t.join()
same = all(results[i] == run(lib, i % 3, (44100, 48000) if i % 2 else (48000, 16000), x).tobytes()
           for i in range(12))
print("same" if same and len(results) == 12 else "different")
"""


def test_objects_on_many_threads_share_the_preset_tables_safely():
    here = os.path.dirname(os.path.abspath(__file__))
    proc = subprocess.run([sys.executable, "-c", THREADS_CHILD, here], capture_output=True, text=True, check=True,
                          cwd=here)
    assert proc.stdout.split() == ["same"]
