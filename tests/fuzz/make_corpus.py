"""Writes the seed corpus of the WAV harnesses: small valid files of every
readable layout and sample format, built byte by byte so that the corpus does
not depend on other tools.

    python tests/fuzz/make_corpus.py        # rewrites tests/fuzz/corpus/wav/*.wav
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).parent
GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def chunk(cid, payload):
    return cid + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")


def fmt(tag, channels, bits, rate=8000, ext=None):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if ext is not None:  # (subformat code, valid bits)
        code, valid = ext
        body += struct.pack("<HHIH", 22, valid, 0, code) + GUID_TAIL
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def samples(bits, channels, frames=5, code=1):
    n = frames * channels
    if code == 3:
        return struct.pack(f"<{n}{'f' if bits == 32 else 'd'}", *[(i - n / 2) / n for i in range(n)])
    width = bits // 8
    out = bytearray()
    for i in range(n):
        v = (i * 7919 * (1 << (bits - 8))) % (1 << bits)
        out += v.to_bytes(width, "little")
    return bytes(out)


def corpus():
    files = {}
    for bits in (8, 16, 24, 32):
        for ch in (1, 2):
            files[f"pcm{bits}_{ch}ch"] = riff(fmt(1, ch, bits), chunk(b"data", samples(bits, ch)))
        files[f"ext_pcm{bits}_6ch"] = riff(fmt(0xFFFE, 6, bits, ext=(1, bits)), chunk(b"data", samples(bits, 6, 2)))
    for bits in (32, 64):
        files[f"float{bits}_2ch"] = riff(fmt(3, 2, bits), chunk(b"fact", struct.pack("<I", 5)),
                                         chunk(b"data", samples(bits, 2, code=3)))
        files[f"ext_float{bits}_1ch"] = riff(fmt(0xFFFE, 1, bits, ext=(3, bits)),
                                             chunk(b"data", samples(bits, 1, code=3)))
    files["ext_pcm24_valid20"] = riff(fmt(0xFFFE, 1, 24, ext=(1, 20)), chunk(b"data", samples(24, 1)))
    files["list_before_fmt"] = riff(chunk(b"LIST", b"INFOISFT\x05\0\0\0tool\0"), fmt(1, 1, 16),
                                    chunk(b"data", samples(16, 1)))
    files["odd_chunk_before_data"] = riff(fmt(1, 2, 16), chunk(b"junk", b"abc"), chunk(b"data", samples(16, 2)))
    files["data_before_fmt"] = riff(chunk(b"data", samples(16, 1)), fmt(1, 1, 16))
    files["fmt18"] = riff(chunk(b"fmt ", fmt(1, 1, 16)[8:] + b"\0\0"), chunk(b"data", samples(16, 1)))
    return files


def main():
    out = HERE / "corpus" / "wav"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in corpus().items():
        (out / f"{name}.wav").write_bytes(data)
    print(f"{len(corpus())} files in {out}")


if __name__ == "__main__":
    main()
