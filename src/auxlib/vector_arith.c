/*
 * vector_arith.c - element-wise arithmetic and maps of the float vector
 * library.
 *
 * Every function computes out[i] from the inputs at index i only, in
 * increasing index order, so out may be NULL (write over the first input) or
 * the input itself.  The loops are plain element-wise loops: the compiler
 * vectorises them (with a run-time overlap check) and each element is still
 * the single float operation written here.
 */
#include <math.h>

#include "varelo_aux.h"

/* ---- arithmetic --------------------------------------------------------- */

void __vadd(float *a, float *b, int n, float *out) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = a[i] + b[i];
}

void __vsub(float *a, float *b, int n, float *out) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = a[i] - b[i];
}

void __vadd_value(float *a, int n, float *out, float v) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = a[i] + v;
}

void __vsub_value(float *a, int n, float *out, float v) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = a[i] - v;
}

void __vmul_value(float *a, int n, float *out, float v) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = a[i] * v;
}

void __vdiv_value(float *a, int n, float *out, float v) {
    if (!out) out = a;
    /* A real division per element: a[i] * (1 / v) would round differently. */
    for (int i = 0; i < n; i++) out[i] = a[i] / v;
}

/* ---- maps --------------------------------------------------------------- */

void __vabs(float *a, int n, float *out) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = fabsf(a[i]);
}

void __vng(float *a, int n, float *out) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = -a[i];
}

/* One map per maths-library function; the library call is made per element. */
#define VECTOR_MAP(name, fn)                                 \
    void name(float *a, int n, float *out) {                 \
        if (!out) out = a;                                   \
        for (int i = 0; i < n; i++) out[i] = fn(a[i]);       \
    }

VECTOR_MAP(__vfloor, floorf)
VECTOR_MAP(__vceil, ceilf)
VECTOR_MAP(__vround, roundf)
VECTOR_MAP(__vcos, cosf)
VECTOR_MAP(__vsin, sinf)
VECTOR_MAP(__vtan, tanf)
VECTOR_MAP(__vacos, acosf)
VECTOR_MAP(__vasin, asinf)
VECTOR_MAP(__vatan, atanf)
VECTOR_MAP(__vexp, expf)
VECTOR_MAP(__vexp2, exp2f)
VECTOR_MAP(__vsqrt, sqrtf)
VECTOR_MAP(__vlog, logf)
VECTOR_MAP(__vlog10, log10f)
VECTOR_MAP(__vlog2, log2f)

#undef VECTOR_MAP

void __vmap(float *a, int n, float (*f)(float), float *out) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = f(a[i]);
}

void __vmap1(float *a, int n, float (*f)(float, float), float *out, float p) {
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = f(a[i], p);
}

/* ---- logarithmic compression -------------------------------------------- */

/* gamma and offset apply only when given and positive; 1 otherwise. */
static float positive_or_one(const float *p) {
    return (p && *p > 0.0f) ? *p : 1.0f;
}

void __vlog_compress(float *a, float *gamma, float *offset, int n, float *out) {
    const float g = positive_or_one(gamma), c = positive_or_one(offset);
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = logf(g * a[i] + c);
}

void __vlog10_compress(float *a, float *gamma, float *offset, int n, float *out) {
    const float g = positive_or_one(gamma), c = positive_or_one(offset);
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = log10f(g * a[i] + c);
}

void __vlog2_compress(float *a, float *gamma, float *offset, int n, float *out) {
    const float g = positive_or_one(gamma), c = positive_or_one(offset);
    if (!out) out = a;
    for (int i = 0; i < n; i++) out[i] = log2f(g * a[i] + c);
}
