"""Matrix library of the auxiliary C API, called through ctypes.

Every output buffer carries a tail of sentinels that must survive the call,
so a write past the result is caught as well as a wrong value.
"""
import ctypes

import numpy as np
import pytest

import c_api
from c_api import MatrixSelector
from conftest import LIBC, as_f32p, bind, c_floats, ip

SENT = np.float32(-12345.5)
GUARD = 8


# The matrix functions, and the vector functions used as per-line references.
FUNCTIONS = ["__m*", "__vvar", "__vstd", "__vcov", "__vcorrcoef", "__vzcr", "__vrms", "__venergy", "__vmedian",
             "__vunwrap", "__vmaxfilter", "__vmedianfilter"]


class Api:
    """The C functions by name without the leading underscores (m.mdot ...)."""

    def __init__(self, lib):
        bind(lib, FUNCTIONS)
        for name in c_api.SIGNATURES:
            if name.startswith("__m") or name in FUNCTIONS:
                setattr(self, name[2:], getattr(lib, name))


@pytest.fixture(scope="module")
def m(lib):
    return Api(lib)


def f32(x):
    return np.ascontiguousarray(np.asarray(x, dtype=np.float32))


def rnd(shape, seed=0):
    return f32(np.random.default_rng(seed).standard_normal(shape))


def guarded(n, fill=SENT):
    """An output of n floats followed by a sentinel tail."""
    return np.concatenate([np.full(n, fill, np.float32), np.full(GUARD, SENT, np.float32)])


def body(buf):
    """The result part of a guarded buffer; asserts the tail is intact."""
    assert (buf[-GUARD:] == SENT).all(), "write past the result"
    return buf[:-GUARD]


def untouched(buf):
    return bool((buf == SENT).all())


def ordered_dot(opa, opb):
    """Float products, added in double in inner-index order, rounded once."""
    prods = (opa[:, :, None] * opb[None, :, :]).astype(np.float64)
    return np.cumsum(prods, axis=1)[:, -1, :].astype(np.float32)


# ---------------------------------------------------------------- products

# kind -> (op(A), op(B)) from the stored A and B
KINDS = {
    0: lambda a, b: (a, b),
    1: lambda a, b: (a, b.T),
    2: lambda a, b: (a.T, b),
    3: lambda a, b: (a.T, b.T),
}


@pytest.mark.parametrize("kind", [None, 0, 1, 2, 3, 7])
@pytest.mark.parametrize("rows,inner,cols", [(1, 1, 1), (3, 5, 4), (7, 33, 300), (2, 1, 17)])
def test_mdot2_kinds_match_numpy_dot(m, kind, rows, inner, cols):
    k = 3 if kind not in (None, 0, 1, 2) else (kind or 0)
    opa, opb = rnd((rows, inner), 1), rnd((inner, cols), 2)
    a = f32(opa.T) if k in (2, 3) else opa
    b = f32(opb.T) if k in (1, 3) else opb
    out = guarded(rows * cols)
    kp = None if kind is None else ip(np.array([kind], np.int32))
    rc = m.mdot2(as_f32p(a), as_f32p(b), *a.shape, *b.shape, kp, as_f32p(out))
    got = body(out).reshape(rows, cols)
    assert rc == 0
    np.testing.assert_array_equal(got, ordered_dot(opa, opb))
    ref = np.dot(opa.astype(np.float64), opb.astype(np.float64))
    np.testing.assert_allclose(got, ref, rtol=1e-5, atol=1e-5 * np.sqrt(inner))
    # the two fixed-kind entry points agree with their kinds
    if k in (0, 1):
        out2 = guarded(rows * cols)
        (m.mdot if k == 0 else m.mdot1)(as_f32p(a), as_f32p(b), *a.shape, *b.shape, as_f32p(out2))
        np.testing.assert_array_equal(body(out2).reshape(rows, cols), got)


def test_products_examples_and_refusals(m):
    a, b = f32([[1, 2], [3, 4]]), f32([[5], [6]])
    out = guarded(2)
    m.mdot(as_f32p(a), as_f32p(b), 2, 2, 2, 1, as_f32p(out))
    assert body(out).tolist() == [17, 39]
    # B with 3 rows does not fit: nothing written
    b3 = f32([[5], [6], [7]])
    for fn in (m.mdot, m.mdot1):
        out = guarded(4)
        fn(as_f32p(a), as_f32p(b3), 2, 2, 3, 1, as_f32p(out))
        assert untouched(out)
    out = guarded(4)
    assert m.mdot2(as_f32p(a), as_f32p(a), 2, 2, 2, 2, ip(np.array([2], np.int32)), as_f32p(out)) == 0
    assert body(out).tolist() == [10, 14, 14, 20]
    big, out = rnd((3, 3)), guarded(9)
    assert m.mdot2(as_f32p(a), as_f32p(big), 2, 2, 3, 3, ip(np.array([1], np.int32)), as_f32p(out)) == -1
    assert untouched(out)
    assert m.mdot2(as_f32p(a), as_f32p(a), 2, 2, 2, 2, None, None) == -1


@pytest.mark.parametrize("kind", [0, 1, 2, 3])
def test_products_with_empty_inner_dimension_give_zeros(m, kind):
    # op(A) is 3 x 0 and op(B) 0 x 2 for every kind
    sa = (0, 3) if kind in (2, 3) else (3, 0)
    sb = (2, 0) if kind in (1, 3) else (0, 2)
    dummy, out = f32([0]), guarded(6)
    rc = m.mdot2(as_f32p(dummy), as_f32p(dummy), *sa, *sb, ip(np.array([kind], np.int32)), as_f32p(out))
    assert rc == 0 and body(out).tolist() == [0] * 6
    # empty outer dimension: nothing to write
    out = guarded(6)
    m.mdot(as_f32p(dummy), as_f32p(dummy), 0, 2, 2, 3, as_f32p(out))
    assert untouched(out)


# ------------------------------------------------- element-wise arithmetic

BCAST = {
    "madd_vector": np.add,
    "msub_vector": np.subtract,
    "mmul_vector": np.multiply,
    "mdiv_vector": lambda x, w: np.where(x == 0, x, x / w),
}


@pytest.mark.parametrize("name", sorted(BCAST))
@pytest.mark.parametrize("per_column", [0, 1])
@pytest.mark.parametrize("by_row", [0, 3])
@pytest.mark.parametrize("in_place", [False, True])
def test_broadcast_arithmetic(m, name, per_column, by_row, in_place):
    a = rnd((5, 7), 3)
    a[1, 2] = a[4, 0] = 0.0
    v = rnd(7 if per_column else 5, 4)
    v[3 if per_column else 1] = 0.0  # x / 0 for non-zero x, 0 stays 0
    w = v[None, :] if per_column else v[:, None]
    with np.errstate(divide="ignore", invalid="ignore"):
        ref = BCAST[name](a, w).astype(np.float32)
    src = a.copy()
    out = None if in_place else guarded(35)
    getattr(m, name)(as_f32p(src), as_f32p(v), per_column, 5, 7, by_row, None if in_place else as_f32p(out))
    got = src if in_place else body(out).reshape(5, 7)
    np.testing.assert_array_equal(got, ref)


def test_elementwise_examples(m):
    a, v, out = f32([[0, 2], [4, 0]]), f32([2, 4]), guarded(4)
    m.mdiv_vector(as_f32p(a), as_f32p(v), 1, 2, 2, 1, as_f32p(out))
    assert body(out).tolist() == [0, 0.5, 2, 0]
    a, b, out = rnd((3, 4), 5), rnd((3, 4), 6), guarded(12)
    m.msub(as_f32p(a), as_f32p(b), 3, 4, as_f32p(out))
    np.testing.assert_array_equal(body(out), (a - b).ravel())
    src = a.copy()
    m.mmul_value(as_f32p(src), 3, 4, None, 1.5)
    np.testing.assert_array_equal(src, a * np.float32(1.5))
    # empty shapes write nothing
    out = guarded(4)
    m.madd_vector(as_f32p(a), as_f32p(v), 1, 0, 2, 1, as_f32p(out))
    m.msub(as_f32p(a), as_f32p(b), 2, -2, as_f32p(out))
    assert untouched(out)


# --------------------------------------------------------------- reductions

def seq_sum(x, axis=None):
    """Sum in double in index order, rounded to float once."""
    x = x.astype(np.float64)
    if axis is None:
        return np.float32(np.cumsum(x.ravel())[-1]) if x.size else np.float32(0)
    return np.cumsum(x, axis=axis).take(-1, axis=axis).astype(np.float32)


@pytest.mark.parametrize("axis", [0, 1, 2, -1])
@pytest.mark.parametrize("shape", [(2, 3), (9, 300), (1, 5), (5, 1)])
def test_sum_and_mean(m, axis, shape):
    a = f32(rnd(shape, 7) * 1000)
    M, N = shape
    if axis in (0, 1):
        s = seq_sum(a, axis)
        mean = s / np.float32(M if axis == 0 else N)
    else:
        s = np.array([seq_sum(a)])
        mean = s / np.float32(M * N)
    for fn, ref in ((m.msum, s), (m.mmean, mean)):
        out = guarded(len(ref))
        fn(as_f32p(a), M, N, axis, as_f32p(out))
        np.testing.assert_array_equal(body(out), ref)


def test_sum_examples_and_empty(m):
    a = f32([[1, 2, 3], [4, 5, 6]])
    for axis, fn, ref in [(0, m.msum, [5, 7, 9]), (1, m.msum, [6, 15]), (2, m.msum, [21]), (1, m.mmean, [2, 5])]:
        out = guarded(len(ref))
        fn(as_f32p(a), 2, 3, axis, as_f32p(out))
        assert body(out).tolist() == ref
    # no rows: three column sums of 0; the whole-matrix mean is 0/0
    out = guarded(3)
    m.msum(as_f32p(a), 0, 3, 0, as_f32p(out))
    assert body(out).tolist() == [0, 0, 0]
    out = guarded(1)
    m.mmean(as_f32p(a), -2, -3, 2, as_f32p(out))
    assert np.isnan(body(out)[0])
    # columns of no rows and rows of no columns, negative lengths included,
    # have the mean 0/0 as the vector mean does
    for M, N, axis, n in [(0, 3, 0, 3), (-2, 3, 0, 3), (2, 0, 1, 2), (2, -4, 1, 2)]:
        out = guarded(n)
        m.mmean(as_f32p(a), M, N, axis, as_f32p(out))
        assert np.isnan(body(out)).all()


@pytest.mark.parametrize("is_max", [True, False])
@pytest.mark.parametrize("axis", [0, 1, 2, -1])
def test_extremes(m, is_max, axis):
    # ties, and a NaN that never replaces the running extreme
    a = f32([[1, 9, 9, -4], [9, 2, -4, np.nan], [9, -4, 5, 0]])
    M, N = a.shape
    fn = m.mmax if is_max else m.mmin
    pick = np.nanargmax if is_max else np.nanargmin
    if axis == 0:
        idx = [pick(a[:, c]) for c in range(N)]
        vals = [a[i, c] for c, i in enumerate(idx)]
    elif axis == 1:
        idx = [pick(a[r]) for r in range(M)]
        vals = [a[r, i] for r, i in enumerate(idx)]
    else:
        idx = [pick(a.ravel())]
        vals = [a.ravel()[idx[0]]]
    out, index = guarded(len(idx)), np.full(len(idx) + 1, -7, np.int32)
    fn(as_f32p(a), M, N, axis, as_f32p(out), ip(index))
    assert body(out).tolist() == vals and index.tolist() == idx + [-7]
    out2 = guarded(len(idx))
    fn(as_f32p(a), M, N, axis, as_f32p(out2), None)
    assert body(out2).tolist() == vals


def test_extremes_nan_first_and_empty_lines(m):
    a = f32([[np.nan, 1], [3, 2]])
    out, index = guarded(2), np.zeros(2, np.int32)
    m.mmax(as_f32p(a), 2, 2, 0, as_f32p(out), ip(index))
    assert np.isnan(body(out)[0]) and body(out)[1] == 2 and index.tolist() == [0, 1]
    # columns without rows and rows without columns: index -1, value untouched
    for M, N, axis, n in [(0, 3, 0, 3), (2, 0, 1, 2), (0, 3, 2, 1)]:
        out, index = guarded(n), np.zeros(n, np.int32)
        m.mmin(as_f32p(a), M, N, axis, as_f32p(out), ip(index))
        assert untouched(out) and index.tolist() == [-1] * n


# ------------------------------------------------------ gathered statistics

def lines(a, axis):
    return [f32(a[:, c]) for c in range(a.shape[1])] if axis == 0 else [f32(r) for r in a]


def np_zcr(x):
    return np.count_nonzero(x[:-1] * x[1:] < 0) / len(x)


# name -> (takes B, takes flag, vector function, loose numpy reference(x, y, flag))
STATS = {
    "mvar": (False, True, "vvar", lambda x, y, f: np.var(x, ddof=0 if f else 1)),
    "mstd": (False, True, "vstd", lambda x, y, f: np.std(x, ddof=0 if f else 1)),
    "mcov": (True, True, "vcov", lambda x, y, f: np.cov(x, y, ddof=0 if f else 1)[0, 1]),
    "mcorrcoef": (True, False, "vcorrcoef", lambda x, y, f: np.corrcoef(x, y)[0, 1]),
    "mzcr": (False, False, "vzcr", lambda x, y, f: np_zcr(x)),
    "mrms": (False, False, "vrms", lambda x, y, f: np.sqrt(np.mean(x.astype(np.float64) ** 2))),
    "menergy": (False, False, "venergy", lambda x, y, f: np.sum(x.astype(np.float64) ** 2)),
    "mmedian": (False, False, "vmedian", lambda x, y, f: np.median(x)),
}


def call_stat(m, name, a, b, axis, flag, out):
    two, has_flag, _, _ = STATS[name]
    M, N = a.shape
    args = [as_f32p(a)] + ([as_f32p(b)] if two else []) + [M, N, axis] + ([flag] if has_flag else [])
    getattr(m, name)(*args, as_f32p(out))


@pytest.mark.parametrize("name,flag", [(n, f) for n in sorted(STATS) for f in ((0, 1) if STATS[n][1] else (0,))])
@pytest.mark.parametrize("axis", [0, 1])
@pytest.mark.parametrize("shape", [(6, 37), (4, 3)])
def test_gathered_statistics(m, name, flag, axis, shape):
    two, has_flag, vname, loose = STATS[name]
    a, b = rnd(shape, 8), rnd(shape, 9)
    n = shape[1 - axis]
    out = guarded(n)
    call_stat(m, name, a, b, axis, flag, out)
    got = body(out)
    vfn = getattr(m, vname)
    exact = []
    for x, y in zip(lines(a, axis), lines(b, axis)):
        args = [as_f32p(x)] + ([as_f32p(y)] if two else []) + [len(x)] + ([flag] if has_flag else [])
        exact.append(vfn(*args))
    np.testing.assert_array_equal(got, f32(exact))
    ref = [loose(x, y, flag) for x, y in zip(lines(a, axis), lines(b, axis))]
    np.testing.assert_allclose(got, ref, rtol=2e-5, atol=1e-6)


@pytest.mark.parametrize("name", sorted(STATS))
@pytest.mark.parametrize("axis", [2, -1])
def test_gathered_statistics_ignore_other_axes(m, name, axis):
    a = rnd((3, 4), 10)
    out = guarded(4)
    call_stat(m, name, a, a, axis, 1, out)
    assert untouched(out)


# -------------------------------------------------------------------- norms

def np_norm(x, kind, p):
    """Norm of one line with float32 accumulation in index order."""
    x = f32(x)
    if kind == 0:
        if p == 1:
            return np.cumsum(np.abs(x), dtype=np.float32)[-1]
        if p == 2:
            return np.sqrt(np.cumsum(x * x, dtype=np.float32)[-1])
        p32 = np.float32(p)
        return np.power(np.cumsum(np.power(np.abs(x), p32), dtype=np.float32)[-1], np.float32(1) / p32)
    return np.abs(x).max() if kind == 1 else np.abs(x).min()


NORMS = [(0, 1.0), (0, 2.0), (0, 3.0), (1, 0.0), (2, 0.0)]


@pytest.mark.parametrize("kind,p", NORMS)
@pytest.mark.parametrize("axis", [0, 1, 5, -1])
def test_norm_and_normalize(m, kind, p, axis):
    a = rnd((5, 6), 11)
    if kind != 2:  # (a single zero already makes the smallest magnitude 0)
        a[:, 2] = 0.0  # a zero column
        a[3, :] = 0.0  # a zero row
    M, N = a.shape
    ls = lines(a, 0 if axis == 0 else 1)
    ref = f32([np_norm(x, kind, p) for x in ls])
    exact = p != 3.0  # the general p goes through powf
    out = guarded(len(ls))
    m.mnorm(as_f32p(a), M, N, axis, kind, as_f32p(out), p)
    got = body(out)
    if exact:
        np.testing.assert_array_equal(got, ref)
    else:
        np.testing.assert_allclose(got, ref, rtol=1e-6)
    # normalize into a separate out: zero-norm lines keep the old content
    out = guarded(M * N)
    m.mnormalize(as_f32p(a), M, N, axis, kind, as_f32p(out), p)
    res = body(out).reshape(M, N)
    norms = got[None, :] if axis == 0 else got[:, None]
    norms = np.broadcast_to(norms, a.shape)
    zero = norms == 0
    assert (res[zero] == SENT).all()
    np.testing.assert_array_equal(res[~zero], a[~zero] / norms[~zero])
    src = a.copy()
    m.mnormalize(as_f32p(src), M, N, axis, kind, None, p)
    np.testing.assert_array_equal(src[zero], a[zero])
    np.testing.assert_array_equal(src[~zero], res[~zero])


# ---------------------------------------------------------------- selection

def selector(row_num, col_num, idx=()):
    arr = np.array(list(idx) or [0], np.int32)
    sel = MatrixSelector(row_num, col_num, ip(arr) if idx else None)
    sel._keep = arr
    return sel


def picked(M, N, row_num, col_num, idx):
    rows = list(idx[:row_num]) if row_num > 0 else list(range(M))[:: (1 if row_num == 0 else -1)]
    rest = idx[max(row_num, 0):]
    cols = list(rest[:col_num]) if col_num > 0 else list(range(N))[:: (1 if col_num == 0 else -1)]
    return rows, cols


SELECTORS = [
    (0, 0, ()),
    (-1, 0, ()),
    (0, -1, ()),
    (-2, -5, ()),
    (3, 0, (2, 0, 2)),
    (0, 2, (4, 1)),
    (2, 3, (1, 3, 0, 0, 4)),
    (-1, 2, (3, 1)),
    (1, -1, (2,)),
]


@pytest.mark.parametrize("row_num,col_num,idx", SELECTORS)
def test_selection_get_and_set(m, row_num, col_num, idx):
    a = f32(np.arange(20).reshape(4, 5))
    rows, cols = picked(4, 5, row_num, col_num, idx)
    sel = selector(row_num, col_num, idx)
    ref = a[np.ix_(rows, cols)]
    ptr = m.mget(as_f32p(a), 4, 5, ctypes.byref(sel))
    got = c_floats(ptr, ref.size)
    LIBC.free(ptr)
    np.testing.assert_array_equal(got, ref.ravel())
    # set: values land where get read them (repeated positions: last write wins)
    vals = f32(100 + np.arange(ref.size))
    b = a.copy()
    m.mset(as_f32p(b), 4, 5, ctypes.byref(sel), as_f32p(vals))
    exp = a.copy()
    for k, r in enumerate(rows):
        for j, c in enumerate(cols):
            exp[r, c] = vals[k * len(cols) + j]
    np.testing.assert_array_equal(b, exp)
    b = a.copy()
    m.mset_value(as_f32p(b), 4, 5, ctypes.byref(sel), -1.5)
    exp = a.copy()
    exp[np.ix_(rows, cols)] = -1.5
    np.testing.assert_array_equal(b, exp)
    for axis in (0, 1, -3):
        v = f32(50 + np.arange(max(len(rows), len(cols))))
        b = a.copy()
        m.mset_vector(as_f32p(b), 4, 5, ctypes.byref(sel), axis, as_f32p(v))
        exp = a.copy()
        for k, r in enumerate(rows):
            for j, c in enumerate(cols):
                exp[r, c] = v[j] if axis == 0 else v[k]
        np.testing.assert_array_equal(b, exp)


def test_selection_examples_and_refusals(m):
    a = f32([[1, 2], [3, 4]])
    for sel, ref in [(selector(-1, 0), [3, 4, 1, 2]), (selector(1, 1, (1, 0)), [3])]:
        ptr = m.mget(as_f32p(a), 2, 2, ctypes.byref(sel))
        assert c_floats(ptr, len(ref)).tolist() == ref
        LIBC.free(ptr)
    for axis, ref in [(0, [[7, 8], [7, 8]]), (1, [[7, 7], [8, 8]])]:
        b = a.copy()
        m.mset_vector(as_f32p(b), 2, 2, ctypes.byref(selector(0, 0)), axis, as_f32p(f32([7, 8])))
        assert b.tolist() == ref
    # a null selector, listed indexes outside the matrix or without an array:
    # nothing is read or written
    bad = [None, selector(1, 0, (2,)), selector(1, 1, (0, -1)), selector(0, 1, (2,)), MatrixSelector(1, 0, None)]
    for sel in bad:
        ref = None if sel is None else ctypes.byref(sel)
        assert not m.mget(as_f32p(a), 2, 2, ref)
        b = a.copy()
        m.mset(as_f32p(b), 2, 2, ref, as_f32p(f32([9, 9, 9, 9])))
        m.mset_value(as_f32p(b), 2, 2, ref, 9.0)
        m.mset_vector(as_f32p(b), 2, 2, ref, 1, as_f32p(f32([9, 9])))
        assert b.tolist() == a.tolist()
    # an empty selection still gives an array to free
    ptr = m.mget(as_f32p(a), 0, 2, ctypes.byref(selector(0, 0)))
    assert ptr
    LIBC.free(ptr)


# ---------------------------------------------------------------- reshaping

@pytest.mark.parametrize("shape", [(1, 1), (3, 5), (37, 45), (64, 1)])
def test_transpose(m, shape):
    a = rnd(shape, 12)
    out = guarded(a.size)
    m.mtrans(as_f32p(a), *shape, as_f32p(out))
    np.testing.assert_array_equal(body(out), a.T.ravel())
    b = a.copy()
    m.mtrans(as_f32p(b), *shape, as_f32p(b))  # not in place: nothing
    np.testing.assert_array_equal(b, a)


@pytest.mark.parametrize("axis", [0, 1, -2])
@pytest.mark.parametrize("times", [1, 3])
def test_repeat(m, axis, times):
    a = rnd((3, 4), 13)
    ref = np.tile(a, (times, 1)) if axis == 0 else np.tile(a, (1, times))
    out = guarded(ref.size)
    m.mrepeat(as_f32p(a), 3, 4, axis, times, as_f32p(out))
    np.testing.assert_array_equal(body(out), ref.ravel())


def test_repeat_examples_and_refusals(m):
    a = f32([[1, 2]])
    for axis, ref in [(1, [1, 2, 1, 2]), (0, [1, 2, 1, 2])]:
        out = guarded(4)
        m.mrepeat(as_f32p(a), 1, 2, axis, 2, as_f32p(out))
        assert body(out).tolist() == ref
    for M, N, times in [(1, 2, 0), (0, 2, 2), (1, -2, -2), (-1, 2, -2)]:
        out = guarded(4)
        m.mrepeat(as_f32p(a), M, N, 1, times, as_f32p(out))
        m.mrepeat(as_f32p(a), M, N, 0, times, as_f32p(out))
        assert untouched(out)


@pytest.mark.parametrize("axis", [0, 1, 9])
@pytest.mark.parametrize("sa,sb", [((2, 3), (2, 3)), ((2, 3), (4, 3)), ((3, 1), (3, 5)), ((0, 3), (2, 3)), ((2, 0), (2, 2))])
def test_concat(m, axis, sa, sb):
    a, b = rnd(sa, 14), rnd(sb, 15)
    fits = sa[1] == sb[1] if axis == 0 else sa[0] == sb[0]
    n = a.size + b.size
    out = guarded(n)
    m.mconcat(as_f32p(a), as_f32p(b), *sa, *sb, axis, as_f32p(out))
    if not fits:
        assert untouched(out)
    else:
        ref = np.concatenate([a, b], axis=0 if axis == 0 else 1)
        np.testing.assert_array_equal(body(out), ref.ravel())


def test_concat_negative_shape_writes_nothing(m):
    a, out = rnd((2, 2), 16), guarded(8)
    m.mconcat(as_f32p(a), as_f32p(a), -1, 2, 2, 2, 0, as_f32p(out))
    m.mconcat(as_f32p(a), as_f32p(a), 2, -2, 2, 2, 1, as_f32p(out))
    assert untouched(out)


@pytest.mark.parametrize("rs,rc,cs,cc", [(1, 2, 1, 2), (0, 3, 0, 4), (0, 1, 2, 2), (2, 1, 0, 1), (0, 2, 0, 1)])
def test_cut(m, rs, rc, cs, cc):
    a = f32(np.arange(12).reshape(3, 4))
    ref = a[rs:rs + rc, cs:cs + cc].ravel()
    out = guarded(rc * cc)
    m.mcut(as_f32p(a), 3, 4, rs, rc, cs, cc, as_f32p(out))
    np.testing.assert_array_equal(body(out), ref)
    b = a.copy().ravel()  # null out: the block compacted at the front of A
    m.mcut(as_f32p(b), 3, 4, rs, rc, cs, cc, None)
    np.testing.assert_array_equal(b[:ref.size], ref)


@pytest.mark.parametrize("rs,rc,cs,cc", [
    (-1, 2, 0, 2), (0, 2, -1, 2), (0, 0, 0, 2), (0, 2, 0, 0), (3, 1, 0, 1),
    (0, 1, 4, 1), (2, 2, 0, 1), (0, 1, 1, 4), (1, 2147483647, 0, 1),
])
def test_cut_refuses_blocks_outside(m, rs, rc, cs, cc):
    a = f32(np.arange(12).reshape(3, 4))
    out = guarded(16)
    m.mcut(as_f32p(a), 3, 4, rs, rc, cs, cc, as_f32p(out))
    assert untouched(out)


# -------------------------------------------------------------- differences

def diff_ref(a, axis, order):
    """Passes of first differences; the tail keeps what earlier passes left."""
    out = a.copy() if axis == 0 else a.T.copy()
    L = out.shape[0]
    for _ in range(order):
        if L <= 1:
            break
        out[:L - 1] = out[1:L] - out[:L - 1]
        L -= 1
    return out if axis == 0 else out.T


@pytest.mark.parametrize("axis", [0, 1, -4])
@pytest.mark.parametrize("order", [None, 0, 1, 2, 4, 9])
def test_diff(m, axis, order):
    a = rnd((5, 6), 17)
    out = guarded(30)
    op = None if order is None else ip(np.array([order], np.int32))
    m.mdiff(as_f32p(a), 5, 6, axis, op, as_f32p(out))
    ref = diff_ref(a, axis, 1 if order is None else order)
    np.testing.assert_array_equal(body(out).reshape(5, 6), ref)


def lag_ref(a, axis, lag):
    x = a if axis == 0 else a.T
    out = np.zeros_like(x)
    if lag < x.shape[0]:
        out[lag:] = x[lag:] - x[:-lag]
    return out if axis == 0 else out.T


@pytest.mark.parametrize("axis", [0, 1, 7])
@pytest.mark.parametrize("lag", [None, 1, 2, 5, 8])
def test_lagged_diff(m, axis, lag):
    a = rnd((5, 6), 18)
    out = guarded(30)
    lp = None if lag is None else ip(np.array([lag], np.int32))
    m.mdiff2(as_f32p(a), 5, 6, axis, lp, as_f32p(out))
    np.testing.assert_array_equal(body(out).reshape(5, 6), lag_ref(a, axis, lag or 1))


def test_difference_examples_and_refusals(m):
    a, out = f32([[1, 4, 9], [2, 2, 2]]), guarded(6)
    m.mdiff(as_f32p(a), 2, 3, 1, ip(np.array([1], np.int32)), as_f32p(out))
    assert body(out).tolist() == [3, 5, 9, 0, 0, 2]
    a, out = f32([[1, 4, 9]]), guarded(3)
    m.mdiff2(as_f32p(a), 1, 3, 1, ip(np.array([1], np.int32)), as_f32p(out))
    assert body(out).tolist() == [0, 3, 5]
    # a lag below 1 leaves a copy; no rows copies nothing
    out = guarded(3)
    m.mdiff2(as_f32p(a), 1, 3, 1, ip(np.array([0], np.int32)), as_f32p(out))
    assert body(out).tolist() == [1, 4, 9]
    out = guarded(3)
    m.mdiff(as_f32p(a), 0, 3, 0, None, as_f32p(out))
    m.mdiff2(as_f32p(a), -1, 3, 0, None, as_f32p(out))
    assert untouched(out)


# ---------------------------------------------------- unwrapping and filters

def test_unwrap(m):
    rng = np.random.default_rng(19)
    a = f32(np.cumsum(rng.uniform(-5, 5, (7, 9)), axis=0) + np.pi * rng.integers(-6, 6, (7, 9)))
    for axis in (0, 1):
        b = a.copy()
        m.munwrap(as_f32p(b), 7, 9, axis)
        exact = []
        for x in lines(a, axis):
            m.vunwrap(as_f32p(x), len(x), None)
            exact.append(x)
        ref = np.array(exact).T if axis == 0 else np.array(exact)
        np.testing.assert_array_equal(b, ref)
        np.testing.assert_allclose(b, np.unwrap(a.astype(np.float64), axis=axis), atol=1e-4)
    for axis in (2, -1):
        b = a.copy()
        m.munwrap(as_f32p(b), 7, 9, axis)
        np.testing.assert_array_equal(b, a)
    b = a.copy()
    m.munwrap(as_f32p(b), 1, 63, 0)  # one-element columns are left alone
    np.testing.assert_array_equal(b, a)


@pytest.mark.parametrize("name,vname,width", [
    ("mmaxfilter", "vmaxfilter", 1), ("mmaxfilter", "vmaxfilter", 2), ("mmaxfilter", "vmaxfilter", 4),
    ("mmaxfilter", "vmaxfilter", 11), ("mmedianfilter", "vmedianfilter", 3),
    ("mmedianfilter", "vmedianfilter", 5), ("mmedianfilter", "vmedianfilter", 13),
])
@pytest.mark.parametrize("axis", [0, 1, -1])
def test_running_filters(m, name, vname, width, axis):
    a = rnd((6, 8), 20)
    out = guarded(48)
    getattr(m, name)(as_f32p(a), 6, 8, axis, width, as_f32p(out))
    exact = []
    for x in lines(a, 0 if axis == 0 else 1):
        y = np.zeros_like(x)
        getattr(m, vname)(as_f32p(x), len(x), width, as_f32p(y))
        exact.append(y)
    ref = np.array(exact).T if axis == 0 else np.array(exact)
    np.testing.assert_array_equal(body(out).reshape(6, 8), ref)


@pytest.mark.parametrize("name,width", [("mmaxfilter", 0), ("mmaxfilter", -3), ("mmedianfilter", 1), ("mmedianfilter", 4)])
def test_running_filters_refuse_widths(m, name, width):
    a, out = rnd((3, 4), 21), guarded(12)
    getattr(m, name)(as_f32p(a), 3, 4, 1, width, as_f32p(out))
    assert untouched(out)


# -------------------------------------------------------------------- debug

@pytest.mark.parametrize("rows,verbose,text", [
    ([[1, 2], [3, 4]], 0, "matrix([[1.000000 ,2.000000],\n        [3.000000 ,4.000000]])\n"),
    ([[1.5, -2, 0.25]], 0, "matrix([[1.500000 ,-2.000000 ,0.250000]])\n"),
    ([[1, 2], [3, 4]], 1,
     "matrix is:\n\t0:\n\t\t0:1.000000 ,1:2.000000 ,\n\n\t1:\n\t\t0:3.000000 ,1:4.000000 ,\n\n"),
])
def test_debug_printer(m, capfd, rows, verbose, text):
    a = f32(rows)
    capfd.readouterr()
    m.mdebug(as_f32p(a), *a.shape, verbose)
    LIBC.fflush(None)
    assert capfd.readouterr().out == text


def test_debug_printer_empty(m, capfd):
    a = f32([0])
    capfd.readouterr()
    m.mdebug(as_f32p(a), 0, 3, 0)
    m.mdebug(as_f32p(a), 2, 0, 0)
    LIBC.fflush(None)
    assert capfd.readouterr().out == "matrix([])\nmatrix([[],\n        []])\n"
