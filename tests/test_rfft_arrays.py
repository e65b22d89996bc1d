"""arrays.RFFT: shapes and batches, the inverse, length errors naming both
lengths, and copies, against numpy.fft."""
import copy
import pickle

import numpy as np
import pytest

from varelo_dsp_py import arrays

RNG = np.random.default_rng(19)


@pytest.mark.parametrize("n", [1, 2, 3, 5, 16, 17, 400, 512, 1000, 4801])
@pytest.mark.parametrize("lead", [(), (3,), (2, 2)], ids=str)
def test_forward_and_inverse_match_numpy(n, lead):
    x = RNG.standard_normal(lead + (n,)).astype(np.float32)
    f = arrays.RFFT(n)
    X = f.forward(x)
    assert X.dtype == np.complex64 and X.shape == lead + (n // 2 + 1,)
    ref = np.fft.rfft(x.astype(np.float64), axis=-1)
    scale = np.abs(ref).max()
    assert np.abs(X - ref).max() <= 1e-6 * max(1, np.log2(n)) * scale
    y = f.inverse(X)
    assert y.dtype == np.float32 and y.shape == lead + (n,)
    np.testing.assert_allclose(y, np.fft.irfft(X.astype(np.complex128), n, axis=-1), atol=1e-5)
    np.testing.assert_allclose(y, x, atol=1e-5)


def test_batch_rows_equal_single_calls():
    x = RNG.standard_normal((7, 400)).astype(np.float32)
    f = arrays.RFFT(400)
    X = f.forward(x)
    for row, out in zip(x, X):
        assert f.forward(row).tobytes() == out.tobytes()
    Y = f.inverse(X)
    for row, out in zip(X, Y):
        assert f.inverse(row).tobytes() == out.tobytes()


def test_inverse_takes_complex128_and_real_data():
    X = np.fft.rfft(RNG.standard_normal(8))
    f = arrays.RFFT(8)
    assert f.inverse(X).tobytes() == f.inverse(X.astype(np.complex64)).tobytes()
    np.testing.assert_allclose(f.inverse(np.ones(5)), np.fft.irfft(np.ones(5), 8), atol=1e-7)


@pytest.mark.parametrize("call,text", [
    (lambda f: f.forward(np.zeros(9, np.float32)), ["9", "400"]),
    (lambda f: f.forward(np.zeros((2, 201), np.float32)), ["201", "400"]),
    (lambda f: f.inverse(np.zeros(200, np.complex64)), ["200", "201"]),
    (lambda f: f.inverse(np.zeros((3, 400), np.complex64)), ["400", "201"]),
])
def test_wrong_last_axis_names_both_lengths(call, text):
    with pytest.raises(ValueError) as e:
        call(arrays.RFFT(400))
    assert all(t in str(e.value) for t in text)


@pytest.mark.parametrize("n", [0, -4])
def test_bad_length_is_refused(n):
    with pytest.raises(ValueError, match=str(n)):
        arrays.RFFT(n)


def test_integer_data_is_refused():
    with pytest.raises(TypeError, match="int"):
        arrays.RFFT(4).forward(np.arange(4))


@pytest.mark.parametrize("copier", [lambda o: pickle.loads(pickle.dumps(o)), copy.deepcopy])
def test_copies_repr_and_equality(copier):
    f = arrays.RFFT(480)
    g = copier(f)
    assert g == f and hash(g) == hash(f) and g is not f
    assert g != arrays.RFFT(481)
    assert repr(f) == "RFFT(n=480)" and f.n == 480
    x = RNG.standard_normal(480).astype(np.float32)
    assert g.forward(x).tobytes() == f.forward(x).tobytes()


def test_one_object_on_several_threads_gives_single_thread_results():
    from concurrent.futures import ThreadPoolExecutor
    f = arrays.RFFT(400)
    xs = [RNG.standard_normal((50, 400)).astype(np.float32) for _ in range(8)]
    serial = [f.forward(x).tobytes() for x in xs]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda x: f.forward(x).tobytes(), xs)) == serial
