/*
 * vector_gen.c - generation, copying, selection, conversion and the debug
 * printer of the float vector library.
 */
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varelo_aux.h"

/* ---- generation --------------------------------------------------------- */

float *__vlogspace(int length, int type, float start, float stop) {
    /* The linear ramp supplies the exponents, so start and stop are powers of ten: start 0 and
       stop 2 describe values from 1 to 100. The ramp's own array is overwritten and returned. */
    float *arr = __vlinspace(length, type, start, stop);
    if (!arr) return NULL;
    for (int i = 0; i < length; i++) arr[i] = powf(10.0f, arr[i]);
    return arr;
}

/* Returns the length and stores the new array in *out only on success; every refusal returns 0 and
   leaves *out untouched. */
int __varange(float **out, float start, float stop, float step) {
    /* The negated tests also refuse NaN bounds and steps. */
    if (!out || !(start < stop) || !(step > 0.0f)) return 0;
    /* Rounding up keeps a last partial step while stop itself stays excluded: 0 to 1 by 0.3 gives
       3.33, so 4 values ending at 0.9. */
    const float count = ceilf((stop - start) / step);
    /* An empty range (a huge step) or a count beyond int allocates nothing. */
    if (!(count >= 1.0f) || count >= 2147483648.0f) return 0;
    const int len = (int)count;
    float *arr = __vnew(len, NULL);
    if (!arr) return 0;
    /* Multiplying by the index avoids the rounding error that repeated addition of step would
       build up. */
    for (int i = 0; i < len; i++) arr[i] = (float)i * step + start;
    *out = arr;
    return len;
}

void __vfill(float *a, int n, float v) {
    for (int i = 0; i < n; i++) a[i] = v;
}

void __vcopy(float *dst, float *src, int n) {
    /* The guard matters because a negative n would become a huge size_t. memmove allows dst and
       src to overlap. */
    if (n > 0) memmove(dst, src, (size_t)n * sizeof(float));
}

/* ---- selection ---------------------------------------------------------- */

/* Listed indexes must all lie in 0 .. n-1; otherwise the call is refused. */
static int listed_indexes_valid(const VectorSelector *sel, int n) {
    if (!sel->indexArr) return 0;
    for (int k = 0; k < sel->indexNum; k++)
        if (sel->indexArr[k] < 0 || sel->indexArr[k] >= n) return 0;
    return 1;
}

/* The sign of indexNum picks the mode: positive reads the listed indexes, zero copies everything,
   negative reverses. For {5, 6, 7}, the list {2, 0, 2} gives {7, 5, 7} and a negative count gives
   {7, 6, 5}. The result is a new array that the caller must free. */
float *__vget(float *a, int n, VectorSelector *selector) {
    if (!selector) return NULL;
    const int num = selector->indexNum;
    if (num > 0) {
        if (!listed_indexes_valid(selector, n)) return NULL;
        float *res = __vnew(num, NULL);
        if (!res) return NULL;
        for (int k = 0; k < num; k++) res[k] = a[selector->indexArr[k]];
        return res;
    }
    if (n < 0) n = 0;
    float *res = __vnew(n, NULL);
    if (!res) return NULL;
    if (num == 0) {
        __vcopy(res, a, n);
    } else {
        for (int k = 0; k < n; k++) res[k] = a[n - 1 - k];
    }
    return res;
}

/* Uses the same three modes as __vget, but writes into a. A refused index list leaves a unchanged. */
void __vset(float *a, int n, VectorSelector *selector, float *values) {
    if (!selector) return;
    const int num = selector->indexNum;
    if (num > 0) {
        if (!listed_indexes_valid(selector, n)) return;
        /* values is packed in list order, not indexed like a; when an index is repeated, the last
           value wins. */
        for (int k = 0; k < num; k++) a[selector->indexArr[k]] = values[k];
    } else if (num == 0) {
        __vcopy(a, values, n);
    } else {
        for (int k = 0; k < n; k++) a[n - 1 - k] = values[k];
    }
}

/* ---- conversion --------------------------------------------------------- */

void __vf2i(float *a, int n, int *out) {
    if (!a || !out) return;
    for (int i = 0; i < n; i++) {
        /* Floor rounds towards minus infinity, so -1.5 becomes -2 where a plain cast would give
           -1. */
        const float f = floorf(a[i]);
        /* Out of range and NaN give INT_MIN, as the processor's conversion
         * does, without relying on an undefined C conversion. */
        out[i] = (f >= -2147483648.0f && f < 2147483648.0f) ? (int)f : INT_MIN;
    }
}

void __vi2f(int *a, int n, float *out) {
    if (!a || !out) return;
    for (int i = 0; i < n; i++) out[i] = (float)a[i];
}

void __vrepeat(float *a, int n, int times, float *out) {
    if (!out || n <= 0 || times <= 0) return;
    /* out needs room for n * times floats and must not overlap a, since memcpy is used. */
    for (int t = 0; t < times; t++) memcpy(out + (size_t)t * (size_t)n, a, (size_t)n * sizeof(float));
}

void __vconcat(float *a, float *b, int na, int nb, float *out) {
    if (!out) return;
    /* na is also the offset at which b is placed, so a negative value must become 0. */
    if (na < 0) na = 0;
    if (na > 0) memcpy(out, a, (size_t)na * sizeof(float));
    if (nb > 0) memcpy(out + na, b, (size_t)nb * sizeof(float));
}

/* ---- debug printing ----------------------------------------------------- */

void __vdebug(float *a, int n, int isVerbose) {
    if (n < 0) n = 0;
    if (isVerbose) {
        printf("vector is:\n\t");
        for (int i = 0; i < n; i++) printf("%d:%f ,", i, (double)a[i]);
        return;
    }
    printf("vector([");
    for (int i = 0; i < n - 1; i++) printf("%f, ", (double)a[i]);
    /* The last element is printed apart from the loop so that no comma follows it. */
    if (n > 0) printf("%f", (double)a[n - 1]);
    printf("])\n");
}
