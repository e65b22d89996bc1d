/*
 * filter.c - linear-phase FIR design by the window method and direct-form
 * filtering.
 *
 * The four ideal kernels turn sample positions (relative to the filter
 * centre) into the unwindowed impulse response of a low-pass, high-pass,
 * band-pass or band-stop filter, all built from the normalised sinc.
 * filterDesign_fir2 windows such a response and normalises its gain;
 * filterDesign_fir1 builds the window from a window-type code first.
 * Frequencies are normalised so that 1.0 is the Nyquist frequency.
 */
#define _GNU_SOURCE /* sincosf */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varelo_aux.h"

/* 2*pi in double; angles are formed in double and rounded to float. */
static const double kTwoPi = 6.283185307179586;

static int cutoff_ok(float fc) { return fc > 0.0f && fc < 1.0f; }

static int band_ok(float f1, float f2) { return cutoff_ok(f1) && cutoff_ok(f2) && f1 < f2; }

/* Low-pass kernel without the cutoff test: out[i] = fc * sinc(fc * x[i]),
 * computed as a scale, an in-place sinc and a second scale. */
static void lowpass_kernel(const float *x, int n, float *out, float fc) {
    for (int i = 0; i < n; i++) out[i] = fc * x[i];
    __vsinc(out, n, NULL);
    for (int i = 0; i < n; i++) out[i] = out[i] * fc;
}

/* New array holding a copy of the n values of x (at least one element). */
static float *copy_of(const float *x, int n) {
    float *c = __vnew(n, NULL);
    if (c && n > 0) memcpy(c, x, (size_t)n * sizeof(float));
    return c;
}

void __vsinc_low(float *x, int n, float *out, float fc) {
    if (!cutoff_ok(fc)) return;
    if (!out) out = x;
    lowpass_kernel(x, n, out, fc);
}

void __vsinc_high(float *x, int n, float *out, float fc) {
    if (!cutoff_ok(fc)) return;
    if (n % 2 == 0) {
        printf("high coeff must odd!!!\n");
        return;
    }
    if (!out) out = x;
    float *allpass = __vnew(n, NULL);
    if (!allpass) return;
    __vsinc(x, n, allpass);
    lowpass_kernel(x, n, out, fc);
    /* Spectral inversion: all-pass minus low-pass. */
    for (int i = 0; i < n; i++) out[i] = allpass[i] - out[i];
    free(allpass);
}

void __vsinc_bandpass(float *x, int n, float *out, float f1, float f2) {
    if (!band_ok(f1, f2)) return;
    if (!out) out = x;
    float *upper = copy_of(x, n);
    if (!upper) return;
    lowpass_kernel(upper, n, upper, f2);
    if (out != x && n > 0) memcpy(out, x, (size_t)n * sizeof(float));
    lowpass_kernel(out, n, out, f1);
    for (int i = 0; i < n; i++) out[i] = upper[i] - out[i];
    free(upper);
}

void __vsinc_stop(float *x, int n, float *out, float f1, float f2) {
    if (!band_ok(f1, f2)) return;
    if (n % 2 == 0) {
        printf("stop coeff must odd!!!\n");
        return;
    }
    if (!out) out = x;
    float *upper = copy_of(x, n);
    float *lower = copy_of(x, n);
    if (!upper || !lower) {
        free(upper);
        free(lower);
        return;
    }
    lowpass_kernel(upper, n, upper, f2);
    lowpass_kernel(lower, n, lower, f1);
    __vsinc(x, n, out);
    for (int i = 0; i < n; i++) out[i] = out[i] - upper[i] + lower[i];
    free(upper);
    free(lower);
}

/* Divides the taps by the magnitude of their response at the normalised
 * frequency e (1 = Nyquist). */
static void normalise_at(float *h, int taps, float e) {
    float re = 0.0f, im = 0.0f;
    const double half = (double)(e * 0.5f);
    for (int i = 0; i < taps; i++) {
        float s, c;
        float theta = (float)((double)i * kTwoPi * half);
        sincosf(theta, &s, &c);
        re += h[i] * c;
        im += h[i] * s;
    }
    im = -im;
    __vdiv_value(h, taps, NULL, sqrtf(re * re + im * im));
}

float *filterDesign_fir2(int order, float *cutoffs, int filterType, float *window, int *noScale) {
    if ((filterType == 1 || filterType == 3) && order % 2 != 0) {
        printf("high or stop order must even!!!\n");
        return NULL;
    }
    if (!window) return NULL; /* the design needs a window */

    const int taps = order + 1;
    const int half = order / 2;
    float *h = __vlinspace(taps, 0, (float)-half, (float)half);
    if (!h) return NULL;

    switch (filterType) {
    case 0: __vsinc_low(h, taps, NULL, cutoffs[0]); break;
    case 1: __vsinc_high(h, taps, NULL, cutoffs[0]); break;
    case 2: __vsinc_bandpass(h, taps, NULL, cutoffs[0], cutoffs[1]); break;
    case 3: __vsinc_stop(h, taps, NULL, cutoffs[0], cutoffs[1]); break;
    default: break; /* unknown type: the grid itself is windowed */
    }
    __vmul(h, window, taps, NULL);

    __vdebug(h, taps, 1);
    printf("\n\n");

    if (noScale && *noScale != 0) return h;

    if (filterType == 0 || filterType == 3) {
        /* unit gain at DC */
        __vdiv_value(h, taps, NULL, __vsum(h, taps));
    } else {
        float e = 0.0f;
        if (filterType == 1) e = 1.0f;                                     /* Nyquist */
        else if (filterType == 2) e = (cutoffs[0] + cutoffs[1]) * 0.5f;    /* band centre */
        normalise_at(h, taps, e);
    }
    return h;
}

float *filterDesign_fir1(int order, float *cutoffs, int filterType, int *windowType, float *param, int *noScale) {
    if ((filterType == 1 || filterType == 3) && order % 2 != 0) {
        printf("high or stop order must even!!!\n");
        return NULL;
    }
    const int len = order + 1;
    float *window;
    if (!windowType) {
        window = window_createHamm(len, 0);
    } else if (*windowType == 0) {
        float one = 1.0f;
        window = __vnew(len, &one);
    } else if (*windowType >= 1 && *windowType <= 13) {
        window = window_create(*windowType, len, 0, param);
    } else {
        return NULL; /* no window for this code */
    }
    if (!window) return NULL;
    float *h = filterDesign_fir2(order, cutoffs, filterType, window, noScale);
    free(window);
    return h;
}

float *filterDesign_smooth1(int order) {
    if (order % 2 == 0) {
        printf("order must odd !!!\n");
        return NULL;
    }
    float *h = __vnew(order + 1, NULL);
    if (!h) return NULL;
    const int half = order / 2;
    float s = 0.0f;
    for (int j = 1; j <= half; j++) s += (float)j * (float)j;
    /* taps half/S down to -half/S; the last one stays 0 */
    for (int i = 0; i < order; i++) h[i] = (float)(half - i) / s;
    return h;
}

float *filterDesign_mean(int n) {
    float v = (float)(1.0 / (double)n);
    return __vnew(n, &v);
}

void filterDesign_filter(float *b, float *a, float *x, int nb, int na, int nx, float *y) {
    if (nx <= 0) return;
    y[0] = nb > 0 ? b[0] * x[0] : 0.0f;
    for (int n = 1; n < nx; n++) {
        float acc = 0.0f;
        const int kb = n < nb - 1 ? n : nb - 1;
        for (int k = 0; k <= kb; k++) acc += b[k] * x[n - k];
        const int ka = n < na - 1 ? n : na - 1;
        for (int k = 1; k <= ka; k++) acc -= a[k] * y[n - k];
        y[n] = acc;
    }
}

void filterDesign_filtfilt(void) {}
