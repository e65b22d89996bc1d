/*
 * resample.c - the resampler object: sample-rate conversion by band-limited
 * (windowed-sinc) interpolation.  This file creates and releases the object
 * and takes its settings and rates; resample_internal.h lists the others.
 *
 * One wing of the low-pass filter is tabulated at creation, tableNum entries
 * per zero crossing of the sinc, together with the differences between
 * neighbouring entries (resample_filter.c).  Every output sample is computed
 * at its exact position on the input time axis (resample_stream.c): each
 * input sample on either side of that position is weighted by the filter
 * value at its distance, read from the table by linear interpolation.  When
 * the rate goes down the filter is stretched to the lower Nyquist frequency
 * (the table is stepped through floor(scale * tableNum) entries per input
 * sample) and scaled by the rate ratio; the table therefore always holds the
 * unscaled wing times min(ratio, 1), kept up to date in place by the rate
 * setters.  With factors, the weights of each phase may be tabulated once
 * per rate setting (resample_tables.c); resample_compute.c picks the kernel
 * for each output.
 *
 * All sample arithmetic is single precision, in the order written in
 * resample_kernels.h.
 */
#include <stdint.h>
#include <stdlib.h>

#include "resample_internal.h"

/* Largest table that still leaves the window's 2 * filterLength - 1 points
 * representable as an int. */
#define MAX_FILTER_LENGTH (1 << 30)

/* Default bound of a phase table: 4 MiB, weights and counts. */
#define DEFAULT_PHASE_LIMIT ((size_t)4 << 20)

/* True when r can be used as a conversion ratio: the table stride
 * floor(min(r, 1) * tableNum) must be at least 1.  Negative values, zero,
 * NaN and ratios below 1 / tableNum are refused. */
int resampleObj_isRatioUsable(const ResampleObj *obj, float ratio) { return ratio >= 1.0f / (float)obj->tableNum; }

int resampleObj_isRateUsable(const ResampleObj *obj, int sourceRate, int targetRate) {
    return sourceRate > 0 && targetRate > 0 && resampleObj_isRatioUsable(obj, (float)targetRate / (float)sourceRate);
}

int resampleObj_getTableNum(const ResampleObj *obj) { return obj->tableNum; }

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
    if (length64 > MAX_FILTER_LENGTH) return VARELO_STATUS_BAD_LENGTH; /* a table this size cannot be built */
    const int filterLength = (int)length64;

    /* 2. The object and its tables.  The carry grows with need (it is
     *    bounded by two wings), so nothing is sized by the rates here. */
    ResampleObj *o = (ResampleObj *)calloc(1, sizeof(ResampleObj));
    float *filterArr = (float *)malloc((size_t)filterLength * sizeof(float));
    float *deltaArr = (float *)malloc((size_t)filterLength * sizeof(float));
    int ok = o && filterArr && deltaArr;
    /* 3. The wing: the preset's shared table, or built from the settings. */
    if (ok) ok = resample_filter_fill(filterArr, deltaArr, filterLength, zc, wType, wParam, roll, preset);
    if (!ok) {
        free(o);
        free(filterArr);
        free(deltaArr);
        return VARELO_STATUS_NO_MEMORY;
    }

    o->isContinue = isContinue ? *isContinue : 0;
    o->isScale = isScale ? *isScale : 0;
    o->tableNum = tableNum;
    o->filterLength = filterLength;
    o->filterArr = filterArr;
    o->deltaArr = deltaArr;
    o->ratio = 0.5f;
    o->upFactor = 1;
    o->downFactor = 2;
    o->phaseLimit = DEFAULT_PHASE_LIMIT;
    resample_stream_reset(o);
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
    if (!resampleObj_isRateUsable(obj, sourceRate, targetRate)) return;
    const float newRatio = (float)targetRate / (float)sourceRate;

    const int g = sourceRate >= targetRate ? util_gcd(sourceRate, targetRate) : util_gcd(targetRate, sourceRate);
    const int up = targetRate / g;
    const int down = sourceRate / g;

    /* A new conversion starts a new time base: an open stream cannot
     * continue across it (the same conversion again keeps it). */
    if (up != obj->upFactor || down != obj->downFactor || newRatio != obj->ratio) resample_stream_reset(obj);
    resample_filter_rescale(obj, newRatio);
    if (up != obj->upFactor || down != obj->downFactor) resample_invalidate_phases(obj);
    obj->ratio = newRatio;
    obj->upFactor = up;
    obj->downFactor = down;
}

void resampleObj_setSamplateRatio(ResampleObj *obj, float ratio) {
    if (!resampleObj_isRatioUsable(obj, ratio)) return;
    resample_filter_rescale(obj, ratio);
    obj->ratio = ratio;
    obj->upFactor = 0;
    obj->downFactor = 0;
    resample_invalidate_phases(obj);
    resample_stream_reset(obj);
}

void resampleObj_enableContinue(ResampleObj *obj, int flag) {
    obj->isContinue = flag;
    if (flag == 0) resample_stream_reset(obj);
}

void resampleObj_setPhaseTableLimit(ResampleObj *obj, long long bytes) {
    obj->phaseLimit = bytes > 0 ? (size_t)bytes : 0;
    resample_invalidate_phases(obj);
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
