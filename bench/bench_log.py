"""Cost of a diagnostic record: plain line on standard error against the
hand-over to Python logging (filtered out, and delivered to a handler).

    python bench/bench_log.py

Each call constructs a small FFT, which writes one Debug record.  Standard
error is sent to /dev/null for the run.
"""
import logging
import os
import sys
import time

import varelo_dsp_py as vd


def per_call(n=20000):
    start = time.perf_counter()
    for _ in range(n):
        vd.FFT(3)
    return (time.perf_counter() - start) / n * 1e6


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
    finally:
        vd.log.use_stderr()
        os.dup2(saved, 2)
    print(f"plain line on stderr:               {plain:6.2f} us per call")
    print(f"Python logging, record filtered:    {filtered:6.2f} us per call  ({filtered / plain:.2f}x)")
    print(f"Python logging, record delivered:   {delivered:6.2f} us per call  ({delivered / plain:.2f}x)")


if __name__ == "__main__":
    sys.exit(main())
