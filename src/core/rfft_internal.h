/*
 * rfft_internal.h - the complex FFT plans behind the real FFT object and the
 * kernels that run their passes; shared by rfft.c and rfft_kernels.c only.
 *
 * Data are split: real parts in one array, imaginary parts in another.  A
 * pass works on "elements" that are es consecutive floats (es = 1 for a plain
 * transform, es = 8 or 4 for the lane transforms below), the same operations
 * on every float of an element.
 */
#ifndef VARELO_RFFT_INTERNAL_H
#define VARELO_RFFT_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Interleaved transforms a lane plan runs side by side: 8, or 4 for a
 * length that is a multiple of 4 but not of 8. */
#define RFFT_LANES 8
#define RFFT_LANES_4 4

/* Largest odd prime a pass handles directly; larger prime factors go through
 * Bluestein's algorithm. */
#define RFFT_MAX_GENERIC_PRIME 31

/* Most passes a plan can have (2^24 has 12 radix-4 passes; a safe margin). */
#define RFFT_MAX_PASSES 40

/* One self-sorting (Stockham) decimation-in-frequency pass of radix p on a
 * transform of current length p * m, with s interleaved columns:
 *     a_j = x[k + s (q + j m)],  j < p
 *     b_r = sum_j a_j exp(-2 pi i j r / p)
 *     y[k + s (p q + r)] = b_r * exp(-2 pi i r q / (p m))   (r = 0 or q = 0: b_r alone)
 * for q < m, k < s.  The twiddles of q are tw[q (p - 1) + r - 1], r >= 1. */
typedef struct RfftPass {
    int p, m, s;
    const float *twr, *twi;
    /* Odd p > 5: cos and -sin of 2 pi j / p for j < p. */
    const float *rootr, *rooti;
} RfftPass;

typedef struct RfftPlan RfftPlan;

/* A complex FFT of one length.  Three kinds:
 *  - plain: the passes on elements of one float;
 *  - lane (length a multiple of L = 8 and at least 32, or of L = 4 and at
 *    least 16): with length = L * n2 and input index n1 * n2 + i (n1 < L),
 *    a first pass takes the L-point DFT over n1 of every column i and
 *    multiplies output k1 by exp(-2 pi i k1 i / length), storing it at lane
 *    k1 of element i; the L lanes then run the n2-point passes side by side,
 *    which leaves bin k1 + L k2 at lane k1 of element k2, that is, in
 *    natural order;
 *  - Bluestein: the chirp transform on an inner plan. */
struct RfftPlan {
    int length;
    int kind; /* RFFT_PLAIN, RFFT_LANE, RFFT_BLUESTEIN */
    int lanes; /* lane plan: L (8 or 4); else 1 */
    int n2;    /* lane plan: length / L */
    int npass;
    RfftPass pass[RFFT_MAX_PASSES];
    /* Lane plan: first-pass twiddles, L - 1 rows of n2: [(k1 - 1) n2 + i]. */
    const float *ltwr, *ltwi;
    /* Work arrays: two of length floats each for the real and the imaginary
     * parts (passes ping-pong between them). */
    float *bufr[2], *bufi[2];
    /* Bluestein: the chirp exp(-pi i j^2 / length) for j < length, the inner
     * plan's length M, the inner plan's DFT of the conjugate chirp scaled by
     * 1/M, and two work arrays of M complex values. */
    RfftPlan *inner;
    const float *chr, *chi, *kr, *ki;
    float *war, *wai, *wbr, *wbi;
    /* Every table and work array lives in this one allocation. */
    float *store;
};

enum { RFFT_PLAIN = 0, RFFT_LANE = 1, RFFT_BLUESTEIN = 2 };

/* Kernels (rfft_kernels.c): the portable form defines every bit; the SSE2 and
 * AVX2 forms, chosen by varelo_simd_level(), give the same bits. */

/* One pass from (xr, xi) into (yr, yi) (distinct arrays) on elements of es
 * floats (1, 4 or 8). */
void rfft_kernel_pass(const RfftPass *ps, int es, const float *xr, const float *xi, float *yr, float *yi);

/* The lane plan's first pass from the natural-order input (zr, zi) into the
 * lane layout (yr, yi). */
void rfft_kernel_lane_first(const RfftPlan *pl, const float *zr, const float *zi, float *yr, float *yi);

/* The same first pass on the packed real input z[j] = x[2j] + i x[2j+1] with
 * x[j] = in[j] * win[j] (in[j] alone when win is NULL).  next, when not NULL,
 * is the next batch row's input, whose cache lines are requested as the
 * vector forms read the same positions of this one (a hint: no effect on
 * values). */
void rfft_kernel_lane_first_real(const RfftPlan *pl, const float *in, const float *win, const float *next, float *yr,
                                 float *yi);

/* The forward real pass of an even length n = 2m: from the m-point DFT
 * (zr, zi) of the packed samples to bins k = 0 .. m interleaved in out, with
 * hr/hi = 0.5 exp(-2 pi i k / n).  Bin k and its partner m - k come from
 *     s = (Z[k] + conj Z[m-k]) / 2,  d = Z[k] - conj Z[m-k],
 *     p + i q = h_k (-i d)   (p = hr di + hi dr, q = hi di - hr dr)
 * as out[k] = s + (p + i q) and out[m-k] = conj s - (p - i q), since
 * h_(m-k) = -conj h_k.  Bin 0 is Zr[0] + Zi[0], bin m is Zr[0] - Zi[0]
 * (imaginary parts 0) and bin m/2 of an even m follows the first formula.
 * nextOut, when not NULL, is the next batch row's output, whose cache lines
 * the vector forms request for writing as they store the same positions of
 * this one (a hint: no effect on values). */
void rfft_kernel_real_post(int m, const float *zr, const float *zi, const float *hr, const float *hi, float *out,
                           float *nextOut);

/* The inverse real pass of an even length n = 2m: from bins X[0 .. m]
 * (interleaved in `in`) to conj Z in (zr, zi), Z being the spectrum of the
 * packed samples times n / 2, with c/s = cos, sin of 2 pi k / n.  With
 * A = X[k], B = conj X[m-k], s = A + B, d = A - B,
 *     P = c di + s dr,  Q = c dr - s di,
 * bin k gives zr = sr - P, zi = -(si + Q) and its partner m - k gives
 * zr = sr + P, zi = si - Q.  Bins 0 and m count as real: zr[0] = X0 + Xm,
 * zi[0] = -(X0 - Xm); bin m/2 of an even m is its own partner and follows the
 * first formula. */
void rfft_kernel_real_pre(int m, const float *in, const float *c, const float *s, float *zr, float *zi);

/* out[2j] = yr[j] / fn, out[2j+1] = (-yi[j]) / fn for j < m: the samples
 * from the conjugated inverse transform. */
void rfft_kernel_real_out(int m, const float *yr, const float *yi, float fn, float *out);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_RFFT_INTERNAL_H */
