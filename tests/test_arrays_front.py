"""varelo_dsp_py.arrays as a NumPy user meets it: the samples axis, signals too
short for a frame, non-finite samples, settings out of range, the resampler's
quality presets, quiet calls, and the generic wrapper of compiled classes."""
import ctypes
import inspect
import os
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pytest

import varelo_dsp_py as vd
from conftest import RECORD_RE, as_f32p, assert_bits, bind_resample
from varelo_dsp_py import _arrays, arrays

RNG = np.random.default_rng(21)
WT = vd.WindowType


def _mfcc():
    return arrays.MFCC(sample_rate=16000, num_mel_filters=20, radix2_exp=8, slide_length=100)


# name -> (call with axis, samples needed on the transform axis)
AXIS_CALLS = {
    "dct": (lambda x, axis: arrays.dct(x, 4, axis=axis), 8),
    "FFT.forward": (lambda x, axis: arrays.FFT(4).forward(x, x * 2, axis=axis), 16),
    "FFT.inverse": (lambda x, axis: arrays.FFT(4).inverse(x, -x, axis=axis), 16),
    "FFT.dct": (lambda x, axis: arrays.FFT(4).dct(x, axis=axis), 16),
    "FFT.idct": (lambda x, axis: arrays.FFT(4).idct(x, False, axis=axis), 16),
    "STFT.stft": (lambda x, axis: arrays.STFT(6, WT.hamming, 20).stft(x, axis=axis), 300),
    "MFCC.compute": (lambda x, axis: _mfcc().compute(x, axis=axis), 1000),
    "Resample.resample": (lambda x, axis: arrays.Resample(48000, 16000, "fast").resample(x, axis=axis), 900),
}


def _parts(result):
    return result if isinstance(result, tuple) else (result,)


@pytest.mark.parametrize("axis", [0, 1, -3])
@pytest.mark.parametrize("name", AXIS_CALLS, ids=str)
def test_axis_puts_the_other_axes_first_in_their_order(name, axis):
    call, n = AXIS_CALLS[name]
    shape = [3, 2, 5]
    shape[axis] = n
    x = RNG.standard_normal(shape).astype(np.float32)
    got = _parts(call(x, axis))
    want = _parts(call(np.ascontiguousarray(np.moveaxis(x, axis, -1)), -1))
    others = tuple(s for i, s in enumerate(shape) if i != axis % 3)
    for g, w in zip(got, want):
        assert g.shape[:2] == others
        assert_bits(g, w)


def test_mfcc_of_a_stereo_file_layout():
    x = RNG.standard_normal((217894, 2)).astype(np.float32) * 0.1
    m = arrays.MFCC(sample_rate=44100)
    with pytest.raises(ValueError, match=r"^signal has 2 samples along axis -1 \(shape \(217894, 2\)\), fewer than "
                                         r"the 1024 of one frame\. The samples may be on axis 0; pass axis=0\.$"):
        m.compute(x)
    got = m.compute(x, axis=0)
    assert got.shape == (2, 848, 13)
    assert_bits(got[1], np.asarray(vd.MFCC(_params(44100)).compute(x[:, 1].tolist()), np.float32))


def _params(rate):
    p = vd.MFCCParams()
    p.sample_rate = rate
    return p


@pytest.mark.parametrize("call,shape,text", [
    (lambda x: arrays.STFT(9).stft(x), (600, 3), r"data has 3 samples along axis -1 .*512 of one frame\. "
                                                 r"The samples may be on axis 0; pass axis=0\.$"),
    (lambda x: arrays.STFT(9).stft(x), (100,), r"data has 100 samples along axis -1 .*of one frame\.$"),
    (lambda x: arrays.MFCC(sample_rate=8000).compute(x, axis=1), (4000, 5),
     r"signal has 5 samples along axis 1 .* pass axis=0\.$"),
    (lambda x: arrays.Resample(48000, 16000).resample(x), (1000, 2),
     r"^input_data has 2 samples along axis -1 \(shape \(1000, 2\)\), fewer than the 3 of one output sample\. "
     r"The samples may be on axis 0; pass axis=0\.$"),
    (lambda x: arrays.STFT(9).stft(x), (0,), r"data has 0 samples"),
])
def test_too_short_for_one_frame_is_refused_with_a_hint(call, shape, text):
    with pytest.raises(ValueError, match=text):
        call(np.zeros(shape, np.float32))


def test_resample_keeps_empty_input_and_stream_pieces():
    r = arrays.Resample(48000, 16000)
    assert r.resample(np.zeros(0, np.float32)).shape == (0,)
    x = RNG.standard_normal(3000).astype(np.float32)
    pieces = [r.resample(x[:2], last=False), r.resample(x[2:], last=True)]
    assert_bits(np.concatenate(pieces), r.resample(x))


@pytest.mark.filterwarnings("ignore:.*mel filters cover no FFT bin:UserWarning")
@pytest.mark.parametrize("call,text", [
    (lambda x: arrays.dct(x), r"^input must be finite everywhere; input\[1, 2\] is nan\.$"),
    (lambda x: arrays.MFCC(sample_rate=16000, radix2_exp=3).compute(x, axis=0),
     r"^signal must be finite everywhere; signal\[1, 2\] is nan\.$"),
    (lambda x: arrays.FFT(3).forward(np.zeros_like(x), x), r"^imag must be finite everywhere; imag\[1, 2\] is nan\.$"),
    (lambda x: arrays.Resample(2, 1).resample(x), r"^input_data must be finite everywhere; input_data\[1, 2\]"),
])
def test_non_finite_samples_name_the_first_bad_index(call, text):
    x = np.ones((3, 8), np.float32)
    x[1, 2], x[2, 0] = np.nan, np.inf
    with pytest.raises(ValueError, match=text):
        call(x)


def test_float64_beyond_single_precision_is_not_finite():
    x = np.ones(8)
    x[5] = 1e39
    with pytest.raises(ValueError, match=r"input\[5\] is 1e\+39 \(beyond single precision\)\.$"):
        arrays.dct(x)


@pytest.mark.parametrize("make,text", [
    (lambda: arrays.MFCC(sample_rate=16000, high_freq_hz=20000),
     r"^high_freq_hz=20000 is above the Nyquist frequency \(sample_rate / 2 = 8000\)"),
    (lambda: arrays.MFCC(sample_rate=0), r"^sample_rate must be > 0 \(got 0\)\.$"),
    (lambda: arrays.MFCC(sample_rate=16000, low_freq_hz=-1), r"^low_freq_hz must be >= 0"),
    (lambda: arrays.MFCC(sample_rate=16000, low_freq_hz=8000), r"upper band edge \(8000 Hz"),
    (lambda: arrays.MFCC(sample_rate=16000, num_coefficients=41), r"^num_coefficients must be in \[1, num_mel_"),
    (lambda: arrays.MFCC(sample_rate=16000, slide_length=-1), r"^slide_length must be >= 0"),
    (lambda: arrays.STFT(0), r"^radix2_exp must be in \[1, 30\] \(got 0\)\.$"),
    (lambda: arrays.FFT(31), r"^radix2_exp must be in \[1, 30\]"),
    (lambda: arrays.Resample(0, 16000), r"^source_rate must be > 0 \(got 0\)\.$"),
    (lambda: arrays.Resample(48000, -1), r"^target_rate must be > 0"),
    (lambda: arrays.Resample(512001, 1000), r"^target_rate / source_rate must be at least 1/512"),
    (lambda: arrays.Resample(48000, 16000, "good"), r"^quality must be 'best', 'medium' or 'fast', not 'good'\.$"),
    (lambda: arrays.dct(np.ones(4), 9), r"^num_outputs must be in \[1, n\]\.$"),
    (lambda: arrays.window(WT.hann, 0), r"^length must be > 0"),
])
def test_settings_out_of_range_name_the_python_argument(make, text):
    with pytest.raises(ValueError, match=text):
        make()


def test_mfcc_takes_params_or_keywords():
    with pytest.raises(TypeError, match="needs sample_rate"):
        arrays.MFCC()
    with pytest.raises(TypeError, match="not both"):
        arrays.MFCC(_params(16000), sample_rate=16000)
    assert arrays.MFCC(_params(16000)) == arrays.MFCC(sample_rate=16000)


def test_a_mel_filter_without_bins_warns():
    with pytest.warns(UserWarning, match=r"^13 of 128 mel filters cover no FFT bin \(filters 0, 2, 4, "):
        arrays.MFCC(sample_rate=16000, num_mel_filters=128, radix2_exp=9)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        arrays.MFCC(sample_rate=16000)


# ------------------------------------------------------------------ quality presets

def _core_preset(lib, quality, rates, x):
    """One-call output of a core resampler object of the given preset."""
    core = bind_resample(lib)
    h = ctypes.c_void_p()
    assert core.resampleObj_new(ctypes.byref(h), ctypes.byref(ctypes.c_int(quality)), None, None) == 0
    try:
        core.resampleObj_setSamplate(h, *rates)
        n = core.resampleObj_calStreamLength(h, len(x), 1)
        y = np.zeros(n + 1, np.float32)
        assert core.resampleObj_resampleStream(h, as_f32p(x), len(x), 1, as_f32p(y)) == n
        return y[:n]
    finally:
        core.resampleObj_free(h)


@pytest.mark.parametrize("rates", [(48000, 16000), (44100, 48000), (8000, 11025)])
@pytest.mark.parametrize("quality,preset", [("best", 0), ("medium", 1), ("fast", 2)])
def test_quality_presets_are_the_core_presets(lib, quality, preset, rates):
    x = RNG.standard_normal(5000).astype(np.float32)
    got = arrays.Resample(*rates, quality=quality).resample(x)
    assert_bits(got, _core_preset(lib, preset, rates, x))
    if quality == "best":
        assert_bits(got, arrays.Resample(*rates).resample(x))
        assert_bits(got, vd.Resample(*rates).resample(x.tolist()))
    batch = np.stack([x, -x])
    assert_bits(arrays.Resample(*rates, quality=quality).resample(batch)[1], -got)


@pytest.mark.parametrize("quality", ["best", "medium", "fast"])
def test_quality_is_kept_by_pickling_and_repr(quality):
    r = arrays.Resample(44100, 16000, quality=quality)
    twin = pickle.loads(pickle.dumps(r))
    assert twin == r and twin.quality == r.quality == quality
    assert (twin != arrays.Resample(44100, 16000, quality="fast")) == (quality != "fast")
    assert repr(r) == "Resample(source_rate=44100, target_rate=16000" + (
        ")" if quality == "best" else f", quality={quality!r})")
    assert eval(repr(r), {"Resample": arrays.Resample}) == r


# ------------------------------------------------------------------ quiet calls

QUIET_CALLS = {
    "window": lambda: arrays.window(WT.hann, 8),
    "FFT": lambda: arrays.FFT(3).forward(np.ones(8, np.float32)),
    "STFT": lambda: arrays.STFT(3).stft(np.ones(40, np.float32)),
    "MFCC": lambda: _mfcc().compute(np.ones(2000, np.float32)),
    "Resample": lambda: arrays.Resample(3, 2).resample(np.ones((4, 30000), np.float32)),
    "refusal": lambda: arrays.FFT(3).dct(np.ones(5, np.float32)),
    "pickle": lambda: pickle.loads(pickle.dumps(arrays.STFT(3))),
}


@pytest.mark.parametrize("name", QUIET_CALLS, ids=str)
def test_arrays_calls_write_nothing_unless_routed(name, records):
    records()
    try:
        QUIET_CALLS[name]()
    except ValueError:
        assert name == "refusal"
    assert records() == []
    vd.log.use_stderr()
    try:
        try:
            QUIET_CALLS[name]()
        except ValueError:
            pass
        lines = records()
    finally:
        vd.log.use_default()
    assert lines and all(RECORD_RE.match(line) for line in lines)
    vd.FFT(3)  # the list interface still writes its record
    assert len(records()) == 1


def test_routed_to_python_logging_arrays_records_arrive(caplog):
    caplog.set_level(1, logger="varelo_dsp_py")
    vd.log.use_python_logging()
    try:
        arrays.FFT(3)
    finally:
        vd.log.use_default()
    assert [r.getMessage() for r in caplog.records] == ["Created FFT: radix2Exp=3, length=8"]


@pytest.mark.parametrize("env,lines", [({}, 0), ({"VARELO_DSP_LOG": "stderr"}, 2)])
def test_environment_variable_routes_records_to_stderr(env, lines):
    code = ("import numpy as np; from varelo_dsp_py import arrays\n"
            "arrays.FFT(3)\n"
            "try: arrays.FFT(3).dct(np.ones(5, np.float32))\n"
            "except ValueError: pass\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={**os.environ, **env}, check=True)
    got = run.stderr.splitlines()
    assert len(got) == lines + (1 if lines else 0)  # the refusal adds its Error record when routed
    assert all(RECORD_RE.match(line) for line in got)


# ------------------------------------------------------------------ introspection

def test_signatures_and_help_work_without_the_stubs():
    assert str(inspect.signature(arrays.Resample)) == \
        "(source_rate: 'int', target_rate: 'int', quality: 'Quality' = 'best') -> 'None'"
    assert "axis" in inspect.signature(arrays.MFCC.compute).parameters
    assert "Mel-frequency cepstral coefficients" in (arrays.STFT.__doc__ or "") + (arrays.MFCC.__doc__ or "")
    assert inspect.signature(arrays.read_wav).parameters
    assert arrays.read_wav.__doc__


def test_generic_wrapper_gives_a_compiled_class_its_signature_and_axis():
    Wrapped = arrays._wrap_class(_arrays.FFT, "An FFT, wrapped generically.", axis_methods={"dct": ["data"]})
    assert Wrapped.__doc__ == "An FFT, wrapped generically." and Wrapped.__name__ == "FFT"
    assert list(inspect.signature(Wrapped).parameters) == ["radix2_exp"]
    assert list(inspect.signature(Wrapped.dct).parameters) == ["self", "data", "is_norm", "axis"]
    f = Wrapped(3)
    x = RNG.standard_normal((8, 3)).astype(np.float32)
    assert_bits(f.dct(x, axis=0), arrays.FFT(3).dct(x.T))
    with pytest.raises(ValueError, match=r"^data must be finite everywhere; data\[0, 0\] is nan\.$"):
        f.dct(np.full((8, 3), np.nan, np.float32), axis=0)
    with pytest.raises(ValueError, match="radix2_exp"):
        Wrapped(40)
    assert f == Wrapped(3) and repr(f) == "FFT(radix2_exp=3)"


def test_passed_through_iterators_advance_quietly(records, monkeypatch):
    def blocks(n):
        for _ in range(n):
            yield vd.FFT(3)  # writes a record unless the step is quiet
    monkeypatch.setattr(arrays, "_nb_signature", lambda fn: inspect.Signature())
    quiet = arrays._quiet_function(blocks)
    records()
    assert len(list(quiet(3))) == 3
    assert records() == []
