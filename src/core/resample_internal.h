/*
 * resample_internal.h - the resampler object's state and the pieces its
 * files share, inside the core only.
 *
 *   resample.c          creation, settings and rates, release
 *   resample_filter.c   the tabulated low-pass wing, the preset cache, rescaling
 *   resample_tables.c   tables derived from the wing: the phase table and the
 *                       grouped layout of the interpolating kernel
 *   resample_stream.c   output counts, the open stream and its carry
 *   resample_compute.c  which kernel computes which outputs
 *   resample_kernels.c  the tap sums themselves (resample_kernels.h)
 *
 * The position and table helpers below run once per output, so they are
 * inline here rather than calls across files.  All sample arithmetic is
 * single precision, in the order written in resample_kernels.h.
 */
#ifndef VARELO_RESAMPLE_INTERNAL_H
#define VARELO_RESAMPLE_INTERNAL_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "varelo_core.h"

struct ResampleObj {
    int isContinue;    /* continue mode: every resampleObj_resample call leaves the stream open */
    int isScale;       /* divide the output by sqrt(ratio) */
    int tableNum;      /* table entries per zero crossing (a power of two) */
    int filterLength;  /* zeroCrossings * tableNum + 1 */
    float *filterArr;  /* the wing, scaled by min(ratio, 1) */
    float *deltaArr;   /* filterArr[i + 1] - filterArr[i]; the last one 0 */
    float ratio;       /* targetRate / sourceRate */
    int upFactor;      /* targetRate / gcd; 0 after a ratio was set directly */
    int downFactor;    /* sourceRate / gcd; 0 after a ratio was set directly */

    /* The open stream.  Global sample and output indices count from the
     * first sample of the stream.  carryArr holds the samples
     * [streamBase, streamBase + carryLength); when streamBase is beyond the
     * samples seen, the samples up to it are not needed and are skipped. */
    float *carryArr;
    int carryCapacity;
    int carryLength;
    int64_t streamBase; /* global index of carryArr[0] */
    int64_t streamSeen; /* input samples received */
    int64_t nextOut;    /* global index of the next output */
    int64_t nextK;      /* its input sample index (factors only) */
    int64_t nextRem;    /* its position remainder, 0 .. up - 1 (factors only) */

    /* The filter and delta values regrouped for the table stride layoutStep:
     * entry j sits in row j % layoutStep at position j / layoutStep, so the
     * taps o, o + step, o + 2 step, ... of one wing are neighbours in memory.
     * groupArr holds filterLength filter values followed by filterLength
     * deltas.  Built on first use; layoutStep 0 marks it out of date. */
    float *groupArr;
    int layoutStep;
    int layoutQ;   /* (filterLength - 1) / layoutStep */
    int layoutRem; /* (filterLength - 1) % layoutStep */

    /* Phase table: for phase r, phaseStride floats, the left weights stored
     * backwards in the first wingMax (tap i at wingMax - 1 - i) and the right
     * weights forwards in the next wingMax; phaseCount[2r] and [2r + 1] are
     * the wings' tap counts.  phaseValid 0 marks it out of date. */
    float *phaseArr;
    int *phaseCount;
    int phaseValid;
    int phaseStride;
    size_t phaseLimit; /* largest phase table in bytes */

    /* Scratch of the polyphase kernel: a run of input deinterleaved into
     * its down streams.  Kept from call to call, so a stream's pieces do not
     * allocate it again; grows when a run needs more. */
    float *streamArr;
    size_t streamCapacity; /* floats in streamArr */
};

/* ------------------------------------------------------------------------ */
/* Geometry and positions                                                   */
/* ------------------------------------------------------------------------ */

/* Stride and reach of the current conversion: scale = min(ratio, 1),
 * step = floor(scale * tableNum), and wingMax = filterLength / step, the
 * most taps either wing of any output can have. */
typedef struct {
    float scale;
    int step;
    int wingMax;
} Geometry;

static inline Geometry resample_geometry(const ResampleObj *obj) {
    Geometry g;
    g.scale = obj->ratio < 1.0f ? obj->ratio : 1.0f;
    g.step = (int)floorf(g.scale * (float)obj->tableNum);
    g.wingMax = obj->filterLength / g.step;
    return g;
}

/* Position of output t: input sample k and the fraction of the way to k + 1,
 * rounded once to float. */
typedef struct {
    int64_t k;
    int64_t rem; /* factors: t * down mod up */
    float frac;
} Position;

/* rem / up rounded once to float: the quotient in long double (64-bit
 * significand) lies on the same side of every float rounding boundary as the
 * exact one, because rem and up have at most 31 bits. */
static inline float resample_exact_fraction(int64_t rem, int up) {
    return (float)((long double)rem / (long double)up);
}

/* Position of output t after a ratio was set directly: t / ratio in double. */
static inline Position resample_direct_position(const ResampleObj *obj, int64_t t) {
    Position p;
    const double x = (double)t / (double)obj->ratio;
    const double fk = floor(x);
    p.k = (int64_t)fk;
    p.rem = 0;
    p.frac = (float)(x - fk);
    return p;
}

/* Position of output from + i given cur, the position of output `from`
 * (factors only). */
static inline Position resample_advance(const ResampleObj *obj, Position cur, int64_t i) {
    const int64_t total = cur.rem + i * (int64_t)obj->downFactor;
    cur.k += total / obj->upFactor;
    cur.rem = total % obj->upFactor;
    return cur;
}

/* ------------------------------------------------------------------------ */
/* Table offsets                                                            */
/* ------------------------------------------------------------------------ */

/* Table offset o and interpolation weight e of both wings for a position
 * fraction (before scaling). */
typedef struct {
    int ol, or_;
    float el, er;
} Offsets;

static inline Offsets resample_offsets(const ResampleObj *obj, float fracPos, float scale) {
    Offsets w;
    const float tableNum = (float)obj->tableNum;
    const float frac = fracPos * scale;
    const float al = tableNum * frac;
    w.ol = (int)floorf(al);
    w.el = al - (float)w.ol;
    const float ar = (scale - frac) * tableNum;
    w.or_ = (int)floorf(ar);
    w.er = ar - (float)w.or_;
    return w;
}

/* (filterLength - o) / step, the tap count bound of a wing that starts at
 * table entry o. */
static inline int resample_wing_taps(const ResampleObj *obj, int o, int step) { return (obj->filterLength - o) / step; }

/* Index of table entry j in the grouped layout for stride layoutStep.  With
 * filterLength - 1 = Q * step + R, rows 0 .. R hold Q + 1 entries and the
 * rows after them Q.  The wings start at j <= step, mostly below it. */
static inline int64_t resample_group_index(const ResampleObj *obj, int j) {
    const int step = obj->layoutStep;
    const int row = j < step ? j : j % step;
    const int pos = j < step ? 0 : j / step;
    const int64_t q = obj->layoutQ, rem = obj->layoutRem;
    const int64_t rowStart = row <= rem + 1 ? row * (q + 1) : (rem + 1) * (q + 1) + (row - rem - 1) * q;
    return rowStart + pos;
}

/* ------------------------------------------------------------------------ */
/* Functions of the other files                                             */
/* ------------------------------------------------------------------------ */

/* resample_filter.c.  Fills filterArr and deltaArr (filterLength values
 * each) with the tapered wing times 0.5 (the initial ratio) and its
 * differences; preset 0..2 takes the process's shared table of that quality
 * preset (built by its first object), -1 builds one from the settings.
 * Returns 0 when memory runs out. */
int resample_filter_fill(float *filterArr, float *deltaArr, int filterLength, int zeroCrossings, int windowType,
                         float windowParam, float rollOff, int preset);

/* resample_filter.c.  Keeps the table equal to the unscaled wing times
 * min(ratio, 1) when the ratio changes from obj->ratio to newRatio. */
void resample_filter_rescale(ResampleObj *obj, float newRatio);

/* resample_tables.c.  Builds the phase table when the conversion has factors
 * and the table fits the bound; returns whether a valid table is in place. */
int resample_prepare_phases(ResampleObj *obj, Geometry g);

/* resample_tables.c.  Regroups the table for the given stride unless it
 * already is; returns 0 when memory runs out. */
int resample_arrange_groups(ResampleObj *obj, int step);

/* Marks the phase table out of date. */
static inline void resample_invalidate_phases(ResampleObj *obj) { obj->phaseValid = 0; }

/* resample_stream.c.  Closes the stream: the next sample is the first of a
 * new time base. */
void resample_stream_reset(ResampleObj *obj);

/* The input a call reads: global samples [base, seen) at buf[0 ..]. */
typedef struct {
    const float *buf;
    int64_t base;
    int64_t seen;
} ResampleInput;

/* resample_compute.c.  Adds outputs [from, from + count) of the stream to
 * out (zero-filled by the caller) with the best kernel at hand: tabulated
 * when the phase table is in place, else interpolating over the grouped
 * layout.  cur is the position of output `from` (factors only); returns the
 * position after the last. */
Position resample_compute(ResampleObj *obj, const ResampleInput *in, int64_t from, int count, Position cur,
                          float *out, int tabulated, Geometry g);

#endif /* VARELO_RESAMPLE_INTERNAL_H */
