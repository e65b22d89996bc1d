"""WAV files built byte by byte: RIFF chunks, plain and extensible "fmt "
chunks, the RIFF container. Shared by the reader tests and the fuzz corpus
writer, so that every hand-built file follows one set of layout rules."""
import struct

# The 14 bytes after the format code in the GUID of an extensible subformat.
GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def chunk(cid, payload, size=None):
    """A RIFF chunk; odd payloads get their pad byte. size overrides the stated size."""
    size = len(payload) if size is None else size
    pad = b"\0" if len(payload) % 2 else b""
    return cid + struct.pack("<I", size) + payload + pad


def fmt_chunk(tag, channels, rate, bits, extra=b""):
    block = channels * max(bits, 8) // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, (rate * block) & 0xFFFFFFFF, block & 0xFFFF, bits) + extra
    return chunk(b"fmt ", body)


def ext_fmt(code, channels, rate, bits, valid=None, tail=GUID_TAIL, cb=22):
    """A WAVE_FORMAT_EXTENSIBLE format chunk whose subformat GUID carries code."""
    extra = struct.pack("<HHI", cb, bits if valid is None else valid, 0) + struct.pack("<H", code) + tail
    return fmt_chunk(0xFFFE, channels, rate, bits, extra=extra)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm_fmt(tag, channels, rate, bits, block, order="<"):
    """A plain 16-byte "fmt " chunk with the block align given (odd bit depths state
    their container there), in either byte order."""
    body = struct.pack(order + "HHIIHH", tag, channels, rate, (rate * block) & 0xFFFFFFFF, block, bits)
    return chunk(b"fmt ", body) if order == "<" else be_chunk(b"fmt ", body)


def be_chunk(cid, payload, size=None):
    """A chunk of a big-endian RIFX file: the size field big-endian."""
    size = len(payload) if size is None else size
    pad = b"\0" if len(payload) % 2 else b""
    return cid + struct.pack(">I", size) + payload + pad


def rifx(*chunks):
    """The big-endian RIFX container."""
    body = b"WAVE" + b"".join(chunks)
    return b"RIFX" + struct.pack(">I", len(body)) + body
