/*
 * util_signal.c - signal utilities: spectral peak refinement, scaling
 * wrappers, decibel conversions, logarithmic compression, level statistics,
 * greedy peak picking, delta, pre-emphasis and F0-contour synthesis.
 */
#include <math.h>
#include <stdlib.h>

#include "varelo_aux.h"

/* ---- spectral peak refinement --------------------------------------------- */

float util_rectScale(float peak, float left, float right) {
    /* The larger neighbour decides the sign: a right one gives a positive offset, a left one a
       negative offset, and a tie counts as right. Peak 3, left 0 and right 1 give 1 / 4 = 0.25.
       The chosen neighbour and the peak must not add up to 0. */
    if (right >= left) return right / (peak + right);
    return -left / (left + peak);
}

/* The offset is 0 when the larger neighbour is half the peak, as for a tone centred on its bin.
   Peak 4 with right 3 gives (6 - 4) / 7 = 0.29, and the same value on the left gives -0.29. */
float util_hannScale(float peak, float left, float right) {
    if (right >= left) return (2.0f * right - peak) / (right + peak);
    return (peak - 2.0f * left) / (left + peak);
}

float util_hammScale(float peak, float left, float right) { return util_hannScale(peak, left, right); }

float util_qaudInterp(float *peakValue, float left, float centre, float right) {
    const double num = (double)(right - left);
    /* The tiny term only matters when the curvature is 0: three equal values then give 0 / 1e-16 =
       0 instead of NaN. For left 1, centre 3, right 2 the offset is 1 / 6 = 0.17 and the vertex
       value 3.04. */
    const double den = 2.0 * (double)(2.0f * centre - right - left) + 1e-16;
    const float d = (float)(num / den);
    if (peakValue) *peakValue = (float)((double)centre - 0.25 * ((double)left - (double)right) * (double)d);
    return d;
}

/* ---- scaling wrappers ------------------------------------------------------- */

void util_minMaxScale(float *arr, int length, float *out) { __vminmaxscale(arr, length, out); }

void util_standScale(float *arr, int length, int isPopulation, float *out) { __vstandscale(arr, length, isPopulation, out); }

void util_maxAbsScale(float *arr, int length, float *out) { __vmaxabsscale(arr, length, out); }

void util_robustScale(float *arr, int length, float *out) { __vrobustscale(arr, length, out); }

void util_centerScale(float *arr, int length, float *out) { __vcenterscale(arr, length, out); }

void util_meanScale(float *arr, int length, float *out) { __vmeanscale(arr, length, out); }

void util_arctanScale(float *arr, int length, float *out) { __varctanscale(arr, length, out); }

void util_normalize(float *arr, int length, int normType, float *out, float p) { __vnormalize(arr, length, normType, out, p); }

/* ---- decibels --------------------------------------------------------------- */

/* A floor of 0 dB or above means the default of -80 dB. */
static float db_floor(float bottom) { return bottom >= 0.0f ? -80.0f : bottom; }

/* out[i] = max(bottom, scale * log10(in[i] / ref)); NaN and -inf give the
 * floor. */
static void to_db(const float *in, int length, float *out, float ref, float scale, float bottom) {
    for (int i = 0; i < length; i++) {
        float v = scale * log10f(in[i] / ref);
        /* The test has to be v > bottom: a comparison with NaN is false, so NaN falls to the
           floor, whereas a v < bottom test would let it through. */
        out[i] = v > bottom ? v : bottom;
    }
}

/* Re-expresses the decibels as distances below the value at the input's
 * maximum (found before the output was written). */
static void relative_to_peak(float *out, int length, int peakIndex) {
    if (peakIndex < 0) return;
    /* The top value is saved first because the loop overwrites out[peakIndex] with 0. Levels of -3
       and -10 dB become 0 and 7. */
    const float top = out[peakIndex];
    for (int i = 0; i < length; i++) out[i] = top - out[i];
}

void util_powerToDB(float *power, int length, float *out, float bottomDB) {
    if (length <= 0) return;
    if (!out) out = power;
    float mx = 0.0f;
    /* The maximum must be known before to_db runs, since out may be power itself. An input of only
       zeros divides 0 by 0 and ends up at the floor throughout. */
    __vmax(power, length, &mx);
    to_db(power, length, out, mx, 10.0f, db_floor(bottomDB));
}

void util_powerToAbsDB(float *power, int length, int fftLength, int isPeak, float *out, float bottomDB) {
    if (length <= 0) return;
    if (!out) out = power;
    const int peak = isPeak ? __vmax(power, length, NULL) : -1;
    /* N * N in 64 bits: the int product overflows from N = 46341 on. */
    to_db(power, length, out, (float)((long long)fftLength * fftLength), 10.0f, db_floor(bottomDB));
    if (isPeak) relative_to_peak(out, length, peak);
}

void util_magToAbsDB(float *mag, int length, int fftLength, int isPeak, float *out, float bottomDB) {
    if (length <= 0) return;
    if (!out) out = mag;
    const int peak = isPeak ? __vmax(mag, length, NULL) : -1;
    /* The factor is 20 because a magnitude is the square root of a power: 20 log10(m / N) equals
       10 log10(m^2 / N^2), the scale of util_powerToAbsDB. */
    to_db(mag, length, out, (float)fftLength, 20.0f, db_floor(bottomDB));
    if (isPeak) relative_to_peak(out, length, peak);
}

/* ---- compression -------------------------------------------------------------- */

void util_logCompress(float *arr, float *gamma, int length, float *out) { __vlog_compress(arr, gamma, NULL, length, out); }

void util_log10Compress(float *arr, float *gamma, int length, float *out) { __vlog10_compress(arr, gamma, NULL, length, out); }

/* ---- level statistics ------------------------------------------------------- */

float util_temproal(float *arr, int length, float *meanDB, float *quietRatio, float threshold) {
    /* This early return leaves *meanDB and *quietRatio unset, so the caller must not read them
       after an empty input. */
    if (!arr || length <= 0) return 0.0f;
    float sum = 0.0f, mx = -100.0f;
    int loud = 0;
    for (int i = 0; i < length; i++) {
        /* The added 1e-8 keeps the logarithm of a zero sample finite (-160 dB), and the next line
           raises it to -36. */
        float v = 20.0f * log10f((float)((double)fabsf(arr[i]) + 1e-8));
        if (v < -36.0f) v = -36.0f;
        /* threshold is given as a positive number of dB: with 30, a sample of 0.1 (-20 dB) is
           loud. Above 36 even silence counts as loud, because levels are already limited to -36. */
        if (v > -threshold) loud++;
        sum += v;
        if (v > mx) mx = v;
    }
    *meanDB = sum / (float)length;
    *quietRatio = (float)((double)(length - loud) / (double)length);
    return mx;
}

/* ---- peak picking ------------------------------------------------------------ */

void util_peakPick(float *arr, int length, int start, int end, int distance, int count, float *peakValues,
                   int *peakIndexes) {
    (void)length;
    const int d = distance > 0 ? distance : 1;
    for (int i = 0; i < count; i++) {
        /* Both ends of the range are inclusive, and the caller must keep them inside arr because
           length is not consulted. __vmax returns an index relative to start, hence the addition. */
        const int index = start + __vmax(arr + start, end - start + 1, peakValues + i);
        peakIndexes[i] = index;
        /* mask the neighbourhood so that the next search skips it */
        const int lo = index - d > start ? index - d : start;
        /* The mask is clamped to the search range, so samples outside it stay unchanged. With
           range 0 to 9 and distance 2, a peak at 5 masks 3 to 7 and a peak at 1 masks 0 to 3. */
        const int hi = index + d < end ? index + d : end;
        for (int j = lo; j <= hi; j++) arr[j] = NAN;
    }
}

/* ---- delta and pre-emphasis ------------------------------------------------- */

void util_delta(float *arr, int length, int order, float *out) {
    if (order % 2 == 0) return;
    float *h = filterDesign_smooth1(order);
    if (!h) return;
    float one = 1.0f;
    /* Only order taps are passed although the kernel holds order + 1 values; the last one is 0 and
       adds nothing. The single denominator tap means there is no feedback. */
    filterDesign_filter(h, &one, arr, order, 1, length, out);
    free(h);
}

void util_preEmphasis(float *arr, int length, float *out, float coef) {
    if (!out || length <= 0) return;
    out[0] = arr[0];
    /* Each step reads the unfiltered previous sample, which is why out must be a separate array:
       in place, arr[i - 1] would already hold a filtered value. */
    for (int i = 1; i < length; i++) out[i] = arr[i] - coef * arr[i - 1];
}

/* ---- F0 synthesis ------------------------------------------------------------ */

float *util_synthF0(float *times, float *freqs, int length, int sampleRate, float *amps) {
    if (length <= 0) return NULL;
    const float rate = (float)sampleRate;
    /* The last time alone sets the output length: 0.5 s at 8000 Hz gives 4000 samples. */
    const float last = floorf(times[length - 1] * rate);
    /* A last time that is not a number or beyond the int range gives no samples. */
    const int count = (last >= 0.0f && last < 2147483648.0f) ? (int)last : 0;
    float *result = __vnew(count, NULL);
    if (!result || count <= 0) return result;

    /* Converts Hz to radians per sample, so 440 Hz at a rate of 44100 becomes an increment of
       about 0.063. */
    const float omega = (float)(6.283185307179586 / (double)sampleRate);
    float *positions = __vnew(length, NULL);
    float *increments = __vnew(length, NULL);
    float *inc = __vnew(count, NULL);
    float *grid = __vnew(count, NULL);
    float *amp = NULL;
    if (amps) {
        amp = __vnew(count, NULL);
    } else {
        float one = 1.0f;
        amp = __vnew(count, &one);
    }
    /* One failed allocation drops the result as well, and the shared exit can free the rest
       because free accepts NULL. */
    if (!positions || !increments || !inc || !amp || !grid) {
        free(result);
        result = NULL;
        goto done;
    }

    /* sample grid 0, 1, ..., count - 1 (the values of __varange(0, count, 1),
     * built directly so that its length is exactly count) */
    for (int i = 0; i < count; i++) grid[i] = (float)i;
    for (int i = 0; i < length; i++) {
        /* Times become sample positions so that they share units with grid; they must ascend, as
           __vinterp_linear requires. */
        positions[i] = times[i] * rate;
        increments[i] = freqs[i] * omega;
    }
    __vinterp_linear(positions, increments, length, grid, count, inc);
    if (amps) __vinterp_linear(positions, amps, length, grid, count, amp);

    float phase = 0.0f;
    for (int i = 0; i < count; i++) {
        /* Summing the increments keeps the phase continuous while the frequency changes; computing
           it as frequency times index would make it jump. The first sample is already one
           increment in, so it is not sin(0) unless the frequency there is 0. */
        phase += inc[i];
        result[i] = sinf(phase) * amp[i];
    }

/* Success and allocation failure both leave here. Only the work arrays are freed; result passes to
   the caller, who must free it. */
done:
    free(positions);
    free(increments);
    free(inc);
    free(amp);
    free(grid);
    return result;
}
