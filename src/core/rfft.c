/*
 * rfft.c - the real FFT object: the spectrum of n real samples, bins
 * 0 .. n/2, and its inverse, for any n from 1 to VARELO_RFFT_MAX_LENGTH.
 *
 * Even n = 2m packs the samples as m complex values z[j] = x[2j] + i x[2j+1],
 * runs an m-point complex FFT Z and separates it into the spectra of the even
 * and odd samples: with W = exp(-2 pi i / n),
 *     X[k] = (Z[k] + conj Z[m-k]) / 2 - i W^k (Z[k] - conj Z[m-k]) / 2,
 * indices of Z taken mod m (rfft_kernel_real_post).  The inverse forms
 *     Z[k] = (X[k] + conj X[m-k]) + i W^-k (X[k] - conj X[m-k])
 * and takes the unscaled inverse m-point FFT, as the conjugate of the
 * forward FFT of conj Z, divided by n.  Odd n runs the n-point complex FFT of
 * the samples (imaginary parts zero) and keeps its first (n + 1) / 2 bins; its
 * inverse rebuilds the Hermitian spectrum.
 *
 * The complex FFTs are plans (rfft_internal.h) built once here:
 *  - a length whose prime factors are all at most RFFT_MAX_GENERIC_PRIME runs
 *    self-sorting mixed-radix passes, radix 4 as long as 4 divides what is
 *    left, then 2, 3, 5 and the general odd pass;
 *  - such a length that is a multiple of 8 (and at least 32) first splits
 *    into 8 interleaved transforms computed side by side (lane plan), which
 *    the vector forms run 4 or 8 lanes at a time; a multiple of 4 (at least
 *    16) into 4;
 *  - any other length L runs Bluestein's algorithm,
 *        X[k] = c[k] sum_j (x[j] c[j]) conj c[k - j],  c[j] = exp(-pi i j^2 / L),
 *    the convolution as a cyclic one of length M >= 2L - 1 (the smallest
 *    2/3/5-smooth multiple of 8) through an inner plan: O(L log L).
 *
 * Numerical contract: single precision with the order of operations fixed
 * by the length alone.  Twiddles, chirps and the real pass's factors are
 * computed in double precision and rounded once to float (the angles reduced
 * exactly, quarter turns exact); the DFT of Bluestein's conjugate chirp is
 * computed by the inner plan itself in float.  Inputs are read completely
 * into work arrays before any output is written, so a call's output may be
 * its input.
 */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "rfft_internal.h"
#include "varelo_core.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

struct RFFTObj {
    int n;
    int m;       /* even n: n / 2; odd n: n */
    int isOdd;
    RfftPlan *plan; /* the complex FFT of length m */
    /* Even n: 0.5 exp(-2 pi i k / n) for the forward real pass and
     * cos, sin of 2 pi k / n for the inverse one, k = 0 .. m. */
    float *hr, *hi, *cr, *sn;
    /* Work arrays of m floats each. */
    float *zr, *zi, *yr, *yi;
    float *store;
};

/* exp(-2 pi i num / den) rounded to float: re = cos, im = -sin, with the
 * angle reduced exactly (num mod den in integers) and quarter turns exact. */
static void unit_root(long long num, long long den, float *re, float *im) {
    long long t = num % den;
    if (t < 0) t += den;
    if ((4 * t) % den == 0) {
        static const float c[4] = {1.0f, 0.0f, -1.0f, 0.0f};
        static const float s[4] = {0.0f, -1.0f, 0.0f, 1.0f};
        const int quarter = (int)((4 * t) / den);
        *re = c[quarter];
        *im = s[quarter];
        return;
    }
    const double a = 2.0 * M_PI * ((double)t / (double)den);
    *re = (float)cos(a);
    *im = (float)-sin(a);
}

/* Largest prime factor of n (1 for n = 1). */
static int largest_prime_factor(int n) {
    int best = 1;
    for (int f = 2; (long long)f * f <= n; f++)
        while (n % f == 0) {
            best = f;
            n /= f;
        }
    return n > 1 ? (n > best ? n : best) : best;
}

/* The smallest multiple of 8 at least `least` whose prime factors are 2, 3
 * and 5. */
static long long smooth_length(long long least) {
    long long best = -1;
    for (long long a = 8; a < 2 * least + 8; a *= 2)
        for (long long b = a; b < 2 * least + 8; b *= 3)
            for (long long c = b; c < 2 * least + 8; c *= 5)
                if (c >= least && (best < 0 || c < best)) best = c;
    return best;
}

/* The radices of len's passes in order: 4 while 4 divides what is left,
 * then the prime factors from 2 up. */
static int factor_passes(int n, int *radix) {
    int count = 0;
    while (n % 4 == 0) {
        radix[count++] = 4;
        n /= 4;
    }
    for (int f = 2; n > 1; f++)
        while (n % f == 0) {
            radix[count++] = f;
            n /= f;
        }
    return count;
}

static void plan_free(RfftPlan *pl) {
    if (!pl) return;
    plan_free(pl->inner);
    free(pl->store);
    free(pl);
}

static void plan_run(const RfftPlan *pl, const float *xr, const float *xi, float *outr, float *outi);

/* Builds the passes of a length len whose prime factors are at most
 * RFFT_MAX_GENERIC_PRIME (at most 26 factors below 2^26, within
 * RFFT_MAX_PASSES), their tables taken from *cursor onwards (cursor NULL:
 * only counts the floats needed).  Returns the floats the tables take. */
static size_t build_passes(RfftPlan *pl, int len, float **cursor) {
    int radix[64];
    const int count = factor_passes(len, radix);
    size_t need = 0;
    long long s = 1, cur = len;
    for (int i = 0; i < count; i++) {
        const int p = radix[i];
        const long long m = cur / p;
        const size_t tw = (size_t)(p - 1) * (size_t)m;
        const size_t roots = p > 5 ? (size_t)p : 0;
        need += 2 * (tw + roots);
        if (cursor) {
            RfftPass *ps = &pl->pass[i];
            float *twr = *cursor, *twi = twr + tw, *rr = twi + tw, *ri = rr + roots;
            *cursor = ri + roots;
            for (long long q = 0; q < m; q++)
                for (int r = 1; r < p; r++)
                    unit_root((long long)r * q, cur, &twr[q * (p - 1) + r - 1], &twi[q * (p - 1) + r - 1]);
            for (size_t j = 0; j < roots; j++) unit_root((long long)j, p, &rr[j], &ri[j]);
            ps->p = p;
            ps->m = (int)m;
            ps->s = (int)s;
            ps->twr = twr;
            ps->twi = twi;
            ps->rootr = roots ? rr : NULL;
            ps->rooti = roots ? ri : NULL;
        }
        s *= p;
        cur = m;
    }
    if (cursor) pl->npass = count;
    return need;
}

/* A plan for the complex FFT of length len; NULL when memory runs out. */
static RfftPlan *plan_new(int len) {
    RfftPlan *pl = (RfftPlan *)calloc(1, sizeof(RfftPlan));
    if (!pl) return NULL;
    pl->length = len;
    if (largest_prime_factor(len) <= RFFT_MAX_GENERIC_PRIME) {
        const int lanes = len % RFFT_LANES == 0 && len >= 4 * RFFT_LANES       ? RFFT_LANES
                          : len % RFFT_LANES_4 == 0 && len >= 4 * RFFT_LANES_4 ? RFFT_LANES_4
                                                                             : 1;
        const int lane = lanes > 1;
        const int passLen = len / lanes;
        pl->kind = lane ? RFFT_LANE : RFFT_PLAIN;
        pl->lanes = lanes;
        pl->n2 = passLen;
        const size_t lt = (size_t)(lanes - 1) * (size_t)passLen;
        const size_t need = build_passes(pl, passLen, NULL) + 2 * lt + 4 * (size_t)len;
        pl->store = (float *)calloc(need, sizeof(float));
        if (!pl->store) {
            free(pl);
            return NULL;
        }
        float *cursor = pl->store;
        build_passes(pl, passLen, &cursor);
        if (lane) {
            float *ltr = cursor, *lti = cursor + lt;
            cursor += 2 * lt;
            for (int k1 = 1; k1 < lanes; k1++)
                for (int i = 0; i < passLen; i++)
                    unit_root((long long)k1 * i, len, &ltr[(size_t)(k1 - 1) * passLen + i],
                              &lti[(size_t)(k1 - 1) * passLen + i]);
            pl->ltwr = ltr;
            pl->ltwi = lti;
        }
        for (int b = 0; b < 2; b++) {
            pl->bufr[b] = cursor;
            pl->bufi[b] = cursor + len;
            cursor += 2 * (size_t)len;
        }
        return pl;
    }

    /* Bluestein. */
    pl->kind = RFFT_BLUESTEIN;
    pl->lanes = 1;
    const long long big = smooth_length(2 * (long long)len - 1);
    pl->inner = big > 0 && big <= INT32_MAX ? plan_new((int)big) : NULL;
    if (!pl->inner) {
        free(pl);
        return NULL;
    }
    const size_t M = (size_t)big, L = (size_t)len;
    pl->store = (float *)calloc(2 * L + 6 * M, sizeof(float));
    if (!pl->store) {
        plan_free(pl);
        return NULL;
    }
    float *chr = pl->store, *chi = chr + L, *kr = chi + L, *ki = kr + M;
    pl->war = ki + M;
    pl->wai = pl->war + M;
    pl->wbr = pl->wai + M;
    pl->wbi = pl->wbr + M;
    for (size_t j = 0; j < L; j++) {
        /* j^2 mod 2L keeps the angle exact for any j. */
        const long long jj = (long long)((unsigned long long)j * j % (2 * (unsigned long long)L));
        unit_root(jj, 2 * (long long)L, &chr[j], &chi[j]);
    }
    /* The conjugate chirp, wrapped: b[j] = b[M - j] = conj c[j]. */
    for (size_t j = 0; j < L; j++) {
        pl->war[j] = chr[j];
        pl->wai[j] = -chi[j];
        if (j > 0) {
            pl->war[M - j] = chr[j];
            pl->wai[M - j] = -chi[j];
        }
    }
    plan_run(pl->inner, pl->war, pl->wai, kr, ki);
    const float fm = (float)M;
    for (size_t k = 0; k < M; k++) {
        kr[k] = kr[k] / fm;
        ki[k] = ki[k] / fm;
    }
    pl->chr = chr;
    pl->chi = chi;
    pl->kr = kr;
    pl->ki = ki;
    return pl;
}

/* The passes of a plain or lane plan, starting from (xr, xi) (not an output
 * array) into (outr, outi). */
static void run_passes(const RfftPlan *pl, const float *xr, const float *xi, float *outr, float *outi) {
    const int es = pl->lanes;
    const size_t len = (size_t)pl->length;
    if (pl->npass == 0) {
        if (outr != xr) memcpy(outr, xr, len * sizeof(float));
        if (outi != xi) memcpy(outi, xi, len * sizeof(float));
        return;
    }
    /* The lane plan starts in bufr[0]; a plain one in the caller's array. */
    const int first = pl->kind == RFFT_LANE ? 1 : 0;
    for (int i = 0; i < pl->npass; i++) {
        const int last = i == pl->npass - 1;
        float *yr = last ? outr : pl->bufr[(i + first) & 1];
        float *yi = last ? outi : pl->bufi[(i + first) & 1];
        rfft_kernel_pass(&pl->pass[i], es, xr, xi, yr, yi);
        xr = yr;
        xi = yi;
    }
}

/* The complex FFT of (xr, xi) into (outr, outi), which must be other
 * arrays. */
static void plan_run(const RfftPlan *pl, const float *xr, const float *xi, float *outr, float *outi) {
    if (pl->kind == RFFT_LANE) {
        rfft_kernel_lane_first(pl, xr, xi, pl->bufr[0], pl->bufi[0]);
        run_passes(pl, pl->bufr[0], pl->bufi[0], outr, outi);
        return;
    }
    if (pl->kind == RFFT_PLAIN) {
        run_passes(pl, xr, xi, outr, outi);
        return;
    }
    const size_t L = (size_t)pl->length, M = (size_t)pl->inner->length;
    const float *chr = pl->chr, *chi = pl->chi;
    float *war = pl->war, *wai = pl->wai, *wbr = pl->wbr, *wbi = pl->wbi;
    for (size_t j = 0; j < L; j++) {
        war[j] = xr[j] * chr[j] - xi[j] * chi[j];
        wai[j] = xr[j] * chi[j] + xi[j] * chr[j];
    }
    memset(war + L, 0, (M - L) * sizeof(float));
    memset(wai + L, 0, (M - L) * sizeof(float));
    plan_run(pl->inner, war, wai, wbr, wbi);
    /* The inverse transform of the product as the conjugate of the forward
     * transform of its conjugate (1/M is in the kernel). */
    for (size_t k = 0; k < M; k++) {
        war[k] = wbr[k] * pl->kr[k] - wbi[k] * pl->ki[k];
        wai[k] = -(wbr[k] * pl->ki[k] + wbi[k] * pl->kr[k]);
    }
    plan_run(pl->inner, war, wai, wbr, wbi);
    for (size_t k = 0; k < L; k++) {
        const float vr = wbr[k], vi = -wbi[k];
        outr[k] = vr * chr[k] - vi * chi[k];
        outi[k] = vr * chi[k] + vi * chr[k];
    }
}

int rfftObj_new(RFFTObj **out, int length) {
    if (length < 1 || length > VARELO_RFFT_MAX_LENGTH) return VARELO_STATUS_BAD_LENGTH;
    RFFTObj *obj = (RFFTObj *)calloc(1, sizeof(RFFTObj));
    if (!obj) return VARELO_STATUS_NO_MEMORY;
    obj->n = length;
    obj->isOdd = length % 2;
    obj->m = obj->isOdd ? length : length / 2;
    const size_t m = (size_t)obj->m;
    obj->plan = plan_new(obj->m);
    obj->store = (float *)calloc(4 * (m + 1) + 4 * m, sizeof(float));
    if (!obj->plan || !obj->store) {
        rfftObj_free(obj);
        return VARELO_STATUS_NO_MEMORY;
    }
    obj->hr = obj->store;
    obj->hi = obj->hr + (m + 1);
    obj->cr = obj->hi + (m + 1);
    obj->sn = obj->cr + (m + 1);
    obj->zr = obj->sn + (m + 1);
    obj->zi = obj->zr + m;
    obj->yr = obj->zi + m;
    obj->yi = obj->yr + m;
    if (!obj->isOdd)
        for (size_t k = 0; k <= m; k++) {
            float c, s;
            unit_root((long long)k, length, &c, &s);
            obj->hr[k] = 0.5f * c;
            obj->hi[k] = 0.5f * s;
            obj->cr[k] = c;
            obj->sn[k] = -s;
        }
    *out = obj;
    return VARELO_STATUS_OK;
}

int rfftObj_getLength(const RFFTObj *obj) { return obj->n; }

/* One row; next and nextOut, when not NULL, are the next batch row's input
 * and output, for the kernels' cache hints. */
static void forward_row(RFFTObj *obj, const float *in, const float *win, const float *next, float *out,
                        float *nextOut) {
    const size_t m = (size_t)obj->m;
    const RfftPlan *pl = obj->plan;
    if (!obj->isOdd) {
        if (pl->kind == RFFT_LANE) {
            rfft_kernel_lane_first_real(pl, in, win, next, pl->bufr[0], pl->bufi[0]);
            run_passes(pl, pl->bufr[0], pl->bufi[0], obj->yr, obj->yi);
        } else {
            for (size_t j = 0; j < m; j++) {
                obj->zr[j] = win ? in[2 * j] * win[2 * j] : in[2 * j];
                obj->zi[j] = win ? in[2 * j + 1] * win[2 * j + 1] : in[2 * j + 1];
            }
            plan_run(pl, obj->zr, obj->zi, obj->yr, obj->yi);
        }
        rfft_kernel_real_post(obj->m, obj->yr, obj->yi, obj->hr, obj->hi, out, nextOut);
        return;
    }
    for (size_t j = 0; j < m; j++) {
        obj->zr[j] = win ? in[j] * win[j] : in[j];
        obj->zi[j] = 0.0f;
    }
    plan_run(pl, obj->zr, obj->zi, obj->yr, obj->yi);
    for (size_t k = 0; k <= m / 2; k++) {
        out[2 * k] = obj->yr[k];
        out[2 * k + 1] = obj->yi[k];
    }
}

static void inverse_row(RFFTObj *obj, const float *in, float *out) {
    const size_t m = (size_t)obj->m;
    const float fn = (float)obj->n;
    float *zr = obj->zr, *zi = obj->zi;
    if (!obj->isOdd) {
        rfft_kernel_real_pre(obj->m, in, obj->cr, obj->sn, zr, zi);
        plan_run(obj->plan, zr, zi, obj->yr, obj->yi);
        rfft_kernel_real_out(obj->m, obj->yr, obj->yi, fn, out);
        return;
    }
    /* conj of the Hermitian spectrum: bin k and bin n - k. */
    zr[0] = in[0];
    zi[0] = 0.0f;
    for (size_t k = 1; k <= m / 2; k++) {
        zr[k] = in[2 * k];
        zi[k] = -in[2 * k + 1];
        zr[m - k] = in[2 * k];
        zi[m - k] = in[2 * k + 1];
    }
    plan_run(obj->plan, zr, zi, obj->yr, obj->yi);
    for (size_t j = 0; j < m; j++) out[j] = obj->yr[j] / fn;
}

void rfftObj_forward(RFFTObj *obj, const float *in, float *out) { forward_row(obj, in, NULL, NULL, out, NULL); }

void rfftObj_inverse(RFFTObj *obj, const float *in, float *out) { inverse_row(obj, in, out); }

/* Asks for the cache lines of n floats at p (a hint: no effect on values).
 * A batch row reads its input in several strided streams, which the
 * hardware prefetchers follow poorly, and writes its output once; fetching
 * the next row's lines while the current row computes hides the memory
 * latency.  Only for short rows: the requests are issued in one burst, and
 * beyond a few hundred lines they fill the core's miss queue and stall the
 * transform more than they save (measured: 2048 and 4800 points run 5 to
 * 15 percent faster without).  Rows of a lane plan instead pass the next
 * row's input to the first pass, and every even length the next row's
 * output to the real pass, which request its lines a few at a time as they
 * read or write the same positions of the current row; those rows skip the
 * burst, which would only repeat the requests (measured: 400 points 8
 * percent faster without it). */
#define PREFETCH_MAX_LENGTH 1024
static void prefetch_floats(const float *p, size_t n, int forWrite) {
    const char *b = (const char *)p, *e = (const char *)(p + n);
    for (; b < e; b += 64) {
        if (forWrite) __builtin_prefetch(b, 1, 3);
        else __builtin_prefetch(b, 0, 3);
    }
}

void rfftObj_forwardBatch(RFFTObj *obj, const float *in, long long inStride, const float *window, int count,
                          float *out, long long outStride) {
    const size_t outFloats = 2 * ((size_t)obj->n / 2 + 1);
    const int lineByLine = !obj->isOdd && obj->plan->kind == RFFT_LANE;
    const int prefetch = obj->n <= PREFETCH_MAX_LENGTH && !lineByLine;
    for (int r = 0; r < count; r++) {
        if (prefetch && r + 1 < count) {
            prefetch_floats(in + (ptrdiff_t)(r + 1) * inStride, (size_t)obj->n, 0);
            prefetch_floats(out + (ptrdiff_t)(r + 1) * outStride, outFloats, 1);
        }
        const int more = r + 1 < count;
        forward_row(obj, in + (ptrdiff_t)r * inStride, window, more ? in + (ptrdiff_t)(r + 1) * inStride : NULL,
                    out + (ptrdiff_t)r * outStride, more ? out + (ptrdiff_t)(r + 1) * outStride : NULL);
    }
}

void rfftObj_inverseBatch(RFFTObj *obj, const float *in, long long inStride, int count, float *out,
                          long long outStride) {
    const size_t inFloats = 2 * ((size_t)obj->n / 2 + 1);
    for (int r = 0; r < count; r++) {
        if (r + 1 < count) {
            prefetch_floats(in + (ptrdiff_t)(r + 1) * inStride, inFloats, 0);
            prefetch_floats(out + (ptrdiff_t)(r + 1) * outStride, (size_t)obj->n, 1);
        }
        inverse_row(obj, in + (ptrdiff_t)r * inStride, out + (ptrdiff_t)r * outStride);
    }
}

void rfftObj_free(RFFTObj *obj) {
    if (!obj) return;
    plan_free(obj->plan);
    free(obj->store);
    free(obj);
}
