/*
 * fft_kernels.c - the FFT object's radix-2 decimation-in-time kernel in its
 * portable, SSE2 and AVX2 forms (see fft_internal.h for the interface).
 *
 * Numerical contract: the portable form below defines every output bit.  The
 * vector forms (fft_kernel_body.h) run the same butterflies with the same
 * twiddle floats and the same single-precision operations in the same order
 * on each element, several elements at once; only the order in which
 * independent butterflies run changes.  They therefore give the same bits for
 * every input, NaN, infinities, signed zeros and subnormals included (a NaN
 * result stays a NaN; which NaN payload survives an operation on two NaNs is
 * not part of the contract, as for the compiler's own vectorisation).  The
 * vector forms are compiled for their instruction set with a target
 * attribute, so one build runs on any x86-64 and picks the form at run time.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fft_internal.h"
#include "simd_internal.h"

/* Half span up to which the stages after the first pass run block by block:
 * a block of 2^11 complex values (16 KiB) stays in the first-level cache. */
#define BLOCK_EXP 11

static void kernel_portable(const FFTKernelTables *t, const float *re, const float *win, const float *im, int neg,
                            float *restrict yr, float *restrict yi) {
    const int n = 1 << t->radix2Exp;
    const int *rev = t->bitReverse;
    for (int j = 0; j < n; j++) {
        const int r = rev[j];
        float a = re ? re[r] : 0.0f;
        if (win) a = a * win[r];
        float b = im ? im[r] : 0.0f;
        yr[j] = a;
        yi[j] = neg ? -b : b;
    }
    /* Within a stage every butterfly touches its own pair of elements, so
     * walking the groups in the outer loop gives the same values as walking
     * the twiddles outside, with contiguous memory access. */
    for (int s = 1; s <= t->radix2Exp; s++) {
        const int h = 1 << (s - 1);
        const float *restrict wc = t->stageCos + (h - 1);
        const float *restrict ws = t->stageSin + (h - 1);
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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* SSE2: four lanes. */
#define VT __m128
#define W 4
#define LOGW 2
#define ATTR
#define NAME(x) x##_sse2
#define LD(p) _mm_loadu_ps(p)
#define ST(p, v) _mm_storeu_ps((p), (v))
#define ADD _mm_add_ps
#define SUB _mm_sub_ps
#define MUL _mm_mul_ps
#define BCAST(x) _mm_set1_ps(x)
#define ZERO() _mm_setzero_ps()
#define NEG(v) _mm_xor_ps((v), _mm_set1_ps(-0.0f))
#define TRANSPOSE(R) _MM_TRANSPOSE4_PS((R)[0], (R)[1], (R)[2], (R)[3])
#include "fft_kernel_body.h"

/* AVX2: eight lanes (the kernel uses only AVX instructions; it is selected
 * with the AVX2 level so that one switch governs every AVX kernel). */
#define VT __m256
#define W 8
#define LOGW 3
#define ATTR __attribute__((target("avx2")))
#define NAME(x) x##_avx2
#define LD(p) _mm256_loadu_ps(p)
#define ST(p, v) _mm256_storeu_ps((p), (v))
#define ADD _mm256_add_ps
#define SUB _mm256_sub_ps
#define MUL _mm256_mul_ps
#define BCAST(x) _mm256_set1_ps(x)
#define ZERO() _mm256_setzero_ps()
#define NEG(v) _mm256_xor_ps((v), _mm256_set1_ps(-0.0f))
#define TRANSPOSE(R) simd_transpose8_avx2(R)
#include "fft_kernel_body.h"
#define HAVE_VECTOR_KERNELS 1
#endif

/* A separate copy rather than streaming from the kernel's last pass: that
 * pass writes eight places at once (four quarters, real and imaginary),
 * which leaves the processor's write-combining buffers with partial lines;
 * the copy fills each line whole, in order, and measured faster. */
void fft_copy_streaming(float *dst, const float *src, int n) {
#ifdef HAVE_VECTOR_KERNELS
    if (((uintptr_t)dst & 15) == 0) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_stream_ps(dst + i, _mm_loadu_ps(src + i));
            _mm_stream_ps(dst + i + 4, _mm_loadu_ps(src + i + 4));
            _mm_stream_ps(dst + i + 8, _mm_loadu_ps(src + i + 8));
            _mm_stream_ps(dst + i + 12, _mm_loadu_ps(src + i + 12));
        }
        for (; i < n; i++) dst[i] = src[i];
        /* Streaming stores are weakly ordered: make them visible before any
         * later store (another thread may read the rows after a join). */
        _mm_sfence();
        return;
    }
#endif
    memcpy(dst, src, (size_t)n * sizeof(float));
}

void fft_kernel(const FFTKernelTables *t, const float *re, const float *win, const float *im, int negateImag,
                float *yr, float *yi) {
#ifdef HAVE_VECTOR_KERNELS
    const int level = varelo_simd_level();
    /* The first pass needs W x W elements; shorter transforms take the next
     * narrower form. */
    if (level >= VARELO_SIMD_AVX2 && t->radix2Exp >= 6) {
        kernel_avx2(t, re, win, im, negateImag, yr, yi);
        return;
    }
    if (level >= VARELO_SIMD_SSE2 && t->radix2Exp >= 4) {
        kernel_sse2(t, re, win, im, negateImag, yr, yi);
        return;
    }
#endif
    kernel_portable(t, re, win, im, negateImag, yr, yi);
}
