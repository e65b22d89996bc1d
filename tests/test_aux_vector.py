"""Float vector library: element-wise arithmetic and maps, reductions and
statistics, extremes, scaling, search and sorting, through the exported C
functions of the module's shared object.

References are NumPy float32 operations (bit-exact for + - * / and sqrt),
the process's own single-precision maths library called through ctypes for
the transcendental maps, and plain Python loops over np.float32 where a
result is defined as a float sum accumulated left to right.
"""
import ctypes as C
import math

import numpy as np
import pytest

from conftest import LIBM, as_f32p, assert_bits, bind, ip

f32 = np.float32

@pytest.fixture(scope="module")
def v(lib):
    return bind(lib, ["__v*"])


def libm(name, x):
    """Element by element through the maths library the module links."""
    fn = getattr(LIBM, name)
    return np.array([fn(float(t)) for t in x], dtype=f32)


def facc(terms):
    """float sum, one accumulator, left to right."""
    s = f32(0)
    for t in np.asarray(terms, dtype=f32):
        s = f32(s + t)
    return s


rng = np.random.default_rng(20261215)
N = 203  # odd, so vectorised loops also run their scalar tails
A = (rng.standard_normal(N) * 10).astype(f32)
B = (rng.standard_normal(N) * 3).astype(f32)
A[:4] = [0.0, -0.0, np.inf, np.nan]
B[4:7] = [0.0, -0.0, np.inf]


def run_out_modes(call, a, mode):
    """Run call(x_ptr, out_ptr) with a separate, NULL or aliased output and
    return the result; the input must survive a separate output."""
    x = a.copy()
    if mode == "out":
        out = np.full_like(a, 99.0)
        call(as_f32p(x), as_f32p(out))
        assert_bits(x, a)
        return out
    call(as_f32p(x), None if mode == "null" else as_f32p(x))
    return x


MODES = ["out", "null", "alias"]

# ---- element-wise arithmetic and maps -------------------------------------

ARITH = [
    ("__vadd", lambda L, x, o: L.__vadd(x, as_f32p(B), N, o), lambda a: a + B),
    ("__vsub", lambda L, x, o: L.__vsub(x, as_f32p(B), N, o), lambda a: a - B),
    ("__vadd_value", lambda L, x, o: L.__vadd_value(x, N, o, 0.1), lambda a: a + f32(0.1)),
    ("__vsub_value", lambda L, x, o: L.__vsub_value(x, N, o, 0.1), lambda a: a - f32(0.1)),
    ("__vmul_value", lambda L, x, o: L.__vmul_value(x, N, o, 0.7), lambda a: a * f32(0.7)),
    # division by 3 differs from multiplying by its rounded reciprocal
    ("__vdiv_value", lambda L, x, o: L.__vdiv_value(x, N, o, 3.0), lambda a: a / f32(3.0)),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("name,call,ref", ARITH, ids=[r[0] for r in ARITH])
def test_arithmetic_is_exact(v, name, call, ref, mode):
    with np.errstate(all="ignore"):
        expect = ref(A)
    assert_bits(run_out_modes(lambda x, o: call(v, x, o), A, mode), expect)


def _round_half_away(a):
    d = a.astype(np.float64)
    return np.copysign(np.floor(np.abs(d) + 0.5), d).astype(f32)


EXACT_MAPS = {"abs": np.abs, "ng": np.negative, "floor": np.floor, "ceil": np.ceil,
              "round": _round_half_away, "sqrt": np.sqrt}
LIBM_MAPS = {  # name: (input domain, float64 NumPy function)
    "cos": ((-20, 20), np.cos), "sin": ((-20, 20), np.sin), "tan": ((-1.5, 1.5), np.tan),
    "acos": ((-1, 1), np.arccos), "asin": ((-1, 1), np.arcsin), "atan": ((-50, 50), np.arctan),
    "exp": ((-30, 30), np.exp), "exp2": ((-30, 30), np.exp2), "log": ((1e-3, 1e4), np.log),
    "log10": ((1e-3, 1e4), np.log10), "log2": ((1e-3, 1e4), np.log2),
}


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("name", sorted(EXACT_MAPS))
def test_exact_maps(v, name, mode):
    a = np.concatenate([A, f32([0.5, -0.5, 2.5, -2.5, 0.49999997, 1e30, -7.0])])
    fn = getattr(v, "__v" + name)
    with np.errstate(all="ignore"):
        expect = EXACT_MAPS[name](a).astype(f32)
    assert_bits(run_out_modes(lambda x, o: fn(x, len(a), o), a, mode), expect)


@pytest.mark.parametrize("mode", ["out", "null"])
@pytest.mark.parametrize("name", sorted(LIBM_MAPS))
def test_libm_maps(v, name, mode):
    (lo, hi), npfn = LIBM_MAPS[name]
    a = rng.uniform(lo, hi, 101).astype(f32)
    got = run_out_modes(lambda x, o: getattr(v, "__v" + name)(x, len(a), o), a, mode)
    assert_bits(got, libm(name + "f", a))
    np.testing.assert_allclose(got, npfn(a.astype(np.float64)), rtol=4e-7, atol=2e-7)


def test_map_callbacks(v):
    a = A[4:60].copy()
    cb = C.CFUNCTYPE(C.c_float, C.c_float)(lambda t: 2.0 * t - 1.0)
    out = np.zeros_like(a)
    v.__vmap(as_f32p(a), len(a), cb, as_f32p(out))
    assert_bits(out, (2.0 * a.astype(np.float64) - 1.0).astype(f32))
    # the maths library's own powf as a two-argument map, in place
    pw = C.cast(LIBM.powf, C.CFUNCTYPE(C.c_float, C.c_float, C.c_float))
    x = np.abs(a)
    v.__vmap1(as_f32p(x), len(x), pw, None, 1.5)
    assert_bits(x, [LIBM.powf(float(t), 1.5) for t in np.abs(a)])


@pytest.mark.parametrize("func,cname", [("__vlog_compress", "logf"),
                                        ("__vlog10_compress", "log10f"),
                                        ("__vlog2_compress", "log2f")])
@pytest.mark.parametrize("gamma,offset,g,c", [
    (None, None, 1.0, 1.0),
    (100.0, 0.5, 100.0, 0.5),
    (-2.0, 0.0, 1.0, 1.0),  # not positive: the defaults
])
def test_log_compress(v, func, cname, gamma, offset, g, c):
    a = np.abs(A[4:90])
    gp = C.byref(C.c_float(gamma)) if gamma is not None else None
    op = C.byref(C.c_float(offset)) if offset is not None else None
    expect = libm(cname, f32(g) * a + f32(c))
    out = np.zeros_like(a)
    getattr(v, func)(as_f32p(a), gp, op, len(a), as_f32p(out))
    assert_bits(out, expect)
    x = a.copy()
    getattr(v, func)(as_f32p(x), gp, op, len(a), None)
    assert_bits(x, expect)


# ---- reductions and statistics --------------------------------------------

X = (rng.standard_normal(517) * 4 + 1.5).astype(f32)
Y = (X * f32(0.5) + rng.standard_normal(517).astype(f32)).astype(f32)


def ref_mean(a):
    return f32(facc(a) / f32(len(a)))


def ref_var(a, pop):
    d = a - ref_mean(a)
    return f32(facc(d * d) / f32(len(a) if pop else len(a) - 1))


def ref_cov(a, b, pop):
    t = (a - ref_mean(a)) * (b - ref_mean(b))
    return f32(facc(t) / f32(len(a) if pop else len(a) - 1))


def test_float_sums_follow_left_to_right_order(v):
    n = len(X)
    assert_bits(v.__vdot(as_f32p(X), as_f32p(Y), n), facc(X * Y))
    assert_bits(v.__venergy(as_f32p(X), n), facc(X * X))
    assert_bits(v.__vnorm(as_f32p(X), n), np.sqrt(facc(X * X)))
    assert_bits(v.__vmean(as_f32p(X), n), ref_mean(X))
    assert_bits(v.__vrms(as_f32p(X), n), np.sqrt(f32(facc(X * X) / f32(n))))
    # and close to the double-precision values
    x64, y64 = X.astype(np.float64), Y.astype(np.float64)
    np.testing.assert_allclose(v.__vdot(as_f32p(X), as_f32p(Y), n), x64 @ y64, rtol=1e-5)
    np.testing.assert_allclose(v.__vmean(as_f32p(X), n), x64.mean(), rtol=1e-5)
    np.testing.assert_allclose(v.__vrms(as_f32p(X), n), np.sqrt((x64 ** 2).mean()), rtol=1e-5)


def test_sum_accumulates_in_double(v):
    # large and small terms: a float accumulator would lose the small ones
    a = np.concatenate([f32([1e8]), np.full(1000, 0.25, f32), f32([-1e8])])
    expect = f32(sum(float(t) for t in a))  # double, left to right
    assert v.__vsum(as_f32p(a), len(a)) == expect == f32(250.0)
    assert_bits(v.__vsum(as_f32p(X), len(X)), f32(sum(float(t) for t in X)))


def test_sumi_wraps(v):
    a = np.array([2**31 - 1, 5, -3, 2**30], dtype=np.int32)
    expect = int(np.array(a.astype(np.int64).sum()).astype(np.int32))
    assert v.__vsumi(ip(a), 4) == expect


@pytest.mark.parametrize("pop", [0, 1])
def test_variance_family(v, pop):
    n = len(X)
    var = v.__vvar(as_f32p(X), n, pop)
    assert_bits(var, ref_var(X, pop))
    assert_bits(v.__vstd(as_f32p(X), n, pop), np.sqrt(ref_var(X, pop)))
    assert_bits(v.__vcov(as_f32p(X), as_f32p(Y), n, pop), ref_cov(X, Y, pop))
    ddof = 0 if pop else 1
    np.testing.assert_allclose(var, np.var(X.astype(np.float64), ddof=ddof), rtol=1e-5)
    np.testing.assert_allclose(v.__vcov(as_f32p(X), as_f32p(Y), n, pop),
                               np.cov(X.astype(np.float64), Y.astype(np.float64), ddof=ddof)[0, 1],
                               rtol=1e-4)


def test_corrcoef(v):
    n = len(X)
    expect = f32(ref_cov(X, Y, 0) / f32(np.sqrt(ref_var(X, 0)) * np.sqrt(ref_var(Y, 0))))
    got = v.__vcorrcoef(as_f32p(X), as_f32p(Y), n)
    assert_bits(got, expect)
    np.testing.assert_allclose(got, np.corrcoef(X.astype(np.float64), Y.astype(np.float64))[0, 1],
                               rtol=1e-5)


def test_small_variance_values(v):
    a = f32([1, 2, 3, 4])
    assert v.__vvar(as_f32p(a), 4, 0) == f32(5.0 / 3.0)
    assert v.__vvar(as_f32p(a), 4, 1) == 1.25


@pytest.mark.parametrize("n", [0, -2])
def test_reductions_on_empty_input(v, n):
    a = f32([1, 2])
    for name in ["__vdot"]:
        assert getattr(v, name)(as_f32p(a), as_f32p(a), n) == 0
    for name in ["__vsum", "__venergy", "__vnorm", "__vzcr", "__vmedian"]:
        assert getattr(v, name)(as_f32p(a), n) == 0, name
    for name in ["__vmean", "__vrms"]:
        assert math.isnan(getattr(v, name)(as_f32p(a), n)), name
    for pop in (0, 1):
        assert math.isnan(v.__vvar(as_f32p(a), n, pop))
        assert math.isnan(v.__vcov(as_f32p(a), as_f32p(a), n, pop))
    assert v.__vsumi(ip(np.array([1, 2], np.int32)), n) == 0
    assert v.__vzcr(None, 5) == 0 and v.__vmedian(None, 5) == 0


def test_zero_crossing_rate(v):
    a = f32([1, -1, 0, 1])
    assert v.__vzcr(as_f32p(a), 4) == 0.25
    assert v.__vzcr(as_f32p(a), 1) == 0
    expect = f32(np.count_nonzero(X[:-1] * X[1:] < 0) / len(X))
    assert v.__vzcr(as_f32p(X), len(X)) == expect


@pytest.mark.parametrize("n", [1, 2, 3, 4, 9, 50, 51])
def test_median_matches_numpy(v, n):
    a = rng.integers(-20, 20, n).astype(f32)  # with ties
    before = a.copy()
    assert v.__vmedian(as_f32p(a), n) == f32(np.median(a))
    assert_bits(a, before)  # the input is not sorted in place


@pytest.mark.parametrize("data,expect", [([5, 1, 3], 3), ([4, 1, 3, 2], 2.5), ([7, 9], 8)])
def test_median_examples(v, data, expect):
    assert v.__vmedian(as_f32p(f32(data)), len(data)) == expect


# ---- extremes -------------------------------------------------------------

EXTREMES = [("__vmin", np.argmin, lambda a: a), ("__vmax", np.argmax, lambda a: a),
            ("__vminabs", np.argmin, np.abs), ("__vmaxabs", np.argmax, np.abs)]


@pytest.mark.parametrize("name,argf,val", EXTREMES, ids=[e[0] for e in EXTREMES])
def test_extremes_first_index(v, name, argf, val):
    a = rng.integers(-6, 7, 80).astype(f32)  # many ties
    out = C.c_float(123.0)
    idx = getattr(v, name)(as_f32p(a), len(a), C.byref(out))
    assert idx == argf(val(a))
    assert out.value == val(a)[idx]
    assert getattr(v, name)(as_f32p(a), len(a), None) == idx


@pytest.mark.parametrize("name,argf", [("__vmini", np.argmin), ("__vmaxi", np.argmax)])
def test_int_extremes(v, name, argf):
    a = rng.integers(-1000, 1000, 77).astype(np.int32)
    out = C.c_int(5)
    idx = getattr(v, name)(ip(a), len(a), C.byref(out))
    assert idx == argf(a) and out.value == a[idx]


@pytest.mark.parametrize("data,name,idx,value", [
    ([1, 3, 3, 2], "__vmax", 1, 3),
    ([np.nan, 1, 2], "__vmax", 0, np.nan),  # NaN first stays
    ([1, np.nan, 3], "__vmax", 2, 3),       # NaN never replaces
    ([2, np.nan, -1], "__vmin", 2, -1),
    ([-4, 4, 1], "__vmaxabs", 0, 4),
    ([-4, 2, -2], "__vminabs", 1, 2),
    ([-0.5], "__vminabs", 0, 0.5),
])
def test_extreme_cases(v, data, name, idx, value):
    out = C.c_float(0)
    assert getattr(v, name)(as_f32p(f32(data)), len(data), C.byref(out)) == idx
    np.testing.assert_equal(out.value, value)


@pytest.mark.parametrize("name", [e[0] for e in EXTREMES])
def test_extremes_refuse_null_and_empty(v, name):
    out = C.c_float(7.0)
    assert getattr(v, name)(None, 4, C.byref(out)) == -1
    assert getattr(v, name)(as_f32p(f32([1])), 0, C.byref(out)) == -1
    assert getattr(v, name)(as_f32p(f32([1])), -3, C.byref(out)) == -1
    assert out.value == 7.0
    iout = C.c_int(7)
    assert v.__vmaxi(None, 3, C.byref(iout)) == -1 and iout.value == 7


# ---- scaling and normalisation --------------------------------------------

S = (rng.standard_normal(131) * 3 + 2).astype(f32)


def _std(a, pop):
    return np.sqrt(ref_var(a, pop))


SCALING = [
    ("__vminmaxscale", lambda L, x, n, o: L.__vminmaxscale(x, n, o),
     lambda a: (a - a.min()) / (a.max() - a.min())),
    ("__vmaxabsscale", lambda L, x, n, o: L.__vmaxabsscale(x, n, o),
     lambda a: a / np.abs(a).max()),
    ("__vcenterscale", lambda L, x, n, o: L.__vcenterscale(x, n, o),
     lambda a: a - ref_mean(a)),
    ("__vmeanscale", lambda L, x, n, o: L.__vmeanscale(x, n, o),
     lambda a: (a - ref_mean(a)) / (a.max() - a.min())),
    ("__vstandscale-sample", lambda L, x, n, o: L.__vstandscale(x, n, 0, o),
     lambda a: (a - ref_mean(a)) / _std(a, 0)),
    ("__vstandscale-population", lambda L, x, n, o: L.__vstandscale(x, n, 1, o),
     lambda a: (a - ref_mean(a)) / _std(a, 1)),
    ("__varctanscale", lambda L, x, n, o: L.__varctanscale(x, n, o),
     lambda a: (libm("atanf", a).astype(np.float64) / 1.5707963267948966).astype(f32)),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("name,call,ref", SCALING, ids=[s[0] for s in SCALING])
def test_scaling(v, name, call, ref, mode):
    got = run_out_modes(lambda x, o: call(v, x, len(S), o), S, mode)
    assert_bits(got, ref(S))


DEGENERATE = [s for s in SCALING if s[0] not in ("__vcenterscale", "__varctanscale")]


@pytest.mark.parametrize("name,call,ref", DEGENERATE, ids=[s[0] for s in DEGENERATE])
def test_scaling_of_constant_writes_nothing(v, name, call, ref):
    a = np.full(9, 0.0 if "maxabs" in name else 3.0, f32)
    out = np.full_like(a, 99.0)
    call(v, as_f32p(a), len(a), as_f32p(out))
    assert (out == 99.0).all()


@pytest.mark.parametrize("data,median,q1,q3", [
    ([1, 2, 3, 4, 10], 3, 1.5, 7),
    ([1, 2, 4, 8], 3, 1.5, 6),
    ([1, 2, 3, 5, 8, 13, 21], 5, 2, 13),
    ([1, 2, 5], 2, 1, 5),  # n = 3: whole positions a[0], a[1], a[2]
])
def test_robustscale_positions(v, data, median, q1, q3):
    a = f32(data)
    run = run_out_modes(lambda x, o: v.__vrobustscale(x, len(a), o), a, "out")
    assert_bits(run, (a - f32(median)) / (f32(q3) - f32(q1)))


def test_robustscale_matches_weibull_quantiles(v):
    a = np.sort(rng.standard_normal(23).astype(f32))  # n + 1 divisible by 4
    q1, med, q3 = np.quantile(a, [0.25, 0.5, 0.75], method="weibull")
    x = a.copy()
    v.__vrobustscale(as_f32p(x), len(a), None)
    assert_bits(x, (a - f32(med)) / (f32(q3) - f32(q1)))


@pytest.mark.parametrize("data", [[5.0], [1.0, 2.0], [2.0, 2.0, 2.0, 2.0]])
def test_robustscale_refuses_short_or_flat_input(v, data):
    a = f32(data)
    out = np.full_like(a, 99.0)
    v.__vrobustscale(as_f32p(a), len(a), as_f32p(out))
    assert (out == 99.0).all()
    before = a.copy()
    v.__vrobustscale(as_f32p(a), len(a), None)
    assert_bits(a, before)


def _pnorm(a, p):
    return LIBM.powf(float(facc([LIBM.powf(float(abs(t)), p) for t in a])), float(f32(1) / f32(p)))


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("ntype,p,norm", [
    (0, 1.0, lambda a: facc(np.abs(a))),
    (0, 2.0, lambda a: np.sqrt(facc(a * a))),
    (0, 3.0, lambda a: _pnorm(a, 3.0)),
    (0, 0.5, lambda a: _pnorm(a, 0.5)),
    (1, 0.0, lambda a: np.abs(a).max()),
    (2, 0.0, lambda a: np.abs(a).min()),
    (-5, 0.0, lambda a: np.abs(a).min()),
])
def test_normalize(v, ntype, p, norm, mode):
    got = run_out_modes(lambda x, o: v.__vnormalize(x, len(S), ntype, o, p), S, mode)
    assert_bits(got, S / f32(norm(S)))


@pytest.mark.parametrize("data,ntype,p,expect", [
    ([1, -3], 0, 1.0, [0.25, -0.75]),
    ([2, -4], 2, 0.0, [1, -2]),
    ([3, -4], 0, 2.0, [0.6, -0.8]),
    ([0, 0], 0, 2.0, None),
    ([0, 5], 2, 0.0, None),  # smallest magnitude 0: nothing written
])
def test_normalize_cases(v, data, ntype, p, expect):
    a = f32(data)
    out = np.full_like(a, 99.0)
    v.__vnormalize(as_f32p(a), len(a), ntype, as_f32p(out), p)
    if expect is None:
        assert (out == 99.0).all()
    else:
        np.testing.assert_allclose(out, expect, rtol=1e-6)


# Every writer must leave its arrays alone for lengths of 0 and below.
WRITERS = [
    lambda L, x, n, o: L.__vadd(x, x, n, o),
    lambda L, x, n, o: L.__vsub(x, x, n, o),
    lambda L, x, n, o: L.__vdiv_value(x, n, o, 2.0),
    lambda L, x, n, o: L.__vsqrt(x, n, o),
    lambda L, x, n, o: L.__vcos(x, n, o),
    lambda L, x, n, o: L.__vlog_compress(x, None, None, n, o),
    lambda L, x, n, o: L.__vminmaxscale(x, n, o),
    lambda L, x, n, o: L.__vmaxabsscale(x, n, o),
    lambda L, x, n, o: L.__vcenterscale(x, n, o),
    lambda L, x, n, o: L.__vmeanscale(x, n, o),
    lambda L, x, n, o: L.__vstandscale(x, n, 1, o),
    lambda L, x, n, o: L.__vrobustscale(x, n, o),
    lambda L, x, n, o: L.__varctanscale(x, n, o),
    lambda L, x, n, o: L.__vnormalize(x, n, 0, o, 2.0),
    lambda L, x, n, o: L.__vsort(x, n, 0, o),
]


@pytest.mark.parametrize("n", [0, -1])
@pytest.mark.parametrize("k", range(len(WRITERS)))
def test_nonpositive_length_writes_nothing(v, k, n):
    a = f32([3, 1, 2])
    out = np.full_like(a, 99.0)
    WRITERS[k](v, as_f32p(a), n, as_f32p(out))
    WRITERS[k](v, as_f32p(a), n, None)
    assert (out == 99.0).all() and (a == f32([3, 1, 2])).all()


# ---- search ---------------------------------------------------------------

@pytest.mark.parametrize("target,idx", [
    (2.0, 1), (2.0000005, 1), (2.000002, -1), (-7.5, 3), (100.0, -1), (np.nan, -1),
])
def test_index_within_tolerance(v, target, idx):
    a = f32([1.0, 2.0, 3.0, -7.5, 2.0])
    assert v.__vindex(as_f32p(a), 5, target) == idx
    assert v.__vhas(as_f32p(a), 5, target) == (idx >= 0)


def test_index_int_and_empty(v):
    a = np.array([4, -2, 9, -2], np.int32)
    assert v.__vindexi(ip(a), 4, -2) == 1 and v.__vhasi(ip(a), 4, -2) == 1
    assert v.__vindexi(ip(a), 4, 5) == -1 and v.__vhasi(ip(a), 4, 5) == 0
    assert v.__vindexi(ip(a), 0, 4) == -1 and v.__vindexi(None, 4, 4) == -1
    assert v.__vindex(None, 3, 1.0) == -1 and v.__vhas(as_f32p(f32([1])), 0, 1.0) == 0


# ---- sorting --------------------------------------------------------------

@pytest.mark.parametrize("desc", [0, 1])
def test_sort_and_sorti(v, desc):
    a = rng.integers(-30, 30, 97).astype(f32)
    expect = np.sort(a)[::-1] if desc else np.sort(a)
    out = np.zeros_like(a)
    src = a.copy()
    v.__vsort(as_f32p(src), len(a), desc, as_f32p(out))
    assert_bits(out, expect)
    assert_bits(src, a)  # copied first, the input kept
    v.__vsort(as_f32p(src), len(a), desc, None)
    assert_bits(src, expect)
    ia = a.astype(np.int32)
    v.__vsorti(ip(ia), len(a), desc, None)
    np.testing.assert_array_equal(ia, expect.astype(np.int32))


@pytest.mark.parametrize("desc", [0, 1])
def test_correlated_sort_moves_companions_with_key(v, desc):
    key = rng.integers(-10, 10, 60).astype(f32)  # duplicate keys
    n = len(key)
    pos = np.arange(n)
    c1, c2, c3 = pos.astype(f32), (pos * 2).astype(f32), (pos * 3).astype(np.int32)
    k = key.copy()
    v.__vcorrsort1(as_f32p(k), as_f32p(c1), as_f32p(c2), ip(c3), n, desc)
    perm = c1.astype(int)
    assert sorted(perm) == list(range(n))
    assert_bits(k, key[perm])  # each companion entry still belongs to its key
    assert_bits(k, np.sort(key)[::-1] if desc else np.sort(key))
    np.testing.assert_array_equal(c2, perm * 2)
    np.testing.assert_array_equal(c3, perm * 3)
    # __vcorrsort performs the same swaps; companions are optional
    k2, d1 = key.copy(), pos.astype(f32)
    v.__vcorrsort(as_f32p(k2), None, as_f32p(d1), n, desc)
    assert_bits(k2, k)
    assert_bits(d1, c1)


def test_sort_cases(v):
    k, c = f32([3, 1, 2]), f32([30, 10, 20])
    v.__vcorrsort(as_f32p(k), as_f32p(c), None, 3, 0)
    assert list(k) == [1, 2, 3] and list(c) == [10, 20, 30]
    # a NaN never causes a swap: one in front stays there
    k = f32([np.nan, 3, 1])
    v.__vsort(as_f32p(k), 3, 0, None)
    assert np.isnan(k[0]) and list(k[1:]) == [1, 3]
