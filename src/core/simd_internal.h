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

#ifdef __cplusplus
}
#endif

#endif /* VARELO_SIMD_INTERNAL_H */
