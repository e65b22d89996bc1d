"""The transform core compiles without a warning under -Wall -Wextra at the
optimisation of a release build, with nothing switched off: every kernel
states the bounds of its arrays so that the compiler sees them (the unrolled
FFT butterflies among them).  (The whole build, C++ included, is checked the
same way by a plain CMake build with -Wall -Wextra.)"""
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parent.parent / "src"


def _compile(cmd):
    run = subprocess.run(cmd, capture_output=True, text=True)
    return cmd[-3], run.returncode, run.stderr


@pytest.mark.skipif(not (shutil.which("gcc") and SRC.is_dir()),
                    reason="needs gcc and the source tree")
def test_core_compiles_without_warnings(tmp_path):
    flags = ["-O2", "-Wall", "-Wextra", "-Werror", "-ffp-contract=off", "-fopenmp", "-DVARELO_BUILDING"]
    cmds = [["gcc", "-std=gnu11", *flags, "-I", str(SRC / "core"), "-c", str(c), "-o", str(tmp_path / (c.name + ".o"))]
            for c in sorted((SRC / "core").glob("*.c"))]
    with ThreadPoolExecutor(2) as pool:
        failed = [(name, err) for name, rc, err in pool.map(_compile, cmds) if rc or "warning" in err]
    assert not failed, "\n".join(err for _, err in failed)[:4000]
