"""The corpus command (varelo-features): outputs against direct arrays calls,
failures, resuming, an interrupted run, and the Dask path, on a tiny corpus made here."""
import csv
import functools
import json
import logging
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import varelo_dsp_py

try:
    from varelo_dsp_py import arrays, log
    READY = hasattr(arrays, "read_wav") and hasattr(log, "use_python_logging")
except ImportError:
    READY = False

pytestmark = pytest.mark.skipif(
    not READY, reason="this build has no varelo_dsp_py.arrays.read_wav or varelo_dsp_py.log")

sf = pytest.importorskip("soundfile")

from varelo_corpus.cli import main  # noqa: E402

# name -> (rate, channels, seconds, soundfile subtype); None: written by arrays.write_wav.
GOOD = {
    "a_pcm16_mono.wav": (16000, 1, 1.5, "PCM_16"),
    "sub/b_pcm24_stereo.wav": (44100, 2, 1.2, "PCM_24"),
    "sub/deeper/c_float_6ch.wav": (48000, 6, 1.0, "FLOAT"),
    "d_u8.WAV": (8000, 1, 1.0, "PCM_U8"),
    "e_pcm32.wav": (22050, 2, 0.8, "PCM_32"),
    "f_arrays.wav": (32000, 1, 0.7, None),
}
CORRUPT, SHORT = "corrupt.wav", "sub/short.wav"


def _signal(rate, channels, seconds, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(rate * seconds)) / rate
    tone = 0.4 * np.sin(2 * np.pi * (200 + 300 * np.arange(channels)) * t[:, None])
    return (tone + rng.uniform(-0.2, 0.2, tone.shape)).astype(np.float32)


@pytest.fixture
def corpus(tmp_path):
    root = tmp_path / "in"
    for seed, (name, (rate, ch, secs, subtype)) in enumerate(GOOD.items()):
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        x = _signal(rate, ch, secs, seed)
        if subtype is None:
            arrays.write_wav(str(path), x, rate)
        else:
            sf.write(str(path), x, rate, subtype=subtype)
    (root / CORRUPT).write_bytes(b"RIFF\x24\x00\x00\x00WAVEjunk\x04\x00\x00\x00abcd")
    sf.write(str(root / SHORT), _signal(16000, 1, 0.02, 99), 16000, subtype="PCM_16")
    (root / "notes.txt").write_text("not audio")
    return root


@pytest.fixture(autouse=True)
def _library_logging():
    """main() routes the library's records to Python logging in this process;
    the other tests read them on standard error."""
    yield
    log.use_default()
    logging.getLogger("varelo_dsp_py").setLevel(logging.NOTSET)


def _reference(path, kind, rate, channels, mfcc, quality="best"):
    """The features of one file from direct arrays calls."""
    samples, source_rate = arrays.read_wav(str(path))
    if channels == "mono":
        cols = [samples[:, c] for c in range(samples.shape[1])]
        x = functools.reduce(np.add, cols) / np.float32(len(cols)) if len(cols) > 1 else cols[0]
    else:
        x = np.ascontiguousarray(samples.T)
    x = arrays.Resample(source_rate, rate, quality).resample(np.ascontiguousarray(x, np.float32))
    if kind == "mfcc":
        return arrays.MFCC(sample_rate=rate, **mfcc).compute(x)
    re, im = arrays.STFT(mfcc["radix2_exp"], slide_length=mfcc["slide_length"]).stft(x)
    half = (1 << mfcc["radix2_exp"]) // 2 + 1
    return np.square(re[..., :half]) + np.square(im[..., :half])


def _csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def _defaults():
    p = varelo_dsp_py.MFCCParams()
    return {k: getattr(p, k) for k in ("num_mel_filters", "num_coefficients", "low_freq_hz",
                                       "high_freq_hz", "radix2_exp", "slide_length")}


CASES = [
    # (options, kind, rate, channels, MFCC field changes)
    ([], "mfcc", 16000, "mono", {}),
    (["--channels", "keep", "--rate", "22050", "--num-mel-filters", "26", "--num-coefficients",
      "20", "--low-freq-hz", "50", "--high-freq-hz", "7000", "--radix2-exp", "9",
      "--slide-length", "160"],
     "mfcc", 22050, "keep", dict(num_mel_filters=26, num_coefficients=20, low_freq_hz=50.0,
                                 high_freq_hz=7000.0, radix2_exp=9, slide_length=160)),
    (["--power-spectrogram", "--rate", "8000", "--radix2-exp", "8"],
     "power_spectrogram", 8000, "mono", dict(radix2_exp=8)),
    (["--power-spectrogram", "--channels", "keep", "--slide-length", "300"],
     "power_spectrogram", 16000, "keep", dict(slide_length=300)),
]


@pytest.mark.parametrize("options,kind,rate,channels,changes", CASES)
def test_outputs_equal_direct_calls_and_failures_are_listed(corpus, tmp_path, capfd, options,
                                                            kind, rate, channels, changes):
    out = tmp_path / "out"
    status = main([str(corpus), str(out), "--workers", "2", *options])
    assert status == 1
    # The workers' diagnostic records go to the log file; the terminal gets the summary only.
    assert capfd.readouterr().err.splitlines() == [
        f"varelo-features: {len(GOOD) + 2} files: {len(GOOD)} done, 0 already done, 2 failed "
        f"(listed in {out / 'failures.csv'})"]

    mfcc = {**_defaults(), **changes}
    index = {row["path"]: row for row in _csv(out / "index.csv")}
    assert sorted(index) == sorted(GOOD)
    for name, (src_rate, ch, secs, _) in GOOD.items():
        ref = _reference(corpus / name, kind, rate, channels, mfcc)
        with np.load(out / (name + ".npz")) as z:
            got = z["features"]
            assert got.dtype == np.float32 and got.shape == ref.shape and ref.shape[-2] > 0
            np.testing.assert_array_equal(got.view(np.uint32), ref.view(np.uint32))
            assert (str(z["kind"]), int(z["rate"]), str(z["channels"])) == (kind, rate, channels)
            assert {k: z[k].item() for k in mfcc} == mfcc
            n = int(src_rate * secs)
            assert (z["source_rate"].dtype, int(z["source_rate"]), int(z["source_frames"])) == (np.int64, src_rate, n)
            assert sorted(z.files) == sorted(["features", "source_rate", "source_frames", "source_size",
                                              "source_mtime_ns", "kind", "rate", "channels", *_defaults()])
            st = (corpus / name).stat()
            assert (int(z["source_size"]), int(z["source_mtime_ns"])) == (st.st_size, st.st_mtime_ns)
        assert index[name] == {"path": name, "frames": str(ref.shape[-2]),
                               "duration": repr(n / src_rate), "sample_rate": str(src_rate),
                               "source_size": str(st.st_size), "source_mtime_ns": str(st.st_mtime_ns)}
        assert ch == (ref.shape[0] if channels == "keep" else ch)

    failures = {row["path"]: row["reason"] for row in _csv(out / "failures.csv")}
    assert sorted(failures) == [CORRUPT, SHORT]
    assert failures[CORRUPT].startswith("unsupported or invalid WAV file: ")
    assert failures[SHORT].startswith("too short: 320 samples at 16000 Hz")
    assert not (out / (CORRUPT + ".npz")).exists() and not (out / (SHORT + ".npz")).exists()


@pytest.mark.parametrize("quality", ["medium", "fast"])
def test_resample_quality_reaches_the_resampler(corpus, tmp_path, capsys, quality):
    out = tmp_path / "out"
    assert main([str(corpus), str(out), "--quiet", "--workers", "1", "--resample-quality", quality]) == 1
    assert json.loads((out / "settings.json").read_text())["resample_quality"] == quality
    for name, (src_rate, _, _, _) in GOOD.items():
        ref = _reference(corpus / name, "mfcc", 16000, "mono", _defaults(), quality)
        with np.load(out / (name + ".npz")) as z:
            assert str(z["resample_quality"]) == quality
            np.testing.assert_array_equal(z["features"].view(np.uint32), ref.view(np.uint32))
            if src_rate != 16000:  # the preset changes the features of resampled files
                best = _reference(corpus / name, "mfcc", 16000, "mono", _defaults())
                assert not np.array_equal(best, ref)
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 2  # other settings


@pytest.mark.parametrize("options,logged", [([], False), (["--log-level", "debug"], True)])
def test_records_are_written_only_when_a_log_level_is_chosen(corpus, tmp_path, capfd, options, logged):
    out = tmp_path / "out"
    assert main([str(corpus), str(out), "--quiet", "--workers", "1", *options]) == 1
    assert "Debug" not in capfd.readouterr().err
    log_file = out / "varelo-features.log"
    assert log_file.exists() == logged
    if logged:
        assert "DEBUG varelo_dsp_py" in log_file.read_text()


def _mtimes(out):
    return {p.relative_to(out).as_posix(): p.stat().st_mtime_ns for p in out.rglob("*.npz")}


def test_resume_skips_done_files_and_retries_failed_ones(corpus, tmp_path, capsys):
    out = tmp_path / "out"
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 1
    first_index = (out / "index.csv").read_text()
    before = _mtimes(out)
    capsys.readouterr()

    # The corrupt file is mended; the index is lost (as after a crash) and comes
    # back from the outputs themselves.
    sf.write(str(corpus / CORRUPT), _signal(16000, 1, 0.5, 7), 16000, subtype="PCM_16")
    (out / "index.csv").unlink()
    assert main([str(corpus), str(out), "--workers", "1"]) == 1
    assert f"{len(GOOD) + 2} files: 1 done, {len(GOOD)} already done, 1 failed" in capsys.readouterr().err
    after = _mtimes(out)
    assert {k: after[k] for k in before} == before
    assert sorted(after) == sorted([n + ".npz" for n in GOOD] + [CORRUPT + ".npz"])
    rows = [r for r in _csv(out / "index.csv") if r["path"] != CORRUPT]
    assert rows == list(csv.DictReader(first_index.splitlines()))
    assert [r["path"] for r in _csv(out / "failures.csv")] == [SHORT]

    os.remove(corpus / SHORT)
    assert main([str(corpus), str(out), "--quiet", "--workers", "1", "--overwrite"]) == 0
    again = _mtimes(out)
    assert all(again[k] != after[k] for k in after)
    assert _csv(out / "failures.csv") == []


def test_other_settings_into_the_same_folder_need_overwrite(corpus, tmp_path, capsys):
    out = tmp_path / "out"
    os.remove(corpus / CORRUPT)
    os.remove(corpus / SHORT)
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 0
    assert main([str(corpus), str(out), "--quiet", "--power-spectrogram"]) == 2
    assert "holds features made with other settings" in capsys.readouterr().err
    assert main([str(corpus), str(out), "--quiet", "--workers", "1", "--power-spectrogram",
                 "--overwrite"]) == 0
    assert json.loads((out / "settings.json").read_text())["kind"] == "power_spectrogram"
    with np.load(out / "a_pcm16_mono.wav.npz") as z:
        assert str(z["kind"]) == "power_spectrogram" and z["features"].shape[-1] == 513


@pytest.mark.parametrize("options,message", [
    (["--num-coefficients", "41"], "num_coefficients must be in [1, num_mel_filters] (got 41 with "
                                   "num_mel_filters=40)."),
    (["--radix2-exp", "31"], "radix2_exp must be in [1, 30] (got 31)."),
    (["--high-freq-hz", "9000"], "high_freq_hz=9000.0 is above the Nyquist frequency (sample_rate / 2 = 8000)"),
    (["--resample-quality", "great"], "argument --resample-quality: invalid choice: 'great'"),
    (["--rate", "0"], "rate must be a positive number of Hz (got 0)"),
    (["--workers", "0"], "--workers must be 1 or more"),
])
def test_unusable_settings_stop_before_any_file(corpus, tmp_path, capsys, options, message):
    with pytest.raises(SystemExit) as e:
        main([str(corpus), str(tmp_path / "out"), *options])
    assert e.value.code == 2
    assert message in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


def test_missing_dask_gives_the_install_hint(corpus, tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "dask.distributed", None)
    assert main([str(corpus), str(tmp_path / "out"), "--dask", "local", "--quiet"]) == 2
    assert 'pip install "varelo_dsp_py[corpus]"' in capsys.readouterr().err


def _descendants(pid):
    kids = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            kids.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for kid in kids.get(todo.pop(), []):
            found.append(kid)
            todo.append(kid)
    return found


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode()
    except OSError:
        return ""


def test_a_killed_worker_leaves_no_partial_output(corpus, tmp_path):
    # A FIFO named like a WAV file holds the one worker in its read, after the
    # files sorted before it are done, until the worker is killed.
    names = sorted(GOOD)
    held = names[2][:-4] + "_held.wav"
    os.mkfifo(corpus / held)
    out = tmp_path / "out"
    run = subprocess.Popen([sys.executable, "-m", "varelo_corpus", str(corpus), str(out),
                            "--workers", "1"], stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        worker = None
        while time.monotonic() < deadline and worker is None:
            done = all((out / (n + ".npz")).exists() for n in names[:3])
            spawned = [p for p in _descendants(run.pid) if "spawn_main" in _cmdline(p)]
            if done and spawned:
                worker = spawned[0]
            time.sleep(0.05)
        assert worker is not None, "the worker did not reach the held file"
        os.kill(worker, signal.SIGKILL)
        _, err = run.communicate(timeout=60)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 3
    assert "a worker process died" in err and "run the command again to resume" in err

    left = sorted(p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file())
    assert not [p for p in left if ".part-" in p]
    done = [p[:-4] for p in left if p.endswith(".npz")]
    assert set(names[:3]) <= set(done) and held not in done
    for name in done:
        with np.load(out / (name + ".npz")) as z:
            assert z["features"].shape[-2] > 0
    assert sorted(r["path"] for r in _csv(out / "index.csv")) == sorted(done)

    os.remove(corpus / held)
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 1
    assert sorted(r["path"] for r in _csv(out / "index.csv")) == sorted(GOOD)


@pytest.mark.parametrize("where", ["existing cluster", "local"])
def test_dask_cluster_gives_the_same_outputs(corpus, tmp_path, capsys, where):
    distributed = pytest.importorskip("distributed")
    out = tmp_path / "out"
    if where == "local":
        # A LocalCluster started by the command (one worker process keeps it quick).
        status = main([str(corpus), str(out), "--dask", "local", "--workers", "1"])
    else:
        # An existing cluster, reached by its address; its two workers are threads here.
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                      dashboard_address=None) as cluster:
            status = main([str(corpus), str(out), "--dask", cluster.scheduler_address])
    assert status == 1
    assert f"{len(GOOD) + 2} files: {len(GOOD)} done, 0 already done, 2 failed" in capsys.readouterr().err
    for name in GOOD:
        ref = _reference(corpus / name, "mfcc", 16000, "mono", _defaults())
        with np.load(out / (name + ".npz")) as z:
            np.testing.assert_array_equal(z["features"].view(np.uint32), ref.view(np.uint32))
    assert sorted(r["path"] for r in _csv(out / "failures.csv")) == [CORRUPT, SHORT]


# --- resuming against changed and vanished sources ----------------------------

def test_resume_recomputes_a_changed_source(corpus, tmp_path, capsys):
    out = tmp_path / "out"
    os.remove(corpus / CORRUPT)
    os.remove(corpus / SHORT)
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 0
    before = _mtimes(out)
    names = sorted(GOOD)
    # New content under the same name (a different size), and the same bytes
    # written again (only the modification time moves).
    rate, ch, secs, subtype = GOOD[names[0]]
    sf.write(str(corpus / names[0]), _signal(rate, ch, secs / 2, 123), rate, subtype=subtype)
    data = (corpus / names[1]).read_bytes()
    st = (corpus / names[1]).stat()
    (corpus / names[1]).write_bytes(data)
    os.utime(corpus / names[1], ns=(st.st_atime_ns, st.st_mtime_ns + 10**9))
    capsys.readouterr()
    assert main([str(corpus), str(out), "--workers", "1"]) == 0
    assert f"{len(GOOD)} files: 2 done, {len(GOOD) - 2} already done, 0 failed" in capsys.readouterr().err
    after = _mtimes(out)
    changed = {n + ".npz" for n in names[:2]}
    assert {k for k in after if after[k] != before[k]} == changed
    with np.load(out / (names[0] + ".npz")) as z:
        ref = _reference(corpus / names[0], "mfcc", 16000, "mono", _defaults())
        np.testing.assert_array_equal(z["features"].view(np.uint32), ref.view(np.uint32))
    index = {r["path"]: r for r in _csv(out / "index.csv")}
    for name in names:
        st = (corpus / name).stat()
        assert (index[name]["source_size"], index[name]["source_mtime_ns"]) == (str(st.st_size), str(st.st_mtime_ns))


@pytest.mark.parametrize("keep", [False, True])
def test_a_vanished_source_loses_its_row_and_output_unless_kept(corpus, tmp_path, capsys, keep):
    out = tmp_path / "out"
    assert main([str(corpus), str(out), "--quiet", "--workers", "1"]) == 1
    gone = sorted(GOOD)[:2]
    for name in gone:
        os.remove(corpus / name)
    (out / "index.csv").unlink() if keep else None   # kept outputs are found without their rows too
    capsys.readouterr()
    status = main([str(corpus), str(out), "--workers", "1", *(["--keep-orphans"] if keep else [])])
    err = capsys.readouterr().err
    assert status == 1
    listed = sorted(r["path"] for r in _csv(out / "index.csv"))
    on_disk = sorted(p.relative_to(out).as_posix()[:-4] for p in out.rglob("*.npz"))
    rest = sorted(set(GOOD) - set(gone))
    if keep:
        assert on_disk == sorted(GOOD) and listed == rest   # rows lost with the index stay lost
        assert "removed" not in err
    else:
        assert on_disk == listed == rest
        assert "2 outputs of sources that are gone removed" in err


def test_an_in_dir_without_wav_files_is_refused(tmp_path, capsys):
    (tmp_path / "in" / "sub").mkdir(parents=True)
    (tmp_path / "in" / "sub" / "notes.txt").write_text("no audio here")
    assert main([str(tmp_path / "in"), str(tmp_path / "out"), "--workers", "1"]) == 2
    assert capsys.readouterr().err.splitlines() == [
        f"varelo-features: error: IN_DIR {tmp_path / 'in'} holds no .wav files"]
    assert not (tmp_path / "out").exists()


# --- Dask: an unreachable scheduler, an interrupt, the log file ---------------

def test_an_unreachable_scheduler_is_refused_within_the_timeout(corpus, tmp_path):
    pytest.importorskip("distributed")
    import socket
    with socket.socket() as s:   # a port nothing listens on
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    start = time.monotonic()
    run = subprocess.run([sys.executable, "-m", "varelo_corpus", str(corpus), str(tmp_path / "out"),
                          "--dask", f"tcp://127.0.0.1:{port}", "--dask-timeout", "2"],
                         capture_output=True, text=True, timeout=60)
    assert time.monotonic() - start < 2 + 8   # the timeout and the interpreter's start
    assert run.returncode == 2
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(
        f"varelo-features: error: no Dask scheduler answered at tcp://127.0.0.1:{port} within 2 s"), lines


def test_dask_interrupt_exits_3_with_one_line_and_a_consistent_index(corpus, tmp_path):
    pytest.importorskip("distributed")
    # A FIFO named like a WAV file holds the one worker once the files sorted
    # before it are done.
    names = sorted(GOOD)
    held = names[2][:-4] + "_held.wav"
    os.mkfifo(corpus / held)
    out = tmp_path / "out"
    run = subprocess.Popen([sys.executable, "-m", "varelo_corpus", str(corpus), str(out), "--dask", "local",
                            "--workers", "1"], stderr=subprocess.PIPE, text=True,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and not all((out / (n + ".npz")).exists() for n in names[:3]):
            time.sleep(0.05)
        time.sleep(0.5)
        run.send_signal(signal.SIGINT)
        _, err = run.communicate(timeout=90)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 3
    lines = err.splitlines()
    assert len(lines) == 1 and "interrupted" in lines[0] and "run the command again to resume" in lines[0], err
    listed = sorted(r["path"] for r in _csv(out / "index.csv"))
    assert set(names[:3]) <= set(listed) and held not in listed
    for rel in listed:
        assert (out / (rel + ".npz")).exists()
    assert not [p for p in out.rglob("*") if ".part-" in p.name]


def test_dask_workers_write_the_records_to_the_log_file(corpus, tmp_path, capsys):
    pytest.importorskip("distributed")
    out = tmp_path / "out"
    assert main([str(corpus), str(out), "--dask", "local", "--workers", "1", "--log-level", "debug",
                 "--quiet"]) == 1
    text = (out / "varelo-features.log").read_text()
    assert "Computed MFCC: " in text and "varelo_dsp_py" in text
