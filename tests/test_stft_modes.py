"""The core STFT object through its exported functions: padding and stream
(continue) framing, window replacement and the inverse's caches."""
import ctypes

import numpy as np
import pytest

from conftest import as_f32p, bind_stft

HANDLE = ctypes.c_void_p
CENTRE, RIGHT, LEFT = 0, 1, 2
CONSTANT, REFLECT, WRAP = 0, 1, 2


def rand(n, seed=0):
    return np.random.default_rng(seed).uniform(-1, 1, n).astype(np.float32)


@pytest.fixture(scope="module")
def core(lib):
    bind_stft(lib)
    return lib


def ref(value, ctype):
    return None if value is None else ctypes.byref(ctype(value))


class Stft:
    """One core STFT object; frames come back as complex (T, fftLength) arrays."""

    def __init__(self, lib, exp, slide=None, window=1, cont=None):
        self.lib, self.n = lib, 1 << exp
        self.h = HANDLE()
        assert lib.stftObj_new(ctypes.byref(self.h), exp, ref(window, ctypes.c_int), ref(slide, ctypes.c_int),
                               ref(cont, ctypes.c_int)) == 0

    def __del__(self):
        self.lib.stftObj_free(self.h)

    def frames(self, length):
        return self.lib.stftObj_calTimeLength(self.h, length)

    def stft(self, x):
        x = np.ascontiguousarray(x, dtype=np.float32)
        t = self.frames(len(x))
        # One guard row past the frames that the call may write.
        re = np.full((t + 1) * self.n, 5.0, dtype=np.float32)
        im = np.full((t + 1) * self.n, 5.0, dtype=np.float32)
        self.lib.stftObj_stft(self.h, as_f32p(x), len(x), as_f32p(re), as_f32p(im))
        assert (re[t * self.n:] == 5.0).all() and (im[t * self.n:] == 5.0).all()
        spectrum = np.empty(t * self.n, dtype=np.complex64)
        spectrum.real, spectrum.imag = re[:t * self.n], im[:t * self.n]
        return spectrum.reshape(t, self.n)

    def held(self):
        """Samples held in the stream tail (negative: samples still to skip),
        read off the frame count: the first frame needs fftLength - held more."""
        need = next(k for k in range(0, 4 * self.n + 4096) if self.frames(k) >= 1)
        return self.n - need

    def pad(self, position=None, mode=None, v1=None, v2=None):
        self.lib.stftObj_setPadding(self.h, ref(position, ctypes.c_int), ref(mode, ctypes.c_int),
                                    ref(v1, ctypes.c_float), ref(v2, ctypes.c_float))


def plain(core, exp, slide, signal, window=1):
    """Frames of a signal as plain mode cuts them: the reference for the modes."""
    return Stft(core, exp, slide, window).stft(signal)


# ---------------------------------------------------------------- padding


def padded_signal(x, n, slide, position, mode, v1=0.0, v2=0.0):
    q, r = divmod(len(x), slide)
    data = x[:len(x) - r] if q >= 1 else x
    h = n // 2
    before, after = {CENTRE: (h, n - h), RIGHT: (0, n), LEFT: (n, 0)}[position]
    if mode == CONSTANT:
        if position == CENTRE:
            return np.concatenate([np.full(before, v1), data, np.full(after, v2)]).astype(np.float32)
        return np.pad(data, (before, after), constant_values=float(np.trunc(v1))).astype(np.float32)
    if len(data) < 2:  # no pad written: a fresh working buffer holds zeros
        return np.pad(data, (before, after))
    return np.pad(data, (before, after), mode={REFLECT: "reflect", WRAP: "wrap"}[mode])


@pytest.mark.parametrize("position", [CENTRE, RIGHT, LEFT])
@pytest.mark.parametrize("mode", [CONSTANT, REFLECT, WRAP])
@pytest.mark.parametrize("exp, slide, length", [(3, 4, 10), (3, 4, 3), (3, 4, 1), (4, 3, 50), (2, 6, 29),
                                                (5, 8, 5)])
def test_padding_frames(core, position, mode, exp, slide, length):
    n = 1 << exp
    x = rand(length, length)
    s = Stft(core, exp, slide)
    s.lib.stftObj_enablePadding(s.h, 1)
    s.pad(position, mode, 1.5, -3.25)
    got = s.stft(x)
    assert len(got) == length // slide + 1 == s.frames(length)
    expect = padded_signal(x, n, slide, position, mode, 1.5, -3.25)
    assert len(expect) == (len(x) - len(x) % slide if length >= slide else length) + n
    want = plain(core, exp, slide, expect)
    assert len(want) == len(got) and np.array_equal(got, want)


def test_padding_figure_centre_constant(core):
    # fftLength 8, slide 4, 10 samples, rectangular window: frames start at
    # 0, 4 and 8 of [0]*4 + x[0:8] + [0]*4, and x[8], x[9] take no part.
    x = np.arange(1, 11, dtype=np.float32)
    s = Stft(core, 3, 4, window=0)
    s.lib.stftObj_enablePadding(s.h, 1)
    got = s.stft(x)
    padded = np.concatenate([np.zeros(4), x[:8], np.zeros(4)])
    frames = np.array([padded[0:8], padded[4:12], padded[8:16]])
    np.testing.assert_allclose(np.fft.ifft(got, axis=1).real, frames, atol=1e-5)


@pytest.mark.parametrize("value, pad", [(0.75, 0.0), (-2.5, -2.0), (3.0, 3.0), (float("nan"), 0.0),
                                        (1e20, 2147483648.0)])
@pytest.mark.parametrize("position", [LEFT, RIGHT])
def test_one_sided_constant_truncates(core, value, pad, position):
    # The one-sided pads take an int: truncated toward zero (NaN gives 0,
    # values beyond the int range saturate).
    x = rand(8, 1)
    s = Stft(core, 3, 8, window=0)
    s.lib.stftObj_enablePadding(s.h, 1)
    s.pad(position, CONSTANT, value)
    got = np.fft.ifft(s.stft(x).astype(np.complex128), axis=1).real
    pads = got[1] if position == RIGHT else got[0]
    np.testing.assert_allclose(pads, pad, rtol=1e-6, atol=1e-6)
    # Centre padding keeps both values as they are.
    s.pad(CENTRE, CONSTANT, 0.75, -0.5)
    got = np.fft.ifft(s.stft(x).astype(np.complex128), axis=1).real
    np.testing.assert_allclose(got[0][:4], 0.75, atol=1e-6)
    np.testing.assert_allclose(got[1][4:], -0.5, atol=1e-6)


def test_padding_settings(core):
    x = rand(40, 2)
    base = plain(core, 3, 4, padded_signal(x, 8, 4, CENTRE, CONSTANT))
    s = Stft(core, 3, 4)
    s.pad(RIGHT, WRAP, 2.0, 2.0)  # padding off: ignored
    s.lib.stftObj_enablePadding(s.h, 1)
    assert np.array_equal(s.stft(x), base)
    s.pad(LEFT, REFLECT)
    left = plain(core, 3, 4, padded_signal(x, 8, 4, LEFT, REFLECT))
    assert np.array_equal(s.stft(x), left)
    for position, mode in ((3, None), (-1, 7), (None, -2), (99, 3)):  # unknown codes keep the setting
        s.pad(position, mode)
        assert np.array_equal(s.stft(x), left)
    s.pad(None, WRAP)  # a null pointer leaves its setting alone
    assert np.array_equal(s.stft(x), plain(core, 3, 4, padded_signal(x, 8, 4, LEFT, WRAP)))
    # Padding takes precedence over continue mode, and frame counts follow it.
    s.lib.stftObj_enableContinue(s.h, 1)
    assert [s.frames(k) for k in (0, -3, 3, 4, 41)] == [0, 0, 1, 2, 11]
    assert np.array_equal(s.stft(x), plain(core, 3, 4, padded_signal(x, 8, 4, LEFT, WRAP)))
    s.lib.stftObj_enablePadding(s.h, 0)
    assert s.frames(41) == 9


# ---------------------------------------------------------------- continue


def test_continue_figures(core):
    x = rand(16, 3)
    s = Stft(core, 3, 4, cont=1)
    whole = plain(core, 3, 4, x)
    assert len(s.stft(x[:6])) == 0 and s.held() == 6
    assert np.array_equal(s.stft(x[6:12]), whole[0:2]) and s.held() == 4
    assert np.array_equal(s.stft(x[12:16]), whole[2:3]) and s.held() == 4


def test_continue_hop_longer_than_frame(core):
    x = rand(40, 4)
    s = Stft(core, 2, 10, cont=1)
    whole = plain(core, 2, 10, x)
    got = s.stft(x[:25])
    assert np.array_equal(got, whole[0:3]) and s.held() == -5
    assert len(s.stft(x[25:28])) == 0 and s.held() == -2
    # The next piece is framed from its third sample on: frame 3 is x[30:34].
    assert np.array_equal(s.stft(x[28:34]), whole[3:4])


@pytest.mark.parametrize("exp, slide", [(3, 4), (4, 1), (4, 16), (3, 11), (6, 48), (2, 3)])
def test_continue_random_pieces(core, exp, slide):
    rng = np.random.default_rng(exp * 100 + slide)
    x = rand(700, slide)
    x[333] = np.nan  # propagates like any other number
    whole = plain(core, exp, slide, x)
    s = Stft(core, exp, slide, cont=1)
    cuts = np.sort(rng.integers(0, len(x), 60))
    got = [s.stft(piece) for piece in np.split(x, cuts) if len(piece)]
    got = np.concatenate(got)
    assert got.shape == whole.shape
    assert np.array_equal(got, whole, equal_nan=True)


def test_continue_slide_change(core):
    # A new hop applies from the next frame on: the frame already begun
    # (held in the tail, or being skipped towards) starts where the old hop put it.
    x = rand(400, 5)
    n = 8
    for old, new, first in ((4, 6, 37), (12, 3, 22), (3, 20, 50)):
        s = Stft(core, 3, old, cont=1)
        a = s.stft(x[:first])
        start = len(a) * old  # start of the next frame
        s.lib.stftObj_setSlideLength(s.h, new)
        rest = np.concatenate([s.stft(p) for p in np.split(x[first:], [5, 17, 18, 90, 200]) if len(p)])
        starts = range(start, len(x) - n + 1, new)
        want = np.concatenate([plain(core, 3, old, x[:first]), *(plain(core, 3, new, x[i:i + n]) for i in starts)])
        assert np.array_equal(np.concatenate([a, rest]), want)


def test_modes_share_the_tail(core):
    x = rand(64, 6)
    s = Stft(core, 3, 4, cont=1)
    s.stft(x[:6])
    s.lib.stftObj_enableContinue(s.h, 0)  # plain calls leave the tail alone
    assert np.array_equal(s.stft(x[6:20]), plain(core, 3, 4, x[6:20]))
    s.lib.stftObj_enableContinue(s.h, 1)
    assert s.held() == 6
    s.lib.stftObj_enablePadding(s.h, 1)  # a padded call empties it
    s.stft(x[:10])
    s.lib.stftObj_enablePadding(s.h, 0)
    assert s.held() == 0
    assert np.array_equal(s.stft(x[20:40]), plain(core, 3, 4, x[20:40]))


def test_zero_or_null_input_changes_nothing(core, capfd):
    s = Stft(core, 3, 4, cont=1)
    s.stft(rand(5))
    out = np.zeros(8, np.float32)
    s.lib.stftObj_stft(s.h, None, 10, as_f32p(out), as_f32p(out))
    s.lib.stftObj_stft(s.h, as_f32p(out), 0, as_f32p(out), as_f32p(out))
    s.lib.stftObj_stft(s.h, as_f32p(out), -4, as_f32p(out), as_f32p(out))
    assert s.held() == 5 and not out.any()
    s.lib.stftObj_debug(s.h)
    ctypes.CDLL(None).fflush(None)
    assert capfd.readouterr().out == "stft params is: fftLength=8, slideLength=4, timeLength=0\n"


# ---------------------------------------------------------------- object


def test_creation(core):
    h = HANDLE(1234)
    for exp in (0, 31, -2):
        assert core.stftObj_new(ctypes.byref(h), exp, None, None, None) == -100
        assert h.value == 1234
    for exp, slide, want in ((1, None, 1), (2, None, 1), (10, None, 256), (10, 0, 256), (10, -3, 256), (4, 100, 100)):
        s = Stft(core, exp, slide, window=None)
        assert core.stftObj_calDataLength(s.h, 2) == (1 << exp) + want
        if exp == 10:  # no window pointer: rectangular
            assert np.ctypeslib.as_array(core.stftObj_getWindowDataArr(s.h), shape=(1024,)).tolist() == [1.0] * 1024
    core.stftObj_free(None)


def istft(s, spectrum, method):
    t = len(spectrum)
    out = np.zeros(core_len(s, t), np.float32)
    re = np.ascontiguousarray(spectrum.real, np.float32).ravel()
    im = np.ascontiguousarray(spectrum.imag, np.float32).ravel()
    s.lib.stftObj_istft(s.h, as_f32p(re), as_f32p(im), t, method, as_f32p(out))
    return out


def core_len(s, t):
    return s.lib.stftObj_calDataLength(s.h, t)


def test_window_replacement_refreshes_inverse(core):
    x = rand(200, 7)
    w = np.hamming(33)[:32].astype(np.float32)
    fresh = Stft(core, 5, 8, window=0)
    fresh.lib.stftObj_useWindowDataArr(fresh.h, as_f32p(w))
    spectrum = fresh.stft(x)
    for method in (0, 1):
        want = istft(fresh, spectrum, method)
        s = Stft(core, 5, 8, window=1)
        istft(s, spectrum, method)  # caches the powers of the Hann window
        s.lib.stftObj_useWindowDataArr(s.h, as_f32p(w))
        assert np.array_equal(istft(s, spectrum, method), want)
        assert np.array_equal(istft(s, spectrum, 1 - method), istft(fresh, spectrum, 1 - method))
        assert np.array_equal(istft(s, spectrum, method), want)
    got = np.ctypeslib.as_array(fresh.lib.stftObj_getWindowDataArr(fresh.h), shape=(32,))
    assert np.array_equal(got, w)


def test_inverse_reuses_buffers_across_frame_counts(core):
    # The normalisation buffer outlives calls; any sequence of frame counts
    # gives what a fresh object gives.
    x = rand(600, 8)
    s = Stft(core, 5, 8)
    spectrum = s.stft(x)
    for t in (60, 40, 31, 70, 2, 1, 65, 66):
        assert np.array_equal(istft(s, spectrum[:t], 0), istft(Stft(core, 5, 8), spectrum[:t], 0))
    # Fewer than one frame: nothing is written.
    out = np.full(4, 3.0, np.float32)
    s.lib.stftObj_istft(s.h, as_f32p(out), as_f32p(out), 0, 0, as_f32p(out))
    assert (out == 3.0).all()
