/*
 * aux_internal.h - helpers shared by the sources of the auxiliary library;
 * not part of its public interface.
 */
#ifndef VARELO_AUX_INTERNAL_H
#define VARELO_AUX_INTERNAL_H

#include <math.h>
#include <stddef.h>

/* Offset of element (r, c) of a row-major matrix with n columns, in size_t so
 * that M * N never overflows an int. */
#define AT(r, n, c) ((size_t)(r) * (size_t)(n) + (size_t)(c))

/* Number of elements of an M x N matrix; 0 when either side is 0 or below. */
static inline size_t elem_count(int M, int N) {
    return (M > 0 && N > 0) ? (size_t)M * (size_t)N : 0;
}

#define AUX_PI_D 3.141592653589793

/* One phase-unwrapping step: a is the new element, y the previous unwrapped
 * one.  A jump of pi or more is reduced by the multiple of 2 pi nearest to it
 * (the lower one on a tie).  The multiple k = floor(d / 2pi), rounded to
 * float first, is kept as a double: a whole number, equal to the int it
 * stands for, so huge or NaN jumps stay defined. */
static inline float unwrap_step(float a, float y) {
    const double d = (double)fabsf(a - y);
    if (d < AUX_PI_D) return a;
    const double k = (double)floorf((float)(d / (2.0 * AUX_PI_D)));
    double c = (2.0 * k) * AUX_PI_D;
    if ((double)(float)(d - c) > AUX_PI_D) c = (2.0 * k + 2.0) * AUX_PI_D;
    return a > y ? (float)((double)a - c) : (float)((double)a + c);
}

#endif /* VARELO_AUX_INTERNAL_H */
