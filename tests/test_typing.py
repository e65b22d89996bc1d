"""The installed typing stubs: documented, true to the bindings, and usable by a type checker."""
import ast
import importlib
import importlib.metadata
import inspect
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import varelo_dsp_py

PACKAGE = pathlib.Path(varelo_dsp_py.__file__).parent
ROOT = pathlib.Path(__file__).resolve().parents[1]
# The compiled modules and their generated stubs; the NumPy front
# varelo_dsp_py.arrays is Python with its own annotations (tested below), over
# the compiled varelo_dsp_py._arrays, whose stub is generated too.
SUBMODULES = [name for name in ("log", "_arrays") if hasattr(varelo_dsp_py, name)]
MODULES = ["varelo_dsp_py"] + [f"varelo_dsp_py.{name}" for name in SUBMODULES]
DOCUMENTED = [name for name in MODULES if name != "varelo_dsp_py._arrays"]


def stub_path(module_name):
    return PACKAGE / ("__init__.pyi" if module_name == "varelo_dsp_py" else module_name.rsplit(".", 1)[1] + ".pyi")


def stub_tree(module_name):
    return ast.parse(stub_path(module_name).read_text())


def is_overload(fn):
    return any(isinstance(d, ast.Name) and d.id == "overload" for d in fn.decorator_list)


def is_setter(fn):
    return any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in fn.decorator_list)


def is_property(fn):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


def stub_functions(body):
    """{name: [FunctionDef, ...]} of a module or class body (overloads together, setters left out)."""
    out = {}
    for node in body:
        if isinstance(node, ast.FunctionDef) and not is_setter(node):
            out.setdefault(node.name, []).append(node)
    return out


def parameters(args, default_of):
    """[(name, default or NO_DEFAULT)] of an ast.arguments, names marked "/" when positional-only
    and "*" when keyword-only; default_of evaluates a default node."""
    params = args.posonlyargs + args.args
    defaults = [NO_DEFAULT] * (len(params) - len(args.defaults)) + [default_of(d) for d in args.defaults]
    kinds = ["/"] * len(args.posonlyargs) + [""] * len(args.args)
    kw = [("*" + a.arg, NO_DEFAULT if d is None else default_of(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [(k + p.arg, d) for k, p, d in zip(kinds, params, defaults)] + kw


NO_DEFAULT = object()


def runtime_signatures(fn, module):
    """Parameter lists of each overload of a bound function, from its __nb_signature__."""
    out = []
    for text, _doc, defaults in fn.__nb_signature__:
        text = re.sub(r"\\(\d+)", r"__default_\1", text)
        tree = ast.parse(text.split(" -> ")[0].strip() + ": pass" if "->" in text else text + ": pass")
        fdef = tree.body[0]
        names = {**vars(module), "varelo_dsp_py": varelo_dsp_py}

        def default_of(node):
            m = re.fullmatch(r"__default_(\d+)", ast.unparse(node))
            return defaults[int(m.group(1))] if m else eval(ast.unparse(node), names)

        out.append(parameters(fdef.args, default_of))
    return out


def stub_signatures(defs, module):
    names = {**vars(module), "varelo_dsp_py": varelo_dsp_py}
    return [parameters(d.args, lambda node: eval(ast.unparse(node), names)) for d in defs]


def same(a, b):
    return [(n, type(d), d) for n, d in a] == [(n, type(d), d) for n, d in b]


def bound_members(module):
    """(qualified name, runtime function or None for a property, stub definitions) of every public name."""
    tree = stub_tree(module.__name__)
    top = stub_functions(tree.body)
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    for name, value in list(vars(module).items()):
        if name.startswith("_") or isinstance(value, type(sys)):
            continue
        if type(value).__name__ == "nb_func":
            yield name, value, top.get(name)
        elif isinstance(value, type) and not issubclass(value, __import__("enum").Enum):
            if value.__module__ != module.__name__:
                continue  # a type shared with the parent module, documented there
            members = stub_functions(classes[name].body) if name in classes else {}
            for attr, member in vars(value).items():
                if attr.startswith("_") and attr != "__init__":
                    continue  # private, or copy, pickle and repr support
                if isinstance(member, property) or type(member).__name__ == "nb_property":
                    yield f"{name}.{attr}", None, members.get(attr)
                elif type(member).__name__ == "nb_method":
                    yield f"{name}.{attr}", member, members.get(attr)


@pytest.mark.parametrize("module_name", MODULES)
def test_stubs_declare_every_name_with_the_bound_signature(module_name):
    module = importlib.import_module(module_name)
    checked = 0
    for qualname, fn, defs in bound_members(module):
        assert defs, f"{module_name}.{qualname} has no stub declaration"
        if fn is None:
            assert is_property(defs[0]), qualname
            continue
        runtime = runtime_signatures(fn, module)
        stub = stub_signatures(defs, module)
        assert len(stub) == len(runtime) and all(any(same(s, r) for r in runtime) for s in stub), (
            f"{module_name}.{qualname}: stub {stub} against bound {runtime}")
        checked += 1
    assert checked


@pytest.mark.parametrize("module_name", DOCUMENTED)
def test_every_stub_declaration_is_documented(module_name):
    tree = stub_tree(module_name)
    undocumented = []

    def visit(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                if not ast.get_docstring(node):
                    undocumented.append(prefix + node.name)
                visit(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.FunctionDef) and not is_setter(node):
                doc = ast.get_docstring(node)
                if node.name.startswith("__") and node.name != "__init__":
                    continue  # copy, pickle and repr support keep their generated text
                if not doc:
                    undocumented.append(prefix + node.name)
                    continue
                for arg in node.args.args + node.args.kwonlyargs:
                    if arg.arg != "self" and not re.search(rf"\b{arg.arg}\b", doc):
                        undocumented.append(f"{prefix}{node.name}({arg.arg})")

    visit(tree.body, module_name + ".")
    assert undocumented == []


def test_package_is_marked_typed_and_versioned():
    assert (PACKAGE / "py.typed").exists()
    assert varelo_dsp_py.__version__ == importlib.metadata.version("varelo_dsp_py")


GOOD = '''
from collections.abc import Sequence

import varelo_dsp_py as vd
import varelo_dsp_py.log


def spectrum(signal: Sequence[float]) -> list[list[float]]:
    stft = vd.STFT(9, vd.WindowType.hann, slide_length=160)
    real, imag = stft.stft(signal)
    n: int = stft.fft_length
    return [[r * r + i * i for r, i in zip(fr[: n // 2 + 1], fi)] for fr, fi in zip(real, imag)]


def features(signal: list[float]) -> list[list[float]]:
    p = vd.MFCCParams()
    p.sample_rate = 16000
    p.low_freq_hz = 20.0
    return vd.MFCC(p).compute(signal)


re_part, im_part = vd.FFT(3).forward([0.0] * 8)
first: float = re_part[0] + im_part[0] + vd.dct([1.0, 2.0], num_outputs=1)[0]
window: list[float] = vd.window(vd.WindowType.kaiser, 16)
resampled: list[float] = vd.Resample(48000, 16000).resample(window)
version: str = vd.__version__
varelo_dsp_py.log.use_python_logging()
vd.log.use_stderr()
'''

BAD = '''
import varelo_dsp_py as vd

vd.window("hann", 16)
vd.FFT(3).forward(1.0)
size: str = vd.FFT(3).size
vd.MFCCParams().sample_rate = 1.5
vd.STFT(9, slide=160)
'''


def test_mypy_accepts_typed_use_and_rejects_misuse(tmp_path):
    (tmp_path / "good.py").write_text(textwrap.dedent(GOOD))
    (tmp_path / "bad.py").write_text(textwrap.dedent(BAD))
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), "good.py", "bad.py"],
                         cwd=tmp_path, capture_output=True, text=True)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert not [e for e in errors if not e.startswith("bad.py:")], run.stdout + run.stderr
    assert sorted({int(e.split(":")[1]) for e in errors}) == [4, 5, 6, 7, 8], run.stdout


# ---------------------------------------------------------------- the NumPy front

from varelo_dsp_py import _arrays, arrays  # noqa: E402


def front_members():
    """(qualified name, object) of every public function, class and method of the front."""
    for name in arrays.__all__:
        value = getattr(arrays, name)
        if isinstance(value, type) and value.__module__ == arrays.__name__:
            yield name, value
            for attr, member in vars(value).items():
                if callable(member) and (not attr.startswith("_") or attr == "__init__"):
                    yield f"{name}.{attr}", member
        elif callable(value) and not isinstance(value, type):
            yield name, value


@pytest.mark.parametrize("qualname,obj", list(front_members()), ids=[n for n, _ in front_members()])
def test_front_has_signatures_and_documents_every_parameter(qualname, obj):
    sig = inspect.signature(obj)
    doc = inspect.getdoc(obj)
    assert doc, qualname
    if isinstance(obj, type):
        assert "help" not in doc and len(doc) > 80, qualname  # a class text of its own; __init__ has the arguments
        return
    for param in sig.parameters:
        if param != "self":
            assert re.search(rf"\b{param}\b", doc), f"{qualname}: {param} undocumented"


# Where the front's parameters differ from the compiled ones, on purpose: the
# axis keyword, the quality name and the MFCC settings in one signature.
FRONT_EXTRAS = {"axis"}
FRONT_OWN = {"Resample.__init__", "MFCC.__init__", "Frontend.__init__"}  # Frontend: its **fields


def compiled_parameters(fn):
    """[(name, default)] of the first overload of a compiled function."""
    return [(n, d) for n, d in runtime_signatures(fn, _arrays)[0] if n != "self"]


@pytest.mark.parametrize("qualname", [n for n, o in front_members()
                                      if not isinstance(o, type) and n not in FRONT_OWN])
def test_front_keeps_the_compiled_parameters(qualname):
    front = getattr(arrays, qualname.split(".")[0])
    compiled = getattr(_arrays, qualname.split(".")[0])
    if "." in qualname:
        front, compiled = getattr(front, qualname.split(".")[1]), getattr(compiled, qualname.split(".")[1])
    got = [(p.name, NO_DEFAULT if p.default is p.empty else p.default)
           for p in inspect.signature(front).parameters.values() if p.name not in FRONT_EXTRAS | {"self"}]
    want = [(n.lstrip("/*"), d) for n, d in compiled_parameters(compiled)]
    assert [n for n, _ in got] == [n for n, _ in want]
    for (_, g), (_, w) in zip(got, want):
        assert g is NO_DEFAULT and w is NO_DEFAULT or g == w or (g is None and w is None)


def readme_examples():
    """The Python blocks of the README, each a program of its own."""
    if not (ROOT / "README.md").exists():
        return []
    return re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S)


@pytest.mark.skipif(not readme_examples(), reason="needs the source tree")
def test_readme_examples_pass_mypy_strict_and_run(tmp_path):
    names = []
    for i, block in enumerate(readme_examples()):
        (tmp_path / f"readme_{i}.py").write_text(block)
        names.append(f"readme_{i}.py")
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), *names], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    for name in names:
        ran = subprocess.run([sys.executable, name], cwd=tmp_path, capture_output=True, text=True)
        assert ran.returncode == 0, name + ran.stderr


ARRAYS_GOOD = """
import os
import pathlib

import numpy as np
import numpy.typing as npt

import varelo_dsp_py as vd
from varelo_dsp_py import arrays


def load(path: str | os.PathLike[str]) -> npt.NDArray[np.float32]:
    samples, rate = arrays.read_wav(path)
    r = arrays.Resample(rate, 16000, quality="medium")
    mono: npt.NDArray[np.float32] = r.resample(samples, axis=0)[0]
    return arrays.MFCC(sample_rate=16000).compute(mono)


load(pathlib.Path("a.wav"))
arrays.write_wav(pathlib.Path("b.wav"), np.zeros(16, np.float32), 16000)
spectrum: list[float] = vd.FFT(3).forward(np.zeros(8))[0]
frames: list[float] = vd.STFT(3).istft(np.zeros((2, 8)), np.zeros((2, 8)))
"""

ARRAYS_BAD = """
from varelo_dsp_py import arrays

arrays.Resample(48000, 16000, quality="great")
arrays.MFCC(sample_rate=16000).compute([0.0], axis="0")
"""


def test_mypy_types_the_front_and_the_list_interface_with_arrays(tmp_path):
    (tmp_path / "good.py").write_text(ARRAYS_GOOD)
    (tmp_path / "bad.py").write_text(ARRAYS_BAD)
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), "good.py", "bad.py"],
                         cwd=tmp_path, capture_output=True, text=True)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert not [e for e in errors if not e.startswith("bad.py:")], run.stdout + run.stderr
    assert sorted({int(e.split(":")[1]) for e in errors}) == [4, 5], run.stdout


def test_the_installed_package_passes_mypy_strict(tmp_path):
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), "-p", "varelo_dsp_py"], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
