"""Streaming resampling: a signal fed in pieces gives, joined, exactly the
output of one call on the whole signal.

The core object is driven through its exported C functions (ctypes); the
Python face is `varelo_dsp_py.arrays.Resample(...).resample(x, last=...)`,
checked when the module provides it.
"""
import ctypes

import numpy as np
import pytest

import varelo_dsp_py
from varelo_dsp_py import arrays
from conftest import as_f32p, assert_bits, bind_resample

F32 = np.float32


@pytest.fixture(scope="module")
def core(lib):
    return bind_resample(lib)


class Stream:
    """One core resampler object, released when the test ends."""

    def __init__(self, core, quality, rates=None, ratio=None, cont=0):
        self.core, self.h = core, ctypes.c_void_p()
        assert core.resampleObj_new(ctypes.byref(self.h), ctypes.byref(ctypes.c_int(quality)), None,
                                    ctypes.byref(ctypes.c_int(cont))) == 0
        if rates:
            core.resampleObj_setSamplate(self.h, *rates)
        if ratio:
            core.resampleObj_setSamplateRatio(self.h, ratio)

    def feed(self, x, last):
        x = np.ascontiguousarray(x, dtype=F32)
        n = len(x)
        length = self.core.resampleObj_calStreamLength(self.h, n, int(last))
        y = np.zeros(length + 1, dtype=F32)
        got = self.core.resampleObj_resampleStream(self.h, as_f32p(x if n else np.zeros(1, F32)), n, int(last),
                                                   as_f32p(y))
        assert got == length
        return y[:got]

    def delay(self):
        return self.core.resampleObj_delay(self.h)

    def free(self):
        self.core.resampleObj_free(self.h)


@pytest.fixture
def stream(core):
    made = []

    def new(*args, **kw):
        s = Stream(core, *args, **kw)
        made.append(s)
        return s

    yield new
    for s in made:
        s.free()


def chunkings(n, seed):
    """Piece sizes that add up to n: random ones mixed with runs of 0- and
    1-sample pieces."""
    rng = np.random.default_rng(seed)
    sizes = []
    while sum(sizes) < n:
        kind = rng.integers(4)
        sizes += [0, 1, 0, 1, 1] if kind == 0 else [int(rng.integers(1, 3000 if kind == 1 else 200))]
    sizes[-1] -= sum(sizes) - n
    return sizes


CONVERSIONS = [
    # quality, rates or ratio
    (0, (48000, 44100), None),
    (0, (44100, 48000), None),
    (0, (48000, 16000), None),
    (0, (8000, 16000), None),
    (0, (44100, 16000), None),
    (1, (44100, 22050), None),
    (2, (16000, 48000), None),
    (0, (2147483647, 2147483646), None),  # float ratio 1.0, exact factors
    (0, None, 0.37),                        # a ratio set directly: double positions
    (2, None, 3.5),
]


@pytest.mark.parametrize("quality,rates,ratio", CONVERSIONS)
@pytest.mark.parametrize("seed", [1, 2])
def test_pieces_join_to_the_one_call_output(stream, quality, rates, ratio, seed):
    x = np.random.default_rng(seed).standard_normal(20000).astype(F32)
    whole = stream(quality, rates, ratio).feed(x, last=True)
    s = stream(quality, rates, ratio)
    parts, at = [], 0
    sizes = chunkings(len(x), seed)
    for i, size in enumerate(sizes):
        parts.append(s.feed(x[at:at + size], last=False))
        at += size
    parts.append(s.feed(x[:0], last=True))  # the tail, with no more input
    assert_bits(np.concatenate(parts), whole)
    # The object is fresh again: the next last call is a one-call conversion.
    assert_bits(s.feed(x, last=True), whole)


def test_last_piece_may_carry_input_and_continue_mode_streams(stream, core):
    x = np.random.default_rng(5).standard_normal(9001).astype(F32)
    whole = stream(0, (44100, 16000)).feed(x, last=True)
    s = stream(0, (44100, 16000), cont=1)
    parts = []
    for a, b in [(0, 999), (999, 1998), (1998, 6000)]:
        piece = np.ascontiguousarray(x[a:b])
        y = np.zeros(core.resampleObj_calDataLength(s.h, len(piece)) + 1, F32)
        got = core.resampleObj_resample(s.h, as_f32p(piece), len(piece), as_f32p(y))
        parts.append(y[:got])
    parts.append(s.feed(x[6000:], last=True))
    joined = np.concatenate(parts)
    assert len(joined) == len(whole) == int(np.floor(F32(9001) * (F32(16000) / F32(44100))))
    assert_bits(joined, whole)


def test_the_same_rates_keep_a_stream_and_other_rates_drop_it(stream, core):
    x = np.random.default_rng(8).standard_normal(6000).astype(F32)
    whole = stream(0, (44100, 48000)).feed(x, last=True)
    s = stream(0, (44100, 48000))
    head = s.feed(x[:2500], last=False)
    core.resampleObj_setSamplate(s.h, 44100, 48000)
    assert_bits(np.concatenate([head, s.feed(x[2500:], last=True)]), whole)
    s.feed(x[:2500], last=False)
    core.resampleObj_setSamplate(s.h, 48000, 44100)
    core.resampleObj_setSamplate(s.h, 44100, 48000)
    # A fresh stream, with the filter rescaled there and back as any object's.
    same = stream(0, (44100, 48000))
    core.resampleObj_setSamplate(same.h, 48000, 44100)
    core.resampleObj_setSamplate(same.h, 44100, 48000)
    assert_bits(s.feed(x, last=True), same.feed(x, last=True))


@pytest.mark.parametrize("quality,rates", [(0, (44100, 48000)), (0, (48000, 16000)), (2, (8000, 16000))])
def test_delay_stays_within_the_filter_reach(stream, quality, rates):
    # The outputs held back never exceed the two wings the object keeps: the
    # carry does not grow with the signal.
    zc = {0: 64, 2: 16}[quality]
    ratio = rates[1] / rates[0]
    reach = 2 * zc / min(ratio, 1.0) * ratio + 2
    s = stream(quality, rates)
    assert s.delay() == 0
    x = np.zeros(200_000, F32)
    total = 0
    for size in [7, 5000, 123, 60000, 1, 0, 20000]:
        total += len(s.feed(x[:size], last=False))
        assert 0 <= s.delay() <= reach
    s.feed(x[:0], last=True)
    assert s.delay() == 0


def test_a_huge_ratio_set_directly_gives_no_stream_outputs_and_returns(stream):
    # 1.8e22 outputs per input sample: a piece of a stream would complete more
    # outputs than an int counts, so the call completes none (and the search
    # for the last complete output stops instead of walking to 2**74).
    s = stream(0, ratio=1.8e22)
    assert len(s.feed(np.ones(4096, F32), last=False)) == 0


def test_rates_near_int_max_allocate_nothing_by_the_factor(stream):
    # Rates 2147483647 -> 2147483646: the float ratio rounds to 1.0, the
    # factors are used; nothing the size of the down factor is reserved.
    x = np.sin(0.01 * np.arange(5000)).astype(F32)
    y = stream(0, (2147483647, 2147483646)).feed(x, last=True)
    assert len(y) == 5000
    # Output t lies at t * (1 + 1/2147483646): indistinguishable from the
    # input over this span.
    np.testing.assert_allclose(y[100:-100], x[100:-100], atol=1e-5)


# ---------------------------------------------------------------------------
# Python face (arrays submodule)
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("rates", [(48000, 44100), (44100, 16000), (8000, 16000), (16000, 16000)])
def test_python_pieces_join_to_the_one_call_output(rates):
    x = np.random.default_rng(3).standard_normal(12000).astype(F32)
    whole = arrays.Resample(*rates).resample(x)
    r = arrays.Resample(*rates)
    parts, at = [], 0
    for size in chunkings(len(x), 11):
        parts.append(r.resample(x[at:at + size], last=False))
        at += size
        assert r.delay >= 0
    parts.append(r.resample(x[:0], last=True))
    assert r.delay == 0
    assert_bits(np.concatenate(parts), whole)
    assert_bits(r.resample(x), whole)


def test_python_default_last_is_the_one_call_conversion():
    x = np.random.default_rng(4).standard_normal(1000).astype(F32)
    expected = np.array(varelo_dsp_py.Resample(44100, 48000).resample(x.tolist()), dtype=F32)
    assert_bits(arrays.Resample(44100, 48000).resample(x), expected)
    assert_bits(arrays.Resample(44100, 48000).resample(x, last=True), expected)


def test_python_stream_takes_one_signal_and_a_batch_is_one_call_per_row():
    x = np.random.default_rng(5).standard_normal((2, 3000)).astype(F32)
    r = arrays.Resample(48000, 16000)
    with pytest.raises(ValueError, match="1-D"):
        r.resample(x, last=False)
    r.resample(x[0], last=False)
    with pytest.raises(ValueError, match="1-D"):
        r.resample(x)                       # the call that ends the open stream
    r.resample(x[0, :0])
    rows = r.resample(x)
    for row, signal in zip(rows, x):
        assert_bits(row, arrays.Resample(48000, 16000).resample(signal))


# ---------------------------------------------------------------------------
# The core under the sanitizers
# ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def sanitized(tmp_path_factory):
    """tests/native/resample_check.c linked with the core sources under
    AddressSanitizer and UndefinedBehaviorSanitizer."""
    import shutil
    import subprocess
    from pathlib import Path

    cc = shutil.which("gcc") or shutil.which("clang-14") or shutil.which("clang")
    if not cc:
        pytest.skip("no C compiler")
    root = Path(__file__).resolve().parent.parent
    core_dir = root / "src" / "core"
    exe = tmp_path_factory.mktemp("resample_asan") / "check"
    sources = [core_dir / f"{n}.c" for n in ["resample", "resample_filter", "resample_tables", "resample_stream",
                                                   "resample_compute", "resample_kernels", "simd", "vector", "window"]]
    build = subprocess.run([cc, "-O1", "-g", "-fsanitize=address,undefined", "-fno-sanitize-recover=all",
                            "-fno-omit-frame-pointer", "-ffp-contract=off", "-I", core_dir,
                            root / "tests" / "native" / "resample_check.c", *sources, "-lm", "-lpthread", "-o", exe],
                           capture_output=True, text=True)
    if build.returncode != 0:
        pytest.skip("the sanitizers are not available: " + build.stderr[-200:])
    return exe


@pytest.mark.parametrize("level", ["portable", "sse2", "avx2"])
def test_kernels_and_streams_are_clean_under_the_sanitizers(sanitized, level):
    import os
    import subprocess

    run = subprocess.run([sanitized], capture_output=True, text=True, env=dict(os.environ, VARELO_DSP_SIMD=level))
    assert run.returncode == 0, run.stdout[-2000:] + run.stderr[-2000:]
    assert run.stdout.split()[-2:] == ["bad", "0"]
