/*
 * vector_sort.c - search and sorting of the float vector library.
 *
 * Sorting is an in-place exchange sort: for each position i, every later
 * element is compared with the one now at i and swapped in when it is
 * strictly smaller (ascending) or strictly larger (descending).  Equal
 * elements and NaNs never cause a swap.  The correlated sorts repeat each
 * swap of the key on the same two positions of their companion arrays.
 */
#include <math.h>
#include <string.h>

#include "varelo_aux.h"

/* ---- search ------------------------------------------------------------- */

int __vindex(float *a, int n, float v) {
    if (!a) return -1;
    for (int i = 0; i < n; i++)
        if (fabs((double)a[i] - (double)v) < 1e-6) return i;
    return -1;
}

int __vhas(float *a, int n, float v) {
    return __vindex(a, n, v) >= 0;
}

int __vindexi(int *a, int n, int v) {
    if (!a) return -1;
    for (int i = 0; i < n; i++)
        if (a[i] == v) return i;
    return -1;
}

int __vhasi(int *a, int n, int v) {
    return __vindexi(a, n, v) >= 0;
}

/* ---- sorting ------------------------------------------------------------ */

/* Does the element at k have to move in front of the one at i? */
static inline int exchange_needed(float atK, float atI, int isDescending) {
    return isDescending ? atK > atI : atK < atI;
}

static inline void swapf(float *arr, int i, int k) {
    const float t = arr[i];
    arr[i] = arr[k];
    arr[k] = t;
}

static inline void swapi(int *arr, int i, int k) {
    const int t = arr[i];
    arr[i] = arr[k];
    arr[k] = t;
}

/* Exchange sort of key; every swap is repeated on the companions given. */
static void exchange_sort(float *key, float *c1, float *c2, int *c3, int n, int isDescending) {
    for (int i = 0; i < n - 1; i++) {
        for (int k = i + 1; k < n; k++) {
            if (!exchange_needed(key[k], key[i], isDescending)) continue;
            swapf(key, i, k);
            if (c1) swapf(c1, i, k);
            if (c2) swapf(c2, i, k);
            if (c3) swapi(c3, i, k);
        }
    }
}

void __vsort(float *a, int n, int isDescending, float *out) {
    if (n <= 0) return;
    if (!out) out = a;
    if (out != a) memmove(out, a, (size_t)n * sizeof(float));
    exchange_sort(out, NULL, NULL, NULL, n, isDescending);
}

void __vsorti(int *a, int n, int isDescending, int *out) {
    if (n <= 0) return;
    if (!out) out = a;
    if (out != a) memmove(out, a, (size_t)n * sizeof(int));
    for (int i = 0; i < n - 1; i++) {
        for (int k = i + 1; k < n; k++) {
            if (isDescending ? out[k] > out[i] : out[k] < out[i]) swapi(out, i, k);
        }
    }
}

void __vcorrsort(float *key, float *arr1, float *arr2, int n, int isDescending) {
    exchange_sort(key, arr1, arr2, NULL, n, isDescending);
}

void __vcorrsort1(float *key, float *arr1, float *arr2, int *arr3, int n, int isDescending) {
    exchange_sort(key, arr1, arr2, arr3, n, isDescending);
}
