"""Parity of arrays.Frontend with the peer each profile reproduces.

For every profile and output, on speech, music and noise at 8, 16, 22.05 and
44.1 kHz, with the same keyword settings on both sides (tests/frontend_refs.py
holds the peers' side):
- the frame count and the feature count are the peer's;
- power-mel and log features agree within 1e-3 in natural-log units wherever
  the peer's mel energy is within 80 dB of the signal's maximum (below that the
  peers' own float32 rounding and floors decide, not the definition);
- cepstra agree within 1e-3 of the largest coefficient's magnitude.
"""
import functools

import numpy as np
import pytest

import frontend_refs as refs
from varelo_dsp_py import arrays

needs_engine = pytest.mark.skipif(not hasattr(arrays, "Frontend"), reason="arrays.Frontend is not built")

PEER_MODULE = {"librosa": "librosa", "kaldi": "kaldi_native_fbank", "whisper": "librosa",
               "python_speech_features": "python_speech_features"}

# (profile, sample rate, keyword settings beyond sample_rate), given to both sides.
SETTINGS = (
    [("librosa", sr, {}) for sr in refs.SAMPLE_RATES]
    + [("librosa", 16000, {"n_fft": 400, "hop_length": 160, "n_mels": 80}),
       ("librosa", 22050, {"top_db": None, "n_mfcc": 13})]
    + [("kaldi", sr, {}) for sr in refs.SAMPLE_RATES]
    + [("kaldi", 8000, {"snip_edges": False}),
       ("kaldi", 16000, {"snip_edges": False, "n_mels": 80}),
       ("kaldi", 44100, {"snip_edges": False})]
    # Whisper itself runs at 16 kHz; elsewhere the same recipe on 25 ms / 10 ms frames.
    + [("whisper", 16000, {"n_mels": 80}), ("whisper", 16000, {"n_mels": 128}),
       ("whisper", 8000, {"n_fft": 200, "hop_length": 80, "fmax": 4000.0, "n_mels": 40}),
       ("whisper", 22050, {"n_fft": 551, "hop_length": 220}),
       ("whisper", 44100, {"n_fft": 1102, "hop_length": 441})]
    # Its default 512-point FFT is shorter than a 25 ms frame above 16 kHz.
    + [("python_speech_features", 8000, {}), ("python_speech_features", 16000, {}),
       ("python_speech_features", 22050, {"n_fft": 1024}),
       ("python_speech_features", 44100, {"n_fft": 2048})]
)


def _case_id(setting):
    profile, sr, fields = setting
    extra = ",".join(f"{k}={v}" for k, v in fields.items())
    return f"{profile}-{sr}" + (f"-{extra}" if extra else "")


def _peer(profile):
    pytest.importorskip(PEER_MODULE[profile])


@functools.lru_cache(maxsize=None)
def _reference(profile, output, kind, sr, frozen):
    return refs.reference(profile, output, refs.signal(kind, sr), sample_rate=sr, **dict(frozen))


def _ours(profile, output, kind, sr, fields):
    fe = arrays.Frontend(profile, sample_rate=sr, **fields)
    out = getattr(fe, output)(refs.signal(kind, sr))
    assert out.dtype == np.float32
    return out.astype(np.float64)


def _outputs(profile):
    return [o for o in refs.OUTPUTS if not (profile == "whisper" and o == "mfcc")]


CASES = [pytest.param(p, sr, f, o, id=f"{_case_id((p, sr, f))}-{o}")
         for p, sr, f in SETTINGS for o in _outputs(p)]


@needs_engine
@pytest.mark.parametrize("kind", refs.SIGNALS)
@pytest.mark.parametrize("profile, sr, fields, output", CASES)
def test_matches_peer(profile, sr, fields, output, kind):
    _peer(profile)
    frozen = tuple(sorted(fields.items()))
    ref = _reference(profile, output, kind, sr, frozen)
    ours = _ours(profile, output, kind, sr, fields)
    assert ours.shape == ref.shape

    if output == "mfcc":
        scale = np.max(np.abs(ref))
        err = np.max(np.abs(ours - ref))
        assert err <= 1e-3 * scale, f"max |diff| {err:.3g} vs largest coefficient {scale:.3g}"
        return

    energy = _reference(profile, "power_mel", kind, sr, frozen)
    near = energy >= energy.max() * 1e-8          # within 80 dB of the maximum
    if output == "power_mel":
        diff = np.abs(np.log(ours[near]) - np.log(ref[near]))
    else:
        diff = np.abs(ours[near] - ref[near]) * refs.LOG_UNIT[profile]
    worst = np.argmax(diff)
    assert diff[worst] <= 1e-3, (
        f"{diff[worst]:.3g} natural-log units at frame/bin {np.argwhere(near)[worst].tolist()}, "
        f"{np.count_nonzero(diff > 1e-3)} of {diff.size} values beyond 1e-3")


@needs_engine
@pytest.mark.parametrize("profile, sr, fields", [pytest.param(*s, id=_case_id(s)) for s in [
    ("librosa", 22050, {}),
    ("librosa", 16000, {"n_fft": 401, "hop_length": 160}),
    ("kaldi", 16000, {}),
    ("kaldi", 22050, {"snip_edges": False}),
    ("whisper", 16000, {}),
    ("python_speech_features", 44100, {"n_fft": 2048}),
]])
def test_frame_count_at_the_edges(profile, sr, fields):
    """Lengths around whole frames: one frame, one sample short of the next
    frame, exactly the next, and an odd length; the peer counts."""
    _peer(profile)
    ref_fields = dict(fields, sample_rate=sr)
    if profile == "kaldi":
        size, shift = refs.kaldi_frame_sizes(sr)
    elif profile == "python_speech_features":
        size, shift = refs.psf_frame_sizes(sr)
    elif profile == "whisper":
        size, shift = 400, 160
    else:
        size, shift = fields.get("n_fft", 2048), fields.get("hop_length", fields.get("n_fft", 2048) // 4)
    lengths = sorted({size + 1, size + shift - 1, size + shift, size + 2 * shift + 1, 3 * size + 7})
    noise = refs.signal("noise", sr)
    fe = arrays.Frontend(profile, sample_rate=sr, **fields)
    for n in lengths:
        x = noise[:n]
        expected = refs.reference(profile, "log_mel", x, **ref_fields).shape[0]
        assert fe.log_mel(x).shape[0] == expected, f"n={n}"


@needs_engine
def test_whisper_has_no_cepstra():
    with pytest.raises(ValueError):
        arrays.Frontend("whisper").mfcc(refs.signal("speech", 16000))


# The oracles checked against each other where their definitions coincide,
# so that a parity failure points at the engine and not at the harness.

@pytest.mark.parametrize("sr, snip_edges", [(16000, True), (22050, False), (44100, True)])
@pytest.mark.parametrize("output", refs.OUTPUTS)
def test_kaldi_reference_is_kaldis_definition(sr, snip_edges, output):
    pytest.importorskip("kaldi_native_fbank")
    x = refs.signal("speech", sr)
    lib = refs.kaldi_ref(output, x, sample_rate=sr, snip_edges=snip_edges)
    mine = refs.kaldi_numpy(output, x, sample_rate=sr, snip_edges=snip_edges)
    assert lib.shape == mine.shape == (refs.frame_count("kaldi", len(x), sr, snip_edges=snip_edges),
                                       13 if output == "mfcc" else 23)
    if output == "power_mel":
        lib, mine = np.log(lib), np.log(mine)
    np.testing.assert_allclose(lib, mine, rtol=0, atol=1e-4 * max(1.0, np.abs(mine).max()))


@pytest.mark.parametrize("n_mels", [80, 128])
def test_whisper_transcription_is_librosas_mel_spectrogram(n_mels):
    librosa = pytest.importorskip("librosa")
    x = refs.signal("music", 16000)
    ours = refs.whisper_ref("power_mel", x, n_mels=n_mels)
    peer = librosa.feature.melspectrogram(y=x.astype(np.float64), sr=16000, n_fft=400, hop_length=160,
                                          n_mels=n_mels, pad_mode="reflect")[:, :-1].T
    assert ours.shape == peer.shape == (len(x) // 160, n_mels)
    near = peer >= peer.max() * 1e-8
    np.testing.assert_allclose(np.log(ours[near]), np.log(peer[near]), rtol=0, atol=1e-4)


@needs_engine
def test_docs_profile_table_is_current():
    """docs/frontends.md lists every field of every profile with its value."""
    import re

    text = refs.doc_text("frontends.md")
    rows = {m[0]: [v.strip() for v in m[1].split("|")]
            for m in re.findall(r"^\| `(\w+)` \| (.*) \|$", text, flags=re.M)}
    for i, profile in enumerate(refs.PROFILES):
        fields = arrays.Frontend(profile).fields
        assert set(fields) == set(rows), f"fields missing from the table: {sorted(set(fields) - set(rows))}"
        for name, value in fields.items():
            assert rows[name][i] == f"`{value!r}`", f"{profile}.{name}"


@needs_engine
def test_docs_examples_run():
    blocks = refs.doc_examples("frontends.md")
    assert blocks
    for source in blocks:
        exec(compile(source, "docs/frontends.md", "exec"), {})
