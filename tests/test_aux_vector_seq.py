"""Float vector library: generation, copying, selection, conversion, sequence
operations and the debug printer, through the exported C functions.

References are NumPy/SciPy, with the float32 order of operations reproduced
where a result is defined operation by operation.
"""
import ctypes as C

import numpy as np
import pytest
from numpy.lib.stride_tricks import sliding_window_view
from scipy.signal import medfilt

from c_api import VectorSelector
from conftest import LIBC, LIBM, as_f32p, assert_bits, bind, ip, take

F = C.POINTER(C.c_float)
f32 = np.float32


@pytest.fixture(scope="module")
def v(lib):
    return bind(lib, ["__v*"])


rng = np.random.default_rng(7)

# ---- generation -----------------------------------------------------------

@pytest.mark.parametrize("length,kind,start,stop", [(9, 0, -2.0, 3.0), (8, 1, 0.0, 1.5), (1, 0, 2.0, 5.0)])
def test_logspace(v, length, kind, start, stop):
    lin = take(v.__vlinspace(length, kind, start, stop), length)
    got = take(v.__vlogspace(length, kind, start, stop), length)
    assert lin is not None and got is not None
    assert_bits(got, [LIBM.powf(10.0, float(t)) for t in lin])
    np.testing.assert_allclose(got, np.logspace(start, stop, length, endpoint=(kind == 0)), rtol=2e-6)


@pytest.mark.parametrize("start,stop,step", [(0.0, 1.0, 0.3), (-3.0, 7.5, 0.25), (1.0, 2.0, 5.0), (-1.0, 1.0, 0.001)])
def test_arange(v, start, stop, step):
    out = F()
    n = v.__varange(C.byref(out), start, stop, step)
    s, b, e = f32(step), f32(start), f32(stop)
    count = int(np.ceil((e - b) / s))
    assert n == count == len(np.arange(start, stop, step))
    assert out
    assert_bits(take(out, n), np.arange(n).astype(f32) * s + b)


@pytest.mark.parametrize("start,stop,step", [
    (1.0, 1.0, 0.5), (2.0, 1.0, 0.5),              # empty range
    (0.0, 1.0, 0.0), (0.0, 1.0, -0.5), (0.0, 1.0, np.nan),  # refused steps
    (np.nan, 1.0, 0.5), (0.0, np.inf, 1.0),        # no usable count
    (-3e38, 3e38, 1.0), (0.0, 1.0, 1e-38),         # count beyond int
])
def test_arange_refusals(v, start, stop, step):
    out = F(C.c_float(42.0))
    before = C.cast(out, C.c_void_p).value
    assert v.__varange(C.byref(out), start, stop, step) == 0
    assert C.cast(out, C.c_void_p).value == before  # nothing stored
    assert v.__varange(None, 0.0, 1.0, 0.5) == 0


def test_fill_and_copy(v):
    a = np.zeros(13, f32)
    v.__vfill(as_f32p(a), 12, -1.25)
    assert (a[:12] == -1.25).all() and a[12] == 0
    src = rng.standard_normal(13).astype(f32)
    v.__vcopy(as_f32p(a), as_f32p(src), 11)
    assert_bits(a[:11], src[:11])
    assert a[11] == -1.25


# ---- selection ------------------------------------------------------------

A = rng.standard_normal(10).astype(f32)


def selector(num, idx=None):
    arr = np.asarray(idx if idx is not None else [], np.int32)
    sel = VectorSelector(num, ip(arr) if idx is not None else None)
    sel._keep = arr
    return sel


@pytest.mark.parametrize("num,idx,expect", [
    (4, [3, 0, 9, 3], A[[3, 0, 9, 3]]),
    (0, None, A),
    (-1, None, A[::-1]),
    (-7, None, A[::-1]),   # any negative count: the whole vector reversed
])
def test_get_and_set(v, num, idx, expect):
    got = take(v.__vget(as_f32p(A), len(A), C.byref(selector(num, idx))), len(expect))
    assert got is not None
    assert_bits(got, expect)
    a = np.zeros_like(A)
    vals = rng.standard_normal(len(expect)).astype(f32)
    v.__vset(as_f32p(a), len(a), C.byref(selector(num, idx)), as_f32p(vals))
    ref = np.zeros_like(A)
    if num > 0:
        ref[np.asarray(idx)] = vals  # the last write to a repeated index wins
    elif num == 0:
        ref[:] = vals
    else:
        ref[::-1] = vals
    assert_bits(a, ref)


@pytest.mark.parametrize("num,idx", [(2, [1, 10]), (1, [-1]), (3, None)])
def test_get_and_set_refuse_bad_indexes(v, num, idx):
    sel = selector(num, idx)
    assert not v.__vget(as_f32p(A), len(A), C.byref(sel))
    a = A.copy()
    vals = np.full(3, 5.0, f32)
    v.__vset(as_f32p(a), len(a), C.byref(sel), as_f32p(vals))
    assert_bits(a, A)


def test_null_selector(v):
    assert not v.__vget(as_f32p(A), len(A), None)
    a = A.copy()
    v.__vset(as_f32p(a), len(a), None, as_f32p(A))
    assert_bits(a, A)


# ---- conversion, repetition, concatenation --------------------------------

def test_float_to_int_floors(v):
    a = np.concatenate([f32([-1.5, 1.5, -0.0, 2147483520.0, -2147483648.0]),
                        (rng.standard_normal(50) * 1e4).astype(f32)])
    out = np.zeros(len(a), np.int32)
    v.__vf2i(as_f32p(a), len(a), ip(out))
    np.testing.assert_array_equal(out, np.floor(a).astype(np.int32))
    assert list(out[:2]) == [-2, 1]


def test_float_to_int_out_of_range(v):
    a = f32([np.nan, np.inf, -np.inf, 3e9, -3e9])
    out = np.zeros(5, np.int32)
    v.__vf2i(as_f32p(a), 5, ip(out))
    assert (out == np.iinfo(np.int32).min).all()
    v.__vf2i(None, 5, ip(out))
    v.__vf2i(as_f32p(a), 5, None)


def test_int_to_float(v):
    a = np.concatenate([np.array([16777217, -2**31, 2**31 - 1], np.int32),
                        rng.integers(-2**31, 2**31 - 1, 40).astype(np.int32)])
    out = np.zeros(len(a), f32)
    v.__vi2f(ip(a), len(a), as_f32p(out))
    assert_bits(out, a.astype(f32))
    v.__vi2f(None, 3, as_f32p(out))
    v.__vi2f(ip(a), 3, None)


@pytest.mark.parametrize("n,times", [(5, 3), (1, 4), (7, 1), (5, 0), (0, 3), (4, -2)])
def test_repeat(v, n, times):
    a = rng.standard_normal(max(n, 1)).astype(f32)
    size = n * times if n > 0 and times > 0 else 0
    out = np.full(size + 2, 99.0, f32)  # two guard elements
    v.__vrepeat(as_f32p(a), n, times, as_f32p(out))
    assert_bits(out[:size], np.tile(a[:n], max(times, 0)) if size else [])
    assert (out[size:] == 99.0).all()
    v.__vrepeat(as_f32p(a), n, times, None)


@pytest.mark.parametrize("na,nb", [(3, 4), (0, 2), (3, 0), (-2, 2), (2, -1)])
def test_concat(v, na, nb):
    a, b = f32([1, 2, 3]), f32([10, 20, 30, 40])
    ua, ub = max(na, 0), max(nb, 0)
    out = np.full(ua + ub + 2, 99.0, f32)
    v.__vconcat(as_f32p(a), as_f32p(b), na, nb, as_f32p(out))
    assert_bits(out, np.concatenate([a[:ua], b[:ub], [99.0, 99.0]]))
    v.__vconcat(as_f32p(a), as_f32p(b), na, nb, None)


# ---- sequence operations --------------------------------------------------

S = (rng.standard_normal(64) * 5).astype(f32)


@pytest.mark.parametrize("lag", [None, 1, 2, 5, 63, 64, 100])
def test_lagged_difference(v, lag):
    out = np.full(len(S), 99.0, f32)
    lp = C.byref(C.c_int(lag)) if lag is not None else None
    v.__vdiff2(as_f32p(S), len(S), lp, as_f32p(out))
    L = lag or 1
    ref = np.zeros_like(S)
    ref[L:] = S[L:] - S[:-L] if L < len(S) else []
    assert_bits(out, ref)


def test_lagged_difference_cases(v):
    a = f32([1, 4, 9, 16])
    out = np.zeros(4, f32)
    v.__vdiff2(as_f32p(a), 4, C.byref(C.c_int(2)), as_f32p(out))
    assert list(out) == [0, 0, 8, 12]
    for lag in (0, -3):
        out[:] = 99.0
        v.__vdiff2(as_f32p(a), 4, C.byref(C.c_int(lag)), as_f32p(out))
        assert (out == 99.0).all()
    v.__vdiff2(as_f32p(a), 4, None, None)


@pytest.mark.parametrize("n", [2, 3, 64])
def test_gradient(v, n):
    a = S[:n]
    out = np.zeros(n, f32)
    v.__vgradient(as_f32p(a), n, 1, as_f32p(out))
    assert_bits(out, np.gradient(a))  # same float32 operations as NumPy's
    ref = out.copy()
    ref[0] = f32(2) * ref[0] - ref[1]
    ref[-1] = f32(2) * ref[-1] - ref[-2]
    v.__vgradient(as_f32p(a), n, 2, as_f32p(out))
    assert_bits(out, ref)
    if n >= 3:
        np.testing.assert_allclose(out, np.gradient(a.astype(np.float64), edge_order=2), atol=1e-5)


def test_gradient_cases(v):
    a = f32([1, 4, 9, 16])
    out = np.zeros(4, f32)
    v.__vgradient(as_f32p(a), 4, 1, as_f32p(out))
    assert list(out) == [3, 4, 6, 7]
    v.__vgradient(as_f32p(a), 4, 2, as_f32p(out))
    assert list(out) == [2, 4, 6, 8]
    out[:] = 99.0
    v.__vgradient(as_f32p(a), 1, 1, as_f32p(out))
    assert (out == 99.0).all()


def test_unwrap_matches_numpy(v):
    steps = rng.uniform(-9, 9, 300)
    phase = np.angle(np.exp(1j * np.cumsum(steps))).astype(f32)
    phase[50:53] = [10.0, -30.0, 100.0]  # jumps of several turns
    out = np.zeros_like(phase)
    v.__vunwrap(as_f32p(phase), len(phase), as_f32p(out))
    np.testing.assert_allclose(out, np.unwrap(phase.astype(np.float64)), rtol=1e-6, atol=1e-5)
    assert (np.abs(np.diff(out.astype(np.float64))) <= np.pi + 1e-5).all()
    x = phase.copy()
    v.__vunwrap(as_f32p(x), len(x), None)
    assert_bits(x, out)


def test_unwrap_cases(v):
    a = f32([3.0, -3.0, -2.9])
    v.__vunwrap(as_f32p(a), 3, None)
    assert_bits(a, [3.0, f32(-3.0 + 2 * np.pi), f32(float(f32(-2.9)) + 2 * np.pi)])
    one = f32([5.0])
    out = np.zeros(1, f32)
    v.__vunwrap(as_f32p(one), 1, as_f32p(out))
    assert out[0] == 5.0
    v.__vunwrap(None, 3, None)
    a = f32([1.0, np.nan, np.inf, 2.0])  # stays defined on non-finite input
    v.__vunwrap(as_f32p(a), 4, None)
    assert a[0] == 1.0 and np.isnan(a[1:]).all()


def test_interp_linear_matches_numpy_inside(v):
    x = np.sort(rng.uniform(-5, 5, 40)).astype(f32)
    y = rng.standard_normal(40).astype(f32)
    nx = np.sort(rng.uniform(x[0], x[-1], 200)).astype(f32)
    out = np.zeros_like(nx)
    v.__vinterp_linear(as_f32p(x), as_f32p(y), 40, as_f32p(nx), len(nx), as_f32p(out))
    np.testing.assert_allclose(out, np.interp(nx, x, y), rtol=1e-5, atol=1e-5)
    # the exact float32 formula of the segment found for each point
    j = np.clip(np.searchsorted(x, nx, side="left") - 1, 0, 38)
    ref = (nx - x[j]) * (y[j + 1] - y[j]) / (x[j + 1] - x[j]) + y[j]
    assert_bits(out, ref)


@pytest.mark.parametrize("x,y,nx,expect", [
    ([0, 1], [0, 10], [-1, 0.5, 2], [-10, 5, 10]),
    ([0, 1, 2], [0, 10, 0], [1, 1.5], [10, 5]),   # a knot stays in the lower segment
    ([0, 1, 2], [5, 6, 7], [3, 0.5], [7, 7]),     # past the end: the rest is y[n-1]
    ([3], [4], [-1, 3, 9], [4, 4, 4]),            # one point: constant
])
def test_interp_linear_cases(v, x, y, nx, expect):
    x, y, nx = f32(x), f32(y), f32(nx)
    out = np.zeros_like(nx)
    v.__vinterp_linear(as_f32p(x), as_f32p(y), len(x), as_f32p(nx), len(nx), as_f32p(out))
    assert list(out) == expect


@pytest.mark.parametrize("n,m", [(0, 3), (3, 0), (-1, 3), (3, -2)])
def test_interp_linear_writes_nothing_when_empty(v, n, m):
    x = f32([0, 1, 2])
    out = np.full(3, 99.0, f32)
    v.__vinterp_linear(as_f32p(x), as_f32p(x), n, as_f32p(x), m, as_f32p(out))
    assert (out == 99.0).all()


def _maxfilter_ref(a, w):
    h = w // 2
    padded = np.concatenate([np.full(h, -np.inf), a, np.full(w - h - 1, -np.inf)])
    return sliding_window_view(padded, w).max(axis=1).astype(f32)


@pytest.mark.parametrize("w", [1, 2, 3, 4, 7, 64, 200])
def test_max_filter(v, w):
    out = np.zeros_like(S)
    v.__vmaxfilter(as_f32p(S), len(S), w, as_f32p(out))
    assert_bits(out, _maxfilter_ref(S, w))


@pytest.mark.filterwarnings("ignore:kernel_size exceeds")
@pytest.mark.parametrize("w", [3, 5, 9, 63, 129])
def test_median_filter(v, w):
    out = np.zeros_like(S)
    v.__vmedianfilter(as_f32p(S), len(S), w, as_f32p(out))
    assert_bits(out, medfilt(S, w))


@pytest.mark.parametrize("func,w", [("__vmaxfilter", 0), ("__vmaxfilter", -3),
                                    ("__vmedianfilter", 4), ("__vmedianfilter", 1),
                                    ("__vmedianfilter", -3)])
def test_filters_refuse_widths(v, func, w):
    out = np.full_like(S, 99.0)
    getattr(v, func)(as_f32p(S), len(S), w, as_f32p(out))
    assert (out == 99.0).all()
    getattr(v, func)(as_f32p(S), len(S), 3, None)
    getattr(v, func)(as_f32p(S), 0, 3, as_f32p(out))
    assert (out == 99.0).all()


def test_filter_cases(v):
    a = f32([1, 5, 2, 0])
    out = np.zeros(4, f32)
    v.__vmaxfilter(as_f32p(a), 4, 3, as_f32p(out))
    assert list(out) == [5, 5, 5, 2]
    v.__vmaxfilter(as_f32p(a), 4, 2, as_f32p(out))
    assert list(out) == [1, 5, 5, 2]
    b, out = f32([3, 1, 2]), np.zeros(3, f32)
    v.__vmedianfilter(as_f32p(b), 3, 3, as_f32p(out))
    assert list(out) == [1, 2, 1]


# ---- debug printer --------------------------------------------------------

@pytest.mark.parametrize("data,verbose,text", [
    ([1, 2], 0, "vector([1.000000, 2.000000])\n"),
    ([-0.5], 0, "vector([-0.500000])\n"),
    ([], 0, "vector([])\n"),
    ([1, 2.5], 1, "vector is:\n\t0:1.000000 ,1:2.500000 ,"),
])
def test_debug_print(v, capfd, data, verbose, text):
    a = f32(data) if data else f32([7.0])
    capfd.readouterr()
    v.__vdebug(as_f32p(a), len(data), verbose)
    LIBC.fflush(None)
    assert capfd.readouterr().out == text
