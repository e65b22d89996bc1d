/*
 * util_math.c - power-of-two helpers for choosing transform lengths and the
 * gamma function by Euler's product.
 */
#include <math.h>

#include "varelo_aux.h"

/* ---- powers of two ------------------------------------------------------ */

int util_isPowerTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

/* 1 doubled once per right shift that brings n to 0.  Computed unsigned so
 * that n above 2^30 wraps (to INT_MIN) instead of overflowing. */
static unsigned int shift_power(int n) {
    unsigned int r = 1u;
    while (n) {
        n >>= 1;
        r <<= 1;
    }
    return r;
}

int util_ceilPowerTwo(int n) {
    if (n <= 0) return 1;
    if (util_isPowerTwo(n)) return n;
    return (int)shift_power(n);
}

int util_floorPowerTwo(int n) {
    if (n <= 0) return 1;
    if (util_isPowerTwo(n)) return n;
    return (int)shift_power(n >> 1);
}

int util_roundPowerTwo(int n) {
    if (n <= 0) return 1;
    if (util_isPowerTwo(n)) return n;
    long long lo = (long long)shift_power(n >> 1);
    long long hi = (long long)shift_power(n);
    /* the lower power only when strictly nearer; a tie goes up */
    return (n - lo < hi - n) ? (int)lo : (int)(unsigned int)hi;
}

int util_powerTwoBit(int n) {
    if (!util_isPowerTwo(n)) return 0;
    int k = 0;
    while (n != 1) {
        if (n & 1) return 0;
        n >>= 1;
        k++;
    }
    return k;
}

/* ---- gamma ---------------------------------------------------------------- */

/*
 * Gamma(x) follows the recurrences Gamma(x) = (x-1) Gamma(x-1) for x > 1 and
 * Gamma(x) = Gamma(x+1) / x for x < 0 down (or up) to a base value: 1 near
 * x = 1, sqrt(pi) near x = 0.5, otherwise Euler's product
 *     Gamma(1+a) = lim k^a * prod_{j<k} j / (j + a),   a = x - 1,
 * iterated until the relative change of the product is at most eps.
 *
 * The chain of recurrences is walked with two loops instead of recursion (a
 * call per unit of |x| would exhaust the stack for large arguments): the
 * first walks x to its base, the second applies the factors from the base
 * outwards, in the order the recursion would.  While |x| <= 2^24 every step
 * of the walk is exact except the last upward one (from (-1, 0) into
 * [0, 1)), so the second loop revisits the values of the first by stepping
 * back, starting from the value remembered before that last step.  Beyond
 * 2^24, x +- 1 no longer changes x; such x is a float integer.
 *
 * Euler's product stops when it is no longer finite (the pole at x = 0) or
 * after 2^24 factors, the point where a float counter stops advancing;
 * precisions below about 1e-7 may reach that limit instead of converging.
 */

#define GAMMA_MAX_STEPS 16777216.0 /* 2^24 */

/* Euler's product for 0 <= x <= 1. */
static float euler_gamma(float x, float eps) {
    if (eps >= 1.0f) return 1.0f;
    const float a = x - 1.0f;
    float k = 1.0f, p = 1.0f, prev;
    do {
        prev = p;
        p = p * k / (k + a);
        k = k + 1.0f;
    } while (!(fabsf(p - prev) / p <= eps) && isfinite(p) && k < (float)GAMMA_MAX_STEPS);
    return powf(k, a) * p;
}

float util_gamma(float *precision, float x) {
    const float eps = (precision && *precision > 0.0f) ? *precision : 1e-5f;
    if (isinf(x)) return x > 0.0f ? INFINITY : NAN;
    if (x > (float)GAMMA_MAX_STEPS) return INFINITY; /* overflows long before */
    if (x < -(float)GAMMA_MAX_STEPS) return INFINITY; /* even integer: pole */

    /* Walk down (x > 1) or up (x < 0) to the base value. */
    float y = x, before = x, base;
    long steps = 0;
    for (;;) {
        if (fabs((double)y - 1.0) < (double)eps) {
            base = 1.0f;
            break;
        }
        if (fabs((double)y - 0.5) < (double)eps) {
            base = 1.7724539f;
            break;
        }
        if (y > 1.0f) {
            y = y - 1.0f;
        } else if (y < 0.0f) {
            before = y;
            y = y + 1.0f;
        } else {
            base = euler_gamma(y, eps);
            break;
        }
        steps++;
    }

    float r = base;
    if (x > 1.0f) {
        /* Gamma(y + 1) = y * Gamma(y), from the base up to x */
        for (long s = 0; s < steps && !isinf(r); s++) {
            r = y * r;
            y = y + 1.0f;
        }
    } else if (x < 0.0f) {
        /* Gamma(y - 1) = Gamma(y) / (y - 1), from the base down to x */
        y = before;
        for (long s = 0; s < steps; s++) {
            if (s > 0) y = y - 1.0f;
            r = r / y;
        }
    }
    return r;
}

/* The same in long double. */
static long double euler_gammal(long double x, long double eps) {
    if (eps >= 1.0L) return 1.0L;
    const long double a = x - 1.0L;
    long double k = 1.0L, p = 1.0L, prev;
    do {
        prev = p;
        p = p * k / (k + a);
        k = k + 1.0L;
    } while (!(fabsl(p - prev) / p <= eps) && isfinite(p) && k < (long double)GAMMA_MAX_STEPS);
    return powl(k, a) * p;
}

long double util_gammal(long double *precision, long double x) {
    const long double eps = (precision && *precision > 0.0L) ? *precision : (long double)1e-5;
    if (isinf(x)) return x > 0.0L ? (long double)INFINITY : (long double)NAN;
    if (x > (long double)GAMMA_MAX_STEPS) return (long double)INFINITY;
    if (x < -(long double)GAMMA_MAX_STEPS) {
        /* Far below the range of the walk: a pole at an integer, otherwise
         * a value too small for long double, signed by the number of
         * negative divisors between x and [0, 1). */
        long double c = ceill(-x);
        int odd = fmodl(c, 2.0L) != 0.0L;
        if (x == floorl(x)) return (long double)INFINITY * (odd ? -1.0L : 1.0L);
        return odd ? -0.0L : 0.0L;
    }

    long double y = x, before = x, base;
    long steps = 0;
    for (;;) {
        if (fabsl(y - 1.0L) < eps) {
            base = 1.0L;
            break;
        }
        if (fabsl(y - 0.5L) < eps) {
            base = (long double)1.7724538509055159;
            break;
        }
        if (y > 1.0L) {
            y = y - 1.0L;
        } else if (y < 0.0L) {
            before = y;
            y = y + 1.0L;
        } else {
            base = euler_gammal(y, eps);
            break;
        }
        steps++;
    }

    long double r = base;
    if (x > 1.0L) {
        for (long s = 0; s < steps && !isinf(r); s++) {
            r = y * r;
            y = y + 1.0L;
        }
    } else if (x < 0.0L) {
        y = before;
        for (long s = 0; s < steps; s++) {
            if (s > 0) y = y - 1.0L;
            r = r / y;
        }
    }
    return r;
}
