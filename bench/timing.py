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


def noise_clip(seconds, rate, rng):
    """seconds of white noise at rate, float32, standard deviation 0.1."""
    import numpy as np

    return (rng.standard_normal(int(seconds * rate)) * 0.1).astype(np.float32)


def ratio_row(label, ours, peer_name, peer, goal=None, rounds=3, widths=(44, 22)):
    """Times ours and peer side by side, prints one row with the ratio (and the
    goal, if any) and returns the ratio.  Alternating rounds, best of each
    side: on a shared machine the load drifts, and each side should see the
    same moments."""
    t_ours = t_peer = float("inf")
    for _ in range(rounds):
        t_ours, t_peer = min(t_ours, best(ours)), min(t_peer, best(peer))
    r = t_ours / t_peer
    verdict = "" if goal is None else f"goal <= {goal:<4} {'met' if r <= goal else 'NOT met'}"
    print(f"{label:{widths[0]}s} ours {t_ours * 1e3:9.3f} ms  {peer_name:{widths[1]}s} {t_peer * 1e3:9.3f} ms  "
          f"ratio {r:6.3f}  {verdict}", flush=True)
    return r
