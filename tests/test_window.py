"""Analysis windows: the core shape functions, the dispatcher, the Kaiser
design estimate and the Python `window` function."""
import ctypes
import math

import numpy as np
import pytest
from scipy import special
from scipy.signal import windows as sw

import varelo_dsp_py as vd
from conftest import bind, parse_records, take

WT = vd.WindowType

# Shape functions without a parameter, with the dispatcher code that selects
# each of them.
PLAIN_SHAPES = {
    "window_createHann": 1,
    "window_createHamm": 2,
    "window_createBlackman": 3,
    "window_createBartlett": 5,
    "window_createTriang": 6,
    "window_createFlattop": 7,
    "window_createBlackmanHarris": 9,
    "window_createBlackmanNuttall": 10,
    "window_createBartlettHann": 11,
    "window_createBohman": 12,
}
PARAM_SHAPES = ["window_createKaiser", "window_createGauss", "window_createTukey"]
ALL_SHAPES = list(PLAIN_SHAPES) + PARAM_SHAPES


@pytest.fixture(scope="module")
def core(lib):
    """Callables for the core window functions; each returns the first n values
    (or None for a null result) and frees the core array."""
    bind(lib, ["window_*"])

    def shape(name, length, periodic, param="none", count=None):
        args = [length, periodic]
        if name in PARAM_SHAPES:
            args.append(None if param == "none" else ctypes.pointer(ctypes.c_float(param)))
        return take(getattr(lib, name)(*args), length if count is None else count)

    def dispatch(code, length):
        return take(lib.window_calFFTWindow(code, length), length)

    def kaiser_order(f1, f2, attenuation, order=-7, beta=-7.0):
        o, b = ctypes.c_int(order), ctypes.c_float(beta)
        lib.window_calKaiserOrder(ctypes.byref(o), ctypes.pointer(b), f1, f2, attenuation)
        return o.value, b.value

    return shape, dispatch, kaiser_order


def bits(a):
    return np.asarray(a, dtype=np.float32).view(np.uint32)


# --------------------------------------------------------------------------
# Values against independent references
# --------------------------------------------------------------------------

# The dispatcher's variant per code: periodic = scipy's sym=False.
# Gauss: w[k] = exp(-1/2 (alpha (k - M/2) / (M/2))^2), i.e. std = M / (2 alpha),
# M = n for the periodic window.
REFERENCES = {
    0: lambda n: np.ones(n),
    1: lambda n: sw.hann(n, sym=False),
    2: lambda n: sw.hamming(n, sym=False),
    3: lambda n: sw.blackman(n, sym=False),
    4: lambda n: sw.kaiser(n, 5.0, sym=False),
    5: lambda n: sw.bartlett(n, sym=True),
    6: lambda n: sw.triang(n, sym=True),
    7: lambda n: sw.flattop(n, sym=False),
    8: lambda n: sw.gaussian(n, n / (2 * 2.5), sym=False),
    9: lambda n: sw.blackmanharris(n, sym=False),
    10: lambda n: sw.nuttall(n, sym=False),
    11: lambda n: sw.barthann(n, sym=True),
    12: lambda n: sw.bohman(n, sym=True),
    13: lambda n: sw.tukey(n, 0.5, sym=False),
}
LENGTHS = [2, 3, 4, 7, 16, 33, 256, 1001, 4096]


def tolerance(code):
    # The Kaiser window divides two float sums of 16 terms, and the Tukey
    # taper scales the float rounding of its evenly spaced x by 2 pi / ratio;
    # the others are a few float roundings of a cosine sum.
    return 1e-6 if code in (4, 13) else 4e-7


@pytest.mark.parametrize("member", list(WT), ids=lambda m: m.name)
def test_python_window_matches_reference(member, records):
    code = member.value
    for n in LENGTHS:
        w = vd.window(member, n)
        assert isinstance(w, list) and len(w) == n
        np.testing.assert_allclose(w, REFERENCES[code](n), rtol=0, atol=tolerance(code), err_msg=f"n={n}")
    records()


@pytest.mark.parametrize("code", range(9, 14))
def test_core_only_codes_match_reference(core, code):
    _, dispatch, _ = core
    for n in LENGTHS:
        np.testing.assert_allclose(dispatch(code, n), REFERENCES[code](n), rtol=0, atol=tolerance(code),
                                   err_msg=f"n={n}")


def test_symmetric_variants_match_reference(core):
    shape, _, _ = core
    sym_refs = {
        "window_createHann": sw.hann, "window_createHamm": sw.hamming,
        "window_createBlackman": sw.blackman, "window_createFlattop": sw.flattop,
        "window_createBlackmanHarris": sw.blackmanharris, "window_createBlackmanNuttall": sw.nuttall,
        "window_createKaiser": lambda n: sw.kaiser(n, 5.0),
        "window_createGauss": lambda n: sw.gaussian(n, (n - 1) / 5.0),
        "window_createTukey": lambda n: sw.tukey(n, 0.5),
    }
    for name, ref in sym_refs.items():
        for n in (5, 6, 257):
            np.testing.assert_allclose(shape(name, n, 0), ref(n), rtol=0, atol=1e-6, err_msg=f"{name} n={n}")
    # Periodic triangle and Bartlett, the variants the dispatcher does not use.
    for n in (5, 6, 64):
        np.testing.assert_allclose(shape("window_createTriang", n, 1), sw.triang(n, sym=False), atol=1e-7)
        np.testing.assert_allclose(shape("window_createBartlett", n, 1), sw.bartlett(n, sym=False), atol=1e-7)


def test_shape_parameters(core):
    shape, _, _ = core
    n = 65
    np.testing.assert_allclose(shape("window_createKaiser", n, 0, 8.6), sw.kaiser(n, 8.6), atol=2e-6)
    # alpha 1.5: std = (M / 2) / alpha.
    np.testing.assert_allclose(shape("window_createGauss", n, 0, 1.5), sw.gaussian(n, 32 / 1.5), atol=4e-7)
    np.testing.assert_allclose(shape("window_createTukey", n, 1, 0.25), sw.tukey(n, 0.25, sym=False), atol=1e-6)


# --------------------------------------------------------------------------
# Exact symmetry and the periodic construction
# --------------------------------------------------------------------------

@pytest.mark.parametrize("name", [s for s in ALL_SHAPES if s != "window_createTukey"])
def test_symmetric_variant_is_bit_exact_mirror(core, name):
    shape, _, _ = core
    for n in (2, 3, 4, 5, 6, 31, 64, 1000, 1001):
        w = bits(shape(name, n, 0))
        assert np.array_equal(w, w[::-1]), f"n={n}"


@pytest.mark.parametrize("name", ALL_SHAPES)
def test_periodic_is_leading_part_of_longer_symmetric(core, name):
    shape, _, _ = core
    for n in (2, 3, 8, 9, 100):
        assert np.array_equal(bits(shape(name, n, 1)), bits(shape(name, n + 1, 0)[:n])), f"n={n}"


# --------------------------------------------------------------------------
# Edge cases
# --------------------------------------------------------------------------

@pytest.mark.parametrize("name", ALL_SHAPES)
def test_length_one_and_non_positive(core, name):
    shape, _, _ = core
    for periodic in (0, 1):
        for param in ("none", 0.3, -2.0):
            assert shape(name, 1, periodic, param).tolist() == [1.0]
            assert shape(name, 0, periodic, param) is None
            assert shape(name, -3, periodic, param) is None


@pytest.mark.parametrize("name, n, periodic, expected", [
    ("window_createHann", 4, 1, [0.0, 0.5, 1.0, 0.5]),
    ("window_createHann", 5, 0, [0.0, 0.5, 1.0, 0.5, 0.0]),
    ("window_createBartlett", 5, 0, [0.0, 0.5, 1.0, 0.5, 0.0]),
    ("window_createTriang", 4, 0, [0.25, 0.75, 0.75, 0.25]),
    ("window_createTriang", 5, 0, [1 / 3, 2 / 3, 1.0, 2 / 3, 1 / 3]),
])
def test_small_windows(core, name, n, periodic, expected):
    shape, _, _ = core
    np.testing.assert_array_equal(shape(name, n, periodic), np.float32(expected))


@pytest.mark.parametrize("name", ["window_createBlackman", "window_createBartlettHann", "window_createBohman"])
def test_zero_end_points_are_exact(core, name):
    shape, _, _ = core
    for n in (3, 8, 101):
        sym, per = shape(name, n, 0), shape(name, n, 1)
        assert sym[0] == 0.0 and sym[-1] == 0.0 and per[0] == 0.0


def test_dispatcher_rectangular_and_unknown_codes(core):
    _, dispatch, _ = core
    for code in (0, 14, 1000, -1):
        assert dispatch(code, 7).tolist() == [1.0] * 7


def test_kaiser_defaults_and_values(core):
    shape, _, _ = core
    default = bits(shape("window_createKaiser", 33, 0))
    for beta in (5.0, 0.0, -1.0):
        assert np.array_equal(bits(shape("window_createKaiser", 33, 0, beta)), default)
    w = shape("window_createKaiser", 33, 0)
    assert w[0] == pytest.approx(1 / special.i0(5.0), rel=1e-6)
    assert w[16] == 1.0


def test_gauss_defaults_and_ends(core):
    shape, _, _ = core
    default = bits(shape("window_createGauss", 20, 0))
    for alpha in (2.5, 0.0, -3.0):
        assert np.array_equal(bits(shape("window_createGauss", 20, 0, alpha)), default)
    w = shape("window_createGauss", 21, 0)
    assert w[0] == w[-1] == pytest.approx(math.exp(-3.125), rel=1e-6)
    assert w[10] == 1.0


def test_tukey_ratios(core):
    shape, _, _ = core
    n = 16
    for periodic in (0, 1):
        p = n + periodic
        # Ratio 0: all P points are ones.
        assert shape("window_createTukey", n, periodic, 0.0, count=p).tolist() == [1.0] * p
        # Ratio 1: exactly the symmetric Hann window of P points.
        assert np.array_equal(bits(shape("window_createTukey", n, periodic, 1.0)),
                              bits(shape("window_createHann", p, 0)[:n]))
        # Out-of-range ratios (and a missing one) take 0.5.
        half = bits(shape("window_createTukey", n, periodic, 0.5))
        for ratio in ("none", 2.0, -1.0, float("nan")):
            assert np.array_equal(bits(shape("window_createTukey", n, periodic, ratio)), half)


@pytest.mark.parametrize("f1, f2, attenuation, order, beta", [
    (0.2, 0.3, 60.0, 73, 0.1102 * 51.3),
    (0.3, 0.2, 60.0, 73, 0.1102 * 51.3),
    (0.1, 0.15, 40.0, math.ceil(32.05 / (0.05 * 2.285 * math.pi)), 0.5842 * 19 ** 0.4 + 0.07886 * 19),
    (0.4, 0.5, 15.0, math.ceil(7.05 / (0.1 * 2.285 * math.pi)), 0.0),
])
def test_kaiser_order(core, f1, f2, attenuation, order, beta):
    _, _, kaiser_order = core
    got_order, got_beta = kaiser_order(f1, f2, attenuation)
    assert got_order == order
    assert got_beta == pytest.approx(beta, rel=1e-6)


@pytest.mark.parametrize("f1, f2", [(0.0, 0.3), (0.2, 1.0), (-0.1, 0.3), (0.2, 1.5), (float("nan"), 0.3)])
def test_kaiser_order_rejects_band_edges(core, f1, f2):
    _, _, kaiser_order = core
    assert kaiser_order(f1, f2, 60.0) == (-7, -7.0)


def test_kaiser_order_equal_edges_keeps_order(core):
    _, _, kaiser_order = core
    order, beta = kaiser_order(0.25, 0.25, 60.0)
    assert order == -7 and beta == pytest.approx(5.65326, rel=1e-5)


# --------------------------------------------------------------------------
# Python function: errors and records
# --------------------------------------------------------------------------

@pytest.mark.parametrize("length", [0, -5])
def test_python_rejects_non_positive_length(records, length):
    records()
    with pytest.raises(ValueError, match=r"^Window length must be positive\.$"):
        vd.window(WT.hann, length)
    assert parse_records(records()) == [
        ("Error", f"generatevarelo::dsp::windowgenerate() called with non-positive length={length}")]


@pytest.mark.parametrize("member, length", [(WT.hann, 4), (WT.rect, 3), (WT.gauss, 1), (WT.triang, 1000)])
def test_python_success_record(records, member, length):
    records()
    w = vd.window(member, length)
    assert len(w) == length
    assert parse_records(records()) == [
        ("Debug", f"generatevarelo::dsp::windowGenerated window type={member.value} length={length}")]


def test_python_small_windows(records):
    assert vd.window(WT.rect, 3) == [1.0, 1.0, 1.0]
    assert vd.window(WT.hann, 1) == [1.0]
    assert vd.window(WT.hann, 4) == [0.0, 0.5, 1.0, 0.5]
    assert vd.window(WT.bartlett, 5) == [0.0, 0.5, 1.0, 0.5, 0.0]
    assert vd.window(WT.triang, 4) == [0.25, 0.75, 0.75, 0.25]
    records()
