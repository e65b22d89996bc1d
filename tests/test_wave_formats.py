"""read_wav and write_wav of varelo_dsp_py.arrays: every readable sample format
and layout decoded bit for bit as soundfile (libsndfile) reads it in float32,
files written by soundfile and by sox, and the reasons given for files and
arguments that cannot be used."""
import shutil
import struct
import subprocess

import numpy as np
import pytest
import soundfile as sf

from varelo_dsp_py.arrays import read_wav, write_wav
from wav_bytes import chunk, ext_fmt, fmt_chunk, riff

SOX = shutil.which("sox")


def assert_same_bits(got, ref):
    assert got.dtype == np.float32 and got.shape == ref.shape
    assert np.array_equal(got.view(np.uint32), ref.view(np.uint32))


def reference(path):
    data, rate = sf.read(str(path), dtype="float32", always_2d=True)
    return np.ascontiguousarray(data), rate


def noise_signal(frames, channels, seed):
    """Full-scale noise with the extremes and small values at the start."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1.0, 1.0, (frames, channels))
    x.flat[:6] = [-1.0, 1.0 - 2**-31, 0.0, 2**-20, -2**-30, 0.5]
    return x


# --------------------------------------------------------------------------
# Files of other writers: every format, 1, 2 and 6 channels
# --------------------------------------------------------------------------

SF_SUBTYPES = ["PCM_U8", "PCM_16", "PCM_24", "PCM_32", "FLOAT", "DOUBLE"]


@pytest.mark.parametrize("container", ["WAV", "WAVEX"])
@pytest.mark.parametrize("subtype", SF_SUBTYPES)
@pytest.mark.parametrize("channels", [1, 2, 6])
def test_files_of_soundfile(tmp_path, container, subtype, channels):
    path = tmp_path / "sf.wav"
    x = noise_signal(97, channels, seed=channels)
    if subtype == "DOUBLE":
        x = x * 3.0  # beyond [-1, 1] and not representable in float32: narrowed as stored
    sf.write(str(path), x, 22050, subtype=subtype, format=container)
    ref, rate = reference(path)
    got, got_rate = read_wav(path)
    assert got_rate == rate == 22050
    assert_same_bits(got, ref)


SOX_FORMATS = {
    "u8": ["-e", "unsigned-integer", "-b", "8"],
    "s16": ["-e", "signed-integer", "-b", "16"],
    "s24": ["-e", "signed-integer", "-b", "24"],
    "s32": ["-e", "signed-integer", "-b", "32"],
    "f32": ["-e", "floating-point", "-b", "32"],
    "f64": ["-e", "floating-point", "-b", "64"],
}


@pytest.mark.skipif(SOX is None, reason="the sox program is not installed")
@pytest.mark.parametrize("fmt", list(SOX_FORMATS))
@pytest.mark.parametrize("channels", [1, 2, 6])
def test_files_of_sox(tmp_path, fmt, channels):
    """sox writes WAVE_FORMAT_EXTENSIBLE beyond 16 bits and beyond 2 channels,
    and a fact chunk before the float data."""
    path = tmp_path / "sox.wav"
    subprocess.run([SOX, "-R", "-n", "-r", "11025", "-c", str(channels), *SOX_FORMATS[fmt], str(path),
                    "synth", "0.01", "whitenoise", "sine", "300"], check=True, capture_output=True)
    ref, rate = reference(path)
    got, got_rate = read_wav(str(path))
    assert got_rate == rate == 11025 and len(got) == 110
    assert_same_bits(got, ref)


# --------------------------------------------------------------------------
# Chunk layouts and extensible details, built byte by byte
# --------------------------------------------------------------------------

def stored(bits, channels, frames=40, seed=3, valid=None):
    """Raw sample bytes of random integers (low bits cleared below valid bits)
    or of floats."""
    rng = np.random.default_rng(seed)
    n = channels * frames
    if bits == "f32":
        return rng.uniform(-2, 2, n).astype("<f4").tobytes()
    if bits == "f64":
        return rng.uniform(-2, 2, n).astype("<f8").tobytes()
    raw = rng.integers(0, 256, (n, bits // 8), dtype=np.uint8)
    if valid is not None and valid < bits:
        ints = np.zeros(n, np.uint32)
        for k in range(bits // 8):
            ints |= raw[:, k].astype(np.uint32) << (8 * k)
        ints &= ~np.uint32((1 << (bits - valid)) - 1)
        raw = np.stack([(ints >> (8 * k)) & 0xFF for k in range(bits // 8)], axis=1).astype(np.uint8)
    return raw.tobytes()


LIST = chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 5) + b"tool\0")

LAYOUTS = {
    "fmt after a LIST chunk": lambda: riff(LIST, fmt_chunk(1, 2, 16000, 16), chunk(b"data", stored(16, 2))),
    "odd chunk before data": lambda: riff(fmt_chunk(1, 2, 16000, 16), chunk(b"junk", b"abc"),
                                          chunk(b"data", stored(16, 2))),
    "odd chunks around fmt, 24-bit extensible 6 channels": lambda: riff(
        chunk(b"bext", b"x" * 7), ext_fmt(1, 6, 16000, 24), chunk(b"LIST", b"y" * 3),
        chunk(b"data", stored(24, 6))),
    "extensible 24-bit container, 20 valid bits": lambda: riff(
        ext_fmt(1, 2, 16000, 24, valid=20), chunk(b"data", stored(24, 2, valid=20))),
    "extensible 32-bit float after fact": lambda: riff(
        ext_fmt(3, 1, 16000, 32), chunk(b"fact", struct.pack("<I", 40)), chunk(b"data", stored("f32", 1))),
    "plain 64-bit float": lambda: riff(fmt_chunk(3, 2, 16000, 64), chunk(b"data", stored("f64", 2))),
    "18-byte fmt, 8-bit": lambda: riff(chunk(b"fmt ", fmt_chunk(1, 1, 16000, 8)[8:] + b"\0\0"),
                                       chunk(b"data", stored(8, 1))),
    "data chunk larger than the file": lambda: riff(fmt_chunk(1, 1, 16000, 16),
                                                    chunk(b"data", stored(16, 1), size=10_000)),
    "data followed by another chunk": lambda: riff(fmt_chunk(1, 1, 16000, 16), chunk(b"data", stored(16, 1)), LIST),
}


@pytest.mark.filterwarnings("ignore:.*the data chunk declares")
@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_layouts(tmp_path, layout):
    path = tmp_path / "l.wav"
    path.write_bytes(LAYOUTS[layout]())
    ref, rate = reference(path)
    got, got_rate = read_wav(path)
    assert got_rate == rate and len(got) > 0
    assert_same_bits(got, ref)


def test_empty_data_gives_no_frames(tmp_path):
    path = tmp_path / "e.wav"
    path.write_bytes(riff(fmt_chunk(1, 3, 16000, 16), chunk(b"data", b"")))
    got, rate = read_wav(path)
    assert got.shape == (0, 3) and got.dtype == np.float32 and rate == 16000


# --------------------------------------------------------------------------
# Refusals: ValueError for the format, OSError for the file
# --------------------------------------------------------------------------

@pytest.mark.parametrize("content, error, words", [
    (riff(fmt_chunk(6, 1, 16000, 8), chunk(b"data", bytes(8))), ValueError, "unsupported format"),  # A-law
    (riff(fmt_chunk(7, 1, 16000, 8), chunk(b"data", bytes(8))), ValueError, "unsupported format"),  # mu-law
    (riff(ext_fmt(1, 1, 16000, 12), chunk(b"data", bytes(8))), ValueError, "unsupported format"),
    (b"RF64" + riff(fmt_chunk(1, 1, 16000, 16), chunk(b"data", bytes(8)))[4:], ValueError, "RF64"),
    (b"OggS" + bytes(40), ValueError, "not a RIFF/WAVE file"),
    (riff(fmt_chunk(1, 1, 16000, 16))[:30], ValueError, "truncated header"),
    (b"", ValueError, "truncated header"),
    (riff(fmt_chunk(1, 0, 16000, 16), chunk(b"data", bytes(8))), ValueError, "invalid \"fmt \" chunk"),
])
def test_unreadable_formats(tmp_path, content, error, words):
    path = tmp_path / "bad.wav"
    path.write_bytes(content)
    with pytest.raises(error, match=words) as info:
        read_wav(path)
    assert str(path) in str(info.value)


def test_unreadable_files(tmp_path):
    with pytest.raises(FileNotFoundError, match="No such file"):
        read_wav(tmp_path / "missing.wav")
    with pytest.raises(IsADirectoryError):
        read_wav(tmp_path)
    with pytest.raises(FileNotFoundError):
        write_wav(tmp_path / "no" / "dir.wav", np.zeros(4, np.float32), 8000)
    with pytest.raises(OSError, match="No space left") as info:
        write_wav("/dev/full", np.zeros(4, np.float32), 8000)
    assert info.value.filename == "/dev/full"


@pytest.mark.parametrize("samples, rate, bits, words", [
    (np.zeros(4), 8000, 12, "bits must be 8, 16, 24 or 32"),
    (np.zeros(4), 0, 16, "sample_rate must be between 1"),
    (np.zeros(4), 2**31, 16, "sample_rate must be between 1"),
    (np.zeros((2, 2, 2)), 8000, 16, "1-D .* or 2-D"),
    (np.zeros((4, 0)), 8000, 16, "at least one channel"),
    (np.zeros((1, 16384)), 8000, 32, "Channel count 16384 does not fit"),
    (np.zeros((1, 2)), 2**31 - 1, 16, "Channel count 2 does not fit"),
])
def test_write_refusals(tmp_path, samples, rate, bits, words):
    path = tmp_path / "w.wav"
    with pytest.raises(ValueError, match=words):
        write_wav(path, samples, rate, bits)
    assert not path.exists()


# --------------------------------------------------------------------------
# Writing
# --------------------------------------------------------------------------

def quantised(x, bits):
    """The integers the writer stores: float32 products, halves away from
    zero, the ends clipped."""
    x = np.asarray(x, np.float32)
    scale = np.float32(2.0 ** (bits - 1))
    hi = 2 ** (bits - 1) - 1
    v = x * scale
    v = np.sign(v) * np.floor(np.abs(v.astype(np.float64)) + 0.5)
    return np.where(x >= 1, hi, np.where(x <= -1, -hi - 1, np.minimum(v, hi))).astype(np.int64)


@pytest.mark.parametrize("bits, subtype", [(8, "PCM_U8"), (16, "PCM_16"), (24, "PCM_24"), (32, "PCM_32")])
@pytest.mark.parametrize("channels", [1, 2, 6])
def test_written_files(tmp_path, bits, subtype, channels):
    x = noise_signal(123, channels, seed=bits).astype(np.float32)
    x[1, 0] = 1.5
    path = tmp_path / "w.wav"
    write_wav(path, x if channels > 1 else x[:, 0], 48000, bits)
    info = sf.info(str(path))
    assert (info.samplerate, info.channels, info.frames, info.subtype) == (48000, channels, 123, subtype)
    ints = sf.read(str(path), dtype="int32", always_2d=True)[0].astype(np.int64) >> (32 - bits)
    assert np.array_equal(ints, quantised(x, bits))
    got, rate = read_wav(path)
    assert rate == 48000
    assert_same_bits(got, reference(path)[0])


@pytest.mark.parametrize("bits", [8, 16, 24, 32])
def test_round_trip_is_exact(tmp_path, bits):
    """Samples on the grid of a bit depth come back unchanged."""
    rng = np.random.default_rng(bits)
    step = 2.0 ** (1 - bits)
    ints = rng.integers(-2 ** (bits - 1), 2 ** (bits - 1), (500, 2), endpoint=False)
    ints[:2] = [[-2 ** (bits - 1), 2 ** (bits - 1) - 1], [0, 1]]
    x = (ints * step).astype(np.float32)
    if bits == 32:
        x = (np.round(ints / 2**8) * 2**8 * step).astype(np.float32)  # 24 significant bits
        x[0, 1] = np.float32(1.0) - np.float32(2**-24)  # stored as 2**31 - 128, the largest below 1
    path = tmp_path / "rt.wav"
    write_wav(path, x, 7, bits)
    got, rate = read_wav(path)
    assert rate == 7
    assert_same_bits(got, x)


@pytest.mark.parametrize("make", [
    lambda x: x[:, ::2],              # strided
    lambda x: np.asfortranarray(x),   # column-major
    lambda x: x.astype(np.float64),
])
def test_input_layouts(tmp_path, make):
    x = (np.arange(48, dtype=np.float32).reshape(12, 4) - 24) / 32
    y = make(x)
    write_wav(tmp_path / "i.wav", y, 8000)
    assert_same_bits(read_wav(tmp_path / "i.wav")[0], np.ascontiguousarray(y, dtype=np.float32))


def test_any_rate_and_float64_input(tmp_path):
    path = tmp_path / "r.wav"
    write_wav(str(path), np.array([0.25, -0.25]), 2**31 - 1, bits=8)
    got, rate = read_wav(path)
    assert rate == 2**31 - 1 and got.ravel().tolist() == [0.25, -0.25]
    head = path.read_bytes()[:44]
    assert struct.unpack_from("<4sI4s4sIHHIIHH4sI", head) == (
        b"RIFF", 38, b"WAVE", b"fmt ", 16, 1, 1, 2**31 - 1, 2**31 - 1, 1, 8, b"data", 2)
