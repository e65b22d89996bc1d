/*
 * bench_rfft_core.c - times the core real FFT (rfftObj_forward, one frame
 * per call) against FFTW single precision (fftwf_plan_dft_r2c_1d,
 * FFTW_MEASURE, one thread) for the framing sizes, in one process, and prints
 * our time over FFTW's.  Both write the n/2 + 1 interleaved complex bins.
 * Then the same for a batch of frames (rfftObj_forwardBatch against
 * fftwf_plan_many_dft_r2c on contiguous rows).
 *
 * Each figure is the best of many rounds, ours and FFTW's alternating so that
 * both see the same load on a shared machine.  Run through ./run.sh; set
 * VARELO_DSP_SIMD=portable|sse2|avx2 to time a narrower kernel.
 */
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "varelo_core.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

#define BEST2(ours, peer, rounds, reps, stmt_ours, stmt_peer)                  \
    do {                                                                       \
        (ours) = (peer) = 1e30;                                                \
        for (int r_ = 0; r_ < (rounds); r_++) {                                \
            double t0_ = now();                                                \
            for (int k_ = 0; k_ < (reps); k_++) { stmt_ours; }                 \
            double t1_ = now();                                                \
            for (int k_ = 0; k_ < (reps); k_++) { stmt_peer; }                 \
            double t2_ = now();                                                \
            if ((t1_ - t0_) / (reps) < (ours)) (ours) = (t1_ - t0_) / (reps);  \
            if ((t2_ - t1_) / (reps) < (peer)) (peer) = (t2_ - t1_) / (reps);  \
        }                                                                      \
    } while (0)

/* Sum of |ours - peer| over sum of |peer| on the interleaved bins. */
static double rel_diff(const float *ours, const float *peer, size_t count) {
    double err = 0, mag = 0;
    for (size_t i = 0; i < count; i++) {
        err += fabs((double)ours[i] - peer[i]);
        mag += fabs((double)peer[i]);
    }
    return err / mag;
}

static void bench_one(int n) {
    const int bins = n / 2 + 1;
    float *x = fftwf_alloc_real(n), *out = fftwf_alloc_real(2 * (size_t)bins);
    fftwf_complex *peerOut = fftwf_alloc_complex(bins);
    /* Planning with FFTW_MEASURE overwrites the arrays: plan first. */
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, x, peerOut, FFTW_MEASURE);
    srand(1);
    for (int i = 0; i < n; i++) x[i] = (float)rand() / (float)RAND_MAX - 0.5f;
    RFFTObj *obj;
    if (rfftObj_new(&obj, n) != 0) abort();
    rfftObj_forward(obj, x, out);
    fftwf_execute(plan);
    double ours, peer;
    BEST2(ours, peer, 41, 2000, rfftObj_forward(obj, x, out), fftwf_execute(plan));
    printf("rfft %5d  one frame   ours %8.3f us   fftwf %8.3f us   ratio %5.2f   (rel. diff %.1e)\n", n,
           ours * 1e6, peer * 1e6, ours / peer, rel_diff(out, (const float *)peerOut, 2 * (size_t)bins));
    fftwf_destroy_plan(plan);
    rfftObj_free(obj);
    fftwf_free(x);
    fftwf_free(out);
    fftwf_free(peerOut);
}

static void bench_batch(int n, int rows) {
    const int bins = n / 2 + 1;
    const size_t total = (size_t)rows * n, totalOut = (size_t)rows * 2 * bins;
    float *x = fftwf_alloc_real(total), *out = fftwf_alloc_real(totalOut);
    fftwf_complex *peerOut = fftwf_alloc_complex((size_t)rows * bins);
    fftwf_plan plan = fftwf_plan_many_dft_r2c(1, &n, rows, x, NULL, 1, n, peerOut, NULL, 1, bins, FFTW_MEASURE);
    srand(2);
    for (size_t i = 0; i < total; i++) x[i] = (float)rand() / (float)RAND_MAX - 0.5f;
    RFFTObj *obj;
    if (rfftObj_new(&obj, n) != 0) abort();
    rfftObj_forwardBatch(obj, x, n, NULL, rows, out, 2 * bins);
    fftwf_execute(plan);
    double ours, peer;
    BEST2(ours, peer, 9, 3, rfftObj_forwardBatch(obj, x, n, NULL, rows, out, 2 * bins), fftwf_execute(plan));
    printf("rfft %5d  %5d rows  ours %8.3f ms   fftwf %8.3f ms   ratio %5.2f   (rel. diff %.1e)\n", n, rows,
           ours * 1e3, peer * 1e3, ours / peer, rel_diff(out, (const float *)peerOut, totalOut));
    fftwf_destroy_plan(plan);
    rfftObj_free(obj);
    fftwf_free(x);
    fftwf_free(out);
    fftwf_free(peerOut);
}

int main(void) {
    const char *simd = getenv("VARELO_DSP_SIMD");
    printf("kernel level: %s\n", simd && *simd ? simd : "widest available");
    const int sizes[] = {512, 400, 480, 1000, 1200, 1536, 2048, 4800};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) bench_one(sizes[i]);
    bench_batch(400, 6000);
    bench_batch(2048, 1000);
    bench_batch(4800, 500);
    return 0;
}
