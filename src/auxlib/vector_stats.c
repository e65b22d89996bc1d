/*
 * vector_stats.c - reductions, statistics, extremes, scaling and
 * normalisation of the float vector library.
 *
 * Float sums run element by element in index order in a single float
 * accumulator (never split into partial sums), so every result is the one
 * the written formula gives in single precision.  __vsum alone accumulates
 * in double.  A length of 0 or below counts as an empty vector.
 */
#include <math.h>
#include <stdlib.h>

#include "varelo_aux.h"

#define HALF_PI 1.5707963267948966

/* ---- sums --------------------------------------------------------------- */

/* sum of a[i]^2 in float, left to right */
static float sum_squares(const float *a, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += a[i] * a[i];
    return s;
}

float __vdot(float *a, float *b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

float __vsum(float *a, int n) {
    double s = 0.0;
    for (int i = 0; i < n; i++) s += (double)a[i];
    return (float)s;
}

int __vsumi(int *a, int n) {
    /* unsigned arithmetic wraps without overflow */
    unsigned int s = 0u;
    for (int i = 0; i < n; i++) s += (unsigned int)a[i];
    return (int)s;
}

float __vmean(float *a, int n) {
    if (n < 0) n = 0;
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += a[i];
    return s / (float)n; /* empty: 0/0, not a number */
}

/* divisor of the variance and covariance: n for a population, else n - 1 */
static float dof(int n, int isPopulation) {
    return isPopulation ? (float)n : (float)(n - 1);
}

float __vvar(float *a, int n, int isPopulation) {
    if (n <= 0) return NAN;
    const float mean = __vmean(a, n);
    float s = 0.0f;
    for (int i = 0; i < n; i++) {
        const float d = a[i] - mean;
        s += d * d;
    }
    return s / dof(n, isPopulation);
}

float __vstd(float *a, int n, int isPopulation) {
    return sqrtf(__vvar(a, n, isPopulation));
}

float __vcov(float *a, float *b, int n, int isPopulation) {
    if (n <= 0) return NAN;
    const float ma = __vmean(a, n), mb = __vmean(b, n);
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += (a[i] - ma) * (b[i] - mb);
    return s / dof(n, isPopulation);
}

float __vcorrcoef(float *a, float *b, int n) {
    const float cov = __vcov(a, b, n, 0);
    const float sa = __vstd(a, n, 0), sb = __vstd(b, n, 0);
    return cov / (sa * sb);
}

float __vrms(float *a, int n) {
    if (n < 0) n = 0;
    return sqrtf(sum_squares(a, n) / (float)n);
}

float __venergy(float *a, int n) {
    return sum_squares(a, n);
}

float __vnorm(float *a, int n) {
    return sqrtf(sum_squares(a, n));
}

float __vzcr(float *a, int n) {
    if (!a || n <= 0) return 0.0f;
    int count = 0;
    for (int i = 1; i < n; i++)
        if (a[i - 1] * a[i] < 0.0f) count++;
    return (float)((double)count / (double)n);
}

float __vmedian(float *a, int n) {
    if (!a || n <= 0) return 0.0f;
    if (n == 1) return a[0];
    if (n == 2) return (a[0] + a[1]) * 0.5f;
    float *sorted = __vnew(n, NULL);
    if (!sorted) return NAN;
    __vsort(a, n, 0, sorted);
    const float m = (n % 2) ? sorted[n / 2] : __vmean(sorted + n / 2 - 1, 2);
    free(sorted);
    return m;
}

/* ---- extremes ----------------------------------------------------------- */

/* The running extreme starts at element 0 and is replaced only by a strictly
 * smaller (larger) element: ties keep the first index and a NaN never wins
 * (nor loses, when it is element 0). */
#define VECTOR_EXTREME(name, T, VAL, BETTER)                 \
    int name(T *a, int n, T *value) {                        \
        if (!a || n <= 0) return -1;                         \
        int best = 0;                                        \
        T bv = VAL(a[0]);                                    \
        for (int i = 1; i < n; i++) {                        \
            const T v = VAL(a[i]);                           \
            if (v BETTER bv) {                               \
                bv = v;                                      \
                best = i;                                    \
            }                                                \
        }                                                    \
        if (value) *value = bv;                              \
        return best;                                         \
    }

#define SAME(x) (x)
VECTOR_EXTREME(__vmin, float, SAME, <)
VECTOR_EXTREME(__vmax, float, SAME, >)
VECTOR_EXTREME(__vmini, int, SAME, <)
VECTOR_EXTREME(__vmaxi, int, SAME, >)
VECTOR_EXTREME(__vminabs, float, fabsf, <)
VECTOR_EXTREME(__vmaxabs, float, fabsf, >)
#undef SAME
#undef VECTOR_EXTREME

/* ---- scaling ------------------------------------------------------------ */
/* Each function reads all its statistics before writing, so out may be a. */

/* Minimum and max - min of a; 0 (scale nothing) when max <= min. */
static int value_range(float *a, int n, float *mn, float *range) {
    float mx = 0.0f; /* written by __vmax for n > 0; set so the compiler sees it */
    __vmin(a, n, mn);
    __vmax(a, n, &mx);
    if (mx <= *mn) return 0;
    *range = mx - *mn;
    return 1;
}

void __vminmaxscale(float *a, int n, float *out) {
    if (n <= 0) return;
    float mn = 0.0f, range = 0.0f;
    if (!value_range(a, n, &mn, &range)) return;
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = (a[i] - mn) / range;
}

void __vmaxabsscale(float *a, int n, float *out) {
    if (n <= 0) return;
    float mx = 0.0f;
    __vmaxabs(a, n, &mx);
    if (mx == 0.0f) return;
    __vdiv_value(a, n, out, mx);
}

void __vcenterscale(float *a, int n, float *out) {
    if (n <= 0) return;
    const float mean = __vmean(a, n);
    __vsub_value(a, n, out, mean);
}

void __vmeanscale(float *a, int n, float *out) {
    if (n <= 0) return;
    float mn = 0.0f, range = 0.0f;
    if (!value_range(a, n, &mn, &range)) return;
    const float mean = __vmean(a, n);
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = (a[i] - mean) / range;
}

void __vstandscale(float *a, int n, int isPopulation, float *out) {
    if (n <= 0) return;
    const float sd = __vstd(a, n, isPopulation);
    if (sd == 0.0f) return;
    const float mean = __vmean(a, n);
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = (a[i] - mean) / sd;
}

/* Quantile num/den of ascending a, read by position with m = n + 1. */
static float position_quantile(const float *a, int n, int num, int den) {
    const long long fm = (long long)num * (n + 1);
    const long long p = fm / den - 1;
    if (p < 0) return 0.0f;
    if (fm % den == 0) return a[p];
    return (a[p] + a[p + 1]) * 0.5f;
}

void __vrobustscale(float *a, int n, float *out) {
    /* Below three samples the upper quartile would be read past the end. */
    if (n < 3) return;
    const float med = position_quantile(a, n, 1, 2);
    const float q1 = position_quantile(a, n, 1, 4);
    const float q3 = position_quantile(a, n, 3, 4);
    if (q3 <= q1) return;
    const float iqr = q3 - q1;
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = (a[i] - med) / iqr;
}

void __varctanscale(float *a, int n, float *out) {
    if (n <= 0) return;
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = (float)((double)atanf(a[i]) / HALF_PI);
}

void __vnormalize(float *a, int n, int normType, float *out, float p) {
    if (n <= 0) return;
    float norm = 0.0f;
    if (normType == 0) {
        float s = 0.0f;
        if (p == 1.0f) {
            for (int i = 0; i < n; i++) s += fabsf(a[i]);
            norm = s;
        } else if (p == 2.0f) {
            norm = sqrtf(sum_squares(a, n));
        } else {
            for (int i = 0; i < n; i++) s += powf(fabsf(a[i]), p);
            norm = powf(s, 1.0f / p);
        }
    } else if (normType == 1) {
        __vmaxabs(a, n, &norm);
    } else {
        __vminabs(a, n, &norm);
    }
    if (norm == 0.0f) return;
    __vdiv_value(a, n, out, norm);
}
