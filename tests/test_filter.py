"""FIR filter design and direct-form filtering of the auxiliary library."""
import ctypes

import numpy as np
import pytest
from scipy import signal
from scipy.signal import windows as sw

from conftest import LIBC, as_f32p, bind, take


def printed(capfd):
    """Everything the library has printed on stdout since the last call."""
    LIBC.fflush(None)
    return capfd.readouterr().out


def ip(v):
    return None if v is None else ctypes.pointer(ctypes.c_int(v))


def fp(v):
    return None if v is None else ctypes.pointer(ctypes.c_float(v))


@pytest.fixture(scope="module")
def fd(lib):
    """Callables for the filter functions, taking and returning NumPy arrays."""
    bind(lib, ["__vsinc_*", "filterDesign_*"])

    class Api:
        @staticmethod
        def kernel(name, x, *cutoffs, out=None):
            """Runs a kernel; returns (x after the call, out after the call)."""
            x = np.array(x, dtype=np.float32)
            o = None if out is None else np.array(out, dtype=np.float32)
            getattr(lib, name)(as_f32p(x), len(x), None if o is None else as_f32p(o), *cutoffs)
            return x, o

        @staticmethod
        def fir2(order, cutoffs, ftype, window, no_scale=None):
            c = np.array(cutoffs, dtype=np.float32)
            w = None if window is None else np.asarray(window, dtype=np.float32)
            return take(lib.filterDesign_fir2(order, as_f32p(c), ftype, None if w is None else as_f32p(w),
                                              ip(no_scale)), order + 1)

        @staticmethod
        def fir1(order, cutoffs, ftype, code=None, param=None, no_scale=None):
            c = np.array(cutoffs, dtype=np.float32)
            return take(lib.filterDesign_fir1(order, as_f32p(c), ftype, ip(code), fp(param), ip(no_scale)),
                        order + 1)

        @staticmethod
        def smooth1(order):
            return take(lib.filterDesign_smooth1(order), order + 1)

        @staticmethod
        def mean(n):
            return take(lib.filterDesign_mean(n), n)

        @staticmethod
        def filter(b, a, x, y=None):
            b, a, x = (np.array(v, dtype=np.float32) for v in (b, a, x))
            y = np.full(len(x), 123.0, dtype=np.float32) if y is None else y
            lib.filterDesign_filter(as_f32p(b), as_f32p(a), as_f32p(x), len(b), len(a), len(x), as_f32p(y))
            return y

    return Api


def response(h, f):
    """|H| at normalised frequency f (1 = Nyquist)."""
    n = np.arange(len(h))
    return abs(np.sum(h.astype(np.float64) * np.exp(-1j * np.pi * f * n)))


# (type, cutoffs, frequency where the gain is normalised to 1)
DESIGNS = [
    (0, [0.3], 0.0),
    (1, [0.3], 1.0),
    (2, [0.2, 0.5], 0.35),
    (3, [0.2, 0.5], 0.0),
]


@pytest.mark.parametrize("ftype,cutoffs,ref", DESIGNS)
@pytest.mark.parametrize("order,code,param", [(20, None, None), (30, 4, 8.0), (16, 0, None), (24, 13, 0.3)])
def test_gain_is_one_at_the_reference_frequency(fd, capfd, ftype, cutoffs, ref, order, code, param):
    h = fd.fir1(order, cutoffs, ftype, code=code, param=param)
    assert response(h, ref) == pytest.approx(1.0, abs=2e-6)
    # linear phase: the taps are symmetric
    np.testing.assert_allclose(h, h[::-1], atol=1e-7)
    # and the stop band is attenuated (the rectangular window ripples most)
    stop = {0: 0.9, 1: 0.0, 2: 0.0, 3: 0.35}[ftype]
    assert response(h, stop) < 0.2


# window-type code -> the same symmetric window built independently
SCIPY_WINDOWS = {
    0: lambda n, p: np.ones(n),
    1: lambda n, p: sw.hann(n, sym=True),
    2: lambda n, p: sw.hamming(n, sym=True),
    3: lambda n, p: sw.blackman(n, sym=True),
    4: lambda n, p: sw.kaiser(n, 5.0 if p is None else p, sym=True),
    5: lambda n, p: sw.bartlett(n, sym=True),
    6: lambda n, p: sw.triang(n, sym=True),
    7: lambda n, p: sw.flattop(n, sym=True),
    8: lambda n, p: sw.gaussian(n, (n - 1) / 2 / (2.5 if p is None else p), sym=True),
    9: lambda n, p: sw.blackmanharris(n, sym=True),
    10: lambda n, p: sw.nuttall(n, sym=True),
    11: lambda n, p: sw.barthann(n, sym=True),
    12: lambda n, p: sw.bohman(n, sym=True),
    13: lambda n, p: sw.tukey(n, 0.5 if p is None else p, sym=True),
}


@pytest.mark.parametrize("code,param", [(c, None) for c in range(14)] + [(4, 9.5), (8, 1.5), (13, 0.8)])
def test_lowpass_taps_match_windowed_sinc_reference(fd, capfd, code, param):
    order, fc = 26, 0.27
    h = fd.fir1(order, [fc], 0, code=code, param=param)
    m = np.arange(order + 1) - order / 2
    ref = fc * np.sinc(fc * m) * SCIPY_WINDOWS[code](order + 1, param)
    ref /= ref.sum()
    np.testing.assert_allclose(h, ref, rtol=0, atol=3e-6)


@pytest.mark.parametrize("ftype,cutoffs,pass_zero", [(0, [0.4], True), (1, [0.4], False), (2, [0.15, 0.45], False),
                                                    (3, [0.15, 0.45], True)])
def test_other_types_match_windowed_sinc_reference(fd, capfd, ftype, cutoffs, pass_zero):
    order = 32
    h = fd.fir1(order, cutoffs, ftype)  # default window: Hamming
    ref = signal.firwin(order + 1, cutoffs, window="hamming", pass_zero=pass_zero, scale=True)
    np.testing.assert_allclose(h, ref, rtol=0, atol=3e-6)


def test_fir2_figures_and_printed_taps(fd, capfd):
    rect5 = np.ones(5)
    raw = fd.fir2(4, [0.5], 0, rect5, no_scale=1)
    np.testing.assert_allclose(raw, [0, 0.3183099, 0.5, 0.3183099, 0], atol=1e-7)
    out = printed(capfd)
    assert out == "vector is:\n\t" + "".join(f"{i}:{v:f} ," for i, v in enumerate(raw)) + "\n\n"

    scaled = fd.fir2(4, [0.5], 0, rect5)
    np.testing.assert_allclose(scaled, [0, 0.2800496, 0.4399009, 0.2800496, 0], atol=1e-7)
    # the taps are printed before they are scaled
    assert printed(capfd) == out

    high = fd.fir2(2, [0.5], 1, np.ones(3), no_scale=1)
    np.testing.assert_allclose(high, [-0.3183099, 0.5, -0.3183099], atol=1e-7)
    high = fd.fir2(2, [0.5], 1, np.ones(3))
    np.testing.assert_allclose(high, [-0.2800496, 0.4399008, -0.2800496], atol=1e-7)

    # an unknown type code windows the grid itself and divides by |sum|
    odd = fd.fir2(4, [0.5], 7, [1, 2, 3, 2, 3])
    np.testing.assert_allclose(odd, np.array([-2, -2, 0, 2, 6]) / 4.0, atol=1e-7)

def test_fir2_odd_order_uses_the_stretched_grid(fd, capfd):
    # an odd order K puts K + 1 evenly spaced points on [-K//2, K//2]
    h = fd.fir2(3, [0.4], 0, np.ones(4), no_scale=1)
    x = np.linspace(-1, 1, 4)
    np.testing.assert_allclose(h, 0.4 * np.sinc(0.4 * x), atol=1e-7)


@pytest.mark.parametrize("call", [
    lambda fd: fd.fir2(3, [0.3], 1, np.ones(4)),
    lambda fd: fd.fir2(5, [0.2, 0.4], 3, np.ones(6)),
    lambda fd: fd.fir1(3, [0.3], 1),
    lambda fd: fd.fir1(7, [0.2, 0.4], 3, code=0),
])
def test_odd_order_high_and_stop_are_refused(fd, capfd, call):
    assert call(fd) is None
    assert printed(capfd) == "high or stop order must even!!!\n"


@pytest.mark.parametrize("call", [
    lambda fd: fd.fir2(4, [0.3], 0, None),
    lambda fd: fd.fir1(4, [0.3], 0, code=14),
    lambda fd: fd.fir1(4, [0.3], 0, code=-1),
])
def test_designs_without_a_window_are_refused_silently(fd, capfd, call):
    assert call(fd) is None
    assert printed(capfd) == ""


def sinc_lp(x, fc):
    return fc * np.sinc(fc * x)


KERNELS = [
    ("__vsinc_low", (0.3,), lambda x: sinc_lp(x, 0.3)),
    ("__vsinc_high", (0.3,), lambda x: np.sinc(x) - sinc_lp(x, 0.3)),
    ("__vsinc_bandpass", (0.2, 0.6), lambda x: sinc_lp(x, 0.6) - sinc_lp(x, 0.2)),
    ("__vsinc_stop", (0.2, 0.6), lambda x: np.sinc(x) - sinc_lp(x, 0.6) + sinc_lp(x, 0.2)),
]


@pytest.mark.parametrize("name,cutoffs,ideal", KERNELS)
def test_kernels_in_place_and_separate_output(fd, name, cutoffs, ideal):
    x = np.arange(-7, 8, dtype=np.float32) * 0.75
    src, out = fd.kernel(name, x, *cutoffs, out=np.zeros_like(x))
    np.testing.assert_array_equal(src, x)  # input untouched
    np.testing.assert_allclose(out, ideal(x.astype(np.float64)), atol=2e-7)
    inplace, _ = fd.kernel(name, x, *cutoffs)
    np.testing.assert_array_equal(inplace, out)


def test_highpass_centre_tap_is_one_minus_cutoff(fd):
    _, out = fd.kernel("__vsinc_high", np.arange(-4, 5), 0.3, out=np.zeros(9))
    assert out[4] == pytest.approx(0.7, abs=1e-7)


@pytest.mark.parametrize("name,cutoffs,message", [
    ("__vsinc_high", (0.3,), "high coeff must odd!!!\n"),
    ("__vsinc_stop", (0.2, 0.6), "stop coeff must odd!!!\n"),
    ("__vsinc_bandpass", (0.2, 0.6), None),  # even lengths are fine
])
def test_kernels_with_even_length(fd, capfd, name, cutoffs, message):
    x = np.array([-1.5, -0.5, 0.5, 1.5], dtype=np.float32)
    _, out = fd.kernel(name, x, *cutoffs, out=np.full(4, 9.0))
    if message is None:
        assert not np.any(out == 9.0)
        assert printed(capfd) == ""
    else:
        np.testing.assert_array_equal(out, 9.0)
        assert printed(capfd) == message


@pytest.mark.parametrize("name,cutoffs", [
    ("__vsinc_low", (0.0,)), ("__vsinc_low", (1.0,)), ("__vsinc_high", (-0.2,)),
    ("__vsinc_bandpass", (0.5, 0.3)), ("__vsinc_bandpass", (0.3, 0.3)), ("__vsinc_bandpass", (0.2, 1.2)),
    ("__vsinc_stop", (0.6, 0.2)), ("__vsinc_stop", (0.0, 0.2)),
])
@pytest.mark.parametrize("n", [4, 5])
def test_kernels_refuse_bad_cutoffs_without_message(fd, capfd, name, cutoffs, n):
    # the cutoff test comes first, so even lengths print nothing either
    x, out = fd.kernel(name, np.arange(n) - 2.0, *cutoffs, out=np.full(n, 9.0))
    np.testing.assert_array_equal(out, 9.0)
    np.testing.assert_array_equal(x, np.arange(n) - 2.0)
    assert printed(capfd) == ""


def test_smooth1(fd, capfd):
    np.testing.assert_allclose(fd.smooth1(5), [0.4, 0.2, 0, -0.2, -0.4, 0], atol=1e-7)
    h = fd.smooth1(9)  # M = 4, S = 30
    np.testing.assert_allclose(h, np.r_[np.arange(4, -5, -1) / 30.0, 0], atol=1e-7)
    assert printed(capfd) == ""
    assert fd.smooth1(4) is None
    assert printed(capfd) == "order must odd !!!\n"
    one = fd.smooth1(1)
    assert np.isnan(one[0]) and one[1] == 0  # 0 / 0 for a single tap


@pytest.mark.parametrize("n", [1, 3, 4, 10])
def test_mean(fd, n):
    np.testing.assert_array_equal(fd.mean(n), np.full(n, np.float32(1.0 / n)))


def test_filter_figure_ignores_previous_output(fd):
    y = fd.filter([1, 1], [1, -0.5], [1, 0, 0, 0], y=np.full(4, -7.0, dtype=np.float32))
    np.testing.assert_allclose(y, [1, 1.5, 0.75, 0.375])


@pytest.mark.parametrize("nb,na,nx", [(5, 3, 300), (1, 1, 10), (9, 4, 6), (2, 6, 40)])
def test_filter_matches_lfilter(fd, nb, na, nx):
    rng = np.random.default_rng(nb * 100 + na)
    b = rng.standard_normal(nb).astype(np.float32)
    # a stable, normalised denominator from poles inside the unit circle
    a = np.atleast_1d(np.poly(rng.uniform(-0.8, 0.8, na - 1))).astype(np.float32)
    x = rng.standard_normal(nx).astype(np.float32)
    y = fd.filter(b, a, x)
    ref = signal.lfilter(b.astype(np.float64), a.astype(np.float64), x.astype(np.float64))
    np.testing.assert_allclose(y, ref, rtol=1e-4, atol=1e-5)


def test_filter_ignores_a0(fd):
    x = np.arange(1, 9, dtype=np.float32)
    np.testing.assert_array_equal(fd.filter([0.5, 0.25], [4.0, 0.5], x), fd.filter([0.5, 0.25], [1.0, 0.5], x))


def test_filter_with_empty_input_writes_nothing(fd, lib):
    y = np.full(2, 5.0, dtype=np.float32)
    b = np.ones(2, dtype=np.float32)
    lib.filterDesign_filter(as_f32p(b), as_f32p(b), as_f32p(b), 2, 2, 0, as_f32p(y))
    np.testing.assert_array_equal(y, 5.0)


def test_filtfilt_does_nothing(fd, lib, capfd):
    assert lib.filterDesign_filtfilt() is None
    assert printed(capfd) == ""
