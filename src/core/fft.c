/*
 * fft.c - the FFT object: iterative radix-2 decimation-in-time FFT with a
 * bit-reversed input permutation, its inverse, and a DCT-II/DCT-III pair
 * computed through one N-point complex FFT (even/odd reordering).
 *
 * Tables are filled on first use.  Their storage is allocated up front so
 * that no transform can run out of memory half-way.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varelo_core.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

struct FFTObj {
    int lastTransform; /* 0 none, 1 fft, 2 ifft, 3 dct, 4 idct */
    int radix2Exp;
    int fftLength;
    int halfLength;
    float dctNormFirst;
    float dctNormRest;

    int *bitReverseTable;
    float *twiddleCos;
    float *twiddleSin;
    float *dctCos;
    float *dctSin;

    float *workReal;
    float *workImag;
    float *resultReal;
    float *resultImag;

    /* The twiddles of stage s (half span h) laid out contiguously, h entries
     * per stage starting at offset h - 1: the same values as
     * twiddleCos/twiddleSin[j * N / 2h], stored for unit-stride access.  The
     * last stage is the full table, so twiddleCos and twiddleSin point into
     * these arrays rather than owning storage of their own. */
    float *stageCos;
    float *stageSin;

    int hasFFTTables;
    int hasDCTTables;
};

static void build_fft_tables(FFTObj *obj) {
    const int n = obj->fftLength;
    const int bits = obj->radix2Exp;
    for (int j = 0; j < n; j++) {
        unsigned v = (unsigned)j, r = 0;
        for (int b = 0; b < bits; b++) {
            r = (r << 1) | (v & 1u);
            v >>= 1;
        }
        obj->bitReverseTable[j] = (int)r;
    }
    for (int k = 0; k < n / 2; k++) {
        float theta = (float)((double)k * 2.0 * M_PI / (double)n);
        obj->twiddleCos[k] = cosf(theta);
        obj->twiddleSin[k] = -sinf(theta);
    }
    /* Earlier stages take every (N / 2h)-th entry of the last one. */
    for (int s = 1; s < bits; s++) {
        int h = 1 << (s - 1);
        int stride = 1 << (bits - s);
        for (int j = 0; j < h; j++) {
            obj->stageCos[h - 1 + j] = obj->twiddleCos[j * stride];
            obj->stageSin[h - 1 + j] = obj->twiddleSin[j * stride];
        }
    }
    obj->hasFFTTables = 1;
}

static void build_dct_tables(FFTObj *obj) {
    const int n = obj->fftLength;
    for (int k = 0; k < n; k++) {
        float phi = (float)((double)k * M_PI / (2.0 * (double)n));
        obj->dctCos[k] = cosf(phi);
        obj->dctSin[k] = -sinf(phi);
    }
    obj->hasDCTTables = 1;
}

/* The radix-2 kernel from (ar, ai) into (yr, yi), which must not alias the
 * inputs.  Within a stage every butterfly touches its own pair of elements,
 * so walking the groups in the outer loop gives the same values as walking
 * the twiddles outside, with contiguous memory access. */
static void kernel(FFTObj *obj, const float *ar, const float *ai, float *restrict yr, float *restrict yi) {
    const int n = obj->fftLength;
    const int *rev = obj->bitReverseTable;
    for (int j = 0; j < n; j++) {
        yr[j] = ar[rev[j]];
        yi[j] = ai[rev[j]];
    }
    for (int s = 1; s <= obj->radix2Exp; s++) {
        const int h = 1 << (s - 1);
        const float *restrict wc = obj->stageCos + (h - 1);
        const float *restrict ws = obj->stageSin + (h - 1);
        for (int g = 0; g < n; g += 2 * h) {
            float *restrict xr = yr + g;
            float *restrict xi = yi + g;
            float *restrict zr = yr + g + h;
            float *restrict zi = yi + g + h;
            for (int j = 0; j < h; j++) {
                float wr = wc[j], wi = ws[j];
                float br = zr[j], bi = zi[j];
                float pr = wr * br - wi * bi;
                float pi = wi * br + wr * bi;
                float ur = xr[j], ui = xi[j];
                zr[j] = ur - pr;
                zi[j] = ui - pi;
                xr[j] = ur + pr;
                xi[j] = ui + pi;
            }
        }
    }
}

static void load_input(FFTObj *obj, const float *realIn, const float *imagIn) {
    size_t bytes = (size_t)obj->fftLength * sizeof(float);
    if (realIn) memmove(obj->workReal, realIn, bytes);
    else memset(obj->workReal, 0, bytes);
    if (imagIn) memmove(obj->workImag, imagIn, bytes);
    else memset(obj->workImag, 0, bytes);
}

int fftObj_new(FFTObj **out, int radix2Exp) {
    if (radix2Exp < 1 || radix2Exp > 30) return VARELO_STATUS_BAD_EXPONENT;
    FFTObj *obj = (FFTObj *)calloc(1, sizeof(FFTObj));
    if (!obj) return -1;
    const size_t n = (size_t)1 << radix2Exp;
    obj->radix2Exp = radix2Exp;
    obj->fftLength = (int)n;
    obj->halfLength = (int)(n / 2);
    obj->dctNormFirst = sqrtf((float)(1.0 / (double)n));
    obj->dctNormRest = sqrtf((float)(2.0 / (double)n));

    obj->bitReverseTable = (int *)calloc(n, sizeof(int));
    obj->stageCos = (float *)calloc(n, sizeof(float));
    obj->stageSin = (float *)calloc(n, sizeof(float));
    if (obj->stageCos && obj->stageSin) {
        obj->twiddleCos = obj->stageCos + (n / 2 - 1);
        obj->twiddleSin = obj->stageSin + (n / 2 - 1);
    }
    obj->dctCos = (float *)calloc(n, sizeof(float));
    obj->dctSin = (float *)calloc(n, sizeof(float));
    obj->workReal = (float *)calloc(n, sizeof(float));
    obj->workImag = (float *)calloc(n, sizeof(float));
    obj->resultReal = (float *)calloc(n, sizeof(float));
    obj->resultImag = (float *)calloc(n, sizeof(float));
    if (!obj->bitReverseTable || !obj->twiddleCos || !obj->twiddleSin || !obj->stageCos || !obj->stageSin ||
        !obj->dctCos || !obj->dctSin || !obj->workReal || !obj->workImag || !obj->resultReal || !obj->resultImag) {
        fftObj_free(obj);
        return -1;
    }
    *out = obj;
    return 0;
}

void fftObj_fft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut) {
    if (!obj->hasFFTTables) build_fft_tables(obj);
    load_input(obj, realIn, imagIn);
    kernel(obj, obj->workReal, obj->workImag, realOut, imagOut);
    obj->lastTransform = 1;
}

void fftObj_ifft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut) {
    const int n = obj->fftLength;
    if (!obj->hasFFTTables) build_fft_tables(obj);
    load_input(obj, realIn, imagIn);
    for (int k = 0; k < n; k++) obj->workImag[k] = -obj->workImag[k];
    kernel(obj, obj->workReal, obj->workImag, realOut, imagOut);
    const float fn = (float)n;
    for (int k = 0; k < n; k++) {
        realOut[k] = realOut[k] / fn;
        imagOut[k] = (-imagOut[k]) / fn;
    }
    obj->lastTransform = 2;
}

void fftObj_dct(FFTObj *obj, const float *in, float *out, int isNorm) {
    const int n = obj->fftLength;
    const int half = obj->halfLength;
    if (!obj->hasDCTTables) build_dct_tables(obj);
    if (!obj->hasFFTTables) build_fft_tables(obj);
    memset(obj->workImag, 0, (size_t)n * sizeof(float));
    for (int j = 0; j < half; j++) {
        obj->workReal[j] = in[2 * j];
        obj->workReal[n - 1 - j] = in[2 * j + 1];
    }
    kernel(obj, obj->workReal, obj->workImag, out, obj->resultImag);
    const float *c = obj->dctCos, *s = obj->dctSin, *im = obj->resultImag;
    for (int k = 0; k < n; k++) out[k] = out[k] * c[k] - im[k] * s[k];
    if (isNorm) {
        out[0] = out[0] * obj->dctNormFirst;
        for (int k = 1; k < n; k++) out[k] = out[k] * obj->dctNormRest;
    }
    obj->lastTransform = 3;
}

void fftObj_idct(FFTObj *obj, float *in, float *out, int isNorm) {
    const int n = obj->fftLength;
    const int half = obj->halfLength;
    if (!obj->hasDCTTables) build_dct_tables(obj);
    if (!obj->hasFFTTables) build_fft_tables(obj);
    if (isNorm) {
        in[0] = in[0] / obj->dctNormFirst;
        for (int k = 1; k < n; k++) in[k] = in[k] / obj->dctNormRest;
    }
    in[0] = in[0] * 0.5f;
    const float fh = (float)half;
    for (int k = 0; k < n; k++) {
        in[k] = in[k] / fh;
        obj->workReal[k] = in[k] * obj->dctCos[k];
        obj->workImag[k] = in[k] * obj->dctSin[k];
    }
    kernel(obj, obj->workReal, obj->workImag, obj->resultReal, obj->resultImag);
    for (int j = 0; j < half; j++) {
        out[2 * j] = obj->resultReal[j];
        out[2 * j + 1] = obj->resultReal[n - 1 - j];
    }
    obj->lastTransform = 4;
}

int fftObj_getFFTLength(FFTObj *obj) { return obj->fftLength; }

void fftObj_debug(FFTObj *obj) {
    static const char *const names[] = {"", "fft ", "ifft ", "dct ", "idct "};
    if (obj->lastTransform < 1 || obj->lastTransform > 4) return;
    printf("%s", names[obj->lastTransform]);
    printf("result is: \n");
    for (int i = 0; i < obj->fftLength; i++)
        printf("index %d: %f %f\n", i, (double)obj->resultReal[i], (double)obj->resultImag[i]);
}

void fftObj_free(FFTObj *obj) {
    if (!obj) return;
    free(obj->bitReverseTable);
    free(obj->stageCos);
    free(obj->stageSin);
    free(obj->dctCos);
    free(obj->dctSin);
    free(obj->workReal);
    free(obj->workImag);
    free(obj->resultReal);
    free(obj->resultImag);
    free(obj);
}
