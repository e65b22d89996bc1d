/*
 * resample_kernel_body.h - the vector forms of the resampler's tap sums,
 * written once and included by resample_kernels.c for each vector width.
 * The includer defines:
 *
 *   VT          vector type of W floats         W   lanes
 *   ATTR        function attributes (the target instruction set)
 *   NAME(x)     x with the form's suffix
 *   LD, ST      unaligned load and store        ADD, MUL   lane-wise
 *   BCAST(x)    every lane x                    REVERSE(v)  lanes in reverse order
 *   TRANSPOSE(R) transpose in place of the W x W matrix whose rows are R[0..W-1]
 *
 * and finds them undefined again afterwards, ready for the next form.
 *
 * Each lane is one output and gets the portable kernels' single-precision
 * operations in their order (resample_kernels.h):
 *
 *   - Tap sums (interpolating and tabulated): a group of 2 W outputs, two
 *     vectors of accumulators.  For a block of W taps every output's terms
 *     are one vector (its W taps), the vectors are transposed so that each
 *     holds one tap of W outputs, and the taps are added in tap order.
 *     Blocks stop at the shortest wing among the group; every output then
 *     finishes its remaining taps of that wing on its own.
 *   - Polyphase lanes: W outputs of one phase per vector, 1 or 4 vectors
 *     (see resample_run_polyphase_* in resample_kernels.h).
 */

/* Transposes the term vectors r[0 .. W-1] in place (r[b] = W taps of output
 * b) and adds the taps to acc, tap j being element j (forward) or W - 1 - j
 * (reverse). */
static inline ATTR VT NAME(add_taps)(VT acc, VT *r, int reverse) {
    TRANSPOSE(r);
    if (reverse)
        for (int j = W - 1; j >= 0; j--) acc = ADD(acc, r[j]);
    else
        for (int j = 0; j < W; j++) acc = ADD(acc, r[j]);
    return acc;
}

/* Interpolating wing, taps [0, count) in blocks of W: weight ld * e + lf,
 * times the sample.  Left samples are read backwards, so their vector is
 * reversed to put tap j in element j. */
static ATTR void NAME(interp_wing)(const ResampleInterpTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    VT acc0 = LD(acc), acc1 = LD(acc + W);
    VT e[2 * W];
    for (int b = 0; b < 2 * W; b++) e[b] = BCAST(left ? tp[b].el : tp[b].er);
    for (int i = 0; i < count; i += W) {
        VT t[2 * W];
        for (int b = 0; b < 2 * W; b++) {
            if (left) {
                const VT w = ADD(MUL(LD(tp[b].ld + i), e[b]), LD(tp[b].lf + i));
                t[b] = MUL(w, REVERSE(LD(tp[b].xl - i - (W - 1))));
            } else {
                const VT w = ADD(MUL(LD(tp[b].rd + i), e[b]), LD(tp[b].rf + i));
                t[b] = MUL(w, LD(tp[b].xr + i));
            }
        }
        acc0 = NAME(add_taps)(acc0, t, 0);
        acc1 = NAME(add_taps)(acc1, t + W, 0);
    }
    ST(acc, acc0);
    ST(acc + W, acc1);
}

/* Tabulated wing.  Left: weights and samples both read backwards from
 * lw - i - (W - 1) and xl - i - (W - 1), so element j is tap i + W - 1 - j
 * and the taps are added in reverse element order; no shuffle is needed. */
static ATTR void NAME(tab_wing)(const ResampleTabTaps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    VT acc0 = LD(acc), acc1 = LD(acc + W);
    for (int i = 0; i < count; i += W) {
        VT t[2 * W];
        if (left)
            for (int b = 0; b < 2 * W; b++) t[b] = MUL(LD(tp[b].lw - i - (W - 1)), LD(tp[b].xl - i - (W - 1)));
        else
            for (int b = 0; b < 2 * W; b++) t[b] = MUL(LD(tp[b].rw + i), LD(tp[b].xr + i));
        acc0 = NAME(add_taps)(acc0, t, left);
        acc1 = NAME(add_taps)(acc1, t + W, left);
    }
    ST(acc, acc0);
    ST(acc + W, acc1);
}

static ATTR void NAME(interp_group)(const ResampleInterpTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, 2 * W, minL, minR);
    float acc[2 * W];
    for (int b = 0; b < 2 * W; b++) acc[b] = out[b];
    const int vl = minL & ~(W - 1), vr = minR & ~(W - 1);
    NAME(interp_wing)(tp, 1, vl, acc);
    for (int b = 0; b < 2 * W; b++) acc[b] = interp_left(&tp[b], vl, acc[b]);
    NAME(interp_wing)(tp, 0, vr, acc);
    for (int b = 0; b < 2 * W; b++) out[b] = interp_right(&tp[b], vr, acc[b]);
}

static ATTR void NAME(tab_group)(const ResampleTabTaps *tp, float *out) {
    int minL, minR;
    SHORTEST_WINGS(tp, 2 * W, minL, minR);
    float acc[2 * W];
    for (int b = 0; b < 2 * W; b++) acc[b] = out[b];
    const int vl = minL & ~(W - 1), vr = minR & ~(W - 1);
    NAME(tab_wing)(tp, 1, vl, acc);
    for (int b = 0; b < 2 * W; b++) acc[b] = tab_left(&tp[b], vl, acc[b]);
    NAME(tab_wing)(tp, 0, vr, acc);
    for (int b = 0; b < 2 * W; b++) out[b] = tab_right(&tp[b], vr, acc[b]);
}

/* Polyphase lanes: per tap, one broadcast weight and one load of W
 * neighbouring stream samples per vector; no shuffles.  The vectors'
 * accumulators are independent, so their additions overlap while each lane
 * adds its own terms in order. */
static inline __attribute__((always_inline)) ATTR void NAME(polyphase_kernel)(
    const float *streams, long long period, int down, long long k, const float *lw, int nl, const float *rw, int nr,
    int groups, float *accOut) {
    VT acc[4];
    for (int q = 0; q < groups; q++) acc[q] = LD(accOut + W * q);
    /* Left wing: buffer samples k, k - 1, ...: stream c = j mod down, index
     * j / down, stepping down one stream (or back to the last stream, one
     * index earlier). */
    long long c = k % down;
    const float *p = streams + c * period + k / down;
    const long long wrapLeft = (long long)(down - 1) * period - 1;
    for (int s = 0; s < nl; s++) {
        const VT w = BCAST(lw[-s]);
        for (int q = 0; q < groups; q++) acc[q] = ADD(acc[q], MUL(w, LD(p + W * q)));
        if (c > 0) {
            c--;
            p -= period;
        } else {
            c = down - 1;
            p += wrapLeft;
        }
    }
    /* Right wing: samples k + 1, k + 2, ... */
    c = (k + 1) % down;
    p = streams + c * period + (k + 1) / down;
    for (int s = 0; s < nr; s++) {
        const VT w = BCAST(rw[s]);
        for (int q = 0; q < groups; q++) acc[q] = ADD(acc[q], MUL(w, LD(p + W * q)));
        if (c < down - 1) {
            c++;
            p += period;
        } else {
            c = 0;
            p -= wrapLeft;
        }
    }
    for (int q = 0; q < groups; q++) ST(accOut + W * q, acc[q]);
}

ATTR void NAME(resample_run_polyphase)(const float *streams, long long period, int down, long long k, const float *lw,
                                       int nl, const float *rw, int nr, int groups, float *acc) {
    if (groups == 4) NAME(polyphase_kernel)(streams, period, down, k, lw, nl, rw, nr, 4, acc);
    else NAME(polyphase_kernel)(streams, period, down, k, lw, nl, rw, nr, 1, acc);
}

#undef VT
#undef W
#undef ATTR
#undef NAME
#undef LD
#undef ST
#undef ADD
#undef MUL
#undef BCAST
#undef REVERSE
#undef TRANSPOSE
