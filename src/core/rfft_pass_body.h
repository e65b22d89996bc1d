/*
 * rfft_pass_body.h - the passes of the real FFT's complex plans, written once
 * and included by rfft_kernels.c for each vector width.  The includer defines:
 *
 *   VT          vector type (float for the portable form)
 *   ATTR        function attributes (the target instruction set)
 *   NAME(x)     x with the form's suffix
 *   LD, ST      unaligned load and store of a vector
 *   ADD, SUB, MUL   lane-wise     BCAST(x)  every lane x     NEG(v)  sign flipped
 *
 * A vector holds the same float of several independent elements (lanes of a
 * lane plan), so every lane performs exactly the portable form's operations:
 * each formula below is evaluated in the order written, with no operation
 * added, dropped, fused or reordered.
 */

/* (ar + i ai) (wr + i wi), as (ar wr - ai wi) + i (ar wi + ai wr). */
#define CMUL(or_, oi_, ar_, ai_, wr_, wi_)                  \
    do {                                                    \
        VT cmr_ = SUB(MUL(ar_, wr_), MUL(ai_, wi_));         \
        VT cmi_ = ADD(MUL(ar_, wi_), MUL(ai_, wr_));         \
        or_ = cmr_;                                         \
        oi_ = cmi_;                                         \
    } while (0)

/* The 4-point DFT of v0..v3 (forward sign) into o0..o3. */
#define DFT4(o0r, o0i, o1r, o1i, o2r, o2i, o3r, o3i, v0r, v0i, v1r, v1i, v2r, v2i, v3r, v3i) \
    do {                                                                                     \
        VT t0r_ = ADD(v0r, v2r), t0i_ = ADD(v0i, v2i);                                       \
        VT t1r_ = SUB(v0r, v2r), t1i_ = SUB(v0i, v2i);                                       \
        VT t2r_ = ADD(v1r, v3r), t2i_ = ADD(v1i, v3i);                                       \
        VT t3r_ = SUB(v1r, v3r), t3i_ = SUB(v1i, v3i);                                       \
        o0r = ADD(t0r_, t2r_);                                                               \
        o0i = ADD(t0i_, t2i_);                                                               \
        o2r = SUB(t0r_, t2r_);                                                               \
        o2i = SUB(t0i_, t2i_);                                                               \
        o1r = ADD(t1r_, t3i_);                                                               \
        o1i = SUB(t1i_, t3r_);                                                               \
        o3r = SUB(t1r_, t3i_);                                                               \
        o3i = ADD(t1i_, t3r_);                                                               \
    } while (0)

/* The 8-point DFT of a[0..7] into c[0..7] (arrays of VT, real and imaginary
 * parts apart): a radix-2 split into the 4-point DFTs of the sums and of the
 * differences times exp(-2 pi i j / 8).  h is sqrt(1/2), mh its negation. */
#define DFT8(cr, ci, ar, ai, h, mh)                                                          \
    do {                                                                                     \
        VT er_[4], ei_[4], fr_[4], fi_[4];                                                   \
        for (int j_ = 0; j_ < 4; j_++) {                                                     \
            er_[j_] = ADD(ar[j_], ar[j_ + 4]);                                               \
            ei_[j_] = ADD(ai[j_], ai[j_ + 4]);                                               \
            fr_[j_] = SUB(ar[j_], ar[j_ + 4]);                                               \
            fi_[j_] = SUB(ai[j_], ai[j_ + 4]);                                               \
        }                                                                                    \
        VT g1r_ = MUL(ADD(fr_[1], fi_[1]), h), g1i_ = MUL(SUB(fi_[1], fr_[1]), h);           \
        VT g2r_ = fi_[2], g2i_ = NEG(fr_[2]);                                                \
        VT g3r_ = MUL(SUB(fi_[3], fr_[3]), h), g3i_ = MUL(ADD(fr_[3], fi_[3]), mh);          \
        DFT4(cr[0], ci[0], cr[2], ci[2], cr[4], ci[4], cr[6], ci[6], er_[0], ei_[0], er_[1], \
             ei_[1], er_[2], ei_[2], er_[3], ei_[3]);                                        \
        DFT4(cr[1], ci[1], cr[3], ci[3], cr[5], ci[5], cr[7], ci[7], fr_[0], fi_[0], g1r_,   \
             g1i_, g2r_, g2i_, g3r_, g3i_);                                                  \
    } while (0)

/* DFT4 on arrays: c[0..3] from a[0..3]. */
#define DFT4A(cr, ci, ar, ai)                                                                  \
    DFT4(cr[0], ci[0], cr[1], ci[1], cr[2], ci[2], cr[3], ci[3], ar[0], ai[0], ar[1], ai[1], ar[2], \
         ai[2], ar[3], ai[3])

/* Index helpers of one pass: input a_j of (q, k) and output y_r of (q, k),
 * in floats. */
#define IN_AT(j) (((size_t)k + s * ((size_t)q + (size_t)(j) * m)) * es)
#define OUT_AT(r) (((size_t)k + s * ((size_t)p * q + (size_t)(r))) * es)

ATTR static void NAME(pass2)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep,
                             const float *restrict xr, const float *restrict xi, float *restrict yr,
                             float *restrict yi) {
    const size_t m = (size_t)ps->m, s = (size_t)ps->s, p = 2;
    for (size_t q = 0; q < m; q++) {
        const VT w1r = BCAST(ps->twr[q]), w1i = BCAST(ps->twi[q]);
        for (size_t k = k0; k < k1; k += kstep) {
            if (k + kstep > k1) k = k1 - kstep;
            VT a0r = LD(xr + IN_AT(0)), a0i = LD(xi + IN_AT(0));
            VT a1r = LD(xr + IN_AT(1)), a1i = LD(xi + IN_AT(1));
            VT b0r = ADD(a0r, a1r), b0i = ADD(a0i, a1i);
            VT b1r = SUB(a0r, a1r), b1i = SUB(a0i, a1i);
            if (q > 0) CMUL(b1r, b1i, b1r, b1i, w1r, w1i);
            ST(yr + OUT_AT(0), b0r);
            ST(yi + OUT_AT(0), b0i);
            ST(yr + OUT_AT(1), b1r);
            ST(yi + OUT_AT(1), b1i);
        }
    }
}

ATTR static void NAME(pass3)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep,
                             const float *restrict xr, const float *restrict xi, float *restrict yr,
                             float *restrict yi) {
    const size_t m = (size_t)ps->m, s = (size_t)ps->s, p = 3;
    const VT half = BCAST(-0.5f), c = BCAST(RFFT_SIN3);
    for (size_t q = 0; q < m; q++) {
        const VT w1r = BCAST(ps->twr[2 * q]), w1i = BCAST(ps->twi[2 * q]);
        const VT w2r = BCAST(ps->twr[2 * q + 1]), w2i = BCAST(ps->twi[2 * q + 1]);
        for (size_t k = k0; k < k1; k += kstep) {
            if (k + kstep > k1) k = k1 - kstep;
            VT a0r = LD(xr + IN_AT(0)), a0i = LD(xi + IN_AT(0));
            VT a1r = LD(xr + IN_AT(1)), a1i = LD(xi + IN_AT(1));
            VT a2r = LD(xr + IN_AT(2)), a2i = LD(xi + IN_AT(2));
            VT tr = ADD(a1r, a2r), ti = ADD(a1i, a2i);
            VT dr = SUB(a1r, a2r), di = SUB(a1i, a2i);
            VT b0r = ADD(a0r, tr), b0i = ADD(a0i, ti);
            VT er = ADD(a0r, MUL(half, tr)), ei = ADD(a0i, MUL(half, ti));
            VT fr = MUL(c, dr), fi = MUL(c, di);
            VT b1r = SUB(er, fi), b1i = ADD(ei, fr);
            VT b2r = ADD(er, fi), b2i = SUB(ei, fr);
            if (q > 0) {
                CMUL(b1r, b1i, b1r, b1i, w1r, w1i);
                CMUL(b2r, b2i, b2r, b2i, w2r, w2i);
            }
            ST(yr + OUT_AT(0), b0r);
            ST(yi + OUT_AT(0), b0i);
            ST(yr + OUT_AT(1), b1r);
            ST(yi + OUT_AT(1), b1i);
            ST(yr + OUT_AT(2), b2r);
            ST(yi + OUT_AT(2), b2i);
        }
    }
}

ATTR static void NAME(pass4)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep,
                             const float *restrict xr, const float *restrict xi, float *restrict yr,
                             float *restrict yi) {
    const size_t m = (size_t)ps->m, s = (size_t)ps->s, p = 4;
    for (size_t q = 0; q < m; q++) {
        const VT w1r = BCAST(ps->twr[3 * q]), w1i = BCAST(ps->twi[3 * q]);
        const VT w2r = BCAST(ps->twr[3 * q + 1]), w2i = BCAST(ps->twi[3 * q + 1]);
        const VT w3r = BCAST(ps->twr[3 * q + 2]), w3i = BCAST(ps->twi[3 * q + 2]);
        for (size_t k = k0; k < k1; k += kstep) {
            if (k + kstep > k1) k = k1 - kstep;
            VT a0r = LD(xr + IN_AT(0)), a0i = LD(xi + IN_AT(0));
            VT a1r = LD(xr + IN_AT(1)), a1i = LD(xi + IN_AT(1));
            VT a2r = LD(xr + IN_AT(2)), a2i = LD(xi + IN_AT(2));
            VT a3r = LD(xr + IN_AT(3)), a3i = LD(xi + IN_AT(3));
            VT b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i;
            DFT4(b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i, a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i);
            if (q > 0) {
                CMUL(b1r, b1i, b1r, b1i, w1r, w1i);
                CMUL(b2r, b2i, b2r, b2i, w2r, w2i);
                CMUL(b3r, b3i, b3r, b3i, w3r, w3i);
            }
            ST(yr + OUT_AT(0), b0r);
            ST(yi + OUT_AT(0), b0i);
            ST(yr + OUT_AT(1), b1r);
            ST(yi + OUT_AT(1), b1i);
            ST(yr + OUT_AT(2), b2r);
            ST(yi + OUT_AT(2), b2i);
            ST(yr + OUT_AT(3), b3r);
            ST(yi + OUT_AT(3), b3i);
        }
    }
}

ATTR static void NAME(pass5)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep,
                             const float *restrict xr, const float *restrict xi, float *restrict yr,
                             float *restrict yi) {
    const size_t m = (size_t)ps->m, s = (size_t)ps->s, p = 5;
    const VT c1 = BCAST(RFFT_COS5_1), s1 = BCAST(RFFT_SIN5_1), c2 = BCAST(RFFT_COS5_2), s2 = BCAST(RFFT_SIN5_2);
    for (size_t q = 0; q < m; q++) {
        VT wr[4], wi[4];
        for (int r = 0; r < 4; r++) {
            wr[r] = BCAST(ps->twr[4 * q + r]);
            wi[r] = BCAST(ps->twi[4 * q + r]);
        }
        for (size_t k = k0; k < k1; k += kstep) {
            if (k + kstep > k1) k = k1 - kstep;
            VT a0r = LD(xr + IN_AT(0)), a0i = LD(xi + IN_AT(0));
            VT a1r = LD(xr + IN_AT(1)), a1i = LD(xi + IN_AT(1));
            VT a2r = LD(xr + IN_AT(2)), a2i = LD(xi + IN_AT(2));
            VT a3r = LD(xr + IN_AT(3)), a3i = LD(xi + IN_AT(3));
            VT a4r = LD(xr + IN_AT(4)), a4i = LD(xi + IN_AT(4));
            VT u1r = ADD(a1r, a4r), u1i = ADD(a1i, a4i), v1r = SUB(a1r, a4r), v1i = SUB(a1i, a4i);
            VT u2r = ADD(a2r, a3r), u2i = ADD(a2i, a3i), v2r = SUB(a2r, a3r), v2i = SUB(a2i, a3i);
            VT b0r = ADD(ADD(a0r, u1r), u2r), b0i = ADD(ADD(a0i, u1i), u2i);
            VT e1r = ADD(ADD(a0r, MUL(c1, u1r)), MUL(c2, u2r)), e1i = ADD(ADD(a0i, MUL(c1, u1i)), MUL(c2, u2i));
            VT f1r = ADD(MUL(s1, v1r), MUL(s2, v2r)), f1i = ADD(MUL(s1, v1i), MUL(s2, v2i));
            VT e2r = ADD(ADD(a0r, MUL(c2, u1r)), MUL(c1, u2r)), e2i = ADD(ADD(a0i, MUL(c2, u1i)), MUL(c1, u2i));
            VT f2r = SUB(MUL(s2, v1r), MUL(s1, v2r)), f2i = SUB(MUL(s2, v1i), MUL(s1, v2i));
            VT br[5], bi[5];
            br[1] = SUB(e1r, f1i);
            bi[1] = ADD(e1i, f1r);
            br[4] = ADD(e1r, f1i);
            bi[4] = SUB(e1i, f1r);
            br[2] = SUB(e2r, f2i);
            bi[2] = ADD(e2i, f2r);
            br[3] = ADD(e2r, f2i);
            bi[3] = SUB(e2i, f2r);
            ST(yr + OUT_AT(0), b0r);
            ST(yi + OUT_AT(0), b0i);
            for (int r = 1; r < 5; r++) {
                VT or_ = br[r], oi_ = bi[r];
                if (q > 0) CMUL(or_, oi_, br[r], bi[r], wr[r - 1], wi[r - 1]);
                ST(yr + OUT_AT(r), or_);
                ST(yi + OUT_AT(r), oi_);
            }
        }
    }
}

/* Any odd p up to RFFT_MAX_GENERIC_PRIME: with u_j = a_j + a_(p-j) and
 * v_j = a_j - a_(p-j) (j = 1 .. h, h = (p - 1) / 2),
 *     b_0 = a_0 + u_1 + ... + u_h
 *     e_r = a_0 + c_r1 u_1 + ... + c_rh u_h,  f_r = s_r1 v_1 + ... + s_rh v_h
 *     b_r = e_r + i f_r,  b_(p-r) = e_r - i f_r      (r = 1 .. h)
 * where c_rj + i s_rj = exp(-2 pi i r j / p), summed left to right. */
ATTR static void NAME(passg)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep,
                             const float *restrict xr, const float *restrict xi, float *restrict yr,
                             float *restrict yi) {
    const size_t m = (size_t)ps->m, s = (size_t)ps->s, p = (size_t)ps->p;
    const size_t h = (p - 1) / 2;
    VT ur[RFFT_MAX_GENERIC_PRIME / 2], ui[RFFT_MAX_GENERIC_PRIME / 2];
    VT vr[RFFT_MAX_GENERIC_PRIME / 2], vi[RFFT_MAX_GENERIC_PRIME / 2];
    for (size_t q = 0; q < m; q++) {
        const float *twr = ps->twr + (p - 1) * q, *twi = ps->twi + (p - 1) * q;
        for (size_t k = k0; k < k1; k += kstep) {
            if (k + kstep > k1) k = k1 - kstep;
            const VT a0r = LD(xr + IN_AT(0)), a0i = LD(xi + IN_AT(0));
            VT b0r = a0r, b0i = a0i;
            for (size_t j = 1; j <= h; j++) {
                VT ar = LD(xr + IN_AT(j)), ai = LD(xi + IN_AT(j));
                VT cr = LD(xr + IN_AT(p - j)), ci = LD(xi + IN_AT(p - j));
                ur[j - 1] = ADD(ar, cr);
                ui[j - 1] = ADD(ai, ci);
                vr[j - 1] = SUB(ar, cr);
                vi[j - 1] = SUB(ai, ci);
                b0r = ADD(b0r, ur[j - 1]);
                b0i = ADD(b0i, ui[j - 1]);
            }
            ST(yr + OUT_AT(0), b0r);
            ST(yi + OUT_AT(0), b0i);
            for (size_t r = 1; r <= h; r++) {
                VT er = a0r, ei = a0i;
                VT sj = BCAST(ps->rooti[r % p]);
                VT fr = MUL(sj, vr[0]), fi = MUL(sj, vi[0]);
                for (size_t j = 1; j <= h; j++) {
                    const size_t t = (r * j) % p;
                    const VT c = BCAST(ps->rootr[t]);
                    er = ADD(er, MUL(c, ur[j - 1]));
                    ei = ADD(ei, MUL(c, ui[j - 1]));
                    if (j > 1) {
                        const VT sn = BCAST(ps->rooti[t]);
                        fr = ADD(fr, MUL(sn, vr[j - 1]));
                        fi = ADD(fi, MUL(sn, vi[j - 1]));
                    }
                }
                VT pr = SUB(er, fi), pi = ADD(ei, fr);
                VT nr = ADD(er, fi), ni = SUB(ei, fr);
                if (q > 0) {
                    CMUL(pr, pi, pr, pi, BCAST(twr[r - 1]), BCAST(twi[r - 1]));
                    CMUL(nr, ni, nr, ni, BCAST(twr[p - r - 1]), BCAST(twi[p - r - 1]));
                }
                ST(yr + OUT_AT(r), pr);
                ST(yi + OUT_AT(r), pi);
                ST(yr + OUT_AT(p - r), nr);
                ST(yi + OUT_AT(p - r), ni);
            }
        }
    }
}

#undef IN_AT
#undef OUT_AT

/* One pass on columns k0, k0 + kstep, ... below k1, each a vector of
 * elements starting at the given pointers (es > 1: the lanes of one element;
 * es = 1: kstep consecutive columns, k1 - k0 >= kstep, the last vector
 * overlapping the one before when kstep does not divide k1 - k0: its
 * columns are computed again, to the same bits). */
ATTR static void NAME(pass)(const RfftPass *ps, size_t es, size_t k0, size_t k1, size_t kstep, const float *xr,
                            const float *xi, float *yr, float *yi) {
    switch (ps->p) {
    case 4: NAME(pass4)(ps, es, k0, k1, kstep, xr, xi, yr, yi); break;
    case 2: NAME(pass2)(ps, es, k0, k1, kstep, xr, xi, yr, yi); break;
    case 3: NAME(pass3)(ps, es, k0, k1, kstep, xr, xi, yr, yi); break;
    case 5: NAME(pass5)(ps, es, k0, k1, kstep, xr, xi, yr, yi); break;
    default: NAME(passg)(ps, es, k0, k1, kstep, xr, xi, yr, yi); break;
    }
}
