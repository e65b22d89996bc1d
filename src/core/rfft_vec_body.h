/*
 * rfft_vec_body.h - the vector forms of the lane plan's first pass and of the
 * real pass, included by rfft_kernels.c after rfft_pass_body.h for each
 * vector width.  Besides that file's macros the includer defines:
 *
 *   W                  lanes of VT
 *   STORE_LANES(y, R)  R[0..7] hold outputs k1 = 0..7 of W consecutive
 *                      columns; stores column l's eight at y + 8 l
 *   STORE_LANES4(y, R) the same for R[0..3], column l's four at y + 4 l
 *   DEINTERLEAVE(a, b, re, im)  re = even, im = odd floats of the 2W floats
 *                      a (first W) and b (next W)
 *   REVERSE(v)         lanes in reverse order
 *   STORE_PAIRS(p, re, im)  stores re[0], im[0], re[1], im[1], ... at p
 *
 * Elements are independent (columns of the first pass, bins of the real
 * pass): each lane does the portable form's operations on its own element,
 * and the elements that do not fill a vector are left to the portable form.
 */

#define DFT8V(cr, ci, ar, ai) DFT8(cr, ci, ar, ai, BCAST(RFFT_SQRT_HALF), BCAST(-RFFT_SQRT_HALF))

/* The first pass of columns i0 .. i0 + W - 1 of an L-lane plan, given their
 * inputs ar/ai[n1]; STORE_L stores the L output vectors as columns. */
#define LANE_FIRST_BLOCK(pl, L, DFTL, STORE_L, i0, yr, yi, ar, ai)                      \
    do {                                                                                \
        const size_t n2b_ = (size_t)(pl)->n2;                                           \
        VT cr_[8], ci_[8];                                                              \
        DFTL(cr_, ci_, ar, ai);                                                         \
        for (int k1_ = 1; k1_ < (L); k1_++) {                                           \
            const VT wr_ = LD((pl)->ltwr + (size_t)(k1_ - 1) * n2b_ + (i0));            \
            const VT wi_ = LD((pl)->ltwi + (size_t)(k1_ - 1) * n2b_ + (i0));            \
            CMUL(cr_[k1_], ci_[k1_], cr_[k1_], ci_[k1_], wr_, wi_);                     \
        }                                                                               \
        STORE_L((yr) + (i0) * (L), cr_);                                                \
        STORE_L((yi) + (i0) * (L), ci_);                                                \
    } while (0)

/* Every column, W at a time, the last vector overlapping the one before
 * when W does not divide n2 (its columns are computed again, to the same
 * bits), except that up to W/4 last columns are cheaper left to the portable
 * form; return where the portable form takes over (0 when n2 < W).
 * The _real forms read the packed real input: element j is in[2j] +
 * i in[2j+1], each times the window's float when there is one. */
#define LANE_FIRST_FUNCS(L, DFTL, STORE_L)                                                              \
    ATTR static size_t NAME(lane##L##_first)(const RfftPlan *pl, const float *zr, const float *zi, float *yr, \
                                             float *yi) {                                                \
        const size_t n2 = (size_t)pl->n2;                                                               \
        if (n2 < W) return 0;                                                                           \
        const size_t end = n2 % W <= W / 4 ? n2 - n2 % W : n2;                                          \
        for (size_t i0 = 0; i0 < end; i0 += W) {                                                        \
            if (i0 + W > end) i0 = end - W;                                                             \
            VT ar[8], ai[8];                                                                            \
            for (int n1 = 0; n1 < (L); n1++) {                                                          \
                ar[n1] = LD(zr + (size_t)n1 * n2 + i0);                                                 \
                ai[n1] = LD(zi + (size_t)n1 * n2 + i0);                                                 \
            }                                                                                           \
            LANE_FIRST_BLOCK(pl, L, DFTL, STORE_L, i0, yr, yi, ar, ai);                                 \
        }                                                                                               \
        return end;                                                                                     \
    }                                                                                                   \
    __attribute__((always_inline)) ATTR static inline size_t NAME(lane##L##_first_real_body)(           \
        const RfftPlan *pl, const float *in, const float *win, const float *next, float *yr, float *yi,   \
        const int hasWin) {                                                                             \
        const size_t n2 = (size_t)pl->n2;                                                               \
        if (n2 < W) return 0;                                                                           \
        const size_t end = n2 % W <= W / 4 ? n2 - n2 % W : n2;                                          \
        for (size_t i0 = 0; i0 < end; i0 += W) {                                                        \
            if (i0 + W > end) i0 = end - W;                                                             \
            VT ar[8], ai[8];                                                                            \
            _Pragma("GCC unroll 8") for (int n1 = 0; n1 < (L); n1++) {                                  \
                const size_t at = 2 * ((size_t)n1 * n2 + i0);                                           \
                if (next) __builtin_prefetch(next + at, 0, 3);                                          \
                VT a = LD(in + at), b = LD(in + at + W);                                                \
                if (hasWin) {                                                                           \
                    a = MUL(a, LD(win + at));                                                           \
                    b = MUL(b, LD(win + at + W));                                                       \
                }                                                                                       \
                DEINTERLEAVE(a, b, ar[n1], ai[n1]);                                                     \
            }                                                                                           \
            LANE_FIRST_BLOCK(pl, L, DFTL, STORE_L, i0, yr, yi, ar, ai);                                 \
        }                                                                                               \
        return end;                                                                                     \
    }                                                                                                   \
    ATTR static size_t NAME(lane##L##_first_real)(const RfftPlan *pl, const float *in, const float *win, \
                                                  const float *next, float *yr, float *yi) {             \
        return win ? NAME(lane##L##_first_real_body)(pl, in, win, next, yr, yi, 1)                      \
                   : NAME(lane##L##_first_real_body)(pl, in, NULL, next, yr, yi, 0);                    \
    }

LANE_FIRST_FUNCS(8, DFT8V, STORE_LANES)
LANE_FIRST_FUNCS(4, DFT4A, STORE_LANES4)
#undef LANE_FIRST_FUNCS
#undef LANE_FIRST_BLOCK
#undef DFT8V

/* Bin pairs k, m - k of the real pass for k = 1 .. last, W at a time; the
 * last vector may overlap the one before (its bins are computed again, to
 * the same bits).  Returns the first k left to the portable form. */
ATTR static int NAME(real_post)(int m, int last, const float *zr, const float *zi, const float *hr,
                                const float *hi, float *out, float *nextOut) {
    if (last < W) return 1;
    const VT half = BCAST(0.5f);
    for (int k = 1;; k += W) {
        if (k + W - 1 > last) k = last - (W - 1);
        /* Z[m - k - l] for lane l: the W floats ending at m - k, reversed. */
        const VT ar = LD(zr + k), ai = LD(zi + k);
        const VT br = REVERSE(LD(zr + (m - k - (W - 1)))), bi = REVERSE(LD(zi + (m - k - (W - 1))));
        const VT sr = MUL(half, ADD(ar, br)), si = MUL(half, SUB(ai, bi));
        const VT dr = SUB(ar, br), di = ADD(ai, bi);
        const VT wr = LD(hr + k), wi = LD(hi + k);
        const VT p = ADD(MUL(wr, di), MUL(wi, dr)), q = SUB(MUL(wi, di), MUL(wr, dr));
        if (nextOut) {
            __builtin_prefetch(nextOut + 2 * (size_t)k, 1, 3);
            __builtin_prefetch(nextOut + 2 * (size_t)(m - k - (W - 1)), 1, 3);
        }
        STORE_PAIRS(out + 2 * (size_t)k, ADD(sr, p), ADD(si, q));
        STORE_PAIRS(out + 2 * (size_t)(m - k - (W - 1)), REVERSE(SUB(sr, p)), REVERSE(SUB(q, si)));
        if (k + W - 1 == last) return last + 1;
    }
}

/* Bin pairs k, m - k of the inverse real pass for k = 1 .. last, W at a
 * time, the last vector overlapping the one before; returns the first k left
 * to the portable form. */
ATTR static int NAME(real_pre)(int m, int last, const float *in, const float *c, const float *s, float *zr,
                               float *zi) {
    if (last < W) return 1;
    for (int k = 1;; k += W) {
        if (k + W - 1 > last) k = last - (W - 1);
        const int j = m - k - (W - 1); /* X[m - k - l] for lane l: bins j .. m - k, reversed */
        VT ar, ai, br, bi;
        DEINTERLEAVE(LD(in + 2 * (size_t)k), LD(in + 2 * (size_t)k + W), ar, ai);
        DEINTERLEAVE(LD(in + 2 * (size_t)j), LD(in + 2 * (size_t)j + W), br, bi);
        br = REVERSE(br);
        bi = NEG(REVERSE(bi));
        const VT sr = ADD(ar, br), si = ADD(ai, bi), dr = SUB(ar, br), di = SUB(ai, bi);
        const VT cv = LD(c + k), sv = LD(s + k);
        const VT p = ADD(MUL(cv, di), MUL(sv, dr)), q = SUB(MUL(cv, dr), MUL(sv, di));
        ST(zr + k, SUB(sr, p));
        ST(zi + k, NEG(ADD(si, q)));
        ST(zr + j, REVERSE(ADD(sr, p)));
        ST(zi + j, REVERSE(SUB(si, q)));
        if (k + W - 1 == last) return last + 1;
    }
}

/* The samples of the inverse, W at a time; returns the first j left to the
 * portable form. */
ATTR static int NAME(real_out)(int m, const float *yr, const float *yi, float fn, float *out) {
    const VT f = BCAST(fn);
    int j = 0;
    for (; j + W <= m; j += W) STORE_PAIRS(out + 2 * (size_t)j, DIV(LD(yr + j), f), DIV(NEG(LD(yi + j)), f));
    return j;
}
