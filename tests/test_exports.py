"""Exported symbols of the module and of the C library: exactly the names the
two public headers declare with VARELO_API (plus PyInit_varelo_dsp_py for the
module), no C++ symbols and nothing internal.

The C library is the one named by VARELO_DSP_LIB when set (the native CI step
passes the installed C-only build); otherwise the one that the module's own
build linked beside it, and the test skips when there is none."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import varelo_dsp_py

ROOT = Path(__file__).resolve().parent.parent
HEADERS = [ROOT / "src/core/varelo_core.h", ROOT / "src/auxlib/varelo_aux.h"]
pytestmark = pytest.mark.skipif(not all(h.is_file() for h in HEADERS), reason="public headers not in this tree")

COMMENT_RE = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
DIRECTIVE_RE = re.compile(r"^[ \t]*#.*$", re.M)
DECL_RE = re.compile(r"\bVARELO_API\b([^;]*);")
NAME_RE = re.compile(r"([A-Za-z_]\w*)\s*(?:[(\[]|$)")


def header_names():
    """Names declared with VARELO_API: the identifier before the parameter
    list of a function, or before the ";" or "[" of a variable."""
    names = []
    for header in HEADERS:
        text = DIRECTIVE_RE.sub("", COMMENT_RE.sub(" ", header.read_text()))
        for decl in DECL_RE.findall(text):
            names.append(NAME_RE.search(decl.strip()).group(1))
    return names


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
