/*
 * resample_tables.c - the tables the resampler derives from its wing for
 * the current conversion.
 *
 * Phase table.  With factors, output t has one of `up` phases r (the
 * remainder of t * down mod up); the weights of a phase, delta[j] * e +
 * filter[j] for its table offsets j, are the same for every output of that
 * phase.  When the table fits the phase-table bound it is computed once per
 * rate setting, with those same two single-precision operations, so a dot
 * product with it gives the interpolated sum bit for bit.
 *
 * Grouped layout.  The interpolating kernel (a ratio set directly, or a
 * phase table over the bound) reads the wing at the stride of the
 * conversion; regrouping the filter and delta values by that stride makes
 * each wing's taps neighbours in memory.  The values are copied, not
 * recomputed.
 */
#include <stdlib.h>

#include "resample_internal.h"

int resample_prepare_phases(ResampleObj *obj, Geometry g) {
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
        const Offsets w = resample_offsets(obj, resample_exact_fraction(r, up), g.scale);
        float *lw = weights + (size_t)r * stride + (g.wingMax - 1); /* lw[-i] */
        float *rw = weights + (size_t)r * stride + g.wingMax;
        const int nl = resample_wing_taps(obj, w.ol, g.step), nr = resample_wing_taps(obj, w.or_, g.step);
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

int resample_arrange_groups(ResampleObj *obj, int step) {
    if (obj->layoutStep == step) return 1;
    const int length = obj->filterLength;
    if (!obj->groupArr) {
        obj->groupArr = (float *)malloc(2 * (size_t)length * sizeof(float));
        if (!obj->groupArr) return 0;
    }
    obj->layoutStep = step;
    obj->layoutQ = (length - 1) / step;
    obj->layoutRem = (length - 1) % step;
    for (int row = 0; row < step && row < length; row++) {
        const int64_t start = resample_group_index(obj, row);
        float *f = obj->groupArr + start;
        float *d = obj->groupArr + length + start;
        for (int j = row; j < length; j += step) {
            *f++ = obj->filterArr[j];
            *d++ = obj->deltaArr[j];
        }
    }
    return 1;
}
