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
 * stretched to the lower Nyquist frequency (the table is stepped through more
 * finely) and scaled by the rate ratio; the table therefore always holds the
 * unscaled wing times min(ratio, 1), kept up to date in place by the rate
 * setters.
 *
 * All sample arithmetic is single precision, in the order written below.
 */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "core_internal.h"
#include "varelo_core.h"

struct ResampleObj {
    int isContinue;     /* continue mode: only whole groups of downFactor inputs are used */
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
    int inputUsed;      /* input samples used by the last length computation */
    int outputLength;   /* output length of the last length computation */

    /* Continue-mode carry: room for downFactor + 1 samples.  Leftover input
     * samples are not carried between calls (see varelo_core.h), so the
     * carry stays empty; carryLength never exceeds carryCapacity. */
    float *carryArr;
    int carryCapacity;
    int carryLength;

    /* The same filter and delta values regrouped for the table stride
     * layoutStep: entry j sits in row j % layoutStep at position
     * j / layoutStep, so the taps o, o + step, o + 2 step, ... of one wing
     * are neighbours in memory.  groupArr holds filterLength filter values
     * followed by filterLength deltas in that order.  layoutStep 0 marks the
     * copy as out of date (after a rescale). */
    float *groupArr;
    int layoutStep;
    int layoutQ;   /* (filterLength - 1) / layoutStep */
    int layoutRem; /* (filterLength - 1) % layoutStep */
    int wingQ;     /* filterLength / layoutStep */
    int wingRem;   /* filterLength % layoutStep */
};

/* Largest table that still leaves the window's 2 * filterLength - 1 points
 * representable as an int. */
#define MAX_FILTER_LENGTH (1 << 30)

static void recompute_delta(ResampleObj *obj) {
    __vdiff(obj->filterArr, obj->filterLength, NULL, obj->deltaArr);
    obj->deltaArr[obj->filterLength - 1] = 0.0f;
    obj->layoutStep = 0;
}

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

/* (filterLength - o) / layoutStep, the tap count bound of a wing that
 * starts at entry o.  Wings start at o <= step, where the quotient is
 * filterLength / step, or one less once o passes filterLength % step. */
static int wing_taps(const ResampleObj *obj, int o) {
    if (o <= obj->layoutStep) return o <= obj->wingRem ? obj->wingQ : obj->wingQ - 1;
    return (obj->filterLength - o) / obj->layoutStep;
}

/* Regroups the table for the given stride unless it already is. */
static void arrange_groups(ResampleObj *obj, int step) {
    if (obj->layoutStep == step) return;
    obj->layoutStep = step;
    obj->layoutQ = (obj->filterLength - 1) / step;
    obj->layoutRem = (obj->filterLength - 1) % step;
    obj->wingQ = obj->filterLength / step;
    obj->wingRem = obj->filterLength % step;
    const int length = obj->filterLength;
    for (int row = 0; row < step && row < length; row++) {
        const int64_t start = group_index(obj, row);
        float *f = obj->groupArr + start;
        float *d = obj->groupArr + length + start;
        for (int j = row; j < length; j += step) {
            *f++ = obj->filterArr[j];
            *d++ = obj->deltaArr[j];
        }
    }
}

/* True when r can be used as a conversion ratio: the table stride
 * floor(min(r, 1) * tableNum) must be at least 1.  Negative values, zero,
 * NaN and ratios below 1 / tableNum are refused. */
static int ratio_usable(const ResampleObj *obj, float r) {
    return r >= 1.0f / (float)obj->tableNum;
}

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

int resampleObj_newWithWindow(ResampleObj **obj, int *zeroCrossings, int *tableBits, int *windowType,
                              float *windowParam, float *rollOff, int *isScale, int *isContinue) {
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

    /* 2. The object, its tables and the carry buffer. */
    ResampleObj *o = (ResampleObj *)calloc(1, sizeof(ResampleObj));
    float *deltaArr = __vnew(filterLength, NULL);
    float *carryArr = __vnew(3, NULL);
    float *groupArr = (float *)malloc(2 * (size_t)filterLength * sizeof(float));
    /* 3. Sinc wing: x[i] = i / tableNum, then rollOff * sinc(rollOff * x). */
    float *filterArr = __vlinspace(filterLength, 0, 0.0f, (float)zc);
    int failed = !o || !deltaArr || !carryArr || !groupArr || !filterArr;
    float *window = NULL;
    if (!failed) {
        for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * roll;
        __vsinc(filterArr, filterLength, NULL);
        for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * roll;
        /* 4. Taper with the centre point and the half after it of the
         *    symmetric window of 2 * filterLength - 1 points. */
        if (wType >= 1 && wType <= 13) {
            window = window_create(wType, 2 * filterLength - 1, 0, &wParam);
            failed = !window;
        } /* other codes: no taper */
    }
    if (failed) {
        free(o);
        free(deltaArr);
        free(carryArr);
        free(groupArr);
        free(filterArr);
        return -1;
    }
    if (window) {
        const float *half = window + (filterLength - 1);
        for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * half[i];
        free(window);
    }
    /* 5. The initial conversion is 32000 Hz -> 16000 Hz, ratio 0.5 < 1. */
    for (int i = 0; i < filterLength; i++) filterArr[i] = filterArr[i] * 0.5f;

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
    o->carryArr = carryArr;
    o->carryCapacity = 3;
    o->carryLength = 0;
    o->groupArr = groupArr;
    o->layoutStep = 0;
    /* 6. Differences of neighbouring entries. */
    recompute_delta(o);
    *obj = o;
    return 0;
}

int resampleObj_new(ResampleObj **obj, int *qualityType, int *isScale, int *isContinue) {
    int zeroCrossings = 64;
    float windowParam = 14.769656f;
    float rollOff = 0.9475937f;
    if (qualityType && *qualityType == 1) {
        zeroCrossings = 32;
        windowParam = 11.6625805f;
        rollOff = 0.8987969f;
    } else if (qualityType && *qualityType == 2) {
        zeroCrossings = 16;
        windowParam = 8.555505f;
        rollOff = 0.85f;
    }
    int tableBits = 9;
    int windowType = 4;
    return resampleObj_newWithWindow(obj, &zeroCrossings, &tableBits, &windowType, &windowParam, &rollOff, isScale,
                                     isContinue);
}

void resampleObj_setSamplate(ResampleObj *obj, int sourceRate, int targetRate) {
    if (sourceRate <= 0 || targetRate <= 0) return;
    const float newRatio = (float)targetRate / (float)sourceRate;
    if (!ratio_usable(obj, newRatio)) return;

    const int g = sourceRate >= targetRate ? util_gcd(sourceRate, targetRate) : util_gcd(targetRate, sourceRate);
    const int up = targetRate / g;
    const int down = sourceRate / g;

    if (obj->downFactor < down) {
        /* Room for down + 1 samples; if that much memory is not available the
         * old (smaller) buffer stays, which is safe because the carry is
         * bounded by carryCapacity. */
        float *carry = (float *)calloc((size_t)down + 1, sizeof(float));
        if (carry) {
            free(obj->carryArr);
            obj->carryArr = carry;
            obj->carryCapacity = down < INT_MAX ? down + 1 : INT_MAX;
            obj->carryLength = 0;
        }
    }

    rescale_filter(obj, newRatio);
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
}

void resampleObj_enableContinue(ResampleObj *obj, int flag) {
    obj->isContinue = flag;
    if (flag == 0) obj->carryLength = 0;
}

int resampleObj_calDataLength(ResampleObj *obj, int dataLength) {
    const int n = dataLength > 0 ? dataLength : 0;
    if (!obj->isContinue) {
        /* floor(n * ratio) in float; a length that an int cannot hold (the
         * product overflowing, or a non-finite ratio) gives no output. */
        const float len = floorf((float)n * obj->ratio);
        if (len >= 0.0f && len < 2147483648.0f) {
            obj->outputLength = (int)len;
            obj->inputUsed = n;
        } else {
            obj->outputLength = 0;
            obj->inputUsed = 0;
        }
    } else if (obj->downFactor < 2) {
        obj->inputUsed = 0;
        obj->outputLength = 0;
    } else {
        const int used = n - n % obj->downFactor;
        /* upFactor * used / downFactor, exact in 64 bits. */
        const int64_t len = (int64_t)obj->upFactor * used / obj->downFactor;
        if (len <= INT_MAX) {
            obj->inputUsed = used;
            obj->outputLength = (int)len;
        } else {
            obj->inputUsed = 0;
            obj->outputLength = 0;
        }
    }
    return obj->outputLength;
}

/* The taps of one output sample.  Left wing: filter values lf[i] and deltas
 * ld[i] against the samples xl[-i], i = 0 .. nl - 1 (samples k, k - 1, ...);
 * right wing: rf[i], rd[i] against xr[i] (samples k + 1, k + 2, ...). */
typedef struct {
    const float *lf, *ld, *xl;
    const float *rf, *rd, *xr;
    int nl, nr;
    float el, er;
} Taps;

/* Sets the taps of output t (see resampleObj_resample for the steps). */
static void prepare_taps(const ResampleObj *obj, const float *x, int used, float scale, int t, Taps *tp) {
    const float tableNum = (float)obj->tableNum;
    const int filterLength = obj->filterLength;
    const float *groupF = obj->groupArr;
    const float *groupD = obj->groupArr + filterLength;
    const float p = (float)((double)t / (double)obj->ratio);
    const float fk = floorf(p);
    /* p stays below used * (1 + 2^-23) + 1, so k fits in 64 bits. */
    const int64_t k = (int64_t)fk;
    const float frac = (p - fk) * scale;

    /* Left wing: samples k, k - 1, ..., 0.  Rounding of p can put k on the
     * first absent sample (k >= used); samples from used on are absent and
     * are skipped. */
    {
        const float a = tableNum * frac;
        const int o = (int)floorf(a);
        tp->el = a - (float)o;
        int64_t count = wing_taps(obj, o);
        if (k + 1 < count) count = k + 1;
        const int64_t first = k >= used ? k - used + 1 : 0;
        if (count > first) {
            const int64_t g = group_index(obj, o) + first;
            tp->nl = (int)(count - first);
            tp->lf = groupF + g;
            tp->ld = groupD + g;
            tp->xl = x + (k - first);
        } else {
            tp->nl = 0;
            tp->lf = tp->ld = tp->xl = x;
        }
    }
    /* Right wing: samples k + 1, k + 2, ..., used - 1. */
    {
        const float a = (scale - frac) * tableNum;
        const int o = (int)floorf(a);
        tp->er = a - (float)o;
        int64_t count = wing_taps(obj, o);
        if (used - k - 1 < count) count = used - k - 1;
        if (count > 0) {
            const int64_t g = group_index(obj, o);
            tp->nr = (int)count;
            tp->rf = groupF + g;
            tp->rd = groupD + g;
            tp->xr = x + (k + 1);
        } else {
            tp->nr = 0;
            tp->rf = tp->rd = tp->xr = x;
        }
    }
}

/* acc plus the left taps from..nl-1 of one output, in order. */
static float left_taps(const Taps *tp, int from, float acc) {
    for (int i = from; i < tp->nl; i++) acc += (tp->ld[i] * tp->el + tp->lf[i]) * tp->xl[-i];
    return acc;
}

/* acc plus the right taps from..nr-1 of one output, in order. */
static float right_taps(const Taps *tp, int from, float acc) {
    for (int i = from; i < tp->nr; i++) acc += (tp->rd[i] * tp->er + tp->rf[i]) * tp->xr[i];
    return acc;
}

/* The shortest left and right wing among the lanes outputs of tp. */
static void shortest_wings(const Taps *tp, int lanes, int *minL, int *minR) {
    *minL = tp[0].nl;
    *minR = tp[0].nr;
    for (int b = 1; b < lanes; b++) {
        if (tp[b].nl < *minL) *minL = tp[b].nl;
        if (tp[b].nr < *minR) *minR = tp[b].nr;
    }
}

#ifdef __SSE2__
#include <emmintrin.h>

/* Eight outputs side by side, in two groups of four SSE lanes.  Four taps of
 * each output are computed as one vector, the four vectors of a group are
 * transposed, and the columns are added into the group's accumulator one tap
 * after the other: every output still adds its own taps one at a time in
 * its own order (left wing, then right wing), with the same single-precision
 * operations as left_taps and right_taps.  Taps beyond the shortest wing of
 * the eight are finished one output at a time. */
#define LANES 8

static inline __m128 reverse4(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

static inline __m128 add_columns(__m128 acc, __m128 t0, __m128 t1, __m128 t2, __m128 t3) {
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    acc = _mm_add_ps(acc, t0);
    acc = _mm_add_ps(acc, t1);
    acc = _mm_add_ps(acc, t2);
    acc = _mm_add_ps(acc, t3);
    return acc;
}

/* Terms i .. i + 3 of the left wing: (delta * e + filter) * x, x read
 * backwards from xl[-i]. */
static inline __m128 left4(const Taps *tp, __m128 e, int i) {
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(tp->ld + i), e), _mm_loadu_ps(tp->lf + i));
    return _mm_mul_ps(w, reverse4(_mm_loadu_ps(tp->xl - i - 3)));
}

static inline __m128 right4(const Taps *tp, __m128 e, int i) {
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(tp->rd + i), e), _mm_loadu_ps(tp->rf + i));
    return _mm_mul_ps(w, _mm_loadu_ps(tp->xr + i));
}

/* Adds the taps 0 .. count-1 (count a multiple of 4) of one wing of all
 * eight outputs to acc, four taps of every output at a time. */
static inline void add_wing_blocks(const Taps *tp, int left, int count, float *acc) {
    if (count <= 0) return;
    __m128 acc0 = _mm_loadu_ps(acc), acc1 = _mm_loadu_ps(acc + 4);
    __m128 e[LANES];
    for (int b = 0; b < LANES; b++) e[b] = _mm_set1_ps(left ? tp[b].el : tp[b].er);
    for (int i = 0; i < count; i += 4) {
        __m128 t[LANES];
        for (int b = 0; b < LANES; b++) t[b] = left ? left4(&tp[b], e[b], i) : right4(&tp[b], e[b], i);
        acc0 = add_columns(acc0, t[0], t[1], t[2], t[3]);
        acc1 = add_columns(acc1, t[4], t[5], t[6], t[7]);
    }
    _mm_storeu_ps(acc, acc0);
    _mm_storeu_ps(acc + 4, acc1);
}

static void run_lanes(const Taps *tp, float *out) {
    int minL, minR;
    shortest_wings(tp, LANES, &minL, &minR);
    float acc[LANES];
    for (int b = 0; b < LANES; b++) acc[b] = out[b];
    const int vl = minL & ~3, vr = minR & ~3;
    add_wing_blocks(tp, 1, vl, acc);
    for (int b = 0; b < LANES; b++) acc[b] = left_taps(&tp[b], vl, acc[b]);
    add_wing_blocks(tp, 0, vr, acc);
    for (int b = 0; b < LANES; b++) out[b] = right_taps(&tp[b], vr, acc[b]);
}

#else

/* Without SSE: four outputs side by side in scalar code, so that their
 * independent additions overlap; each output adds its own taps in order. */
#define LANES 4

static void run_lanes(const Taps *tp, float *out) {
    int minL, minR;
    shortest_wings(tp, LANES, &minL, &minR);
    float acc[LANES];
    for (int b = 0; b < LANES; b++) acc[b] = out[b];
    for (int i = 0; i < minL; i++)
        for (int b = 0; b < LANES; b++) acc[b] += (tp[b].ld[i] * tp[b].el + tp[b].lf[i]) * tp[b].xl[-i];
    for (int b = 0; b < LANES; b++) acc[b] = left_taps(&tp[b], minL, acc[b]);
    for (int i = 0; i < minR; i++)
        for (int b = 0; b < LANES; b++) acc[b] += (tp[b].rd[i] * tp[b].er + tp[b].rf[i]) * tp[b].xr[i];
    for (int b = 0; b < LANES; b++) out[b] = right_taps(&tp[b], minR, acc[b]);
}

#endif

int resampleObj_resample(ResampleObj *obj, const float *dataArr, int dataLength, float *outArr) {
    resampleObj_calDataLength(obj, dataLength);
    const int outLen = obj->outputLength;
    const int used = obj->inputUsed;
    const float ratio = obj->ratio;
    const float scale = ratio < 1.0f ? ratio : 1.0f;
    const int step = (int)floorf(scale * (float)obj->tableNum);
    if (outLen > 0) arrange_groups(obj, step);

    int t = 0;
    for (; t + LANES <= outLen; t += LANES) {
        Taps tp[LANES];
        for (int b = 0; b < LANES; b++) prepare_taps(obj, dataArr, used, scale, t + b, &tp[b]);
        run_lanes(tp, outArr + t);
    }
    for (; t < outLen; t++) {
        Taps tp;
        prepare_taps(obj, dataArr, used, scale, t, &tp);
        outArr[t] = right_taps(&tp, 0, left_taps(&tp, 0, outArr[t]));
    }

    if (obj->isScale) {
        const float root = sqrtf(ratio);
        for (int i = 0; i < outLen; i++) outArr[i] = outArr[i] / root;
    }
    return outLen;
}

void resampleObj_free(ResampleObj *obj) {
    if (!obj) return;
    free(obj->filterArr);
    free(obj->deltaArr);
    free(obj->carryArr);
    free(obj->groupArr);
    free(obj);
}

void resampleObj_debug(ResampleObj *obj) { (void)obj; }
