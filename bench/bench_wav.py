"""Benchmark: read_wav and write_wav of varelo_dsp_py.arrays against soundfile
(libsndfile) reading float32 and writing the same subtype, on 10 s of 48 kHz
stereo noise in each readable format.

    python bench/bench_wav.py

Every row prints peer_time / our_time: above 1 means varelo_dsp_py is faster.
Files live in a temporary folder (the page cache, after the first read).
"""
import os
import tempfile

import numpy as np
import soundfile as sf

from timing import best, quiet_stderr
from varelo_dsp_py.arrays import read_wav, write_wav

FORMATS = [("PCM_U8", 8), ("PCM_16", 16), ("PCM_24", 24), ("PCM_32", 32), ("FLOAT", None), ("DOUBLE", None)]


def main():
    x = np.random.default_rng(0).uniform(-1, 1, (480000, 2)).astype(np.float32)
    with tempfile.TemporaryDirectory() as tmp, quiet_stderr():
        path = os.path.join(tmp, "b.wav")
        print(f"{'read 10 s stereo 48 kHz':28s}")
        for subtype, _ in FORMATS:
            sf.write(path, x, 48000, subtype=subtype)
            t_ours = best(lambda: read_wav(path))
            t_sf = best(lambda: sf.read(path, dtype="float32"))
            print(f"  {subtype:8s} ours {t_ours * 1e3:8.2f} ms  soundfile {t_sf * 1e3:8.2f} ms (x{t_sf / t_ours:5.2f})",
                  flush=True)
        print("write 10 s stereo 48 kHz")
        for subtype, bits in FORMATS:
            if bits is None:
                continue
            t_ours = best(lambda: write_wav(path, x, 48000, bits))
            t_sf = best(lambda: sf.write(path, x, 48000, subtype=subtype))
            print(f"  {subtype:8s} ours {t_ours * 1e3:8.2f} ms  soundfile {t_sf * 1e3:8.2f} ms (x{t_sf / t_ours:5.2f})",
                  flush=True)


if __name__ == "__main__":
    main()
