"""Exported symbols of the module and of the C library: exactly the names the
two public headers declare with VARELO_API (plus PyInit_varelo_dsp_py for the
module), no C++ symbols and nothing internal.

The C library is the one named by VARELO_DSP_LIB when set (the native CI step
passes the installed C-only build); otherwise the one that the module's own
build linked beside it, and the test skips when there is none."""
import ctypes
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import c_api
import varelo_dsp_py

ROOT = Path(__file__).resolve().parent.parent
HEADERS = c_api.HEADERS
pytestmark = pytest.mark.skipif(not all(h.is_file() for h in HEADERS), reason="public headers not in this tree")

def header_names():
    """Names declared with VARELO_API, in declaration order (c_api.py parses
    the headers for the tests)."""
    return list(c_api.NAMES)


def project_version():
    """The project version from pyproject.toml, the one source of the soname."""
    text = (ROOT / "pyproject.toml").read_text()
    return [int(x) for x in re.search(r'^version\s*=\s*"(\d+(?:\.\d+)*)', text, re.M).group(1).split(".")]


def dynamic_symbols(path, *flags):
    if shutil.which("nm") is None:
        pytest.skip("nm (binutils) is not installed")
    out = subprocess.run(["nm", "-D", *flags, str(path)], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


@pytest.fixture(scope="session")
def c_library():
    """Path of libvarelo_dsp.so: VARELO_DSP_LIB, or the one linked in the same
    build as the imported module (its build folder holds a byte-identical
    copy of the module)."""
    given = os.environ.get("VARELO_DSP_LIB")
    if given:
        return Path(given)
    module = Path(varelo_dsp_py.__file__).read_bytes()
    for lib in sorted(ROOT.glob("build/*/libvarelo_dsp.so")):
        twin = lib.parent / Path(varelo_dsp_py.__file__).name
        if twin.is_file() and twin.read_bytes() == module:
            return lib
    pytest.skip("no libvarelo_dsp.so from the build of this module; set VARELO_DSP_LIB to one")


def test_headers_declare_the_known_families():
    names = header_names()
    assert len(names) == len(set(names))
    for name in ("__vmul", "fftObj_new", "stftObj_stft", "resampleObj_resample", "window_createHann",
                 "window_create", "__kernelNum", "filterDesign_fir1", "waveReadObj_new", "__wav_header", "__mstd"):
        assert name in names


@pytest.mark.parametrize("binary", ["module", "library"])
def test_exports_are_the_headers_declarations(binary, request):
    expected = set(header_names())
    if binary == "module":
        path = Path(varelo_dsp_py.__file__)
        expected.add("PyInit_varelo_dsp_py")
    else:
        path = request.getfixturevalue("c_library")
    exported = dynamic_symbols(path, "--defined-only")
    assert not {s for s in exported if s.startswith("_Z")}, "C++ symbols exported"
    assert sorted(exported - expected) == []
    assert sorted(expected - exported) == []


def test_library_stands_without_python(c_library):
    """The C library needs neither libpython nor the C++ runtime."""
    undefined = dynamic_symbols(c_library, "--undefined-only")
    assert not {s for s in undefined if s.startswith(("Py", "_Py", "_Z"))}
    needed = subprocess.run(["readelf", "-d", str(c_library)], check=True, capture_output=True, text=True).stdout
    assert "libpython" not in needed and "libstdc++" not in needed
    major, minor = project_version()[:2]
    soname = f"libvarelo_dsp.so.{major}.{minor}" if major == 0 else f"libvarelo_dsp.so.{major}"
    assert f"Library soname: [{soname}]" in needed


@pytest.mark.parametrize("binary", ["module", "library"])
def test_own_functions_are_called_directly(binary, request):
    """Inside each shared object its exported functions are called directly,
    not through the PLT, where another loaded library of the same names could
    take the calls over."""
    if shutil.which("objdump") is None:
        pytest.skip("objdump (binutils) is not installed")
    path = Path(varelo_dsp_py.__file__) if binary == "module" else request.getfixturevalue("c_library")
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(path)], check=True, capture_output=True,
                          text=True).stdout
    through_plt = set(re.findall(r"\b(?:call|jmp)\w*\s+[0-9a-f]+ <([A-Za-z_]\w*)@plt>", text))
    assert sorted(through_plt & set(header_names())) == []


def test_every_export_has_a_c_signature():
    """The tests' ctypes signatures come from the headers, one per exported
    function and one type per exported variable."""
    names = header_names()
    assert sorted(set(c_api.SIGNATURES) | set(c_api.VARIABLES)) == sorted(names)
    assert c_api.SIGNATURES["resampleObj_delay"] == (ctypes.c_double, [ctypes.c_void_p])
    assert c_api.SIGNATURES["window_create"][1][3] == ctypes.POINTER(ctypes.c_float)


def test_c_signatures_refuse_wrong_argument_types(lib):
    h = ctypes.c_void_p()
    assert lib.fftObj_new(ctypes.byref(h), 4) == 0
    try:
        wide = np.zeros(16)  # float64: not the float * the header declares
        with pytest.raises(ctypes.ArgumentError):
            lib.fftObj_fft(h, wide.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), None, None, None)
        with pytest.raises(ctypes.ArgumentError):
            lib.resampleObj_setSamplateRatio(h, "0.5")
    finally:
        lib.fftObj_free(h)
