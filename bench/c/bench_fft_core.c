/*
 * bench_fft_core.c - times the core FFT and STFT against FFTW single
 * precision in one process, one thread, and prints our time over FFTW's.
 *
 *   FFT N:  fftObj_fft of a real frame (imaginary input absent) into split
 *           real/imaginary arrays, against fftwf's split-format complex DFT
 *           (guru interface, FFTW_MEASURE) of the same frame with a zero
 *           imaginary part: the same full spectrum in the same layout.
 *   STFT:   stftObj_stft of 60 s at 16 kHz, 1024-point Hann frames, hop 256,
 *           against fftwf's batched split-format DFT of the already windowed
 *           frames (the windowing is not timed for the peer).
 *
 * Each figure is the best of many rounds, ours and FFTW's alternating so that
 * both see the same load on a shared machine.  Run through ./run.sh, which
 * compiles the core with the module's floating-point flags; set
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

/* Best time per call of each of two statements, timed in alternating rounds
 * of `reps` calls so that both see the same machine load. */
#define BEST2(ours, peer, rounds, reps, stmt_ours, stmt_peer)          \
    do {                                                               \
        (ours) = (peer) = 1e30;                                        \
        for (int r_ = 0; r_ < (rounds); r_++) {                        \
            double t0_ = now();                                        \
            for (int k_ = 0; k_ < (reps); k_++) { stmt_ours; }         \
            double t1_ = now();                                        \
            for (int k_ = 0; k_ < (reps); k_++) { stmt_peer; }         \
            double t2_ = now();                                        \
            if ((t1_ - t0_) / (reps) < (ours)) (ours) = (t1_ - t0_) / (reps); \
            if ((t2_ - t1_) / (reps) < (peer)) (peer) = (t2_ - t1_) / (reps); \
        }                                                              \
    } while (0)

static float *falloc(size_t n) {
    float *p = fftwf_alloc_real(n);
    memset(p, 0, n * sizeof(float));
    return p;
}

static void bench_fft(int exp) {
    const int n = 1 << exp;
    float *x = falloc(n), *zero = falloc(n), *re = falloc(n), *im = falloc(n);
    /* Planning with FFTW_MEASURE overwrites the arrays: plan first. */
    fftwf_iodim dim = {n, 1, 1};
    float *pr = falloc(n), *pi = falloc(n);
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, NULL, x, zero, pr, pi, FFTW_MEASURE);
    memset(zero, 0, n * sizeof(float));
    srand(1);
    for (int i = 0; i < n; i++) x[i] = (float)rand() / (float)RAND_MAX - 0.5f;

    FFTObj *obj;
    fftObj_new(&obj, exp);
    fftObj_fft(obj, x, NULL, re, im);
    int reps = n <= 4096 ? 2000 : 20;
    double ours, peer;

    fftwf_execute(plan);
    BEST2(ours, peer, 41, reps, fftObj_fft(obj, x, NULL, re, im), fftwf_execute(plan));

    double err = 0, mag = 0;
    for (int i = 0; i < n; i++) {
        err += fabs((double)re[i] - pr[i]) + fabs((double)im[i] - pi[i]);
        mag += fabs((double)pr[i]) + fabs((double)pi[i]);
    }
    printf("FFT %6d        ours %10.2f us   fftwf %10.2f us   ratio %5.2f   (rel. diff %.1e)\n", n, ours * 1e6,
           peer * 1e6, ours / peer, err / mag);
    fftwf_destroy_plan(plan);
    fftObj_free(obj);
    fftwf_free(x); fftwf_free(zero); fftwf_free(re); fftwf_free(im); fftwf_free(pr); fftwf_free(pi);
}

static void bench_stft(void) {
    const int exp = 10, n = 1 << exp, slide = 256, len = 60 * 16000;
    float *x = falloc(len);
    srand(2);
    for (int i = 0; i < len; i++) x[i] = (float)rand() / (float)RAND_MAX - 0.5f;

    WindowType hann = (WindowType)1;
    int hop = slide;
    STFTObj *obj;
    stftObj_new(&obj, exp, &hann, &hop, NULL);
    const int frames = stftObj_calTimeLength(obj, len);
    const size_t total = (size_t)frames * n;
    float *re = falloc(total), *im = falloc(total);
    stftObj_stft(obj, x, len, re, im);
    double ours, peer;

    const float *win = stftObj_getWindowDataArr(obj);
    float *windowed = falloc(total), *zero = falloc(total), *pr = falloc(total), *pi = falloc(total);
    fftwf_iodim dim = {n, 1, 1}, many = {frames, n, n};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 1, &many, windowed, zero, pr, pi, FFTW_MEASURE);
    for (int t = 0; t < frames; t++)
        for (int j = 0; j < n; j++) windowed[(size_t)t * n + j] = x[(size_t)t * slide + j] * win[j];
    memset(zero, 0, total * sizeof(float));
    fftwf_execute(plan);
    BEST2(ours, peer, 15, 2, stftObj_stft(obj, x, len, re, im), fftwf_execute(plan));

    double err = 0, mag = 0;
    for (size_t i = 0; i < total; i++) {
        err += fabs((double)re[i] - pr[i]) + fabs((double)im[i] - pi[i]);
        mag += fabs((double)pr[i]) + fabs((double)pi[i]);
    }
    printf("STFT 60 s (%d frames) ours %8.2f ms   fftwf %8.2f ms   ratio %5.2f   (rel. diff %.1e, kernels %d)\n",
           frames, ours * 1e3, peer * 1e3, ours / peer, err / mag, __kernelNum);
    fftwf_destroy_plan(plan);
    stftObj_free(obj);
    fftwf_free(x); fftwf_free(re); fftwf_free(im); fftwf_free(windowed); fftwf_free(zero); fftwf_free(pr);
    fftwf_free(pi);
}

/* One STFT object with one kernel against one with two (the kernel count is
 * taken at creation), on 1 s and 60 s of input: the first shows that short
 * calls stay on the calling thread, the second what two threads give. */
static void bench_kernels(void) {
    const int exp = 10, n = 1 << exp, slide = 256;
    const int lens[] = {16000, 60 * 16000};
    WindowType hann = (WindowType)1;
    int hop = slide;
    const int saved = __kernelNum;
    STFTObj *one, *two;
    __kernelNum = 1;
    stftObj_new(&one, exp, &hann, &hop, NULL);
    __kernelNum = 2;
    stftObj_new(&two, exp, &hann, &hop, NULL);
    __kernelNum = saved;
    for (int l = 0; l < 2; l++) {
        const int len = lens[l];
        float *x = falloc(len);
        for (int i = 0; i < len; i++) x[i] = (float)rand() / (float)RAND_MAX - 0.5f;
        const int frames = stftObj_calTimeLength(one, len);
        float *re = falloc((size_t)frames * n), *im = falloc((size_t)frames * n);
        stftObj_stft(one, x, len, re, im);
        stftObj_stft(two, x, len, re, im);
        double t1, t2;
        BEST2(t1, t2, 15, len < 100000 ? 50 : 2, stftObj_stft(one, x, len, re, im), stftObj_stft(two, x, len, re, im));
        printf("STFT %2d s (%d frames)  1 kernel %8.3f ms   2 kernels %8.3f ms   ratio %5.2f\n", len / 16000, frames,
               t1 * 1e3, t2 * 1e3, t2 / t1);
        fftwf_free(x); fftwf_free(re); fftwf_free(im);
    }
    stftObj_free(one);
    stftObj_free(two);
}

int main(int argc, char **argv) {
    const char *simd = getenv("VARELO_DSP_SIMD");
    printf("kernel level: %s\n", simd && *simd ? simd : "widest available");
    int exps[] = {8, 10, 12, 16};
    for (size_t i = 0; i < sizeof exps / sizeof exps[0]; i++) bench_fft(exps[i]);
    bench_stft();
    if (argc > 1 && strcmp(argv[1], "kernels") == 0) bench_kernels();
    return 0;
}
