"""The real FFT object of the transform core (rfftObj_*), through ctypes on
the module's shared object: accuracy against a double-precision DFT for
lengths 1 .. 4096 (primes, odd and smooth lengths and the framing sizes), the
inverse, batches equal to single calls bit for bit, every SIMD form equal to
the portable one bit for bit, the refusals, and the core under the
sanitizers."""
import ctypes
import json
import os
import subprocess
import textwrap

import numpy as np
import pytest
from simd_levels import LEVELS, assert_level_matches_portable, run_at_levels

from conftest import F32P, NativeBuildError, bind_rfft

EPS = 2.0 ** -24  # float32 unit roundoff
BAD_LENGTH = -2
MAX_LENGTH = 1 << 24

FRAMING = [400, 480, 512, 1000, 1200, 1536, 2048, 4800]
PRIMES = [2, 3, 5, 7, 11, 13, 17, 29, 31, 37, 97, 257, 1009, 2039, 4093]
SIZES = sorted(set(list(range(1, 65)) + FRAMING + PRIMES +
                   [96, 100, 120, 125, 128, 243, 360, 625, 686, 1024, 1331, 2 * 1009, 8 * 37, 8 * 509,
                    3 * 7 * 11 * 13, 4095, 4096]))


@pytest.fixture(scope="module")
def rl(lib):
    return bind_rfft(lib)


class Rfft:
    """One rfftObj of length n, freed on exit."""

    def __init__(self, lib, n):
        self.lib, self.n, self.h = lib, n, ctypes.c_void_p()
        assert lib.rfftObj_new(ctypes.byref(self.h), n) == 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.lib.rfftObj_free(self.h)

    def forward(self, x):
        x = np.ascontiguousarray(x, np.float32)
        out = np.empty(self.n // 2 + 1, np.complex64)
        self.lib.rfftObj_forward(self.h, x.ctypes.data_as(F32P), out.ctypes.data_as(F32P))
        return out

    def inverse(self, bins):
        bins = np.ascontiguousarray(bins, np.complex64)
        out = np.empty(self.n, np.float32)
        self.lib.rfftObj_inverse(self.h, bins.ctypes.data_as(F32P), out.ctypes.data_as(F32P))
        return out


def bound(n):
    """A few float32 ulps times log2 n, relative to the largest magnitude."""
    return 3 * EPS * max(1.0, np.log2(n))


def rel_error(got, ref):
    return np.abs(got - ref).max() / max(np.abs(ref).max(), 1e-300)


@pytest.mark.parametrize("n", SIZES)
def test_forward_and_inverse_against_double_dft(rl, n):
    rng = np.random.default_rng(n)
    x = rng.uniform(-1, 1, n).astype(np.float32)
    with Rfft(rl, n) as f:
        assert rl.rfftObj_getLength(f.h) == n
        bins = f.forward(x)
        assert bins.shape == (n // 2 + 1,)
        assert rel_error(bins, np.fft.rfft(x.astype(np.float64))) <= bound(n)
        # An arbitrary spectrum, the imaginary parts of bin 0 and n/2 included:
        # they are ignored, as numpy's irfft ignores them.
        s = (rng.standard_normal(n // 2 + 1) + 1j * rng.standard_normal(n // 2 + 1)).astype(np.complex64)
        assert rel_error(f.inverse(s), np.fft.irfft(s.astype(np.complex128), n)) <= bound(n)
        assert rel_error(f.inverse(bins), x.astype(np.float64)) <= bound(n)


@pytest.mark.parametrize("n", [1, 2, 7, 8, 400, 1009])
def test_known_spectra(rl, n):
    with Rfft(rl, n) as f:
        impulse = np.zeros(n, np.float32)
        impulse[0] = 1
        assert np.abs(f.forward(impulse) - 1).max() <= bound(n)
        const = f.forward(np.full(n, 0.5, np.float32))
        assert abs(const[0] - 0.5 * n) <= bound(n) * n
        assert np.abs(const[1:]).max(initial=0) <= bound(n) * n
        np.testing.assert_array_equal(f.forward(np.zeros(n, np.float32)), np.zeros(n // 2 + 1, np.complex64))


@pytest.mark.parametrize("n", [12, 400, 512, 1009])
def test_output_may_be_the_input(rl, n):
    x = np.random.default_rng(3).standard_normal(n).astype(np.float32)
    with Rfft(rl, n) as f:
        ref, back = f.forward(x), f.inverse(f.forward(x))
        buf = np.zeros(2 * (n // 2 + 1) + 2, np.float32)
        buf[:n] = x
        rl.rfftObj_forward(f.h, buf.ctypes.data_as(F32P), buf.ctypes.data_as(F32P))
        assert buf[: 2 * (n // 2 + 1)].view(np.complex64).tobytes() == ref.tobytes()
        rl.rfftObj_inverse(f.h, buf.ctypes.data_as(F32P), buf.ctypes.data_as(F32P))
        assert buf[:n].tobytes() == back.tobytes()


@pytest.mark.parametrize("n, hop, count", [(400, 160, 9), (512, 128, 1), (512, 512, 7), (1000, 999, 5),
                                           (48, 3, 17), (1009, 500, 3), (9, 4, 11), (1, 1, 5),
                                           (2048, 2048, 3), (4800, 1600, 4)])
@pytest.mark.parametrize("windowed", [False, True])
def test_batch_rows_equal_single_calls(rl, n, hop, count, windowed):
    # Rows overlap in the input (frames of one signal); odd counts leave
    # partial groups; the output rows are spaced wider than a spectrum.
    rng = np.random.default_rng(n + count)
    sig = rng.standard_normal((count - 1) * hop + n).astype(np.float32)
    win = rng.uniform(0, 1, n).astype(np.float32) if windowed else None
    bins, ostride = n // 2 + 1, 2 * (n // 2 + 1) + 6
    out = np.full(count * ostride, 7.0, np.float32)
    with Rfft(rl, n) as f:
        rl.rfftObj_forwardBatch(f.h, sig.ctypes.data_as(F32P), hop,
                                win.ctypes.data_as(F32P) if windowed else None, count,
                                out.ctypes.data_as(F32P), ostride)
        rows = out.reshape(count, ostride)
        for r in range(count):
            frame = sig[r * hop: r * hop + n]
            ref = f.forward(frame * win if windowed else frame)
            assert rows[r, : 2 * bins].tobytes() == ref.view(np.float32).tobytes(), r
            assert (rows[r, 2 * bins:] == 7.0).all()
        # The inverse batch reads the spectra back, row by row.
        back = np.full(count * (n + 3), 7.0, np.float32)
        rl.rfftObj_inverseBatch(f.h, out.ctypes.data_as(F32P), ostride, count, back.ctypes.data_as(F32P), n + 3)
        back = back.reshape(count, n + 3)
        for r in range(count):
            assert back[r, :n].tobytes() == f.inverse(rows[r, : 2 * bins].view(np.complex64)).tobytes()
            assert (back[r, n:] == 7.0).all()


@pytest.mark.parametrize("count", [0, -1])
def test_no_rows_write_nothing(rl, count):
    out = np.full(8, 7.0, np.float32)
    with Rfft(rl, 6) as f:
        rl.rfftObj_forwardBatch(f.h, None, 6, None, count, out.ctypes.data_as(F32P), 8)
        rl.rfftObj_inverseBatch(f.h, None, 8, count, out.ctypes.data_as(F32P), 6)
    assert (out == 7.0).all()


@pytest.mark.parametrize("n", [2, 8, 400, 1000, 2 * 1009])
def test_end_bins_of_even_lengths_are_real(rl, n):
    # +0 imaginary parts at bins 0 and n/2, as numpy gives, whatever the
    # rounding of the other bins.
    x = np.random.default_rng(n).standard_normal(n).astype(np.float32)
    with Rfft(rl, n) as f:
        bins = f.forward(x).view(np.float32)
    for k in (0, n // 2):
        assert bins[2 * k + 1] == 0 and not np.signbit(bins[2 * k + 1])


@pytest.mark.parametrize("n", [0, -1, -400, MAX_LENGTH + 1, 2 ** 31 - 1])
def test_bad_lengths_give_the_status(rl, n):
    sentinel = ctypes.c_void_p(12345)
    assert rl.rfftObj_new(ctypes.byref(sentinel), n) == BAD_LENGTH
    assert sentinel.value == 12345


def test_free_null_is_ignored(rl):
    rl.rfftObj_free(None)


# ---------------------------------------------------------------------------
# Every SIMD form gives the portable form's bits.
# ---------------------------------------------------------------------------

BIT_SIZES = sorted(set(list(range(1, 300)) + FRAMING + PRIMES + [1024, 2 * 1009, 8 * 509, 4095, 4096]))

SCRIPT = textwrap.dedent(
    """
    import ctypes, hashlib, json, sys
    import numpy as np
    import varelo_dsp_py as v

    sys.path.insert(0, sys.argv[1])
    from conftest import F32P, bind_rfft
    from simd_levels import digest

    lib = bind_rfft(ctypes.CDLL(v.__file__))
    P = lambda a: a.ctypes.data_as(F32P)

    def inputs(n, seed):
        rng = np.random.default_rng(seed)
        # Magnitudes from subnormal to near overflow, both signs, zeros of both signs.
        wide = (rng.uniform(1, 2, n) * 2.0 ** rng.integers(-149, 120, n) * rng.choice([-1, 1], n)).astype(np.float32)
        wide[rng.random(n) < 0.05] = 0.0
        wide[rng.random(n) < 0.05] = -0.0
        # Ordinary values.
        plain = rng.uniform(-1, 1, n).astype(np.float32)
        # Signed zeros and subnormals with a few small integers.
        sparse = np.where(rng.random(n) < 0.5, np.float32(-0.0), np.float32(0.0)).astype(np.float32)
        sparse[rng.random(n) < 0.1] = np.float32(1e-42)
        sparse[rng.random(n) < 0.05] = rng.choice([-2.0, 1.0, 3.0])
        # Ordinary values with one NaN, infinity or subnormal each.
        special = []
        for value in (np.nan, np.inf, -np.inf, 3e-44):
            x = rng.uniform(-1, 1, n).astype(np.float32)
            x[rng.integers(n)] = value
            special.append(x)
        return {"wide": wide, "plain": plain, "sparse": sparse, "nan": special[0], "inf": special[1],
                "minus_inf": special[2], "subnormal": special[3]}

    out = {}
    for n in json.loads(sys.argv[2]):
        h = ctypes.c_void_p()
        assert lib.rfftObj_new(ctypes.byref(h), n) == 0
        b = n // 2 + 1
        for name, x in inputs(n, n).items():
            y = np.empty(2 * b, np.float32)
            lib.rfftObj_forward(h, P(x), P(y))
            out[f"{n}/{name}/forward"] = y
            z = np.empty(n, np.float32)
            lib.rfftObj_inverse(h, P(y), P(z))
            out[f"{n}/{name}/inverse"] = z
            # Three overlapping windowed rows in one batch.
            hop = max(1, n // 3)
            sig = np.resize(np.concatenate([x, x[::-1]]), 2 * hop + n)  # long enough for n = 1 too
            win = np.linspace(0.1, 1, n).astype(np.float32)
            rows = np.empty(3 * 2 * b, np.float32)
            lib.rfftObj_forwardBatch(h, P(sig), hop, P(win), 3, P(rows), 2 * b)
            out[f"{n}/{name}/batch"] = rows
        lib.rfftObj_free(h)

    json.dump({k: digest(a) for k, a in out.items()}, sys.stdout)
    """
)


@pytest.fixture(scope="module")
def results():
    return run_at_levels(SCRIPT, json.dumps(BIT_SIZES))


@pytest.mark.parametrize("level", ["sse2", "avx2"])
def test_form_equals_portable_bit_for_bit(results, level):
    assert_level_matches_portable(results, level)


def test_inputs_reach_every_kind_of_value(results):
    # The comparison is only as strong as the values it sees: the outputs
    # hold finite values, infinities, NaNs and zeros of both signs, and the
    # plain input keeps every output finite.
    ref = results["portable"]
    for kind in ("nan", "inf", "finite", "minus_zero", "plus_zero"):
        assert sum(r[kind] for r in ref.values()) > 0, kind
    for n in BIT_SIZES:
        r = ref[f"{n}/plain/forward"]
        assert r["finite"] == 2 * (n // 2 + 1)


# ---------------------------------------------------------------------------
# The core under the sanitizers
# ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def sanitized(native_target):
    """tests/native/rfft_check.c linked with the core sources under
    AddressSanitizer and UndefinedBehaviorSanitizer."""
    try:
        return native_target("rfft_check")
    except NativeBuildError as e:
        pytest.skip("the sanitizers are not available: " + str(e)[-200:])


@pytest.mark.parametrize("level", LEVELS)
def test_every_form_is_clean_under_the_sanitizers(sanitized, level):
    run = subprocess.run([sanitized], capture_output=True, text=True, env=dict(os.environ, VARELO_DSP_SIMD=level))
    assert run.returncode == 0, run.stdout[-2000:] + run.stderr[-2000:]
    assert run.stdout.split()[-2:] == ["bad", "0"]
