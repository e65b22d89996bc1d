"""Numeric and music utilities of the auxiliary library."""
import ctypes
import math

import numpy as np
import pytest

import c_api
from conftest import as_f32p, bind, c_floats

f32, i32 = ctypes.c_float, ctypes.c_int
libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]
libc.free.restype = None

# The utility functions, and the vector functions they are compared with.
FUNCTIONS = [n for n in c_api.SIGNATURES if n.startswith("util_")] + [
    "__vminmaxscale", "__vmaxabsscale", "__vrobustscale", "__vcenterscale", "__vmeanscale", "__varctanscale",
    "__vstandscale", "__vnormalize"]


@pytest.fixture(scope="module")
def u(lib):
    """The utility functions with their C signatures set, by short name."""
    class Funcs:
        pass

    funcs = Funcs()
    bind(lib, FUNCTIONS)
    for name in FUNCTIONS:
        setattr(funcs, name[5:] if name.startswith("util_") else name, getattr(lib, name))
    return funcs


def arr(values):
    return np.array(values, dtype=np.float32)


def ref(v, ctype=i32):
    return ctypes.byref(ctype(v)) if v is not None else None


# ---- powers of two --------------------------------------------------------

@pytest.mark.parametrize("name,cases", [
    ("isPowerTwo", {0: 0, -4: 0, 1: 1, 2: 1, 6: 0, 1 << 30: 1}),
    ("ceilPowerTwo", {0: 1, -3: 1, 1: 1, 3: 4, 5: 8, 8: 8, 1000: 1024, (1 << 29) + 1: 1 << 30}),
    ("floorPowerTwo", {0: 1, -3: 1, 1: 1, 3: 2, 5: 4, 8: 8, 1000: 512, (1 << 30) + 5: 1 << 30}),
    ("roundPowerTwo", {0: 1, 3: 4, 5: 4, 6: 8, 12: 16, 11: 8, 1 << 20: 1 << 20}),
    ("powerTwoBit", {1024: 10, 2: 1, 1: 0, 6: 0, 0: 0, -8: 0, 1 << 30: 30}),
])
def test_power_of_two_helpers(u, name, cases):
    fn = getattr(u, name)
    assert {n: fn(n) for n in cases} == cases


# ---- notes and ratios -------------------------------------------------------

def test_note_frequencies(u):
    assert u.midiToFre(69) == 440.0
    assert u.midiToFre(57) == 220.0
    notes = np.arange(0, 128)
    np.testing.assert_allclose([u.midiToFre(int(m)) for m in notes], 440 * 2.0 ** ((notes - 69) / 12), rtol=3e-7)
    assert u.freToMidi(440) == 69
    assert u.freToMidi(466.16) == 70
    freqs = np.geomspace(20, 15000, 300).astype(np.float32)
    expected = np.floor(12 * np.log2(freqs / 440.0) + 69 + 0.5).astype(int)
    assert [u.freToMidi(float(f)) for f in freqs] == list(expected)


@pytest.mark.parametrize("fre,note,neighbour,closeness", [
    (441.0, 69, 70, None),  # above the mean of F(68) and F(70)
    (440.0, 69, 68, 1.0),
    (415.3047, 68, 67, 1.0),
    (452.0, 69, 70, None),
])
def test_freToMidiRange_and_calTone(u, fre, note, neighbour, closeness):
    m, n = i32(-1), i32(-1)
    c = u.freToMidiRange(ctypes.byref(m), ctypes.byref(n), fre)
    assert (m.value, n.value) == (note, neighbour)
    fm, fn = u.midiToFre(note), u.midiToFre(neighbour)
    assert c == pytest.approx(1 - abs(fre - fm) / abs(fn - fm), abs=1e-6)
    if closeness is not None:
        assert c == pytest.approx(closeness, abs=1e-6)
    tone, nb = f32(), f32()
    u.calTone(ctypes.byref(tone), ctypes.byref(nb), fre)
    assert (tone.value, nb.value) == (fm, fn)
    u.calTone(None, None, fre)  # both outputs optional
    assert u.freToMidiRange(None, None, fre) == c


@pytest.mark.parametrize("fre,expected", [(440, 0), (445, 0), (452, 70), (430, 68), (226, 58), (466, 0)])
def test_freToSimularMidi(u, fre, expected):
    assert u.freToSimularMidi(fre) == expected


@pytest.mark.parametrize("a,b,expected", [(57, 69, 2), (69, 57, 2), (57, 76, 3), (60, 60, 1), (57, 62, 0),
                                          (45, 81, 8), (45, 85, 10)])
def test_midiTimes(u, a, b, expected):
    assert u.midiTimes(a, b) == expected


@pytest.mark.parametrize("a,b,expected", [
    (220, 440, 2), (440, 220, 2), (220, 660, 3), (220, 300, 0),
    (226, 466, 2),  # only through the note that 226 Hz leans towards (58)
    (8.1758, 16.3516, 2), (16.3516, 8.1758, 2),  # note 0 is a note, not a missing alternative
])
def test_freTimes(u, a, b, expected):
    assert u.freTimes(a, b) == expected


@pytest.mark.parametrize("name,a,b,expected,flag", [
    ("calToneTimes", 220, 440.5, 2, 0),
    ("calToneTimes", 440, 220, 2, 1),
    ("calToneTimes", 0, 440, 0, 7),  # flag untouched
    ("calToneTimes", 440, 0, 0, 7),
    ("calToneTimes", 440, 440.5, 1, 0),
    ("calToneTimes", 440, 660, 0, 0),
    ("calToneTimes", 660, 440, 0, 1),  # flag set whatever the outcome
    ("calToneTimes", 221, 441, 0, 0),  # 441 is not within 0.81 Hz of the tone of 442
    ("calFreTimes", 221, 441, 2, 0),   # the tones are 220 and 440
    ("calFreTimes", 0, 441, 0, 7),
    ("calRangeTimes", 221, 441, 2, 0),
    ("calRangeTimes", 226, 466, 2, 0),   # low f1: its neighbour tone 233.08 is tried
    ("calRangeTimes", 400, 830, 0, 0),   # f1 unambiguous: no neighbour search
    ("calRangeTimes", 95, 1100, 12, 0),  # tone ratio 12 kept
    ("calRangeTimes", 95, 1090, 11, 0),  # 11 x 95 Hz is nearer 1090 Hz than 12 x 95 Hz
    ("calApproTimes", 220, 440, 0, 7),
])
def test_ratio_functions(u, name, a, b, expected, flag):
    fl = i32(7)
    assert getattr(u, name)(ctypes.byref(fl), a, b) == expected
    assert fl.value == flag
    assert getattr(u, name)(None, a, b) == expected


# ---- peak refinement ----------------------------------------------------------

@pytest.mark.parametrize("name,p,l,r,expected", [
    ("hannScale", 1, 0.5, 0.5, 0.0),
    ("rectScale", 1, 0.5, 0.5, 1 / 3),
    ("rectScale", 1, 0.5, 0.25, -0.5 / 1.5),
    ("hannScale", 1, 0.4, 0.2, (1 - 0.8) / 1.4),
    ("hammScale", 1, 0.2, 0.7, (1.4 - 1) / 1.7),
])
def test_peak_scale_figures(u, name, p, l, r, expected):
    assert getattr(u, name)(p, l, r) == pytest.approx(expected, abs=1e-7)


@pytest.mark.parametrize("name,window", [("rectScale", np.ones), ("hannScale", lambda n: np.hanning(n + 1)[:n])])
@pytest.mark.parametrize("offset", [0.1, 0.35, -0.2, -0.45])
def test_peak_scale_recovers_tone_offset(u, name, window, offset):
    n, k = 1024, 100
    t = np.arange(n)
    mag = np.abs(np.fft.rfft(np.cos(2 * np.pi * (k + offset) * t / n) * window(n)))
    est = getattr(u, name)(float(mag[k]), float(mag[k - 1]), float(mag[k + 1]))
    assert est == pytest.approx(offset, abs=2e-3)


def test_qaudInterp(u):
    out = f32(-1)
    assert u.qaudInterp(ctypes.byref(out), 1, 2, 1) == 0.0
    assert out.value == 2.0
    # samples of -(x - 0.3)^2 + 5 at -1, 0, 1: vertex at 0.3 with value 5
    y = [-(x - 0.3) ** 2 + 5 for x in (-1, 0, 1)]
    assert u.qaudInterp(ctypes.byref(out), *y) == pytest.approx(0.3, abs=1e-6)
    assert out.value == pytest.approx(5.0, abs=1e-6)
    assert u.qaudInterp(None, *y) == pytest.approx(0.3, abs=1e-6)
    assert u.qaudInterp(None, 1, 1, 1) == 0.0  # flat: the tiny constant keeps it finite


# ---- scaling wrappers, decibels, compression, level statistics ----------------

@pytest.mark.parametrize("name,extra", [
    ("minMaxScale", ()), ("maxAbsScale", ()), ("robustScale", ()), ("centerScale", ()), ("meanScale", ()),
    ("arctanScale", ()), ("standScale", (1,)), ("standScale", (0,)), ("normalize", (0, 2.0)),
    ("normalize", (1, 1.0)),
])
def test_scaling_wrappers_equal_vector_functions(u, name, extra):
    data = arr([1, 2, 3, 4, 10, -2.5])
    vname = {"minMaxScale": "__vminmaxscale", "maxAbsScale": "__vmaxabsscale", "robustScale": "__vrobustscale",
             "centerScale": "__vcenterscale", "meanScale": "__vmeanscale", "arctanScale": "__varctanscale",
             "standScale": "__vstandscale", "normalize": "__vnormalize"}[name]
    results = []
    for fn in (getattr(u, name), getattr(u, vname)):
        out = np.zeros(6, dtype=np.float32)
        args = [as_f32p(data), 6]
        if name == "standScale":
            args += [extra[0], as_f32p(out)]
        elif name == "normalize":
            args += [extra[0], as_f32p(out), extra[1]]
        else:
            args += [as_f32p(out)]
        fn(*args)
        results.append(out)
    np.testing.assert_array_equal(results[0], results[1])
    assert np.any(results[0] != 0)


def db_call(u, name, data, floor, n=None, peak=0, inplace=False):
    data = arr(data)
    out = None if inplace else np.full(len(data), 99.0, dtype=np.float32)
    target = data if inplace else out
    if name == "powerToDB":
        u.powerToDB(as_f32p(data), len(data), None if inplace else as_f32p(out), floor)
    else:
        getattr(u, name)(as_f32p(data), len(data), n, peak, None if inplace else as_f32p(out), floor)
    return target


@pytest.mark.parametrize("name,data,n,peak,floor,expected", [
    ("powerToDB", [1, 0.1, 0], None, 0, 0.0, [0, -10, -80]),
    ("powerToDB", [4, 0.4, 0.0004], None, 0, -30.0, [0, -10, -30]),
    ("powerToDB", [2, 0.2, 0.02], None, 0, 5.0, [0, -10, -20]),
    ("powerToAbsDB", [256, 25.6, 0], 16, 0, 0.0, [0, -10, -80]),
    ("powerToAbsDB", [2.56, 25.6, 0], 16, 1, -60.0, [10, 0, 50]),
    ("powerToAbsDB", [4294967296.0, 429496729.6], 65536, 0, 0.0, [0, -10]),
    ("magToAbsDB", [16, 1.6, 0], 16, 0, -50.0, [0, -20, -50]),
    ("magToAbsDB", [0.16, 1.6, 0.016], 16, 1, 0.0, [20, 0, 40]),
])
def test_decibel_conversions(u, name, data, n, peak, floor, expected):
    out = db_call(u, name, data, floor, n, peak)
    np.testing.assert_allclose(out, expected, atol=2e-5)
    np.testing.assert_array_equal(db_call(u, name, data, floor, n, peak, inplace=True), out)


@pytest.mark.parametrize("name,log", [("logCompress", np.log), ("log10Compress", np.log10)])
@pytest.mark.parametrize("gamma,g", [(None, 1.0), (10.0, 10.0), (-3.0, 1.0), (0.0, 1.0)])
def test_log_compression(u, name, log, gamma, g):
    data = arr([0, 0.5, 1, 7.5])
    out = np.zeros(4, dtype=np.float32)
    getattr(u, name)(as_f32p(data), ref(gamma, f32), 4, as_f32p(out))
    np.testing.assert_allclose(out, log(g * data.astype(np.float64) + 1), rtol=1e-6)
    getattr(u, name)(as_f32p(data), ref(gamma, f32), 4, None)
    np.testing.assert_array_equal(data, out)


def test_temproal(u):
    data = arr([1, -0.1, 0.001, 0])
    mean, quiet = f32(), f32()
    mx = u.temproal(as_f32p(data), 4, ctypes.byref(mean), ctypes.byref(quiet), 30.0)
    # levels 0, -20, then -60 and -160 both raised to -36
    assert mx == pytest.approx(0.0, abs=1e-5)
    assert mean.value == pytest.approx((0 - 20 - 36 - 36) / 4, abs=1e-4)
    assert quiet.value == 0.5
    quiet_only = arr([1e-3, 2e-3])
    assert u.temproal(as_f32p(quiet_only), 2, ctypes.byref(mean), ctypes.byref(quiet), 20.0) == -36.0
    assert (mean.value, quiet.value) == (-36.0, 1.0)


@pytest.mark.parametrize("null_data,length", [(True, 4), (False, 0)])
def test_temproal_without_data_writes_nothing(u, null_data, length):
    data = arr([0.5, 0.5, 0.5, 0.5])
    mean, quiet = f32(7), f32(7)
    assert u.temproal(None if null_data else as_f32p(data), length, ctypes.byref(mean), ctypes.byref(quiet),
                      30.0) == 0.0
    assert (mean.value, quiet.value) == (7.0, 7.0)


# ---- gamma ------------------------------------------------------------------------

def test_gamma_figures(u):
    assert u.gamma(None, 5.0) == 24.0
    assert u.gamma(None, 2.5) == np.float32(0.75) * np.float32(1.7724539)
    assert u.gamma(None, -0.5) == np.float32(-2) * np.float32(1.7724539)
    assert u.gamma(None, 1.0) == 1.0 and u.gamma(None, 0.5) == np.float32(1.7724539)
    assert u.gammal(None, 5.0) == 24.0
    assert u.gammal(None, 0.5) == 1.7724538509055159
    # the divisor of the last upward step is x itself, not (x + 1) - 1
    assert u.gamma(None, -1e-30) == np.float32(1) / np.float32(-1e-30)
    assert u.gammal(None, -1e-30) == pytest.approx(-1e30, rel=1e-15)


XS = [x for x in np.linspace(-4.7, 20.3, 101) if abs(x - round(x)) > 0.05 or x > 0]


@pytest.mark.parametrize("fn,rtol", [("gamma", 2e-3), ("gammal", 2e-5)])
def test_gamma_against_math_gamma(u, fn, rtol):
    xs = [float(np.float32(x)) for x in XS]
    got = np.array([getattr(u, fn)(None, x) for x in xs], dtype=np.float64)
    np.testing.assert_allclose(got, [math.gamma(x) for x in xs], rtol=rtol)


def test_gamma_precision_argument(u):
    loose, tight = f32(1e-2), ctypes.c_longdouble(1e-9)
    assert u.gamma(ctypes.byref(loose), 0.3) == pytest.approx(math.gamma(0.3), rel=0.05)
    assert u.gammal(ctypes.byref(tight), 0.3) == pytest.approx(math.gamma(0.3), rel=1e-7)
    assert u.gamma(ctypes.byref(f32(2.0)), 0.3) == 1.0  # precision >= 1: the product is skipped
    # 1.3 lies within 0.5 of 1, so it is taken as 1
    assert u.gamma(ctypes.byref(f32(0.5)), 2.3) == pytest.approx(1.3)


@pytest.mark.parametrize("fn", ["gamma", "gammal"])
@pytest.mark.parametrize("x,expected", [
    (0.0, math.inf), (-1.0, -math.inf), (-2.0, math.inf),  # poles
    (40.0, None), (1e6, math.inf), (3e7, math.inf), (math.inf, math.inf),
    (-1e6 + 0.5, 0.0), (math.nan, math.nan), (-math.inf, math.nan),
])
def test_gamma_poles_and_extremes_return(u, fn, x, expected):
    g = getattr(u, fn)(None, x)
    if expected is None:  # overflows float only
        assert (g == math.inf) if fn == "gamma" else g == pytest.approx(math.gamma(x), rel=1e-4)
    elif math.isnan(expected):
        assert math.isnan(g)
    else:
        assert g == expected


# ---- peak picking, delta, pre-emphasis, F0 synthesis -------------------------------

def pick(u, data, start, end, distance, count):
    data = arr(data)
    values = np.full(count, -1.0, dtype=np.float32)
    idx = (i32 * count)()
    u.peakPick(as_f32p(data), len(data), start, end, distance, count, as_f32p(values), idx)
    return list(idx), values, data


def test_peakPick_skips_masked_neighbourhood(u):
    idx, values, data = pick(u, [1, 0, 8, 7, 0, 6, 0], 0, 6, 1, 2)
    assert idx == [2, 5]  # 7 at index 3 sits inside the first peak's neighbourhood
    np.testing.assert_array_equal(values, [8, 6])
    assert np.isnan(data[1:7]).all() and data[0] == 1


def test_peakPick_reports_start_once_start_is_masked(u):
    idx, values, data = pick(u, [0, 1, 5, 4, 0, 0, 3, 0, 0, 9, 0], 0, 10, 2, 3)
    assert idx == [9, 2, 0]
    assert values[:2].tolist() == [9, 5] and np.isnan(values[2])
    assert np.isnan(data[[0, 1, 2, 3, 4, 7, 8, 9, 10]]).all() and data[5] == 0 and data[6] == 3


def test_peakPick_subrange_and_default_distance(u):
    idx, values, data = pick(u, [9, 1, 3, 2, 5, 9], 1, 4, 0, 2)
    assert idx == [4, 2] and values.tolist() == [5, 3]
    assert data[0] == 9 and data[5] == 9  # outside start..end: untouched
    assert np.isnan(data[1:5]).all()


def delta(u, x, order):
    x = arr(x)
    out = np.full(len(x), 42.0, dtype=np.float32)
    u.delta(as_f32p(x), len(x), order, as_f32p(out))
    return out


@pytest.mark.parametrize("order", [3, 5, 9])
def test_delta_is_causal_regression_slope(u, order):
    x = np.random.default_rng(order).standard_normal(50).astype(np.float32)
    m = order // 2
    h = np.arange(m, -m - 1, -1) / np.sum(np.arange(1, m + 1) ** 2)
    np.testing.assert_allclose(delta(u, x, order), np.convolve(x, h)[:50], atol=1e-5)
    # on a ramp of slope 1, the centred response is twice the slope
    assert delta(u, np.arange(30), order)[order:] == pytest.approx(2.0)


def test_delta_even_order_leaves_out_unchanged(u):
    np.testing.assert_array_equal(delta(u, np.arange(6), 4), 42.0)


def test_preEmphasis(u):
    x = arr([1, 2, 4, -1, 0.5])
    out = np.zeros(5, dtype=np.float32)
    u.preEmphasis(as_f32p(x), 5, as_f32p(out), 0.97)
    expected = np.r_[x[0], x[1:] - np.float32(0.97) * x[:-1]]
    np.testing.assert_array_equal(out, expected)
    u.preEmphasis(as_f32p(x), 5, None, 0.97)  # no output: nothing happens
    np.testing.assert_array_equal(x, [1, 2, 4, -1, 0.5])


def synth(u, times, freqs, rate, amps=None):
    times, freqs = arr(times), arr(freqs)
    a = None if amps is None else as_f32p(arr(amps))
    count = int(np.floor(np.float32(times[-1]) * np.float32(rate)))
    ptr = u.synthF0(as_f32p(times), as_f32p(freqs), len(times), rate, a)
    try:
        return c_floats(ptr, count)
    finally:
        libc.free(ctypes.cast(ptr, ctypes.c_void_p))


def test_synthF0_length_and_constant_tone(u):
    assert len(synth(u, [0, 1], [10, 10], 100)) == 100
    y = synth(u, [0, 0.5], [50, 50], 1000)
    assert len(y) == 500
    # constant increment, float running sum; the first sample already carries
    # one increment
    inc = np.float32(50) * np.float32(2 * np.pi / 1000)
    phase = np.cumsum(np.full(500, inc, dtype=np.float32), dtype=np.float32)
    np.testing.assert_allclose(y, np.sin(phase.astype(np.float64)), atol=1e-6)
    np.testing.assert_allclose(y, np.sin(2 * np.pi * 50 * np.arange(1, 501) / 1000), atol=1e-3)
    # A last time that is not a number or too late for an int count gives no samples.
    for last in (float("nan"), 1e30, -1.0):
        ptr = u.synthF0(as_f32p(arr([0, last])), as_f32p(arr([10, 10])), 2, 100, None)
        assert ptr
        libc.free(ctypes.cast(ptr, ctypes.c_void_p))

def test_synthF0_follows_contour_and_amplitude(u):
    times, freqs, amps, rate = [0.1, 0.5, 1.0], [100, 200, 150], [1, 0.5, 1], 8000
    y = synth(u, times, freqs, rate, amps)
    assert len(y) == 8000
    pos = np.array(times) * rate
    grid = np.arange(8000)

    def interp(v):  # linear, extrapolated before the first point
        slope = (v[1] - v[0]) / (pos[1] - pos[0])
        out = np.interp(grid, pos, v)
        return np.where(grid < pos[0], v[0] + (grid - pos[0]) * slope, out)

    inc = interp(np.array(freqs) * (2 * np.pi / rate)).astype(np.float32)
    phase = np.cumsum(inc, dtype=np.float32)  # float running sum, as the library does
    np.testing.assert_allclose(y, np.sin(phase.astype(np.float64)) * interp(np.array(amps)), atol=2e-3)
