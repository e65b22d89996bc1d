/*
 * resample.c - the resampler object: sample-rate conversion by band-limited
 * (windowed-sinc) interpolation.
 *
 * One wing of the low-pass filter is tabulated at creation, tableNum entries
 * per zero crossing of the sinc, together with the differences between
 * neighbouring entries.  Every output sample is computed at its exact
 * position on the input time axis: each input sample on either side of that
 * position is weighted by the filter value at its distance, read from the
 * table by linear interpolation.  When the rate goes down the filter is
 * stretched to the lower Nyquist frequency (the table is stepped through
 * floor(scale * tableNum) entries per input sample) and scaled by the rate
 * ratio; the table therefore always holds the unscaled wing times
 * min(ratio, 1), kept up to date in place by the rate setters.
 *
 * Time base.  With rates set (up and down factors known), output t lies at
 * the rational input position t * down / up: its sample index k and the
 * remainder r = t * down mod up are kept in 64-bit integers, and the
 * fraction r / up is rounded once to float.  After a ratio was set directly
 * the position t / ratio is computed in double precision.  Either way the
 * position of an output never depends on how long the signal has run.
 *
 * Phases.  With factors, output t has one of `up` phases r; the weights of
 * a phase, delta[j] * e + filter[j] for its table offsets, are the same for
 * every output of that phase.  When they fit the phase-table bound they are
 * computed once per rate setting (with those same two float operations) and
 * each output becomes a plain dot product with the same terms, bit for bit,
 * as the interpolated sum.  Otherwise, and for a ratio set directly, the
 * interpolating kernel forms the weights as it goes.  With SSE2 or AVX2 the
 * outputs whose wings lie inside the input are computed phase by phase, one
 * output per vector lane (outputs t, t + up, t + 2 up, ... share their
 * weights, and their samples lie down apart, so the input is deinterleaved
 * into down streams run by run); outputs at the edges are computed each
 * with its own taps.
 *
 * Streams.  The positions have one time base from the first sample of a
 * stream, so a signal may arrive in pieces: a call that is not the last one
 * returns the outputs whose whole right wing has arrived and keeps the input
 * that later outputs still need (at most two wings of samples).  Joined, the
 * outputs equal those of one call on the joined input, bit for bit.
 *
 * All sample arithmetic is single precision, in the order written in
 * resample_kernels.h.
 */
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "resample_kernels.h"
#include "simd_internal.h"
#include "varelo_core.h"

struct ResampleObj {
    int isContinue;     /* continue mode: every resampleObj_resample call leaves the stream open */
    int isScale;        /* divide the output by sqrt(ratio) */
    int windowType;     /* window code tapering the sinc (1..13) */
    float windowParam;  /* shape parameter for Kaiser (4), Gauss (8) and Tukey (13) */
    float rollOff;      /* cutoff as a fraction of the Nyquist frequency */
    int zeroCrossings;  /* sinc zero crossings covered by one wing */
    int tableNum;       /* table entries per zero crossing (a power of two) */
    int filterLength;   /* zeroCrossings * tableNum + 1 */
    float *filterArr;   /* the wing, scaled by min(ratio, 1) */
    float *deltaArr;    /* filterArr[i + 1] - filterArr[i]; the last one 0 */
    float ratio;        /* targetRate / sourceRate */
    int upFactor;       /* targetRate / gcd; 0 after a ratio was set directly */
    int downFactor;     /* sourceRate / gcd; 0 after a ratio was set directly */
    int sourceRate;
    int targetRate;
    int inputUsed;      /* input samples taken in by the last length computation */
    int outputLength;   /* output length of the last length computation */

    /* The open stream.  Global sample and output indices count from the
     * first sample of the stream.  carryArr holds the samples
     * [streamBase, streamBase + carryLength); when streamBase is beyond the
     * samples seen, the samples up to it are not needed and are skipped. */
    float *carryArr;
    int carryCapacity;
    int carryLength;
    int64_t streamBase;  /* global index of carryArr[0] */
    int64_t streamSeen;  /* input samples received */
    int64_t nextOut;     /* global index of the next output */
    int64_t nextK;       /* its input sample index (factors only) */
    int64_t nextRem;     /* its position remainder, 0 .. up - 1 (factors only) */

    /* The filter and delta values regrouped for the table stride layoutStep:
     * entry j sits in row j % layoutStep at position j / layoutStep, so the
     * taps o, o + step, o + 2 step, ... of one wing are neighbours in memory.
     * groupArr holds filterLength filter values followed by filterLength
     * deltas.  Built on first use; layoutStep 0 marks it out of date. */
    float *groupArr;
    int layoutStep;
    int layoutQ;   /* (filterLength - 1) / layoutStep */
    int layoutRem; /* (filterLength - 1) % layoutStep */
    int wingQ;     /* filterLength / layoutStep */
    int wingRem;   /* filterLength % layoutStep */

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

/* Largest table that still leaves the window's 2 * filterLength - 1 points
 * representable as an int. */
#define MAX_FILTER_LENGTH (1 << 30)

/* Default bound of a phase table: 4 MiB, weights and counts. */
#define DEFAULT_PHASE_LIMIT ((size_t)4 << 20)

/* Outputs prepared per kernel call. */
#define BATCH 64

/* Marks the tables derived from the filter and the factors out of date. */
static void invalidate_phases(ResampleObj *obj) { obj->phaseValid = 0; }

static void recompute_delta(ResampleObj *obj) {
    __vdiff(obj->filterArr, obj->filterLength, NULL, obj->deltaArr);
    obj->deltaArr[obj->filterLength - 1] = 0.0f;
    obj->layoutStep = 0;
    invalidate_phases(obj);
}

/* ------------------------------------------------------------------------ */
/* Shared preset tables                                                     */
/* ------------------------------------------------------------------------ */

/* The tabulated wing of each quality preset (after the initial scaling by
 * 0.5) and its differences, built once per process by the first object of
 * that preset and never changed afterwards; later objects copy them. */
typedef struct {
    float *filter;
    float *delta;
} PresetTable;

static PresetTable presetTables[3];
static pthread_mutex_t presetLock = PTHREAD_MUTEX_INITIALIZER;

/* ------------------------------------------------------------------------ */
/* Grouped layout of the table (interpolating kernel)                       */
/* ------------------------------------------------------------------------ */

/* Index of table entry j in the grouped layout for stride layoutStep.  With
 * filterLength - 1 = Q * step + R, rows 0 .. R hold Q + 1 entries and the
 * rows after them Q.  The wings start at j <= step, mostly below it. */
static int64_t group_index(const ResampleObj *obj, int j) {
    const int step = obj->layoutStep;
    const int row = j < step ? j : j % step;
    const int pos = j < step ? 0 : j / step;
    const int64_t q = obj->layoutQ, rem = obj->layoutRem;
    const int64_t rowStart = row <= rem + 1 ? row * (q + 1) : (rem + 1) * (q + 1) + (row - rem - 1) * q;
    return rowStart + pos;
}

/* (filterLength - o) / step, the tap count bound of a wing that starts at
 * table entry o. */
static int wing_taps(const ResampleObj *obj, int o, int step) { return (obj->filterLength - o) / step; }

/* Regroups the table for the given stride unless it already is; returns 0
 * when memory runs out. */
static int arrange_groups(ResampleObj *obj, int step) {
    if (obj->layoutStep == step) return 1;
    const int length = obj->filterLength;
    if (!obj->groupArr) {
        obj->groupArr = (float *)malloc(2 * (size_t)length * sizeof(float));
        if (!obj->groupArr) return 0;
    }
    obj->layoutStep = step;
    obj->layoutQ = (length - 1) / step;
    obj->layoutRem = (length - 1) % step;
    obj->wingQ = length / step;
    obj->wingRem = length % step;
    for (int row = 0; row < step && row < length; row++) {
        const int64_t start = group_index(obj, row);
        float *f = obj->groupArr + start;
        float *d = obj->groupArr + length + start;
        for (int j = row; j < length; j += step) {
            *f++ = obj->filterArr[j];
            *d++ = obj->deltaArr[j];
        }
    }
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Rates and filter scaling                                                 */
/* ------------------------------------------------------------------------ */

/* True when r can be used as a conversion ratio: the table stride
 * floor(min(r, 1) * tableNum) must be at least 1.  Negative values, zero,
 * NaN and ratios below 1 / tableNum are refused. */
static int ratio_usable(const ResampleObj *obj, float r) { return r >= 1.0f / (float)obj->tableNum; }

/* Keeps the table equal to the unscaled wing times min(ratio, 1) when the
 * ratio changes from old to new. */
static void rescale_filter(ResampleObj *obj, float newRatio) {
    const float oldRatio = obj->ratio;
    if (newRatio == oldRatio) return;
    float *f = obj->filterArr;
    const int len = obj->filterLength;
    int changed = 0;
    if (oldRatio < 1.0f) {
        for (int i = 0; i < len; i++) f[i] = f[i] / oldRatio;
        changed = 1;
    }
    if (newRatio < 1.0f) {
        for (int i = 0; i < len; i++) f[i] = f[i] * newRatio;
        changed = 1;
    }
    if (changed) recompute_delta(obj);
}

/* Stride and reach of the current conversion: scale = min(ratio, 1),
 * step = floor(scale * tableNum), and wingMax = filterLength / step, the
 * most taps either wing of any output can have. */
typedef struct {
    float scale;
    int step;
    int wingMax;
} Geometry;

static Geometry geometry(const ResampleObj *obj) {
    Geometry g;
    g.scale = obj->ratio < 1.0f ? obj->ratio : 1.0f;
    g.step = (int)floorf(g.scale * (float)obj->tableNum);
    g.wingMax = obj->filterLength / g.step;
    return g;
}

static void stream_reset(ResampleObj *obj) {
    obj->carryLength = 0;
    obj->streamBase = 0;
    obj->streamSeen = 0;
    obj->nextOut = 0;
    obj->nextK = 0;
    obj->nextRem = 0;
}

/* ------------------------------------------------------------------------ */
/* Creation                                                                 */
/* ------------------------------------------------------------------------ */

/* Computes the tapered wing times 0.5 into filterArr (filterLength values
 * from __vlinspace(0 .. zc)) and its differences; returns 0 on failure. */
static int build_wing(float *filterArr, float *deltaArr, int filterLength, int wType, float wParam, float roll) {
    for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * roll;
    __vsinc(filterArr, filterLength, NULL);
    for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * roll;
    /* Taper with the centre point and the half after it of the symmetric
     * window of 2 * filterLength - 1 points; other codes: no taper. */
    if (wType >= 1 && wType <= 13) {
        float *window = window_create(wType, 2 * filterLength - 1, 0, &wParam);
        if (!window) return 0;
        const float *half = window + (filterLength - 1);
        for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * half[i];
        free(window);
    }
    /* The initial conversion is 32000 Hz -> 16000 Hz, ratio 0.5 < 1. */
    for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * 0.5f;
    __vdiff(filterArr, filterLength, NULL, deltaArr);
    deltaArr[filterLength - 1] = 0.0f;
    return 1;
}

/* Creation with explicit settings; preset is 0..2 when the settings are
 * those of that quality preset (its table is then shared), else -1. */
static int create(ResampleObj **obj, int *zeroCrossings, int *tableBits, int *windowType, float *windowParam,
                  float *rollOff, int *isScale, int *isContinue, int preset) {
    /* 1. Settings, each falling back to its default. */
    const int zc = (zeroCrossings && *zeroCrossings > 0) ? *zeroCrossings : 64;
    const int bits = (tableBits && *tableBits >= 1 && *tableBits <= 29) ? *tableBits : 9;
    const int wType = (windowType && *windowType != 0) ? *windowType : 1;
    float wParam = 0.0f;
    if (windowParam) {
        if (windowType) {
            if (*windowParam > 0.0f) wParam = *windowParam;
            else if (*windowType == 4) wParam = 5.0f;
            else if (*windowType == 8) wParam = 2.5f;
        } else if (*windowParam >= 0.0f) {
            wParam = *windowParam;
        }
    }
    const float roll = (rollOff && *rollOff > 0.0f && *rollOff <= 1.0f) ? *rollOff : 0.945f;

    const int tableNum = 1 << bits;
    const int64_t length64 = (int64_t)zc * tableNum + 1;
    if (length64 > MAX_FILTER_LENGTH) return -1; /* a table this size cannot be built */
    const int filterLength = (int)length64;

    /* 2. The object and its tables.  The carry grows with need (it is
     *    bounded by two wings), so nothing is sized by the rates here. */
    ResampleObj *o = (ResampleObj *)calloc(1, sizeof(ResampleObj));
    float *filterArr = (float *)malloc((size_t)filterLength * sizeof(float));
    float *deltaArr = (float *)malloc((size_t)filterLength * sizeof(float));
    int ok = o && filterArr && deltaArr;
    if (ok && preset >= 0) {
        /* 3-6 for a preset: the shared table, built by the first object. */
        pthread_mutex_lock(&presetLock);
        PresetTable *shared = &presetTables[preset];
        if (!shared->filter) {
            float *f = __vlinspace(filterLength, 0, 0.0f, (float)zc);
            float *d = (float *)malloc((size_t)filterLength * sizeof(float));
            if (f && d && build_wing(f, d, filterLength, wType, wParam, roll)) {
                shared->filter = f;
                shared->delta = d;
            } else {
                free(f);
                free(d);
            }
        }
        ok = shared->filter != NULL;
        pthread_mutex_unlock(&presetLock);
        if (ok) {
            memcpy(filterArr, shared->filter, (size_t)filterLength * sizeof(float));
            memcpy(deltaArr, shared->delta, (size_t)filterLength * sizeof(float));
        }
    } else if (ok) {
        /* 3. Sinc wing: x[i] = i / tableNum, then rollOff * sinc(rollOff * x);
         * 4. taper; 5. scale by the initial ratio; 6. differences. */
        float *x = __vlinspace(filterLength, 0, 0.0f, (float)zc);
        ok = x != NULL;
        if (ok) {
            memcpy(filterArr, x, (size_t)filterLength * sizeof(float));
            free(x);
            ok = build_wing(filterArr, deltaArr, filterLength, wType, wParam, roll);
        }
    }
    if (!ok) {
        free(o);
        free(filterArr);
        free(deltaArr);
        return -1;
    }

    o->isContinue = isContinue ? *isContinue : 0;
    o->isScale = isScale ? *isScale : 0;
    o->windowType = wType;
    o->windowParam = wParam;
    o->rollOff = roll;
    o->zeroCrossings = zc;
    o->tableNum = tableNum;
    o->filterLength = filterLength;
    o->filterArr = filterArr;
    o->deltaArr = deltaArr;
    o->ratio = 0.5f;
    o->upFactor = 1;
    o->downFactor = 2;
    o->sourceRate = 32000;
    o->targetRate = 16000;
    o->phaseLimit = DEFAULT_PHASE_LIMIT;
    stream_reset(o);
    *obj = o;
    return 0;
}

int resampleObj_newWithWindow(ResampleObj **obj, int *zeroCrossings, int *tableBits, int *windowType,
                              float *windowParam, float *rollOff, int *isScale, int *isContinue) {
    return create(obj, zeroCrossings, tableBits, windowType, windowParam, rollOff, isScale, isContinue, -1);
}

int resampleObj_new(ResampleObj **obj, int *qualityType, int *isScale, int *isContinue) {
    int preset = 0;
    int zeroCrossings = 64;
    float windowParam = 14.769656f;
    float rollOff = 0.9475937f;
    if (qualityType && *qualityType == 1) {
        preset = 1;
        zeroCrossings = 32;
        windowParam = 11.6625805f;
        rollOff = 0.8987969f;
    } else if (qualityType && *qualityType == 2) {
        preset = 2;
        zeroCrossings = 16;
        windowParam = 8.555505f;
        rollOff = 0.85f;
    }
    int tableBits = 9;
    int windowType = 4;
    return create(obj, &zeroCrossings, &tableBits, &windowType, &windowParam, &rollOff, isScale, isContinue, preset);
}

void resampleObj_setSamplate(ResampleObj *obj, int sourceRate, int targetRate) {
    if (sourceRate <= 0 || targetRate <= 0) return;
    const float newRatio = (float)targetRate / (float)sourceRate;
    if (!ratio_usable(obj, newRatio)) return;

    const int g = sourceRate >= targetRate ? util_gcd(sourceRate, targetRate) : util_gcd(targetRate, sourceRate);
    const int up = targetRate / g;
    const int down = sourceRate / g;

    /* A new conversion starts a new time base: an open stream cannot
     * continue across it (the same conversion again keeps it). */
    if (up != obj->upFactor || down != obj->downFactor || newRatio != obj->ratio) stream_reset(obj);
    rescale_filter(obj, newRatio);
    if (up != obj->upFactor || down != obj->downFactor) invalidate_phases(obj);
    obj->ratio = newRatio;
    obj->upFactor = up;
    obj->downFactor = down;
    obj->sourceRate = sourceRate;
    obj->targetRate = targetRate;
}

void resampleObj_setSamplateRatio(ResampleObj *obj, float ratio) {
    if (!ratio_usable(obj, ratio)) return;
    rescale_filter(obj, ratio);
    obj->ratio = ratio;
    obj->upFactor = 0;
    obj->downFactor = 0;
    invalidate_phases(obj);
    stream_reset(obj);
}

void resampleObj_enableContinue(ResampleObj *obj, int flag) {
    obj->isContinue = flag;
    if (flag == 0) stream_reset(obj);
}

void resampleObj_setPhaseTableLimit(ResampleObj *obj, long long bytes) {
    obj->phaseLimit = bytes > 0 ? (size_t)bytes : 0;
    invalidate_phases(obj);
}

/* ------------------------------------------------------------------------ */
/* Positions                                                                */
/* ------------------------------------------------------------------------ */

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
static float exact_fraction(int64_t rem, int up) { return (float)((long double)rem / (long double)up); }

static Position direct_position(const ResampleObj *obj, int64_t t) {
    Position p;
    const double x = (double)t / (double)obj->ratio;
    const double fk = floor(x);
    p.k = (int64_t)fk;
    p.rem = 0;
    p.frac = (float)(x - fk);
    return p;
}

/* Index of the first output whose sample index exceeds m, searched from
 * output `from` on (a ratio set directly). */
static int64_t direct_first_beyond(const ResampleObj *obj, int64_t from, int64_t m) {
    /* Past from + INT_MAX the call that asks is refused anyway (its count
     * does not fit an int), so the search stops there: with a huge ratio the
     * estimate would not even fit 64 bits, and a walk to it would not end. */
    const int64_t limit = from + (int64_t)INT_MAX + 1;
    const double estimate = ceil(((double)m + 1.0) * (double)obj->ratio);
    if (!(estimate < (double)limit)) return limit;
    int64_t t = (int64_t)estimate;
    if (t < from) t = from;
    while (t > from && direct_position(obj, t - 1).k > m) t--;
    while (t < limit && direct_position(obj, t).k <= m) t++;
    return t;
}

/* ------------------------------------------------------------------------ */
/* Lengths                                                                  */
/* ------------------------------------------------------------------------ */

/* Output count of a signal of s samples: floor(s * ratio) with the product in
 * float for signals an int can count, as a single call computes it; beyond
 * that the exact count.  -1 when it does not fit 62 bits or is not finite. */
static int64_t total_outputs(const ResampleObj *obj, int64_t s) {
    if (s <= INT_MAX) {
        const float len = floorf((float)s * obj->ratio);
        return (len >= 0.0f && len < 4611686018427387904.0f) ? (int64_t)len : -1;
    }
    if (obj->upFactor > 0) {
        const __int128 len = (__int128)s * obj->upFactor / obj->downFactor;
        return len < ((__int128)1 << 62) ? (int64_t)len : -1;
    }
    const double len = floor((double)s * (double)obj->ratio);
    return (len >= 0.0 && len < 4611686018427387904.0) ? (int64_t)len : -1;
}

/* Index one past the last output of the open stream that a call with
 * dataLength more samples completes (see resampleObj_calStreamLength), or
 * -1 when the count does not fit an int. */
static int64_t stream_end(const ResampleObj *obj, int dataLength, int last) {
    const int64_t seen = obj->streamSeen + (dataLength > 0 ? dataLength : 0);
    int64_t end;
    if (last) {
        end = total_outputs(obj, seen);
        if (end < 0) return -1;
        if (end < obj->nextOut) end = obj->nextOut;
    } else {
        /* Outputs whose right wing has fully arrived: k + wingMax < seen. */
        const int64_t m = seen - 1 - geometry(obj).wingMax;
        if (m < 0) {
            end = 0;
        } else if (obj->upFactor > 0) {
            /* k(t) <= m  <=>  t * down < (m + 1) * up */
            const __int128 num = (__int128)(m + 1) * obj->upFactor;
            const __int128 e = (num + obj->downFactor - 1) / obj->downFactor;
            end = e < ((__int128)1 << 62) ? (int64_t)e : INT64_MAX;
        } else {
            end = direct_first_beyond(obj, obj->nextOut, m);
        }
        if (end < obj->nextOut) end = obj->nextOut;
    }
    return end - obj->nextOut <= INT_MAX ? end : -1;
}

int resampleObj_calStreamLength(ResampleObj *obj, int dataLength, int last) {
    const int64_t end = stream_end(obj, dataLength, last);
    obj->inputUsed = end < 0 ? 0 : (dataLength > 0 ? dataLength : 0);
    obj->outputLength = end < 0 ? 0 : (int)(end - obj->nextOut);
    return obj->outputLength;
}

int resampleObj_calDataLength(ResampleObj *obj, int dataLength) {
    return resampleObj_calStreamLength(obj, dataLength, !obj->isContinue);
}

double resampleObj_delay(const ResampleObj *obj) {
    const double given = obj->upFactor > 0 ? (double)obj->streamSeen * obj->upFactor / obj->downFactor
                                           : (double)obj->streamSeen * (double)obj->ratio;
    return given - (double)obj->nextOut;
}

/* ------------------------------------------------------------------------ */
/* Phase table                                                              */
/* ------------------------------------------------------------------------ */

/* Table offset o and interpolation weight e of both wings for a position
 * fraction (before scaling). */
typedef struct {
    int ol, or_;
    float el, er;
} Offsets;

static Offsets offsets(const ResampleObj *obj, float fracPos, float scale) {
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

/* Builds the phase table when the conversion has factors and the table fits
 * the bound; returns whether a valid table is in place. */
static int prepare_phases(ResampleObj *obj, Geometry g) {
    if (obj->phaseValid) return 1;
    if (obj->upFactor <= 0) return 0;
    const int up = obj->upFactor;
    const size_t stride = 2 * (size_t)g.wingMax;
    const size_t bytes = (size_t)up * (stride * sizeof(float) + 2 * sizeof(int));
    if (bytes / (size_t)up != stride * sizeof(float) + 2 * sizeof(int) || bytes > obj->phaseLimit) return 0;
    float *weights = (float *)realloc(obj->phaseArr, (size_t)up * stride * sizeof(float));
    if (!weights) return 0;
    obj->phaseArr = weights;
    int *counts = (int *)realloc(obj->phaseCount, (size_t)up * 2 * sizeof(int));
    if (!counts) return 0;
    obj->phaseCount = counts;
    const float *f = obj->filterArr, *d = obj->deltaArr;
    for (int r = 0; r < up; r++) {
        const Offsets w = offsets(obj, exact_fraction(r, up), g.scale);
        float *lw = weights + (size_t)r * stride + (g.wingMax - 1); /* lw[-i] */
        float *rw = weights + (size_t)r * stride + g.wingMax;
        const int nl = wing_taps(obj, w.ol, g.step), nr = wing_taps(obj, w.or_, g.step);
        for (int i = 0; i < nl; i++) {
            const int j = w.ol + i * g.step;
            lw[-i] = d[j] * w.el + f[j];
        }
        for (int i = 0; i < nr; i++) {
            const int j = w.or_ + i * g.step;
            rw[i] = d[j] * w.er + f[j];
        }
        counts[2 * r] = nl;
        counts[2 * r + 1] = nr;
        obj->phaseStride = (int)stride;
    }
    obj->phaseValid = 1;
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Resampling                                                               */
/* ------------------------------------------------------------------------ */

/* The input a call reads: global samples [base, seen) at buf[0 ..]. */
typedef struct {
    const float *buf;
    int64_t base;
    int64_t seen;
} Input;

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
static Position compute_each(ResampleObj *obj, const Input *in, int64_t from, int count, Position cur, float *out,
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
                    p.frac = exact_fraction(cur.rem, up);
                    cur.k += kStep;
                    cur.rem += remStep;
                    if (cur.rem >= up) {
                        cur.rem -= up;
                        cur.k++;
                    }
                } else {
                    p = direct_position(obj, from + done + b);
                }
                const Offsets w = offsets(obj, p.frac, g.scale);
                const Clip c = clip(p.k, in->seen, wing_taps(obj, w.ol, g.step), wing_taps(obj, w.or_, g.step));
                const int64_t at = p.k - in->base;
                const int64_t gl = group_index(obj, w.ol) + c.first, gr = group_index(obj, w.or_);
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

/* Position of output from + i given cur, the position of output `from`. */
static Position advance(const ResampleObj *obj, Position cur, int64_t i) {
    const int64_t total = cur.rem + i * (int64_t)obj->downFactor;
    cur.k += total / obj->upFactor;
    cur.rem = total % obj->upFactor;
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
static int64_t compute_rows(ResampleObj *obj, const Input *in, Position cur, int64_t a, int64_t b, float *out,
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
        const int64_t k0 = advance(obj, cur, t).k - in->base;
        const int64_t kLast = advance(obj, cur, t + up - 1).k - in->base;
        const int64_t j0 = k0 - (g.wingMax - 1);
        const int64_t nrows = kLast - k0 + 2 * (int64_t)g.wingMax;
        resample_fill_rows_avx2(rows, in->buf + j0, down, nrows);
        for (int r = 0; r < up; r++) {
            const Position p = advance(obj, cur, t + r);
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
static int64_t compute_streams(ResampleObj *obj, const Input *in, Position cur, int64_t a, int64_t b, float *out,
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
            const int64_t first = advance(obj, cur, t).k - in->base - (g.wingMax - 1);
            const float *source = in->buf;
            int64_t period = 0, shift = 0; /* shift: buffer index of source's sample 0 */
            if (streams) {
                const int64_t span = advance(obj, cur, end - 1).k - in->base + g.wingMax + 1 - first;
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
                    const Position p = advance(obj, cur, t + r);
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
static Position compute_polyphase(ResampleObj *obj, const Input *in, int64_t from, int count, Position cur,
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
    compute_each(obj, in, from + t, (int)(count - t), advance(obj, cur, t), out + t, 1, g);
    return advance(obj, cur, count);
}

/* Outputs [from, from + count) with the best kernel at hand. */
static Position compute(ResampleObj *obj, const Input *in, int64_t from, int count, Position cur, float *out,
                        int tabulated, Geometry g) {
    const int level = varelo_simd_level();
    if (tabulated && level >= VARELO_SIMD_SSE2) return compute_polyphase(obj, in, from, count, cur, out, g, level);
    return compute_each(obj, in, from, count, cur, out, tabulated, g);
}

int resampleObj_resampleStream(ResampleObj *obj, const float *dataArr, int dataLength, int last, float *outArr) {
    const int n = dataLength > 0 ? dataLength : 0;
    const int64_t end = stream_end(obj, n, last);
    resampleObj_calStreamLength(obj, n, last);
    if (end < 0) {
        /* Too many outputs for one call: nothing is written; a last call still
         * closes the stream. */
        if (last) stream_reset(obj);
        return 0;
    }
    const int outLen = (int)(end - obj->nextOut);
    const Geometry g = geometry(obj);

    /* The samples of this call joined to the carry: [base, seen). */
    const int64_t seen = obj->streamSeen + n;
    const int64_t skip = obj->streamBase > obj->streamSeen ? obj->streamBase - obj->streamSeen : 0;
    Input in = {NULL, obj->streamBase, seen};
    float *joined = NULL;
    if (obj->carryLength == 0) {
        if (skip < n) in.buf = dataArr + skip;
        else in.base = seen; /* nothing here is needed */
    } else {
        joined = (float *)malloc(((size_t)obj->carryLength + n) * sizeof(float));
        if (!joined) return 0;
        memcpy(joined, obj->carryArr, (size_t)obj->carryLength * sizeof(float));
        if (n) memcpy(joined + obj->carryLength, dataArr, (size_t)n * sizeof(float));
        in.buf = joined;
    }

    int ok = 1;
    if (outLen > 0) {
        const int tabulated = prepare_phases(obj, g);
        if (!tabulated) ok = arrange_groups(obj, g.step);
        if (ok) {
            Position cur = {obj->nextK, obj->nextRem, 0.0f};
            cur = compute(obj, &in, obj->nextOut, outLen, cur, outArr, tabulated, g);
            obj->nextK = cur.k;
            obj->nextRem = cur.rem;
        }
    }
    if (!ok) {
        free(joined);
        return 0;
    }
    if (obj->isScale) {
        const float root = sqrtf(obj->ratio);
        for (int i = 0; i < outLen; i++) outArr[i] = outArr[i] / root;
    }
    obj->nextOut = end;

    if (last) {
        stream_reset(obj);
    } else {
        /* Keep the samples from the left wing of the next output on. */
        const int64_t k = obj->upFactor > 0 ? obj->nextK : direct_position(obj, obj->nextOut).k;
        int64_t keep = k - g.wingMax + 1;
        if (keep < 0) keep = 0;
        int64_t length = seen - keep;
        if (length < 0) length = 0;
        if (length > obj->carryCapacity) {
            float *carry = (float *)malloc((size_t)length * sizeof(float));
            if (!carry) {
                free(joined);
                return 0;
            }
            free(obj->carryArr);
            obj->carryArr = carry;
            obj->carryCapacity = (int)length;
        }
        if (length > 0) memmove(obj->carryArr, in.buf + (keep - in.base), (size_t)length * sizeof(float));
        obj->carryLength = (int)length;
        obj->streamBase = keep;
        obj->streamSeen = seen;
    }
    free(joined);
    return outLen;
}

int resampleObj_resample(ResampleObj *obj, const float *dataArr, int dataLength, float *outArr) {
    return resampleObj_resampleStream(obj, dataArr, dataLength, !obj->isContinue, outArr);
}

void resampleObj_free(ResampleObj *obj) {
    if (!obj) return;
    free(obj->filterArr);
    free(obj->deltaArr);
    free(obj->carryArr);
    free(obj->groupArr);
    free(obj->phaseArr);
    free(obj->phaseCount);
    free(obj->streamArr);
    free(obj);
}

void resampleObj_debug(ResampleObj *obj) { (void)obj; }
