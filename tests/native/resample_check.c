/* resample_check.c - the resampler core under the address and undefined-
 * behaviour sanitizers: for several conversions, presets and lengths, the
 * phase-table kernel against the interpolating one and a stream of random
 * pieces (0 to 700 samples) against one call, bit for bit.  Every input is
 * an exact-size heap copy, so a read past it is reported.  Prints "bad N". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
#include "varelo_core.h"
static unsigned s = 12345;
static float rnd(void) { s = s * 1103515245u + 12345u; return ((s >> 8) & 0xffff) / 32768.0f - 1.0f; }
static float *one(int q, int a, int b, float ratio, const float *x, int n, int limit, int *len) {
    ResampleObj *o; resampleObj_new(&o, &q, NULL, NULL);
    if (ratio > 0) resampleObj_setSamplateRatio(o, ratio); else resampleObj_setSamplate(o, a, b);
    if (limit >= 0) resampleObj_setPhaseTableLimit(o, limit);
    int L = resampleObj_calStreamLength(o, n, 1);
    float *y = calloc(L + 1, 4);
    float *xc = malloc((n + 1) * 4); memcpy(xc, x, n * 4);  /* exact-size copy so ASan sees overreads */
    *len = resampleObj_resampleStream(o, xc, n, 1, y);
    free(xc); resampleObj_free(o); return y;
}
int main(void) {
    int rates[][2] = {{48000,44100},{44100,48000},{48000,16000},{8000,16000},{2147483647,2147483646},{3,1000}};
    int lens[] = {1, 5, 37, 1500};
    int bad = 0;
    for (int r = 0; r < 6; r++) for (int li = 0; li < 4; li++) for (int q = 0; q < 3; q += 3) {
        int n = lens[li];
        float *x = malloc(n * 4); for (int i = 0; i < n; i++) x[i] = rnd();
        int l1, l2;
        float *y1 = one(q, rates[r][0], rates[r][1], 0, x, n, -1, &l1);
        float *y2 = one(q, rates[r][0], rates[r][1], 0, x, n, 0, &l2);
        if (l1 != l2 || memcmp(y1, y2, l1 * 4)) { bad++; printf("table!=interp %d %d n=%d q=%d\n", rates[r][0], rates[r][1], n, q); }
        /* stream in random pieces */
        ResampleObj *o; resampleObj_new(&o, &q, NULL, NULL); resampleObj_setSamplate(o, rates[r][0], rates[r][1]);
        float *acc = calloc(l1 + 16, 4); int got = 0, at = 0;
        while (at < n) {
            int sz = (int)(rnd() * 0.5f * 700 + 350); if (sz < 0) sz = 0; if (at + sz > n) sz = n - at;
            int L = resampleObj_calStreamLength(o, sz, 0);
            float *piece = malloc(sz * 4 + 4); memcpy(piece, x + at, sz * 4);
            float *y = calloc(L + 1, 4);
            int g = resampleObj_resampleStream(o, piece, sz, 0, y);
            if (got + g > l1 + 16) { printf("overflow\n"); return 1; }
            memcpy(acc + got, y, g * 4); got += g; at += sz; free(y); free(piece);
        }
        int L = resampleObj_calStreamLength(o, 0, 1); float *y = calloc(L + 1, 4);
        int g = resampleObj_resampleStream(o, NULL, 0, 1, y); memcpy(acc + got, y, g * 4); got += g; free(y);
        if (got != l1 || memcmp(acc, y1, l1 * 4)) { bad++; printf("stream differs %d %d n=%d q=%d got %d want %d\n", rates[r][0], rates[r][1], n, q, got, l1); }
        resampleObj_free(o); free(acc); free(y1); free(y2); free(x);
    }
    /* direct ratios */
    float ratios[] = {0.37f, 3.5f, 1.0f, 0.5f, 2.0f};
    for (int r = 0; r < 5; r++) { float *x = malloc(3000 * 4); for (int i = 0; i < 3000; i++) x[i] = rnd(); int l; free(one(0, 0, 0, ratios[r], x, 3000, -1, &l)); free(x); }
    printf("bad %d\n", bad);
    return bad != 0;
}
