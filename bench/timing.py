"""Timing helpers shared by the bench scripts."""
import contextlib
import os
import sys
import timeit


def best(fn, repeat=3, min_time=0.15):
    """Best time of one call, in seconds: calls are batched until a batch
    takes min_time, and the best of repeat batches counts."""
    number = 1
    while True:
        t = timeit.timeit(fn, number=number)
        if t >= min_time or number >= 1 << 20:
            break
        number *= 2
    return min([t / number] + [timeit.timeit(fn, number=number) / number for _ in range(repeat - 1)])


@contextlib.contextmanager
def quiet_stderr():
    """Sends fd 2 (where the diagnostic records go) to /dev/null meanwhile;
    writing the records stays in the measured time."""
    sys.stderr.flush()
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(devnull)
