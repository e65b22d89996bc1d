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
/* The sines carry the minus of the forward exponent, so pass5 can form b_1 = e_1 + i f_1 with no
   extra negation. Flipping one sign here would swap outputs 1 and 4 in part of the sum. */
#define RFFT_SIN5_1 (-0.95105651629515357212f)
/* Two cosines and two sines cover the whole 5-point DFT. For r = 2, j = 2 the angle is 4 * 2 pi /
   5, whose cosine is RFFT_COS5_1 again and whose sine is minus RFFT_SIN5_1, hence the SUB in
   pass5's f2. */
#define RFFT_COS5_2 (-0.80901699437494742410f)
#define RFFT_SIN5_2 (-0.58778525229247312917f)
#define RFFT_SQRT_HALF (0.70710678118654752440f)

/* ------------------------------------------------------------------------ */
/* Portable form: scalar, one float per operation.                          */
/* ------------------------------------------------------------------------ */

#define VT float
#define ATTR
/* The pasted suffix lets one file include the pass body several times: each inclusion yields its
   own pass_portable, pass_sse2 or pass_avx2 without a name clash. */
#define NAME(x) x##_portable
#define LD(p) (*(p))
#define ST(p, v) (*(p) = (v))
#define ADD(a, b) ((a) + (b))
#define SUB(a, b) ((a) - (b))
#define MUL(a, b) ((a) * (b))
#define BCAST(x) (x)
#define NEG(v) (-(v))
#include "rfft_pass_body.h"

/* The lane plan's first pass (L lanes, DFTL its L-point DFT on arrays) for
 * column i, loading element n1 with LOAD(n1, re, im) (an expression setting
 * re and im). */
#define LANE_FIRST_COLUMN(pl, L, DFTL, i, yr, yi, LOAD)                        \
    do {                                                                       \
        const size_t n2_ = (size_t)(pl)->n2;                                   \
        float ar_[8], ai_[8], cr_[8], ci_[8];                                  \
        for (int n1_ = 0; n1_ < (L); n1_++) LOAD(n1_, ar_[n1_], ai_[n1_]);    \
        DFTL(cr_, ci_, ar_, ai_);                                              \
        (yr)[(i) * (L)] = cr_[0];                                              \
        (yi)[(i) * (L)] = ci_[0];                                              \
        for (int k1_ = 1; k1_ < (L); k1_++) {                                  \
            const float wr_ = (pl)->ltwr[(size_t)(k1_ - 1) * n2_ + (i)];       \
            const float wi_ = (pl)->ltwi[(size_t)(k1_ - 1) * n2_ + (i)];       \
            float or_, oi_;                                                    \
            CMUL(or_, oi_, cr_[k1_], ci_[k1_], wr_, wi_);                      \
            (yr)[(i) * (L) + (size_t)k1_] = or_;                               \
            (yi)[(i) * (L) + (size_t)k1_] = oi_;                               \
        }                                                                      \
    } while (0)

/* Binds the two constants so that DFT8 takes the same four arguments as DFT4A and either can be
   handed to LANE_FIRST_LOOPS as DFTL. */
#define DFT8P(cr, ci, ar, ai) DFT8(cr, ci, ar, ai, RFFT_SQRT_HALF, -RFFT_SQRT_HALF)

/* Columns from .. n2 - 1 of the first pass, on split input or on the packed
 * real input in[2j] + i in[2j+1] (times the window's floats when given). */
#define LANE_FIRST_LOOPS(L, DFTL)                                                                     \
    static void lane##L##_first_portable(const RfftPlan *pl, size_t from, const float *zr, const float *zi, \
                                         float *yr, float *yi) {                                        \
        const size_t n2 = (size_t)pl->n2;                                                             \
        for (size_t i = from; i < n2; i++) {                                                          \
            LANE_FIRST_COLUMN(pl, L, DFTL, i, yr, yi, LOAD_SPLIT);                                    \
        }                                                                                             \
    }                                                                                                 \
    static void lane##L##_first_real_portable(const RfftPlan *pl, size_t from, const float *in,         \
                                              const float *win, float *yr, float *yi) {                 \
        const size_t n2 = (size_t)pl->n2;                                                             \
        for (size_t i = from; i < n2; i++) {                                                          \
            if (win) LANE_FIRST_COLUMN(pl, L, DFTL, i, yr, yi, LOAD_WIN);                             \
            else LANE_FIRST_COLUMN(pl, L, DFTL, i, yr, yi, LOAD_RAW);                                 \
        }                                                                                             \
    }

/* n2, i, zr and zi are taken from the function the macro expands in. Column i gathers elements n2
   apart: with 4 lanes, n2 = 5 and i = 2 it reads elements 2, 7, 12 and 17. */
#define LOAD_SPLIT(n1, re, im) (re = zr[(size_t)(n1) * n2 + i], im = zi[(size_t)(n1) * n2 + i])
/* Complex element j = n1 * n2 + i is the pair of real samples 2j and 2j + 1, and each sample has
   its own window float. For n2 = 5, n1 = 1, i = 2, j is 7 and samples 14 and 15 are read. */
#define LOAD_WIN(n1, re, im)                                                   \
    (re = in[2 * ((size_t)(n1) * n2 + i)] * win[2 * ((size_t)(n1) * n2 + i)], \
     im = in[2 * ((size_t)(n1) * n2 + i) + 1] * win[2 * ((size_t)(n1) * n2 + i) + 1])
#define LOAD_RAW(n1, re, im) (re = in[2 * ((size_t)(n1) * n2 + i)], im = in[2 * ((size_t)(n1) * n2 + i) + 1])
/* These expansions must stand before VT, ADD, SUB and MUL are undefined below: CMUL and the DFT
   macros resolve them where they are expanded, and here they have to mean plain float arithmetic. */
LANE_FIRST_LOOPS(8, DFT8P)
LANE_FIRST_LOOPS(4, DFT4A)
#undef LOAD_SPLIT
#undef LOAD_WIN
#undef LOAD_RAW

/* Bins k and m - k of the real pass for k = from .. to, to < m - to (see
 * rfft_internal.h). */
static void real_post_portable(int m, int from, int to, const float *zr, const float *zi, const float *hr,
                               const float *hi, float *out) {
    /* The bound keeps k and m - k distinct, so the four writes hit two different bins. For m = 8
       and to = 3 the pairs are (1, 7), (2, 6) and (3, 5). When from is already past to, nothing is
       done. */
    for (int k = from; k <= to; k++) {
        const float ar = zr[k], ai = zi[k], br = zr[m - k], bi = zi[m - k];
        /* s is half of Z[k] + conj(Z[m-k]) and d is Z[k] - conj(Z[m-k]). The half is applied to s
           alone, so any scaling of the second term has to come from hr and hi. */
        const float sr = 0.5f * (ar + br), si = 0.5f * (ai - bi), dr = ar - br, di = ai + bi;
        /* p + i q is -i (hr + i hi) (dr + i di), multiplied out into real operations. */
        const float p = hr[k] * di + hi[k] * dr, q = hi[k] * di - hr[k] * dr;
        out[2 * k] = sr + p;
        out[2 * k + 1] = si + q;
        /* The partner bin is conj(s - (p + i q)), which reuses the same products. Its imaginary
           part is written q - si and not -(si - q), because the two differ in the sign of zero
           when q equals si. */
        out[2 * (m - k)] = sr - p;
        out[2 * (m - k) + 1] = q - si;
    }
}

/* Bin pairs k, m - k of the inverse real pass for k = from .. to, to < m - to
 * (see rfft_internal.h). */
static void real_pre_portable(int m, int from, int to, const float *in, const float *c, const float *s,
                              float *zr, float *zi) {
    for (int k = from; k <= to; k++) {
        /* Negating the partner's imaginary part loads conj(X[m-k]), so the sums and differences
           below are plain complex ones. Unlike in real_post_portable, the sum is not halved. */
        const float ar = in[2 * k], ai = in[2 * k + 1], br = in[2 * (m - k)], bi = -in[2 * (m - k) + 1];
        const float sr = ar + br, si = ai + bi, dr = ar - br, di = ai - bi;
        /* Here q is the real and p the imaginary part of (c + i s) (dr + i di), so multiplying by
           i gives -p + i q, the term added to s for element k. */
        const float p = c[k] * di + s[k] * dr, q = c[k] * dr - s[k] * di;
        zr[k] = sr - p;
        /* Both elements are stored conjugated, which is why the sign sits here and not on the
           partner's line. A forward transform between this conjugation and the one in the output
           step acts as the inverse transform. */
        zi[k] = -(si + q);
        zr[m - k] = sr + p;
        zi[m - k] = si - q;
    }
}

/* Element j becomes real samples 2j and 2j + 1, and negating yi undoes the conjugation made by the
   inverse real pass. It divides by fn since multiplying by a rounded reciprocal could change the
   last bit. */
static void real_out_portable(int from, int m, const float *yr, const float *yi, float fn, float *out) {
    for (int j = from; j < m; j++) {
        out[2 * j] = yr[j] / fn;
        out[2 * j + 1] = (-yi[j]) / fn;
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
/* Without this macro the dispatchers below compile to their portable loops alone, starting from
   the first column or bin. */
#define HAVE_VECTOR_KERNELS 1

#define VT __m128
#define ATTR
#define NAME(x) x##_sse2
/* Unaligned access is required: the lane code starts at xr + 4, and the last overlapping vector of
   a pass may begin at any column. */
#define LD(p) _mm_loadu_ps(p)
#define ST(p, v) _mm_storeu_ps((p), (v))
#define ADD _mm_add_ps
#define SUB _mm_sub_ps
#define MUL _mm_mul_ps
#define DIV _mm_div_ps
#define BCAST(x) _mm_set1_ps(x)
/* Flipping the sign bit turns +0 into -0 just as the scalar minus does; subtracting from zero
   would give +0 there and break bit equality. */
#define NEG(v) _mm_xor_ps((v), _mm_set1_ps(-0.0f))
#define W 4
/* R[l] holds lane l of four columns, while y wants the 8 lanes of a column side by side, so two 4
   by 4 transposes are interleaved. Element 2 of R[5] lands in y[2 * 8 + 5] = y[21]. The copies
   keep R intact, as the transpose works in place. */
#define STORE_LANES(y, R)                                              \
    do {                                                               \
        __m128 lo0_ = R[0], lo1_ = R[1], lo2_ = R[2], lo3_ = R[3];     \
        __m128 hi0_ = R[4], hi1_ = R[5], hi2_ = R[6], hi3_ = R[7];     \
        _MM_TRANSPOSE4_PS(lo0_, lo1_, lo2_, lo3_);                     \
        _MM_TRANSPOSE4_PS(hi0_, hi1_, hi2_, hi3_);                     \
        _mm_storeu_ps((y), lo0_);                                      \
        _mm_storeu_ps((y) + 4, hi0_);                                  \
        _mm_storeu_ps((y) + 8, lo1_);                                  \
        _mm_storeu_ps((y) + 12, hi1_);                                 \
        _mm_storeu_ps((y) + 16, lo2_);                                 \
        _mm_storeu_ps((y) + 20, hi2_);                                 \
        _mm_storeu_ps((y) + 24, lo3_);                                 \
        _mm_storeu_ps((y) + 28, hi3_);                                 \
    } while (0)
/* The same turn for 4 lanes, where one transpose is enough: element 1 of R[3] goes to y[1 * 4 + 3]
   = y[7]. */
#define STORE_LANES4(y, R)                                             \
    do {                                                               \
        __m128 r0_ = R[0], r1_ = R[1], r2_ = R[2], r3_ = R[3];         \
        _MM_TRANSPOSE4_PS(r0_, r1_, r2_, r3_);                         \
        _mm_storeu_ps((y), r0_);                                       \
        _mm_storeu_ps((y) + 4, r1_);                                   \
        _mm_storeu_ps((y) + 8, r2_);                                   \
        _mm_storeu_ps((y) + 12, r3_);                                  \
    } while (0)
/* From a = r0 i0 r1 i1 and b = r2 i2 r3 i3 this makes re = r0 r1 r2 r3 and im = i0 i1 i2 i3. re
   must not be the same variable as a or b, since im is computed from them after re is written. */
#define DEINTERLEAVE(a, b, re, im)                                     \
    do {                                                               \
        re = _mm_shuffle_ps((a), (b), _MM_SHUFFLE(2, 0, 2, 0));        \
        im = _mm_shuffle_ps((a), (b), _MM_SHUFFLE(3, 1, 3, 1));        \
    } while (0)
/* As k rises its partner m - k falls, so a vector of partners read from memory is in the opposite
   order to its bins until it is reversed. */
#define REVERSE(v) _mm_shuffle_ps((v), (v), _MM_SHUFFLE(0, 1, 2, 3))
/* The inverse of DEINTERLEAVE: the low unpack gives r0 i0 r1 i1, the high one r2 i2 r3 i3, 8
   consecutive floats in all. */
#define STORE_PAIRS(p, re, im)                                         \
    do {                                                               \
        _mm_storeu_ps((p), _mm_unpacklo_ps((re), (im)));               \
        _mm_storeu_ps((p) + 4, _mm_unpackhi_ps((re), (im)));           \
    } while (0)
#include "rfft_pass_body.h"
#include "rfft_vec_body.h"
#undef W
#undef STORE_LANES
#undef STORE_LANES4
#undef DEINTERLEAVE
#undef REVERSE
#undef STORE_PAIRS
#undef VT
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef DIV
#undef BCAST
#undef NEG

#define VT __m256
/* The attribute names avx2 and not fma, so it does not itself enable fused multiply-add, which
   rounds once where MUL followed by ADD rounds twice. */
#define ATTR __attribute__((target("avx2")))
#define NAME(x) x##_avx2
#define LD(p) _mm256_loadu_ps(p)
#define ST(p, v) _mm256_storeu_ps((p), (v))
#define ADD _mm256_add_ps
#define SUB _mm256_sub_ps
#define MUL _mm256_mul_ps
#define DIV _mm256_div_ps
#define BCAST(x) _mm256_set1_ps(x)
#define NEG(v) _mm256_xor_ps((v), _mm256_set1_ps(-0.0f))
#define W 8
/* Must give the same layout as the SSE2 form, 8 lanes per column with columns in order. The
   transpose runs on the copy t_, leaving R unchanged. */
#define STORE_LANES(y, R)                                              \
    do {                                                               \
        __m256 t_[8];                                                  \
        for (int l_ = 0; l_ < 8; l_++) t_[l_] = R[l_];                 \
        simd_transpose8_avx2(t_);                                      \
        for (int l_ = 0; l_ < 8; l_++) _mm256_storeu_ps((y) + 8 * l_, t_[l_]); \
    } while (0)
/* Columns 0..3 from the low halves, 4..7 from the high ones. */
#define STORE_LANES4(y, R)                                                                      \
    do {                                                                                        \
        __m128 l0_ = _mm256_castps256_ps128(R[0]), l1_ = _mm256_castps256_ps128(R[1]);          \
        __m128 l2_ = _mm256_castps256_ps128(R[2]), l3_ = _mm256_castps256_ps128(R[3]);          \
        __m128 h0_ = _mm256_extractf128_ps(R[0], 1), h1_ = _mm256_extractf128_ps(R[1], 1);      \
        __m128 h2_ = _mm256_extractf128_ps(R[2], 1), h3_ = _mm256_extractf128_ps(R[3], 1);      \
        _MM_TRANSPOSE4_PS(l0_, l1_, l2_, l3_);                                                  \
        _MM_TRANSPOSE4_PS(h0_, h1_, h2_, h3_);                                                  \
        _mm_storeu_ps((y), l0_);                                                                \
        _mm_storeu_ps((y) + 4, l1_);                                                            \
        _mm_storeu_ps((y) + 8, l2_);                                                            \
        _mm_storeu_ps((y) + 12, l3_);                                                           \
        _mm_storeu_ps((y) + 16, h0_);                                                           \
        _mm_storeu_ps((y) + 20, h1_);                                                           \
        _mm_storeu_ps((y) + 24, h2_);                                                           \
        _mm_storeu_ps((y) + 28, h3_);                                                           \
    } while (0)
/* shuffle_ps works within 128-bit halves: a0 a2 b0 b2 | a4 a6 b4 b6; the
 * 64-bit permutation puts the halves' pairs in order. */
#define DEINTERLEAVE(a, b, re, im)                                                         \
    do {                                                                                   \
        re = _mm256_castpd_ps(_mm256_permute4x64_pd(                                        \
            _mm256_castps_pd(_mm256_shuffle_ps((a), (b), _MM_SHUFFLE(2, 0, 2, 0))), 0xD8)); \
        im = _mm256_castpd_ps(_mm256_permute4x64_pd(                                        \
            _mm256_castps_pd(_mm256_shuffle_ps((a), (b), _MM_SHUFFLE(3, 1, 3, 1))), 0xD8)); \
    } while (0)
/* Reversal has to move floats across the two 128-bit halves, which shuffle_ps cannot do, hence the
   full permutation. */
#define REVERSE(v) _mm256_permutevar8x32_ps((v), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0))
/* The unpacks work per 128-bit half: lo_ holds pairs 0, 1, 4, 5 and hi_ pairs 2, 3, 6, 7. Selector
   0x20 joins the low halves into pairs 0 to 3, and 0x31 the high halves into pairs 4 to 7. */
#define STORE_PAIRS(p, re, im)                                                    \
    do {                                                                          \
        const __m256 lo_ = _mm256_unpacklo_ps((re), (im)), hi_ = _mm256_unpackhi_ps((re), (im)); \
        _mm256_storeu_ps((p), _mm256_permute2f128_ps(lo_, hi_, 0x20));            \
        _mm256_storeu_ps((p) + 8, _mm256_permute2f128_ps(lo_, hi_, 0x31));        \
    } while (0)
#include "rfft_pass_body.h"
#include "rfft_vec_body.h"
#undef W
#undef STORE_LANES
#undef STORE_LANES4
#undef DEINTERLEAVE
#undef REVERSE
#undef STORE_PAIRS
#undef VT
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef DIV
#undef BCAST
#undef NEG
#endif

/* ------------------------------------------------------------------------ */
/* Dispatch.                                                                */
/* ------------------------------------------------------------------------ */

void rfft_kernel_pass(const RfftPass *ps, int es, const float *xr, const float *xi, float *yr, float *yi) {
    const size_t s = (size_t)ps->s;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    /* es is the number of floats per element and also the stride the pass uses. With 8 lanes one
       AVX vector is exactly one element, so columns go one at a time and any s works. */
    if (es == RFFT_LANES) {
        if (level >= VARELO_SIMD_AVX2) {
            pass_avx2(ps, RFFT_LANES, 0, s, 1, xr, xi, yr, yi);
            return;
        }
        if (level >= VARELO_SIMD_SSE2) {
            /* Lanes 0 to 3 are done in one sweep and lanes 4 to 7 in the next. es stays RFFT_LANES
               in both calls, so each still steps over whole 8-lane elements while loading half of
               one. */
            pass_sse2(ps, RFFT_LANES, 0, s, 1, xr, xi, yr, yi);
            pass_sse2(ps, RFFT_LANES, 0, s, 1, xr + 4, xi + 4, yr + 4, yi + 4);
            return;
        }
    } else if (es == RFFT_LANES_4) {
        /* Columns k and k + 1 are adjacent elements: two per AVX vector. */
        if (level >= VARELO_SIMD_AVX2 && s >= 2) {
            /* An odd s makes the last vector step back: s = 5 runs k = 0, 2 and then 3, computing
               column 3 twice. This needs s >= 2, because k1 - kstep is unsigned and would wrap for
               s = 1. */
            pass_avx2(ps, RFFT_LANES_4, 0, s, 2, xr, xi, yr, yi);
            return;
        }
        if (level >= VARELO_SIMD_SSE2) {
            /* Also taken at the AVX2 level when s is 1, since one 4-lane element fills an SSE2
               vector. */
            pass_sse2(ps, RFFT_LANES_4, 0, s, 1, xr, xi, yr, yi);
            return;
        }
    } else {
        /* Columns k are consecutive floats: vectors of them when there are
         * enough, else one by one. */
        if (level >= VARELO_SIMD_AVX2 && s >= 8) pass_avx2(ps, 1, 0, s, 8, xr, xi, yr, yi);
        else if (level >= VARELO_SIMD_SSE2 && s >= 4) pass_sse2(ps, 1, 0, s, 4, xr, xi, yr, yi);
        else pass_portable(ps, 1, 0, s, 1, xr, xi, yr, yi);
        /* The chosen pass has covered all s columns; with s = 11, AVX2 does columns 0 to 7 and
           then 3 to 10. Falling through would run the portable pass over them again. */
        return;
    }
#endif
    /* The offset l selects a lane and the stride es skips the others, so each lane is transformed
       as a separate scalar pass. With es = 1 this is a single pass. */
    for (int l = 0; l < es; l++) pass_portable(ps, (size_t)es, 0, s, 1, xr + l, xi + l, yr + l, yi + l);
}

/* The vector form does a leading run of columns and returns the first one it left, and the
   portable loop finishes from there to n2. The two may be mixed freely because columns are
   independent and both forms give the same bits. */
void rfft_kernel_lane_first(const RfftPlan *pl, const float *zr, const float *zi, float *yr, float *yi) {
    size_t from = 0;
    /* Any lane count other than RFFT_LANES_4 is handled as 8 lanes. */
    const int four = pl->lanes == RFFT_LANES_4;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    if (level >= VARELO_SIMD_AVX2)
        from = four ? lane4_first_avx2(pl, zr, zi, yr, yi) : lane8_first_avx2(pl, zr, zi, yr, yi);
    else if (level >= VARELO_SIMD_SSE2)
        from = four ? lane4_first_sse2(pl, zr, zi, yr, yi) : lane8_first_sse2(pl, zr, zi, yr, yi);
#endif
    if (four) lane4_first_portable(pl, from, zr, zi, yr, yi);
    else lane8_first_portable(pl, from, zr, zi, yr, yi);
}

/* Works like rfft_kernel_lane_first, but on packed real samples. win may be null, in which case
   samples are used unscaled. next is passed to the vector forms alone; the portable loop takes no
   such argument. */
void rfft_kernel_lane_first_real(const RfftPlan *pl, const float *in, const float *win, const float *next, float *yr,
                                 float *yi) {
    size_t from = 0;
    const int four = pl->lanes == RFFT_LANES_4;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    if (level >= VARELO_SIMD_AVX2)
        from = four ? lane4_first_real_avx2(pl, in, win, next, yr, yi)
                    : lane8_first_real_avx2(pl, in, win, next, yr, yi);
    else if (level >= VARELO_SIMD_SSE2)
        from = four ? lane4_first_real_sse2(pl, in, win, next, yr, yi)
                    : lane8_first_real_sse2(pl, in, win, next, yr, yi);
#endif
    if (four) lane4_first_real_portable(pl, from, in, win, yr, yi);
    else lane8_first_real_portable(pl, from, in, win, yr, yi);
}

/* Turns the m-point transform of packed real samples into m + 1 complex bins, so out needs 2m + 2
   floats. For m = 1 the samples 3, 1 are their own transform, and the bins are 3 + 1 = 4 and 3 - 1
   = 2. Bins 0, m and m/2 are set here and the remaining pairs by the loops. */
void rfft_kernel_real_post(int m, const float *zr, const float *zi, const float *hr, const float *hi, float *out,
                           float *nextOut) {
    /* Bins 0 and m are real; bin m/2 of an even m is its own partner. */
    out[0] = zr[0] + zi[0];
    out[1] = 0.0f;
    out[2 * m] = zr[0] - zi[0];
    out[2 * m + 1] = 0.0f;
    /* The middle bin is kept out of the pair loop, where the writes for m - k would replace those
       for k. The m > 0 test stops m = 0, which is even, from treating bin 0 as a middle bin. */
    if (m % 2 == 0 && m > 0) {
        const int k = m / 2;
        /* dr is zero for finite input but NaN when zr[k] is infinite or NaN. Replacing it by a
           constant zero would change the result from what the pair formula gives with k as its own
           partner. */
        const float dr = zr[k] - zr[k], di = zi[k] + zi[k];
        out[2 * k] = 0.5f * (zr[k] + zr[k]) + (hr[k] * di + hi[k] * dr);
        out[2 * k + 1] = 0.5f * (zi[k] - zi[k]) + (hi[k] * di - hr[k] * dr);
    }
    /* The largest k below its partner m - k: 3 for both m = 7 and m = 8, and 0 for m = 1 or 2,
       which leaves no pairs. */
    const int last = (m - 1) / 2;
    int from = 1;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    if (level >= VARELO_SIMD_AVX2) from = real_post_avx2(m, last, zr, zi, hr, hi, out, nextOut);
    else if (level >= VARELO_SIMD_SSE2) from = real_post_sse2(m, last, zr, zi, hr, hi, out, nextOut);
#endif
    real_post_portable(m, from, last, zr, zi, hr, hi, out);
}

/* Rebuilds the packed half-length spectrum from m + 1 bins, conjugated for the forward passes that
   follow. The imaginary parts of bins 0 and m are not read. */
void rfft_kernel_real_pre(int m, const float *in, const float *c, const float *s, float *zr, float *zi) {
    zr[0] = in[0] + in[2 * m];
    /* Continuing the m = 1 example, bins 4 and 2 give zr = 6 and zi = -2; rfft_kernel_real_out
       with fn = 2 then returns 3 and 1. */
    zi[0] = -(in[0] - in[2 * m]);
    if (m % 2 == 0 && m > 0) {
        const int k = m / 2;
        /* The pair formula with the bin as its own partner, bi being the negated ai. Just the
           element k result is stored, as the partner formula would write a different value to the
           same place. */
        const float ar = in[2 * k], ai = in[2 * k + 1], br = in[2 * k], bi = -in[2 * k + 1];
        const float sr = ar + br, si = ai + bi, dr = ar - br, di = ai - bi;
        zr[k] = sr - (c[k] * di + s[k] * dr);
        zi[k] = -(si + (c[k] * dr - s[k] * di));
    }
    const int last = (m - 1) / 2;
    int from = 1;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    if (level >= VARELO_SIMD_AVX2) from = real_pre_avx2(m, last, in, c, s, zr, zi);
    else if (level >= VARELO_SIMD_SSE2) from = real_pre_sse2(m, last, in, c, s, zr, zi);
#endif
    real_pre_portable(m, from, last, in, c, s, zr, zi);
}

/* Writes 2m real samples from m complex elements. The vector form reports how far it got and the
   scalar loop does the rest, all of it when no vector form runs. */
void rfft_kernel_real_out(int m, const float *yr, const float *yi, float fn, float *out) {
    int from = 0;
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    if (level >= VARELO_SIMD_AVX2) from = real_out_avx2(m, yr, yi, fn, out);
    else if (level >= VARELO_SIMD_SSE2) from = real_out_sse2(m, yr, yi, fn, out);
#endif
    real_out_portable(from, m, yr, yi, fn, out);
}
