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

/* Adds the taps of the count outputs tp[0 .. count - 1] to out[0 .. count - 1]
 * using the kernels of SIMD level `level`. */
void resample_run_interp(const ResampleInterpTaps *tp, int count, float *out, int level);
void resample_run_tab(const ResampleTabTaps *tp, int count, float *out, int level);

#endif /* VARELO_RESAMPLE_KERNELS_H */
