"""Direct DCT-II of any length."""
import numpy as np
import pytest
import scipy.fft

import varelo_dsp_py as v
from conftest import RECORD_RE


def reference(x, orthonormal):
    """The transform as defined: double sums with pi rounded to single precision."""
    n = len(x)
    pi32 = float(np.float32(np.pi))
    k = np.arange(n)[:, None]
    i = np.arange(n)[None, :]
    y = (2.0 * (x.astype(np.float64) * np.cos(((2.0 * i + 1.0) * pi32 * k) / (2.0 * n))).sum(axis=1)).astype(np.float32)
    if orthonormal:
        y[0] *= np.sqrt(np.float32(1) / (np.float32(4) * n), dtype=np.float32)
        y[1:] *= np.sqrt(np.float32(1) / (np.float32(2) * n), dtype=np.float32)
    return y


@pytest.mark.parametrize("n", [1, 2, 3, 7, 16, 40, 101])
def test_matches_definition_and_scipy(n):
    x = np.random.default_rng(n).uniform(-1, 1, n).astype(np.float32)
    for ortho in (False, True):
        got = np.array(v.dct(x.tolist(), orthonormal=ortho), np.float32)
        ref = reference(x, ortho)
        np.testing.assert_allclose(got, ref, rtol=0, atol=4 * np.spacing(np.abs(ref).max()))
        # The single-precision pi shifts high-order terms slightly from the textbook transform.
        conventional = scipy.fft.dct(x.astype(np.float64), type=2, norm="ortho" if ortho else None)
        np.testing.assert_allclose(got, conventional, atol=2e-7 * n * max(1.0, np.abs(conventional).max()))


def test_known_values():
    np.testing.assert_allclose(v.dct([1, 2, 3], orthonormal=False), [12.0, -3.4641020, 7.07e-07], atol=1e-8)
    np.testing.assert_allclose(v.dct([1, 2, 3]), [3.4641016, -1.4142138, 2.88e-07], atol=1e-8)
    assert v.dct([1, 2, 3], 2) == v.dct([1, 2, 3])[:2]
    assert v.dct([1, 2, 3], -7) == v.dct([1, 2, 3])
    assert v.dct([1.0]) == [1.0] and v.dct([1.0], orthonormal=False) == [2.0]
    out = v.dct([1, 1, 1, 1])
    assert out[0] == 2.0 and max(abs(c) for c in out[1:]) < 1.1e-7


def test_non_finite_inputs_propagate():
    out = v.dct([float("nan"), 1.0, 2.0])
    assert all(np.isnan(out))
    assert v.dct([float("inf"), 1.0], 1, False) == [float("inf")]


@pytest.mark.parametrize("args, record, message", [
    (([],), "dctII() called with empty input.", "dctII() input must not be empty."),
    (([], 3), "dctII() called with empty input.", "dctII() input must not be empty."),
    (([1, 2, 3], 0), "numOutputs=0 out of range for input of length 3", "numOutputs must be in [1, input.size()]."),
    (([1, 2, 3], 4), "numOutputs=4 out of range for input of length 3", "numOutputs must be in [1, input.size()]."),
])
def test_errors_write_one_record_then_raise(records, args, record, message):
    records()
    with pytest.raises(ValueError) as err:
        v.dct(*args)
    assert str(err.value) == message
    lines = records()
    assert len(lines) == 1
    m = RECORD_RE.match(lines[0])
    assert m and m.group(1) == "Error"
    assert m.group(3) == "dctII" + "varelo::dsp::dctII" + record


def test_success_writes_nothing(records):
    records()
    v.dct([1.0, 2.0])
    assert records() == []
