"""Writes the seed corpus of the harnesses: small valid WAV files of every
readable layout and sample format, built byte by byte so that the corpus does
not depend on other tools, and a few inputs of the parameter layouts that the
writer, STFT and resampler harnesses read.

    python tests/fuzz/make_corpus.py    # rewrites tests/fuzz/corpus/{wav,wav_write,stft,resample}/seed_*
"""
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).parent
sys.path.insert(0, str(HERE.parent))  # the byte builders shared with the reader tests
from wav_bytes import be_chunk, chunk, ext_fmt, fmt_chunk, pcm_fmt, riff, rifx  # noqa: E402

RATE = 8000


def samples(bits, channels, frames=5, code=1, order="<"):
    n = frames * channels
    if code == 3:
        return struct.pack(f"{order}{n}{'f' if bits == 32 else 'd'}", *[(i - n / 2) / n for i in range(n)])
    width = bits // 8
    out = bytearray()
    for i in range(n):
        v = (i * 7919 * (1 << (bits - 8))) % (1 << bits)
        out += v.to_bytes(width, "little" if order == "<" else "big")
    return bytes(out)


def corpus():
    files = {}
    for bits in (8, 16, 24, 32):
        for ch in (1, 2):
            files[f"pcm{bits}_{ch}ch"] = riff(fmt_chunk(1, ch, RATE, bits), chunk(b"data", samples(bits, ch)))
        files[f"ext_pcm{bits}_6ch"] = riff(ext_fmt(1, 6, RATE, bits), chunk(b"data", samples(bits, 6, 2)))
    for bits in (32, 64):
        files[f"float{bits}_2ch"] = riff(fmt_chunk(3, 2, RATE, bits), chunk(b"fact", struct.pack("<I", 5)),
                                         chunk(b"data", samples(bits, 2, code=3)))
        files[f"ext_float{bits}_1ch"] = riff(ext_fmt(3, 1, RATE, bits),
                                             chunk(b"data", samples(bits, 1, code=3)))
    files["ext_pcm24_valid20"] = riff(ext_fmt(1, 1, RATE, 24, valid=20), chunk(b"data", samples(24, 1)))
    files["list_before_fmt"] = riff(chunk(b"LIST", b"INFOISFT\x05\0\0\0tool\0"), fmt_chunk(1, 1, RATE, 16),
                                    chunk(b"data", samples(16, 1)))
    files["odd_chunk_before_data"] = riff(fmt_chunk(1, 2, RATE, 16), chunk(b"junk", b"abc"),
                                          chunk(b"data", samples(16, 2)))
    files["data_before_fmt"] = riff(chunk(b"data", samples(16, 1)), fmt_chunk(1, 1, RATE, 16))
    files["fmt18"] = riff(chunk(b"fmt ", fmt_chunk(1, 1, RATE, 16)[8:] + b"\0\0"), chunk(b"data", samples(16, 1)))
    # Files of other tools: odd bit depths in whole-byte containers, big-endian
    # RIFX, padding bits below the valid ones, a data chunk cut short.
    for bits, container in ((12, 16), (20, 24), (5, 8)):
        files[f"pcm{bits}_2ch"] = riff(pcm_fmt(1, 2, RATE, bits, 2 * container // 8),
                                       chunk(b"data", samples(container, 2)))
    for bits in (8, 16, 24, 32):
        files[f"rifx_pcm{bits}_2ch"] = rifx(pcm_fmt(1, 2, RATE, bits, bits // 4, order=">"),
                                            be_chunk(b"data", samples(bits, 2, order=">")))
    files["rifx_float32_1ch"] = rifx(pcm_fmt(3, 1, RATE, 32, 4, order=">"), be_chunk(b"data", samples(32, 1, code=3, order=">")))
    files["rifx_float64_1ch"] = rifx(pcm_fmt(3, 1, RATE, 64, 8, order=">"), be_chunk(b"data", samples(64, 1, code=3, order=">")))
    files["ext_pcm16_valid12_padding_set"] = riff(ext_fmt(1, 1, RATE, 16, valid=12),
                                                  chunk(b"data", bytes(range(255, 235, -1))))
    files["data_cut_short"] = riff(fmt_chunk(1, 2, RATE, 16), chunk(b"data", samples(16, 2), size=17640))
    return files


def u32(*values):
    return struct.pack(f"<{len(values)}I", *values)


def noise(n, seed):
    """n bytes of a fixed pseudo-random sequence."""
    x, out = seed, bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def floats(*values):
    return struct.pack(f"<{len(values)}f", *values)


def parameter_seeds():
    """Inputs of the other harnesses: parameters first, then samples."""
    return {
        # rate, bit depth index (8, 16, 24, 32, ...), channels + 1, then (length, samples) pieces
        "wav_write": {
            "mono16": u32(44100, 1, 2, 4) + floats(0.0, 0.5, -0.5, 1.0),
            "stereo24": u32(48000, 2, 3, 6) + floats(0.25, -0.25, 0.999, -1.0, 2.0, float("nan")),
            "six32": u32(8000, 3, 7, 12) + floats(*[i / 12 for i in range(12)]) + u32(5) + floats(*[0.1] * 5),
            "u8": u32(11025, 0, 1, 3) + floats(0.5, -0.5, 0.0078125),
        },
        # frame exponent, window, hop, piece count, piece sizes, then 16-bit samples
        "stft": {
            "hann8_hop4": u32(2, 1, 3, 3, 6, 6, 4) + noise(64, 1),
            "n64_hop16": u32(5, 4, 15, 4, 10, 70, 0, 33) + noise(600, 2),
            "gap": u32(1, 0, 9, 2, 25, 3) + noise(80, 3),
        },
        # flags (scale, continue, preset, ratio), preset or filter, rates or ratio, calls, (length, samples)
        "resample": {
            "preset_44k_16k": u32(0b0100, 0, 44099, 15999, 1, 64) + floats(*[((i * 37) % 17 - 8) / 8 for i in range(64)]),
            "filter_up": u32(0b0011, 15, 5, 7, 50, 944, 7999, 47999, 2, 16) + noise(64, 4) + u32(8) + noise(32, 5),
            "ratio": u32(0b1100, 1) + floats(1.5) + u32(0, 32) + noise(128, 6),
        },
    }


def main():
    out = HERE / "corpus" / "wav"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in corpus().items():
        (out / f"{name}.wav").write_bytes(data)
    count = len(corpus())
    for folder, seeds in parameter_seeds().items():
        (HERE / "corpus" / folder).mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (HERE / "corpus" / folder / f"seed_{name}").write_bytes(data)
            count += 1
    print(f"{count} seeds in {HERE / 'corpus'}")


if __name__ == "__main__":
    main()
