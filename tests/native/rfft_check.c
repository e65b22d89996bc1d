/* rfft_check.c - the real FFT core under the address and undefined-behaviour
 * sanitizers: every length 1 .. 512 and a few larger ones (framing sizes,
 * primes through Bluestein), forward, inverse, windowed batches of
 * overlapping rows and calls whose output is their input.  Every array is an
 * exact-size heap block, so a read or write past one is reported.  Checks
 * the round trip to 1e-3 and prints "bad N" (N the failures). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "varelo_core.h"
static unsigned s = 12345;
static float rnd(void) { s = s * 1103515245u + 12345u; return ((s >> 8) & 0xffff) / 32768.0f - 1.0f; }
static int check(int n) {
    RFFTObj *o;
    if (rfftObj_new(&o, n) != 0) return 1;
    const int b = n / 2 + 1, rows = 3, hop = n / 3 + 1, len = (rows - 1) * hop + n;
    const int io_len = n > 2 * b ? n : 2 * b;
    float *x = malloc(sizeof(float) * n), *y = malloc(sizeof(float) * 2 * b), *z = malloc(sizeof(float) * n);
    float *sig = malloc(sizeof(float) * len), *w = malloc(sizeof(float) * n);
    float *ys = malloc(sizeof(float) * 2 * b * rows), *zs = malloc(sizeof(float) * n * rows);
    float *io = malloc(sizeof(float) * io_len);
    for (int i = 0; i < n; i++) x[i] = rnd(), w[i] = 0.5f + 0.25f * rnd();
    for (int i = 0; i < len; i++) sig[i] = rnd();
    rfftObj_forward(o, x, y);
    rfftObj_inverse(o, y, z);
    rfftObj_forwardBatch(o, sig, hop, w, rows, ys, 2 * b);
    rfftObj_inverseBatch(o, ys, 2 * b, rows, zs, n);
    memcpy(io, x, sizeof(float) * n);
    rfftObj_forward(o, io, io);
    rfftObj_inverse(o, io, io);
    int bad = rfftObj_getLength(o) != n;
    for (int i = 0; i < n; i++) {
        float e1 = z[i] - x[i], e2 = io[i] - x[i], e3 = zs[2 * n + i] - sig[2 * hop + i] * w[i];
        if (e1 > 1e-3f || e1 < -1e-3f || e2 > 1e-3f || e2 < -1e-3f || e3 > 1e-3f || e3 < -1e-3f) bad = 1;
    }
    free(x), free(y), free(z), free(sig), free(w), free(ys), free(zs), free(io);
    rfftObj_free(o);
    return bad;
}
int main(void) {
    int bad = 0;
    for (int n = 1; n <= 512; n++) bad += check(n);
    const int extra[] = {1000, 1009, 1200, 1536, 2048, 4093, 4800, 8192, 10007, 65537};
    for (size_t i = 0; i < sizeof extra / sizeof extra[0]; i++) bad += check(extra[i]);
    rfftObj_free(NULL);
    printf("bad %d\n", bad);
    return 0;
}
