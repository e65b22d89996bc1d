"""The C interface as the public headers declare it, for ctypes.

The headers are the one list of exported names (the build turns the same
VARELO_API declarations into its version script), and here they are also the
one source of the ctypes signatures: every declaration is parsed into
``SIGNATURES[name] = (restype, argtypes)``, every exported variable into
``VARIABLES[name] = ctype``, and the structures the functions take into
ctypes Structures of the same names (``STRUCTS``). A test binds the functions
it calls with ``bind(lib, names)`` (or every one with ``bind(lib)``), so an
argument of the wrong type is refused by ctypes rather than passed on, and a
function added to a header needs no line here.

The headers are the source tree's, or the copies installed with the module
(varelo_dsp_py/include/varelo) when the tests run outside the tree.  C types
map as follows: int, float, double, long long, long double and the
enumerations to their ctypes; ``T *`` to ``POINTER(T)`` (``const`` ignored);
``char *`` to ``c_char_p``; the opaque handle types (``typedef struct X X``)
to ``c_void_p``; arrays to pointers; function pointers to ``CFUNCTYPE``.
"""
import ctypes
import re
from pathlib import Path

import varelo_dsp_py

ROOT = Path(__file__).resolve().parent.parent
# The source tree's headers, else the copies installed with the module.
HEADERS = [ROOT / "src/core/varelo_core.h", ROOT / "src/auxlib/varelo_aux.h"]
if not all(h.is_file() for h in HEADERS):
    HEADERS = [Path(varelo_dsp_py.__file__).parent / "include/varelo" / h.name for h in HEADERS]

_COMMENT_RE = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
_DIRECTIVE_RE = re.compile(r"^[ \t]*#.*$", re.M)
_DECL_RE = re.compile(r"\bVARELO_API\b([^;]*);")
_OPAQUE_RE = re.compile(r"\btypedef\s+struct\s+(\w+)\s+(\w+)\s*;")
_ENUM_RE = re.compile(r"\btypedef\s+enum\s+\w*\s*\{[^}]*\}\s*(\w+)\s*;")
_STRUCT_RE = re.compile(r"\btypedef\s+struct\s+\w*\s*\{([^}]*)\}\s*(\w+)\s*;")
_TOKEN_RE = re.compile(r"[A-Za-z_]\w*|\*|\[\s*\d*\s*\]")

_BASE = {
    "void": None,
    "int": ctypes.c_int,
    "unsigned int": ctypes.c_uint,
    "float": ctypes.c_float,
    "double": ctypes.c_double,
    "long double": ctypes.c_longdouble,
    "long long": ctypes.c_longlong,
    "char": ctypes.c_char,
    "unsigned char": ctypes.c_ubyte,
}
_QUALIFIERS = {"const", "struct", "enum", "extern", "volatile"}


def _text(header):
    return _DIRECTIVE_RE.sub("", _COMMENT_RE.sub(" ", Path(header).read_text()))


def _split_top(text, sep=","):
    """text split at the separators outside parentheses."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        depth += ch == "("
        depth -= ch == ")"
        if ch == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


class _Types:
    """The type names of the headers: enumerations, opaque handles, structures."""

    def __init__(self, texts):
        self.enums = {name for t in texts for name in _ENUM_RE.findall(t)}
        self.opaque = {alias for t in texts for _, alias in _OPAQUE_RE.findall(t)}
        self.structs = {}
        for t in texts:
            for body, name in _STRUCT_RE.findall(t):
                fields = [self.parse(f)[::-1] for f in body.split(";") if f.strip()]
                self.structs[name] = type(name, (ctypes.Structure,), {"_fields_": fields})

    def known(self, word):
        return word in self.enums or word in self.opaque or word in self.structs

    def parse(self, decl):
        """(ctype, name) of one declarator: a parameter, a field or a variable."""
        fn = re.match(r"^(.*?)\(\s*\*\s*(\w*)\s*\)\s*\((.*)\)$", decl.strip(), re.S)
        if fn:  # a function pointer
            res = self.parse(fn.group(1))[0]
            args = [self.parse(a)[0] for a in _split_top(fn.group(3)) if a != "void"]
            return ctypes.CFUNCTYPE(res, *args), fn.group(2)
        tokens = [t for t in _TOKEN_RE.findall(decl) if t not in _QUALIFIERS]
        name = None
        words = [t for t in tokens if t[0] not in "*["]
        if len(words) > 1 and words[-1] not in _BASE and not self.known(words[-1]) \
                and words[-1] not in ("long", "int", "char", "double", "float", "unsigned"):
            name = words.pop()
        depth = sum(t == "*" or t.replace(" ", "") == "[]" for t in tokens)
        sizes = [int(t[1:-1]) for t in tokens if t.startswith("[") and t[1:-1].strip()]
        base = " ".join(words)
        if base in self.opaque:
            ctype = ctypes.c_void_p
            depth -= 1
        elif base in self.enums:
            ctype = ctypes.c_int
        elif base in self.structs:
            ctype = self.structs[base]
        elif base in _BASE:
            ctype = _BASE[base]
        else:
            raise ValueError(f"unknown C type {base!r} in {decl!r}")
        if depth > 0 and ctype is ctypes.c_char:
            ctype, depth = ctypes.c_char_p, depth - 1
        elif depth > 0 and ctype is None:
            ctype, depth = ctypes.c_void_p, depth - 1
        for _ in range(depth):
            ctype = ctypes.POINTER(ctype)
        for size in reversed(sizes):
            ctype = ctype * size
        return ctype, name


def _parse(headers):
    texts = [_text(h) for h in headers]
    types = _Types(texts)
    names, signatures, variables = [], {}, {}
    for text in texts:
        for decl in _DECL_RE.findall(text):
            decl = " ".join(decl.split())
            fn = re.match(r"^(.*?)\b([A-Za-z_]\w*)\s*\((.*)\)$", decl)
            if fn and "(*" not in fn.group(1):
                res = types.parse(fn.group(1) + " x")[0]
                params = _split_top(fn.group(3))
                args = [] if params in ([], ["void"]) else [types.parse(p)[0] for p in params]
                signatures[fn.group(2)] = (res, args)
                names.append(fn.group(2))
            else:
                ctype, name = types.parse(decl)
                variables[name] = ctype
                names.append(name)
    return names, signatures, variables, types.structs


NAMES, SIGNATURES, VARIABLES, STRUCTS = _parse(HEADERS)
globals().update(STRUCTS)


def bind(lib, names=None):
    """Sets restype and argtypes of the named functions of lib (a name ending
    in "*" stands for every function with that prefix; None for all); returns lib."""
    if names is None:
        names = list(SIGNATURES)
    for pattern in names:
        chosen = [n for n in SIGNATURES if n.startswith(pattern[:-1])] if pattern.endswith("*") else [pattern]
        if not chosen:
            raise KeyError(f"no exported function matches {pattern!r}")
        for name in chosen:
            res, args = SIGNATURES[name]
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = res, args
    return lib


def variable(lib, name):
    """The exported variable ``name`` of lib as its ctypes object."""
    return VARIABLES[name].in_dll(lib, name)
