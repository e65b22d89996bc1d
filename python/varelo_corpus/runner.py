"""A run over a corpus: the walk, resuming, the workers, the two CSV files and progress.

- Inputs: every non-folder entry of IN_DIR whose name ends in ".wav" (any case),
  recursively, sorted by relative path.
- A file whose ``OUT_DIR/<relative path>.npz`` exists is already done and is
  skipped, unless ``overwrite`` or unless the source changed since: its size
  or modification time differs from those recorded when it was read (an
  output that records neither is computed again). Since outputs appear only
  by rename, an existing output is complete.
- A source that is gone: its row leaves ``index.csv`` and its output is
  removed, unless ``keep_orphans``.
- An ``IN_DIR`` without any .wav file is refused (exit 2).
- Workers: a local process pool (spawned processes) or a Dask distributed
  cluster, each worker with a thread budget of 1 (``set_num_threads``): the
  workers already use every core. At most a few tasks per worker are in
  flight, so a corpus of millions of files does not become millions of
  futures. A scheduler that does not answer within ``dask_timeout`` seconds
  is refused (exit 2).
- ``OUT_DIR/index.csv`` lists every done file (path, frames, duration in
  seconds, source sample rate, source size in bytes and modification time in
  nanoseconds), sorted by path; ``OUT_DIR/failures.csv`` lists
  the files of this run that failed, with the reason. Both are written at the
  end of the run (also an interrupted one) under a temporary name and renamed.
  Rows of files done by an earlier run are kept; a row lost with a crashed run
  is rebuilt from the output's own metadata.
- The library's diagnostic records are written only when a log level is
  chosen: they then go through Python logging, and a worker (pool or Dask)
  appends those at that level or above to ``OUT_DIR/varelo-features.log``.
- ``OUT_DIR/settings.json`` holds the settings of the outputs; a run with other
  settings into the same folder is refused unless ``overwrite``.
"""
import concurrent.futures as cf
import csv
import json
import logging
import multiprocessing
import os
import signal
import sys
import threading
import time

import numpy as np

from . import _backend
from .features import PART_MARK, Job, Result, output_path, process_file

INDEX = "index.csv"
FAILURES = "failures.csv"
SETTINGS = "settings.json"
LOG = "varelo-features.log"
INDEX_FIELDS = ["path", "frames", "duration", "sample_rate", "source_size", "source_mtime_ns"]
FAILURE_FIELDS = ["path", "reason"]

# Seconds between two writes of the CSV files during a run; a write that takes
# long (a huge index) spaces them further.
CHECKPOINT = 30.0

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 3


class UsageError(Exception):
    """A run that cannot start (missing folder, missing optional package, other settings)."""


class WorkerLost(Exception):
    """A worker process died; the run stops."""


def missing_extra(module):
    return UsageError(f"{module} is not installed; install the optional extra: "
                      f"pip install \"varelo_dsp_py[corpus]\"")


def find_inputs(in_dir):
    """Relative paths ("/"-separated) of the .wav entries under in_dir, sorted."""
    found = []
    for root, dirs, files in os.walk(in_dir):
        for name in files:
            if name.lower().endswith(".wav"):
                rel = os.path.relpath(os.path.join(root, name), in_dir)
                found.append(rel.replace(os.sep, "/"))
    found.sort()
    return found


def sweep_parts(out_dir):
    """Removes temporary outputs left by interrupted workers."""
    for root, dirs, files in os.walk(out_dir):
        for name in files:
            if PART_MARK in name:
                try:
                    os.remove(os.path.join(root, name))
                except OSError:
                    pass


def _read_rows(path, fields):
    rows = {}
    try:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                if row.get("path") and all(row.get(k) not in (None, "") for k in fields):
                    rows[row["path"]] = {k: row[k] for k in fields}
    except FileNotFoundError:
        pass
    return rows


def _write_rows(path, fields, rows):
    tmp = f"{path}{PART_MARK}{os.getpid()}"
    with open(tmp, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields)
        w.writeheader()
        for key in sorted(rows):
            w.writerow(rows[key])
    os.replace(tmp, path)


def _index_row(r):
    return {"path": r.path, "frames": str(r.frames), "duration": repr(r.duration),
            "sample_rate": str(r.sample_rate), "source_size": str(r.source_size),
            "source_mtime_ns": str(r.source_mtime_ns)}


def _row_from_output(out_dir, rel):
    """The index row of a done file, from its output's metadata."""
    with np.load(output_path(out_dir, rel)) as z:
        n, rate = int(z["source_frames"]), int(z["source_rate"])
        frames = int(z["features"].shape[-2])
        size = int(z["source_size"]) if "source_size" in z.files else -1
        mtime = int(z["source_mtime_ns"]) if "source_mtime_ns" in z.files else -1
    return _index_row(Result(rel, frames=frames, duration=n / rate, sample_rate=rate, source_size=size,
                             source_mtime_ns=mtime))


def _unchanged(row, in_dir, rel):
    """Whether the source of an index row is still the file that was read."""
    try:
        st = os.stat(os.path.join(in_dir, *rel.split("/")))
    except OSError:
        return False
    return row.get("source_size") == str(st.st_size) and row.get("source_mtime_ns") == str(st.st_mtime_ns)


def _outputs(out_dir):
    """The relative source paths of the outputs under out_dir (``<rel>.npz``
    with ``rel`` ending in .wav, any case)."""
    found = []
    for root, dirs, files in os.walk(out_dir):
        for name in files:
            if name.lower().endswith(".wav.npz"):
                rel = os.path.relpath(os.path.join(root, name[:-len(".npz")]), out_dir)
                found.append(rel.replace(os.sep, "/"))
    return found


def _check_settings_file(out_dir, settings, overwrite):
    path = os.path.join(out_dir, SETTINGS)
    wanted = settings.as_dict()
    try:
        with open(path) as f:
            held = json.load(f)
    except FileNotFoundError:
        held = None
    except ValueError:
        held = {}
    if held is not None and held != wanted and not overwrite:
        raise UsageError(f"{out_dir} holds features made with other settings ({path}); "
                         f"give --overwrite to recompute them, or choose another OUT_DIR")
    if held != wanted:
        tmp = f"{path}{PART_MARK}{os.getpid()}"
        with open(tmp, "w") as f:
            json.dump(wanted, f, indent=1, sort_keys=True)
        os.replace(tmp, path)


class Progress:
    """tqdm bar on standard error: files per second, audio hours per second, ETA."""

    def __init__(self, total, enabled):
        self.bar = None
        self.hours = 0.0
        self.start = time.monotonic()
        if not enabled:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            print("varelo-features: no progress bar: " + str(missing_extra("tqdm")), file=sys.stderr)
            return
        self.bar = tqdm(total=total, unit="file", file=sys.stderr, dynamic_ncols=True,
                        smoothing=0.05)

    def update(self, result):
        self.hours += result.duration / 3600.0
        if self.bar is not None:
            elapsed = max(time.monotonic() - self.start, 1e-9)
            self.bar.set_postfix_str(f"{self.hours / elapsed:.3f} audio h/s", refresh=False)
            self.bar.update(1)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def _route_records(log_path, log_level):
    """In a worker: a thread budget of 1 (the workers already use every core),
    and, when a log level is chosen, the library's records through Python
    logging, those at that level or above appended to the log file, not to the
    terminal the progress bar is on.  A log_level of None leaves the records
    unrouted: the library's calls then write none."""
    os.environ["VARELO_DSP_NUM_THREADS"] = "1"
    _backend.single_thread()
    if log_level is None:
        return
    import logging

    handler = logging.FileHandler(log_path, mode="a", delay=True)
    handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(name)s[%(process)d]: %(message)s"))
    logger = logging.getLogger("varelo_dsp_py")
    logger.setLevel(log_level)
    logger.addHandler(handler)
    logger.propagate = False
    _backend.use_python_logging()


def _pool_init(log_path, log_level):
    """Start of a pool worker (see _route_records); an interrupt is the parent's
    to handle."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _route_records(log_path, log_level)


def _run_pool(job, todo, workers, log_level, on_result):
    ctx = multiprocessing.get_context("spawn")
    ex = cf.ProcessPoolExecutor(max_workers=workers, mp_context=ctx, initializer=_pool_init,
                                initargs=(os.path.join(job.out_dir, LOG), log_level))
    pending = set()
    it = iter(todo)

    def fill():
        while len(pending) < 2 * workers:
            rel = next(it, None)
            if rel is None:
                return
            pending.add(ex.submit(process_file, job, rel))

    try:
        fill()
        while pending:
            done, rest = cf.wait(pending, return_when=cf.FIRST_COMPLETED)
            pending.clear()
            pending.update(rest)
            for fut in done:
                try:
                    on_result(fut.result())
                except cf.process.BrokenProcessPool as e:
                    raise WorkerLost(str(e)) from None
            fill()
    except BaseException:
        # Interrupted or broken: the workers stop now. Outputs appear only by
        # rename, so a worker stopped mid-file leaves at most a temporary file,
        # which the run removes.
        for proc in list((getattr(ex, "_processes", None) or {}).values()):
            proc.terminate()
        ex.shutdown(wait=True, cancel_futures=True)
        raise
    ex.shutdown(wait=True)


_worker_ready = threading.Event()
_worker_lock = threading.Lock()


def _dask_task(job, rel, log_level, runner_pid):
    """process_file on a Dask worker, set up once per worker process as a pool
    worker is (_route_records).  A worker thread inside the command's own
    process (a cluster of threads) leaves that process's settings alone."""
    if not _worker_ready.is_set():
        with _worker_lock:
            if not _worker_ready.is_set():
                if os.getpid() != runner_pid:
                    _route_records(os.path.join(job.out_dir, LOG), log_level)
                _worker_ready.set()
    return process_file(job, rel)


def _connect(address, timeout):
    """A client of the scheduler at address, or UsageError within about timeout seconds."""
    from dask.distributed import Client

    try:
        return Client(address, timeout=timeout)
    except (OSError, TimeoutError, ValueError) as e:
        detail = str(e).splitlines()[0] if str(e) else type(e).__name__
        raise UsageError(f"no Dask scheduler answered at {address} within {timeout:g} s ({detail})") from None


def _run_dask(job, todo, address, workers, log_level, timeout, on_result):
    try:
        from dask.distributed import LocalCluster, as_completed
    except ImportError:
        raise missing_extra("dask.distributed") from None
    cluster = None
    if address == "local":
        # Its workers log only what stops them: the command reports the rest.
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None,
                               silence_logs=logging.CRITICAL)
        client = _connect(cluster, timeout)
    else:
        client = _connect(address, timeout)
    futures = []
    try:
        threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values())
        limit = 2 * max(threads, 1)
        it = iter(todo)
        rel_of = {}
        ac = as_completed()

        def submit(rel):
            fut = client.submit(_dask_task, job, rel, log_level, os.getpid(), pure=False)
            rel_of[fut.key] = rel
            futures.append(fut)
            ac.add(fut)

        for rel in it:
            submit(rel)
            if len(rel_of) >= limit:
                break
        for fut in ac:
            rel = rel_of.pop(fut.key)
            try:
                result = fut.result()
            except Exception as e:  # noqa: BLE001 - e.g. the workers died running this task
                result = Result(rel, reason=f"worker error: {type(e).__name__}: {e}")
            fut.release()
            on_result(result)
            rel = next(it, None)
            if rel is not None:
                submit(rel)
    except BaseException:
        # Interrupted: the tasks not finished are cancelled. A task already
        # running may still write its output (by rename, so complete); its row
        # comes back on the next run from the output itself.
        _quietly(lambda: client.cancel([f for f in futures if not f.done()]))
        raise
    finally:
        _quietly(lambda: client.close(timeout=timeout))
        if cluster is not None:
            _quietly(lambda: cluster.close(timeout=timeout))


def _quietly(step):
    """A clean-up step whose failure (or a second interrupt) must not hide the
    first outcome."""
    try:
        step()
    except BaseException:  # noqa: BLE001
        pass


def run(job, *, workers=None, dask=None, overwrite=False, progress=False, log_level="WARNING",
        keep_orphans=False, dask_timeout=10.0):
    """Computes the features of every input of ``job``. Returns (exit status, summary line)."""
    in_dir, out_dir = job.in_dir, job.out_dir
    if not os.path.isdir(in_dir):
        raise UsageError(f"IN_DIR {in_dir} is not a folder")
    inputs = find_inputs(in_dir)
    if not inputs:
        raise UsageError(f"IN_DIR {in_dir} holds no .wav files")
    os.makedirs(out_dir, exist_ok=True)
    _check_settings_file(out_dir, job.settings, overwrite)
    sweep_parts(out_dir)

    old_index = _read_rows(os.path.join(out_dir, INDEX), INDEX_FIELDS)
    index, todo = {}, []
    for rel in inputs:
        if not overwrite and os.path.exists(output_path(out_dir, rel)):
            row = old_index.get(rel)
            if row is None or not _unchanged(row, in_dir, rel):
                try:
                    row = _row_from_output(out_dir, rel)
                except Exception:  # noqa: BLE001 - not ours or damaged: compute it again
                    row = None
            if row is not None and _unchanged(row, in_dir, rel):
                index[rel] = row
                continue
        todo.append(rel)
    # Outputs whose source is gone (listed in the old index or found on disk):
    # removed with their rows, or kept as they are with keep_orphans.
    present = set(inputs)
    orphans = sorted({rel for rel in old_index if rel not in present} |
                     {rel for rel in _outputs(out_dir) if rel not in present})
    removed = 0
    for rel in orphans:
        path = output_path(out_dir, rel)
        if keep_orphans:
            if rel in old_index and os.path.exists(path):
                index[rel] = old_index[rel]
            continue
        try:
            os.remove(path)
            removed += 1
        except FileNotFoundError:
            pass
    skipped = len(inputs) - len(todo)

    failures = {}
    counts = {"done": 0, "failed": 0}
    bar = Progress(len(todo), progress and bool(todo))

    def save():
        _write_rows(os.path.join(out_dir, INDEX), INDEX_FIELDS, index)
        _write_rows(os.path.join(out_dir, FAILURES), FAILURE_FIELDS, failures)

    next_save = [time.monotonic() + CHECKPOINT]

    def on_result(r):
        if r.ok:
            index[r.path] = _index_row(r)
            counts["done"] += 1
        else:
            failures[r.path] = {"path": r.path, "reason": r.reason}
            counts["failed"] += 1
        bar.update(r)
        now = time.monotonic()
        if now >= next_save[0]:
            save()
            next_save[0] = time.monotonic() + max(CHECKPOINT, 10 * (time.monotonic() - now))

    workers = workers or len(os.sched_getaffinity(0))
    interrupted = None
    try:
        if not todo:
            pass
        elif dask:
            _run_dask(job, todo, dask, workers, log_level, dask_timeout, on_result)
        else:
            _run_pool(job, todo, workers, log_level, on_result)
    except WorkerLost as e:
        interrupted = f"a worker process died ({e})"
    except KeyboardInterrupt:
        interrupted = "interrupted"
    finally:
        bar.close()
        sweep_parts(out_dir)
        save()

    left = len(todo) - counts["done"] - counts["failed"]
    summary = (f"{len(inputs)} files: {counts['done']} done, {skipped} already done, "
               f"{counts['failed']} failed")
    if counts["failed"]:
        summary += f" (listed in {os.path.join(out_dir, FAILURES)})"
    if removed:
        summary += f"; {removed} output{'s' if removed != 1 else ''} of sources that are gone removed"
    if interrupted:
        summary += f"; {interrupted}, {left} not processed: run the command again to resume"
        return EXIT_INTERRUPTED, summary
    return (EXIT_FAILED if counts["failed"] else EXIT_OK), summary
