/*
 * fuzz_common.h - shared pieces of the libFuzzer harnesses: a cursor that
 * takes parameters from the front of the input, and an in-memory file whose
 * path the WAV functions can open.
 */
#ifndef FUZZ_COMMON_H
#define FUZZ_COMMON_H

#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Parameters drawn from the input; an exhausted input gives zeros. */
typedef struct Cursor {
    const uint8_t *p;
    size_t n;
} Cursor;

static inline uint32_t take_u32(Cursor *c) {
    uint32_t v = 0;
    size_t k = c->n < 4 ? c->n : 4;
    memcpy(&v, c->p, k);
    c->p += k;
    c->n -= k;
    return v;
}

static inline uint32_t take_range(Cursor *c, uint32_t lo, uint32_t hi) {
    return lo + take_u32(c) % (hi - lo + 1);
}

/* One memory-backed file per process, named through /proc so that the
 * functions under test open it by path like any other file. */
static inline const char *memory_file(int *fd) {
    static int memFd = -1;
    static char path[64];
    if (memFd < 0) {
        memFd = memfd_create("fuzz.wav", 0);
        if (memFd < 0) abort();
        snprintf(path, sizeof path, "/proc/self/fd/%d", memFd);
    }
    *fd = memFd;
    return path;
}

/* The path of a memory file holding exactly data[0..size). */
static inline const char *memory_file_with(const uint8_t *data, size_t size) {
    int fd;
    const char *path = memory_file(&fd);
    if (ftruncate(fd, 0) != 0) abort();
    if (size && pwrite(fd, data, size, 0) != (ssize_t)size) abort();
    return path;
}

#endif
