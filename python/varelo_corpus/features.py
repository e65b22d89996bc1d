"""The features of one file, and the task a worker runs for it.

One file goes through these steps:

1. ``read_wav`` gives float32 samples of shape (frames, channels) and the rate.
2. Channels: ``mono`` adds the channels in their order and divides the sum by
   the channel count, in float32; ``keep`` transposes to (channels, frames) so
   every channel is one row of a batch.
3. The signal is resampled to ``Settings.rate`` with ``Resample(source, rate)``;
   a file already at that rate is used as it is, which is what the resampler's
   identity passthrough returns.
4. ``mfcc``: ``MFCC(...).compute``, (frames, num_coefficients) per channel.
   ``power_spectrogram``: the Hann STFT with the same ``radix2_exp`` and
   ``slide_length``; the power of bins 0 .. fft_length / 2 is re * re + im * im
   in float32, (frames, fft_length / 2 + 1) per channel.
5. The features (float32; a leading channel axis with ``keep``) and the
   settings go to ``OUT_DIR/<relative path>.npz``, written under a temporary
   name in the same folder and renamed, so the final name only ever holds a
   complete file.

A file that gives no frame (shorter than one FFT length at the target rate)
fails as "too short". A task never raises for a bad file: it returns a failed
``Result`` with the reason.

Objects are created once per worker and reused for every file with the same
settings: each worker thread keeps a cache keyed by the object's settings
(the arrays classes are not shared between threads).
"""
import dataclasses
import functools
import io
import os
import secrets
import threading
import zipfile
from typing import Optional

import numpy as np

from . import _backend

KINDS = ("mfcc", "power_spectrogram")
CHANNEL_MODES = ("mono", "keep")
RESAMPLE_QUALITIES = ("best", "medium", "fast")

# Suffix of the temporary name an output is written under before its rename;
# the runner removes leftovers of interrupted workers by this mark.
PART_MARK = ".part-"


@dataclasses.dataclass(frozen=True)
class Settings:
    """What is computed. The MFCC fields carry ``MFCCParams``' names; ``radix2_exp``
    and ``slide_length`` also set the STFT of the power spectrogram."""
    kind: str
    rate: int
    channels: str
    num_mel_filters: int
    num_coefficients: int
    low_freq_hz: float
    high_freq_hz: float
    radix2_exp: int
    slide_length: int
    resample_quality: str = "best"

    @classmethod
    def default(cls, **changes):
        """MFCC at 16000 Hz, mono, with ``MFCCParams``' own defaults; ``changes`` override."""
        values = dict(kind="mfcc", rate=16000, channels="mono", **_backend.mfcc_defaults())
        values.update(changes)
        return cls(**values)

    def __post_init__(self):
        if self.kind not in KINDS:
            raise ValueError(f"kind must be one of {', '.join(KINDS)} (got {self.kind!r})")
        if self.channels not in CHANNEL_MODES:
            raise ValueError(f"channels must be one of {', '.join(CHANNEL_MODES)} (got {self.channels!r})")
        if self.rate < 1:
            raise ValueError(f"rate must be a positive number of Hz (got {self.rate})")
        if self.resample_quality not in RESAMPLE_QUALITIES:
            raise ValueError(f"resample_quality must be one of {', '.join(RESAMPLE_QUALITIES)} "
                             f"(got {self.resample_quality!r})")

    def as_dict(self):
        # The default quality is left out, so outputs and settings files of
        # runs at the default read as those made before the choice existed.
        values = dataclasses.asdict(self)
        if values["resample_quality"] == "best":
            del values["resample_quality"]
        return values

    @property
    def fft_length(self):
        return 1 << self.radix2_exp


@dataclasses.dataclass(frozen=True)
class Job:
    """Everything a task needs besides the file's relative path."""
    in_dir: str
    out_dir: str
    settings: Settings


@dataclasses.dataclass(frozen=True)
class Result:
    """The outcome of one file. ``reason`` is None when it was done."""
    path: str                 # relative to IN_DIR, with "/" separators
    frames: int = 0           # feature frames
    duration: float = 0.0     # seconds of audio in the source file
    sample_rate: int = 0      # the source file's rate
    reason: Optional[str] = None
    source_size: int = -1     # the source file's size in bytes and modification time in
    source_mtime_ns: int = -1  # nanoseconds when it was read (-1: unknown)

    @property
    def ok(self):
        return self.reason is None


class TooShort(ValueError):
    @classmethod
    def of(cls, n, source_rate, settings):
        """n samples at source_rate give no frame at the settings' rate and FFT length."""
        return cls(f"too short: {n} samples at {source_rate} Hz give no frame of "
                   f"{settings.fft_length} samples at {settings.rate} Hz")


def output_path(out_dir, rel):
    """Where the features of IN_DIR/rel go: OUT_DIR/rel.npz."""
    return os.path.join(out_dir, *rel.split("/")) + ".npz"


_local = threading.local()


def _cached(key, make):
    """The object for ``key`` in this thread's cache, made on first use."""
    cache = getattr(_local, "objects", None)
    if cache is None:
        cache = _local.objects = {}
    obj = cache.get(key)
    if obj is None:
        obj = cache[key] = make()
    return obj


def _extractor(settings):
    s = settings
    if s.kind == "mfcc":
        key = ("mfcc", s.rate, s.num_mel_filters, s.num_coefficients, s.low_freq_hz,
               s.high_freq_hz, s.radix2_exp, s.slide_length)
        return _cached(key, lambda: _backend.mfcc(*key[1:]))
    key = ("stft", s.radix2_exp, s.slide_length)
    return _cached(key, lambda: _backend.stft(*key[1:]))


def _frame_counter(settings):
    """An STFT framing as the features do (the MFCC's STFT is the same Hann STFT):
    its ``cal_time_length(n)`` is the frame count of n samples."""
    key = ("stft", settings.radix2_exp, settings.slide_length)
    return _cached(key, lambda: _backend.stft(*key[1:]))


def check_settings(settings):
    """Builds the feature object once, so bad settings fail before any file
    (ValueError with the library's message)."""
    _extractor(settings)


def mix_to_mono(samples):
    """(frames, channels) -> (frames,): channels added in order, then divided by their count."""
    if samples.shape[1] == 1:
        return samples[:, 0]  # a contiguous view: one channel needs no copy
    acc = np.array(samples[:, 0], dtype=np.float32)
    for c in range(1, samples.shape[1]):
        acc += samples[:, c]
    if samples.shape[1] > 1:
        acc /= np.float32(samples.shape[1])
    return acc


def compute_features(samples, source_rate, settings):
    """The features of one decoded file (steps 2 to 4 above); TooShort when no frame."""
    s = settings
    n = samples.shape[0]
    resampler = None
    if source_rate != s.rate:
        resampler = _cached(("resample", source_rate, s.rate, s.resample_quality),
                            lambda: _backend.resampler(source_rate, s.rate, s.resample_quality))
    # A signal that gives no frame at the target rate is not even resampled;
    # the resampler and the STFT say how many samples and frames there will be.
    length = resampler.output_length(n) if resampler is not None else n
    if _frame_counter(s).cal_time_length(length) < 1:
        raise TooShort.of(n, source_rate, s)
    if s.channels == "mono":
        signal = mix_to_mono(samples)
    else:
        signal = np.ascontiguousarray(samples.T)
    if resampler is not None:
        signal = resampler.resample(signal)
    extractor = _extractor(s)
    if s.kind == "mfcc":
        features = extractor.compute(signal)
    else:
        re, im = extractor.stft(signal)
        half = s.fft_length // 2 + 1
        re, im = re[..., :half], im[..., :half]
        features = re * re + im * im
    features = np.ascontiguousarray(features, dtype=np.float32)
    if features.shape[-2] == 0:
        raise TooShort.of(n, source_rate, s)
    return features


def npy_bytes(array):
    """The bytes of the .npy file of ``array``, as ``np.save`` writes it."""
    buf = io.BytesIO()
    np.lib.format.write_array(buf, np.asanyarray(array), allow_pickle=False)
    return buf.getvalue()


@functools.lru_cache(maxsize=16)
def _settings_entries(settings):
    """The .npy files of the settings: the same for every file of a run, so made once."""
    return {k: npy_bytes(np.asarray(v)) for k, v in settings.as_dict().items()}


def output_entries(features, source_rate, source_frames, settings, source_size=-1, source_mtime_ns=-1):
    """What the .npz of one file holds: the features, the source's rate and
    length, its size and modification time when read, and the settings."""
    return dict(features=features, source_rate=np.int64(source_rate), source_frames=np.int64(source_frames),
                source_size=np.int64(source_size), source_mtime_ns=np.int64(source_mtime_ns),
                **_settings_entries(settings))


def write_npz(path, arrays):
    """Writes the arrays (name -> array, or the bytes of a .npy file) to ``path``
    as an uncompressed .npz, which ``np.load`` reads like one of ``np.savez``.
    Each array is written straight into the archive's entry, under a
    temporary name in the same folder, then the file is renamed: the final
    name never holds a partial file."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = f"{path}{PART_MARK}{os.getpid()}-{secrets.token_hex(4)}"
    try:
        with open(tmp, "wb") as f, zipfile.ZipFile(f, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
            for name, value in arrays.items():
                if isinstance(value, bytes):
                    archive.writestr(name + ".npy", value)
                    continue
                value = np.asanyarray(value)
                # An entry that may pass 2 GiB needs its ZIP64 fields from the start.
                with archive.open(name + ".npy", "w", force_zip64=value.nbytes + 65536 > zipfile.ZIP64_LIMIT) as entry:
                    np.lib.format.write_array(entry, value, allow_pickle=False)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise


def process_file(job, rel):
    """The task of one file: read, compute, write. Returns a Result; a bad file
    gives a failed Result, never an exception."""
    s = job.settings
    path = os.path.join(job.in_dir, *rel.split("/"))
    try:
        # Taken before reading: a file changed while it is read differs from
        # it on the next run, which computes it again.
        st = os.stat(path)
        samples, source_rate = _backend.read_wav(path)
    except ValueError as e:
        return Result(rel, reason=f"unsupported or invalid WAV file: {e}")
    except OSError as e:
        return Result(rel, reason=f"unreadable: {e}")
    except Exception as e:  # noqa: BLE001 - any fault of one file is that file's failure
        return Result(rel, reason=f"{type(e).__name__}: {e}")
    n = samples.shape[0]
    duration = n / source_rate if source_rate > 0 else 0.0
    try:
        features = compute_features(samples, source_rate, s)
        write_npz(output_path(job.out_dir, rel),
                  output_entries(features, source_rate, n, s, st.st_size, st.st_mtime_ns))
    except TooShort as e:
        return Result(rel, duration=duration, sample_rate=source_rate, reason=str(e))
    except Exception as e:  # noqa: BLE001
        return Result(rel, duration=duration, sample_rate=source_rate,
                      reason=f"{type(e).__name__}: {e}")
    return Result(rel, frames=int(features.shape[-2]), duration=duration, sample_rate=source_rate,
                  source_size=st.st_size, source_mtime_ns=st.st_mtime_ns)
