/*
 * resample_filter.c - the resampler's low-pass filter: one wing of a
 * windowed sinc, tabulated tableNum entries per zero crossing, with the
 * differences between neighbouring entries; the process-wide tables of the
 * quality presets; and the scaling of the wing by min(ratio, 1).
 *
 * Numerical contract: entry i is, in single precision and in this order,
 *     x = __vlinspace(0 .. zeroCrossings)[i]
 *     rollOff * sinc(rollOff * x) * taper[i] * 0.5
 * where taper is the centre point and the half after it of the symmetric
 * window of 2 * filterLength - 1 points, and 0.5 is the ratio of the initial
 * 32000 Hz -> 16000 Hz conversion.  A rate change divides by the old ratio
 * (when below 1) and multiplies by the new one (when below 1), in place, and
 * recomputes the differences; the last difference is 0.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "resample_internal.h"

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

/* The tabulated wing of each quality preset (after the initial scaling by
 * 0.5) and its differences, built once per process by the first object of
 * that preset and never changed afterwards; later objects copy them. */
typedef struct {
    float *filter;
    float *delta;
} PresetTable;

static PresetTable presetTables[3];
static pthread_mutex_t presetLock = PTHREAD_MUTEX_INITIALIZER;

int resample_filter_fill(float *filterArr, float *deltaArr, int filterLength, int zc, int wType, float wParam,
                         float roll, int preset) {
    if (preset >= 0) {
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
        const int ok = shared->filter != NULL;
        pthread_mutex_unlock(&presetLock);
        if (ok) {
            memcpy(filterArr, shared->filter, (size_t)filterLength * sizeof(float));
            memcpy(deltaArr, shared->delta, (size_t)filterLength * sizeof(float));
        }
        return ok;
    }
    /* Sinc wing: x[i] = i / tableNum, then rollOff * sinc(rollOff * x);
     * taper; scale by the initial ratio; differences. */
    float *x = __vlinspace(filterLength, 0, 0.0f, (float)zc);
    if (!x) return 0;
    memcpy(filterArr, x, (size_t)filterLength * sizeof(float));
    free(x);
    return build_wing(filterArr, deltaArr, filterLength, wType, wParam, roll);
}

void resample_filter_rescale(ResampleObj *obj, float newRatio) {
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
    if (!changed) return;
    /* The tables derived from the wing follow it. */
    __vdiff(obj->filterArr, obj->filterLength, NULL, obj->deltaArr);
    obj->deltaArr[obj->filterLength - 1] = 0.0f;
    obj->layoutStep = 0;
    resample_invalidate_phases(obj);
}
