"""wav_info, read_wav, wav_blocks and write_wav of varelo_dsp_py.arrays: every
readable sample format and layout decoded bit for bit as soundfile (libsndfile)
reads it, in every dtype, span and source,
files written by soundfile and by sox, and the reasons given for files and
arguments that cannot be used."""
import io
import shutil
import struct
import subprocess
import warnings

import numpy as np
import pytest
import soundfile as sf

import varelo_dsp_py as vd
from varelo_dsp_py import arrays
from varelo_dsp_py.arrays import read_wav, write_wav
from wav_bytes import GUID_TAIL, be_chunk, chunk, ext_fmt, fmt_chunk, pcm_fmt, riff, rifx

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
    (np.zeros((1, 16384)), 8000, 32, r"looks like \(channels, frames\)"),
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


# --------------------------------------------------------------------------
# The soundfile face: the same arguments give the same arrays
# --------------------------------------------------------------------------

def random_bytes(n, seed):
    return np.random.default_rng(seed).integers(0, 256, n, dtype=np.uint8).tobytes()


def sf_file(subtype, channels, frames=61):
    def make():
        buf = io.BytesIO()
        sf.write(buf, noise_signal(frames, channels, seed=channels) * 1.1, 16000, subtype=subtype, format="WAV")
        return buf.getvalue()
    return make


def floats_bytes(dtype, n, seed):
    return np.random.default_rng(seed).uniform(-1.5, 1.5, n).astype(dtype).tobytes()


# Files of other writers, built byte by byte: container bits beyond the
# valid ones, odd bit depths and big-endian files hold random bytes, so that
# every stored bit shows in the comparison.
SHAPES = {
    **{f"soundfile {st} {ch}ch": sf_file(st, ch) for st, ch in [
        ("PCM_U8", 1), ("PCM_16", 2), ("PCM_24", 1), ("PCM_32", 2), ("FLOAT", 1), ("DOUBLE", 2)]},
    "12-bit PCM 1ch": lambda: riff(pcm_fmt(1, 1, 8000, 12, 2), chunk(b"data", random_bytes(2 * 53, 1))),
    "12-bit PCM 2ch": lambda: riff(pcm_fmt(1, 2, 8000, 12, 4), chunk(b"data", random_bytes(4 * 53, 2))),
    "20-bit PCM 2ch": lambda: riff(pcm_fmt(1, 2, 8000, 20, 6), chunk(b"data", random_bytes(6 * 47, 3))),
    "5-bit PCM 1ch": lambda: riff(pcm_fmt(1, 1, 8000, 5, 1), chunk(b"data", random_bytes(59, 4))),
    "extensible 24-bit of 20 valid bits": lambda: riff(ext_fmt(1, 2, 8000, 24, valid=20),
                                                      chunk(b"data", random_bytes(6 * 41, 5))),
    "extensible 16-bit of 12 valid bits": lambda: riff(ext_fmt(1, 1, 8000, 16, valid=12),
                                                      chunk(b"data", random_bytes(2 * 41, 6))),
    **{f"RIFX {bits}-bit PCM {ch}ch": (lambda bits=bits, ch=ch: rifx(
        pcm_fmt(1, ch, 8000, bits, ch * bits // 8, order=">"),
        be_chunk(b"data", random_bytes(ch * bits // 8 * 45, bits)))) for bits, ch in [(8, 1), (16, 2), (24, 1), (32, 2)]},
    "RIFX 12-bit PCM": lambda: rifx(pcm_fmt(1, 1, 8000, 12, 2, order=">"), be_chunk(b"data", random_bytes(90, 7))),
    "RIFX 32-bit float 2ch": lambda: rifx(pcm_fmt(3, 2, 8000, 32, 8, order=">"),
                                          be_chunk(b"data", floats_bytes(">f4", 2 * 43, 8))),
    "RIFX 64-bit float 1ch": lambda: rifx(pcm_fmt(3, 1, 8000, 64, 8, order=">"),
                                          be_chunk(b"data", floats_bytes(">f8", 43, 9))),
}
DTYPES = ["float32", "float64", "int16", "int32"]
SPANS = [(0, None), (3, 40), (-10, -3), (30, 7), (5, 10_000)]


def open_as(kind, data, tmp_path):
    """The same bytes as a str path, a pathlib path, a BytesIO or an open file."""
    path = tmp_path / "f.wav"
    path.write_bytes(data)
    if kind == "str":
        return str(path)
    if kind == "pathlib":
        return path
    if kind == "BytesIO":
        return io.BytesIO(data)
    return open(path, "rb")


def expected(data, dtype, start, stop, always_2d):
    """soundfile's array, except for float files read as integers: those are
    scaled to the full range and quantised as write_wav quantises."""
    info = sf.info(io.BytesIO(data))
    if info.subtype in ("FLOAT", "DOUBLE") and dtype.startswith("int"):
        x, rate = sf.read(io.BytesIO(data), start=start, stop=stop, dtype="float32", always_2d=always_2d)
        return quantised(x, int(dtype[3:])).astype(dtype), rate
    return sf.read(io.BytesIO(data), start=start, stop=stop, dtype=dtype, always_2d=always_2d)


def assert_same_array(got, ref):
    assert got.dtype == ref.dtype and got.shape == ref.shape
    assert np.ascontiguousarray(got).tobytes() == np.ascontiguousarray(ref).tobytes()


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("source", ["str", "BytesIO", "open file"])
@pytest.mark.parametrize("span", SPANS)
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", list(SHAPES))
def test_reads_as_soundfile_reads(tmp_path, shape, dtype, span, source):
    data = SHAPES[shape]()
    start, stop = span
    for always_2d in (True, False):
        ref, ref_rate = expected(data, dtype, start, stop, always_2d)
        file = open_as(source, data, tmp_path)
        try:
            got, rate = read_wav(file, start, stop, dtype=dtype, always_2d=always_2d)
        finally:
            if hasattr(file, "close"):
                file.close()
        assert rate == ref_rate
        assert_same_array(got, ref)


@pytest.mark.parametrize("shape", list(SHAPES))
def test_info_as_soundfile_gives_it(shape):
    data = SHAPES[shape]()
    ref = sf.info(io.BytesIO(data))
    info = arrays.wav_info(io.BytesIO(data))
    assert (info.frames, info.sample_rate, info.channels, info.subtype) == (
        ref.frames, ref.samplerate, ref.channels, ref.subtype)
    assert info.duration == ref.frames / ref.samplerate
    assert repr(info) == (f"WavInfo(frames={ref.frames}, sample_rate={ref.samplerate}, channels={ref.channels}, "
                          f"subtype='{ref.subtype}', duration={ref.frames / ref.samplerate!r})")


@pytest.mark.parametrize("blocksize, overlap", [(1, 0), (16, 0), (16, 4), (16, 15), (60, 0), (61, 0), (100, 30)])
@pytest.mark.parametrize("dtype", ["float32", "int16"])
@pytest.mark.parametrize("shape", ["soundfile PCM_16 2ch", "soundfile FLOAT 1ch", "RIFX 24-bit PCM 1ch",
                                   "12-bit PCM 2ch"])
def test_blocks_as_soundfile_gives_them(shape, dtype, blocksize, overlap):
    data = SHAPES[shape]()
    got = list(arrays.wav_blocks(io.BytesIO(data), blocksize, overlap, dtype=dtype))
    ref = list(sf.blocks(io.BytesIO(data), blocksize, overlap, dtype=dtype, always_2d=True))
    if dtype.startswith("int") and "FLOAT" in shape:
        ref = [quantised(b, 16).astype(dtype) for b in sf.blocks(io.BytesIO(data), blocksize, overlap,
                                                                  dtype="float32", always_2d=True)]
    assert len(got) == len(ref)
    for g, r in zip(got, ref):
        assert_same_array(g, r)


class CountingReader(io.BytesIO):
    """A file object that counts the bytes read from it."""

    def __init__(self, data):
        super().__init__(data)
        self.bytes_read = 0

    def read(self, n=-1):
        out = super().read(n)
        self.bytes_read += len(out)
        return out


def test_reads_only_what_is_asked():
    frames = 200_000
    buf = io.BytesIO()
    sf.write(buf, np.zeros((frames, 2)), 8000, subtype="PCM_16", format="WAV")
    f = CountingReader(buf.getvalue())
    info = arrays.wav_info(f)
    assert info.frames == frames and f.bytes_read < 100  # the header only
    f.bytes_read = 0
    x, _ = read_wav(f, 150_000, 150_100)
    assert x.shape == (100, 2) and f.bytes_read < 100 + 400  # the header and the span
    f.bytes_read = 0
    blocks = arrays.wav_blocks(f, 1000)
    first = next(blocks)
    assert first.shape == (1000, 2) and f.bytes_read < 100 + 4000
    f.bytes_read = 0
    assert next(blocks).shape == (1000, 2) and f.bytes_read == 4000  # piece by piece


def test_blocks_refusals():
    data = SHAPES["soundfile PCM_16 2ch"]()
    for blocksize, overlap, words in [(0, 0, "blocksize must be >= 1"), (4, 4, "overlap must be >= 0 and below"),
                                      (4, -1, "overlap must be >= 0 and below")]:
        with pytest.raises(ValueError, match=words):
            arrays.wav_blocks(io.BytesIO(data), blocksize, overlap)
    assert list(arrays.wav_blocks(io.BytesIO(riff(fmt_chunk(1, 2, 8000, 16), chunk(b"data", b""))), 4)) == []


def test_read_refusals(tmp_path):
    data = SHAPES["soundfile PCM_16 2ch"]()
    with pytest.raises(ValueError, match="dtype must be 'float32', 'float64', 'int16' or 'int32', not 'int8'"):
        read_wav(io.BytesIO(data), dtype="int8")
    with pytest.raises(TypeError, match="file must be a path or a binary file object"):
        read_wav(42)
    (tmp_path / "t.wav").write_bytes(data)
    with open(tmp_path / "t.wav", encoding="latin-1") as text, pytest.raises(TypeError):
        read_wav(text)  # a text-mode file gives str, not bytes

    class Failing(io.BytesIO):
        def read(self, n=-1):
            raise RuntimeError("the disk is on fire")

    with pytest.raises(RuntimeError, match="on fire"):
        read_wav(Failing(data))


@pytest.mark.parametrize("make, words", [
    (lambda: rifx(be_chunk(b"fmt ", struct.pack(">HHIIHHHHI", 0xFFFE, 1, 8000, 16000, 2, 16, 22, 16, 0)
                           + struct.pack("<H", 1) + GUID_TAIL), be_chunk(b"data", bytes(8))), "big-endian"),
    (lambda: rifx(pcm_fmt(6, 1, 8000, 8, 1, order=">"), be_chunk(b"data", bytes(8))), "big-endian"),
    (lambda: riff(pcm_fmt(1, 1, 8000, 33, 5), chunk(b"data", bytes(10))), "unsupported format"),
])
def test_unreadable_big_endian_and_wide_formats(make, words):
    with pytest.raises(ValueError, match=words):
        read_wav(io.BytesIO(make()))


def test_truncated_data_is_read_short_with_a_warning(tmp_path):
    """The header declares 17 640 bytes, 944 are present."""
    body = random_bytes(944, 11)
    data = riff(fmt_chunk(1, 2, 44100, 16), chunk(b"data", body, size=17640))
    path = tmp_path / "short.wav"
    path.write_bytes(data)
    ref, _ = sf.read(str(path), dtype="int16", always_2d=True)
    for file in (path, io.BytesIO(data)):
        with pytest.warns(UserWarning) as caught:
            got, rate = read_wav(file, dtype="int16")
        assert_same_array(got, ref)
        assert len(got) == 236
        message = str(caught[0].message)
        assert "17640" in message and "944" in message
        assert (str(path) if file is path else "BytesIO") in message
    with pytest.warns(UserWarning, match="17640"):
        assert arrays.wav_info(path).frames == 236


def test_truncated_data_writes_a_warn_record(tmp_path, capfd):
    path = tmp_path / "short.wav"
    path.write_bytes(riff(fmt_chunk(1, 1, 8000, 16), chunk(b"data", bytes(10), size=100)))
    capfd.readouterr()
    vd.log.use_stderr()
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            read_wav(path)
    finally:
        vd.log.use_default()
    err = capfd.readouterr().err
    assert any(line.startswith("Warn") and "declares 100 bytes" in line for line in err.splitlines())


# --------------------------------------------------------------------------
# The soundfile face: writing
# --------------------------------------------------------------------------

@pytest.mark.parametrize("target", ["path", "BytesIO", "open file"])
@pytest.mark.parametrize("subtype", SF_SUBTYPES)
@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_written_subtypes_read_by_soundfile(tmp_path, target, subtype, channels, dtype):
    x = (noise_signal(77, channels, seed=7) * 1.05).astype(dtype)
    data = x if channels > 1 else x[:, 0]
    path = tmp_path / "w.wav"
    if target == "path":
        write_wav(path, data, 22050, subtype=subtype)
        raw = path.read_bytes()
    elif target == "BytesIO":
        buf = io.BytesIO()
        write_wav(buf, data, 22050, subtype=subtype)
        raw = buf.getvalue()
    else:
        with open(path, "wb") as f:
            write_wav(f, data, 22050, subtype=subtype)
        raw = path.read_bytes()
    info = sf.info(io.BytesIO(raw))
    assert (info.samplerate, info.channels, info.frames, info.subtype) == (22050, channels, 77, subtype)
    if subtype == "DOUBLE":
        ref, _ = sf.read(io.BytesIO(raw), dtype="float64", always_2d=True)
        assert ref.tobytes() == x.astype(np.float64).tobytes()  # float64 data kept whole
    elif subtype == "FLOAT":
        ref, _ = sf.read(io.BytesIO(raw), dtype="float32", always_2d=True)
        assert ref.tobytes() == x.astype(np.float32).tobytes()
    else:
        bits = {"PCM_U8": 8, "PCM_16": 16, "PCM_24": 24, "PCM_32": 32}[subtype]
        ints = sf.read(io.BytesIO(raw), dtype="int32", always_2d=True)[0].astype(np.int64) >> (32 - bits)
        assert np.array_equal(ints, quantised(x, bits))
    for dt in DTYPES:
        assert_same_array(read_wav(io.BytesIO(raw), dtype=dt)[0], expected(raw, dt, 0, None, True)[0])


@pytest.mark.parametrize("kwargs, subtype", [
    ({}, "PCM_16"), ({"bits": 8}, "PCM_U8"), ({"bits": 24}, "PCM_24"), ({"subtype": "PCM_32", "bits": 32}, "PCM_32"),
    ({"subtype": "FLOAT"}, "FLOAT"), ({"subtype": 24}, "PCM_24"),
])
def test_bits_and_subtype(kwargs, subtype):
    buf = io.BytesIO()
    write_wav(buf, np.zeros(3), 8000, **kwargs)
    assert sf.info(io.BytesIO(buf.getvalue())).subtype == subtype


@pytest.mark.parametrize("kwargs, words", [
    ({"subtype": "FLOAT", "bits": 32}, "bits=32 and subtype='FLOAT' disagree"),
    ({"subtype": "PCM_16", "bits": 24}, "bits=24 and subtype='PCM_16' disagree"),
    ({"subtype": "VORBIS"}, "subtype must be 'PCM_U8', 'PCM_16', 'PCM_24', 'PCM_32', 'FLOAT' or 'DOUBLE'"),
    ({"bits": 12}, "bits must be 8, 16, 24 or 32"),
])
def test_bits_and_subtype_refusals(tmp_path, kwargs, words):
    with pytest.raises(ValueError, match=words):
        write_wav(tmp_path / "x.wav", np.zeros(3), 8000, **kwargs)
    assert not (tmp_path / "x.wav").exists()


@pytest.mark.parametrize("shape, channels_first, result", [
    ((2, 16000), False, r"data of shape \(2, 16000\) looks like \(channels, frames\).*channels_first=True"),
    ((10, 17), False, r"looks like \(channels, frames\)"),
    ((2, 16000), True, (16000, 2)),
    ((10, 16), False, (10, 16)),
    ((100, 17), False, (100, 17)),
    ((16, 10), True, (10, 16)),
    ((50,), True, (50, 1)),
    ((16384, 1), True, "Channel count 16384 does not fit"),
])
def test_write_orientation(tmp_path, shape, channels_first, result):
    x = np.random.default_rng(1).uniform(-1, 1, shape).astype(np.float32)
    path = tmp_path / "o.wav"
    if isinstance(result, str):
        with pytest.raises(ValueError, match=result):
            write_wav(path, x, 8000, subtype="FLOAT", channels_first=channels_first)
        assert not path.exists()
        return
    write_wav(path, x, 8000, subtype="FLOAT", channels_first=channels_first)
    got, _ = read_wav(path)
    frames_first = x.T if channels_first else x
    assert_same_array(got, frames_first.reshape(result))


def test_write_to_a_failing_file_object():
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        write_wav(Full(), np.zeros(10), 8000)
    with pytest.raises(TypeError, match="file must be a path or a binary file object with write"):
        write_wav(object(), np.zeros(10), 8000)


# A thread that fails inside the iterator must fail the test, not only warn.
@pytest.mark.filterwarnings("error::pytest.PytestUnhandledThreadExceptionWarning")
@pytest.mark.parametrize("source", ["path", "BytesIO"])
def test_blocks_shared_by_threads(tmp_path, source):
    """Threads advancing one iterator each get whole, distinct blocks."""
    import threading

    path = tmp_path / "t.wav"
    sf.write(str(path), noise_signal(5000, 2, seed=9), 8000, subtype="PCM_24")
    expected_blocks = sorted(b.tobytes() for b in arrays.wav_blocks(path, 64, 16))
    blocks = arrays.wav_blocks(path if source == "path" else io.BytesIO(path.read_bytes()), 64, 16)
    got, lock = [], threading.Lock()

    def drain():
        for b in blocks:
            with lock:
                got.append(b.tobytes())

    threads = [threading.Thread(target=drain) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(got) == expected_blocks
