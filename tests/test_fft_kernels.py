"""Every form of the FFT kernel (portable, SSE2, AVX2) gives the same bits.

One subprocess per form (VARELO_DSP_SIMD forces it) runs every transform that
goes through the kernel -- forward with and without an imaginary input, the
inverse, the DCT pair with and without normalisation, and STFT frames -- for
every size from 2 to 2^16 on inputs holding NaN, infinities, subnormals and
zeros of both signs, and reports a digest of each output's bits (every NaN
made the same NaN first: which payload survives an operation on two NaNs is
not defined) with a count of the kinds of values in it; the test compares the
digests with the portable form's."""
import textwrap

import pytest
from simd_levels import assert_level_matches_portable, run_at_levels



SCRIPT = textwrap.dedent(
    """
    import ctypes, hashlib, json, sys
    import numpy as np
    import varelo_dsp_py as v

    sys.path.insert(0, sys.argv[1])
    from conftest import F32P, bind_fft, bind_stft
    from simd_levels import digest

    lib = bind_stft(bind_fft(ctypes.CDLL(v.__file__)))
    vp = ctypes.c_void_p
    P = lambda a: a.ctypes.data_as(F32P) if a is not None else None

    def inputs(n, seed):
        rng = np.random.default_rng(seed)
        # Wide range: magnitudes from subnormal to near overflow, both signs, zeros of both signs.
        wide = (rng.uniform(1, 2, n) * 2.0 ** rng.integers(-149, 120, n) * rng.choice([-1, 1], n)).astype(np.float32)
        wide[rng.random(n) < 0.05] = 0.0
        wide[rng.random(n) < 0.05] = -0.0
        # Signed zeros with a few small integers and subnormals: many outputs
        # are exact zeros, whose signs every operation must keep.
        zeros = np.where(rng.random(n) < 0.5, np.float32(-0.0), np.float32(0.0)).astype(np.float32)
        zeros[rng.random(n) < 0.05] = rng.choice([-2.0, -1.0, 1.0, 3.0])
        zeros[rng.random(n) < 0.05] = np.float32(-3e-45)
        # Mostly signed zeros and subnormals, with one infinity.
        sparse = np.where(rng.random(n) < 0.5, np.float32(-0.0), np.float32(0.0)).astype(np.float32)
        sparse[rng.random(n) < 0.1] = np.float32(1e-42)
        sparse[rng.integers(n)] = np.inf
        # Ordinary values with NaN and infinities sprinkled in.
        special = rng.uniform(-1, 1, n).astype(np.float32)
        k = max(1, n // 64)
        special[rng.integers(0, n, k)] = np.nan
        special[rng.integers(0, n, k)] = np.inf
        special[rng.integers(0, n, k)] = -np.inf
        return {"wide": wide, "zeros": zeros, "sparse": sparse, "special": special,
                "plus_zero": np.zeros(n, np.float32), "minus_zero": np.full(n, -0.0, np.float32)}

    out = {}
    for exp in range(1, 17):
        n = 1 << exp
        h = vp()
        assert lib.fftObj_new(ctypes.byref(h), exp) == 0
        ins = inputs(n, exp)
        for name, x in ins.items():
            y = np.roll(x, 1).copy()
            for fn in ("fftObj_fft", "fftObj_ifft"):
                for imag in (y, None):
                    re, im = np.empty(n, np.float32), np.empty(n, np.float32)
                    getattr(lib, fn)(h, P(x), P(imag), P(re), P(im))
                    key = f"{exp}/{name}/{fn}/{imag is None}"
                    out[key + "/re"], out[key + "/im"] = re, im
            for norm in (0, 1):
                d = np.empty(n, np.float32)
                lib.fftObj_dct(h, P(x), P(d), norm)
                out[f"{exp}/{name}/dct/{norm}"] = d
                src, r = x.copy(), np.empty(n, np.float32)
                lib.fftObj_idct(h, P(src), P(r), norm)
                out[f"{exp}/{name}/idct/{norm}"] = r
        lib.fftObj_free(h)
        # STFT frames (window and transform fused): a few frames of each input.
        s = vp()
        assert lib.stftObj_new(ctypes.byref(s), exp, ctypes.byref(ctypes.c_int(1)),
                               ctypes.byref(ctypes.c_int(max(1, n // 3))), None) == 0
        for name, x in ins.items():
            sig = np.concatenate([x, ins["wide"][: n // 2], x[::-1]]).astype(np.float32)
            t = lib.stftObj_calTimeLength(s, len(sig))
            re, im = np.empty(t * n, np.float32), np.empty(t * n, np.float32)
            lib.stftObj_stft(s, P(sig), len(sig), P(re), P(im))
            out[f"{exp}/{name}/stft/re"], out[f"{exp}/{name}/stft/im"] = re, im
        lib.stftObj_free(s)
    json.dump({k: digest(a) for k, a in out.items()}, sys.stdout)
    """
)


@pytest.fixture(scope="module")
def results():
    return run_at_levels(SCRIPT, OMP_NUM_THREADS="1")


@pytest.mark.parametrize("level", ["sse2", "avx2"])
def test_form_equals_portable_bit_for_bit(results, level):
    assert_level_matches_portable(results, level)


def test_inputs_reach_every_kind_of_value(results):
    # The comparison above is only as strong as the values it sees: the
    # outputs hold finite values, infinities, NaNs and zeros of both signs,
    # and the wide-range input keeps most outputs finite at every size.
    ref = results["portable"]
    for kind in ("nan", "inf", "finite", "minus_zero", "plus_zero"):
        assert sum(r[kind] for r in ref.values()) > 0, kind
    for exp in range(1, 17):
        r = ref[f"{exp}/wide/fftObj_fft/False/re"]
        assert r["finite"] > (1 << exp) // 2
