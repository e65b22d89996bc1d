"""Diagnostic records: the plain line on stderr and the hand-over to a host's log buffer."""
import datetime
import subprocess

import pytest

import varelo_dsp_py as v
from conftest import RECORD_RE


def test_plain_record_line(records):
    records()
    before = datetime.datetime.now().replace(microsecond=0)
    with pytest.raises(ValueError):
        v.dct([])
    after = datetime.datetime.now()
    (line,) = records()
    m = RECORD_RE.match(line)
    assert m, line
    stamp = datetime.datetime.strptime(m.group(2), "%Y-%m-%d %H-%M-%S.%f")
    assert before <= stamp <= after
    assert m.group(3) == "dctIIvarelo::dsp::dctIIdctII() called with empty input."


def test_host_installed_log_buffer(native_target):
    exe = native_target("log_host")
    run = subprocess.run([str(exe)], capture_output=True, text=True, check=True, env={"TZ": "UTC"})
    lines = run.stdout.splitlines()
    assert lines[0] == "timestamp=2024-05-01 09-30-15.004"
    fields = dict(f.split("=", 1) for f in lines[1].split("|")[:-1])
    assert fields["severity"] == "Error"
    assert fields["tag"] == "varelo::dsp::dctII"
    assert fields["function"] == "dctII"
    assert fields["file"].endswith("dct.cpp") and int(fields["line"]) > 0
    assert fields["message"] == "dctII() called with empty input."
    assert lines[2] == "caught=dctII() input must not be empty."
    assert len(lines) == 3 and run.stderr == ""
