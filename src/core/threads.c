/*
 * threads.c - the process's thread budget: the most threads any one call of
 * the library runs at once, the calling thread included.  The STFT object's
 * parallel frame loop and the class layer's batch rows both read it, so that
 * a process that runs P calls side by side (P pool workers, each with a
 * budget of 1) runs P threads rather than P times the processors.
 *
 * Until it is set, the budget is taken once from the environment:
 * VARELO_DSP_NUM_THREADS; else, when only it is set, OMP_NUM_THREADS (its
 * first entry, as the OpenMP runtime reads the outermost level); else the
 * processors this process may run on (its affinity mask).  A value that is
 * not a positive integer is ignored.  The budget is a plain int read and
 * written atomically: a call reads it once when it starts.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "varelo_core.h"

/* 0 until set or first read. */
static int budget = 0;

/* A positive int from the start of s (up to a ',' or the end), else 0. */
static int parse_count(const char *s) {
    if (s == NULL) return 0;
    while (*s == ' ' || *s == '\t') s++;
    char *end = NULL;
    errno = 0;
    const long v = strtol(s, &end, 10);
    if (end == s || errno != 0 || v < 1 || v > INT_MAX) return 0;
    while (*end == ' ' || *end == '\t') end++;
    if (*end != '\0' && *end != ',') return 0;
    return (int)v;
}

static int processor_count(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 && n <= INT_MAX ? (int)n : 1;
}

static int default_budget(void) {
    int n = parse_count(getenv("VARELO_DSP_NUM_THREADS"));
    if (n == 0) n = parse_count(getenv("OMP_NUM_THREADS"));
    if (n == 0) n = processor_count();
    return n;
}

void threads_setBudget(int n) { __atomic_store_n(&budget, n >= 1 ? n : default_budget(), __ATOMIC_RELAXED); }

int threads_getBudget(void) {
    int n = __atomic_load_n(&budget, __ATOMIC_RELAXED);
    if (n < 1) {
        /* Threads racing here compute the same value. */
        n = default_budget();
        __atomic_store_n(&budget, n, __ATOMIC_RELAXED);
    }
    return n;
}
