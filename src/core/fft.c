/*
 * fft.c - the FFT object: iterative radix-2 decimation-in-time FFT with a
 * bit-reversed input permutation, its inverse, and a DCT-II/DCT-III pair
 * computed through one N-point complex FFT (even/odd reordering).
 *
 * Tables are filled on first use.  Their storage is allocated up front so
 * that no transform can run out of memory half-way.
 *
 * The butterflies run in fft_kernels.c (portable, SSE2 and AVX2 forms giving
 * the same bits).  The kernel reads the caller's arrays directly, taking the
 * bit-reversed order, the conjugation of the inverse and the STFT's window
 * as it reads; inputs sharing memory with an output are copied first, so an
 * output may still be the same array as an input.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fft_internal.h"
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

/* The kernel on this object's tables. */
static void run_kernel(const FFTObj *obj, const float *re, const float *win, const float *im, int negateImag,
                       float *yr, float *yi) {
    const FFTKernelTables t = {obj->radix2Exp, obj->bitReverseTable, obj->stageCos, obj->stageSin};
    fft_kernel(&t, re, win, im, negateImag, yr, yi);
}

/* Whether n floats at a and n floats at b share memory. */
static int overlaps(const float *a, const float *b, int n) {
    if (!a || !b) return 0;
    const uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b, bytes = (uintptr_t)n * sizeof(float);
    return pa < pb + bytes && pb < pa + bytes;
}

/* The kernel writes its outputs while it still reads its inputs, so inputs
 * that share memory with an output are first copied into the scratch arrays
 * (the transforms consume their inputs before writing any output). */
static int inputs_overlap_outputs(const FFTObj *obj, const float *realIn, const float *imagIn,
                                  const float *realOut, const float *imagOut) {
    const int n = obj->fftLength;
    return overlaps(realIn, realOut, n) || overlaps(realIn, imagOut, n) || overlaps(imagIn, realOut, n) ||
           overlaps(imagIn, imagOut, n);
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

/* Runs the kernel on the caller's inputs, or on copies of them when they
 * share memory with the outputs. */
static void transform(FFTObj *obj, const float *realIn, const float *win, const float *imagIn, int negateImag,
                      float *realOut, float *imagOut) {
    if (!obj->hasFFTTables) build_fft_tables(obj);
    if (inputs_overlap_outputs(obj, realIn, imagIn, realOut, imagOut)) {
        load_input(obj, realIn, imagIn);
        realIn = obj->workReal;
        imagIn = obj->workImag;
    }
    run_kernel(obj, realIn, win, imagIn, negateImag, realOut, imagOut);
}

void fftObj_fft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut) {
    transform(obj, realIn, NULL, imagIn, 0, realOut, imagOut);
    obj->lastTransform = 1;
}

void fftObj_fftWindowed(FFTObj *obj, const float *frame, const float *window, float *realOut, float *imagOut) {
    transform(obj, frame, window, NULL, 0, realOut, imagOut);
    obj->lastTransform = 1;
}

void fftObj_fftWindowedStreaming(FFTObj *obj, const float *frame, const float *window, float *realOut,
                                 float *imagOut) {
    if (!obj->hasFFTTables) build_fft_tables(obj);
    run_kernel(obj, frame, window, NULL, 0, obj->workReal, obj->workImag);
    fft_copy_streaming(realOut, obj->workReal, obj->fftLength);
    fft_copy_streaming(imagOut, obj->workImag, obj->fftLength);
    obj->lastTransform = 1;
}

/* The inverse conjugates its input (negates the imaginary part as the kernel
 * reads it), transforms, and conjugates and scales the result by 1/N. */
void fftObj_ifft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut) {
    const int n = obj->fftLength;
    transform(obj, realIn, NULL, imagIn, 1, realOut, imagOut);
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
    for (int j = 0; j < half; j++) {
        obj->workReal[j] = in[2 * j];
        obj->workReal[n - 1 - j] = in[2 * j + 1];
    }
    run_kernel(obj, obj->workReal, NULL, NULL, 0, out, obj->resultImag);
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
    run_kernel(obj, obj->workReal, NULL, obj->workImag, 0, obj->resultReal, obj->resultImag);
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
