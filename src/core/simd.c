/*
 * simd.c - choosing the instruction-set level of the core's kernels once per
 * process (see simd_internal.h).
 */
#include <stdlib.h>
#include <string.h>

#include "simd_internal.h"

static int cpu_level(void) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VARELO_SIMD_AVX2;
    if (__builtin_cpu_supports("sse2")) return VARELO_SIMD_SSE2;
#endif
    return VARELO_SIMD_PORTABLE;
}

static int requested_level(void) {
    const char *s = getenv("VARELO_DSP_SIMD");
    if (s == NULL || *s == '\0') return VARELO_SIMD_AVX2;
    if (strcmp(s, "portable") == 0) return VARELO_SIMD_PORTABLE;
    if (strcmp(s, "sse2") == 0) return VARELO_SIMD_SSE2;
    return VARELO_SIMD_AVX2;
}

int varelo_simd_level(void) {
    /* -1 until decided; every thread that races here computes the same value,
     * so a relaxed store is enough. */
    static int level = -1;
    int v = __atomic_load_n(&level, __ATOMIC_RELAXED);
    if (v < 0) {
        int cpu = cpu_level();
        int want = requested_level();
        v = want < cpu ? want : cpu;
        __atomic_store_n(&level, v, __ATOMIC_RELAXED);
    }
    return v;
}
