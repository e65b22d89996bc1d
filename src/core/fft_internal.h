/*
 * fft_internal.h - the radix-2 kernel of the FFT object and the entry the
 * STFT object uses to transform a windowed real frame; shared inside the core
 * only.
 */
#ifndef VARELO_FFT_INTERNAL_H
#define VARELO_FFT_INTERNAL_H

#include "varelo_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the kernel reads: the bit-reversal table and the twiddles of every
 * stage laid out contiguously (stage with half span h at offset h - 1, h
 * entries: cos and -sin of 2*pi*j/(2h), the same floats as the full table's
 * entry j*N/(2h)). */
typedef struct FFTKernelTables {
    int radix2Exp;
    const int *bitReverse;
    const float *stageCos;
    const float *stageSin;
} FFTKernelTables;

/* The radix-2 decimation-in-time kernel into (yr, yi), which must not
 * overlap the inputs.  Its input element j is
 *     real: re[j] * win[j]   (re[j] alone without win; 0 without re)
 *     imag: im[j], or -im[j] when negateImag (0, or -0, without im)
 * taken in bit-reversed order.  Every form (portable, SSE2, AVX2) performs the
 * same single-precision operations on every element, so all give the same
 * bits; the form is the process's SIMD level (simd_internal.h). */
void fft_kernel(const FFTKernelTables *t, const float *re, const float *win, const float *im, int negateImag,
                float *yr, float *yi);

/* Copies n floats, with stores that bypass the caches where the destination
 * allows: for output written once and not read again soon (STFT rows). */
void fft_copy_streaming(float *dst, const float *src, int n);

/* Forward FFT of the real frame frame[j] * window[j] (imaginary part 0) into
 * realOut/imagOut: the same values as windowing into a buffer with __vmul and
 * calling fftObj_fft on it with a null imaginary input, in one pass fewer. */
void fftObj_fftWindowed(FFTObj *obj, const float *frame, const float *window, float *realOut, float *imagOut);

/* The same, computed in the object's scratch arrays and copied out with
 * fft_copy_streaming. */
void fftObj_fftWindowedStreaming(FFTObj *obj, const float *frame, const float *window, float *realOut,
                                 float *imagOut);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_FFT_INTERNAL_H */
