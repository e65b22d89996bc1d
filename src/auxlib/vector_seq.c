/*
 * vector_seq.c - operations on a float vector as a sequence: lagged
 * difference, gradient, phase unwrapping, linear interpolation and the
 * running maximum and median filters.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "aux_internal.h"
#include "varelo_aux.h"

/* A null lag means 1. The first L outputs have no earlier partner and are 0: {1, 4, 9, 16} with
   lag 2 gives {0, 0, 8, 12}. */
void __vdiff2(float *a, int n, int *lag, float *out) {
    if (!out) return;
    const int L = lag ? *lag : 1;
    if (L < 1 || n <= 0) return;
    const int zeros = L < n ? L : n;
    for (int i = 0; i < zeros; i++) out[i] = 0.0f;
    for (int i = L; i < n; i++) out[i] = a[i] - a[i - L];
}

void __vgradient(float *a, int n, int edgeOrder, float *out) {
    if (!out || n < 2) return;
    out[0] = a[1] - a[0];
    for (int i = 1; i < n - 1; i++) out[i] = (a[i + 1] - a[i - 1]) * 0.5f;
    out[n - 1] = a[n - 1] - a[n - 2];
    if (edgeOrder >= 2) {
        /* Extrapolates the end slopes from their neighbours: {0, 1, 4} first gives {1, 2, 3}, then
           {0, 2, 4}. */
        out[0] = 2.0f * out[0] - out[1];
        out[n - 1] = 2.0f * out[n - 1] - out[n - 2];
    }
}

void __vunwrap(float *a, int n, float *out) {
    if (!a || n <= 0) return;
    if (!out) out = a;
    float y = a[0];
    out[0] = y;
    for (int i = 1; i < n; i++) {
        /* Each step builds on the previous output, not the previous input, so corrections carry
           forward. */
        y = unwrap_step(a[i], y);
        out[i] = y;
    }
}

void __vinterp_linear(float *x, float *y, int n, float *newX, int m, float *out) {
    if (m <= 0 || n <= 0 || !out) return;
    /* j never moves back, so newX must be ascending, as must x. Values below x[0] extend the first
       segment's line. */
    int j = 0;
    for (int k = 0; k < m; k++) {
        const float v = newX[k];
        while (j < n - 1 && v > x[j + 1]) j++;
        if (j >= n - 1) {
            /* Past the last x, this and all remaining outputs hold the final y. */
            for (; k < m; k++) out[k] = y[n - 1];
            return;
        }
        out[k] = (v - x[j]) * (y[j + 1] - y[j]) / (x[j + 1] - x[j]) + y[j];
    }
}

void __vmaxfilter(float *a, int n, int width, float *out) {
    if (width <= 0 || !out || n <= 0) return;
    const int h = width / 2;
    for (int j = 0; j < n; j++) {
        const int lo = j - h > 0 ? j - h : 0;
        /* The window runs from j - h to j + width - h - 1, so width 4 covers j - 2 to j + 1. The
           wide type prevents int overflow. */
        const long long hiWide = (long long)j + width - h - 1;
        const int hi = hiWide < n - 1 ? (int)hiWide : n - 1;
        __vmax(a + lo, hi - lo + 1, &out[j]);
    }
}

void __vmedianfilter(float *a, int n, int width, float *out) {
    if (!out || width <= 1 || width % 2 == 0 || n <= 0) return;
    const int h = width / 2;
    /* Zero padding gives every position a full window: {3, 5, 4} with width 3 becomes {0, 3, 5, 4,
       0}, with medians {3, 4, 4}. */
    float *buf = (float *)calloc((size_t)n + (size_t)width - 1, sizeof(float));
    if (!buf) return;
    memcpy(buf + h, a, (size_t)n * sizeof(float));
    for (int j = 0; j < n; j++) out[j] = __vmedian(buf + j, width);
    free(buf);
}
