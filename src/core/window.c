/*
 * window.c - analysis windows of the transform core.
 *
 * Thirteen shapes, each in a symmetric variant (isPeriodic == 0: the window of
 * length points, w[M - k] == w[k] with M = length - 1) and a periodic variant
 * (the symmetric window of length + 1 points, of which the first length are
 * used, so that it repeats seamlessly with period length before an FFT).
 *
 * Most shapes compute the first half of the points and copy it onto the
 * second half, which makes them exactly symmetric.  The arrays returned may
 * therefore hold a few more elements than asked for; only the first length
 * values are the window.
 *
 * Numerical form shared by the cosine-sum shapes: an angle (2 pi j) k / M is
 * formed in double, rounded to float, and handed to the single-precision
 * cosine.
 */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "varelo_core.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

#define TWO_PI (2.0 * M_PI)

/* Zero-filled array of n floats (n counted in size_t: the half-and-mirror
 * layouts may need slightly more than INT_MAX elements for the largest
 * lengths). */
static float *alloc_floats(size_t n) { return (float *)calloc(n, sizeof(float)); }

/* The one-point window, whatever the shape, variant and parameter. */
static float *single_point(void) {
    float *w = alloc_floats(1);
    if (w) w[0] = 1.0f;
    return w;
}

/* Number of points of the symmetric window actually computed: length, or
 * length + 1 for the periodic variant.  Returns 0 when that count cannot be
 * an int (the window could not be held by the core's int lengths anyway). */
static int point_count(int length, int isPeriodic) {
    int64_t p = (int64_t)length + (isPeriodic ? 1 : 0);
    return p > INT_MAX ? 0 : (int)p;
}

/* Common start of every shape: NULL for length <= 0 and the one-point window
 * for length 1 (in *early, with 0 returned); otherwise the number of points
 * of the symmetric window to compute. */
static int begin_shape(int length, int isPeriodic, float **early) {
    *early = NULL;
    if (length <= 0) return 0;
    if (length == 1) {
        *early = single_point();
        return 0;
    }
    return point_count(length, isPeriodic);
}

/* cos of the j-th harmonic angle (2 pi j) k / M, in single precision. */
static inline float harmonic_cos(int j, int k, int m) {
    return cosf((float)(((TWO_PI * (double)j) * (double)k) / (double)m));
}

/* Copies w[M - j] onto w[j] for j = M down to first. */
static void mirror(float *w, int m, int first) {
    for (int j = m; j >= first; j--) w[j] = w[m - j];
}

/* Shapes computed by the shared half-and-mirror scheme. */
enum half_shape {
    SHAPE_HANN,
    SHAPE_HAMMING,
    SHAPE_BLACKMAN,
    SHAPE_BARTLETT,
    SHAPE_FLATTOP,
    SHAPE_BLACKMAN_HARRIS,
    SHAPE_BLACKMAN_NUTTALL,
    SHAPE_BARTLETT_HANN
};

static float half_shape_value(enum half_shape shape, int k, int m) {
    switch (shape) {
    case SHAPE_HANN: {
        float c1 = harmonic_cos(1, k, m);
        return (float)(0.5 - 0.5 * (double)c1);
    }
    case SHAPE_HAMMING: {
        float c1 = harmonic_cos(1, k, m);
        return (float)(0.54 - 0.46 * (double)c1);
    }
    case SHAPE_BLACKMAN: {
        float c1 = harmonic_cos(1, k, m);
        float c2 = harmonic_cos(2, k, m);
        return (float)(0.42 - 0.5 * (double)c1 + 0.08 * (double)c2);
    }
    case SHAPE_BARTLETT:
        return (float)(2.0 * (double)k / (double)m);
    case SHAPE_FLATTOP: {
        float c1 = harmonic_cos(1, k, m);
        float c2 = harmonic_cos(2, k, m);
        float c3 = harmonic_cos(3, k, m);
        float c4 = harmonic_cos(4, k, m);
        return 0.21557895f - 0.41663158f * c1 + 0.277263158f * c2 - 0.083578947f * c3 + 0.006947368f * c4;
    }
    case SHAPE_BLACKMAN_HARRIS: {
        float c1 = harmonic_cos(1, k, m);
        float c2 = harmonic_cos(2, k, m);
        float c3 = harmonic_cos(3, k, m);
        return 0.35875f - 0.48829f * c1 + 0.14128f * c2 - 0.01168f * c3;
    }
    case SHAPE_BLACKMAN_NUTTALL: {
        float c1 = harmonic_cos(1, k, m);
        float c2 = harmonic_cos(2, k, m);
        float c3 = harmonic_cos(3, k, m);
        return 0.3635819f - 0.4891775f * c1 + 0.1365995f * c2 - 0.0106411f * c3;
    }
    case SHAPE_BARTLETT_HANN: {
        double x = (double)k / (double)m - 0.5;
        float c = cosf((float)(TWO_PI * x));
        return (float)(0.62 - 0.48 * fabs(x) + 0.38 * (double)c);
    }
    }
    return 0.0f;
}

static float *create_half_shape(enum half_shape shape, int length, int isPeriodic) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    int m = p - 1;
    int h = p / 2 + (p & 1); /* ceil(P / 2) */
    float *w = alloc_floats(2 * (size_t)h + 1);
    if (!w) return NULL;
    /* These three are exactly 0 at k = 0, which the calloc already holds. */
    int first = (shape == SHAPE_BLACKMAN || shape == SHAPE_BARTLETT_HANN) ? 1 : 0;
    for (int k = first; k < h; k++) w[k] = half_shape_value(shape, k, m);
    if (h <= m) mirror(w, m, h);
    return w;
}

float *window_createHann(int length, int isPeriodic) { return create_half_shape(SHAPE_HANN, length, isPeriodic); }

float *window_createHamm(int length, int isPeriodic) { return create_half_shape(SHAPE_HAMMING, length, isPeriodic); }

float *window_createBlackman(int length, int isPeriodic) {
    return create_half_shape(SHAPE_BLACKMAN, length, isPeriodic);
}

float *window_createBartlett(int length, int isPeriodic) {
    return create_half_shape(SHAPE_BARTLETT, length, isPeriodic);
}

float *window_createFlattop(int length, int isPeriodic) {
    return create_half_shape(SHAPE_FLATTOP, length, isPeriodic);
}

float *window_createBlackmanHarris(int length, int isPeriodic) {
    return create_half_shape(SHAPE_BLACKMAN_HARRIS, length, isPeriodic);
}

float *window_createBlackmanNuttall(int length, int isPeriodic) {
    return create_half_shape(SHAPE_BLACKMAN_NUTTALL, length, isPeriodic);
}

float *window_createBartlettHann(int length, int isPeriodic) {
    return create_half_shape(SHAPE_BARTLETT_HANN, length, isPeriodic);
}

/* Triangle that stays above zero at both ends: 2(k+1)/(P+1) for odd P,
 * (2k+1)/P for even P. */
float *window_createTriang(int length, int isPeriodic) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    int m = p - 1;
    int64_t b = (p & 1) ? (int64_t)p + 1 : (int64_t)p;
    float e = (p & 1) ? 1.0f : 0.5f;
    int c = (int)(b / 2);
    float *w = alloc_floats(2 * (size_t)c + 1);
    if (!w) return NULL;
    for (int k = 0; k <= c; k++) w[k] = (float)(2.0 * (double)((float)k + e) / (double)b);
    mirror(w, m, c);
    return w;
}

/* Modified Bessel function of order 0 at 2y: sum over n < 16 of (y^n / n!)^2,
 * in single precision with the factorials as float constants. */
static const float kFactorials[16] = {
    1.0f,           1.0f,            2.0f,             6.0f,              24.0f,              120.0f,
    720.0f,         5040.0f,         40320.0f,         362880.0f,         3628800.0f,         39916800.0f,
    479001600.0f,   6227020800.0f,   87178291200.0f,   1307674368000.0f,
};

static float bessel_i0_series(float y) {
    float sum = 0.0f;
    float power = 1.0f;
    for (int n = 0; n < 16; n++) {
        float term = power / kFactorials[n];
        sum += term * term;
        power *= y;
    }
    return sum;
}

float *window_createKaiser(int length, int isPeriodic, float *beta) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    float b = (beta && *beta > 0.0f) ? *beta : 5.0f;
    int m = p - 1;
    int h = p / 2 + (p & 1);
    float *w = alloc_floats(2 * (size_t)h + 1);
    if (!w) return NULL;
    float denom = bessel_i0_series(b * 0.5f);
    for (int k = 0; k < h; k++) {
        float r = (float)(2.0 * (double)k / (double)m - 1.0);
        float y = sqrtf(1.0f - r * r) * b * 0.5f;
        w[k] = bessel_i0_series(y) / denom;
    }
    if (h <= m) mirror(w, m, h);
    return w;
}

float *window_createGauss(int length, int isPeriodic, float *alpha) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    float a = (alpha && *alpha > 0.0f) ? *alpha : 2.5f;
    int m = p - 1;
    int d = p / 2 + 1; /* (P + 1) / 2 for odd P, P / 2 + 1 for even P */
    float s = (p & 1) ? 0.0f : 0.5f;
    float *w = alloc_floats(2 * (size_t)d + 1);
    if (!w) return NULL;
    float twoAlpha = 2.0f * a;
    float fm = (float)m;
    for (int i = 0; i < d; i++) {
        int n = d - 1 - i;
        float t = ((float)n - s) * twoAlpha / fm;
        w[i] = expf((float)(-0.5 * (double)t * (double)t));
    }
    mirror(w, m, d);
    return w;
}

float *window_createBohman(int length, int isPeriodic) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    int m = p - 1;
    int h = p / 2 + (p & 1);
    float *w = alloc_floats(2 * (size_t)h + 1);
    if (!w) return NULL;
    float *x = __vlinspace(p, 0, -1.0f, 1.0f);
    if (!x) {
        free(w);
        return NULL;
    }
    /* w[0] stays 0, the exact value at the edge. */
    for (int k = 1; k < h; k++) {
        float a = fabsf(x[k]);
        float angle = (float)((double)a * M_PI);
        float s = sinf(angle);
        float c = cosf(angle);
        w[k] = (float)((double)((1.0f - a) * c) + (double)s * 0.3183098861837907);
    }
    free(x);
    if (h <= m) mirror(w, m, h);
    return w;
}

float *window_createTukey(int length, int isPeriodic, float *ratio) {
    float *early;
    const int p = begin_shape(length, isPeriodic, &early);
    if (!p) return early;
    /* The comparisons are false for NaN, which takes the default as well. */
    float r = (ratio && *ratio >= 0.0f && *ratio <= 1.0f) ? *ratio : 0.5f;
    if (r == 0.0f) {
        float one = 1.0f;
        return __vnew(p, &one);
    }
    if (r == 1.0f) return window_createHann(p, 0);
    float *w = alloc_floats((size_t)p);
    if (!w) return NULL;
    float *x = __vlinspace(p, 0, 0.0f, 1.0f);
    if (!x) {
        free(w);
        return NULL;
    }
    float q = r * 0.5f;
    float upper = 1.0f - q;
    double scale = TWO_PI / (double)r;
    for (int i = 0; i < p; i++) {
        float xi = x[i];
        if (xi < q) {
            w[i] = (cosf((float)(scale * (double)(xi - q))) + 1.0f) * 0.5f;
        } else if (xi < upper) {
            w[i] = 1.0f;
        } else {
            w[i] = (cosf((float)(scale * (double)(xi - 1.0f + q))) + 1.0f) * 0.5f;
        }
    }
    free(x);
    return w;
}

float *window_create(int code, int length, int isPeriodic, float *param) {
    switch (code) {
    case 1: return window_createHann(length, isPeriodic);
    case 2: return window_createHamm(length, isPeriodic);
    case 3: return window_createBlackman(length, isPeriodic);
    case 4: return window_createKaiser(length, isPeriodic, param);
    case 5: return window_createBartlett(length, isPeriodic);
    case 6: return window_createTriang(length, isPeriodic);
    case 7: return window_createFlattop(length, isPeriodic);
    case 8: return window_createGauss(length, isPeriodic, param);
    case 9: return window_createBlackmanHarris(length, isPeriodic);
    case 10: return window_createBlackmanNuttall(length, isPeriodic);
    case 11: return window_createBartlettHann(length, isPeriodic);
    case 12: return window_createBohman(length, isPeriodic);
    case 13: return window_createTukey(length, isPeriodic, param);
    default: return NULL;
    }
}

float *window_calFFTWindow(WindowType type, int length) {
    /* The variant used before an FFT: periodic, except the triangular shapes
     * (Bartlett, triangular, Bartlett-Hann) and Bohman, which stay symmetric. */
    static const int periodic[14] = {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1};
    const unsigned code = (unsigned)type;
    if (code >= 1 && code <= 13) return window_create((int)code, length, periodic[code], NULL);
    /* Rectangular: code 0 and every unknown code (negative ones read as large
     * unsigned codes). */
    float one = 1.0f;
    return __vnew(length, &one);
}

/* Kaiser's estimates for a low-pass design with band edges f1, f2 normalised
 * to the Nyquist frequency and a stop-band attenuation in dB. */
void window_calKaiserOrder(int *order, float *beta, float f1, float f2, float attenuation) {
    /* Written as "not inside" so that NaN edges are refused as well. */
    if (!(f1 > 0.0f && f1 < 1.0f && f2 > 0.0f && f2 < 1.0f)) return;
    double a = (double)attenuation;
    float b;
    if (attenuation > 50.0f) {
        b = (float)(0.1102 * (a - 8.7));
    } else if (attenuation >= 21.0f) {
        float p = powf(attenuation - 21.0f, 0.4f);
        b = (float)(0.5842 * (double)p + 0.07886 * (a - 21.0));
    } else {
        b = 0.0f;
    }
    if (order) {
        /* 7.1785392134526775 = 2.285 pi. */
        float n = (float)((a - 7.95) / (fabs((double)f1 - (double)f2) * 7.1785392134526775));
        float up = ceilf(n);
        /* Equal band edges (or a non-finite attenuation) give no usable
         * length; the order is then left as it was. */
        if (up >= (float)INT_MIN && up < (float)INT_MAX) *order = (int)up;
    }
    if (beta) *beta = b;
}
