"""MFCC: settings record, filter bank, the coefficient computation and the
constructor's refusals."""
import math

import numpy as np
import pytest

import varelo_dsp_py as v
from conftest import LIBM, parse_records

f32 = np.float32


def params(**fields):
    p = v.MFCCParams()
    for key, value in fields.items():
        setattr(p, key, value)
    return p


# ---------------------------------------------------------------- reference


def reference_bins(m, length, rate, lo, hi):
    """Edge bins of the filter bank, in float32 with the C library's functions."""
    mel_low = f32(2595) * f32(LIBM.log10f(f32(lo) / f32(700) + f32(1)))
    mel_high = f32(2595) * f32(LIBM.log10f(f32(1) + f32(hi) / f32(700)))
    span = mel_high - mel_low
    half = length // 2
    bins = []
    for i in range(m + 2):
        mel = (f32(i) * span) / f32(m + 1) + mel_low
        hz = (f32(LIBM.powf(10.0, mel / f32(2595))) - f32(1)) * f32(700)
        with np.errstate(all="ignore"):
            x = np.floor((hz * f32(length + 1)) / f32(rate))
        b = int(x) if np.isfinite(x) and -2**31 <= x < 2**31 else 0
        bins.append(min(max(b, 0), half))
    return bins


def reference_bank(m, length, rate, lo, hi):
    bins = reference_bins(m, length, rate, lo, hi)
    bank = np.zeros((m, length // 2 + 1), dtype=f32)
    for j in range(m):
        left, centre, right = bins[j:j + 3]
        for k in range(left, centre):
            bank[j, k] = f32(k - left) / f32(centre - left)
        for k in range(centre, right):
            bank[j, k] = f32(right - k) / f32(right - centre)
    return bank


@np.errstate(all="ignore")
def reference_dct(x, q):
    """Orthonormal DCT-II of each row of x as the direct transform computes it:
    double cosines and sums in index order, then float scaling."""
    t, n = x.shape
    pi = float(f32(math.pi))
    out = np.zeros((t, q), dtype=f32)
    for k in range(q):
        total = np.zeros(t)
        for i in range(n):
            total = total + x[:, i].astype(np.float64) * math.cos((((2.0 * i + 1.0) * pi) * k) / (2.0 * n))
        scale = np.sqrt(f32(1) / (f32(4 if k == 0 else 2) * f32(n)))
        out[:, k] = (2.0 * total).astype(f32) * scale
    return out


@np.errstate(all="ignore")
def reference_mfcc(p, signal):
    stft = v.STFT(p.radix2_exp, v.WindowType.hann, p.slide_length)
    re, im = (np.array(a, dtype=f32) for a in stft.stft(signal))
    n = stft.fft_length
    hi = p.high_freq_hz if p.high_freq_hz > 0 else f32(p.sample_rate) * f32(0.5)
    bank = reference_bank(p.num_mel_filters, n, p.sample_rate, p.low_freq_hz, hi)
    if len(re) == 0:
        return np.zeros((0, p.num_coefficients), dtype=f32)
    power = re[:, :n // 2 + 1] * re[:, :n // 2 + 1] + im[:, :n // 2 + 1] * im[:, :n // 2 + 1]
    energy = np.zeros((len(re), p.num_mel_filters), dtype=f32)
    for k in range(n // 2 + 1):  # float accumulation in increasing k
        energy = energy + power[:, k:k + 1] * bank[:, k]
    logs = np.vectorize(lambda e: f32(LIBM.logf(f32(1e-10) + e)), otypes=[f32])(energy)
    return reference_dct(logs, p.num_coefficients)


def test_reference_filter_bank_figures():
    assert reference_bins(4, 16, 8000, 0, 4000) == [0, 0, 1, 3, 5, 8]
    bank = reference_bank(4, 16, 8000, 0, 4000)
    assert bank.tolist() == [
        [1, 0, 0, 0, 0, 0, 0, 0, 0],
        [0, 1, 0.5, 0, 0, 0, 0, 0, 0],
        [0, 0, 0.5, 1, 0.5, 0, 0, 0, 0],
        [0, 0, 0, 0, 0.5, 1, f32(2 / 3), f32(1 / 3), 0],
    ]
    bins = reference_bins(40, 512, 16000, 0, 8000)
    assert bins[:4] == [0, 1, 2, 4] and bins[-1] == 256


# ---------------------------------------------------------------- computation


@pytest.mark.parametrize(
    "fields, length",
    [
        (dict(sample_rate=16000), 5000),
        (dict(sample_rate=16000, radix2_exp=9, num_coefficients=40), 3000),
        (dict(sample_rate=8000, num_mel_filters=4, num_coefficients=4, high_freq_hz=4000, radix2_exp=4), 200),
        (dict(sample_rate=22050, num_mel_filters=26, num_coefficients=12, low_freq_hz=300.0,
              high_freq_hz=8000.0, radix2_exp=9, slide_length=100), 4000),
        (dict(sample_rate=44100, num_mel_filters=10, num_coefficients=3, low_freq_hz=20.5,
              high_freq_hz=30000.0, radix2_exp=8), 2000),
        (dict(sample_rate=8000, num_mel_filters=2, num_coefficients=1, radix2_exp=1), 9),
        # Enough coefficients that no cosine table is kept: the direct transform.
        (dict(sample_rate=16000, num_mel_filters=1100, num_coefficients=1000, radix2_exp=12), 4096),
    ],
)
@pytest.mark.parametrize("special", [False, True])
def test_compute_matches_reference(fields, length, special):
    p = params(**fields)
    signal = np.random.default_rng(length).uniform(-1, 1, length).astype(f32)
    if special:
        # A silent stretch, and a sample whose power overflows to inf (so zero
        # weights give NaN terms in the frames that hold it).
        signal[: length // 3] = 0.0
        signal[length // 2] = 3e19
    got = np.array(v.MFCC(p).compute(signal.tolist()), dtype=f32)
    want = reference_mfcc(p, signal.tolist())
    assert got.shape == want.shape and len(got) > 0
    assert np.array_equal(got, want, equal_nan=True)
    if special:
        assert np.isnan(got).any()


def test_compute_repeats_and_non_finite(records):
    m = v.MFCC(params(sample_rate=16000, radix2_exp=8))
    x = np.random.default_rng(1).uniform(-1, 1, 2000).astype(f32)
    first = m.compute(x.tolist())
    assert m.compute(x.tolist()) == first
    x[1000] = np.nan
    rows = np.array(m.compute(x.tolist()))
    starts = np.arange(len(rows)) * 64
    hit = (starts <= 1000) & (1000 < starts + 256)
    assert np.isnan(rows[hit]).all() and np.isfinite(rows[~hit]).all()
    assert np.array_equal(rows[~hit], np.array(first)[~hit])


def test_zero_signal_and_records(records):
    records()
    m = v.MFCC(params(sample_rate=16000))
    rows = m.compute([0.0] * 2048)
    assert len(rows) == 5 and all(len(r) == 13 for r in rows)
    for row in rows:
        assert abs(row[0] - -145.62827) < 1e-4 and max(map(abs, row[1:])) < 1e-5
    assert m.compute([0.25] * 1023) == []
    assert parse_records(records()) == [
        ("Debug", "STFTvarelo::dsp::STFTCreated STFT: fftLength=1024, slideLength=256, windowType=1"),
        ("Debug", "MFCCvarelo::dsp::MFCCCreated MFCC: sampleRate=16000, numMelFilters=40, numCoefficients=13, "
                  "fftLength=1024"),
        ("Debug", "stftvarelo::dsp::STFTComputed STFT: 2048 samples -> 5 frames."),
        ("Debug", "computevarelo::dsp::MFCCComputed MFCC: 2048 samples -> 5 frames x 13 coefficients."),
        ("Debug", "stftvarelo::dsp::STFTstft(): input length 1023 is shorter than fftLength=1024; "
                  "returning zero frames."),
        ("Debug", "computevarelo::dsp::MFCCComputed MFCC: 1023 samples -> 0 frames x 13 coefficients."),
    ]


def test_tiny_frame():
    # radix2_exp 1: a 2-point frame and a hop of 1.
    rows = v.MFCC(params(sample_rate=8000, num_mel_filters=2, num_coefficients=2, radix2_exp=1)).compute([1, 2, 3, 4])
    assert len(rows) == 3 and all(len(r) == 2 for r in rows)


# ---------------------------------------------------------------- settings


def test_params_defaults_and_fields():
    p = v.MFCCParams()
    assert (p.sample_rate, p.num_mel_filters, p.num_coefficients, p.low_freq_hz, p.high_freq_hz, p.radix2_exp,
            p.slide_length) == (0, 40, 13, 0.0, 0.0, 10, 0)
    p.low_freq_hz = 0.1
    p.high_freq_hz = -3
    p.slide_length = -7
    assert p.low_freq_hz == float(f32(0.1)) != 0.1
    assert (p.high_freq_hz, p.slide_length) == (-3.0, -7)


UPPER = "The upper band edge (highFreqHz, or sampleRate / 2 when highFreqHz <= 0) must be above lowFreqHz."


@pytest.mark.parametrize(
    "fields, message, record",
    [
        (dict(num_mel_filters=1, num_coefficients=5), "numMelFilters must be >= 2.",
         "MFCCnumMelFilters must be >= 2 (got 1)."),
        (dict(sample_rate=16000, num_coefficients=0), "numCoefficients must be in [1, numMelFilters].",
         "MFCCnumCoefficients must be in [1, numMelFilters] (got 0 with numMelFilters=40)."),
        (dict(sample_rate=16000, num_coefficients=41), "numCoefficients must be in [1, numMelFilters].",
         "MFCCnumCoefficients must be in [1, numMelFilters] (got 41 with numMelFilters=40)."),
        (dict(), "sampleRate must be > 0.", "MFCCsampleRate must be > 0 (got 0)."),
        (dict(sample_rate=-8000, radix2_exp=0), "sampleRate must be > 0.", "MFCCsampleRate must be > 0 (got -8000)."),
        (dict(sample_rate=16000, low_freq_hz=-1.0), "lowFreqHz must be >= 0.", "MFCClowFreqHz must be >= 0 (got -1)."),
        (dict(sample_rate=16000, low_freq_hz=float("nan")), "lowFreqHz must be >= 0.",
         "MFCClowFreqHz must be >= 0 (got nan)."),
        (dict(sample_rate=16000, low_freq_hz=9000.0), UPPER,
         "MFCCThe upper band edge must be above lowFreqHz (got upper edge 8000 with lowFreqHz=9000)."),
        (dict(sample_rate=16000, low_freq_hz=200.0, high_freq_hz=100.0), UPPER,
         "MFCCThe upper band edge must be above lowFreqHz (got upper edge 100 with lowFreqHz=200)."),
        (dict(sample_rate=16000, low_freq_hz=300.0, high_freq_hz=300.0), UPPER,
         "MFCCThe upper band edge must be above lowFreqHz (got upper edge 300 with lowFreqHz=300)."),
        (dict(sample_rate=16000, radix2_exp=0), "Invalid radix2Exp for STFT (must be in [1, 30]).",
         "STFTFailed to create STFT object (radix2Exp=0; must be in [1, 30])."),
        (dict(sample_rate=16000, radix2_exp=31), "Invalid radix2Exp for STFT (must be in [1, 30]).",
         "STFTFailed to create STFT object (radix2Exp=31; must be in [1, 30])."),
    ],
)
def test_refusals(records, fields, message, record):
    records()
    with pytest.raises(ValueError) as err:
        v.MFCC(params(**fields))
    assert str(err.value) == message
    # One Error record: from the STFT constructor for the exponent, else from
    # the MFCC constructor (function name, then tag).
    function, text = record[:4], record[4:]
    assert parse_records(records()) == [("Error", f"{function}varelo::dsp::{function}{text}")]


def test_full_coefficient_count_accepted():
    rows = v.MFCC(params(sample_rate=16000, num_coefficients=40)).compute([0.5] * 1024)
    assert len(rows) == 1 and len(rows[0]) == 40
