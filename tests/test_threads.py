"""Calls from several Python threads: the interpreter lock is released while
the class layer computes, and each object serves one thread at a time, so
eight threads sharing one object, or each with its own, get exactly the
serial results; and other Python threads keep running meanwhile."""
import threading

import numpy as np
import pytest

import varelo_dsp_py as vd
from conftest import assert_bits
from varelo_dsp_py import arrays

RNG = np.random.default_rng(3)
SIGNALS = [RNG.standard_normal(4096 + 37 * i).astype(np.float32) for i in range(8)]


def _params():
    p = vd.MFCCParams()
    p.sample_rate, p.radix2_exp, p.slide_length = 16000, 9, 160
    return p


# (make an object, use it on one signal); both interfaces.
USES = {
    "FFT.forward": (lambda: vd.FFT(12), lambda o, x: o.forward(x[:4096])),
    "FFT.idct": (lambda: vd.FFT(12), lambda o, x: o.idct(x[:4096])),
    "STFT.stft": (lambda: vd.STFT(9, vd.WindowType.hann, 128), lambda o, x: o.stft(x)),
    "MFCC.compute": (lambda: vd.MFCC(_params()), lambda o, x: o.compute(x)),
    "arrays.FFT.forward": (lambda: arrays.FFT(12), lambda o, x: o.forward(x[:4096])),
    "arrays.STFT.stft": (lambda: arrays.STFT(9, vd.WindowType.hann, 128), lambda o, x: o.stft(x)),
    "arrays.STFT.istft": (lambda: arrays.STFT(9, vd.WindowType.hann, 128),
                          lambda o, x: o.istft(*o.stft(x))),
    "arrays.MFCC.compute": (lambda: arrays.MFCC(_params()), lambda o, x: o.compute(x)),
    "arrays.MFCC.batch": (lambda: arrays.MFCC(_params()), lambda o, x: o.compute(np.stack([x, -x]))),
}
# A resampler is not shared here: its per-object lock lives in its own class.
OWN_ONLY = {
    "Resample.resample": (lambda: vd.Resample(44100, 16000), lambda o, x: o.resample(x)),
    "arrays.Resample.resample": (lambda: arrays.Resample(44100, 16000), lambda o, x: o.resample(x)),
}


def _bits(a, b):
    if isinstance(a, tuple):
        for u, v in zip(a, b):
            _bits(u, v)
    else:
        assert_bits(np.asarray(a, np.float32), np.asarray(b, np.float32))


def _run_threads(work, count=8):
    results, errors = [None] * count, []
    start = threading.Barrier(count)

    def body(i):
        try:
            start.wait()
            results[i] = [work(i, k) for k in range(3)]
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


@pytest.mark.parametrize("shared", [True, False], ids=["shared", "own"])
@pytest.mark.parametrize("name", list(USES) + list(OWN_ONLY), ids=str)
def test_eight_threads_give_serial_results(name, shared, capfd):
    if shared and name in OWN_ONLY:
        pytest.skip("not shared")
    make, use = {**USES, **OWN_ONLY}[name]
    serial_obj = make()
    serial = [[use(serial_obj, SIGNALS[(i + k) % 8]) for k in range(3)] for i in range(8)]
    one = make()
    objs = [one] * 8 if shared else [make() for _ in range(8)]
    got = _run_threads(lambda i, k: use(objs[i], SIGNALS[(i + k) % 8]))
    for g, s in zip(got, serial):
        for a, b in zip(g, s):
            _bits(a, b)
    capfd.readouterr()


# The list interface's call is an MFCC: the same long STFT inside, without
# millions of result floats to build afterwards.
@pytest.mark.parametrize("call", [
    lambda x: arrays.STFT(10).stft(x),
    lambda x: vd.MFCC(_params()).compute(x),
], ids=["arrays_stft", "list_interface_mfcc"])
def test_python_thread_runs_during_a_long_stft(call, capfd):
    x = np.zeros(1 << 22, np.float32)
    state = {"in_call": False, "ticks": 0, "done": False}

    def counter():
        while not state["done"]:
            if state["in_call"]:
                state["ticks"] += 1

    t = threading.Thread(target=counter)
    t.start()
    try:
        state["in_call"] = True
        call(x)
        state["in_call"] = False
    finally:
        state["done"] = True
        t.join()
    capfd.readouterr()
    assert state["ticks"] > 0
