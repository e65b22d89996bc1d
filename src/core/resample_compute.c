/*
 * resample_compute.c - which of the resampler's kernels computes which
 * outputs of a call.
 *
 * Every output is computed by exactly one kernel, and every kernel gives the
 * same bits (resample_kernels.h), so the choice is a matter of speed only:
 *  - one output at a time, with its own taps clipped to the samples that
 *    exist: the edges of a call, a ratio set directly (interpolating over
 *    the grouped layout), a phase table over its bound, or no SIMD;
 *  - row lanes (AVX2, at least four phases) and then stream lanes (AVX2 or
 *    SSE2) for the outputs whose wings lie inside the input, phase by phase,
 *    one output per vector lane: outputs t, t + up, t + 2 up, ... share
 *    their weights, and their samples lie down apart, so the input is
 *    deinterleaved into down streams (or rows) run by run.
 */
#include <stdlib.h>

#include "resample_internal.h"
#include "resample_kernels.h"
#include "simd_internal.h"

/* Outputs prepared per kernel call. */
#define BATCH 64

/* Tap range of one wing after clipping to the samples that exist: the left
 * wing of an output at k takes samples k - first .. k - count + 1 (samples
 * before 0 and from `seen` on are absent); the right wing samples
 * k + 1 .. k + nr. */
typedef struct {
    int first, nl, nr;
} Clip;

static Clip clip(int64_t k, int64_t seen, int wl, int wr) {
    Clip c;
    int64_t count = k + 1 < wl ? k + 1 : wl;
    const int64_t first = k >= seen ? k - seen + 1 : 0;
    c.first = count > first ? (int)first : 0;
    c.nl = count > first ? (int)(count - first) : 0;
    int64_t right = seen - k - 1 < wr ? seen - k - 1 : wr;
    c.nr = right > 0 ? (int)right : 0;
    return c;
}

static const float noSamples[1];

/* Outputs [from, from + count) of the stream into out, each with its own
 * taps (any position, edges included); cur is the position of output `from`
 * (factors only).  Returns the position after the last. */
static Position compute_each(ResampleObj *obj, const ResampleInput *in, int64_t from, int count, Position cur, float *out,
                        int tabulated, Geometry g) {
    const int level = varelo_simd_level();
    const int up = obj->upFactor, down = obj->downFactor;
    const int64_t kStep = up > 0 ? down / up : 0, remStep = up > 0 ? down % up : 0;
    const float *buf = in->buf ? in->buf : noSamples;
    const float *groupF = obj->groupArr, *groupD = obj->groupArr ? obj->groupArr + obj->filterLength : NULL;
    for (int done = 0; done < count;) {
        const int n = count - done < BATCH ? count - done : BATCH;
        if (tabulated) {
            ResampleTabTaps tp[BATCH];
            for (int b = 0; b < n; b++) {
                const float *lw = obj->phaseArr + (size_t)cur.rem * obj->phaseStride + (g.wingMax - 1);
                const int *cnt = obj->phaseCount + 2 * cur.rem;
                const Clip c = clip(cur.k, in->seen, cnt[0], cnt[1]);
                const int64_t at = cur.k - in->base;
                tp[b].nl = c.nl;
                tp[b].lw = c.nl ? lw - c.first : lw;
                tp[b].xl = c.nl ? buf + (at - c.first) : buf;
                tp[b].nr = c.nr;
                tp[b].rw = lw + 1;
                tp[b].xr = c.nr ? buf + (at + 1) : buf;
                cur.k += kStep;
                cur.rem += remStep;
                if (cur.rem >= up) {
                    cur.rem -= up;
                    cur.k++;
                }
            }
            resample_run_tab(tp, n, out + done, level);
        } else {
            ResampleInterpTaps tp[BATCH];
            for (int b = 0; b < n; b++) {
                Position p = cur;
                if (up > 0) {
                    p.frac = resample_exact_fraction(cur.rem, up);
                    cur.k += kStep;
                    cur.rem += remStep;
                    if (cur.rem >= up) {
                        cur.rem -= up;
                        cur.k++;
                    }
                } else {
                    p = resample_direct_position(obj, from + done + b);
                }
                const Offsets w = resample_offsets(obj, p.frac, g.scale);
                const Clip c = clip(p.k, in->seen, resample_wing_taps(obj, w.ol, g.step), resample_wing_taps(obj, w.or_, g.step));
                const int64_t at = p.k - in->base;
                const int64_t gl = resample_group_index(obj, w.ol) + c.first, gr = resample_group_index(obj, w.or_);
                tp[b].nl = c.nl;
                tp[b].el = w.el;
                tp[b].lf = groupF + (c.nl ? gl : 0);
                tp[b].ld = groupD + (c.nl ? gl : 0);
                tp[b].xl = c.nl ? buf + (at - c.first) : buf;
                tp[b].nr = c.nr;
                tp[b].er = w.er;
                tp[b].rf = groupF + (c.nr ? gr : 0);
                tp[b].rd = groupD + (c.nr ? gr : 0);
                tp[b].xr = c.nr ? buf + (at + 1) : buf;
            }
            resample_run_interp(tp, n, out + done, level);
        }
        done += n;
    }
    return cur;
}

/* Smallest i >= 0 whose output lies at a sample index of at least K. */
static int64_t first_at(const ResampleObj *obj, Position cur, int64_t K) {
    if (K <= cur.k) return 0;
    const __int128 need = (__int128)(K - cur.k) * obj->upFactor - cur.rem;
    return (int64_t)((need + obj->downFactor - 1) / obj->downFactor);
}

/* The interior outputs [a, b) of a call by row lanes (AVX2, at least four
 * phases): blocks of W = 8 outputs of every phase, whose input is laid out in
 * rows (see resample_kernels.h).  A block reads about down + two wings rows
 * of W samples, which stay in the first-level cache while its phases pass
 * over them four at a time.  (The stream layout below reads each tap of its
 * 32 lanes from a different stream, and for a large down its streams outgrow
 * that cache.)  Returns the first output not done; the caller does the rest. */
static int64_t compute_rows(ResampleObj *obj, const ResampleInput *in, Position cur, int64_t a, int64_t b, float *out,
                            Geometry g) {
    const int up = obj->upFactor, down = obj->downFactor;
    const int W = 8;
    const int64_t block = (int64_t)W * up;
    if (b - a < block) return a;
    /* Rows of a block: kLast - k0 + 2 wingMax, where kLast - k0 < down. */
    const size_t rowsMax = (size_t)down + 2 * (size_t)g.wingMax;
    const size_t need = rowsMax * W + (size_t)block + (size_t)up * sizeof(ResampleRowJob) / sizeof(float) + 1;
    if (obj->streamCapacity < need) {
        float *grown = (float *)realloc(obj->streamArr, need * sizeof(float));
        if (!grown) return a;
        obj->streamArr = grown;
        obj->streamCapacity = need;
    }
    float *rows = obj->streamArr;
    float *acc = rows + rowsMax * W;
    ResampleRowJob *jobs = (ResampleRowJob *)(void *)(acc + block);

    int64_t t = a;
    for (; b - t >= block; t += block) {
        const int64_t k0 = resample_advance(obj, cur, t).k - in->base;
        const int64_t kLast = resample_advance(obj, cur, t + up - 1).k - in->base;
        const int64_t j0 = k0 - (g.wingMax - 1);
        const int64_t nrows = kLast - k0 + 2 * (int64_t)g.wingMax;
        resample_fill_rows_avx2(rows, in->buf + j0, down, nrows);
        for (int r = 0; r < up; r++) {
            const Position p = resample_advance(obj, cur, t + r);
            ResampleRowJob *jb = &jobs[r];
            jb->lw = obj->phaseArr + (size_t)p.rem * obj->phaseStride + (g.wingMax - 1);
            jb->nl = obj->phaseCount[2 * p.rem];
            jb->nr = obj->phaseCount[2 * p.rem + 1];
            jb->k = p.k - in->base - j0;
            jb->acc = acc + (size_t)r * W;
            for (int i = 0; i < W; i++) jb->acc[i] = out[t + r + (int64_t)i * up];
        }
        resample_run_rows_avx2(rows, jobs, up);
        for (int r = 0; r < up; r++)
            for (int i = 0; i < W; i++) out[t + r + (int64_t)i * up] = acc[(size_t)r * W + i];
    }
    return t;
}

/* The interior outputs [a, b) of a call by the stream kernels (lanes of 8
 * with AVX2, 4 with SSE2): blocks of 4 (then 1) groups of lanes of every
 * phase, so that the block's input and output stay in the cache while all
 * phases pass over them.  Returns the first output not done; the caller does
 * the rest. */
static int64_t compute_streams(ResampleObj *obj, const ResampleInput *in, Position cur, int64_t a, int64_t b, float *out,
                               Geometry g, int level) {
    const int up = obj->upFactor, down = obj->downFactor;
    const int width = level >= VARELO_SIMD_AVX2 ? 8 : 4;
    void (*kernel)(const float *, long long, int, long long, const float *, int, const float *, int, int, float *) =
        level >= VARELO_SIMD_AVX2 ? resample_run_polyphase_avx2 : resample_run_polyphase_sse2;
    if (b - a < (int64_t)width * up) return a; /* not one block of the smallest size */

    /* The input of a run of blocks, deinterleaved into down streams (the
     * buffer itself when down is 1).  A run covers enough blocks that the
     * two wings it also reads cost little: at least 16 wings of input. */
    const int64_t perBlock = 4 * (int64_t)width * down; /* input samples of the largest block */
    const int64_t runBlocks = 1 + 16 * (int64_t)g.wingMax / perBlock;
    const int64_t spanMax = runBlocks * perBlock + 2 * (int64_t)g.wingMax + 2;
    float *streams = NULL;
    if (down > 1) {
        const size_t need = (size_t)(spanMax + down);
        if (obj->streamCapacity < need) {
            float *grown = (float *)realloc(obj->streamArr, need * sizeof(float));
            if (!grown) return a;
            obj->streamArr = grown;
            obj->streamCapacity = need;
        }
        streams = obj->streamArr;
    }

    float acc[32];
    int64_t t = a;
    for (int groups = 4; groups >= 1; groups -= 3) {
        const int lanes = width * groups;
        const int64_t block = lanes * (int64_t)up;
        while (b - t >= block) {
            int64_t blocks = (b - t) / block;
            if (blocks > runBlocks) blocks = runBlocks;
            const int64_t end = t + blocks * block;
            const int64_t first = resample_advance(obj, cur, t).k - in->base - (g.wingMax - 1);
            const float *source = in->buf;
            int64_t period = 0, shift = 0; /* shift: buffer index of source's sample 0 */
            if (streams) {
                const int64_t span = resample_advance(obj, cur, end - 1).k - in->base + g.wingMax + 1 - first;
                period = (span + down - 1) / down;
                /* Read in order; the down write positions each advance by one. */
                const float *src = in->buf + first;
                int64_t j = 0;
                for (int64_t m = 0; j < span; m++)
                    for (int c = 0; c < down && j < span; c++, j++) streams[(size_t)c * period + m] = src[j];
                source = streams;
                shift = first;
            }
            for (; t < end; t += block) {
                for (int r = 0; r < up; r++) {
                    const Position p = resample_advance(obj, cur, t + r);
                    const float *lw = obj->phaseArr + (size_t)p.rem * obj->phaseStride + (g.wingMax - 1);
                    const int nl = obj->phaseCount[2 * p.rem], nr = obj->phaseCount[2 * p.rem + 1];
                    float *o = out + t + r;
                    for (int i = 0; i < lanes; i++) acc[i] = o[(int64_t)i * up];
                    kernel(source, period, down, p.k - in->base - shift, lw, nl, lw + 1, nr, groups, acc);
                    for (int i = 0; i < lanes; i++) o[(int64_t)i * up] = acc[i];
                }
            }
        }
    }
    return t;
}

/* Outputs [from, from + count) with the tabulated polyphase kernels where
 * both wings lie inside the input: row lanes (AVX2, at least four phases),
 * then the stream kernels; every output they leave, edges included, on its
 * own.  Each output is computed by exactly one of them. */
static Position compute_polyphase(ResampleObj *obj, const ResampleInput *in, int64_t from, int count, Position cur,
                                  float *out, Geometry g, int level) {
    const int up = obj->upFactor;
    /* Interior: k - base >= wingMax - 1 and k + wingMax < seen. */
    int64_t a = first_at(obj, cur, in->base + g.wingMax - 1);
    int64_t b = first_at(obj, cur, in->seen - g.wingMax);
    if (a > count) a = count;
    if (b > count) b = count;
    if (b < a) b = a;

    compute_each(obj, in, from, (int)a, cur, out, 1, g);
    int64_t t = a;
    if (level >= VARELO_SIMD_AVX2 && up >= 4) t = compute_rows(obj, in, cur, t, b, out, g);
    t = compute_streams(obj, in, cur, t, b, out, g, level);
    compute_each(obj, in, from + t, (int)(count - t), resample_advance(obj, cur, t), out + t, 1, g);
    return resample_advance(obj, cur, count);
}

Position resample_compute(ResampleObj *obj, const ResampleInput *in, int64_t from, int count, Position cur, float *out,
                        int tabulated, Geometry g) {
    const int level = varelo_simd_level();
    if (tabulated && level >= VARELO_SIMD_SSE2) return compute_polyphase(obj, in, from, count, cur, out, g, level);
    return compute_each(obj, in, from, count, cur, out, tabulated, g);
}
