/*
 * fft_kernel_body.h - the vector form of the radix-2 kernel, written once and
 * included by fft_kernels.c for each vector width.  The includer defines:
 *
 *   VT          vector type of W floats        W, LOGW   lanes and log2(lanes)
 *   ATTR        function attributes (the target instruction set)
 *   NAME(x)     x with the form's suffix
 *   LD, ST      unaligned load and store        ADD, SUB, MUL   lane-wise
 *   BCAST(x)    every lane x                    ZERO()          every lane +0
 *   NEG(v)      sign bit of every lane flipped (what unary minus does)
 *   TRANSPOSE(R) transpose of the W x W matrix whose rows are R[0..W-1]
 *
 * and finds them undefined again afterwards, ready for the next form.
 *
 * Each butterfly is the portable kernel's, lane by lane:
 *     pr = wr*br - wi*bi,  pi = wi*br + wr*bi,  b = u - p,  u = u + p,
 * with no operation added, dropped, fused or reordered, so every lane gets
 * the bits the portable kernel gives that element.  Only the order in which
 * independent butterflies run differs:
 *
 *   1. First pass: the bit-reversal permutation fused with stages 1..LOGW.
 *      Input elements i + m*N/W (m = 0..W-1) form one W-point group of the
 *      permuted sequence, element rev(m) of group rev(i).  W consecutive i
 *      are loaded as W vectors, one per m, so the group's butterflies are
 *      whole-vector operations (lane l = group of i + l); a transpose then
 *      gives each group as one vector, stored at the group's place.
 *   2. Stages with half span below BLOCK, block by block, so that a block
 *      stays in the first-level cache through all of them.
 *   3. The remaining stages over the whole array.
 *   Steps 2 and 3 run two stages per pass over memory (a radix-4 pass doing
 *   the four butterflies of stage s and s+1 in registers), with one single
 *   stage first when their number is odd.
 */

#define BFLY(xr, xi, zr, zi, wr, wi)                 \
    do {                                             \
        VT pr_ = SUB(MUL(wr, zr), MUL(wi, zi));      \
        VT pi_ = ADD(MUL(wi, zr), MUL(wr, zi));      \
        zr = SUB(xr, pr_);                           \
        zi = SUB(xi, pi_);                           \
        xr = ADD(xr, pr_);                           \
        xi = ADD(xi, pi_);                           \
    } while (0)

/* The first pass with which inputs exist as compile-time constants (the
 * dispatcher below calls it with literal flags), so that its loop carries no
 * tests and the compiler can keep the group in registers. */
__attribute__((always_inline)) ATTR static inline void NAME(first_pass_body)(
    const FFTKernelTables *t, const float *re, const float *win, const float *im, float *restrict yr,
    float *restrict yi, const int hasRe, const int hasWin, const int hasIm, const int neg) {
    const size_t q = ((size_t)1 << t->radix2Exp) >> LOGW;
    const int *rev = t->bitReverse;
    const float *sc = t->stageCos, *ss = t->stageSin;
    for (size_t i0 = 0; i0 < q; i0 += W) {
        VT R[W], I[W];
#pragma GCC unroll 8
        for (int m = 0; m < W; m++) {
            /* rev(m) on LOGW bits: position of input row m in the group. */
            int k = 0;
            for (int b = 0; b < LOGW; b++) k |= ((m >> b) & 1) << (LOGW - 1 - b);
            const size_t off = (size_t)m * q + i0;
            VT r = hasRe ? LD(re + off) : ZERO();
            if (hasWin) r = MUL(r, LD(win + off));
            VT v = hasIm ? LD(im + off) : ZERO();
            if (neg) v = NEG(v);
            R[k] = r;
            I[k] = v;
        }
        /* Stages 1..LOGW inside the group, half span h = 2^s.  The loops are
         * bounded by the stage count and by g + 2h <= W, so that the compiler,
         * unrolling them, sees every index g + h + j stay below W. */
#pragma GCC unroll 8
        for (int s = 0; s < LOGW; s++) {
            const int h = 1 << s;
#pragma GCC unroll 8
            for (int j = 0; j < h; j++) {
                const VT wr = BCAST(sc[h - 1 + j]), wi = BCAST(ss[h - 1 + j]);
#pragma GCC unroll 8
                for (int g = 0; g + 2 * h <= W; g += 2 * h)
                    BFLY(R[g + j], I[g + j], R[g + h + j], I[g + h + j], wr, wi);
            }
        }
        /* Group rev(i) on radix2Exp - LOGW bits starts at rev(i) on
         * radix2Exp bits: i < N/W, so the low LOGW bits of the latter are 0. */
        TRANSPOSE(R);
        TRANSPOSE(I);
#pragma GCC unroll 8
        for (int l = 0; l < W; l++) {
            const size_t at = (size_t)rev[i0 + l];
            ST(yr + at, R[l]);
            ST(yi + at, I[l]);
        }
    }
}

ATTR static void NAME(first_pass)(const FFTKernelTables *t, const float *re, const float *win, const float *im,
                                  int neg, float *yr, float *yi) {
    /* The window comes only with a real frame (the STFT's case). */
    if (win && re && !im && !neg) NAME(first_pass_body)(t, re, win, NULL, yr, yi, 1, 1, 0, 0);
    else if (win) NAME(first_pass_body)(t, re, win, im, yr, yi, re != NULL, 1, im != NULL, neg);
    else if (re && im && !neg) NAME(first_pass_body)(t, re, NULL, im, yr, yi, 1, 0, 1, 0);
    else if (re && im) NAME(first_pass_body)(t, re, NULL, im, yr, yi, 1, 0, 1, 1);
    else if (re && !neg) NAME(first_pass_body)(t, re, NULL, NULL, yr, yi, 1, 0, 0, 0);
    else NAME(first_pass_body)(t, re, NULL, im, yr, yi, re != NULL, 0, im != NULL, neg);
}

/* One stage of half span h (a multiple of W) over len elements. */
ATTR static void NAME(radix2)(float *restrict yr, float *restrict yi, size_t len, size_t h, const float *sc,
                              const float *ss) {
    const float *c = sc + h - 1, *s = ss + h - 1;
    for (size_t g = 0; g < len; g += 2 * h) {
        float *xr = yr + g, *xi = yi + g;
        for (size_t j = 0; j < h; j += W) {
            VT r0 = LD(xr + j), i0 = LD(xi + j), r1 = LD(xr + h + j), i1 = LD(xi + h + j);
            const VT wr = LD(c + j), wi = LD(s + j);
            BFLY(r0, i0, r1, i1, wr, wi);
            ST(xr + j, r0);
            ST(xi + j, i0);
            ST(xr + h + j, r1);
            ST(xi + h + j, i1);
        }
    }
}

/* Stages of half span h and 2h (h a multiple of W) over len elements: in a
 * group of 4h, quarters Q0..Q3 at offsets 0, h, 2h, 3h; stage h pairs Q0-Q1
 * and Q2-Q3 with twiddle j, stage 2h pairs Q0-Q2 with twiddle j and Q1-Q3
 * with twiddle h + j. */
ATTR static void NAME(radix4)(float *restrict yr, float *restrict yi, size_t len, size_t h, const float *sc,
                              const float *ss) {
    const float *c1 = sc + h - 1, *s1 = ss + h - 1;
    const float *c2 = sc + 2 * h - 1, *s2 = ss + 2 * h - 1;
    for (size_t g = 0; g < len; g += 4 * h) {
        float *xr = yr + g, *xi = yi + g;
        for (size_t j = 0; j < h; j += W) {
            VT r0 = LD(xr + j), i0 = LD(xi + j);
            VT r1 = LD(xr + h + j), i1 = LD(xi + h + j);
            VT r2 = LD(xr + 2 * h + j), i2 = LD(xi + 2 * h + j);
            VT r3 = LD(xr + 3 * h + j), i3 = LD(xi + 3 * h + j);
            VT wr = LD(c1 + j), wi = LD(s1 + j);
            BFLY(r0, i0, r1, i1, wr, wi);
            BFLY(r2, i2, r3, i3, wr, wi);
            wr = LD(c2 + j);
            wi = LD(s2 + j);
            BFLY(r0, i0, r2, i2, wr, wi);
            wr = LD(c2 + h + j);
            wi = LD(s2 + h + j);
            BFLY(r1, i1, r3, i3, wr, wi);
            ST(xr + j, r0);
            ST(xi + j, i0);
            ST(xr + h + j, r1);
            ST(xi + h + j, i1);
            ST(xr + 2 * h + j, r2);
            ST(xi + 2 * h + j, i2);
            ST(xr + 3 * h + j, r3);
            ST(xi + 3 * h + j, i3);
        }
    }
}

/* Stages first..last (half span 2^(s-1)) over len elements. */
ATTR static void NAME(stages)(float *yr, float *yi, size_t len, int first, int last, const float *sc,
                              const float *ss) {
    if (first > last) return;
    if ((last - first + 1) % 2) {
        NAME(radix2)(yr, yi, len, (size_t)1 << (first - 1), sc, ss);
        first++;
    }
    for (; first < last; first += 2) NAME(radix4)(yr, yi, len, (size_t)1 << (first - 1), sc, ss);
}

/* Needs N >= W * W (the first pass takes W rows of W elements). */
ATTR static void NAME(kernel)(const FFTKernelTables *t, const float *re, const float *win, const float *im, int neg,
                              float *yr, float *yi) {
    const int e = t->radix2Exp;
    const size_t n = (size_t)1 << e;
    NAME(first_pass)(t, re, win, im, neg, yr, yi);
    const int blockExp = e < BLOCK_EXP ? e : BLOCK_EXP;
    const size_t block = (size_t)1 << blockExp;
    for (size_t o = 0; o < n; o += block)
        NAME(stages)(yr + o, yi + o, block, LOGW + 1, blockExp, t->stageCos, t->stageSin);
    NAME(stages)(yr, yi, n, blockExp + 1, e, t->stageCos, t->stageSin);
}

#undef BFLY
#undef VT
#undef W
#undef LOGW
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef SUB
#undef MUL
#undef BCAST
#undef ZERO
#undef NEG
#undef TRANSPOSE
