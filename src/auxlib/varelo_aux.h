/*
 * varelo_aux.h - the auxiliary signal library of varelo_dsp_py: numeric and
 * music utilities, WAV file input and output, a float vector and matrix
 * library and FIR filter design.  Plain C functions exported from
 * libvarelo_dsp and the module; conventions as in varelo_core.h (caller-owned
 * arrays from calloc, released with free; NULL output pointers write in
 * place where a function says so).
 */
#ifndef VARELO_AUX_H
#define VARELO_AUX_H

#include "varelo_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Vector library                                                           */
/* ------------------------------------------------------------------------ */
/*
 * Float vectors are a pointer plus an int length n; lengths of 0 or below
 * make element-wise functions do nothing.  An output documented as "NULL
 * writes over a" may be NULL or the input itself; other outputs are required
 * and must not overlap the input.  Returned arrays come from calloc and are
 * released with free().
 */

/* Selection for __vget/__vset: indexNum > 0 lists indexArr, 0 all in order, < 0 all reversed. */
typedef struct VectorSelector {
    int indexNum;
    int *indexArr;
} VectorSelector;

/* -- element-wise arithmetic -- */

/* out[i] = a[i] + b[i]; out == NULL writes over a. */
VARELO_API void __vadd(float *a, float *b, int n, float *out);
/* out[i] = a[i] - b[i]; out == NULL writes over a. */
VARELO_API void __vsub(float *a, float *b, int n, float *out);
/* out[i] = a[i] + v; out == NULL writes over a. */
VARELO_API void __vadd_value(float *a, int n, float *out, float v);
/* out[i] = a[i] - v; out == NULL writes over a. */
VARELO_API void __vsub_value(float *a, int n, float *out, float v);
/* out[i] = a[i] * v; out == NULL writes over a. */
VARELO_API void __vmul_value(float *a, int n, float *out, float v);
/* out[i] = a[i] / v (a true division); out == NULL writes over a. */
VARELO_API void __vdiv_value(float *a, int n, float *out, float v);

/* -- element-wise maps: out[i] = f(a[i]); out == NULL writes over a -- */

/* |a[i]| (sign bit cleared). */
VARELO_API void __vabs(float *a, int n, float *out);
/* -a[i] (sign bit flipped). */
VARELO_API void __vng(float *a, int n, float *out);
/* floorf(a[i]). */
VARELO_API void __vfloor(float *a, int n, float *out);
/* ceilf(a[i]). */
VARELO_API void __vceil(float *a, int n, float *out);
/* roundf(a[i]), halves away from zero. */
VARELO_API void __vround(float *a, int n, float *out);
/* cosf(a[i]). */
VARELO_API void __vcos(float *a, int n, float *out);
/* sinf(a[i]). */
VARELO_API void __vsin(float *a, int n, float *out);
/* tanf(a[i]). */
VARELO_API void __vtan(float *a, int n, float *out);
/* acosf(a[i]). */
VARELO_API void __vacos(float *a, int n, float *out);
/* asinf(a[i]). */
VARELO_API void __vasin(float *a, int n, float *out);
/* atanf(a[i]). */
VARELO_API void __vatan(float *a, int n, float *out);
/* expf(a[i]). */
VARELO_API void __vexp(float *a, int n, float *out);
/* exp2f(a[i]). */
VARELO_API void __vexp2(float *a, int n, float *out);
/* sqrtf(a[i]). */
VARELO_API void __vsqrt(float *a, int n, float *out);
/* logf(a[i]). */
VARELO_API void __vlog(float *a, int n, float *out);
/* log10f(a[i]). */
VARELO_API void __vlog10(float *a, int n, float *out);
/* log2f(a[i]). */
VARELO_API void __vlog2(float *a, int n, float *out);
/* out[i] = f(a[i]). */
VARELO_API void __vmap(float *a, int n, float (*f)(float), float *out);
/* out[i] = f(a[i], p). */
VARELO_API void __vmap1(float *a, int n, float (*f)(float, float), float *out, float p);
/* out[i] = logf(gamma * a[i] + offset); gamma, offset: 1 when NULL or not positive. */
VARELO_API void __vlog_compress(float *a, float *gamma, float *offset, int n, float *out);
/* out[i] = log10f(gamma * a[i] + offset), defaults as __vlog_compress. */
VARELO_API void __vlog10_compress(float *a, float *gamma, float *offset, int n, float *out);
/* out[i] = log2f(gamma * a[i] + offset), defaults as __vlog_compress. */
VARELO_API void __vlog2_compress(float *a, float *gamma, float *offset, int n, float *out);

/* -- reductions and statistics: float sums, left to right, unless stated -- */

/* sum of a[i] * b[i]; 0 for n <= 0. */
VARELO_API float __vdot(float *a, float *b, int n);
/* sum of a[i], accumulated in double and rounded once; 0 for n <= 0. */
VARELO_API float __vsum(float *a, int n);
/* int sum of a[i], wrapping modulo 2^32; 0 for n <= 0. */
VARELO_API int __vsumi(int *a, int n);
/* arithmetic mean; NaN for n <= 0. */
VARELO_API float __vmean(float *a, int n);
/* variance about the mean over n - 1 (isPopulation == 0) or n; NaN for n <= 0. */
VARELO_API float __vvar(float *a, int n, int isPopulation);
/* sqrtf(__vvar(a, n, isPopulation)). */
VARELO_API float __vstd(float *a, int n, int isPopulation);
/* covariance of a and b over n - 1 (isPopulation == 0) or n; NaN for n <= 0. */
VARELO_API float __vcov(float *a, float *b, int n, int isPopulation);
/* Pearson correlation: __vcov(a,b,n,0) / (__vstd(a,n,0) * __vstd(b,n,0)). */
VARELO_API float __vcorrcoef(float *a, float *b, int n);
/* root mean square; NaN for n <= 0. */
VARELO_API float __vrms(float *a, int n);
/* sum of a[i]^2; 0 for n <= 0. */
VARELO_API float __venergy(float *a, int n);
/* strict sign changes between neighbours / n; 0 for a NULL array or n <= 0. */
VARELO_API float __vzcr(float *a, int n);
/* Euclidean norm; 0 for n <= 0. */
VARELO_API float __vnorm(float *a, int n);
/* median (mean of the two middle values for even n); 0 for NULL or n <= 0. */
VARELO_API float __vmedian(float *a, int n);

/* -- extremes: first index of the extreme (-1 for NULL or n <= 0); value optional -- */

/* smallest a[i]. */
VARELO_API int __vmin(float *a, int n, float *value);
/* largest a[i]. */
VARELO_API int __vmax(float *a, int n, float *value);
/* smallest int a[i]. */
VARELO_API int __vmini(int *a, int n, int *value);
/* largest int a[i]. */
VARELO_API int __vmaxi(int *a, int n, int *value);
/* smallest |a[i]|; *value receives the absolute value. */
VARELO_API int __vminabs(float *a, int n, float *value);
/* largest |a[i]|; *value receives the absolute value. */
VARELO_API int __vmaxabs(float *a, int n, float *value);

/* -- scaling (out == NULL writes over a; degenerate statistics write nothing) -- */

/* (a[i] - min) / (max - min); nothing when max <= min. */
VARELO_API void __vminmaxscale(float *a, int n, float *out);
/* a[i] / max|a|; nothing when max|a| == 0. */
VARELO_API void __vmaxabsscale(float *a, int n, float *out);
/* a[i] - mean. */
VARELO_API void __vcenterscale(float *a, int n, float *out);
/* (a[i] - mean) / (max - min); nothing when max <= min. */
VARELO_API void __vmeanscale(float *a, int n, float *out);
/* (a[i] - mean) / __vstd(a, n, isPopulation); nothing when that is 0. */
VARELO_API void __vstandscale(float *a, int n, int isPopulation, float *out);
/* (a[i] - median) / (q3 - q1) of ascending a; nothing when n < 3 or q3 <= q1. */
VARELO_API void __vrobustscale(float *a, int n, float *out);
/* atanf(a[i]) / (pi / 2). */
VARELO_API void __varctanscale(float *a, int n, float *out);
/* a[i] / norm (type 0: p-norm, 1: max |a[i]|, other: min |a[i]|); nothing if 0. */
VARELO_API void __vnormalize(float *a, int n, int normType, float *out, float p);

/* -- search -- */

/* first i with |a[i] - v| < 1e-6, or -1. */
VARELO_API int __vindex(float *a, int n, float v);
/* 1 when __vindex(a, n, v) >= 0, else 0. */
VARELO_API int __vhas(float *a, int n, float v);
/* first i with a[i] == v, or -1. */
VARELO_API int __vindexi(int *a, int n, int v);
/* 1 when __vindexi(a, n, v) >= 0, else 0. */
VARELO_API int __vhasi(int *a, int n, int v);

/* -- sorting (exchange sort, ascending or isDescending != 0) -- */

/* sorts out (a copy of a) or, when out is NULL or a, a itself. */
VARELO_API void __vsort(float *a, int n, int isDescending, float *out);
/* int version of __vsort. */
VARELO_API void __vsorti(int *a, int n, int isDescending, int *out);
/* sorts key in place and applies every swap to the optional companions. */
VARELO_API void __vcorrsort(float *key, float *arr1, float *arr2, int n, int isDescending);
/* __vcorrsort with a third, int companion. */
VARELO_API void __vcorrsort1(float *key, float *arr1, float *arr2, int *arr3, int n, int isDescending);

/* -- generation, copying, selection and conversion -- */

/* New array: 10^v for every v of __vlinspace(length, type, start, stop). */
VARELO_API float *__vlogspace(int length, int type, float start, float stop);
/* *out = new start, start + step, ... < stop; returns the count (0: bad range, nothing allocated). */
VARELO_API int __varange(float **out, float start, float stop, float step);
/* a[i] = v. */
VARELO_API void __vfill(float *a, int n, float v);
/* copies n floats from src to dst. */
VARELO_API void __vcopy(float *dst, float *src, int n);
/* New array of the selected elements; NULL for a NULL selector or an index out of range. */
VARELO_API float *__vget(float *a, int n, VectorSelector *selector);
/* values to the selected positions; nothing for a NULL selector or an index out of range. */
VARELO_API void __vset(float *a, int n, VectorSelector *selector, float *values);
/* out[i] = (int)floorf(a[i]); nothing if a or out is NULL. */
VARELO_API void __vf2i(float *a, int n, int *out);
/* out[i] = (float)a[i]; nothing if a or out is NULL. */
VARELO_API void __vi2f(int *a, int n, float *out);
/* a copied times times into out (n * times floats, required). */
VARELO_API void __vrepeat(float *a, int n, int times, float *out);
/* a then b into out (na + nb floats, required). */
VARELO_API void __vconcat(float *a, float *b, int na, int nb, float *out);

/* -- sequence operations -- */

/* out[i] = a[i] - a[i - lag] (lag default 1), the first lag outputs 0. */
VARELO_API void __vdiff2(float *a, int n, int *lag, float *out);
/* central differences, one-sided ends (second order if edgeOrder >= 2); nothing for n < 2. */
VARELO_API void __vgradient(float *a, int n, int edgeOrder, float *out);
/* phase unwrapping (steps kept within pi by multiples of 2 pi); out == NULL writes over a. */
VARELO_API void __vunwrap(float *a, int n, float *out);
/* linear interpolation of (x, y), x ascending, at m ascending newX into out. */
VARELO_API void __vinterp_linear(float *x, float *y, int n, float *newX, int m, float *out);
/* running maximum over width samples, centred (even: one more on the left). */
VARELO_API void __vmaxfilter(float *a, int n, int width, float *out);
/* running median over an odd width > 1, zero-padded at both ends. */
VARELO_API void __vmedianfilter(float *a, int n, int width, float *out);

/* -- debug printing -- */

/* prints a to stdout as "vector([%f, ...])\n", or verbose "vector is:\n\t%d:%f ,...". */
VARELO_API void __vdebug(float *a, int n, int isVerbose);

/* ------------------------------------------------------------------------ */
/* Matrix library                                                           */
/* ------------------------------------------------------------------------ */
/* A matrix is a row-major float array of M rows and N columns; element
 * (r, c) is at r * N + c.  Axis 0 works down the columns (one result per
 * column), axis 1 along the rows (one result per row); what other axis values
 * do is stated per function.  Outputs marked "NULL: in place" may be NULL
 * (the result then replaces A); other outputs are required, must not overlap
 * the inputs, and a NULL one makes the function do nothing. */

/* Index record of the selection functions.  rowNum / colNum > 0: that many
 * listed indexes; 0: every row / column in order; < 0: every one in reverse
 * order.  indexArr holds the listed row indexes followed by the listed column
 * indexes.  The selection is the selected rows crossed with the selected
 * columns, both in selection order; a listed index outside the matrix makes
 * the selector unusable (nothing is read or written). */
typedef struct MatrixSelector {
    int rowNum;
    int colNum;
    int *indexArr;
} MatrixSelector;

/* out (aRows x bCols) = A x B when aCols == bRows, else nothing; products in
 * float added in double in inner-index order, rounded once. */
VARELO_API void __mdot(float *A, float *B, int aRows, int aCols, int bRows, int bCols, float *out);
/* out (aRows x bRows) = A x B^T when aCols == bCols, else nothing. */
VARELO_API void __mdot1(float *A, float *B, int aRows, int aCols, int bRows, int bCols, float *out);
/* kind NULL/0: A x B, 1: A x B^T, 2: A^T x B, other: A^T x B^T; returns 0,
 * or -1 (nothing written) when the shapes do not fit or out is NULL. */
VARELO_API int __mdot2(float *A, float *B, int aRows, int aCols, int bRows, int bCols, int *kind, float *out);

/* out = A - B, element by element. */
VARELO_API void __msub(float *A, float *B, int M, int N, float *out);
/* out (NULL: in place) = A * v. */
VARELO_API void __mmul_value(float *A, int M, int N, float *out, float v);
/* out(r, c) (NULL: in place) = A(r, c) + w, w = v[c] when perColumn != 0,
 * else v[r]; byRow only picks the walk order (same results). */
VARELO_API void __madd_vector(float *A, float *v, int perColumn, int M, int N, int byRow, float *out);
/* As __madd_vector with A(r, c) - w. */
VARELO_API void __msub_vector(float *A, float *v, int perColumn, int M, int N, int byRow, float *out);
/* As __madd_vector with A(r, c) * w. */
VARELO_API void __mmul_vector(float *A, float *v, int perColumn, int M, int N, int byRow, float *out);
/* As __madd_vector with A(r, c) / w; an element that is exactly 0 stays 0. */
VARELO_API void __mdiv_vector(float *A, float *v, int perColumn, int M, int N, int byRow, float *out);

/* Sums in double: axis 0 -> N column sums, 1 -> M row sums, other ->
 * out[0] = sum of all elements. */
VARELO_API void __msum(float *A, int M, int N, int axis, float *out);
/* Means, with the axes of __msum. */
VARELO_API void __mmean(float *A, int M, int N, int axis, float *out);
/* Maxima with the axes of __msum; index (optional) receives the row (axis
 * 0), column (axis 1) or flat position (other); ties keep the first, an empty
 * row or column gets index -1. */
VARELO_API void __mmax(float *A, int M, int N, int axis, float *out, int *index);
/* Minima, as __mmax. */
VARELO_API void __mmin(float *A, int M, int N, int axis, float *out, int *index);
/* Variances per column (axis 0) or row (axis 1), divided by the length when
 * isPopulation != 0, else by the length - 1; other axes do nothing. */
VARELO_API void __mvar(float *A, int M, int N, int axis, int isPopulation, float *out);
/* Standard deviations, as __mvar. */
VARELO_API void __mstd(float *A, int M, int N, int axis, int isPopulation, float *out);
/* Covariance of each column (axis 0) or row (axis 1) of A with the same one of B. */
VARELO_API void __mcov(float *A, float *B, int M, int N, int axis, int isPopulation, float *out);
/* Correlation coefficient of each column (axis 0) or row (axis 1) of A with B's. */
VARELO_API void __mcorrcoef(float *A, float *B, int M, int N, int axis, float *out);
/* Zero-crossing rate per column (axis 0) or row (axis 1). */
VARELO_API void __mzcr(float *A, int M, int N, int axis, float *out);
/* Root mean square per column (axis 0) or row (axis 1). */
VARELO_API void __mrms(float *A, int M, int N, int axis, float *out);
/* Energy (sum of squares) per column (axis 0) or row (axis 1). */
VARELO_API void __menergy(float *A, int M, int N, int axis, float *out);
/* Median per column (axis 0) or row (axis 1). */
VARELO_API void __mmedian(float *A, int M, int N, int axis, float *out);

/* Norm of every column (axis 0) or row (other axis): type 0 the p-norm, 1
 * the largest magnitude, other the smallest magnitude. */
VARELO_API void __mnorm(float *A, int M, int N, int axis, int type, float *out, float p);
/* out (NULL: in place) = A with every column / row divided by its norm (as
 * __mnorm); one whose norm is exactly 0 is not written. */
VARELO_API void __mnormalize(float *A, int M, int N, int axis, int type, float *out, float p);

/* New array (free it) holding the selection row by row; NULL for an unusable selector. */
VARELO_API float *__mget(float *A, int M, int N, MatrixSelector *sel);
/* Selection element (k, j) = values[k * selected columns + j]. */
VARELO_API void __mset(float *A, int M, int N, MatrixSelector *sel, float *values);
/* Every selected element = v. */
VARELO_API void __mset_value(float *A, int M, int N, MatrixSelector *sel, float v);
/* axis != 0: selected elements of the k-th selected row = v[k]; axis 0:
 * those of the k-th selected column = v[k]. */
VARELO_API void __mset_vector(float *A, int M, int N, MatrixSelector *sel, int axis, float *v);

/* out (N x M) = A^T; nothing when out is NULL or A itself. */
VARELO_API void __mtrans(float *A, int M, int N, float *out);
/* axis != 0: each row tiled times times (M x N*times); axis 0: the matrix
 * stacked times times (M*times x N). */
VARELO_API void __mrepeat(float *A, int M, int N, int axis, int times, float *out);
/* axis != 0: A and B side by side (needs aRows == bRows); axis 0: A above B
 * (needs aCols == bCols); otherwise nothing. */
VARELO_API void __mconcat(float *A, float *B, int aRows, int aCols, int bRows, int bCols, int axis, float *out);
/* out (rowCount x colCount; NULL: compacted at the front of A) = the block of
 * A at (rowStart, colStart); nothing unless the block lies inside A. */
VARELO_API void __mcut(float *A, int M, int N, int rowStart, int rowCount, int colStart, int colCount, float *out);

/* out (M x N) = A differenced *order (NULL: 1) times down the columns (axis
 * 0) or along the rows (other axis); the tail keeps earlier passes' values. */
VARELO_API void __mdiff(float *A, int M, int N, int axis, int *order, float *out);
/* out (M x N): lagged differences A(i) - A(i - lag) (lag NULL: 1) down the
 * columns (axis 0) or along the rows (other), the first lag entries 0. */
VARELO_API void __mdiff2(float *A, int M, int N, int axis, int *lag, float *out);
/* Reserved; does nothing. */
VARELO_API void __mdiff3(float *A, int M, int N, int axis, int *lag, float *out);
/* Unwraps phases in place along every row (axis 1) or column (axis 0);
 * other axes do nothing. */
VARELO_API void __munwrap(float *A, int M, int N, int axis);
/* out (M x N) = running maximum of width samples along every row (axis != 0)
 * or column (axis 0). */
VARELO_API void __mmaxfilter(float *A, int M, int N, int axis, int width, float *out);
/* out (M x N) = running median (odd width > 1) along every row (axis != 0)
 * or column (axis 0). */
VARELO_API void __mmedianfilter(float *A, int M, int N, int axis, int width, float *out);

/* Prints A on standard output, element by element when verbose != 0, else
 * in the compact matrix([[...], ...]) form. */
VARELO_API void __mdebug(float *A, int M, int N, int verbose);

/* ---- Filter design ------------------------------------------------------ */
/* Frequencies are normalised: 1.0 is the Nyquist frequency; cutoffs lie in
 * (0, 1).  Filter types: 0 low-pass, 1 high-pass, 2 band-pass, 3 band-stop
 * (two cutoffs, lower first).  A design of order K has K + 1 taps. */

/* Ideal low-pass response fc * sinc(fc * x[i]) at positions x; out == NULL writes over x. */
VARELO_API void __vsinc_low(float *x, int n, float *out, float fc);
/* Ideal high-pass response sinc(x) - low-pass(fc); n must be odd; out == NULL writes over x. */
VARELO_API void __vsinc_high(float *x, int n, float *out, float fc);
/* Ideal band-pass response low-pass(f2) - low-pass(f1), f1 < f2; out == NULL writes over x. */
VARELO_API void __vsinc_bandpass(float *x, int n, float *out, float f1, float f2);
/* Ideal band-stop response sinc(x) - low-pass(f2) + low-pass(f1); n odd; out == NULL writes over x. */
VARELO_API void __vsinc_stop(float *x, int n, float *out, float f1, float f2);
/* Windowed design with window (order + 1 values); prints the taps; unit gain unless *noScale != 0; NULL on refusal. */
VARELO_API float *filterDesign_fir2(int order, float *cutoffs, int filterType, float *window, int *noScale);
/* As filterDesign_fir2 with a symmetric window of code *windowType (NULL: Hamming; param for Kaiser/Gauss/Tukey). */
VARELO_API float *filterDesign_fir1(int order, float *cutoffs, int filterType, int *windowType, float *param, int *noScale);
/* Regression-slope kernel of odd order (order + 1 values, the last 0); NULL for an even order. */
VARELO_API float *filterDesign_smooth1(int order);
/* Moving-average kernel: n copies of 1/n. */
VARELO_API float *filterDesign_mean(int n);
/* Direct-form filter of x into y (nx values) with numerator b and denominator a (a[0] taken as 1). */
VARELO_API void filterDesign_filter(float *b, float *a, float *x, int nb, int na, int nx, float *y);
/* Reserved entry point; does nothing. */
VARELO_API void filterDesign_filtfilt(void);

/* ---- Numeric and music utilities --------------------------------------- */

/* 1 if n is a positive power of two, else 0. */
VARELO_API int util_isPowerTwo(int n);
/* Smallest power of two >= n (1 for n <= 0). */
VARELO_API int util_ceilPowerTwo(int n);
/* Largest power of two <= n (1 for n <= 0). */
VARELO_API int util_floorPowerTwo(int n);
/* Nearer of the floor and ceiling powers of two, the ceiling on a tie (1 for n <= 0). */
VARELO_API int util_roundPowerTwo(int n);
/* k for n = 2^k (n >= 2); 0 for 1 and for non-powers. */
VARELO_API int util_powerTwoBit(int n);

/* Frequency of MIDI note (69 = 440 Hz). */
VARELO_API float util_midiToFre(int note);
/* Nearest MIDI note of a frequency. */
VARELO_API int util_freToMidi(float fre);
/* The adjacent note a frequency leans towards (middle half of the interval), else 0. */
VARELO_API int util_freToSimularMidi(float fre);
/* Closeness (1 at the note) to the nearest note; stores the note and its nearer neighbour note. */
VARELO_API float util_freToMidiRange(int *note, int *neighbourNote, float fre);
/* Stores the tone of fre (frequency of its nearest note) and the nearer neighbouring tone. */
VARELO_API void util_calTone(float *tone, float *neighbourTone, float fre);
/* Integer frequency ratio k >= 1 of two notes, or 0. */
VARELO_API int util_midiTimes(int note1, int note2);
/* Integer ratio of two frequencies through their notes and adjacent notes, or 0. */
VARELO_API int util_freTimes(float fre1, float fre2);
/* Integer ratio of two tones within 0.81 Hz, or 0; *orderFlag = 1 when fre1 is the multiple. */
VARELO_API int util_calToneTimes(int *orderFlag, float fre1, float fre2);
/* util_calToneTimes on the tones of two frequencies. */
VARELO_API int util_calFreTimes(int *orderFlag, float fre1, float fre2);
/* Ratio of two frequencies, also trying neighbouring tones of low or ambiguous ones. */
VARELO_API int util_calRangeTimes(int *orderFlag, float fre1, float fre2);
/* Reserved: reads nothing and returns 0. */
VARELO_API int util_calApproTimes(int *orderFlag, float fre1, float fre2);

/* Fractional bin offset of a spectral peak from its neighbours (rectangular window). */
VARELO_API float util_rectScale(float peak, float left, float right);
/* Fractional bin offset of a spectral peak from its neighbours (Hann window). */
VARELO_API float util_hannScale(float peak, float left, float right);
/* Fractional bin offset of a spectral peak from its neighbours (Hamming window). */
VARELO_API float util_hammScale(float peak, float left, float right);
/* Vertex offset of the parabola through left, centre, right; stores its value in *peakValue. */
VARELO_API float util_qaudInterp(float *peakValue, float left, float centre, float right);

/* Same as __vminmaxscale. */
VARELO_API void util_minMaxScale(float *arr, int length, float *out);
/* Same as __vstandscale. */
VARELO_API void util_standScale(float *arr, int length, int isPopulation, float *out);
/* Same as __vmaxabsscale. */
VARELO_API void util_maxAbsScale(float *arr, int length, float *out);
/* Same as __vrobustscale. */
VARELO_API void util_robustScale(float *arr, int length, float *out);
/* Same as __vcenterscale. */
VARELO_API void util_centerScale(float *arr, int length, float *out);
/* Same as __vmeanscale. */
VARELO_API void util_meanScale(float *arr, int length, float *out);
/* Same as __varctanscale. */
VARELO_API void util_arctanScale(float *arr, int length, float *out);
/* Same as __vnormalize. */
VARELO_API void util_normalize(float *arr, int length, int normType, float *out, float p);

/* 10 log10(p / max p), at least bottomDB (>= 0 means -80); out == NULL writes over power. */
VARELO_API void util_powerToDB(float *power, int length, float *out, float bottomDB);
/* 10 log10(p / N^2) floored; isPeak != 0 turns it into distances below the peak. */
VARELO_API void util_powerToAbsDB(float *power, int length, int fftLength, int isPeak, float *out, float bottomDB);
/* 20 log10(m / N) floored; isPeak != 0 turns it into distances below the peak. */
VARELO_API void util_magToAbsDB(float *mag, int length, int fftLength, int isPeak, float *out, float bottomDB);
/* ln(gamma x + 1) (gamma NULL or <= 0: 1); out == NULL writes over arr. */
VARELO_API void util_logCompress(float *arr, float *gamma, int length, float *out);
/* log10(gamma x + 1) (gamma NULL or <= 0: 1); out == NULL writes over arr. */
VARELO_API void util_log10Compress(float *arr, float *gamma, int length, float *out);
/* Maximum sample level in dB; stores the mean level and the share at or below -threshold dB. */
VARELO_API float util_temproal(float *arr, int length, float *meanDB, float *quietRatio, float threshold);

/* Gamma(x) by Euler's product to relative precision *precision (NULL or <= 0: 1e-5). */
VARELO_API float util_gamma(float *precision, float x);
/* Gamma(x) in long double (precision NULL or <= 0: 1e-5). */
VARELO_API long double util_gammal(long double *precision, long double x);
/* Picks count maxima of arr[start..end], masking +-distance around each with NaN (arr is changed). */
VARELO_API void util_peakPick(float *arr, int length, int start, int end, int distance, int count, float *peakValues, int *peakIndexes);
/* Causal regression-slope (delta) filter of odd order into out; an even order does nothing. */
VARELO_API void util_delta(float *arr, int length, int order, float *out);
/* out[i] = arr[i] - coef * arr[i-1] (out[0] = arr[0]); out must not overlap arr. */
VARELO_API void util_preEmphasis(float *arr, int length, float *out, float coef);
/* Sinusoid following an F0 contour (times in s, freqs in Hz, optional amplitudes); floor(times[n-1] * rate) samples. */
VARELO_API float *util_synthF0(float *times, float *freqs, int length, int sampleRate, float *amps);

/* ---- WAV file input and output ---------------------------------------- */

/* Reader and writer handles (opaque). */
typedef struct WaveReadObj WaveReadObj;
typedef struct WaveWriteObj WaveWriteObj;

/* The canonical 44-byte header the writer starts from (little-endian, never
 * modified): "RIFF", size, "WAVE", a 16-byte "fmt " chunk, "data", size. */
VARELO_API extern const unsigned char __wav_header[44];

/* Why waveReadObj_open refused a file. */
typedef enum WaveReadError {
    WAVE_READ_OK = 0,
    WAVE_READ_UNOPENABLE = 1,   /* the file cannot be opened or read (errno says why) */
    WAVE_READ_NOT_WAVE = 2,     /* no "RIFF" ... "WAVE" at its start (RF64 included) */
    WAVE_READ_TRUNCATED = 3,    /* the file ends before a complete "fmt " chunk and a "data" chunk */
    WAVE_READ_BAD_FORMAT = 4,   /* a "fmt " chunk below 16 bytes, no channels, extensible fields missing */
    WAVE_READ_UNSUPPORTED = 5,  /* a sample encoding the reader cannot decode */
} WaveReadError;

/* Readable files: RIFF/WAVE with "fmt " and "data" anywhere among other chunks;
 * integer PCM of 8 (unsigned), 16, 24 or 32 bits, IEEE float of 32 or 64 bits,
 * plain or WAVE_FORMAT_EXTENSIBLE (valid bits below the container honoured);
 * integers are scaled by 1/2^(bits-1).  Every other file is refused at opening. */

/* if (waveReadObj_new(&reader, "in.wav") == 0) { ... }  -- 0 ok; 1 refused (reader set to NULL). */
VARELO_API int waveReadObj_new(WaveReadObj **reader, const char *path);

/* waveReadObj_open(&reader, "in.wav", &why);  -- as waveReadObj_new, with a WaveReadError stored in *why (optional). */
VARELO_API int waveReadObj_open(WaveReadObj **reader, const char *path, int *why);

/* total = waveReadObj_getInfor(reader, &rate, &bits, &channels);  -- samples of all channels; outputs optional. */
VARELO_API int waveReadObj_getInfor(WaveReadObj *reader, int *sampleRate, int *bitDepth, int *channelNum);

/* got = waveReadObj_read(reader, buf, 2 * 1024);  -- whole frames as floats; 0 at the end or when refused. */
VARELO_API int waveReadObj_read(WaveReadObj *reader, float *buffer, int length);

/* waveReadObj_free(reader);  -- closes the file; NULL is ignored. */
VARELO_API void waveReadObj_free(WaveReadObj *reader);

/* int rate = 44100, bits = 24, ch = 2; waveWriteObj_new(&writer, "out.wav", &rate, &bits, &ch);
 * -- integer PCM of 8 (unsigned), 16, 24 or 32 bits; NULL/out-of-range: 32000 Hz, 16 bits, 1 channel;
 * 1 (writer NULL) when the file cannot be created, its header cannot be written, or the channel
 * count overflows the block align or byte rate field. */
VARELO_API int waveWriteObj_new(WaveWriteObj **writer, const char *path, int *sampleRate, int *bitDepth,
                                int *channelNum);

/* waveWriteObj_write(writer, samples, 2 * n);  -- appends whole frames; returns the samples that reached the
 * file (0 if refused, fewer on a failed write); the header matches the data after every call. */
VARELO_API int waveWriteObj_write(WaveWriteObj *writer, float *samples, int length);

/* waveWriteObj_free(writer);  -- closes the file; NULL is ignored. */
VARELO_API void waveWriteObj_free(WaveWriteObj *writer);

/* n = util_readWave("in.wav", &samples); ... free(samples);  -- all samples; 0 (samples untouched) on failure. */
VARELO_API int util_readWave(const char *path, float **out);

/* if (util_writeWave("out.wav", samples, n) != 0) { ... }  -- mono, 16 bits, 32000 Hz; 0 ok, 1 failed. */
VARELO_API int util_writeWave(const char *path, float *samples, int length);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_AUX_H */
