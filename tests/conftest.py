"""Shared fixtures: the installed module and its shared object through ctypes."""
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


@pytest.fixture(scope="session")
def lib():
    """The module's shared object, opened again with ctypes to reach the C API."""
    return ctypes.CDLL(varelo_dsp_py.__file__)


def as_f32p(arr):
    """Pointer to the data of a contiguous float32 NumPy array."""
    assert arr.dtype == np.float32 and arr.flags.c_contiguous
    return arr.ctypes.data_as(F32P)


def c_floats(ptr, n):
    """Copy n floats from a C float pointer into a NumPy array."""
    return np.ctypeslib.as_array(ptr, shape=(n,)).copy()


@pytest.fixture
def records(capfd):
    """Returns a function that reads the records written to stderr so far."""

    def read():
        err = capfd.readouterr().err
        return [line for line in err.splitlines() if line]

    return read
