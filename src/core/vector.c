/*
 * vector.c - array primitives of the transform core: allocation, element-wise
 * product, quotient and power, evenly spaced values, repeated differences,
 * the normalised sinc, gcd, and in-place signal padding with five boundary
 * rules (constant, reflect, wrap, symmetric, edge).
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "varelo_core.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

/* The caller owns the result and releases it with free. A negative length is treated as 0, and
   NULL comes back only when the allocation fails. */
float *__vnew(int length, float *value) {
    if (length < 0) length = 0;
    /* calloc(0) may return NULL; keep one element so callers always get an
     * array to free. */
    float *arr = (float *)calloc(length > 0 ? (size_t)length : 1, sizeof(float));
    if (!arr) return NULL;
    /* calloc has already zeroed the array, so a missing or zero value needs no fill. */
    if (value && *value != 0.0f) {
        const float v = *value;
        for (int i = 0; i < length; i++) arr[i] = v;
    }
    return arr;
}

/* With a NULL out the product overwrites a. Each element is read before its slot is written, so
   out may also be a or b itself. */
void __vmul(float *a, float *b, int length, float *out) {
    if (!out) out = a;
    for (int i = 0; i < length; i++) out[i] = a[i] * b[i];
}

/* Same in-place convention as __vmul. Divisors are not checked, so a zero in b gives an infinity
   or NaN under IEEE arithmetic. */
void __vdiv(float *a, float *b, int length, float *out) {
    if (!out) out = a;
    for (int i = 0; i < length; i++) out[i] = a[i] / b[i];
}

void __vpow(float *arr, int length, float *out, float exponent) {
    if (!out) out = arr;
    for (int i = 0; i < length; i++) out[i] = powf(arr[i], exponent);
}

/* A nonzero type leaves stop out, while type 0 ends on it. Four points from 0 to 1 give 0, 0.25,
   0.5, 0.75 in the first case and 0, 1/3, 2/3, 1 in the second. */
float *__vlinspace(int length, int type, float start, float stop) {
    float *arr = __vnew(length, NULL);
    if (!arr) return NULL;
    const float range = stop - start;
    float step;
    if (type != 0) {
        if (length <= 0) return arr;
        step = range / (float)length;
    } else {
        if (length <= 0) return arr;
        /* A single point would make the divisor length - 1 zero. */
        if (length == 1) {
            arr[0] = start;
            return arr;
        }
        step = range / (float)(length - 1);
    }
    for (int i = 0; i < length; i++) arr[i] = (float)i * step + start;
    return arr;
}

/* Each pass shortens the valid result by one and leaves the tail as it was. Order 2 on 1, 4, 9, 16
   gives 3, 5, 7, 16 and then 2, 2, 7, 16, of which the first two are second differences. out needs
   room for length floats. */
void __vdiff(float *arr, int length, int *order, float *out) {
    if (!out) return;
    int ord = order ? *order : 1;
    if (length <= 0) return;
    /* memmove allows out to be arr or overlap it. An order of 0 or less ends here with a plain
       copy. */
    memmove(out, arr, (size_t)length * sizeof(float));
    int passes = ord < length - 1 ? ord : length - 1;
    for (int p = 1; p <= passes; p++)
        for (int i = 0; i <= length - 1 - p; i++) out[i] = out[i + 1] - out[i];
}

void __vsinc(float *arr, int length, float *out) {
    if (!out) out = arr;
    for (int i = 0; i < length; i++) {
        float a = (float)((double)arr[i] * M_PI);
        /* The limit of sin(a)/a at zero is 1; dividing there would give 0/0. */
        out[i] = fabs((double)a) < 1e-9 ? 1.0f : sinf(a) / a;
    }
}

/* Euclid's algorithm; b must be nonzero on entry. For 12 and 18 the pairs run (12, 18), (18, 12),
   (12, 6), and 6 is returned. */
int util_gcd(int a, int b) {
    for (;;) {
        int r = a % b;
        if (r == 0) return b;
        a = b;
        b = r;
    }
}

/* ---- padding ---------------------------------------------------------- */

/* Sample index of the pad position at distance m (>= 1) from the signal, for
 * the left pad; the right pad mirrors it (n - 1 - index), except for wrap. */
static int reflect_index(int m, int n) {
    /* The edge sample is not repeated, so the pattern has period 2(n - 1). With n = 4, m = 1 to 6
       gives 1, 2, 3, 2, 1, 0. n must be at least 2, or the modulus is zero. */
    int period = 2 * (n - 1);
    int r = m % period;
    if (r > n - 1) r = period - r;
    return r;
}

static int symmetric_index(int m, int n) {
    /* Here the edge sample is repeated, giving period 2n. With n = 3, m = 1 to 6 gives 0, 1, 2, 2,
       1, 0. */
    int q = (m - 1) % (2 * n);
    if (q >= n) q = 2 * n - 1 - q;
    return q;
}

/* rule: 2 reflect, 3 wrap, 4 symmetric, 5 edge.  s points at the signal. */
static void pad_left_rule(float *s, int n, int left, int rule) {
    for (int m = 1; m <= left; m++) {
        int idx;
        switch (rule) {
        case 2: idx = reflect_index(m, n); break;
        /* The outer modulo turns n into 0 when m is a multiple of n: for n = 4, m = 1 gives 3 and
           m = 4 gives 0. */
        case 3: idx = (n - m % n) % n; break;
        case 4: idx = symmetric_index(m, n); break;
        default: idx = 0; break;
        }
        /* idx stays within the signal, so padded values are never read back and pads longer than
           the signal work. */
        s[-m] = s[idx];
    }
}

static void pad_right_rule(float *s, int n, int right, int rule) {
    for (int m = 1; m <= right; m++) {
        int idx;
        switch (rule) {
        case 2: idx = n - 1 - reflect_index(m, n); break;
        case 3: idx = (m - 1) % n; break;
        case 4: idx = n - 1 - symmetric_index(m, n); break;
        default: idx = n - 1; break;
        }
        s[n - 1 + m] = s[idx];
    }
}

/* arr must already hold the signal at offset left, with room for left + n + right floats. A pad
   size of 0 or less skips that side. */
static void pad_rule(float *arr, int n, int left, int right, int rule) {
    if (n < 1 || (rule != 5 && n == 1)) return; /* reflect, wrap and symmetric need two samples */
    if (left > 0) pad_left_rule(arr + left, n, left, rule);
    if (right > 0) pad_right_rule(arr + (left > 0 ? left : 0), n, right, rule);
}

/* Same layout as pad_rule, but the signal is never read, so n may be 0. */
void __vpad_center1(float *arr, int n, int left, int right, float leftValue, float rightValue) {
    for (int i = 0; i < left; i++) arr[i] = leftValue;
    int base = (left > 0 ? left : 0) + n;
    for (int i = 0; i < right; i++) arr[base + i] = rightValue;
}
void __vpad_center2(float *arr, int n, int left, int right) { pad_rule(arr, n, left, right, 2); }
void __vpad_center3(float *arr, int n, int left, int right) { pad_rule(arr, n, left, right, 3); }
void __vpad_center4(float *arr, int n, int left, int right) { pad_rule(arr, n, left, right, 4); }
void __vpad_center5(float *arr, int n, int left, int right) { pad_rule(arr, n, left, right, 5); }

void __vpad_left1(float *arr, int n, int left, int value) {
    (void)n;
    for (int i = 0; i < left; i++) arr[i] = (float)value;
}
/* The left-only forms expect the signal to start at arr[left]. */
void __vpad_left2(float *arr, int n, int left) { pad_rule(arr, n, left, 0, 2); }
void __vpad_left3(float *arr, int n, int left) { pad_rule(arr, n, left, 0, 3); }
void __vpad_left4(float *arr, int n, int left) { pad_rule(arr, n, left, 0, 4); }
void __vpad_left5(float *arr, int n, int left) { pad_rule(arr, n, left, 0, 5); }

void __vpad_right1(float *arr, int n, int right, int value) {
    for (int i = 0; i < right; i++) arr[n + i] = (float)value;
}
/* With left passed as 0, the signal starts at arr[0] and the pad follows at arr[n]. */
void __vpad_right2(float *arr, int n, int right) { pad_rule(arr, n, 0, right, 2); }
void __vpad_right3(float *arr, int n, int right) { pad_rule(arr, n, 0, right, 3); }
void __vpad_right4(float *arr, int n, int right) { pad_rule(arr, n, 0, right, 4); }
void __vpad_right5(float *arr, int n, int right) { pad_rule(arr, n, 0, right, 5); }

void __vpad(void) {}
void __mpad(void) {}
