"""Sample-rate conversion: the core resampler object (through its exported C
functions) and the Python `Resample` class.

The reference below rebuilds the tabulated windowed-sinc filter and the
per-output interpolation in NumPy float32, step by step; only the taper window
is read from the core, so the sinc table, the table interpolation and the sums
are checked independently.
"""
import ctypes
import math
import os
from fractions import Fraction
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import varelo_dsp_py
from conftest import F32P, as_f32p, bind, bind_resample, parse_records, take

F32 = np.float32
EPS32 = float(np.finfo(np.float32).eps)
INT_MAX = 2**31 - 1

# Quality presets: zero crossings, Kaiser parameter, roll-off.
PRESETS = {
    0: (64, 14.769656, 0.9475937),
    1: (32, 11.6625805, 0.8987969),
    2: (16, 8.555505, 0.85),
}

FP = ctypes.POINTER(ctypes.c_float)


@pytest.fixture(scope="module")
def core(lib):
    """The resampler's exported functions with their C signatures."""
    return bind(bind_resample(lib), {"window_createKaiser": (F32P, [ctypes.c_int, ctypes.c_int, FP])})


def _ip(v):
    return None if v is None else ctypes.byref(ctypes.c_int(v))


def _fp(v):
    return None if v is None else ctypes.byref(ctypes.c_float(v))


class Obj:
    """One core resampler object, freed when the test ends."""

    def __init__(self, core, handle):
        self.core, self.h = core, handle

    def rates(self, source, target):
        self.core.resampleObj_setSamplate(self.h, source, target)
        return self

    def ratio(self, r):
        self.core.resampleObj_setSamplateRatio(self.h, r)
        return self

    def length(self, n):
        return self.core.resampleObj_calDataLength(self.h, n)

    def run(self, x, n=None):
        x = np.ascontiguousarray(x, dtype=F32)
        n = len(x) if n is None else n
        y = np.zeros(max(self.length(n), 1), dtype=F32)
        got = self.core.resampleObj_resample(self.h, as_f32p(x), n, as_f32p(y))
        return y[:got]


@pytest.fixture
def make(core):
    made = []

    def new(quality="unset", scale=None, cont=None, **window):
        h = ctypes.c_void_p()
        if window:
            rc = core.resampleObj_newWithWindow(
                ctypes.byref(h), _ip(window.get("zc")), _ip(window.get("bits")), _ip(window.get("wtype")),
                _fp(window.get("param")), _fp(window.get("roll")), _ip(scale), _ip(cont))
        else:
            rc = core.resampleObj_new(ctypes.byref(h), _ip(0 if quality == "unset" else quality), _ip(scale),
                                      _ip(cont))
        assert rc == 0 and h.value
        made.append(h)
        return Obj(core, h)

    yield new
    for h in made:
        core.resampleObj_free(h)


# ---------------------------------------------------------------------------
# NumPy float32 reference
# ---------------------------------------------------------------------------

def kaiser(core, length, beta):
    ptr = core.window_createKaiser(length, 0, ctypes.byref(ctypes.c_float(beta)))
    w = take(ptr, length)
    assert w is not None
    return w


def ref_wing(core, zc, bits, beta, roll):
    """Unscaled filter wing: rollOff * sinc(rollOff * i / tableNum) * taper."""
    length = zc * 2**bits + 1
    roll = F32(roll)
    step = F32(zc) / F32(length - 1)
    x = np.arange(length, dtype=F32) * step + F32(0)
    x = x * roll
    a = (x.astype(np.float64) * np.pi).astype(F32)
    with np.errstate(invalid="ignore", divide="ignore"):
        s = np.where(np.abs(a.astype(np.float64)) < 1e-9, F32(1), np.sin(a) / a).astype(F32)
    s = s * roll
    return s * kaiser(core, 2 * length - 1, beta)[length - 1:]


def exact_f32(num, den):
    """num / den rounded once to float32 (nearest, ties to even)."""
    q = Fraction(num, den)
    f = F32(num / den)
    near = [np.nextafter(f, F32(-1)), f, np.nextafter(f, F32(2))]
    errs = [abs(Fraction(float(c)) - q) for c in near]
    best = min(errs)
    ties = [c for c, e in zip(near, errs) if e == best]
    return min(ties, key=lambda c: int(np.array(c).view(np.uint32)) & 1)


def position(t, ratio, factors):
    """(k, fraction as float32) of output t.  With the rates' factors
    (up, down) the position t * down / up is exact and its fraction is rounded
    once; with a ratio set directly it is t / ratio in double precision."""
    if factors:
        up, down = factors
        k, rem = divmod(t * down, up)
        return k, exact_f32(rem, up)
    p = t / float(ratio)
    k = math.floor(p)
    return k, F32(p - k)


def ref_resample(wing, table_num, ratio, x, factors=None):
    """Returns (y, bound): the float32 re-computation of every output sample
    and, per sample, the sum of |terms| (the scale of its rounding).  factors
    (up, down) selects the exact time base of rates; without them the ratio's
    double-precision one."""
    ratio = F32(ratio)
    scale = min(ratio, F32(1))
    f = wing * scale if ratio < 1 else wing.copy()
    d = np.append(np.diff(f), F32(0)).astype(F32)
    length = len(f)
    n = len(x)
    out_len = int(np.floor(F32(n) * ratio))
    step = int(np.floor(scale * F32(table_num)))
    tn = F32(table_num)
    y = np.zeros(out_len, dtype=F32)
    bound = np.zeros(out_len)
    for t in range(out_len):
        k, frac = position(t, ratio, factors)
        frac = frac * scale
        a = tn * frac
        o = int(np.floor(a))
        e = a - F32(o)
        i = np.arange(min(k + 1, (length - o) // step))
        j = o + i * step
        left = (d[j] * e + f[j]) * x[k - i]
        a = (scale - frac) * tn
        o = int(np.floor(a))
        e = a - F32(o)
        i = np.arange(min(n - k - 1, (length - o) // step))
        j = o + i * step
        right = (d[j] * e + f[j]) * x[k + 1 + i]
        terms = np.concatenate([left, right]).astype(F32)
        y[t] = np.cumsum(terms, dtype=F32)[-1] if len(terms) else F32(0)
        bound[t] = np.abs(terms.astype(np.float64)).sum()
    return y, bound


@pytest.fixture(scope="module")
def wing0(core):
    zc, beta, roll = PRESETS[0]
    return ref_wing(core, zc, 9, beta, roll)


def assert_matches(y, ref, bound, ulps=16):
    assert len(y) == len(ref)
    err = np.abs(y.astype(np.float64) - ref)
    assert np.all(err <= ulps * EPS32 * bound + 1e-30), float((err / (bound + 1e-30)).max() / EPS32)


@pytest.fixture(scope="module")
def noise():
    return np.random.default_rng(7).standard_normal(1000).astype(F32)


# ---------------------------------------------------------------------------
# Python class: lengths and values
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("source,target,expected", [(48000, 16000, 333), (44100, 48000, 1088), (8000, 16000, 2000)])
def test_class_matches_float32_reference(wing0, noise, source, target, expected):
    y = np.array(varelo_dsp_py.Resample(source, target).resample(noise.tolist()), dtype=F32)
    assert len(y) == expected
    g = math.gcd(source, target)
    ref, bound = ref_resample(wing0, 512, F32(target) / F32(source), noise, (target // g, source // g))
    assert_matches(y, ref, bound)


def test_upsampling_by_two_keeps_input_samples_on_even_outputs(wing0, noise):
    # Output 2t lies exactly on input t (frac 0): its value only uses table
    # entries at whole zero crossings, as does a ratio-1 filter.
    y = np.array(varelo_dsp_py.Resample(8000, 16000).resample(noise.tolist()), dtype=F32)
    taps = wing0[::512][:64]  # distances 0 .. 63
    k = 500
    direct = taps[0] * noise[k] + np.dot(taps[1:].astype(np.float64), noise[k - 1:k - 64:-1] + noise[k + 1:k + 64])
    assert abs(y[2 * k] - direct) < 1e-5


# Limits in dB.  Going down 3:1 the table stride per input sample is
# floor(512 / 3) = 170 rather than 170.67, which raises the gain by about
# 0.27 % (-51 dB); 44100 -> 48000 places every output at its exact rational
# position, so only the filter's own error remains.
@pytest.mark.parametrize("source,target,freq,limit_db", [(48000, 16000, 1000.0, -50), (44100, 48000, 3000.0, -110),
                                                         (8000, 16000, 2500.0, -115)])
def test_band_limited_sine_matches_analytic_sine(source, target, freq, limit_db):
    n = 4000
    x = np.sin(2 * np.pi * freq / source * np.arange(n))
    y = np.array(varelo_dsp_py.Resample(source, target).resample(x.tolist()))
    t = np.arange(len(y))
    exact = np.sin(2 * np.pi * freq * t / target)
    # Away from the edges: the filter reaches 64 zero crossings of the lower
    # rate on each side.
    edge = int(math.ceil(64 * max(1.0, target / source))) + 1
    err = np.abs(y - exact)[edge:-edge].max()
    err_db = 20 * math.log10(err)
    print(f"{source}->{target} Hz, {freq} Hz sine: max error {err_db:.1f} dB")
    assert err_db < limit_db


# ---------------------------------------------------------------------------
# Python class: records and errors
# ---------------------------------------------------------------------------

def rec(func, message):
    return func + "varelo::dsp::Resample" + message


def test_passthrough_copies_and_writes_one_record(records):
    r = varelo_dsp_py.Resample(16000, 16000)
    assert parse_records(records()) == [
        ("Debug", rec("Resample", "Source/target rate both 16000Hz; using identity passthrough (skipping the "
                                  "resampler)."))]
    assert r.resample([1.0, 2.0, 3.0]) == [1.0, 2.0, 3.0]
    assert r.resample([]) == []
    assert records() == []


def test_records_of_a_conversion_and_of_too_short_input(records):
    r = varelo_dsp_py.Resample(48000, 16000)
    assert len(r.resample([0.5] * 1000)) == 333
    assert r.resample([]) == []
    with pytest.raises(RuntimeError, match=r"^Resampling failed or produced no output\.$"):
        r.resample([1.0, 2.0])
    assert len(r.resample([1.0, 2.0, 3.0])) == 1
    assert parse_records(records()) == [
        ("Debug", rec("Resample", "Created resampler: 48000Hz -> 16000Hz.")),
        ("Trace", rec("resample", "calDataLength(1000) -> expected output length 333")),
        ("Debug", rec("resample", "Resampled 1000 -> 333 samples.")),
        ("Debug", rec("resample", "resample() called with empty input; returning empty output.")),
        ("Trace", rec("resample", "calDataLength(2) -> expected output length 0")),
        ("Error", rec("resample", "Resampling produced no output (input length=2).")),
        ("Trace", rec("resample", "calDataLength(3) -> expected output length 1")),
        ("Debug", rec("resample", "Resampled 3 -> 1 samples.")),
    ]


@pytest.mark.parametrize("source,target,message", [
    (0, 16000, "Invalid sample rates (0Hz -> 16000Hz); both must be positive."),
    (16000, -8000, "Invalid sample rates (16000Hz -> -8000Hz); both must be positive."),
    (0, 0, "Invalid sample rates (0Hz -> 0Hz); both must be positive."),
    (-44100, -44100, "Invalid sample rates (-44100Hz -> -44100Hz); both must be positive."),
    (600000, 1000, "Sample rate ratio too small (600000Hz -> 1000Hz); at most 512:1 down is supported."),
    (INT_MAX, 1, "Sample rate ratio too small (2147483647Hz -> 1Hz); at most 512:1 down is supported."),
])
def test_unusable_rates_raise_value_error_after_an_error_record(records, source, target, message):
    with pytest.raises(ValueError, match="^Sample rate"):
        varelo_dsp_py.Resample(source, target)
    assert parse_records(records()) == [("Error", rec("Resample", message))]


@pytest.mark.parametrize("source,target,n,expected", [
    (512000, 1000, 1000, 1),            # exactly 512:1 down, the smallest usable ratio
    (INT_MAX, 4194304, 1024, 2),        # ratio rounds to 1/512 in float
    (INT_MAX, INT_MAX - 1, 1000, 1000),  # coprime rates near INT_MAX: ratio 1.0 in float
    (1, 1000, 3, 3000),
])
def test_extreme_but_usable_rates(source, target, n, expected):
    x = np.sin(0.01 * np.arange(n)).tolist()
    y = varelo_dsp_py.Resample(source, target).resample(x)
    assert len(y) == expected and np.all(np.isfinite(y))


def test_output_longer_than_an_int_is_refused_not_allocated(records):
    # 1000 samples at 1 Hz -> INT_MAX Hz would be about 2.1e12 samples.
    r = varelo_dsp_py.Resample(1, INT_MAX)
    records()
    with pytest.raises(RuntimeError, match="^Resampling failed or produced no output.$"):
        r.resample([1.0] * 1000)
    assert parse_records(records())[0] == ("Trace", rec("resample", "calDataLength(1000) -> expected output length 0"))


def test_nan_and_inf_propagate_as_numbers():
    x = np.zeros(2000)
    x[500], x[1500] = np.nan, np.inf
    y = np.array(varelo_dsp_py.Resample(44100, 48000).resample(x.tolist()))
    assert len(y) == 2176
    bad = ~np.isfinite(y)
    assert bad[544] and bad[1633]          # near each special sample
    assert np.all(y[:400] == 0) and np.all(np.isfinite(y[700:1400]))


# ---------------------------------------------------------------------------
# Core object
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("quality", [0, 1, 2])
def test_presets_build_the_tabulated_wing(core, make, quality):
    zc, beta, roll = PRESETS[quality]
    wing = ref_wing(core, zc, 9, beta, roll)
    assert len(wing) == zc * 512 + 1
    # Impulse response at ratio 1: output m + d reads the entry at d whole
    # zero crossings (index 512 d) and nothing beyond zc - 1 crossings.
    x = np.zeros(300, dtype=F32)
    x[150] = 1
    y = make(quality).ratio(1.0).run(x)
    d = np.arange(-zc, zc + 1)
    expected = np.append(wing[512 * np.abs(d[1:-1])], 0)
    expected = np.insert(expected, 0, 0)
    np.testing.assert_allclose(y[150 + d], expected, rtol=4 * EPS32, atol=0)
    assert np.all(y[:150 - zc + 1] == 0) and np.all(y[150 + zc:] == 0)


@pytest.mark.parametrize("quality", [0, 1, 2, 7, None])
def test_entry_zero_is_half_rolloff_times_window_centre(core, make, quality):
    zc, beta, roll = PRESETS.get(quality, PRESETS[0])
    length = zc * 512 + 1
    centre = kaiser(core, 2 * length - 1, beta)[length - 1]
    x = np.zeros(100, dtype=F32)
    x[40] = 1
    y = make(quality).run(x)  # a new object converts at ratio 0.5
    assert len(y) == 50
    assert y[20] == F32(roll) * centre * F32(0.5)


def test_rate_changes_rescale_the_table(core, make, wing0, noise):
    up = make().rates(48000, 16000).rates(16000, 48000)
    fresh = make().rates(16000, 48000)
    a, b = up.run(noise), fresh.run(noise)
    assert len(a) == 3000
    np.testing.assert_allclose(a, b, rtol=0, atol=8 * EPS32 * np.abs(noise).max() * 64)
    ref, bound = ref_resample(wing0, 512, F32(3), noise, (3, 1))
    assert_matches(a, ref, bound)
    # The same rates again change nothing.
    assert np.array_equal(up.rates(16000, 48000).run(noise), a)
    # A ratio set directly after 48000 -> 16000 rescales by 0.5 instead.
    half = make().rates(48000, 16000).ratio(0.5)
    assert half.length(1000) == 500
    ref, bound = ref_resample(wing0, 512, F32(0.5), noise)
    assert_matches(half.run(noise), ref, bound)


# Continue mode keeps the stream open: a call returns the outputs t whose
# sample index k = floor(t * down / up) leaves room for a whole right wing,
# k + filterLength // step < samples fed, and keeps the input the next ones
# need (the old rule of whole groups of the down factor dropped the rest and
# restarted the filter on every call).  Wing reach: 32769 // 256 = 128 going
# down 2:1, 32769 // 512 = 64 otherwise.
@pytest.mark.parametrize("source,target,n,expected", [
    (16000, 8000, 1000, 436),        # 2t <= 1000 - 1 - 128
    (16000, 48000, 1000, 2808),      # t / 3 < 936: an integer up factor streams too
    (44100, 48000, 1000, 1019),      # 147 t < 936 * 160
    (44100, 48000, 20_000_000, -(-(20_000_000 - 64) * 160 // 147)),  # 160 n overflows 32 bits
    (16000, 8000, 100, 0),           # not yet one complete output
])
def test_continue_mode_length_rule(make, source, target, n, expected):
    obj = make(cont=1).rates(source, target)
    assert obj.length(n) == expected
    obj.core.resampleObj_enableContinue(obj.h, 0)
    assert obj.length(n) == int(np.floor(F32(n) * (F32(target) / F32(source))))


@pytest.mark.parametrize("source,target,factor", [(1000, 4000, 0.5), (4000, 1000, 2.0)])
def test_is_scale_divides_by_root_of_ratio(make, noise, source, target, factor):
    plain = make().rates(source, target).run(noise)
    scaled = make(scale=1).rates(source, target).run(noise)
    assert np.array_equal(scaled, plain * F32(factor))


@pytest.mark.parametrize("a,b", [
    (dict(wtype=0), dict(wtype=1)),                         # window code 0 -> Hann
    (dict(wtype=None, zc=64), dict(wtype=1)),                # no window pointer -> Hann
    (dict(wtype=4, param=-1.0), dict(wtype=4, param=5.0)),  # Kaiser default parameter
    (dict(wtype=4, param=float("nan")), dict(wtype=4, param=5.0)),
    (dict(wtype=8, param=0.0), dict(wtype=8, param=2.5)),   # Gauss default parameter
    (dict(wtype=13, param=0.0), dict(wtype=20)),            # Tukey 0 is flat; code 20 has no taper
    (dict(zc=-3, bits=0, roll=1.5), dict(zc=64, bits=9, roll=0.945)),
    (dict(bits=30, roll=0.0), dict(bits=9, roll=0.945)),
])
def test_unusable_settings_fall_back_to_defaults(make, noise, a, b):
    assert np.array_equal(make(**a).rates(44100, 48000).run(noise), make(**b).rates(44100, 48000).run(noise))


def test_unusable_rates_and_ratios_change_nothing(make, noise):
    obj = make()
    before = obj.run(noise)
    for source, target in [(0, 16000), (16000, -1), (600000, 1000)]:
        obj.rates(source, target)
    for r in [-1.0, 0.0, 1.0 / 1024, float("nan")]:
        obj.ratio(r)
    assert np.array_equal(obj.run(noise), before)
    assert obj.ratio(1.0 / 512).length(1024) == 2     # the smallest usable ratio
    assert np.all(np.isfinite(obj.run(noise)))


def test_rounding_of_the_position_never_reads_past_the_input(make):
    # At ratio 2^23 the last output's position (3 - 2^-23) rounds to 3.0, the
    # first sample after the input; the sentinel there must stay unread.
    x = np.array([1.0, 2.0, 3.0, np.nan], dtype=F32)
    y = make().ratio(float(2**23)).run(x, n=3)
    assert len(y) == 3 * 2**23
    assert np.isfinite(y[-4:]).all()


def test_huge_table_is_a_creation_failure(core):
    h = ctypes.c_void_p(1234)
    zc = ctypes.c_int(1 << 22)  # 2^22 * 512 + 1 entries: its taper cannot be indexed by an int
    assert core.resampleObj_newWithWindow(ctypes.byref(h), ctypes.byref(zc), None, None, None, None, None,
                                          None) != 0
    assert h.value == 1234
    core.resampleObj_free(None)
    core.resampleObj_debug(None)


# ---------------------------------------------------------------------------
# Class members without a Python binding, through a small native driver
# ---------------------------------------------------------------------------

DRIVER = r"""
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>
#include "resample.h"
using varelo::dsp::Resample;

template <class F> static void attempt(const char *what, F f) {
    try { f(); std::printf("%s ok\n", what); }
    catch (const std::invalid_argument &e) { std::printf("%s invalid_argument %s\n", what, e.what()); }
    catch (const std::runtime_error &e) { std::printf("%s runtime_error %s\n", what, e.what()); }
}

int main() {
    std::vector<float> x(1000, 0.25f);
    {
        Resample r(16000, 16000);
        r.setSampleRateRatio(0.5f);
        r.enableContinuous(true);
        r.reset();
        std::printf("passthrough %zu\n", r.resample({1.0f, 2.0f, 3.0f}).size());
    }
    {
        Resample r(48000, 16000);
        r.setSampleRateRatio(0.5f);
        std::printf("ratio 0.5 -> %zu\n", r.resample(x).size());
        r.setSampleRateRatio(1.0f / 3.0f);
        r.setSampleRateRatio(-1.0f);
        std::printf("after -1 -> %zu\n", r.resample(x).size());
        attempt("ratio 0.001", [&] { r.setSampleRateRatio(0.001f); });
        r.reset();
        r.reset();
        attempt("resample after reset", [&] { r.resample(x); });
        attempt("ratio after reset", [&] { r.setSampleRateRatio(0.5f); });
        attempt("continuous after reset", [&] { r.enableContinuous(true); });
    }
    {
        Resample r(16000, 48000, 16, 9, hann, 0.0f, 0.9f, false, true);
        std::printf("continue 16000->48000 -> %zu\n", r.resample(x).size());
        std::printf("continue tail -> %zu\n", r.resample(x).size());
        r.enableContinuous(false);
        std::printf("continue off -> %zu\n", r.resample(x).size());
    }
    // A deterministic signal through three conversions, every value exact.
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; i++) ramp[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
    for (auto rates : {std::pair<int, int>{48000, 16000}, {44100, 48000}, {8000, 16000}}) {
        Resample r(rates.first, rates.second);
        std::printf("values %d %d", rates.first, rates.second);
        for (float v : r.resample(ramp)) std::printf(" %a", static_cast<double>(v));
        std::printf("\n");
    }
    attempt("custom tiny ratio", [] { Resample r(8000, 1000, 16, 2, hann, 0.0f, 0.9f, false, false); });
    attempt("custom huge table", [] { Resample r(8000, 16000, 1 << 22, 9, hann, 0.0f, 0.9f, false, false); });
    // A signal in pieces (last = false), then its tail (last = true): joined,
    // the one-call output, bit for bit.
    {
        std::vector<float> sig(6000);
        for (int i = 0; i < 6000; i++) sig[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
        Resample one(44100, 16000), pieces(44100, 16000);
        const std::vector<float> whole = one.resample(sig);
        std::vector<float> joined;
        std::size_t at = 0;
        double maxDelay = 0;
        for (std::size_t size : {0, 1, 999, 1, 0, 2500}) {
            const std::vector<float> y = pieces.resample(sig.data() + at, size, false);
            joined.insert(joined.end(), y.begin(), y.end());
            at += size;
            maxDelay = pieces.delay() > maxDelay ? pieces.delay() : maxDelay;
        }
        const std::vector<float> tail = pieces.resample(sig.data() + at, sig.size() - at, true);
        joined.insert(joined.end(), tail.begin(), tail.end());
        const bool same = joined.size() == whole.size() &&
                          std::memcmp(joined.data(), whole.data(), whole.size() * sizeof(float)) == 0;
        std::printf("stream %zu same %d held back %d delay after %g rates %d %d\n", whole.size(), same ? 1 : 0,
                    maxDelay > 0 && maxDelay < 2 * 64 * 44100 / 16000.0 * 16000 / 44100 + 1, pieces.delay(),
                    pieces.sourceRate(), pieces.targetRate());
    }
    return 0;
}
"""


@pytest.fixture(scope="module")
def driver(tmp_path_factory):
    # The driver runs with the portable kernels forced, so it also checks
    # them against the module's own.
    src = Path(__file__).resolve().parent.parent / "src"
    cc, cxx = shutil.which("gcc"), shutil.which("g++")
    if not (cc and cxx and src.is_dir()):
        pytest.skip("needs a C/C++ compiler and the source tree")
    out = tmp_path_factory.mktemp("resample_driver")
    (out / "driver.cpp").write_text(DRIVER)
    objs = []
    for name in ["resample", "resample_filter", "resample_tables", "resample_stream", "resample_compute",
                 "resample_kernels", "simd", "vector", "window"]:
        obj = out / f"{name}.o"
        subprocess.run([cc, "-std=gnu11", "-O2", "-ffp-contract=off", "-I", src / "core", "-c",
                        src / "core" / f"{name}.c", "-o", obj], check=True)
        objs.append(obj)
    exe = out / "driver"
    subprocess.run([cxx, "-std=c++17", "-O1", "-I", src / "core", "-I", src / "dsp", out / "driver.cpp",
                    src / "dsp" / "resample.cpp", *objs, "-lm", "-pthread", "-o", exe], check=True)
    env = dict(os.environ, VARELO_DSP_SIMD="portable")
    run = subprocess.run([exe], capture_output=True, text=True, check=True, env=env)
    return run.stdout.splitlines(), parse_records([line for line in run.stderr.splitlines() if line])


def test_portable_kernel_gives_the_same_values(driver):
    stdout, _ = driver
    ramp = ((np.arange(1000) * 7919) % 1000).astype(F32) / F32(1000) - F32(0.5)
    lines = [line.split() for line in stdout if line.startswith("values ")]
    assert len(lines) == 3
    for _, source, target, *values in lines:
        expected = np.array(varelo_dsp_py.Resample(int(source), int(target)).resample(ramp.tolist()), dtype=F32)
        assert np.array_equal(np.array([float.fromhex(v) for v in values], dtype=F32), expected)


def test_class_members_without_binding(driver):
    stdout, recs = driver
    stdout = [line for line in stdout if not line.startswith("values ")]
    assert stdout == [
        "passthrough 3",
        "ratio 0.5 -> 500",
        "after -1 -> 333",
        "ratio 0.001 invalid_argument Invalid sample rate ratio.",
        "resample after reset runtime_error Resampler used after reset().",
        "ratio after reset runtime_error Resampler used after reset().",
        "continuous after reset runtime_error Resampler used after reset().",
        "continue 16000->48000 -> 2952",  # k + 16 < 1000 with 16 zero crossings
        "continue tail -> 3000",
        "continue off -> 3000",
        "custom tiny ratio invalid_argument Sample rate ratio is too small for the resampler.",
        "custom huge table runtime_error Failed to create resample object with custom settings.",
        "stream 2176 same 1 held back 1 delay after 0 rates 44100 16000",
    ]
    expected = [
        ("Debug", rec("Resample", "Source/target rate both 16000Hz; using identity passthrough (skipping the "
                                  "resampler).")),
        ("Debug", rec("setSampleRateRatio", "setSampleRateRatio() ignored: resampler is in identity passthrough "
                                            "mode.")),
        ("Debug", rec("setSampleRateRatio", "Sample rate ratio set to 0.5")),
        ("Debug", rec("setSampleRateRatio", "Sample rate ratio set to 0.333333")),
        ("Debug", rec("setSampleRateRatio", "Sample rate ratio set to -1")),
        ("Error", rec("setSampleRateRatio", "Invalid sample rate ratio 0.001 (must be at least 1/512).")),
        ("Error", rec("resample", "resample() called after reset(); the resampler object was released.")),
        ("Error", rec("setSampleRateRatio", "setSampleRateRatio() called after reset(); the resampler object was "
                                            "released.")),
        ("Error", rec("enableContinuous", "enableContinuous() called after reset(); the resampler object was "
                                          "released.")),
        ("Debug", rec("Resample", "Created resampler (custom window): 16000Hz -> 48000Hz.")),
        ("Error", rec("Resample", "Sample rate ratio too small (8000Hz -> 1000Hz); at most 4:1 down is "
                                  "supported.")),
        ("Error", rec("Resample", "Failed to create resample object with custom window settings.")),
        ("Debug", rec("resample", "resample() called with empty input; returning empty output.")),
        ("Debug", rec("resample", "resample() called with empty input; returning empty output.")),
    ]
    got = [r for r in recs if r[0] != "Trace" and "Resampled " not in r[1] and "Created resampler: " not in r[1]]
    assert got == expected
