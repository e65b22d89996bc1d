"""Benchmark: wav_info, read_wav and write_wav of varelo_dsp_py.arrays against
soundfile (libsndfile) given the same arguments, on 10 s of 48 kHz stereo
noise in each readable format: whole files in float32, the other dtypes, a
1 s span in the middle, a file object, the header alone, and writing every
subtype.

    python bench/bench_wav.py

Every row prints peer_time / our_time: above 1 means varelo_dsp_py is faster.
Files live in a temporary folder (the page cache, after the first read).
"""
import io
import os
import tempfile

import numpy as np
import soundfile as sf

from timing import best, quiet_stderr
from varelo_dsp_py import arrays
from varelo_dsp_py.arrays import read_wav, write_wav

SUBTYPES = ["PCM_U8", "PCM_16", "PCM_24", "PCM_32", "FLOAT", "DOUBLE"]


def row(label, ours, peer):
    t_ours, t_sf = best(ours), best(peer)
    print(f"  {label:22s} ours {t_ours * 1e3:8.3f} ms  soundfile {t_sf * 1e3:8.3f} ms (x{t_sf / t_ours:5.2f})",
          flush=True)


def main():
    x = np.random.default_rng(0).uniform(-1, 1, (480000, 2)).astype(np.float32)
    with tempfile.TemporaryDirectory() as tmp, quiet_stderr():
        path = os.path.join(tmp, "b.wav")
        print("read 10 s stereo 48 kHz, float32")
        for subtype in SUBTYPES:
            sf.write(path, x, 48000, subtype=subtype)
            row(subtype, lambda: read_wav(path), lambda: sf.read(path, dtype="float32"))
        sf.write(path, x, 48000, subtype="PCM_24")
        print("read PCM_24 in other dtypes, spans and sources")
        for dtype in ("float64", "int16", "int32"):
            row(dtype, lambda: read_wav(path, dtype=dtype), lambda: sf.read(path, dtype=dtype))
        row("1 s span in the middle", lambda: read_wav(path, 240000, 288000),
            lambda: sf.read(path, start=240000, stop=288000, dtype="float32"))
        data = open(path, "rb").read()
        row("BytesIO", lambda: read_wav(io.BytesIO(data)), lambda: sf.read(io.BytesIO(data), dtype="float32"))
        row("header only", lambda: arrays.wav_info(path), lambda: sf.info(path))
        row("blocks of 65536", lambda: sum(1 for _ in arrays.wav_blocks(path, 65536)),
            lambda: sum(1 for _ in sf.blocks(path, 65536, dtype="float32", always_2d=True)))
        print("write 10 s stereo 48 kHz from float32")
        for subtype in SUBTYPES:
            row(subtype, lambda: write_wav(path, x, 48000, subtype=subtype),
                lambda: sf.write(path, x, 48000, subtype=subtype))


if __name__ == "__main__":
    main()
