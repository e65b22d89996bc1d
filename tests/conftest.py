"""Shared fixtures and ctypes helpers: the installed module, its shared object,
the C runtime and maths library, and the parsing of diagnostic records."""
import ctypes
import re

import numpy as np
import pytest

import varelo_dsp_py

# One diagnostic record as written to standard error when no log is installed:
# severity, timestamp, function, tag, message.
RECORD_RE = re.compile(
    r"^(Trace|Debug|Info|Notice|Warn|Error|Fatal)"
    r"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.\d{3})(.*)$"
)

F32P = ctypes.POINTER(ctypes.c_float)
I32P = ctypes.POINTER(ctypes.c_int)

# The process's C runtime: frees arrays the library returns, flushes its stdout.
LIBC = ctypes.CDLL(None)
LIBC.free.argtypes = [ctypes.c_void_p]
LIBC.free.restype = None
LIBC.fflush.argtypes = [ctypes.c_void_p]

# The single-precision maths functions the module links, as float references.
LIBM = ctypes.CDLL("libm.so.6")
for _name in ("cosf", "sinf", "tanf", "acosf", "asinf", "atanf", "expf", "exp2f",
              "logf", "log10f", "log2f", "powf"):
    _fn = getattr(LIBM, _name)
    _fn.restype = ctypes.c_float
    _fn.argtypes = [ctypes.c_float] * (2 if _name == "powf" else 1)


@pytest.fixture(scope="session")
def lib():
    """The module's shared object, opened again with ctypes to reach the C API."""
    return ctypes.CDLL(varelo_dsp_py.__file__)


def bind(lib, sigs):
    """Set restype and argtypes from a {name: (restype, argtypes)} table; returns lib."""
    for name, (res, args) in sigs.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = res, args
    return lib


def bind_fft(lib):
    """The FFT object's exported functions with their C signatures; returns lib."""
    h, i = ctypes.c_void_p, ctypes.c_int
    return bind(lib, {
        "fftObj_new": (i, [ctypes.POINTER(h), i]),
        "fftObj_fft": (None, [h, F32P, F32P, F32P, F32P]),
        "fftObj_ifft": (None, [h, F32P, F32P, F32P, F32P]),
        "fftObj_dct": (None, [h, F32P, F32P, i]),
        "fftObj_idct": (None, [h, F32P, F32P, i]),
        "fftObj_getFFTLength": (i, [h]),
        "fftObj_debug": (None, [h]),
        "fftObj_free": (None, [h]),
    })


def bind_stft(lib):
    """The STFT object's exported functions used by the tests, with their C signatures; returns lib."""
    h, i = ctypes.c_void_p, ctypes.c_int
    return bind(lib, {
        "stftObj_new": (i, [ctypes.POINTER(h), i, I32P, I32P, I32P]),
        "stftObj_calTimeLength": (i, [h, i]),
        "stftObj_stft": (None, [h, F32P, i, F32P, F32P]),
        "stftObj_getWindowDataArr": (F32P, [h]),
        "stftObj_free": (None, [h]),
    })


def bind_rfft(lib):
    """The real FFT object's exported functions with their C signatures; returns lib."""
    h, i, ll = ctypes.c_void_p, ctypes.c_int, ctypes.c_longlong
    return bind(lib, {
        "rfftObj_new": (i, [ctypes.POINTER(h), i]),
        "rfftObj_getLength": (i, [h]),
        "rfftObj_forward": (None, [h, F32P, F32P]),
        "rfftObj_inverse": (None, [h, F32P, F32P]),
        "rfftObj_forwardBatch": (None, [h, F32P, ll, F32P, i, F32P, ll]),
        "rfftObj_inverseBatch": (None, [h, F32P, ll, i, F32P, ll]),
        "rfftObj_free": (None, [h]),
    })


def bind_resample(lib):
    """The resampler's exported functions with their C signatures; returns lib."""
    h, fp = ctypes.c_void_p, ctypes.POINTER(ctypes.c_float)
    return bind(lib, {
        "resampleObj_newWithWindow": (ctypes.c_int, [ctypes.POINTER(h), I32P, I32P, I32P, fp, fp, I32P, I32P]),
        "resampleObj_new": (ctypes.c_int, [ctypes.POINTER(h), I32P, I32P, I32P]),
        "resampleObj_setSamplate": (None, [h, ctypes.c_int, ctypes.c_int]),
        "resampleObj_setSamplateRatio": (None, [h, ctypes.c_float]),
        "resampleObj_setPhaseTableLimit": (None, [h, ctypes.c_longlong]),
        "resampleObj_enableContinue": (None, [h, ctypes.c_int]),
        "resampleObj_calDataLength": (ctypes.c_int, [h, ctypes.c_int]),
        "resampleObj_calStreamLength": (ctypes.c_int, [h, ctypes.c_int, ctypes.c_int]),
        "resampleObj_resample": (ctypes.c_int, [h, F32P, ctypes.c_int, F32P]),
        "resampleObj_resampleStream": (ctypes.c_int, [h, F32P, ctypes.c_int, ctypes.c_int, F32P]),
        "resampleObj_delay": (ctypes.c_double, [h]),
        "resampleObj_debug": (None, [h]),
        "resampleObj_free": (None, [h]),
    })


def as_f32p(arr):
    """Pointer to the data of a contiguous float32 NumPy array."""
    assert arr.dtype == np.float32 and arr.flags.c_contiguous
    return arr.ctypes.data_as(F32P)


def c_floats(ptr, n):
    """Copy n floats from a C float pointer into a NumPy array."""
    return np.ctypeslib.as_array(ptr, shape=(n,)).copy()


def assert_bits(got, ref):
    """Equal float32 bit patterns (any NaN matches any NaN)."""
    got, ref = np.asarray(got, np.float32), np.asarray(ref, np.float32)
    assert got.shape == ref.shape
    nan = np.isnan(ref)
    np.testing.assert_array_equal(np.isnan(got), nan)
    np.testing.assert_array_equal(got[~nan].view(np.uint32), ref[~nan].view(np.uint32))


def take(ptr, n):
    """Copy n floats out of an array the library returned, then free it.
    A null pointer gives None."""
    if not ptr:
        return None
    try:
        return c_floats(ptr, n)
    finally:
        LIBC.free(ctypes.cast(ptr, ctypes.c_void_p))


def ip(arr):
    """Pointer to the data of an int32 NumPy array, as int *."""
    assert arr.dtype == np.int32
    return arr.ctypes.data_as(I32P)


def parse_records(lines):
    """(severity, function + tag + message) of each record line; every line
    must be a record."""
    out = []
    for line in lines:
        m = RECORD_RE.match(line)
        assert m, line
        out.append((m.group(1), m.group(3)))
    return out


@pytest.fixture
def records(capfd):
    """Returns a function that reads the records written to stderr so far."""

    def read():
        err = capfd.readouterr().err
        return [line for line in err.splitlines() if line]

    return read
