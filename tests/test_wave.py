"""WAV file input and output of the auxiliary library, through the exported C
functions: round trips checked with independent readers, files written by
other tools, and a sweep of malformed files."""
import ctypes
import random
import shutil
import struct
import subprocess
import sys
import warnings
import wave

import numpy as np
import pytest
from scipy.io import wavfile

from conftest import F32P, as_f32p, c_floats
from varelo_dsp_py.arrays import read_wav
from wav_bytes import be_chunk, chunk, ext_fmt, fmt_chunk, pcm_fmt, riff, rifx

VOIDP = ctypes.c_void_p
INTP = ctypes.POINTER(ctypes.c_int)


class WaveLib:
    """Thin Python face over the exported WAV functions."""

    def __init__(self, lib):
        self.lib = lib
        sig = {
            "waveReadObj_new": ([ctypes.POINTER(VOIDP), ctypes.c_char_p], ctypes.c_int),
            "waveReadObj_getInfor": ([VOIDP, INTP, INTP, INTP], ctypes.c_int),
            "waveReadObj_read": ([VOIDP, F32P, ctypes.c_int], ctypes.c_int),
            "waveReadObj_free": ([VOIDP], None),
            "waveWriteObj_new": ([ctypes.POINTER(VOIDP), ctypes.c_char_p, INTP, INTP, INTP], ctypes.c_int),
            "waveWriteObj_write": ([VOIDP, F32P, ctypes.c_int], ctypes.c_int),
            "waveWriteObj_free": ([VOIDP], None),
            "util_readWave": ([ctypes.c_char_p, ctypes.POINTER(F32P)], ctypes.c_int),
            "util_writeWave": ([ctypes.c_char_p, F32P, ctypes.c_int], ctypes.c_int),
        }
        for name, (args, res) in sig.items():
            fn = getattr(lib, name)
            fn.argtypes = args
            fn.restype = res
        self.libc = ctypes.CDLL(None)
        self.libc.free.argtypes = [VOIDP]
        self.libc.free.restype = None
        self.libc.fflush.argtypes = [VOIDP]

    # -- reader -------------------------------------------------------------
    def open(self, path):
        """(status, handle) of waveReadObj_new; the handle is None on failure."""
        handle = VOIDP(12345)
        status = self.lib.waveReadObj_new(ctypes.byref(handle), str(path).encode())
        return status, handle.value

    def info(self, handle):
        rate, bits, ch = ctypes.c_int(-1), ctypes.c_int(-1), ctypes.c_int(-1)
        count = self.lib.waveReadObj_getInfor(handle, ctypes.byref(rate), ctypes.byref(bits), ctypes.byref(ch))
        return count, rate.value, bits.value, ch.value

    def read(self, handle, length, guard=16):
        """Reads length samples into a buffer with a guard zone after it, and
        checks that nothing beyond the delivered samples was written."""
        buf = np.full(length + guard, 7.0, dtype=np.float32)
        got = self.lib.waveReadObj_read(handle, as_f32p(buf), length)
        assert 0 <= got <= max(length, 0)
        assert np.all(buf[got:] == 7.0), "reader wrote past the samples it delivered"
        return got, buf[:got].copy()

    def free_reader(self, handle):
        self.lib.waveReadObj_free(handle)

    def read_all(self, path):
        """(count, rate, bits, channels, samples) of a whole file, or None."""
        status, h = self.open(path)
        if status != 0:
            assert h is None
            return None
        try:
            count, rate, bits, ch = self.info(h)
            got, data = self.read(h, count)
            return count, rate, bits, ch, data, got
        finally:
            self.free_reader(h)

    # -- writer -------------------------------------------------------------
    def create(self, path, rate=None, bits=None, channels=None):
        def ptr(v):
            return None if v is None else ctypes.pointer(ctypes.c_int(v))

        handle = VOIDP(12345)
        status = self.lib.waveWriteObj_new(ctypes.byref(handle), str(path).encode(), ptr(rate), ptr(bits),
                                           ptr(channels))
        return status, handle.value

    def write(self, handle, samples):
        arr = np.ascontiguousarray(samples, dtype=np.float32)
        return self.lib.waveWriteObj_write(handle, as_f32p(arr), len(arr))

    def free_writer(self, handle):
        self.lib.waveWriteObj_free(handle)

    def write_file(self, path, samples, rate, bits, channels, pieces=1):
        status, h = self.create(path, rate, bits, channels)
        assert status == 0 and h
        frames = np.array_split(np.asarray(samples, dtype=np.float32).reshape(-1, channels), pieces)
        for part in frames:
            assert self.write(h, part.ravel()) == part.size
        self.free_writer(h)

    def flush_stdout(self):
        self.libc.fflush(None)


@pytest.fixture(scope="module")
def wav(lib):
    return WaveLib(lib)


# --------------------------------------------------------------------------
# Independent definitions of the sample formats
# --------------------------------------------------------------------------

def round_away(v):
    v = np.asarray(v, dtype=np.float64)
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def expected_ints(x, bits):
    """Stored integers for float samples: products in float32, halves rounded
    away from zero, ends clipped; 8-bit samples are unsigned with 128 as zero."""
    x = np.asarray(x, dtype=np.float32)
    scale = np.float32(2.0 ** (bits - 1))
    lo, hi = -2 ** (bits - 1), 2 ** (bits - 1) - 1
    with np.errstate(invalid="ignore"):
        v = round_away(x * scale)
        v = np.where(x >= 1, hi, np.where(x <= -1, lo, np.minimum(v, hi)))
    if bits == 8:
        v = np.where(x >= 1, 255, np.where(x <= -1, 0, np.clip(v + 128, 0, 255)))
        return v.astype(np.uint8)
    return v.astype({16: np.int16, 24: np.int32, 32: np.int32}[bits])


def int24_bytes(ints):
    """Little-endian 3-byte storage of 24-bit integers."""
    return np.asarray(ints, "<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()


def as_floats(ints, bits=None):
    """Float values of stored integers: s / 2^(bits - 1), bits from the dtype
    unless given (24-bit samples come as int32)."""
    if bits == 24:
        return (np.asarray(ints) / 2.0**23).astype(np.float32)
    ints = np.asarray(ints)
    if ints.dtype == np.uint8:
        return ((ints.astype(np.float64) - 128) / 128).astype(np.float32)
    if ints.dtype == np.int16:
        return (ints / 32768.0).astype(np.float32)
    if ints.dtype == np.int32:
        return (ints / 2.0**31).astype(np.float32)
    return ints.astype(np.float32)


def make_signal(n_frames, channels, seed=0):
    rng = np.random.default_rng(seed)
    special = np.float32([0.0, 1.0, -1.0, 0.5, -0.5, 0.99999, -0.99999, 1.5, -7.0, 0.5 / 32768, -0.5 / 32768,
                          1.5 / 128, -2.5 / 128, 1e-9, np.float32(1.0) - np.float32(2**-24)])
    x = rng.uniform(-1.0, 1.0, n_frames * channels).astype(np.float32)
    x[:len(special)] = special
    return x


# --------------------------------------------------------------------------
# Building WAV files byte by byte
# --------------------------------------------------------------------------

def pcm16(channels, frames, seed=1, rate=16000, between=()):
    samples = np.random.default_rng(seed).integers(-32768, 32768, frames * channels).astype("<i2")
    data = riff(fmt_chunk(1, channels, rate, 16), *between, chunk(b"data", samples.tobytes()))
    return data, samples


# --------------------------------------------------------------------------
# Writer: files read back by independent readers
# --------------------------------------------------------------------------

@pytest.mark.parametrize("bits", [8, 16, 24, 32])
@pytest.mark.parametrize("channels", [1, 2])
def test_written_files_read_back_exactly(wav, tmp_path, bits, channels):
    x = make_signal(301, channels)
    path = tmp_path / "out.wav"
    wav.write_file(path, x, 44100, bits, channels, pieces=3)
    ints = expected_ints(x, bits).reshape(-1, channels)

    with wave.open(str(path), "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (
            channels, bits // 8, 44100, 301)
        raw = w.readframes(301)
    stored = int24_bytes(ints) if bits == 24 else ints.astype(ints.dtype.newbyteorder("<")).tobytes()
    assert raw == stored

    rate, data = wavfile.read(str(path))
    if bits == 24:
        data = data >> 8  # this reader puts 24-bit samples at the top of an int32
    assert rate == 44100 and data.dtype == ints.dtype
    assert np.array_equal(data.reshape(-1, channels), ints)

    count, rate, got_bits, ch, samples, got = wav.read_all(path)
    assert (count, rate, got_bits, ch, got) == (301 * channels, 44100, bits, channels, 301 * channels)
    assert np.array_equal(samples.view(np.uint32), as_floats(ints.ravel(), bits).view(np.uint32))


@pytest.mark.parametrize("bits, values, stored", [
    (16, [1.0, -1.0, 0.5, 0.99999, -0.5, 0.0], [32767, -32768, 16384, 32767, -16384, 0]),
    (8, [1.0, -1.0, 0.5, -0.5, 0.0, 0.99999], [255, 0, 192, 64, 128, 255]),
    (24, [1.0, -1.0, 0.5, 0.99999997, -0.5, 0.5 / 8388608], [8388607, -8388608, 4194304, 8388607, -4194304, 1]),
    (32, [1.0, -1.0, 0.5, -0.25], [2**31 - 1, -2**31, 2**30, -2**29]),
])
def test_stored_values(wav, tmp_path, bits, values, stored):
    path = tmp_path / "v.wav"
    wav.write_file(path, values, 8000, bits, 1)
    body = path.read_bytes()[44:]
    if bits == 24:
        assert body == int24_bytes(stored)
    else:
        assert np.frombuffer(body, dtype={8: "<u1", 16: "<i2", 32: "<i4"}[bits]).tolist() == stored
    if bits == 8:
        samples = wav.read_all(path)[4]
        assert samples[2:5].tolist() == [0.5, -0.5, 0.0]


def test_nan_is_written_as_silence(wav, tmp_path):
    for bits, zero in ((8, b"\x80"), (16, bytes(2)), (24, bytes(3)), (32, bytes(4))):
        path = tmp_path / f"nan{bits}.wav"
        wav.write_file(path, [float("nan")], 8000, bits, 1)
        assert path.read_bytes()[44:] == zero


def test_header_template_and_size_fields(wav, lib, tmp_path):
    template = bytes((ctypes.c_ubyte * 44).in_dll(lib, "__wav_header"))
    assert template == b"RIFF" + bytes(4) + b"WAVEfmt " + struct.pack("<IH", 16, 1) + bytes(14) + b"data" + bytes(4)

    path = tmp_path / "sizes.wav"
    status, h = wav.create(path, 8000, 16, 1)
    assert status == 0
    head = path.read_bytes()  # complete before any sample: RIFF size 36, data size 0
    assert len(head) == 44 and struct.unpack_from("<I", head, 4)[0] == 36 and head[40:] == bytes(4)
    assert wav.write(h, np.zeros(100, np.float32)) == 100
    head = path.read_bytes()[:44]
    assert struct.unpack_from("<I", head, 4)[0] == 236 and struct.unpack_from("<I", head, 40)[0] == 200
    assert wav.write(h, np.zeros(100, np.float32)) == 100
    wav.free_writer(h)
    data = path.read_bytes()
    assert len(data) == 444
    assert struct.unpack_from("<I", data, 4)[0] == 436 and struct.unpack_from("<I", data, 40)[0] == 400
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and data[36:40] == b"data"


@pytest.mark.parametrize("rate, bits, channels, header", [
    (None, None, None, (32000, 16, 1)),
    (0, 12, 0, (32000, 16, 1)),
    (-5, 24, -2, (32000, 24, 1)),
    (200000, 8, 3, (200000, 8, 3)),
    (2**31 - 1, 16, 1, (2**31 - 1, 16, 1)),
    (1, 32, 16383, (1, 32, 16383)),
    (1, 8, 65535, (1, 8, 65535)),
    # Block align or byte rate beyond their 16 and 32 bits: refused.
    (1, 32, 16384, None),
    (48000, 16, 65536, None),
    (2**31 - 1, 16, 2, None),
])
def test_writer_settings(wav, tmp_path, rate, bits, channels, header):
    path = tmp_path / "s.wav"
    status, h = wav.create(path, rate, bits, channels)
    if header is None:
        assert (status, h) == (1, None) and not path.exists()
        return
    assert status == 0
    wav.free_writer(h)
    head = path.read_bytes()
    assert len(head) == 44
    tag, ch, r, byte_rate, align, b = struct.unpack_from("<HHIIHH", head, 20)
    assert (r, b, ch) == header and tag == 1
    assert align == (ch * b // 8) & 0xFFFF and byte_rate == (r * ch * b // 8) & 0xFFFFFFFF


def test_write_refusals(wav, tmp_path):
    path = tmp_path / "st.wav"
    status, h = wav.create(path, 8000, 16, 2)
    assert wav.write(h, np.zeros(3, np.float32)) == 0
    assert wav.write(h, np.zeros(4, np.float32)) == 4
    before = path.read_bytes()
    assert wav.write(h, np.zeros(5, np.float32)) == 0
    assert path.read_bytes() == before
    wav.free_writer(h)
    assert wavfile.read(str(path))[1].shape == (2, 2)


def test_unopenable_paths(wav, tmp_path):
    assert wav.open(tmp_path / "missing.wav") == (1, None)
    assert wav.open(tmp_path) == (1, None)  # a directory
    assert wav.create(tmp_path / "no" / "such" / "dir.wav", 8000, 16, 1) == (1, None)
    wav.free_reader(None)
    wav.free_writer(None)


def test_header_that_cannot_be_written_fails_opening(wav):
    # /dev/full opens for writing but takes no byte.
    assert wav.create("/dev/full", 8000, 16, 1) == (1, None)
    x = np.zeros(8, np.float32)
    assert wav.lib.util_writeWave(b"/dev/full", as_f32p(x), len(x)) == 1


FILE_LIMIT_SCRIPT = """
import ctypes, resource, signal, struct, sys
import numpy as np
import varelo_dsp_py
lib = ctypes.CDLL(varelo_dsp_py.__file__)
path, limit, channels, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes past the limit fail with EFBIG instead
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
h = ctypes.c_void_p()
args = [ctypes.byref(ctypes.c_int(v)) for v in (8000, bits, channels)]
assert lib.waveWriteObj_new(ctypes.byref(h), path.encode(), *args) == 0
lib.waveWriteObj_write.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int]
x = np.linspace(-0.9, 0.9, 6000, dtype=np.float32)
first = lib.waveWriteObj_write(h, x[:120].ctypes.data_as(ctypes.POINTER(ctypes.c_float)), 120)
second = lib.waveWriteObj_write(h, x.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), len(x))
third = lib.waveWriteObj_write(h, x.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), len(x))
lib.waveWriteObj_free(h)
print(first, second, third)
"""


@pytest.mark.parametrize("limit, channels, bits", [(1000, 1, 16), (1001, 3, 24), (44 + 240 + 7, 2, 16)])
def test_failed_write_reports_what_reached_the_file(tmp_path, limit, channels, bits):
    """A file size limit cuts a write short: the count returned is what the
    file holds, in whole frames, and the header says the same."""
    path = tmp_path / "lim.wav"
    out = subprocess.run([sys.executable, "-c", FILE_LIMIT_SCRIPT, str(path), str(limit), str(channels), str(bits)],
                         check=True, capture_output=True, text=True).stdout.split()
    first, second, third = map(int, out)
    frame = channels * bits // 8
    room = (limit - 44) // frame * channels - 120
    assert (first, second, third) == (120, min(room, 6000), 0)
    data = path.read_bytes()
    held = (first + second) * bits // 8
    assert len(data) == 44 + held
    assert struct.unpack_from("<I", data, 4)[0] == 36 + held and struct.unpack_from("<I", data, 40)[0] == held


def test_whole_file_helpers(wav, tmp_path):
    x = make_signal(500, 1)
    path = tmp_path / "u.wav"
    assert wav.lib.util_writeWave(str(path).encode(), as_f32p(x), len(x)) == 0
    assert wav.lib.util_writeWave(str(tmp_path / "no" / "dir.wav").encode(), as_f32p(x), len(x)) == 1
    rate, data = wavfile.read(str(path))
    assert rate == 32000 and np.array_equal(data, expected_ints(x, 16))

    out = F32P()
    n = wav.lib.util_readWave(str(path).encode(), ctypes.byref(out))
    assert n == 500
    got = c_floats(out, n)
    wav.libc.free(ctypes.cast(out, VOIDP))
    assert np.array_equal(got, as_floats(expected_ints(x, 16)))

    # Failures return 0 and leave the output pointer alone.
    sentinel = (ctypes.c_float * 1)()
    out = ctypes.cast(sentinel, F32P)
    for bad in (riff(fmt_chunk(1, 1, 8000, 12), chunk(b"data", bytes(30))),  # samples never deliverable
                riff(fmt_chunk(1, 1, 8000, 16), chunk(b"data", b""))):        # no samples
        (tmp_path / "bad.wav").write_bytes(bad)
        assert wav.lib.util_readWave(str(tmp_path / "bad.wav").encode(), ctypes.byref(out)) == 0
        assert ctypes.addressof(out.contents) == ctypes.addressof(sentinel)
    assert wav.lib.util_readWave(str(tmp_path / "missing.wav").encode(), ctypes.byref(out)) == 0
    assert ctypes.addressof(out.contents) == ctypes.addressof(sentinel)


# --------------------------------------------------------------------------
# Reader: layouts and formats
# --------------------------------------------------------------------------

def test_read_in_pieces(wav, tmp_path):
    data, samples = pcm16(2, 1000)
    path = tmp_path / "s.wav"
    path.write_bytes(data)
    status, h = wav.open(path)
    assert status == 0
    assert wav.info(h) == (2000, 16000, 16, 2)
    assert wav.read(h, 3)[0] == 0
    assert wav.read(h, -2)[0] == 0
    got1, a = wav.read(h, 1500)
    got2, b = wav.read(h, 1500)
    assert (got1, got2) == (1500, 500)
    assert wav.read(h, 2)[0] == 0
    wav.free_reader(h)
    assert np.array_equal(np.concatenate([a, b]), as_floats(samples))


@pytest.mark.parametrize("layout", ["canonical", "list-between", "odd-chunk-between", "fmt18", "fmt18-fact"])
def test_chunk_layouts(wav, tmp_path, layout):
    samples = np.arange(-300, 300, 7, dtype="<i2")
    fmt = fmt_chunk(1, 1, 22050, 16, extra=b"\0\0" if layout.startswith("fmt18") else b"")
    between = {
        "canonical": [],
        "list-between": [chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 6) + b"tool\0\0")],
        "odd-chunk-between": [chunk(b"junk", b"abc"), chunk(b"LIST", b"x" * 9)],
        "fmt18": [],
        "fmt18-fact": [chunk(b"fact", struct.pack("<I", len(samples)))],
    }[layout]
    data = riff(fmt, *between, chunk(b"data", samples.tobytes()))
    if layout == "canonical":
        assert data[36:40] == b"data"
    if layout == "fmt18":
        assert data[38:42] == b"data"
    path = tmp_path / "l.wav"
    path.write_bytes(data)
    # An independent reader agrees on the layout.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", wavfile.WavFileWarning)  # it names the chunks it skips
        assert np.array_equal(wavfile.read(str(path))[1], samples)
    count, rate, bits, ch, got, n = wav.read_all(path)
    assert (count, rate, bits, ch, n) == (len(samples), 22050, 16, 1, len(samples))
    assert np.array_equal(got, as_floats(samples))


def test_float_and_integer_32_bit(wav, tmp_path):
    raw = np.float32([0.25, -0.5, 1.5, -3.0, 1e-30, 0.0])
    as_float = tmp_path / "f.wav"
    as_int = tmp_path / "i.wav"
    as_float.write_bytes(riff(fmt_chunk(3, 2, 8000, 32), chunk(b"data", raw.tobytes())))
    as_int.write_bytes(riff(fmt_chunk(1, 2, 8000, 32), chunk(b"data", raw.tobytes())))
    assert np.array_equal(wav.read_all(as_float)[4].view(np.uint32), raw.view(np.uint32))
    ints = raw.view("<i4")
    assert np.array_equal(wav.read_all(as_int)[4], (ints / 2.0**31).astype(np.float32))


@pytest.mark.parametrize("bits", [8, 16, 32])
@pytest.mark.parametrize("channels", [1, 2])
def test_reads_files_of_python_wave_module(wav, tmp_path, bits, channels):
    rng = np.random.default_rng(bits + channels)
    dtype = {8: "<u1", 16: "<i2", 32: "<i4"}[bits]
    info = np.iinfo(dtype)
    ints = rng.integers(info.min, info.max, 257 * channels, endpoint=True).astype(dtype)
    ints[:2] = [info.min, info.max]
    path = tmp_path / "py.wav"
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(bits // 8)
        w.setframerate(11025)
        w.writeframes(ints.tobytes())
    count, rate, got_bits, ch, got, n = wav.read_all(path)
    assert (count, rate, got_bits, ch, n) == (257 * channels, 11025, bits, channels, 257 * channels)
    ref = wavfile.read(str(path))[1].ravel()
    assert np.array_equal(got, as_floats(ref))


SOX = shutil.which("sox")


@pytest.mark.skipif(SOX is None, reason="the sox program is not installed")
@pytest.mark.parametrize("args, layout", [
    (["-b", "16", "-c", "2"], "canonical"),
    (["-b", "8", "-c", "1"], "canonical"),
    (["-e", "floating-point", "-b", "32", "-c", "2"], "fmt 18 and a fact chunk before the data"),
])
def test_reads_files_of_sox(wav, tmp_path, args, layout):
    path = tmp_path / "sox.wav"
    subprocess.run([SOX, "-n", "-r", "12000", *args, str(path), "synth", "0.05", "sine", "440", "sine", "1000"],
                   check=True, capture_output=True)
    rate, ref = wavfile.read(str(path))
    count, got_rate, bits, ch, got, n = wav.read_all(path)
    assert (got_rate, ch, count, n) == (rate, ref.shape[1] if ref.ndim == 2 else 1, ref.size, ref.size)
    assert np.array_equal(got.view(np.uint32), as_floats(ref.ravel()).view(np.uint32))


# --------------------------------------------------------------------------
# Reader: malformed files
# --------------------------------------------------------------------------

def check_safe(wav, path, file_size):
    """Opens and reads a file of any content: no crash, a null handle on
    refusal, and never more samples than the file holds."""
    status, h = wav.open(path)
    if status != 0:
        assert status == 1 and h is None
        return None
    try:
        count, rate, bits, ch = wav.info(h)
        assert ch >= 1 and bits >= 8 and count >= 0
        assert count * (bits // 8) <= max(file_size - 44, 0)
        assert count % ch == 0
        got, _ = wav.read(h, count)
        assert got == count  # a file that opens delivers every sample it counts
        return count, got
    finally:
        wav.free_reader(h)


def test_every_truncation(wav, tmp_path):
    data, samples = pcm16(2, 8, between=[chunk(b"LIST", b"INFO" + bytes(7))])
    start = data.index(b"data") + 8
    path = tmp_path / "t.wav"
    for size in range(len(data) + 1):
        path.write_bytes(data[:size])
        result = check_safe(wav, path, size)
        if size < start:
            assert result is None, size
        else:
            frames = (size - start) // 4
            assert result == (2 * frames, 2 * frames), size
            assert np.array_equal(wav.read_all(path)[4], as_floats(samples[:2 * frames]))


@pytest.mark.parametrize("case", ["data too large", "data odd", "data max", "list too large", "list max",
                                  "fmt huge", "fmt odd", "no data chunk", "empty file"])
def test_corrupted_chunk_sizes(wav, tmp_path, case):
    data, samples = pcm16(1, 50, between=[chunk(b"LIST", bytes(10))])
    buf = bytearray(data)
    list_at, data_at = buf.index(b"LIST"), buf.index(b"data")
    expect_refused = False
    if case == "data too large":
        struct.pack_into("<I", buf, data_at + 4, 10_000)
    elif case == "data odd":
        struct.pack_into("<I", buf, data_at + 4, 41)
    elif case == "data max":
        struct.pack_into("<I", buf, data_at + 4, 0xFFFFFFFF)
    elif case == "list too large":
        struct.pack_into("<I", buf, list_at + 4, 10_000)
        expect_refused = True
    elif case == "list max":
        struct.pack_into("<I", buf, list_at + 4, 0xFFFFFFF8)
        expect_refused = True
    elif case == "fmt huge":
        struct.pack_into("<I", buf, 16, 0x7FFFFFFF)
        expect_refused = True
    elif case == "fmt odd":
        # 17 bytes of format and a pad byte: the next chunk starts at 20 + 18.
        struct.pack_into("<I", buf, 16, 17)
        buf = buf[:36] + b"\0\0" + buf[36:]
    elif case == "no data chunk":
        buf[data_at:data_at + 4] = b"dat\0"
        expect_refused = True
    elif case == "empty file":
        buf = bytearray()
        expect_refused = True
    path = tmp_path / "c.wav"
    path.write_bytes(bytes(buf))
    result = check_safe(wav, path, len(buf))
    if expect_refused:
        assert result is None
        return
    count, got = result
    expected = {"data too large": 50, "data odd": 20, "data max": 50, "fmt odd": 50}[case]
    assert count == got == expected
    assert np.array_equal(wav.read_all(path)[4], as_floats(samples[:expected]))


@pytest.mark.parametrize("channels, bits, opens", [
    (0, 16, False), (1, 0, False), (1, 4, False), (2, 7, False),
    (1, 24, True), (2, 12, False), (65535, 16, True), (1, 65535, False),
])
def test_odd_formats(wav, tmp_path, channels, bits, opens):
    path = tmp_path / "o.wav"
    path.write_bytes(riff(fmt_chunk(1, channels, 8000, bits), chunk(b"data", bytes(range(96)))))
    result = check_safe(wav, path, len(path.read_bytes()))
    assert (result is not None) == opens


def test_small_format_chunk_is_refused_with_message(wav, tmp_path, capfd):
    data, _ = pcm16(1, 4)
    buf = bytearray(data)
    struct.pack_into("<I", buf, 16, 14)
    path = tmp_path / "f.wav"
    path.write_bytes(bytes(buf))
    capfd.readouterr()
    assert wav.open(path) == (1, None)
    wav.flush_stdout()
    assert capfd.readouterr().out == "wav is error!!!\n"


def test_random_header_damage(wav, tmp_path):
    base, _ = pcm16(2, 40, between=[chunk(b"LIST", bytes(6))])
    rng = random.Random(1234)
    path = tmp_path / "r.wav"
    for _ in range(300):
        buf = bytearray(base)
        for _ in range(rng.randint(1, 6)):
            buf[rng.randrange(0, 70)] = rng.randrange(256)
        if rng.random() < 0.3:
            buf = buf[:rng.randrange(len(buf))]
        path.write_bytes(bytes(buf))
        check_safe(wav, path, len(buf))


WAVE_READ = {"ok": 0, "unopenable": 1, "not wave": 2, "truncated": 3, "bad format": 4, "unsupported": 5}


@pytest.mark.parametrize("make, why", [
    (lambda d: riff(fmt_chunk(6, 1, 8000, 8), d), "unsupported"),           # A-law
    (lambda d: riff(fmt_chunk(7, 1, 8000, 8), d), "unsupported"),           # mu-law
    (lambda d: riff(fmt_chunk(2, 1, 8000, 4), d), "unsupported"),           # ADPCM
    (lambda d: riff(fmt_chunk(1, 1, 8000, 12), d), "unsupported"),
    (lambda d: riff(fmt_chunk(1, 1, 8000, 64), d), "unsupported"),
    (lambda d: riff(fmt_chunk(3, 1, 8000, 24), d), "unsupported"),
    (lambda d: riff(ext_fmt(1, 1, 8000, 12), d), "unsupported"),
    (lambda d: riff(ext_fmt(3, 1, 8000, 16), d), "unsupported"),
    (lambda d: riff(ext_fmt(3, 1, 8000, 32, valid=24), d), "unsupported"),
    (lambda d: riff(ext_fmt(6, 1, 8000, 8), d), "unsupported"),
    (lambda d: riff(ext_fmt(1, 1, 8000, 16, tail=bytes(14)), d), "unsupported"),  # an unknown GUID
    (lambda d: riff(ext_fmt(1, 1, 8000, 16, valid=17), d), "bad format"),
    (lambda d: riff(ext_fmt(1, 1, 8000, 16, cb=0), d), "bad format"),
    (lambda d: riff(fmt_chunk(0xFFFE, 1, 8000, 16), d), "bad format"),      # extensible fields missing
    (lambda d: riff(fmt_chunk(1, 1, 2**31, 16), d), "bad format"),
    (lambda d: b"RF64" + riff(fmt_chunk(1, 1, 8000, 16), d)[4:], "unsupported"),
    (lambda d: b"RIFX" + riff(fmt_chunk(1, 1, 8000, 16), d)[4:], "not wave"),
    (lambda d: riff(fmt_chunk(1, 1, 8000, 16), d).replace(b"WAVE", b"AVI ", 1), "not wave"),
    (lambda d: riff(fmt_chunk(1, 1, 8000, 16)), "truncated"),               # no data chunk
    (lambda d: riff(d), "truncated"),                                       # no format chunk
    (lambda d: b"RIFF\0\0", "truncated"),
])
def test_undecodable_files_are_refused_at_opening(wav, tmp_path, make, why):
    path = tmp_path / "x.wav"
    path.write_bytes(make(chunk(b"data", bytes(24))))
    assert wav.open(path) == (1, None)
    handle, reason = VOIDP(1), ctypes.c_int(-1)
    assert wav.lib.waveReadObj_open(ctypes.byref(handle), str(path).encode(), ctypes.byref(reason)) == 1
    assert handle.value is None and reason.value == WAVE_READ[why]


@pytest.mark.parametrize("kind, make, expected", [
    ("extensible 24 of 20 valid bits", lambda: riff(ext_fmt(1, 1, 8000, 24, valid=20),
                                                      chunk(b"data", int24_bytes([0x7FFFFF, -0x800000, 0x10, 0x1F]))),
     [0x7FFFF0 / 2**23, -1.0, 16 / 2**23, 16 / 2**23]),
    ("extensible 16 of 12 valid bits", lambda: riff(ext_fmt(1, 1, 8000, 16, valid=12),
                                                      chunk(b"data", np.int16([-1, 17, 15, 16]).tobytes())),
     [-16 / 32768, 16 / 32768, 0.0, 16 / 32768]),
    ("extensible 8 of 0 valid bits (all)", lambda: riff(ext_fmt(1, 1, 8000, 8, valid=0),
                                                          chunk(b"data", bytes([0, 255, 128, 129]))),
     [-1.0, 127 / 128, 0.0, 1 / 128]),
    ("data before fmt", lambda: b"RIFF\0\0\0\0WAVE" + chunk(b"data", np.int16([1, -2]).tobytes())
     + fmt_chunk(1, 1, 8000, 16), [1 / 32768, -2 / 32768]),
])
def test_valid_bits_and_chunk_order(wav, tmp_path, kind, make, expected):
    path = tmp_path / "v.wav"
    path.write_bytes(make())
    count, rate, bits, ch, got, n = wav.read_all(path)
    assert (rate, ch, n) == (8000, 1, len(expected))
    assert got.tolist() == np.float32(expected).tolist()


def test_unopenable_reason_keeps_errno(wav, tmp_path):
    handle, reason = VOIDP(1), ctypes.c_int(-1)
    for path, code in ((tmp_path / "missing.wav", 2), (tmp_path, 21)):  # ENOENT, EISDIR
        lib = ctypes.CDLL(wav.lib._name, use_errno=True)
        lib.waveReadObj_open.argtypes = [ctypes.POINTER(VOIDP), ctypes.c_char_p, INTP]
        ctypes.set_errno(0)
        assert lib.waveReadObj_open(ctypes.byref(handle), str(path).encode(), ctypes.byref(reason)) == 1
        assert (handle.value, reason.value, ctypes.get_errno()) == (None, WAVE_READ["unopenable"], code)


@pytest.mark.parametrize("name, make, c_result", [
    ("12-bit PCM", lambda: riff(pcm_fmt(1, 1, 8000, 12, 2), chunk(b"data", np.int16([0x123F, -9]).tobytes())),
     "unsupported"),
    ("RIFX 16-bit", lambda: rifx(pcm_fmt(1, 1, 8000, 16, 2, order=">"),
                                 be_chunk(b"data", np.int16([0x123F, -9]).astype(">i2").tobytes())), "not wave"),
    ("16-bit of 12 valid bits", lambda: riff(ext_fmt(1, 1, 8000, 16, valid=12),
                                             chunk(b"data", np.int16([0x123F, -9]).tobytes())),
     [0x1230 / 32768, -16 / 32768]),
    ("data cut short", lambda: riff(fmt_chunk(1, 1, 8000, 16), chunk(b"data", np.int16([0x123F, -9]).tobytes(),
                                                                     size=400)),
     [0x123F / 32768, -9 / 32768]),
])
def test_exported_reader_keeps_its_formats(wav, tmp_path, capfd, name, make, c_result):
    """The files others write that arrays.read_wav reads as soundfile does keep
    the exported reader's documented results: refused, padding bits cleared,
    a short data chunk cut without a word."""
    path = tmp_path / "x.wav"
    path.write_bytes(make())
    handle, reason = VOIDP(1), ctypes.c_int(-1)
    status = wav.lib.waveReadObj_open(ctypes.byref(handle), str(path).encode(), ctypes.byref(reason))
    if isinstance(c_result, str):
        assert (status, handle.value, reason.value) == (1, None, WAVE_READ[c_result])
    else:
        wav.lib.waveReadObj_free(handle)
        capfd.readouterr()
        assert wav.read_all(path)[4].tolist() == np.float32(c_result).tolist()
        wav.flush_stdout()
        assert capfd.readouterr() == ("", "")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert read_wav(path, dtype="int16")[0].ravel().tolist() == [0x123F, -9]
