"""Core array primitives: allocation, element-wise product, quotient and
power, evenly spaced values, repeated differences, the normalised sinc, gcd
and the in-place padding rules, through the exported C functions.

Padding is compared with NumPy's pad modes (reflect, wrap, symmetric, edge),
which continue the same periodic patterns for pads longer than the signal.
"""
import ctypes as C
import math

import numpy as np
import pytest

from conftest import LIBM, as_f32p, assert_bits, bind, take

f32 = np.float32

@pytest.fixture(scope="module")
def v(lib):
    return bind(lib, ["__v*", "util_gcd"])


rng = np.random.default_rng(31)


@pytest.mark.parametrize("value,expect", [(None, 0.0), (0.0, 0.0), (2.5, 2.5), (np.nan, np.nan)])
def test_vnew_fill(v, value, expect):
    ptr = v.__vnew(5, None if value is None else C.byref(C.c_float(value)))
    assert_bits(take(ptr, 5), np.full(5, expect, f32))


@pytest.mark.parametrize("mode", ["out", "null", "alias"])
def test_elementwise_product_quotient_power(v, mode):
    a = (rng.standard_normal(37) * 3).astype(f32)
    b = (rng.standard_normal(37) + 0.1).astype(f32)
    x = np.abs(a)
    cases = [
        (lambda p, o: v.__vmul(p, as_f32p(b), len(a), o), a, a * b),
        (lambda p, o: v.__vdiv(p, as_f32p(b), len(a), o), a, a / b),
        (lambda p, o: v.__vpow(p, len(x), o, 1.7), x, [LIBM.powf(float(t), 1.7) for t in x]),
    ]
    for call, src, expect in cases:
        work = src.copy()
        if mode == "out":
            out = np.zeros_like(src)
            call(as_f32p(work), as_f32p(out))
            assert_bits(work, src)
        else:
            call(as_f32p(work), None if mode == "null" else as_f32p(work))
            out = work
        assert_bits(out, expect)


@pytest.mark.parametrize("length,kind,start,stop,expect", [
    (5, 0, 0.0, 1.0, [0, 0.25, 0.5, 0.75, 1]),
    (4, 1, 0.0, 1.0, [0, 0.25, 0.5, 0.75]),
    (1, 0, -1.0, 1.0, [-1]),
    (1, 1, -1.0, 1.0, [-1]),
])
def test_linspace_examples(v, length, kind, start, stop, expect):
    assert take(v.__vlinspace(length, kind, start, stop), length).tolist() == expect


@pytest.mark.parametrize("length,kind", [(11, 0), (11, 1), (2, 0)])
def test_linspace_float_steps(v, length, kind):
    start, stop = f32(-0.3), f32(2.9)
    step = (stop - start) / f32(length - 1 if kind == 0 else length)
    expect = np.arange(length).astype(f32) * step + start
    assert_bits(take(v.__vlinspace(length, kind, start, stop), length), expect)


@pytest.mark.parametrize("order,expect", [
    (1, [3, 5, 7, 16]),
    (2, [2, 2, 7, 16]),
    (3, [0, 2, 7, 16]),
    (5, [0, 2, 7, 16]),  # capped at length - 1 passes
    (0, [1, 4, 9, 16]),
    (None, [3, 5, 7, 16]),
])
def test_diff(v, order, expect):
    a = f32([1, 4, 9, 16])
    out = np.full(5, 99.0, f32)
    v.__vdiff(as_f32p(a), 4, C.byref(C.c_int(order)) if order is not None else None, as_f32p(out))
    assert out.tolist() == expect + [99.0]
    v.__vdiff(as_f32p(a), 4, None, None)  # no output: nothing happens
    assert a.tolist() == [1, 4, 9, 16]


def test_sinc(v):
    a = f32([0.0, 0.5, 1.0, 2.0, -0.25, 1e-12])
    out = np.zeros_like(a)
    v.__vsinc(as_f32p(a), len(a), as_f32p(out))
    pa = (a.astype(np.float64) * math.pi).astype(f32)
    expect = [1.0 if abs(float(t)) < 1e-9 else f32(LIBM.sinf(float(t))) / t for t in pa]
    assert_bits(out, expect)
    np.testing.assert_allclose(out, np.sinc(a.astype(np.float64)), atol=1e-7)
    v.__vsinc(as_f32p(a), len(a), None)
    assert_bits(a, out)


@pytest.mark.parametrize("a,b,g", [(48, 18, 6), (7, 1, 1), (44100, 16000, 100), (9, 9, 9)])
def test_gcd(v, a, b, g):
    assert v.util_gcd(a, b) == g


# ---- padding --------------------------------------------------------------

NP_MODE = {2: "reflect", 3: "wrap", 4: "symmetric", 5: "edge"}
SENT = f32(-77.0)


def padded(sig, left, right):
    buf = np.full(left + len(sig) + right, SENT, f32)
    buf[left:left + len(sig)] = sig
    return buf


@pytest.mark.parametrize("rule", [2, 3, 4, 5])
@pytest.mark.parametrize("n", [2, 3, 4])
@pytest.mark.parametrize("left,right", [(0, 0), (1, 2), (5, 5), (11, 3), (0, 9), (7, 0)])
def test_pad_rules_match_numpy(v, rule, n, left, right):
    sig = (np.arange(n) * 1.5 + 1).astype(f32)
    expect = np.pad(sig, (left, right), mode=NP_MODE[rule])
    buf = padded(sig, left, right)
    getattr(v, f"__vpad_center{rule}")(as_f32p(buf), n, left, right)
    assert_bits(buf, expect)
    # one-sided forms: the same as the two-sided one with the other pad 0
    buf = padded(sig, left, 0)
    getattr(v, f"__vpad_left{rule}")(as_f32p(buf), n, left)
    assert_bits(buf, np.pad(sig, (left, 0), mode=NP_MODE[rule]))
    buf = padded(sig, 0, right)
    getattr(v, f"__vpad_right{rule}")(as_f32p(buf), n, right)
    assert_bits(buf, np.pad(sig, (0, right), mode=NP_MODE[rule]))


def test_pad_examples(v):
    s = f32([10, 11, 12, 13])
    buf = padded(s, 5, 5)
    v.__vpad_center2(as_f32p(buf), 4, 5, 5)
    assert buf.tolist() == [11, 12, 13, 12, 11, 10, 11, 12, 13, 12, 11, 10, 11, 12]
    buf = padded(f32([0, 1, 2]), 0, 4)
    v.__vpad_right3(as_f32p(buf), 3, 4)
    assert buf.tolist() == [0, 1, 2, 0, 1, 2, 0]


@pytest.mark.parametrize("rule", [2, 3, 4])
def test_pad_rules_need_two_samples(v, rule):
    buf = padded(f32([4.0]), 3, 2)
    getattr(v, f"__vpad_center{rule}")(as_f32p(buf), 1, 3, 2)
    getattr(v, f"__vpad_left{rule}")(as_f32p(buf), 1, 3)
    assert buf.tolist() == [SENT] * 3 + [4.0] + [SENT] * 2
    v.__vpad_center5(as_f32p(buf), 1, 3, 2)  # edge works from one sample
    assert buf.tolist() == [4.0] * 6


def test_constant_pads(v):
    s = f32([1, 2, 3])
    buf = padded(s, 2, 3)
    v.__vpad_center1(as_f32p(buf), 3, 2, 3, 0.5, -1.25)
    assert buf.tolist() == [0.5, 0.5, 1, 2, 3, -1.25, -1.25, -1.25]
    buf = padded(s, 2, 0)
    v.__vpad_left1(as_f32p(buf), 3, 2, 2)
    assert buf.tolist() == [2.0, 2.0, 1, 2, 3]
    buf = padded(s, 0, 2)
    v.__vpad_right1(as_f32p(buf), 3, 2, -4)
    assert buf.tolist() == [1, 2, 3, -4.0, -4.0]
