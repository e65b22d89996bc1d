"""Shared fixtures and ctypes helpers: the installed module, its shared object,
the C runtime and maths library, and the parsing of diagnostic records."""
import ctypes
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import c_api
import varelo_dsp_py

# One diagnostic record as written to standard error when no log is installed:
# severity, timestamp, function, tag, message.
RECORD_RE = re.compile(
    r"^(Trace|Debug|Info|Notice|Warn|Error|Fatal)"
    r"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.\d{3})(.*)$"
)

ROOT = Path(__file__).resolve().parent.parent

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
    """The module's shared object, opened again with ctypes to reach the C API,
    every exported function with the signature its header declares."""
    return c_api.bind(ctypes.CDLL(varelo_dsp_py.__file__))


class NativeBuildError(Exception):
    """A native test target that did not build; carries the compiler's output."""


def _cmake():
    """The cmake of this environment (the pip package the build uses), else the one on PATH."""
    # Without the pip package, "cmake" may name the source tree's own cmake/
    # folder (a namespace package), which has no CMAKE_BIN_DIR.
    try:
        import cmake

        exe = Path(cmake.CMAKE_BIN_DIR) / "cmake"
        if exe.is_file():
            return str(exe)
    except (ImportError, AttributeError):
        pass
    return shutil.which("cmake")


@pytest.fixture(scope="session")
def native_target(tmp_path_factory):
    """Returns a function that builds a target of tests/native/CMakeLists.txt
    (the project's own flags, from one build tree per session) and gives the
    path of what it made; NativeBuildError when it does not build."""
    cmake = _cmake()
    if cmake is None or not (ROOT / "CMakeLists.txt").is_file() or not (ROOT / "src").is_dir():
        pytest.skip("needs CMake and the source tree")
    build = tmp_path_factory.mktemp("native_build")
    subprocess.run([cmake, "-S", str(ROOT), "-B", str(build), "-DVARELO_PYTHON=OFF", "-DVARELO_C_LIBRARY=OFF",
                    "-DVARELO_NATIVE_TESTS=ON"], check=True, capture_output=True)
    built = {}

    def target(name, file_name=None):
        if name not in built:
            run = subprocess.run([cmake, "--build", str(build), "--target", name, "-j", "2"],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                raise NativeBuildError(run.stdout[-2000:] + run.stderr[-2000:])
            built[name] = build / "tests" / "native" / (file_name or name)
        return built[name]

    return target


def bind(lib, names):
    """Sets the C signatures of the named exported functions (a trailing "*"
    for a prefix) from the public headers (c_api.py); returns lib."""
    return c_api.bind(lib, names)


def bind_fft(lib):
    """The FFT object's exported functions with their C signatures; returns lib."""
    return bind(lib, ["fftObj_*"])


def bind_stft(lib):
    """The STFT object's exported functions with their C signatures; returns lib."""
    return bind(lib, ["stftObj_*"])


def bind_rfft(lib):
    """The real FFT object's exported functions with their C signatures; returns lib."""
    return bind(lib, ["rfftObj_*"])


def bind_resample(lib):
    """The resampler's exported functions with their C signatures; returns lib."""
    return bind(lib, ["resampleObj_*"])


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
