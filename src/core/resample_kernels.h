/*
 * resample_kernels.h - the tap sums of the resampler (internal to the core).
 *
 * An output sample is a sum over the input samples on both sides of its
 * position: first the left wing, samples k, k - 1, k - 2, ..., then the right
 * wing, samples k + 1, k + 2, ..., each term added to the accumulator one at
 * a time, in that order, in single precision.  The accumulator starts at the
 * caller's output value (the caller zero-fills its output array).
 *
 * Two kinds of taps give the same terms, bit for bit:
 *  - interpolating taps read the filter and its differences and form each
 *    weight as delta * e + filter before multiplying it by the sample;
 *  - tabulated taps read that weight, computed once per phase with the same
 *    two single-precision operations (resample.c builds the table).
 *
 * Each kernel has a portable form and SIMD forms that compute several outputs
 * side by side, one output per lane, every lane adding its own terms in its
 * own order; all forms give the same bits.  The form is chosen by the
 * process's SIMD level (simd_internal.h).
 */
#ifndef VARELO_RESAMPLE_KERNELS_H
#define VARELO_RESAMPLE_KERNELS_H

/* Interpolating taps of one output.  Left wing: filter values lf[i] and
 * differences ld[i] (forward in memory) against the samples xl[-i],
 * i = 0 .. nl - 1; right wing: rf[i], rd[i] against xr[i]. */
typedef struct {
    const float *lf, *ld, *xl;
    const float *rf, *rd, *xr;
    int nl, nr;
    float el, er;
} ResampleInterpTaps;

/* Tabulated taps of one output.  Left wing: weights lw[-i] against samples
 * xl[-i], i = 0 .. nl - 1 (the left weights are stored in reverse, like the
 * samples they meet); right wing: rw[i] against xr[i]. */
typedef struct {
    const float *lw, *xl;
    const float *rw, *xr;
    int nl, nr;
} ResampleTabTaps;

/* Polyphase lanes: outputs of one phase, which share their weights, one per
 * lane; lane i's sample index is lane 0's plus i * down.  The input is
 * deinterleaved into `down` streams of period `period` (stream c holds the
 * buffer's samples c, c + down, c + 2 down, ...), so the samples of one tap
 * of consecutive lanes are neighbours in one stream.  k is lane 0's sample
 * index in the buffer; lw[-s] and rw[s] are the weights of tap s, nl and nr
 * the tap counts (all lanes have their full wings).  acc holds 8 * groups
 * accumulators, lane i at acc[i]; groups is 1 or 4.  Requires AVX2.  The
 * SSE2 form is the same with four lanes per group (4 * groups outputs). */
void resample_run_polyphase_avx2(const float *streams, long long period, int down, long long k, const float *lw,
                                 int nl, const float *rw, int nr, int groups, float *acc);
void resample_run_polyphase_sse2(const float *streams, long long period, int down, long long k, const float *lw,
                                 int nl, const float *rw, int nr, int groups, float *acc);

/* Row lanes: a block of outputs of several phases.  rows[j * 8 + i] holds the
 * buffer sample j + i * down (counted from the block's first row), for the
 * eight lanes of an AVX2 vector, so that one tap of eight outputs of one
 * phase is one row, and the taps of an output are consecutive rows.  A job
 * is eight outputs of one phase: lane 0's sample is row k; lw[-s] and lw[1 + s] are the weights of left tap s (row k - s) and right
 * tap s (row k + 1 + s); nl and nr the tap counts; acc the 8 accumulators.
 * Jobs run four at a time, so that four independent sums overlap while each
 * lane adds its own terms in order.  Requires AVX2. */
typedef struct {
    const float *lw;
    float *acc;
    long long k;
    int nl, nr;
} ResampleRowJob;

void resample_run_rows_avx2(const float *rows, const ResampleRowJob *jobs, int count);
/* Lays out nrows rows from src (the block's first row's sample): rows[j * 8 +
 * i] = src[j + i * down].  Requires AVX2. */
void resample_fill_rows_avx2(float *rows, const float *src, long long down, long long nrows);

/* Adds the taps of the count outputs tp[0 .. count - 1] to out[0 .. count - 1]
 * using the kernels of SIMD level `level`. */
void resample_run_interp(const ResampleInterpTaps *tp, int count, float *out, int level);
void resample_run_tab(const ResampleTabTaps *tp, int count, float *out, int level);

#endif /* VARELO_RESAMPLE_KERNELS_H */
