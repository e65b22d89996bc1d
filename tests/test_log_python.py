"""Diagnostic records routed into Python's logging by varelo_dsp_py.log, and back to stderr."""
import ctypes
import logging
import re
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import varelo_dsp_py as v
import varelo_dsp_py.log
from conftest import RECORD_RE

LOGGER = "varelo_dsp_py"


@pytest.fixture(autouse=True)
def plain_stderr_after():
    yield
    v.log.use_default()


@pytest.fixture
def caught(caplog):
    """Records that reach the logger "varelo_dsp_py", every level let through."""
    caplog.set_level(1, logger=LOGGER)
    return caplog


@pytest.fixture(scope="session")
def writer(native_target):
    """The native record writer (tests/native/log_writer.cpp) as a ctypes library."""
    lib = native_target("log_writer", "log_writer.so")
    dll = ctypes.CDLL(str(lib))
    dll.write_record.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    dll.write_from_threads.argtypes = [ctypes.c_int, ctypes.c_int]
    dll.write_in_background.argtypes = [ctypes.c_int]
    return dll


def test_submodule_is_importable_both_ways():
    assert sys.modules["varelo_dsp_py.log"] is v.log
    from varelo_dsp_py import log
    assert log is v.log and v.log.__name__ == "varelo_dsp_py.log"


def test_records_reach_the_logger_with_their_fields(caught, capfd):
    v.log.use_python_logging()
    before = time.time()
    v.FFT(3)
    with pytest.raises(ValueError, match=r"^dctII\(\) input must not be empty\.$"):
        v.dct([])
    after = time.time()
    assert capfd.readouterr().err == ""
    debug, error = caught.records
    assert (debug.name, debug.levelno, debug.funcName, debug.tag, debug.getMessage()) == (
        LOGGER, logging.DEBUG, "FFT", "varelo::dsp::FFT", "Created FFT: radix2Exp=3, length=8")
    assert (error.levelno, error.funcName, error.tag, error.getMessage()) == (
        logging.ERROR, "dctII", "varelo::dsp::dctII", "dctII() called with empty input.")
    assert error.pathname.endswith("dct.cpp") and error.lineno > 0
    assert before - 0.001 <= debug.created <= error.created <= after + 0.001


def test_resampler_records_keep_their_levels(caught):
    v.log.use_python_logging()
    v.Resample(48000, 16000).resample([0.0] * 1000)
    assert [(r.levelname, r.levelno, r.getMessage()) for r in caught.records] == [
        ("DEBUG", 10, "Created resampler: 48000Hz -> 16000Hz."),
        ("TRACE", 5, "calDataLength(1000) -> expected output length 333"),
        ("DEBUG", 10, "Resampled 1000 -> 333 samples."),
    ]


@pytest.mark.parametrize("severity, name, level", [
    (0, "Trace", 5), (1, "Debug", logging.DEBUG), (2, "Info", logging.INFO), (3, "Notice", logging.INFO),
    (4, "Warn", logging.WARNING), (5, "Error", logging.ERROR), (6, "Fatal", logging.CRITICAL),
])
def test_every_severity_maps_to_its_level(writer, caught, capfd, severity, name, level):
    writer.write_record(severity, b"varelo::test::T", b"f", b"100% done")
    line = capfd.readouterr().err
    m = RECORD_RE.match(line)
    assert m and m.group(1) == name and m.group(3) == "fvarelo::test::T100% done" and line.endswith("\n")
    assert caught.records == []
    v.log.use_python_logging()
    writer.write_record(severity, b"varelo::test::T", b"f", b"100% done")
    (record,) = caught.records
    assert (record.levelno, record.funcName, record.tag, record.getMessage()) == (
        level, "f", "varelo::test::T", "100% done")
    assert capfd.readouterr().err == ""


def test_installing_twice_delivers_once(caught):
    v.log.use_python_logging()
    v.log.use_python_logging()
    v.FFT(4)
    assert [r.getMessage() for r in caught.records] == ["Created FFT: radix2Exp=4, length=16"]


def test_use_stderr_restores_the_plain_line(caught, capfd):
    capfd.readouterr()
    v.FFT(5)
    plain_before = capfd.readouterr().err
    v.log.use_python_logging()
    v.FFT(5)
    v.log.use_default()
    v.log.use_default()
    v.FFT(5)
    plain_after = capfd.readouterr().err
    assert len(caught.records) == 1
    strip = lambda text: re.sub(r"\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.\d{3}", "<time>", text)
    assert strip(plain_after) == strip(plain_before) == "Debug<time>FFTvarelo::dsp::FFTCreated FFT: radix2Exp=5, length=32\n"


def test_default_logging_configuration_hides_debug_and_shows_errors():
    code = ("import varelo_dsp_py as v\n"
            "v.log.use_python_logging()\n"
            "v.FFT(3)\n"
            "try:\n    v.dct([])\nexcept ValueError:\n    pass\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert run.stderr == "dctII() called with empty input.\n"


def test_threads_without_the_interpreter_lock_deliver_whole_records(writer, caught):
    v.log.use_python_logging()
    writer.write_from_threads(8, 200)  # ctypes releases the interpreter lock during the call
    got = [(r.funcName, r.tag, r.getMessage()) for r in caught.records]
    assert len(got) == 8 * 200
    for function, tag, message in got:
        t = int(function[len("thread"):])
        assert tag == f"varelo::test::thread{t}" and re.fullmatch(rf"record \d+ of thread {t}", message)
    for t in range(8):
        assert [m for f, _, m in got if f == f"thread{t}"] == [f"record {i} of thread {t}" for i in range(200)]


def test_threads_write_whole_lines_to_stderr(writer, capfd):
    capfd.readouterr()
    writer.write_from_threads(8, 200)
    lines = capfd.readouterr().err.splitlines()
    assert len(lines) == 8 * 200
    for line in lines:
        m = RECORD_RE.match(line)
        assert m and m.group(1) == "Debug", line
        assert re.fullmatch(r"thread(\d)varelo::test::thread\1record \d+ of thread \1", m.group(3)), line


def test_python_threads_share_the_logger_with_threads_that_release_the_lock(writer, caught):
    v.log.use_python_logging()
    done = threading.Event()

    def python_side():
        while not done.is_set():
            v.FFT(2)

    thread = threading.Thread(target=python_side)
    thread.start()
    try:
        writer.write_from_threads(4, 100)
    finally:
        done.set()
        thread.join()
    native = [r for r in caught.records if r.funcName.startswith("thread")]
    ours = [r for r in caught.records if r.funcName == "FFT"]
    assert len(native) == 400 and ours
    assert {r.getMessage() for r in ours} == {"Created FFT: radix2Exp=2, length=4"}


@pytest.mark.skipif(not hasattr(v, "arrays"), reason="needs the arrays interface")
def test_array_calls_that_release_the_lock_deliver_whole_records(caught):
    v.log.use_python_logging()
    x = np.zeros(1 << 16, np.float32)

    def work():
        stft = v.arrays.STFT(10)
        for _ in range(5):
            stft.stft(x)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    messages = [r.getMessage() for r in caught.records if r.funcName == "stft"]
    assert messages == ["Computed STFT: 65536 samples -> 253 frames."] * 20


def test_exit_while_a_thread_still_writes_records(writer):
    code = ("import ctypes, logging, sys, varelo_dsp_py as v\n"
            "logging.basicConfig(level=logging.DEBUG, stream=sys.stdout, format='%(message)s')\n"
            "v.log.use_python_logging()\n"
            f"lib = ctypes.CDLL({writer._name!r})\n"
            "lib.write_in_background(300)\n"
            "import time; time.sleep(0.05)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("record 0\n")
    for line in run.stderr.splitlines():
        m = RECORD_RE.match(line)
        assert m and re.fullmatch(r"backgroundvarelo::test::backgroundrecord \d+", m.group(3)), line
