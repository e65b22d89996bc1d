/*
 * resample_stream.c - the resampler's time base, output counts and open
 * stream.
 *
 * Time base.  With rates set (up and down factors known), output t lies at
 * the rational input position t * down / up: its sample index k and the
 * remainder r = t * down mod up are kept in 64-bit integers, and the
 * fraction r / up is rounded once to float.  After a ratio was set directly
 * the position t / ratio is computed in double precision.  Either way the
 * position of an output never depends on how long the signal has run.
 *
 * Streams.  The positions have one time base from the first sample of a
 * stream, so a signal may arrive in pieces: a call that is not the last one
 * returns the outputs whose whole right wing has arrived and keeps the input
 * that later outputs still need (at most two wings of samples).  Joined, the
 * outputs equal those of one call on the joined input, bit for bit.
 *
 * Failures.  A call allocates when it joins the carry to its input, when it
 * regroups the filter table for a new stride and when the carry grows.  When
 * memory runs out there, resampleObj_tryResampleStream returns
 * VARELO_STATUS_NO_MEMORY with the object and the caller's (zero-filled)
 * output as they were, so the same call may be made again; the fixed-
 * signature resampleObj_resampleStream then returns 0.  (The phase table and
 * the kernels' scratch are conveniences: without them the same outputs are
 * computed from the filter table.)
 */
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "resample_internal.h"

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
    while (t > from && resample_direct_position(obj, t - 1).k > m) t--;
    while (t < limit && resample_direct_position(obj, t).k <= m) t++;
    return t;
}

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
        const int64_t m = seen - 1 - resample_geometry(obj).wingMax;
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
    return end < 0 ? 0 : (int)(end - obj->nextOut);
}

int resampleObj_calDataLength(ResampleObj *obj, int dataLength) {
    return resampleObj_calStreamLength(obj, dataLength, !obj->isContinue);
}

double resampleObj_delay(const ResampleObj *obj) {
    const double given = obj->upFactor > 0 ? (double)obj->streamSeen * obj->upFactor / obj->downFactor
                                           : (double)obj->streamSeen * (double)obj->ratio;
    return given - (double)obj->nextOut;
}

int resampleObj_isStreamOpen(const ResampleObj *obj) { return obj->streamSeen > 0; }

void resample_stream_reset(ResampleObj *obj) {
    obj->carryLength = 0;
    obj->streamBase = 0;
    obj->streamSeen = 0;
    obj->nextOut = 0;
    obj->nextK = 0;
    obj->nextRem = 0;
}

int resampleObj_tryResampleStream(ResampleObj *obj, const float *dataArr, int dataLength, int last, float *outArr) {
    const int n = dataLength > 0 ? dataLength : 0;
    const int64_t end = stream_end(obj, n, last);
    if (end < 0) {
        /* Too many outputs for one call: nothing is written; a last call still
         * closes the stream. */
        if (last) resample_stream_reset(obj);
        return VARELO_STATUS_BAD_LENGTH;
    }
    const int outLen = (int)(end - obj->nextOut);
    const Geometry g = resample_geometry(obj);

    /* The samples of this call joined to the carry: [base, seen). */
    const int64_t seen = obj->streamSeen + n;
    const int64_t skip = obj->streamBase > obj->streamSeen ? obj->streamBase - obj->streamSeen : 0;
    ResampleInput in = {NULL, obj->streamBase, seen};
    float *joined = NULL;
    if (obj->carryLength == 0) {
        if (skip < n) in.buf = dataArr + skip;
        else in.base = seen; /* nothing here is needed */
    } else {
        joined = (float *)malloc(((size_t)obj->carryLength + n) * sizeof(float));
        if (!joined) return VARELO_STATUS_NO_MEMORY;
        memcpy(joined, obj->carryArr, (size_t)obj->carryLength * sizeof(float));
        if (n) memcpy(joined + obj->carryLength, dataArr, (size_t)n * sizeof(float));
        in.buf = joined;
    }

    int ok = 1;
    const int64_t startK = obj->nextK, startRem = obj->nextRem;
    if (outLen > 0) {
        const int tabulated = resample_prepare_phases(obj, g);
        if (!tabulated) ok = resample_arrange_groups(obj, g.step);
        if (ok) {
            Position cur = {obj->nextK, obj->nextRem, 0.0f};
            cur = resample_compute(obj, &in, obj->nextOut, outLen, cur, outArr, tabulated, g);
            obj->nextK = cur.k;
            obj->nextRem = cur.rem;
        }
    }
    if (!ok) {
        free(joined);
        return VARELO_STATUS_NO_MEMORY;
    }

    if (!last) {
        /* Keep the samples from the left wing of the next output on. */
        const int64_t k = obj->upFactor > 0 ? obj->nextK : resample_direct_position(obj, end).k;
        int64_t keep = k - g.wingMax + 1;
        if (keep < 0) keep = 0;
        int64_t length = seen - keep;
        if (length < 0) length = 0;
        if (length > obj->carryCapacity) {
            float *carry = (float *)malloc((size_t)length * sizeof(float));
            if (!carry) {
                /* Undo the call: the outputs go back to the zeros the caller
                 * gave, the position to where it was. */
                if (outLen > 0) memset(outArr, 0, (size_t)outLen * sizeof(float));
                obj->nextK = startK;
                obj->nextRem = startRem;
                free(joined);
                return VARELO_STATUS_NO_MEMORY;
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
    if (obj->isScale) {
        const float root = sqrtf(obj->ratio);
        for (int i = 0; i < outLen; i++) outArr[i] = outArr[i] / root;
    }
    obj->nextOut = end;
    if (last) resample_stream_reset(obj);
    free(joined);
    return outLen;
}

int resampleObj_resampleStream(ResampleObj *obj, const float *dataArr, int dataLength, int last, float *outArr) {
    const int produced = resampleObj_tryResampleStream(obj, dataArr, dataLength, last, outArr);
    return produced > 0 ? produced : 0;
}

int resampleObj_resample(ResampleObj *obj, const float *dataArr, int dataLength, float *outArr) {
    return resampleObj_resampleStream(obj, dataArr, dataLength, !obj->isContinue, outArr);
}
