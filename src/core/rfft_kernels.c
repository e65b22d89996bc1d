/*
 * rfft_kernels.c - the kernels of the real FFT object in their portable, SSE2
 * and AVX2 forms (see rfft_internal.h for what each computes).
 *
 * Numerical contract: the portable form defines every output bit.  The vector
 * forms run the same formulas, with the same constants and twiddle floats, in
 * the same order on every element, several independent elements at once (the
 * 8 lanes of a lane plan, or consecutive columns of a pass or bins of the
 * real pass); only the order in which independent elements are computed
 * changes.  They therefore give the same bits for every input, NaN,
 * infinities, signed zeros and subnormals included (which NaN payload
 * survives an operation on two NaNs is not part of the contract).  The vector
 * forms carry target attributes, so one build runs on any x86-64 and picks
 * the form at run time (varelo_simd_level()).
 */
#include <stddef.h>

#include "rfft_internal.h"
#include "simd_internal.h"

/* The fixed constants of the small DFTs, each the float nearest the exact
 * value: -sin(2 pi / 3), cos and -sin of 2 pi / 5 and 4 pi / 5, sqrt(1/2). */
#define RFFT_SIN3 (-0.86602540378443864676f)
#define RFFT_COS5_1 (0.30901699437494742410f)
#define RFFT_SIN5_1 (-0.95105651629515357212f)
#define RFFT_COS5_2 (-0.80901699437494742410f)
#define RFFT_SIN5_2 (-0.58778525229247312917f)
#define RFFT_SQRT_HALF (0.70710678118654752440f)

/* ------------------------------------------------------------------------ */
/* Portable form: scalar, one float per operation.                          */
/* ------------------------------------------------------------------------ */

#define VT float
#define ATTR
#define NAME(x) x##_portable
#define LD(p) (*(p))
#define ST(p, v) (*(p) = (v))
#define ADD(a, b) ((a) + (b))
#define SUB(a, b) ((a) - (b))
#define MUL(a, b) ((a) * (b))
#define BCAST(x) (x)
#define NEG(v) (-(v))
#include "rfft_pass_body.h"

/* The lane plan's first pass for column i, loading element n1 with
 * LOAD(n1, re, im) (a statement setting re and im). */
#define LANE_FIRST_COLUMN(pl, i, yr, yi, LOAD)                                 \
    do {                                                                       \
        const size_t n2_ = (size_t)(pl)->n2;                                   \
        float ar_[8], ai_[8], cr_[8], ci_[8];                                  \
        for (int n1_ = 0; n1_ < 8; n1_++) LOAD(n1_, ar_[n1_], ai_[n1_]);      \
        DFT8(cr_, ci_, ar_, ai_, RFFT_SQRT_HALF, -RFFT_SQRT_HALF);             \
        (yr)[(i) * 8] = cr_[0];                                                \
        (yi)[(i) * 8] = ci_[0];                                                \
        for (int k1_ = 1; k1_ < 8; k1_++) {                                    \
            const float wr_ = (pl)->ltwr[(size_t)(k1_ - 1) * n2_ + (i)];       \
            const float wi_ = (pl)->ltwi[(size_t)(k1_ - 1) * n2_ + (i)];       \
            float or_, oi_;                                                    \
            CMUL(or_, oi_, cr_[k1_], ci_[k1_], wr_, wi_);                      \
            (yr)[(i) * 8 + (size_t)k1_] = or_;                                 \
            (yi)[(i) * 8 + (size_t)k1_] = oi_;                                 \
        }                                                                      \
    } while (0)

static void lane_first_portable(const RfftPlan *pl, size_t from, const float *zr, const float *zi, float *yr,
                                float *yi) {
    const size_t n2 = (size_t)pl->n2;
    for (size_t i = from; i < n2; i++) {
#define LOAD_SPLIT(n1, re, im) (re = zr[(size_t)(n1) * n2 + i], im = zi[(size_t)(n1) * n2 + i])
        LANE_FIRST_COLUMN(pl, i, yr, yi, LOAD_SPLIT);
#undef LOAD_SPLIT
    }
}

static void lane_first_real_portable(const RfftPlan *pl, size_t from, const float *in, const float *win, float *yr,
                                     float *yi) {
    const size_t n2 = (size_t)pl->n2;
    for (size_t i = from; i < n2; i++) {
        if (win) {
#define LOAD_WIN(n1, re, im)                                                   \
    (re = in[2 * ((size_t)(n1) * n2 + i)] * win[2 * ((size_t)(n1) * n2 + i)], \
     im = in[2 * ((size_t)(n1) * n2 + i) + 1] * win[2 * ((size_t)(n1) * n2 + i) + 1])
            LANE_FIRST_COLUMN(pl, i, yr, yi, LOAD_WIN);
#undef LOAD_WIN
        } else {
#define LOAD_RAW(n1, re, im) (re = in[2 * ((size_t)(n1) * n2 + i)], im = in[2 * ((size_t)(n1) * n2 + i) + 1])
            LANE_FIRST_COLUMN(pl, i, yr, yi, LOAD_RAW);
#undef LOAD_RAW
        }
    }
}

/* Bins from..to (inclusive) of the real pass. */
static void real_post_portable(int m, int from, int to, const float *zr, const float *zi, const float *hr,
                               const float *hi, float *out) {
    for (int k = from; k <= to; k++) {
        const int kk = k == m ? 0 : k, mk = k == 0 ? 0 : m - k;
        const float ar = zr[kk], ai = zi[kk], br = zr[mk], bi = zi[mk];
        const float sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
        out[2 * k] = 0.5f * sr + (hr[k] * di + hi[k] * dr);
        out[2 * k + 1] = 0.5f * si + (hi[k] * di - hr[k] * dr);
    }
}

#undef VT
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef BCAST
#undef NEG

/* ------------------------------------------------------------------------ */
/* Vector forms.                                                            */
/* ------------------------------------------------------------------------ */

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HAVE_VECTOR_KERNELS 1

#define VT __m128
#define ATTR
#define NAME(x) x##_sse2
#define LD(p) _mm_loadu_ps(p)
#define ST(p, v) _mm_storeu_ps((p), (v))
#define ADD _mm_add_ps
#define SUB _mm_sub_ps
#define MUL _mm_mul_ps
#define BCAST(x) _mm_set1_ps(x)
#define NEG(v) _mm_xor_ps((v), _mm_set1_ps(-0.0f))
#include "rfft_pass_body.h"
#undef VT
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef BCAST
#undef NEG

#define VT __m256
#define ATTR __attribute__((target("avx2")))
#define NAME(x) x##_avx2
#define LD(p) _mm256_loadu_ps(p)
#define ST(p, v) _mm256_storeu_ps((p), (v))
#define ADD _mm256_add_ps
#define SUB _mm256_sub_ps
#define MUL _mm256_mul_ps
#define BCAST(x) _mm256_set1_ps(x)
#define NEG(v) _mm256_xor_ps((v), _mm256_set1_ps(-0.0f))
#include "rfft_pass_body.h"
#undef VT
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef BCAST
#undef NEG
#endif

/* ------------------------------------------------------------------------ */
/* Dispatch.                                                                */
/* ------------------------------------------------------------------------ */

void rfft_kernel_pass(const RfftPass *ps, int es, const float *xr, const float *xi, float *yr, float *yi) {
#ifdef HAVE_VECTOR_KERNELS
    if (es == RFFT_LANES) {
        const int level = varelo_simd_level();
        if (level >= VARELO_SIMD_AVX2) {
            pass_avx2(ps, RFFT_LANES, xr, xi, yr, yi);
            return;
        }
        if (level >= VARELO_SIMD_SSE2) {
            pass_sse2(ps, RFFT_LANES, xr, xi, yr, yi);
            pass_sse2(ps, RFFT_LANES, xr + 4, xi + 4, yr + 4, yi + 4);
            return;
        }
    }
#endif
    for (int l = 0; l < es; l++) pass_portable(ps, (size_t)es, xr + l, xi + l, yr + l, yi + l);
}

void rfft_kernel_lane_first(const RfftPlan *pl, const float *zr, const float *zi, float *yr, float *yi) {
    lane_first_portable(pl, 0, zr, zi, yr, yi);
}

void rfft_kernel_lane_first_real(const RfftPlan *pl, const float *in, const float *win, float *yr, float *yi) {
    lane_first_real_portable(pl, 0, in, win, yr, yi);
}

void rfft_kernel_real_post(int m, const float *zr, const float *zi, const float *hr, const float *hi, float *out) {
    real_post_portable(m, 0, m, zr, zi, hr, hi, out);
}
