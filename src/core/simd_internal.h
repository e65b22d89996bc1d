/*
 * simd_internal.h - which instruction set the core's kernels use.
 *
 * Every kernel has a portable C form; some have SSE2 and AVX2 forms that do
 * the same single-precision operations per element, in the same order, on
 * several independent elements at once, so every form gives the same bits.
 * The form in force is chosen once per process: the widest the CPU supports,
 * or a narrower one named by the environment variable VARELO_DSP_SIMD
 * ("portable", "sse2" or "avx2"; a wider one than the CPU has is capped).
 * The variable exists so tests can run each form; callers never need it.
 */
#ifndef VARELO_SIMD_INTERNAL_H
#define VARELO_SIMD_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VARELO_SIMD_PORTABLE = 0,
    VARELO_SIMD_SSE2 = 1,
    VARELO_SIMD_AVX2 = 2
};

/* The instruction-set level in force; the first call decides it (thread-safe). */
int varelo_simd_level(void);

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* r[0 .. 7] replaced by the transpose of the 8 x 8 matrix whose rows they are
 * (moves only; compiled for AVX2 wherever it is used). */
static inline __attribute__((target("avx2"), always_inline)) void simd_transpose8_avx2(__m256 *r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* VARELO_SIMD_INTERNAL_H */
