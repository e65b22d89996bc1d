/*
 * resample_kernels.c - the resampler's tap sums in portable, SSE2 and AVX2
 * forms (see resample_kernels.h for the numerical contract).
 *
 * The SIMD forms (resample_kernel_body.h, and the AVX2 row lanes here) put
 * one output in each lane: each lane still adds its own terms one at a time,
 * in its own order, with the same single-precision multiply and add as the
 * portable loop.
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
/* SSE2 and AVX2: the vector forms of resample_kernel_body.h, sixteen      */
/* outputs (two vectors of eight) per group with AVX2, eight with SSE2.    */
/* The AVX2 form is compiled for AVX2 only in its functions, so one build  */
/* runs on any x86-64 and takes it where the CPU has it.                   */
/* ------------------------------------------------------------------------ */

#if defined(__x86_64__) || defined(__i386__)

#define SSE_LANES 8
#define AVX_LANES 16
#define AVX2_FN __attribute__((target("avx2")))

#define VT __m128
#define W 4
#define ATTR
#define NAME(x) x##_sse2
#define LD _mm_loadu_ps
#define ST _mm_storeu_ps
#define ADD _mm_add_ps
#define MUL _mm_mul_ps
#define BCAST _mm_set1_ps
#define REVERSE(v) _mm_shuffle_ps((v), (v), _MM_SHUFFLE(0, 1, 2, 3))
#define TRANSPOSE(R) _MM_TRANSPOSE4_PS((R)[0], (R)[1], (R)[2], (R)[3])
#include "resample_kernel_body.h"

#define VT __m256
#define W 8
#define ATTR AVX2_FN
#define NAME(x) x##_avx2
#define LD _mm256_loadu_ps
#define ST _mm256_storeu_ps
#define ADD _mm256_add_ps
#define MUL _mm256_mul_ps
#define BCAST _mm256_set1_ps
#define REVERSE(v) _mm256_permutevar8x32_ps((v), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0))
#define TRANSPOSE(R) simd_transpose8_avx2(R)
#include "resample_kernel_body.h"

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

/* The group kernel of `kind` (interp or tab) at SIMD level `level`, with its
 * output count. */
#if defined(__x86_64__) || defined(__i386__)
#define PICK_GROUP(kind, level, lanes, group)     \
    do {                                          \
        if ((level) >= VARELO_SIMD_AVX2) {        \
            lanes = AVX_LANES;                    \
            group = kind##_group_avx2;            \
        } else if ((level) >= VARELO_SIMD_SSE2) { \
            lanes = SSE_LANES;                    \
            group = kind##_group_sse2;            \
        }                                         \
    } while (0)
#else
#define PICK_GROUP(kind, level, lanes, group) (void)(level)
#endif

/* resample_run_interp and resample_run_tab. */
#define RUN_KIND(kind, Taps)                                                                      \
    void resample_run_##kind(const Taps *tp, int count, float *out, int level) {                  \
        int lanes = PORTABLE_LANES;                                                               \
        void (*group)(const Taps *, float *) = kind##_group_portable;                             \
        PICK_GROUP(kind, level, lanes, group);                                                    \
        int t = 0;                                                                                \
        for (; t + lanes <= count; t += lanes) group(tp + t, out + t);                            \
        for (; t < count; t++) out[t] = kind##_right(&tp[t], 0, kind##_left(&tp[t], 0, out[t])); \
    }

RUN_KIND(interp, ResampleInterpTaps)
RUN_KIND(tab, ResampleTabTaps)
