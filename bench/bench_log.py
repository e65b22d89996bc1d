"""Cost of a diagnostic record: plain line on standard error against the
hand-over to Python logging (filtered out, and delivered to a handler).

    python bench/bench_log.py

Each call constructs a small FFT, which writes one Debug record.  Standard
error is sent to /dev/null for the run.  The last rows construct the FFT
through varelo_dsp_py.arrays, whose calls are quiet: with nobody listening the
record is skipped by a thread-local and an atomic read before any of it is
built, so the difference to the routed call is what the check saves.
"""
import logging
import os
import sys
import time

import varelo_dsp_py as vd
from varelo_dsp_py import _arrays


def per_call(n=20000, make=vd.FFT, rounds=5):
    times = []
    for _ in range(rounds):  # the fastest round: the others were interrupted
        start = time.perf_counter()
        for _ in range(n):
            make(3)
        times.append((time.perf_counter() - start) / n * 1e6)
    return min(times)


def main():
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    logger = logging.getLogger("varelo_dsp_py")
    try:
        plain = per_call()
        vd.log.use_python_logging()
        logger.setLevel(logging.WARNING)
        filtered = per_call()
        logger.setLevel(logging.DEBUG)
        logger.addHandler(logging.NullHandler())
        logger.propagate = False
        delivered = per_call()
        vd.log.use_default()
        quiet = per_call(make=_arrays.FFT)
        vd.log.use_stderr()
        routed = per_call(make=_arrays.FFT)
    finally:
        vd.log.use_default()
        os.dup2(saved, 2)
    print(f"plain line on stderr:               {plain:6.2f} us per call")
    print(f"Python logging, record filtered:    {filtered:6.2f} us per call  ({filtered / plain:.2f}x)")
    print(f"Python logging, record delivered:   {delivered:6.2f} us per call  ({delivered / plain:.2f}x)")
    print(f"arrays call, nobody listening:      {quiet:6.2f} us per call  ({quiet / plain:.2f}x)")
    print(f"arrays call, routed to stderr:      {routed:6.2f} us per call  ({routed / plain:.2f}x)")
    print(f"record skipped instead of written:  {routed - quiet:6.2f} us saved per record")


if __name__ == "__main__":
    sys.exit(main())
