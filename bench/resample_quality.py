"""The resampler measured as resampler users judge one, beside soxr (VHQ, and
HQ, MQ, LQ: the ranks of arrays.Resample's quality "best", "medium", "fast")
and scipy.signal.resample_poly, for every quality preset and four conversions.

Columns (levels in dB; frequencies as a fraction of the lower Nyquist
frequency, min(rate_in, rate_out) / 2):

  DC gain  output / input level for a constant input (edges excluded), as a
           plain ratio: not exactly 1 when going down, because the table is
           stepped a whole number of entries, floor(ratio x 512), per input
           sample, which stretches the filter and raises its sum
  1k gain  the same for a full-scale 1 kHz sine (the fitted amplitude)
  ripple   passband ripple: max - min of the gain of sines swept from 1 % to
           80 % of the lower Nyquist frequency
  -3 dB    where the gain of a sine sweep up to the lower Nyquist frequency
           first falls 3 dB below its value at 1 %
  alias    the worst spurious output (aliases and images; whatever is left
           after removing the fitted tone, or everything for tones the output
           rate cannot carry) for unit sines swept over the whole input band,
           up to the input's Nyquist frequency, relative to the tone
  SNR 1    multi-tone SNR (seven tones up to 0.4 x the lower rate, against
           the analytic result) over the 1st second, edges excluded
  SNR 600  the same over the 600th second of one 600 s stream
  THD+N    a 1 kHz tone at -6 dBFS: everything but the fitted tone
  delay    the output's lag behind the ideal output, in output samples,
           from the phase of the 1 kHz tone

Ours runs through the core object (ctypes on the module), 600 s as a stream
in 10 s pieces (610 s, so that the 600th second is away from the end),
which gives the one-call output bit for bit.  soxr streams
with its ResampleStream.  resample_poly is a fixed rational FIR, so its 600th
second is computed from an input segment that starts on a whole period of
the conversion.  Takes about a minute or two; not part of the test suite.

    python bench/resample_quality.py [--markdown]
"""
import ctypes
import math
import sys

import numpy as np

import varelo_dsp_py

CONVERSIONS = [(48000, 44100), (44100, 48000), (48000, 16000), (8000, 16000)]
F32P = ctypes.POINTER(ctypes.c_float)
TONES = [0.013, 0.05, 0.11, 0.19, 0.27, 0.33, 0.4]  # x the lower rate, rounded to whole Hz
TONE_AMP = 0.1
STREAM_SECONDS = 600
CHUNK_SECONDS = 10


# ---------------------------------------------------------------------------
# Resamplers
# ---------------------------------------------------------------------------

class Core:
    """The core object through ctypes: one-call conversions and streams."""

    def __init__(self):
        lib = ctypes.CDLL(varelo_dsp_py.__file__)
        h = ctypes.c_void_p
        lib.resampleObj_new.argtypes = [ctypes.POINTER(h), ctypes.POINTER(ctypes.c_int), ctypes.c_void_p,
                                        ctypes.c_void_p]
        lib.resampleObj_setSamplate.argtypes = [h, ctypes.c_int, ctypes.c_int]
        lib.resampleObj_calStreamLength.argtypes = [h, ctypes.c_int, ctypes.c_int]
        lib.resampleObj_resampleStream.argtypes = [h, F32P, ctypes.c_int, ctypes.c_int, F32P]
        lib.resampleObj_free.argtypes = [h]
        self.lib = lib

    def stream(self, quality, a, b):
        lib, obj = self.lib, ctypes.c_void_p()
        lib.resampleObj_new(ctypes.byref(obj), ctypes.byref(ctypes.c_int(quality)), None, None)
        lib.resampleObj_setSamplate(obj, a, b)

        def feed(x, last):
            x = np.ascontiguousarray(x, np.float32)
            y = np.zeros(lib.resampleObj_calStreamLength(obj, len(x), int(last)) + 1, np.float32)
            src = x if len(x) else np.zeros(1, np.float32)
            n = lib.resampleObj_resampleStream(obj, src.ctypes.data_as(F32P), len(x), int(last),
                                               y.ctypes.data_as(F32P))
            if last:
                lib.resampleObj_free(obj)
            return y[:n]

        return feed


def peers(core):
    """(name, one-call function, stream factory or None, segment-exact)."""
    import soxr
    from scipy.signal import resample_poly

    out = []
    for q, name in [(0, 'ours, "best" (64)'), (1, 'ours, "medium" (32)'), (2, 'ours, "fast" (16)')]:
        out.append((name, lambda x, a, b, q=q: core.stream(q, a, b)(x, True),
                    lambda a, b, q=q: core.stream(q, a, b)))
    for quality in ["HQ", "MQ", "LQ", "VHQ"]:
        def one(x, a, b, quality=quality):
            return soxr.resample(x, a, b, quality)

        def stream(a, b, quality=quality):
            s = soxr.ResampleStream(a, b, 1, dtype="float32", quality=quality)
            return lambda x, last: s.resample_chunk(x, last=last)

        out.append((f"soxr {quality}", one, stream))

    def poly(x, a, b):
        g = math.gcd(a, b)
        return resample_poly(x, b // g, a // g).astype(np.float32)

    out.append(("scipy resample_poly", poly, None))
    return out


# ---------------------------------------------------------------------------
# Measurements
# ---------------------------------------------------------------------------

def fit_tone(y, f, rate, skip):
    """Least-squares sine of frequency f (Hz) in y[skip:-skip]; returns
    (amplitude, phase, residual power, tone power)."""
    t = np.arange(skip, len(y) - skip, dtype=np.float64)
    seg = y[skip:len(y) - skip].astype(np.float64)
    w = 2 * np.pi * f / rate * t
    basis = np.stack([np.sin(w), np.cos(w)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, seg, rcond=None)
    res = seg - basis @ coef
    amp = math.hypot(*coef)
    return amp, math.atan2(coef[1], coef[0]), float(np.mean(res**2)), amp * amp / 2


def sine(f, rate, n, amp=1.0):
    return (amp * np.sin(2 * np.pi * f / rate * np.arange(n))).astype(np.float32)


def db(p):
    return 10 * math.log10(p) if p > 0 else -math.inf


def sweeps(fn, a, b):
    nyq = min(a, b) / 2
    n = a // 2  # half a second
    skip_out = b // 20
    gains = []
    freqs = np.concatenate([np.linspace(0.01, 0.8, 17), np.linspace(0.81, 0.999, 39)]) * nyq
    for f in freqs:
        y = fn(sine(f, a, n), a, b)
        gains.append(fit_tone(y, f, b, skip_out)[0] if f < b / 2 else 0.0)
    gains = np.array(gains)
    g_db = 20 * np.log10(np.maximum(gains, 1e-12) / gains[0])
    band = freqs <= 0.8 * nyq
    ripple = float(g_db[band].max() - g_db[band].min())
    below = np.nonzero(g_db < -3)[0]
    if len(below):
        i = below[0]
        f3 = np.interp(-3, [g_db[i], g_db[i - 1]], [freqs[i], freqs[i - 1]]) / nyq
    else:
        f3 = float("nan")
    worst = -math.inf
    for f in np.linspace(0.02, 0.995, 60) * (a / 2):
        y = fn(sine(f, a, n), a, b).astype(np.float64)
        seg = y[skip_out:len(y) - skip_out]
        if f < b / 2:
            spurious = fit_tone(y, f, b, skip_out)[2]
        else:
            spurious = float(np.mean(seg**2))
        worst = max(worst, db(spurious / 0.5))
    return ripple, f3, worst


def gains(fn, a, b):
    """(DC gain, full-scale 1 kHz sine gain) as plain ratios."""
    edge = b // 10
    y = fn(np.ones(a, np.float32), a, b).astype(np.float64)
    dc = float(np.mean(y[edge:len(y) - edge]))
    sine_gain = fit_tone(fn(sine(1000.0, a, a), a, b), 1000.0, b, edge)[0]
    return dc, sine_gain


def thd_and_delay(fn, a, b):
    y = fn(sine(1000.0, a, a, amp=0.5), a, b)
    amp, phase, res, tone = fit_tone(y, 1000.0, b, b // 20)
    # The ideal output is 0.5 sin(2 pi 1000 t / b): a lag of d samples shows
    # as the phase -2 pi 1000 d / b.
    delay = -phase / (2 * np.pi * 1000.0) * b
    return db(res / tone), delay


def tone_freqs(a, b):
    return [round(r * min(a, b)) for r in TONES]


def multitone(freqs, rate, start, n):
    """The tones at samples start .. start + n - 1, phases exact in integers."""
    idx = np.arange(start, start + n, dtype=np.int64)
    x = np.zeros(n)
    for f in freqs:
        x += TONE_AMP * np.sin(2 * np.pi * ((f * idx) % rate) / rate)
    return x


def snr(y, freqs, rate, start):
    exact = multitone(freqs, rate, start, len(y))
    return db(np.sum(exact**2) / np.sum((y.astype(np.float64) - exact) ** 2))


def window_snrs(outputs, freqs, b):
    """SNR over the 1st second (edges excluded) and the 600th second of the
    output samples collected as {start index: samples}."""
    first = outputs[0]
    edge = b // 20
    s1 = snr(first[edge:b], freqs, b, edge)
    s600 = snr(outputs[1], freqs, b, (STREAM_SECONDS - 1) * b)
    return s1, s600


def stream_snrs(factories, a, b):
    """Feeds 600 s of the multitone to every stream at once."""
    freqs = tone_freqs(a, b)
    streams = [f(a, b) for f in factories]
    got = [0] * len(streams)
    keep = [{0: np.zeros(0, np.float32), 1: np.zeros(0, np.float32)} for _ in streams]
    w1 = (0, b)
    w600 = ((STREAM_SECONDS - 1) * b, STREAM_SECONDS * b)
    chunk = CHUNK_SECONDS * a
    chunks = STREAM_SECONDS // CHUNK_SECONDS + 1  # the stream runs past the 600th second
    for c in range(chunks):
        x = multitone(freqs, a, c * chunk, chunk).astype(np.float32)
        last = c == chunks - 1
        for i, s in enumerate(streams):
            y = s(x, last)
            lo, hi = got[i], got[i] + len(y)
            for key, (u, v) in [(0, w1), (1, w600)]:
                if hi > u and lo < v:
                    keep[i][key] = np.concatenate([keep[i][key], y[max(u - lo, 0):min(v - lo, len(y))]])
            got[i] = hi
    return [window_snrs(k, freqs, b) for k in keep]


def segment_snrs(fn, a, b):
    """For a fixed rational FIR: the 1st and the 600th second from segments
    that start on a whole period of the conversion."""
    freqs = tone_freqs(a, b)
    g = math.gcd(a, b)
    up, down = b // g, a // g
    pad = down * math.ceil(a / 10 / down)  # 0.1 s, a whole number of periods
    x = multitone(freqs, a, 0, 2 * a).astype(np.float32)
    first = fn(x, a, b)[:b]
    start = (STREAM_SECONDS - 1) * a - pad
    x = multitone(freqs, a, start, a + 2 * pad).astype(np.float32)
    y = fn(x, a, b)
    off = pad * up // down
    return window_snrs({0: first, 1: y[off:off + b]}, freqs, b)


def main():
    markdown = "--markdown" in sys.argv
    core = Core()
    rows = []
    for a, b in CONVERSIONS:
        methods = peers(core)
        stream_methods = [m for m in methods if m[2] is not None]
        long = dict(zip([m[0] for m in stream_methods], stream_snrs([m[2] for m in stream_methods], a, b)))
        for name, fn, stream in methods:
            ripple, f3, alias = sweeps(fn, a, b)
            s1, s600 = long[name] if name in long else segment_snrs(fn, a, b)
            thd, delay = thd_and_delay(fn, a, b)
            dc, g1k = gains(fn, a, b)
            rows.append((f"{a} -> {b}", name, dc, g1k, ripple, f3, alias, s1, s600, thd, delay))
            if not markdown:
                print(f"{a:>6} -> {b:<6} {name:<22} DC {dc:.4f}  1k {g1k:.4f}  ripple {ripple:6.3f}  -3dB {f3:5.3f}"
                      f"  alias {alias:7.1f}  SNR1 {s1:6.1f}  SNR600 {s600:6.1f}  THD+N {thd:7.1f}"
                      f"  delay {delay:6.2f}", flush=True)
    print()
    print("| Conversion | Resampler | DC gain | 1 kHz gain | Ripple dB | -3 dB (x Nyq) | Worst alias dB | SNR 1st s dB "
          "| SNR 600th s dB | THD+N dB | Delay (samples) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for conv, name, dc, g1k, ripple, f3, alias, s1, s600, thd, delay in rows:
        print(f"| {conv} | {name} | {dc:.4f} | {g1k:.4f} | {ripple:.3f} | {f3:.3f} | {alias:.1f} | {s1:.1f} "
              f"| {s600:.1f} | {thd:.1f} | {delay:.2f} |")


if __name__ == "__main__":
    main()
