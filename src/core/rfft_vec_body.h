/*
 * rfft_vec_body.h - the vector forms of the lane plan's first pass and of the
 * real pass, included by rfft_kernels.c after rfft_pass_body.h for each
 * vector width.  Besides that file's macros the includer defines:
 *
 *   W                  lanes of VT
 *   STORE_LANES(y, R)  R[0..7] hold outputs k1 = 0..7 of W consecutive
 *                      columns; stores column l's eight at y + 8 l
 *   DEINTERLEAVE(a, b, re, im)  re = even, im = odd floats of the 2W floats
 *                      a (first W) and b (next W)
 *   REVERSE(v)         lanes in reverse order
 *   STORE_PAIRS(p, re, im)  stores re[0], im[0], re[1], im[1], ... at p
 *
 * Elements are independent (columns of the first pass, bins of the real
 * pass): each lane does the portable form's operations on its own element,
 * and the elements that do not fill a vector are left to the portable form.
 */

/* The first pass of columns i0 .. i0 + W - 1, given their inputs. */
#define LANE_FIRST_BLOCK(pl, i0, yr, yi, ar, ai)                                        \
    do {                                                                                \
        const size_t n2b_ = (size_t)(pl)->n2;                                           \
        VT cr_[8], ci_[8];                                                              \
        DFT8(cr_, ci_, ar, ai, BCAST(RFFT_SQRT_HALF), BCAST(-RFFT_SQRT_HALF));          \
        for (int k1_ = 1; k1_ < 8; k1_++) {                                             \
            const VT wr_ = LD((pl)->ltwr + (size_t)(k1_ - 1) * n2b_ + (i0));            \
            const VT wi_ = LD((pl)->ltwi + (size_t)(k1_ - 1) * n2b_ + (i0));            \
            CMUL(cr_[k1_], ci_[k1_], cr_[k1_], ci_[k1_], wr_, wi_);                     \
        }                                                                               \
        STORE_LANES((yr) + (i0) * 8, cr_);                                              \
        STORE_LANES((yi) + (i0) * 8, ci_);                                              \
    } while (0)

/* Columns 0 .. (a multiple of W) - 1; returns where the portable form takes
 * over. */
ATTR static size_t NAME(lane_first)(const RfftPlan *pl, const float *zr, const float *zi, float *yr, float *yi) {
    const size_t n2 = (size_t)pl->n2;
    size_t i0 = 0;
    for (; i0 + W <= n2; i0 += W) {
        VT ar[8], ai[8];
        for (int n1 = 0; n1 < 8; n1++) {
            ar[n1] = LD(zr + (size_t)n1 * n2 + i0);
            ai[n1] = LD(zi + (size_t)n1 * n2 + i0);
        }
        LANE_FIRST_BLOCK(pl, i0, yr, yi, ar, ai);
    }
    return i0;
}

/* The same on the packed real input: element j is in[2j] + i in[2j+1], each
 * times the window's float when there is one. */
__attribute__((always_inline)) ATTR static inline size_t NAME(lane_first_real_body)(
    const RfftPlan *pl, const float *in, const float *win, float *yr, float *yi, const int hasWin) {
    const size_t n2 = (size_t)pl->n2;
    size_t i0 = 0;
    for (; i0 + W <= n2; i0 += W) {
        VT ar[8], ai[8];
#pragma GCC unroll 8
        for (int n1 = 0; n1 < 8; n1++) {
            const size_t at = 2 * ((size_t)n1 * n2 + i0);
            VT a = LD(in + at), b = LD(in + at + W);
            if (hasWin) {
                a = MUL(a, LD(win + at));
                b = MUL(b, LD(win + at + W));
            }
            DEINTERLEAVE(a, b, ar[n1], ai[n1]);
        }
        LANE_FIRST_BLOCK(pl, i0, yr, yi, ar, ai);
    }
    return i0;
}

ATTR static size_t NAME(lane_first_real)(const RfftPlan *pl, const float *in, const float *win, float *yr,
                                         float *yi) {
    return win ? NAME(lane_first_real_body)(pl, in, win, yr, yi, 1)
               : NAME(lane_first_real_body)(pl, in, NULL, yr, yi, 0);
}

/* Bins 1 .. (1 + a multiple of W) - 1 of the real pass; returns the first
 * bin left to the portable form. */
ATTR static int NAME(real_post)(int m, const float *zr, const float *zi, const float *hr, const float *hi,
                                float *out) {
    const VT half = BCAST(0.5f);
    int k = 1;
    for (; k + W <= m; k += W) {
        /* Z[m - k - l] for lane l: the W floats ending at m - k, reversed. */
        const VT ar = LD(zr + k), ai = LD(zi + k);
        const VT br = REVERSE(LD(zr + (m - k - (W - 1)))), bi = REVERSE(LD(zi + (m - k - (W - 1))));
        const VT sr = ADD(ar, br), si = SUB(ai, bi), dr = SUB(ar, br), di = ADD(ai, bi);
        const VT wr = LD(hr + k), wi = LD(hi + k);
        const VT re = ADD(MUL(half, sr), ADD(MUL(wr, di), MUL(wi, dr)));
        const VT im = ADD(MUL(half, si), SUB(MUL(wi, di), MUL(wr, dr)));
        STORE_PAIRS(out + 2 * (size_t)k, re, im);
    }
    return k;
}
