/*
 * fuzz_resample.c - the resampler on random settings and data.
 *
 * The input chooses a preset or explicit filter (zero crossings, table
 * resolution, taper, roll-off), scaling and continue flags, a pair of rates
 * or a raw ratio (NaN, infinities and negatives included), and samples given
 * as raw float bit patterns (NaN and infinities included) fed in a few
 * calls.  Every call must write no more than the length it announced, into
 * an output of exactly that size; finite input (in continue mode: every
 * input so far) must give finite output.
 * Rates and lengths are capped so that each input runs in milliseconds.
 */
#include "fuzz_common.h"

#include <math.h>
#include "varelo_core.h"

#define MAX_INPUT 4096
#define MAX_OUTPUT 65536

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Cursor c = {data, size};
    uint32_t how = take_u32(&c);
    int isScale = (int)(how & 1), isContinue = (int)((how >> 1) & 1);
    ResampleObj *obj = NULL;
    if ((how >> 2) & 1) {
        int quality = (int)take_range(&c, 0, 3);
        if (resampleObj_new(&obj, &quality, &isScale, &isContinue) != 0) return 0;
    } else {
        int zeroCrossings = (int)take_range(&c, 1, 64);
        int tableBits = (int)take_range(&c, 1, 10);
        int windowType = (int)take_range(&c, 0, 14);
        float param = (float)take_range(&c, 0, 200) / 10.0f;
        float rollOff = (float)take_range(&c, 1, 1000) / 1000.0f;
        if (resampleObj_newWithWindow(&obj, &zeroCrossings, &tableBits, &windowType, &param, &rollOff, &isScale,
                                      &isContinue) != 0)
            return 0;
    }
    if ((how >> 3) & 1) {
        float ratio;
        uint32_t bits = take_u32(&c);
        memcpy(&ratio, &bits, sizeof ratio);
        resampleObj_setSamplateRatio(obj, ratio);
    } else {
        int source = (int)take_range(&c, 1, 192000), target = (int)take_range(&c, 1, 192000);
        resampleObj_setSamplate(obj, source, target);
    }
    int calls = (int)take_range(&c, 1, 4);
    /* In continue mode samples of earlier calls take part in later outputs. */
    int finiteSoFar = 1;

    for (int k = 0; k < calls; k++) {
        int n = (int)(take_u32(&c) % (MAX_INPUT + 1));
        if ((size_t)n > c.n / 4) n = (int)(c.n / 4);
        float *in = (float *)malloc(sizeof(float) * (size_t)(n ? n : 1));
        memcpy(in, c.p, (size_t)n * 4);
        c.p += (size_t)n * 4;
        c.n -= (size_t)n * 4;
        int finite = 1;
        for (int i = 0; i < n; i++) finite &= isfinite(in[i]) && fabsf(in[i]) < 1e30f;
        finiteSoFar &= finite;
        if (isContinue) finite = finiteSoFar;

        int out = resampleObj_calDataLength(obj, n);
        if (out < 0) abort();
        if (out > MAX_OUTPUT) { /* a ratio too large to run fast; not this harness's concern */
            free(in);
            break;
        }
        float *res = (float *)calloc((size_t)(out ? out : 1), sizeof(float));
        int got = resampleObj_resample(obj, in, n, res);
        if (got < 0 || got > out) abort();
        if (finite)
            for (int i = 0; i < got; i++)
                if (!isfinite(res[i])) abort();
        free(res);
        free(in);
    }
    resampleObj_free(obj);
    return 0;
}
