"""varelo_dsp_py.arrays against the list interface: the same values bit for
bit, the same errors and, once routed, the same records, for float32 arrays
out; batches; input checks; repr, pickling and copies; and float buffers given
to the list interface."""
import array
import copy
import pickle

import numpy as np
import pytest

import varelo_dsp_py as vd
from conftest import assert_bits, parse_records
from varelo_dsp_py import arrays

WT = vd.WindowType
RNG = np.random.default_rng(9)
# The small filter banks below leave a mel filter empty, which arrays warns about.
pytestmark = pytest.mark.filterwarnings("ignore:.*mel filters cover no FFT bin:UserWarning")

# The class layer's names in messages, as arrays spells them in Python.
PYTHON_NAMES = {"fftLength()": "fft_length", "numOutputs": "num_outputs", "input.size()": "n"}


def in_python_names(result):
    """A list-interface outcome with its error message in arrays' Python names."""
    value, recs = result
    if isinstance(value, tuple) and value and isinstance(value[0], type):
        text = value[1]
        for cpp, py in PYTHON_NAMES.items():
            text = text.replace(cpp, py)
        value = (value[0], text)
    return value, recs


def mfcc(M):
    return M.MFCC(sample_rate=16000, num_mel_filters=4, num_coefficients=3, radix2_exp=3, slide_length=3) \
        if M is arrays else M.MFCC(_params())


def _params():
    p = vd.MFCCParams()
    p.sample_rate, p.num_mel_filters, p.num_coefficients, p.radix2_exp, p.slide_length = 16000, 4, 3, 3, 3
    return p


# Entry points taking one signal, called the same way in both interfaces
# (FFT length 8 so that exact, empty and wrong lengths all occur below).
ENTRIES = {
    "dct": lambda M, x: M.dct(x),
    "dct_3_unnormalised": lambda M, x: M.dct(x, 3, False),
    "FFT.forward": lambda M, x: M.FFT(3).forward(x),
    "FFT.forward_imag": lambda M, x: M.FFT(3).forward(x, x),
    "FFT.inverse": lambda M, x: M.FFT(3).inverse(x, x),
    "FFT.dct": lambda M, x: M.FFT(3).dct(x),
    "FFT.idct": lambda M, x: M.FFT(3).idct(x, False),
    "STFT.stft": lambda M, x: M.STFT(3, WT.hamming, 3).stft(x),
    "MFCC.compute": lambda M, x: mfcc(M).compute(x),
    "Resample.resample": lambda M, x: M.Resample(3, 2).resample(x),
}

_wide = RNG.standard_normal(40)
SIGNALS = {
    "empty": np.zeros(0, np.float32),
    "fft_length": RNG.standard_normal(8).astype(np.float32),
    "odd": RNG.standard_normal(11).astype(np.float32),
    "short": RNG.standard_normal(5).astype(np.float32),
    "nan_inf": np.array([1, np.nan, -2, np.inf, 0.5, -np.inf, 3, 0.25, 1, 2, 3], np.float32),
    "float64": _wide[:8],
    "float64_overflow": np.array([1e39, -1e39, 1e-50, 3.0, 0.1, 0.2, 0.3, 0.4]),
    "strided": _wide.astype(np.float32)[::3],
    "reversed_float64": _wide[::-1][:11],
}


@pytest.fixture
def routed():
    """Records of arrays calls routed to standard error, as the list interface writes them."""
    vd.log.use_stderr()
    yield
    vd.log.use_default()


def outcome(call, records):
    """Result as float32 arrays (tuples kept), or the exception's type and
    message; plus the records written, without their timestamps."""
    records()
    try:
        value = call()
        if isinstance(value, tuple):
            value = tuple(np.asarray(v, np.float32) for v in value)
        else:
            value = np.asarray(value, np.float32)
    except Exception as e:  # noqa: BLE001 - compared as type and text
        value = (type(e), str(e))
    return value, parse_records(records())


def assert_same(got, ref):
    (gv, grec), (rv, rrec) = got, ref
    assert grec == rrec
    if isinstance(rv, tuple) and rv and isinstance(rv[0], type):
        assert gv == rv
    elif isinstance(rv, tuple):
        assert len(gv) == len(rv)
        for g, r in zip(gv, rv):
            assert g.dtype == np.float32
            if r.size == 0:
                assert g.size == 0
            else:
                assert_bits(g, r)
    else:
        assert gv.dtype == np.float32
        if rv.size == 0:
            assert gv.size == 0
        else:
            assert_bits(gv, rv)


# Where arrays refuses what the list interface lets through: non-finite
# samples (float64 beyond single precision included), and signals too short
# for one frame or one output sample.
NON_FINITE = {"nan_inf", "float64_overflow"}
FRAMED = {"STFT.stft": 8, "MFCC.compute": 8, "Resample.resample": 2}


def arrays_refusal(entry, signal, ref):
    """The ValueError message pattern arrays gives instead of the list result, or None."""
    value, _ = ref
    if signal in NON_FINITE:
        return r"must be finite everywhere; \w+\[\d+\] is "
    n = len(SIGNALS[signal])
    if entry in FRAMED and 0 < n < FRAMED[entry] or entry in ("STFT.stft", "MFCC.compute") and n == 0:
        return r"has \d+ samples along axis -1 .*fewer than the \d+ of one"
    return None


@pytest.mark.parametrize("signal", SIGNALS, ids=str)
@pytest.mark.parametrize("entry", ENTRIES, ids=str)
def test_arrays_equal_list_interface(entry, signal, records, routed):
    x = SIGNALS[signal]
    fn = ENTRIES[entry]
    ref = outcome(lambda: fn(vd, x.tolist()), records)
    refusal = arrays_refusal(entry, signal, ref)
    if refusal is None:
        assert_same(outcome(lambda: fn(arrays, x), records), in_python_names(ref))
    else:
        with pytest.raises(ValueError, match=refusal):
            fn(arrays, x)


@pytest.mark.parametrize("length", [-1, 0, 1, 7, 8])
@pytest.mark.parametrize("wtype", list(WT), ids=str)
def test_window_equals_list_interface(wtype, length, records, routed):
    if length <= 0:
        with pytest.raises(ValueError, match=f"^length must be > 0 \\(got {length}\\)\\.$"):
            arrays.window(wtype, length)
        return
    assert_same(outcome(lambda: arrays.window(wtype, length), records),
                outcome(lambda: vd.window(wtype, length), records))


@pytest.mark.parametrize("wtype", list(WT), ids=str)
def test_stft_each_window_type(wtype, records, routed):
    x = RNG.standard_normal(100).astype(np.float32)
    assert_same(outcome(lambda: arrays.STFT(4, wtype, 5).stft(x), records),
                outcome(lambda: vd.STFT(4, wtype, 5).stft(x.tolist()), records))


_frames = [np.asarray(f, np.float32) for f in vd.STFT(3, WT.hann, 2).stft(RNG.standard_normal(20).tolist())]
ISTFT_CASES = {
    "frames": (_frames[0], _frames[1]),
    "float64": (_frames[0].astype(np.float64) / 3, _frames[1].astype(np.float64) / 7),
    "strided": (np.repeat(_frames[0], 2, axis=1)[:, ::2], _frames[1][::-1]),
    "one_frame": (_frames[0][:1], _frames[1][:1]),
    "no_frames": (np.zeros((0, 8), np.float32), np.zeros((0, 8), np.float32)),
    "frame_counts_differ": (_frames[0][:3], _frames[1][:4]),
    "wrong_frame_length": (_frames[0][:, :7], _frames[1][:, :7]),
}


@pytest.mark.parametrize("method", [0, 1])
@pytest.mark.parametrize("case", ISTFT_CASES, ids=str)
def test_istft_equals_list_interface(case, method, records, routed):
    re, im = ISTFT_CASES[case]
    assert_same(outcome(lambda: arrays.STFT(3, WT.hann, 2).istft(re, im, method), records),
                in_python_names(outcome(lambda: vd.STFT(3, WT.hann, 2).istft(re.tolist(), im.tolist(), method),
                                        records)))


# Batches: input (..., n) gives rows equal to the 1-D calls.  The STFT, MFCC
# and Resample batches are large enough to run on several threads.
BATCHES = {
    "dct": (lambda x: arrays.dct(x, 5), (2, 3, 9)),
    "FFT.forward": (lambda x: arrays.FFT(4).forward(x, x[..., ::-1]), (2, 3, 16)),
    "FFT.inverse": (lambda x: arrays.FFT(4).inverse(x, x), (3, 16)),
    "FFT.dct": (lambda x: arrays.FFT(4).dct(x), (3, 16)),
    "FFT.idct": (lambda x: arrays.FFT(4).idct(x, False), (3, 16)),
    "STFT.stft": (lambda x: arrays.STFT(9, WT.hann, 160).stft(x), (8, 16384)),
    "MFCC.compute": (lambda x: arrays.MFCC(sample_rate=16000, radix2_exp=9).compute(x), (2, 4, 16384)),
    "Resample.resample": (lambda x: arrays.Resample(48000, 16000).resample(x), (3, 30000)),
}


@pytest.mark.parametrize("entry", BATCHES, ids=str)
def test_batch_rows_equal_single_calls(entry):
    fn, shape = BATCHES[entry]
    x = RNG.standard_normal(shape).astype(np.float32)
    got = fn(x)
    got = got if isinstance(got, tuple) else (got,)
    for index in np.ndindex(*shape[:-1]):
        one = fn(x[index])
        one = one if isinstance(one, tuple) else (one,)
        for g, o in zip(got, one):
            assert g.shape[:len(index)] == shape[:-1]
            assert_bits(g[index], o)


@pytest.mark.parametrize("method", [0, 1])
def test_istft_batch_rows_equal_single_calls(method):
    # 2 x 3 rows of 20 000 samples: enough to run on several threads.
    s = arrays.STFT(9, WT.hann, 128)
    re, im = s.stft(RNG.standard_normal((2, 3, 20000)).astype(np.float32))
    y = s.istft(re, im, method)
    assert y.shape == (2, 3, s.cal_data_length(re.shape[-2]))
    for index in np.ndindex(2, 3):
        assert_bits(y[index], s.istft(re[index], im[index], method))


def test_empty_batch_keeps_its_axes():
    s = arrays.STFT(3, WT.hann, 2)
    re, im = s.stft(np.zeros((0, 4, 20), np.float32))
    assert re.shape == im.shape == (0, 4, s.cal_time_length(20), 8)


@pytest.mark.parametrize("data,dtype", [
    (np.arange(8), "int64"),
    (np.arange(8, dtype=np.uint8), "uint8"),
    (np.ones(8, bool), "bool"),
    (np.ones(8, np.complex64), "complex64"),
    (np.array([1.0, None] * 4, dtype=object), "object"),
    ([1, 2, 3, 4, 5, 6, 7, 8], "int64"),
])
def test_non_float_input_is_refused_naming_the_dtype(data, dtype):
    with pytest.raises(TypeError, match=f"real floating-point.* {dtype} data"):
        arrays.FFT(3).dct(data)


@pytest.mark.parametrize("call,error,text", [
    (lambda: arrays.dct(np.float32(1.0)), TypeError, "at least 1 axis"),
    (lambda: arrays.STFT(3).istft(np.zeros(8, np.float32), np.zeros(8, np.float32)), TypeError, "at least 2 axes"),
    (lambda: arrays.FFT(3).forward(np.zeros((2, 8)), np.zeros((3, 8))), ValueError, "same leading axes"),
    (lambda: arrays.STFT(3).istft(np.zeros((2, 1, 8)), np.zeros((1, 1, 8))), ValueError, "same leading axes"),
    # A 3-D array is no float vector for the list interface (its elements are matrices).
    (lambda: vd.dct(np.zeros((2, 2, 2), np.float32)), TypeError, "incompatible function arguments"),
    (lambda: vd.STFT(3).istft(np.zeros((1, 1, 8)), np.zeros((1, 1, 8))), TypeError, "incompatible"),
])
def test_shape_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_float_types_follow_the_element_path():
    x = np.array([0.1, 3.4028235e38, 2.0 ** -149 / 3, -2.5], np.float64)
    assert_bits(arrays.dct(x), vd.dct(x.tolist()))
    h = x[[0, 2, 3]].astype(np.float16)
    assert_bits(arrays.dct(h), vd.dct(h.tolist()))
    fortran = np.asfortranarray(RNG.standard_normal((3, 10)))
    for row, got in zip(fortran, arrays.dct(fortran)):
        assert_bits(got, vd.dct(row.tolist()))
    assert_bits(arrays.dct(x.astype(">f8")), vd.dct(x.tolist()))
    big = arrays.dct(x[[0, 2, 3]].astype(">f4"))
    assert_bits(big, vd.dct(x[[0, 2, 3]].astype(np.float32).tolist()))
    g = x.astype(np.longdouble)
    assert_bits(arrays.dct(g), vd.dct([float(v) for v in g]))


def test_outputs_own_their_memory():
    re, im = arrays.STFT(3).stft(np.ones(40, np.float32))
    assert re.dtype == im.dtype == np.float32 and re.flags.c_contiguous and re.flags.writeable
    assert not np.shares_memory(re, im)
    re[...] = 0  # writable, and independent of the object
    assert_bits(arrays.STFT(3).stft(np.ones(40, np.float32))[1], im)


def test_mfcc_keywords_equal_params():
    p = vd.MFCCParams()
    p.sample_rate, p.num_mel_filters, p.num_coefficients = 8000, 20, 12
    p.low_freq_hz, p.high_freq_hz, p.radix2_exp, p.slide_length = 100.0, 3000.0, 8, 100
    kw = arrays.MFCC(sample_rate=8000, num_mel_filters=20, num_coefficients=12, low_freq_hz=100.0,
                     high_freq_hz=3000.0, radix2_exp=8, slide_length=100)
    x = RNG.standard_normal(3000).astype(np.float32)
    assert_bits(kw.compute(x), arrays.MFCC(p).compute(x))
    assert repr(kw) == repr(arrays.MFCC(p))
    with pytest.raises(ValueError, match=r"^num_mel_filters must be >= 2 \(got 1\)\.$"):
        arrays.MFCC(sample_rate=8000, num_mel_filters=1)


OBJECTS = {
    "FFT": (lambda: arrays.FFT(5), lambda o, x: o.forward(x[:32]), "FFT(radix2_exp=5)"),
    "STFT": (lambda: arrays.STFT(5, WT.kaiser, 7), lambda o, x: o.stft(x),
             "STFT(radix2_exp=5, window_type=WindowType.kaiser, slide_length=7)"),
    "MFCC": (lambda: arrays.MFCC(sample_rate=8000, num_mel_filters=10, num_coefficients=5, low_freq_hz=0.5,
                                 radix2_exp=6), lambda o, x: o.compute(x),
             "MFCC(sample_rate=8000, num_mel_filters=10, num_coefficients=5, low_freq_hz=0.5, high_freq_hz=0.0, "
             "radix2_exp=6, slide_length=0)"),
    "Resample": (lambda: arrays.Resample(44100, 16000), lambda o, x: o.resample(x),
                 "Resample(source_rate=44100, target_rate=16000)"),
}


OTHER = {
    "FFT": lambda: arrays.FFT(6),
    "STFT": lambda: arrays.STFT(5, WT.kaiser, 8),
    "MFCC": lambda: arrays.MFCC(sample_rate=8000, num_mel_filters=10, num_coefficients=5, low_freq_hz=0.25,
                                radix2_exp=6),
    "Resample": lambda: arrays.Resample(44100, 16001),
}


@pytest.mark.parametrize("copier", [lambda o: pickle.loads(pickle.dumps(o)), copy.deepcopy, copy.copy],
                         ids=["pickle", "deepcopy", "copy"])
@pytest.mark.parametrize("name", OBJECTS, ids=str)
def test_copies_are_equal_objects(name, copier):
    make, use, text = OBJECTS[name]
    make_other = OTHER[name]
    obj = make()
    twin = copier(obj)
    assert type(twin) is type(obj) and twin is not obj
    assert repr(obj) == repr(twin) == text
    assert twin == obj and hash(twin) == hash(obj) and twin != make_other()
    x = RNG.standard_normal(500).astype(np.float32)
    for a, b in zip(np.atleast_1d(use(obj, x)), np.atleast_1d(use(twin, x))):
        assert_bits(a, b)


# Float buffers given to the list interface are read directly, with the
# values of the element path; everything else keeps the element path.
_x = RNG.standard_normal(64)
BUFFERS = {
    "float32": _x.astype(np.float32),
    "float64": _x,
    "float32_strided": _x.astype(np.float32)[::-3],
    "float64_strided": _x[1::2],
    "array_d": array.array("d", _x[:16]),
    "memoryview_f": memoryview(array.array("f", _x[:16].astype(np.float32).tobytes())),
    "float64_big_endian": _x.astype(">f8"),
    "float16": _x.astype(np.float16),
    "int32": (np.arange(64) - 20).astype(np.int32),
}


@pytest.mark.parametrize("name", BUFFERS, ids=str)
def test_list_interface_reads_buffers_as_elements(name):
    data = BUFFERS[name]
    assert_bits(vd.dct(data), vd.dct(list(data.tolist())))
    assert_bits(np.asarray(vd.STFT(3).stft(data)[0]), np.asarray(vd.STFT(3).stft(data.tolist())[0]))


FRAME_BUFFERS = {
    "float32": _x[:40].astype(np.float32).reshape(5, 8),
    "float64": _x[:40].reshape(5, 8),
    "float32_strided": _x.astype(np.float32).reshape(4, 16)[::-1, ::2],
    "float64_fortran": np.asfortranarray(_x[:40].reshape(5, 8)),
}


@pytest.mark.parametrize("name", FRAME_BUFFERS, ids=str)
def test_list_interface_reads_frame_buffers(name):
    s = vd.STFT(3, WT.hann, 2)
    re = FRAME_BUFFERS[name]
    im = re[::-1] / 2
    assert_bits(s.istft(re, im), s.istft(re.tolist(), im.tolist()))


def test_submodule_imports_by_name():
    import subprocess
    import sys
    code = "import varelo_dsp_py.arrays as a, varelo_dsp_py as v; assert a is v.arrays and a.MFCCParams is v.MFCCParams"
    assert subprocess.run([sys.executable, "-c", code]).returncode == 0


def test_mfcc_rows_do_not_depend_on_the_spectrum_blocks():
    # A 16384-point frame puts a few frames in each block of spectra; row t of
    # the whole signal is the single row of frame t alone.
    m = arrays.MFCC(sample_rate=16000, radix2_exp=14, slide_length=4096)
    x = RNG.standard_normal(16384 + 40 * 4096).astype(np.float32)
    rows = m.compute(x)
    assert rows.shape == (41, 13)
    frames = np.lib.stride_tricks.sliding_window_view(x, 16384)[::4096]
    assert_bits(m.compute(np.ascontiguousarray(frames))[:, 0], rows)


@pytest.mark.parametrize("rows", [0, 1, 6])
@pytest.mark.parametrize("call,text", [
    (lambda x: arrays.FFT(3).dct(x), "dct() input has the wrong length."),
    (lambda x: arrays.FFT(3).forward(x), "real has the wrong length."),
    (lambda x: arrays.dct(x, 9), "num_outputs must be in [1, n]."),
    (lambda x: arrays.STFT(3).istft(x[..., None, :], x[..., None, :]),
     "istft(): every frame must have length fft_length."),
], ids=["FFT.dct", "FFT.forward", "dct", "STFT.istft"])
def test_a_refused_batch_is_refused_once(call, text, rows, records, routed):
    x = np.zeros((rows, 5), np.float32)
    records()
    with pytest.raises(ValueError) as refused:
        call(x)
    assert str(refused.value) == text
    assert [severity for severity, _ in parse_records(records())].count("Error") == 1
