"""Power-of-two FFT and the fast DCT pair: Python class and exported core."""
import ctypes

import numpy as np
import pytest
import scipy.fft

import varelo_dsp_py as v
from conftest import RECORD_RE, as_f32p, bind_fft

EPS = np.finfo(np.float32).eps


def rand(n, seed=0):
    return np.random.default_rng(seed).uniform(-1, 1, n).astype(np.float32)


def rel_err(got, ref):
    return np.linalg.norm(np.asarray(got) - ref) / max(np.linalg.norm(ref), 1e-30)


@pytest.mark.parametrize("exp", range(1, 17))
def test_forward_matches_numpy_every_size(exp):
    n = 1 << exp
    f = v.FFT(exp)
    assert f.size == n
    x, y = rand(n, exp), rand(n, exp + 100)
    re, im = f.forward(x.tolist(), y.tolist())
    ref = np.fft.fft(x.astype(np.float64) + 1j * y.astype(np.float64))
    assert rel_err(np.array(re) + 1j * np.array(im), ref) < 2 * EPS * exp
    # A real input with imag omitted, and the inverse back.
    re0, im0 = f.forward(x.tolist())
    assert (re0, im0) == f.forward(x.tolist(), [0.0] * n)
    back_re, back_im = f.inverse(re0, im0)
    assert rel_err(back_re, x) < 2 * EPS * exp and np.abs(back_im).max() < 10 * EPS * exp


@pytest.mark.parametrize("exp", [1, 2, 3, 5, 8, 12])
def test_dct_pair_matches_scipy(exp):
    n = 1 << exp
    f = v.FFT(exp)
    x = rand(n, exp)
    xd = x.astype(np.float64)
    # Unnormalised: sum x cos(...), i.e. half of the conventional type-II DCT.
    assert rel_err(f.dct(x.tolist(), False), scipy.fft.dct(xd, 2) / 2) < 4 * EPS * exp
    assert rel_err(f.dct(x.tolist(), True), scipy.fft.dct(xd, 2, norm="ortho")) < 4 * EPS * exp
    assert rel_err(f.idct(x.tolist(), True), scipy.fft.idct(xd, 2, norm="ortho")) < 4 * EPS * exp
    for norm in (True, False):
        coeffs = f.dct(x.tolist(), norm)
        kept = list(coeffs)
        assert rel_err(f.idct(coeffs, norm), x) < 4 * EPS * exp
        assert coeffs == kept  # the caller's list is left alone


def test_small_known_transforms():
    f = v.FFT(3)
    assert f.forward([1.0] + [0.0] * 7) == ([1.0] * 8, [0.0] * 8)
    re, im = f.forward([0.5] * 8)
    assert re[0] == 4.0 and max(map(abs, re[1:] + im)) < 1e-6
    assert f.forward([], []) == ([0.0] * 8, [0.0] * 8)
    assert f.dct([1.0] * 8, False)[0] == 8.0
    d = f.dct([1.0] * 8, True)
    assert abs(d[0] - np.sqrt(8)) < 1e-6 and max(map(abs, d[1:])) < 1e-6


def test_non_finite_values_do_not_crash():
    f = v.FFT(2)
    re, im = f.forward([float("nan"), 1.0, 2.0, 3.0])
    assert all(np.isnan(re))
    f.dct([float("inf")] * 4)
    f.idct([float("-inf")] * 4)


@pytest.mark.parametrize("call, message, record", [
    (lambda f: f.forward([1.0] * 3), "real has the wrong length.", ("checkLength", "real has length 3, expected 8 (or empty).")),
    (lambda f: f.forward([1.0] * 8, [1.0] * 3), "imag has the wrong length.", ("checkLength", "imag has length 3, expected 8 (or empty).")),
    (lambda f: f.forward([1.0] * 9, [1.0] * 3), "real has the wrong length.", ("checkLength", "real has length 9, expected 8 (or empty).")),
    (lambda f: f.inverse([1.0] * 8, []), "inverse() requires non-empty real and imag inputs.", ("inverse", "inverse() requires non-empty real and imag inputs.")),
    (lambda f: f.inverse([1.0] * 7, [1.0] * 8), "real has the wrong length.", ("checkLength", "real has length 7, expected 8 (or empty).")),
    (lambda f: f.dct([]), "dct() input has the wrong length.", ("dct", "dct() input has length 0, expected 8.")),
    (lambda f: f.idct([1.0] * 9), "idct() input has the wrong length.", ("idct", "idct() input has length 9, expected 8.")),
])
def test_misuse_is_reported(records, call, message, record):
    f = v.FFT(3)
    records()
    with pytest.raises(ValueError) as err:
        call(f)
    assert str(err.value) == message
    (line,) = records()
    m = RECORD_RE.match(line)
    assert m.group(1) == "Error" and m.group(3) == record[0] + "varelo::dsp::FFT" + record[1]


@pytest.mark.parametrize("exp", [0, 31, -1])
def test_bad_exponent(records, exp):
    records()
    with pytest.raises(ValueError, match=r"^Invalid radix2Exp for FFT \(must be in \[1, 30\]\)\.$"):
        v.FFT(exp)
    (line,) = records()
    assert RECORD_RE.match(line).group(3) == (
        f"FFTvarelo::dsp::FFTFailed to create FFT object (radix2Exp={exp}; must be in [1, 30]).")


def test_construction_record(records):
    records()
    v.FFT(10)
    (line,) = records()
    m = RECORD_RE.match(line)
    assert m.group(1) == "Debug" and m.group(3) == "FFTvarelo::dsp::FFTCreated FFT: radix2Exp=10, length=1024"


# ---- the exported core ---------------------------------------------------------------------------

class Core:
    def __init__(self, lib):
        self.lib = bind_fft(lib)

    def new(self, exp):
        h = ctypes.c_void_p(12345)
        rc = self.lib.fftObj_new(ctypes.byref(h), exp)
        return rc, h


@pytest.fixture
def core(lib):
    return Core(lib)


def test_core_new_and_free(core):
    for exp in (0, 31, -1):
        rc, h = core.new(exp)
        assert rc == -100 and h.value == 12345  # handle location untouched
    rc, h = core.new(1)
    assert rc == 0 and core.lib.fftObj_getFFTLength(h) == 2
    core.lib.fftObj_free(h)
    core.lib.fftObj_free(None)


def test_core_null_inputs_and_aliasing(core):
    n = 64
    rc, h = core.new(6)
    x, y = rand(n, 1), rand(n, 2)
    out_r, out_i = np.empty(n, np.float32), np.empty(n, np.float32)
    core.lib.fftObj_fft(h, None, None, as_f32p(out_r), as_f32p(out_i))
    assert not out_r.any() and not out_i.any()
    for name in ("fftObj_fft", "fftObj_ifft"):
        fn = getattr(core.lib, name)
        fn(h, as_f32p(x), as_f32p(y), as_f32p(out_r), as_f32p(out_i))
        a, b = x.copy(), y.copy()
        fn(h, as_f32p(a), as_f32p(b), as_f32p(a), as_f32p(b))
        assert np.array_equal(a, out_r) and np.array_equal(b, out_i)
    for name in ("fftObj_dct", "fftObj_idct"):
        fn = getattr(core.lib, name)
        for norm in (0, 1):
            src = x.copy()
            fn(h, as_f32p(src), as_f32p(out_r), norm)
            a = x.copy()
            fn(h, as_f32p(a), as_f32p(a), norm)
            assert np.array_equal(a, out_r)
    core.lib.fftObj_free(h)


def test_core_idct_first_and_overwrites_input(core):
    rc, h = core.new(4)
    coeffs = rand(16, 3)
    work = coeffs.copy()
    out = np.empty(16, np.float32)
    core.lib.fftObj_idct(h, as_f32p(work), as_f32p(out), 1)  # no dct ran before
    assert not np.array_equal(work, coeffs)
    np.testing.assert_allclose(out, scipy.fft.idct(coeffs.astype(np.float64), 2, norm="ortho"), atol=1e-6)
    core.lib.fftObj_free(h)


def test_core_debug_print(core, capfd):
    rc, h = core.new(2)
    core.lib.fftObj_debug(h)
    assert capfd.readouterr().out == ""
    x = np.array([1, 2, 3, 4], np.float32)
    out = np.empty(4, np.float32)
    core.lib.fftObj_dct(h, as_f32p(x), as_f32p(out), 0)
    core.lib.fftObj_debug(h)
    lines = capfd.readouterr().out.splitlines()
    assert lines[0] == "dct result is: " and len(lines) == 5
    assert [l.split(":")[0] for l in lines[1:]] == [f"index {i}" for i in range(4)]
    core.lib.fftObj_free(h)
