"""arrays.Frontend: profiles and fields, overrides and contradictions, copies,
dither, short signals, and streams that equal the offline call bit for bit."""
import copy
import pickle

import numpy as np
import pytest

from varelo_dsp_py import arrays

RNG = np.random.default_rng(20)
PROFILES = ["librosa", "kaldi", "whisper", "python_speech_features"]
OUTPUTS = ["power_mel", "log_mel", "mfcc"]


def signal(n, rows=()):
    return (0.1 * RNG.standard_normal(rows + (n,))).astype(np.float32)


@pytest.mark.parametrize("profile,expected", [
    ("librosa", dict(sample_rate=22050, n_fft=2048, win_length=2048, hop_length=512, n_mels=128, n_mfcc=20,
                     center=True, pad_mode="constant", fmin=0.0, fmax=11025.0, top_db=80.0)),
    ("kaldi", dict(sample_rate=16000, n_fft=512, win_length=400, hop_length=160, n_mels=23, n_mfcc=13,
                   snip_edges=True, window="povey", low_freq=20.0, high_freq=0.0, fmax=8000.0, dither=0.0,
                   use_energy=True, lifter=22.0, top_db=None)),
    ("whisper", dict(sample_rate=16000, n_fft=400, hop_length=160, n_mels=80, n_mfcc=None, pad_mode="reflect",
                     log="log10", top_db=80.0, log_offset=4.0, log_divisor=4.0, fmax=8000.0)),
    ("python_speech_features", dict(sample_rate=16000, n_fft=512, win_length=400, hop_length=160, n_mels=26,
                                    window="rectangular", preemph_coeff=0.97, preemph_scope="signal")),
])
def test_profile_fields(profile, expected):
    fields = arrays.Frontend(profile).fields
    assert {k: fields[k] for k in expected} == expected
    assert arrays.Frontend(profile, **fields) == arrays.Frontend(profile)


@pytest.mark.parametrize("profile,given,expected", [
    ("kaldi", dict(sample_rate=8000), dict(win_length=200, hop_length=80, n_fft=256, fmax=4000.0)),
    ("kaldi", dict(sample_rate=22050), dict(win_length=551, hop_length=220, n_fft=1024)),
    ("python_speech_features", dict(sample_rate=22050, n_fft=1024), dict(win_length=551, hop_length=221)),
    ("kaldi", dict(fmin=100.0), dict(low_freq=100.0, fmin=100.0)),
    ("kaldi", dict(low_freq=64), dict(fmin=64.0)),
    ("kaldi", dict(high_freq=-400.0), dict(fmax=7600.0, high_freq=-400.0)),
    ("librosa", dict(fmax=8000.0), dict(high_freq=8000.0, fmax=8000.0)),
    ("kaldi", dict(fmax=7000.0, high_freq=-1000.0), dict(fmax=7000.0)),
    ("kaldi", dict(win_length=512, round_to_power_of_two=False), dict(frame_length_ms=None, n_fft=512)),
    ("librosa", dict(n_fft=1024), dict(win_length=1024, hop_length=256)),
    ("whisper", dict(sample_rate=44100, n_fft=1102, hop_length=441), dict(fmax=8000.0, high_freq=8000.0)),
    ("librosa", dict(sample_rate=16000), dict(fmax=8000.0, high_freq=0.0)),
])
def test_overrides_update_related_fields(profile, given, expected):
    fields = arrays.Frontend(profile, **given).fields
    assert {k: fields[k] for k in expected} == expected


@pytest.mark.parametrize("fields,text", [
    (dict(n_melz=40), "n_melz"),
    (dict(n_mels=40.0), "n_mels"),
    (dict(center="yes"), "center"),
    (dict(window=3), "window"),
])
def test_unknown_field_or_wrong_type_is_a_type_error(fields, text):
    with pytest.raises(TypeError, match=text):
        arrays.Frontend("kaldi", **fields)


@pytest.mark.parametrize("profile,fields,names", [
    ("kaldi", dict(n_mfcc=30), ["n_mfcc", "n_mels"]),
    ("librosa", dict(sample_rate=16000, fmax=9000.0), ["fmax", "sample_rate"]),
    ("kaldi", dict(fmin=100.0, low_freq=200.0), ["fmin", "low_freq"]),
    ("kaldi", dict(fmax=7000.0, high_freq=-100.0), ["fmax", "high_freq"]),
    ("kaldi", dict(fmin=9000.0), ["fmin", "fmax"]),
    ("librosa", dict(n_fft=512, win_length=1024), ["win_length", "n_fft"]),
    ("python_speech_features", dict(sample_rate=44100), ["frame_length_ms", "n_fft"]),
    ("kaldi", dict(n_fft=1024), ["n_fft", "round_to_power_of_two"]),
    ("kaldi", dict(win_length=300, frame_length_ms=25.0), ["win_length", "frame_length_ms"]),
    ("librosa", dict(snip_edges=False), ["center", "snip_edges"]),
    ("kaldi", dict(raw_energy=True, spectral_energy=True), ["raw_energy", "spectral_energy"]),
    ("librosa", dict(pad_mode="edge"), ["pad_mode"]),
    ("banana", {}, ["profile"]),
    ("kaldi", dict(frame_length_ms=float("nan")), ["frame_length_ms"]),
    ("kaldi", dict(frame_shift_ms=1e300), ["frame_shift_ms"]),
    ("librosa", dict(n_fft=1 << 22, n_mels=4096), ["n_mels", "n_fft"]),
    ("whisper", dict(sample_rate=8000), ["fmax", "sample_rate"]),
])
def test_contradictions_name_both_fields(profile, fields, names):
    with pytest.raises(ValueError) as e:
        arrays.Frontend(profile, **fields)
    assert all(n in str(e.value) for n in names), str(e.value)


@pytest.mark.parametrize("copier", [lambda o: pickle.loads(pickle.dumps(o)), copy.deepcopy])
def test_repr_copies_and_equality(copier):
    fe = arrays.Frontend("kaldi", n_mels=80, snip_edges=False)
    assert repr(fe) == "Frontend('kaldi', snip_edges=False, n_mels=80)"
    assert repr(arrays.Frontend("whisper")) == "Frontend('whisper')"
    other = copier(fe)
    assert other == fe and hash(other) == hash(fe) and other.profile == "kaldi"
    assert fe != arrays.Frontend("kaldi", n_mels=80)
    x = signal(4000)
    assert other.log_mel(x).tobytes() == fe.log_mel(x).tobytes()


def test_dither_is_reproducible_with_its_seed():
    x = signal(3000)
    quiet = arrays.Frontend("kaldi").log_mel(x)
    a = arrays.Frontend("kaldi", dither=0.01, seed=7).log_mel(x)
    assert a.tobytes() == arrays.Frontend("kaldi", dither=0.01, seed=7).log_mel(x).tobytes()
    assert a.tobytes() != arrays.Frontend("kaldi", dither=0.01, seed=8).log_mel(x).tobytes()
    assert a.tobytes() != quiet.tobytes() and np.abs(a - quiet).max() < 1.0


@pytest.mark.parametrize("profile", PROFILES)
def test_outputs_shapes_and_batches(profile):
    fe = arrays.Frontend(profile)
    x = signal(9000, (2, 3))
    for output in OUTPUTS:
        if profile == "whisper" and output == "mfcc":
            with pytest.raises(ValueError, match="n_mfcc"):
                fe.mfcc(x)
            continue
        out = getattr(fe, output)(x)
        assert out.dtype == np.float32 and out.shape[:2] == (2, 3)
        assert out[1, 2].tobytes() == getattr(fe, output)(x[1, 2]).tobytes()


@pytest.mark.parametrize("profile,n", [("librosa", 2047), ("kaldi", 399), ("whisper", 399),
                                       ("python_speech_features", 0)])
def test_signal_shorter_than_a_frame_is_refused(profile, n):
    fe = arrays.Frontend(profile)
    with pytest.raises(ValueError, match="one frame"):
        fe.power_mel(signal(n))
    stream = fe.stream("power_mel")
    stream.accept(signal(n))
    with pytest.raises(ValueError, match="one frame"):
        stream.finish()
    x = signal(max(n + 1, 400))  # fresh again
    assert np.concatenate([stream.accept(x), stream.finish()]).tobytes() == fe.power_mel(x).tobytes()


def chunks(kind, n):
    if kind == "whole":
        return [n]
    if kind == "ones_and_zeros":
        return [1, 0] * 300 + [n - 300]
    if kind == "hop":
        return [160] * (n // 160) + [n % 160]
    sizes = RNG.integers(0, 700, size=n)
    cut = np.cumsum(sizes)
    return list(sizes[cut < n]) + [n - int(cut[cut < n][-1] if (cut < n).any() else 0)]


STREAMED = [("librosa", dict(top_db=None, sample_rate=16000, n_fft=512, hop_length=128)),
            ("librosa", dict(top_db=None, pad_mode="reflect", n_fft=400, hop_length=100)),
            ("kaldi", {}), ("kaldi", dict(snip_edges=False, dither=0.5, seed=3)),
            ("whisper", dict(top_db=None)), ("python_speech_features", {})]


@pytest.mark.parametrize("kind", ["whole", "ones_and_zeros", "hop", "random"])
@pytest.mark.parametrize("profile,fields", STREAMED, ids=str)
def test_stream_equals_offline_bit_for_bit(profile, fields, kind):
    fe = arrays.Frontend(profile, **fields)
    x = signal(5003)
    for output in OUTPUTS:
        if profile == "whisper" and output == "mfcc":
            continue
        stream = fe.stream(output)
        parts, at = [], 0
        for size in chunks(kind, len(x)):
            parts.append(stream.accept(x[at:at + size]))
            at += size
        parts.append(stream.finish())
        assert np.concatenate(parts).tobytes() == getattr(fe, output)(x).tobytes(), output


@pytest.mark.parametrize("profile,fields", STREAMED, ids=str)
def test_stream_equals_offline_where_the_power_overflows(profile, fields):
    # Samples near 1e19 make a frame's power overflow to infinity: the
    # stream's one-frame sums must still be the offline sums.
    fe = arrays.Frontend(profile, **fields)
    x = signal(5003)
    x[2000:2300] = np.float32(3e19)
    stream = fe.stream("power_mel")
    parts = [stream.accept(x[a:a + 160]) for a in range(0, len(x), 160)] + [stream.finish()]
    streamed, offline = np.concatenate(parts), fe.power_mel(x)
    assert np.isinf(offline).any()
    np.testing.assert_array_equal(streamed, offline)


def test_batched_stream_equals_offline_and_keeps_its_axes():
    fe = arrays.Frontend("kaldi", snip_edges=False)
    x = signal(4321, (2, 3))
    stream = fe.stream("mfcc")
    parts = [stream.accept(x[..., a:a + 777]) for a in range(0, 4321, 777)] + [stream.finish()]
    assert all(p.shape[:2] == (2, 3) for p in parts)
    assert np.concatenate(parts, axis=-2).tobytes() == fe.mfcc(x).tobytes()
    stream.accept(x[..., :10])
    with pytest.raises(ValueError, match="leading axes"):
        stream.accept(x[0, :, :10])


# The same samples in the forms a caller may hold them: read in place, or
# converted (a view with strides, another byte order, float64, a list).
STREAM_INPUTS = {
    "float32": lambda x: x,
    "read_only": lambda x: np.frombuffer(x.tobytes(), dtype=np.float32),
    "unaligned": lambda x: np.frombuffer(b"\0" + x.tobytes(), dtype=np.float32, offset=1),
    "strided": lambda x: np.repeat(x, 2)[::2],
    "byte_swapped": lambda x: x.astype(x.dtype.newbyteorder()),
    "float64": lambda x: x.astype(np.float64),
    "list": lambda x: x.tolist(),
}


@pytest.mark.parametrize("form", STREAM_INPUTS)
def test_stream_reads_every_input_form_alike(form):
    fe = arrays.Frontend("kaldi")
    x = signal(20000)  # the whole piece at once too: a long call
    expected = fe.mfcc(x).tobytes()
    for sizes in ([20000], [160] * 125):
        stream = fe.stream("mfcc")
        parts, at = [], 0
        for size in sizes:
            parts.append(stream.accept(STREAM_INPUTS[form](x[at:at + size])))
            at += size
        parts.append(stream.finish())
        assert np.concatenate(parts).tobytes() == expected


def test_stream_results_are_fresh_arrays():
    # Calls without frames too: each result is the caller's own array.
    stream = arrays.Frontend("librosa", top_db=None, n_fft=512, hop_length=512).stream("log_mel")
    results = [stream.accept(signal(160)) for _ in range(8)] + [stream.finish()]
    assert {0, 1} <= {r.shape[0] for r in results}
    for r in results:
        assert r.dtype == np.float32 and r.shape[1:] == (128,) and r.flags.writeable
    assert len({id(r) for r in results}) == len(results)
    results[0].shape = (128, 0)
    assert stream.accept(signal(160)[:0]).shape == (0, 128)
    with pytest.raises(ValueError, match="finite"):
        stream.accept(np.full(160, np.nan, dtype=np.float32))
    with pytest.raises(TypeError, match="int"):
        stream.accept(np.zeros(160, dtype=np.int16))


def test_stream_after_finish_starts_afresh():
    fe = arrays.Frontend("whisper", top_db=None)
    stream = fe.stream("log_mel")
    x = signal(3000)
    first = np.concatenate([stream.accept(x), stream.finish()])
    again = np.concatenate([stream.accept(x[:1234]), stream.accept(x[1234:]), stream.finish()])
    assert first.tobytes() == again.tobytes() == fe.log_mel(x).tobytes()


@pytest.mark.parametrize("profile,output", [("librosa", "log_mel"), ("librosa", "mfcc"), ("whisper", "log_mel")])
def test_stream_refuses_whole_signal_floor(profile, output):
    with pytest.raises(ValueError, match="top_db"):
        arrays.Frontend(profile).stream(output)
    arrays.Frontend(profile).stream("power_mel")
    arrays.Frontend(profile, top_db=None).stream(output)


def test_stream_memory_stays_bounded():
    # A long stream in small pieces: every call returns promptly with at
    # most the frames its samples complete.
    fe = arrays.Frontend("kaldi")
    stream = fe.stream("log_mel")
    piece = signal(160)
    counts = {stream.accept(piece).shape[0] for _ in range(20000)}
    assert counts <= {0, 1}


def test_energy_replaces_cepstrum_zero_whatever_the_floor():
    x = signal(30000)
    floored = arrays.Frontend("librosa", use_energy=True, raw_energy=True).mfcc(x)
    plain = arrays.Frontend("librosa", use_energy=True, raw_energy=True, top_db=None).mfcc(x)
    frames = arrays.Frontend("librosa", center=False, win_length=2048, use_energy=True, raw_energy=True, top_db=None)
    assert floored[:, 0].tobytes() == plain[:, 0].tobytes()
    energy = (x[:2048].astype(np.float64) ** 2).sum()
    assert frames.mfcc(x)[0, 0] == pytest.approx(np.log(energy), rel=1e-5)


@pytest.mark.parametrize("profile,scale", [("kaldi", 1.0), ("librosa", 10 / np.log(10))])
def test_log_features_are_the_logs_of_the_mel_energies(profile, scale):
    # Tiny, huge, zero and subnormal energies included (a scaled signal and a
    # silent stretch), within a few float32 ulps of the true logarithm.
    fe = arrays.Frontend(profile, top_db=None, log_floor=1e-40)
    x = signal(20000)
    x[:6000] = 0.0
    for gain in (1e-18, 1.0, 1e15):
        power = fe.power_mel(x * np.float32(gain)).astype(np.float64)
        exact = np.log(np.maximum(power, np.float32(1e-40))) * scale
        got = fe.log_mel(x * np.float32(gain))
        assert np.all(np.abs(got - exact) <= 4 * np.spacing(np.abs(exact).astype(np.float32)) + 1e-30)


def test_one_object_on_several_threads_gives_single_thread_results():
    from concurrent.futures import ThreadPoolExecutor
    fe = arrays.Frontend("kaldi")
    xs = [signal(16000 + 7 * i) for i in range(8)]
    serial = [fe.mfcc(x).tobytes() for x in xs]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda x: fe.mfcc(x).tobytes(), xs)) == serial
