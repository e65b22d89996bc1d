"""Values of arrays.Spectrogram against librosa.stft and of arrays.RFFT against
numpy.fft, computed in double precision from the same float32 input.

Accuracy is float32 accuracy relative to the largest magnitude: a few float32
ulps times log2 n of the spectrum's largest magnitude for the transform, and
the same plus the window product for the spectrogram.  Behaviour (shapes of
batches, errors, pickling) is tested in test_rfft_arrays.py."""
import math

import numpy as np
import pytest

import frontend_refs as refs
from varelo_dsp_py import arrays

needs_rfft = pytest.mark.skipif(not hasattr(arrays, "RFFT"), reason="arrays.RFFT is not built")
needs_spectrogram = pytest.mark.skipif(not hasattr(arrays, "Spectrogram"), reason="arrays.Spectrogram is not built")

ULP = 2.0 ** -23


def _bound(n):
    """Allowed max error over max magnitude for an n-point transform."""
    return 8 * ULP * max(1.0, math.log2(n))


def _audio(n, seed=0):
    """A chirp with harmonics, a click and a little noise: energy in every bin
    and a wide dynamic range."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / 16000.0
    x = 0.5 * np.sin(2 * np.pi * (100 + 2000 * t) * t) + 0.2 * np.sin(2 * np.pi * 3 * (100 + 2000 * t) * t)
    x[n // 3] += 0.8
    x += 0.01 * rng.standard_normal(n)
    return x.astype(np.float32)


# ---------------------------------------------------------------------------
# Spectrogram against librosa.stft
# ---------------------------------------------------------------------------

def _user_window(win_length):
    """A window the library does not name (Kaiser, beta 8), as float32."""
    return np.kaiser(win_length, 8.0).astype(np.float32)


# (n_fft, hop_length, win_length, window, center, pad_mode, power)
STFT_CASES = [
    (400, 160, None, "hann", True, "constant", None),
    (512, None, None, "hann", True, "constant", None),
    (1000, 250, None, "hann", True, "reflect", None),
    (2048, 512, None, "hann", True, "constant", 2.0),
    (401, 100, None, "hann", True, "constant", None),          # odd size
    (257, 64, None, "hann", False, "constant", None),          # prime size
    (512, 128, None, "hamming", True, "reflect", 1.0),
    (512, 128, None, "blackman", False, "constant", 2.0),
    (400, 160, None, "rectangular", True, "constant", None),
    (512, 160, 400, "hann", True, "constant", 2.0),             # shorter window, centred
    (1000, 200, 801, "hamming", False, "constant", None),       # odd window in an even FFT
    (2048, 441, 1102, "user", True, "reflect", 1.0),
    (400, 100, None, "user", False, "constant", 2.0),
    (1536, 384, None, "hann", True, "reflect", 2.0),
]


def _case_id(case):
    n_fft, hop, win, window, center, pad_mode, power = case
    return f"{n_fft}-hop{hop}-win{win}-{window}-{'center-' + pad_mode if center else 'nocenter'}-p{power}"


@needs_spectrogram
@pytest.mark.parametrize("case", STFT_CASES, ids=_case_id)
def test_spectrogram_matches_librosa(case):
    librosa = pytest.importorskip("librosa")
    n_fft, hop, win, window, center, pad_mode, power = case
    x = _audio(12345)
    ours_window = _user_window(win or n_fft) if window == "user" else window
    peer_window = ours_window.astype(np.float64) if window == "user" else window
    sg = arrays.Spectrogram(n_fft, hop_length=hop, win_length=win, window=ours_window, center=center,
                              pad_mode=pad_mode, power=power)
    ours = sg.compute(x)
    ref = librosa.stft(x.astype(np.float64), n_fft=n_fft, hop_length=hop, win_length=win, window=peer_window,
                       center=center, pad_mode=pad_mode).T
    if power is not None:
        ref = np.abs(ref) ** power
    assert ours.shape == ref.shape
    assert ours.dtype == (np.complex64 if power is None else np.float32)
    # Power doubles the relative error of a magnitude.
    err = np.max(np.abs(ours - ref)) / np.max(np.abs(ref))
    assert err <= (2 if power == 2.0 else 1) * 2 * _bound(n_fft), f"max error / max magnitude {err:.3g}"


@needs_spectrogram
@pytest.mark.parametrize("n_fft, hop, center", [(512, 128, True), (401, 100, True), (400, 160, False),
                                                (257, 257, False), (1000, 333, True)])
def test_spectrogram_frame_count_is_librosas(n_fft, hop, center):
    librosa = pytest.importorskip("librosa")
    sg = arrays.Spectrogram(n_fft, hop_length=hop, center=center)
    for n in (n_fft, n_fft + 1, n_fft + hop - 1, n_fft + hop, 5 * n_fft + 3):
        x = _audio(n)
        expected = librosa.stft(x, n_fft=n_fft, hop_length=hop, center=center).shape[-1]
        assert sg.compute(x).shape == (expected, n_fft // 2 + 1), f"n={n}"


@needs_spectrogram
@pytest.mark.parametrize("n", [0, 1, 399])
def test_spectrogram_refuses_a_signal_shorter_than_a_frame(n):
    with pytest.raises(ValueError):
        arrays.Spectrogram(400, hop_length=160, center=False).compute(np.zeros(n, np.float32))


# ---------------------------------------------------------------------------
# RFFT against numpy.fft
# ---------------------------------------------------------------------------

RFFT_SIZES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 25, 30, 97, 127, 243, 256, 400, 480, 512, 625, 1000,
              1024, 1200, 1536, 2048, 4096, 4800, 7919, 8192]


@needs_rfft
@pytest.mark.parametrize("n", RFFT_SIZES)
def test_rfft_forward_matches_numpy(n):
    x = np.random.default_rng(n).uniform(-1, 1, (3, n)).astype(np.float32)
    ours = arrays.RFFT(n).forward(x)
    ref = np.fft.rfft(x.astype(np.float64), axis=-1)
    assert ours.shape == ref.shape and ours.dtype == np.complex64
    err = np.max(np.abs(ours - ref)) / np.max(np.abs(ref))
    assert err <= _bound(n), f"max error / max magnitude {err:.3g}"


@needs_rfft
@pytest.mark.parametrize("n", RFFT_SIZES)
def test_rfft_inverse_matches_numpy(n):
    rng = np.random.default_rng(n + 1)
    spectrum = np.fft.rfft(rng.uniform(-1, 1, (2, n)), axis=-1).astype(np.complex64)
    ours = arrays.RFFT(n).inverse(spectrum)
    ref = np.fft.irfft(spectrum.astype(np.complex128), n, axis=-1)
    assert ours.shape == ref.shape and ours.dtype == np.float32
    err = np.max(np.abs(ours - ref)) / np.max(np.abs(ref))
    assert err <= _bound(n), f"max error / max magnitude {err:.3g}"


@needs_rfft
@pytest.mark.parametrize("n", [400, 512, 4800, 7919])
def test_rfft_round_trip_returns_the_input(n):
    x = _audio(n)
    fft = arrays.RFFT(n)
    back = fft.inverse(fft.forward(x))
    assert np.max(np.abs(back - x)) <= 2 * _bound(n) * np.max(np.abs(x))


@needs_spectrogram
@needs_rfft
def test_docs_examples_run():
    pytest.importorskip("librosa")
    blocks = refs.doc_examples("spectra.md")
    assert blocks
    for source in blocks:
        exec(compile(source, "docs/spectra.md", "exec"), {})
