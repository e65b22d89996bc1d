/*
 * resample_kernels.c - the resampler's tap sums in portable, SSE2 and AVX2
 * forms (see resample_kernels.h for the numerical contract).
 *
 * The SIMD forms put one output in each lane.  For a block of taps they
 * compute the terms of every output as one vector per output (several taps of
 * the same output), transpose the vectors so that each holds one tap of every
 * output, and add these into the accumulator one after the other: each lane
 * still adds its own terms one at a time, in its own order, with the same
 * single-precision multiply and add as the portable loop.  Blocks stop at the
 * shortest wing among the lanes; every output finishes its remaining taps of
 * that wing on its own before the next wing starts.
 */
#include "resample_kernels.h"

#include "simd_internal.h"

/* ------------------------------------------------------------------------ */
/* One output at a time                                                     */
/* ------------------------------------------------------------------------ */

static float interp_left(const ResampleInterpTaps *tp, int from, float acc) {
    for (int i = from; i < tp->nl; i++) acc += (tp->ld[i] * tp->el + tp->lf[i]) * tp->xl[-i];
    return acc;
}

static float interp_right(const ResampleInterpTaps *tp, int from, float acc) {
    for (int i = from; i < tp->nr; i++) acc += (tp->rd[i] * tp->er + tp->rf[i]) * tp->xr[i];
    return acc;
}

static float tab_left(const ResampleTabTaps *tp, int from, float acc) {
    for (int i = from; i < tp->nl; i++) acc += tp->lw[-i] * tp->xl[-i];
    return acc;
}

static float tab_right(const ResampleTabTaps *tp, int from, float acc) {
    for (int i = from; i < tp->nr; i++) acc += tp->rw[i] * tp->xr[i];
    return acc;
}

/* The shortest left and right wing among `lanes` outputs. */
#define SHORTEST_WINGS(tp, lanes, minL, minR)                    \
    do {                                                         \
        minL = (tp)[0].nl;                                       \
        minR = (tp)[0].nr;                                       \
        for (int b_ = 1; b_ < (lanes); b_++) {                   \
            if ((tp)[b_].nl < minL) minL = (tp)[b_].nl;          \
            if ((tp)[b_].nr < minR) minR = (tp)[b_].nr;          \
        }                                                        \
    } while (0)

/* ------------------------------------------------------------------------ */
/* Portable: four outputs side by side in scalar code, so that their        */
/* independent additions overlap.                                           */
/* ------------------------------------------------------------------------ */

#define PORTABLE_LANES 4

static void interp_group_portable(const ResampleInterpTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, PORTABLE_LANES, minL, minR);
    float acc[PORTABLE_LANES];
    for (int b = 0; b < PORTABLE_LANES; b++) acc[b] = out[b];
    for (int i = 0; i < minL; i++)
        for (int b = 0; b < PORTABLE_LANES; b++) acc[b] += (tp[b].ld[i] * tp[b].el + tp[b].lf[i]) * tp[b].xl[-i];
    for (int b = 0; b < PORTABLE_LANES; b++) acc[b] = interp_left(&tp[b], minL, acc[b]);
    for (int i = 0; i < minR; i++)
        for (int b = 0; b < PORTABLE_LANES; b++) acc[b] += (tp[b].rd[i] * tp[b].er + tp[b].rf[i]) * tp[b].xr[i];
    for (int b = 0; b < PORTABLE_LANES; b++) out[b] = interp_right(&tp[b], minR, acc[b]);
}

static void tab_group_portable(const ResampleTabTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, PORTABLE_LANES, minL, minR);
    float acc[PORTABLE_LANES];
    for (int b = 0; b < PORTABLE_LANES; b++) acc[b] = out[b];
    for (int i = 0; i < minL; i++)
        for (int b = 0; b < PORTABLE_LANES; b++) acc[b] += tp[b].lw[-i] * tp[b].xl[-i];
    for (int b = 0; b < PORTABLE_LANES; b++) acc[b] = tab_left(&tp[b], minL, acc[b]);
    for (int i = 0; i < minR; i++)
        for (int b = 0; b < PORTABLE_LANES; b++) acc[b] += tp[b].rw[i] * tp[b].xr[i];
    for (int b = 0; b < PORTABLE_LANES; b++) out[b] = tab_right(&tp[b], minR, acc[b]);
}

/* ------------------------------------------------------------------------ */
/* SSE2: eight outputs in two groups of four lanes, four taps per block.   */
/* ------------------------------------------------------------------------ */

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define SSE_LANES 8

/* Transposes the four term vectors of a group (t[b] = four taps of output b)
 * and adds the taps to acc in the order given by `reverse`: element j of each
 * vector is tap j (forward) or tap 3 - j (reverse). */
static inline __m128 sse_add_taps(__m128 acc, __m128 t0, __m128 t1, __m128 t2, __m128 t3, int reverse) {
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    if (reverse) {
        acc = _mm_add_ps(acc, t3);
        acc = _mm_add_ps(acc, t2);
        acc = _mm_add_ps(acc, t1);
        acc = _mm_add_ps(acc, t0);
    } else {
        acc = _mm_add_ps(acc, t0);
        acc = _mm_add_ps(acc, t1);
        acc = _mm_add_ps(acc, t2);
        acc = _mm_add_ps(acc, t3);
    }
    return acc;
}

static inline __m128 sse_reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

/* Interpolating terms i .. i + 3 of one output, tap j in element j. */
static inline __m128 sse_interp_left4(const ResampleInterpTaps *tp, __m128 e, int i) {
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(tp->ld + i), e), _mm_loadu_ps(tp->lf + i));
    return _mm_mul_ps(w, sse_reverse(_mm_loadu_ps(tp->xl - i - 3)));
}

static inline __m128 sse_interp_right4(const ResampleInterpTaps *tp, __m128 e, int i) {
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(tp->rd + i), e), _mm_loadu_ps(tp->rf + i));
    return _mm_mul_ps(w, _mm_loadu_ps(tp->xr + i));
}

static void sse_interp_wing(const ResampleInterpTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    __m128 acc0 = _mm_loadu_ps(acc), acc1 = _mm_loadu_ps(acc + 4);
    __m128 e[SSE_LANES];
    for (int b = 0; b < SSE_LANES; b++) e[b] = _mm_set1_ps(left ? tp[b].el : tp[b].er);
    for (int i = 0; i < count; i += 4) {
        __m128 t[SSE_LANES];
        for (int b = 0; b < SSE_LANES; b++)
            t[b] = left ? sse_interp_left4(&tp[b], e[b], i) : sse_interp_right4(&tp[b], e[b], i);
        acc0 = sse_add_taps(acc0, t[0], t[1], t[2], t[3], 0);
        acc1 = sse_add_taps(acc1, t[4], t[5], t[6], t[7], 0);
    }
    _mm_storeu_ps(acc, acc0);
    _mm_storeu_ps(acc + 4, acc1);
}

static void interp_group_sse2(const ResampleInterpTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, SSE_LANES, minL, minR);
    float acc[SSE_LANES];
    for (int b = 0; b < SSE_LANES; b++) acc[b] = out[b];
    const int vl = minL & ~3, vr = minR & ~3;
    sse_interp_wing(tp, 1, vl, acc);
    for (int b = 0; b < SSE_LANES; b++) acc[b] = interp_left(&tp[b], vl, acc[b]);
    sse_interp_wing(tp, 0, vr, acc);
    for (int b = 0; b < SSE_LANES; b++) out[b] = interp_right(&tp[b], vr, acc[b]);
}

/* Tabulated wings.  Left: weights and samples both read backwards from
 * lw - i - 3 and xl - i - 3, so element j is tap i + 3 - j and the taps are
 * added in reverse element order; no shuffle is needed. */
static void sse_tab_wing(const ResampleTabTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    __m128 acc0 = _mm_loadu_ps(acc), acc1 = _mm_loadu_ps(acc + 4);
    for (int i = 0; i < count; i += 4) {
        __m128 t[SSE_LANES];
        if (left)
            for (int b = 0; b < SSE_LANES; b++)
                t[b] = _mm_mul_ps(_mm_loadu_ps(tp[b].lw - i - 3), _mm_loadu_ps(tp[b].xl - i - 3));
        else
            for (int b = 0; b < SSE_LANES; b++)
                t[b] = _mm_mul_ps(_mm_loadu_ps(tp[b].rw + i), _mm_loadu_ps(tp[b].xr + i));
        acc0 = sse_add_taps(acc0, t[0], t[1], t[2], t[3], left);
        acc1 = sse_add_taps(acc1, t[4], t[5], t[6], t[7], left);
    }
    _mm_storeu_ps(acc, acc0);
    _mm_storeu_ps(acc + 4, acc1);
}

static void tab_group_sse2(const ResampleTabTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, SSE_LANES, minL, minR);
    float acc[SSE_LANES];
    for (int b = 0; b < SSE_LANES; b++) acc[b] = out[b];
    const int vl = minL & ~3, vr = minR & ~3;
    sse_tab_wing(tp, 1, vl, acc);
    for (int b = 0; b < SSE_LANES; b++) acc[b] = tab_left(&tp[b], vl, acc[b]);
    sse_tab_wing(tp, 0, vr, acc);
    for (int b = 0; b < SSE_LANES; b++) out[b] = tab_right(&tp[b], vr, acc[b]);
}

/* Polyphase lanes in SSE2: four lanes per group (see the AVX2 form below). */
static inline __attribute__((always_inline)) void polyphase_kernel_sse2(const float *streams, long long period,
                                                                        int down, long long k, const float *lw,
                                                                        int nl, const float *rw, int nr,
                                                                        int groups, float *accOut) {
    __m128 acc[4];
    for (int q = 0; q < groups; q++) acc[q] = _mm_loadu_ps(accOut + 4 * q);
    long long c = k % down;
    const float *p = streams + c * period + k / down;
    const long long wrapLeft = (long long)(down - 1) * period - 1;
    for (int s = 0; s < nl; s++) {
        const __m128 w = _mm_set1_ps(lw[-s]);
        for (int q = 0; q < groups; q++) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(w, _mm_loadu_ps(p + 4 * q)));
        if (c > 0) {
            c--;
            p -= period;
        } else {
            c = down - 1;
            p += wrapLeft;
        }
    }
    c = (k + 1) % down;
    p = streams + c * period + (k + 1) / down;
    for (int s = 0; s < nr; s++) {
        const __m128 w = _mm_set1_ps(rw[s]);
        for (int q = 0; q < groups; q++) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(w, _mm_loadu_ps(p + 4 * q)));
        if (c < down - 1) {
            c++;
            p += period;
        } else {
            c = 0;
            p -= wrapLeft;
        }
    }
    for (int q = 0; q < groups; q++) _mm_storeu_ps(accOut + 4 * q, acc[q]);
}

void resample_run_polyphase_sse2(const float *streams, long long period, int down, long long k, const float *lw,
                                 int nl, const float *rw, int nr, int groups, float *acc) {
    if (groups == 4) polyphase_kernel_sse2(streams, period, down, k, lw, nl, rw, nr, 4, acc);
    else polyphase_kernel_sse2(streams, period, down, k, lw, nl, rw, nr, 1, acc);
}

/* ------------------------------------------------------------------------ */
/* AVX2: sixteen outputs in two groups of eight lanes, eight taps per      */
/* block.  Compiled for AVX2 only in these functions, so one build runs on */
/* any x86-64 and takes this path where the CPU has it.                    */
/* ------------------------------------------------------------------------ */

#define AVX_LANES 16
#define AVX2_FN __attribute__((target("avx2")))

/* Transposes eight term vectors in place (r[b] = eight taps of output b) and
 * adds the taps to acc, tap j being element j (forward) or 7 - j (reverse). */
static inline AVX2_FN __m256 avx_add_taps(__m256 acc, __m256 *r, int reverse) {
    simd_transpose8_avx2(r);
    if (reverse)
        for (int j = 7; j >= 0; j--) acc = _mm256_add_ps(acc, r[j]);
    else
        for (int j = 0; j < 8; j++) acc = _mm256_add_ps(acc, r[j]);
    return acc;
}

static inline AVX2_FN __m256 avx_reverse(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

static AVX2_FN void avx_interp_wing(const ResampleInterpTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    __m256 acc0 = _mm256_loadu_ps(acc), acc1 = _mm256_loadu_ps(acc + 8);
    __m256 e[AVX_LANES];
    for (int b = 0; b < AVX_LANES; b++) e[b] = _mm256_set1_ps(left ? tp[b].el : tp[b].er);
    for (int i = 0; i < count; i += 8) {
        __m256 t[AVX_LANES];
        for (int b = 0; b < AVX_LANES; b++) {
            if (left) {
                const __m256 w = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(tp[b].ld + i), e[b]),
                                               _mm256_loadu_ps(tp[b].lf + i));
                t[b] = _mm256_mul_ps(w, avx_reverse(_mm256_loadu_ps(tp[b].xl - i - 7)));
            } else {
                const __m256 w = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(tp[b].rd + i), e[b]),
                                               _mm256_loadu_ps(tp[b].rf + i));
                t[b] = _mm256_mul_ps(w, _mm256_loadu_ps(tp[b].xr + i));
            }
        }
        acc0 = avx_add_taps(acc0, t, 0);
        acc1 = avx_add_taps(acc1, t + 8, 0);
    }
    _mm256_storeu_ps(acc, acc0);
    _mm256_storeu_ps(acc + 8, acc1);
}

static AVX2_FN void interp_group_avx2(const ResampleInterpTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, AVX_LANES, minL, minR);
    float acc[AVX_LANES];
    for (int b = 0; b < AVX_LANES; b++) acc[b] = out[b];
    const int vl = minL & ~7, vr = minR & ~7;
    avx_interp_wing(tp, 1, vl, acc);
    for (int b = 0; b < AVX_LANES; b++) acc[b] = interp_left(&tp[b], vl, acc[b]);
    avx_interp_wing(tp, 0, vr, acc);
    for (int b = 0; b < AVX_LANES; b++) out[b] = interp_right(&tp[b], vr, acc[b]);
}

static AVX2_FN void avx_tab_wing(const ResampleTabTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    __m256 acc0 = _mm256_loadu_ps(acc), acc1 = _mm256_loadu_ps(acc + 8);
    for (int i = 0; i < count; i += 8) {
        __m256 t[AVX_LANES];
        if (left)
            for (int b = 0; b < AVX_LANES; b++)
                t[b] = _mm256_mul_ps(_mm256_loadu_ps(tp[b].lw - i - 7), _mm256_loadu_ps(tp[b].xl - i - 7));
        else
            for (int b = 0; b < AVX_LANES; b++)
                t[b] = _mm256_mul_ps(_mm256_loadu_ps(tp[b].rw + i), _mm256_loadu_ps(tp[b].xr + i));
        acc0 = avx_add_taps(acc0, t, left);
        acc1 = avx_add_taps(acc1, t + 8, left);
    }
    _mm256_storeu_ps(acc, acc0);
    _mm256_storeu_ps(acc + 8, acc1);
}

static AVX2_FN void tab_group_avx2(const ResampleTabTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, AVX_LANES, minL, minR);
    float acc[AVX_LANES];
    for (int b = 0; b < AVX_LANES; b++) acc[b] = out[b];
    const int vl = minL & ~7, vr = minR & ~7;
    avx_tab_wing(tp, 1, vl, acc);
    for (int b = 0; b < AVX_LANES; b++) acc[b] = tab_left(&tp[b], vl, acc[b]);
    avx_tab_wing(tp, 0, vr, acc);
    for (int b = 0; b < AVX_LANES; b++) out[b] = tab_right(&tp[b], vr, acc[b]);
}

/* Polyphase lanes: per tap, one broadcast weight and one load of eight
 * neighbouring stream samples per group of eight lanes; no shuffles.  The
 * groups' accumulators are independent, so their additions overlap while
 * each lane adds its own terms in order. */
static inline __attribute__((always_inline)) AVX2_FN void polyphase_kernel(const float *streams, long long period,
                                                                           int down, long long k, const float *lw,
                                                                           int nl, const float *rw, int nr,
                                                                           int groups, float *accOut) {
    __m256 acc[4];
    for (int q = 0; q < groups; q++) acc[q] = _mm256_loadu_ps(accOut + 8 * q);
    /* Left wing: buffer samples k, k - 1, ...: stream c = j mod down, index
     * j / down, stepping down one stream (or back to the last stream, one
     * index earlier). */
    long long c = k % down;
    const float *p = streams + c * period + k / down;
    const long long wrapLeft = (long long)(down - 1) * period - 1;
    for (int s = 0; s < nl; s++) {
        const __m256 w = _mm256_broadcast_ss(lw - s);
        for (int q = 0; q < groups; q++) acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(w, _mm256_loadu_ps(p + 8 * q)));
        if (c > 0) {
            c--;
            p -= period;
        } else {
            c = down - 1;
            p += wrapLeft;
        }
    }
    /* Right wing: samples k + 1, k + 2, ... */
    c = (k + 1) % down;
    p = streams + c * period + (k + 1) / down;
    for (int s = 0; s < nr; s++) {
        const __m256 w = _mm256_broadcast_ss(rw + s);
        for (int q = 0; q < groups; q++) acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(w, _mm256_loadu_ps(p + 8 * q)));
        if (c < down - 1) {
            c++;
            p += period;
        } else {
            c = 0;
            p -= wrapLeft;
        }
    }
    for (int q = 0; q < groups; q++) _mm256_storeu_ps(accOut + 8 * q, acc[q]);
}

AVX2_FN void resample_run_polyphase_avx2(const float *streams, long long period, int down, long long k,
                                         const float *lw, int nl, const float *rw, int nr, int groups, float *acc) {
    if (groups == 4) polyphase_kernel(streams, period, down, k, lw, nl, rw, nr, 4, acc);
    else polyphase_kernel(streams, period, down, k, lw, nl, rw, nr, 1, acc);
}

/* Row lanes (see resample_kernels.h): four jobs side by side, so that four
 * independent sums overlap.  The jobs go together over the taps every one of
 * them has; each then finishes its own remaining taps of that wing before the
 * right wing starts, so each lane still adds its terms in tap order. */
#define ROW_JOBS 4

/* acc + w * x[0 .. 7]. */
static inline AVX2_FN __m256 avx_term(__m256 acc, float w, const float *x) {
    return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(w), _mm256_loadu_ps(x)));
}

static inline __attribute__((always_inline)) AVX2_FN void rows_kernel_avx2(const float *rows,
                                                                           const ResampleRowJob *jb, int n) {
    __m256 acc[ROW_JOBS];
    const float *x[ROW_JOBS];
    int minL = jb[0].nl, minR = jb[0].nr;
    for (int q = 0; q < n; q++) {
        acc[q] = _mm256_loadu_ps(jb[q].acc);
        x[q] = rows + jb[q].k * 8;
        if (jb[q].nl < minL) minL = jb[q].nl;
        if (jb[q].nr < minR) minR = jb[q].nr;
    }
    /* Left tap s: row k - s; right tap s: row k + 1 + s. */
    for (int s = 0; s < minL; s++)
        for (int q = 0; q < n; q++) acc[q] = avx_term(acc[q], jb[q].lw[-s], x[q] - 8 * s);
    for (int q = 0; q < n; q++)
        for (int s = minL; s < jb[q].nl; s++) acc[q] = avx_term(acc[q], jb[q].lw[-s], x[q] - 8 * s);
    for (int s = 0; s < minR; s++)
        for (int q = 0; q < n; q++) acc[q] = avx_term(acc[q], jb[q].lw[1 + s], x[q] + 8 * (s + 1));
    for (int q = 0; q < n; q++)
        for (int s = minR; s < jb[q].nr; s++) acc[q] = avx_term(acc[q], jb[q].lw[1 + s], x[q] + 8 * (s + 1));
    for (int q = 0; q < n; q++) _mm256_storeu_ps(jb[q].acc, acc[q]);
}

/* rows[j * 8 + i] = src[j + i * down] for j < nrows: eight samples of each
 * lane at a time, transposed in registers. */
AVX2_FN void resample_fill_rows_avx2(float *rows, const float *src, long long down, long long nrows) {
    long long j = 0;
    for (; j + 8 <= nrows; j += 8) {
        __m256 r[8];
        for (int i = 0; i < 8; i++) r[i] = _mm256_loadu_ps(src + j + i * down);
        simd_transpose8_avx2(r);
        for (int i = 0; i < 8; i++) _mm256_storeu_ps(rows + (j + i) * 8, r[i]);
    }
    for (; j < nrows; j++)
        for (int i = 0; i < 8; i++) rows[j * 8 + i] = src[j + i * down];
}

AVX2_FN void resample_run_rows_avx2(const float *rows, const ResampleRowJob *jobs, int count) {
    int j = 0;
    for (; j + ROW_JOBS <= count; j += ROW_JOBS) rows_kernel_avx2(rows, jobs + j, ROW_JOBS);
    for (; j < count; j++) rows_kernel_avx2(rows, jobs + j, 1);
}

#else

void resample_run_rows_avx2(const float *rows, const ResampleRowJob *jobs, int count) {
    (void)rows, (void)jobs, (void)count;
}

void resample_fill_rows_avx2(float *rows, const float *src, long long down, long long nrows) {
    (void)rows, (void)src, (void)down, (void)nrows;
}

void resample_run_polyphase_sse2(const float *streams, long long period, int down, long long k, const float *lw,
                                 int nl, const float *rw, int nr, int groups, float *acc) {
    (void)streams, (void)period, (void)down, (void)k, (void)lw, (void)nl, (void)rw, (void)nr, (void)groups,
        (void)acc;
}

void resample_run_polyphase_avx2(const float *streams, long long period, int down, long long k, const float *lw,
                                 int nl, const float *rw, int nr, int groups, float *acc) {
    (void)streams, (void)period, (void)down, (void)k, (void)lw, (void)nl, (void)rw, (void)nr, (void)groups,
        (void)acc;
}

#endif /* x86 */

/* ------------------------------------------------------------------------ */
/* Dispatch: whole groups of lanes, then the remaining outputs one by one.  */
/* ------------------------------------------------------------------------ */

void resample_run_interp(const ResampleInterpTaps *tp, int count, float *out, int level) {
    int lanes = PORTABLE_LANES;
    void (*group)(const ResampleInterpTaps *, float *) = interp_group_portable;
#if defined(__x86_64__) || defined(__i386__)
    if (level >= VARELO_SIMD_AVX2) {
        lanes = AVX_LANES;
        group = interp_group_avx2;
    } else if (level >= VARELO_SIMD_SSE2) {
        lanes = SSE_LANES;
        group = interp_group_sse2;
    }
#else
    (void)level;
#endif
    int t = 0;
    for (; t + lanes <= count; t += lanes) group(tp + t, out + t);
    for (; t < count; t++) out[t] = interp_right(&tp[t], 0, interp_left(&tp[t], 0, out[t]));
}

void resample_run_tab(const ResampleTabTaps *tp, int count, float *out, int level) {
    int lanes = PORTABLE_LANES;
    void (*group)(const ResampleTabTaps *, float *) = tab_group_portable;
#if defined(__x86_64__) || defined(__i386__)
    if (level >= VARELO_SIMD_AVX2) {
        lanes = AVX_LANES;
        group = tab_group_avx2;
    } else if (level >= VARELO_SIMD_SSE2) {
        lanes = SSE_LANES;
        group = tab_group_sse2;
    }
#else
    (void)level;
#endif
    int t = 0;
    for (; t + lanes <= count; t += lanes) group(tp + t, out + t);
    for (; t < count; t++) out[t] = tab_right(&tp[t], 0, tab_left(&tp[t], 0, out[t]));
}
