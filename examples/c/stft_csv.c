/*
 * stft_csv - short-time spectrum of a WAV file's first channel, written as
 * CSV: one row per frame, the magnitudes of bins 0 .. fftLength/2.
 *
 *     stft_csv in.wav out.csv [radix2Exp=10]
 *
 * Periodic Hann window, hop fftLength / 4; frames as stftObj_calTimeLength
 * counts them (whole frames only, no padding).
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <varelo/varelo_aux.h> /* WAV reader; includes varelo_core.h */

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s in.wav out.csv [radix2Exp]\n", argv[0]);
        return 2;
    }
    int radix2Exp = argc == 4 ? atoi(argv[3]) : 10;

    WaveReadObj *reader = NULL;
    if (waveReadObj_new(&reader, argv[1]) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int channels = 1;
    int total = waveReadObj_getInfor(reader, NULL, NULL, &channels);
    float *samples = calloc((size_t)total + 1, sizeof(float));
    int frames = waveReadObj_read(reader, samples, total) / channels;
    waveReadObj_free(reader);
    for (int i = 0; i < frames; i++) samples[i] = samples[(size_t)i * channels]; /* first channel */

    STFTObj *stft = NULL;
    WindowType window = hann;
    if (stftObj_new(&stft, radix2Exp, &window, NULL, NULL) != 0) { /* NULL slide: fftLength / 4 */
        fprintf(stderr, "radix2Exp must be 1..30\n");
        free(samples);
        return 1;
    }
    int n = 1 << radix2Exp;
    int timeLength = stftObj_calTimeLength(stft, frames);
    float *re = calloc((size_t)timeLength * n + 1, sizeof(float));
    float *im = calloc((size_t)timeLength * n + 1, sizeof(float));
    stftObj_stft(stft, samples, frames, re, im); /* row t holds frame t's fftLength bins */
    stftObj_free(stft);

    FILE *out = fopen(argv[2], "w");
    if (!out) return 1;
    for (int t = 0; t < timeLength; t++) {
        for (int k = 0; k <= n / 2; k++) {
            size_t at = (size_t)t * n + k;
            fprintf(out, k ? ",%.6g" : "%.6g", sqrtf(re[at] * re[at] + im[at] * im[at]));
        }
        fputc('\n', out);
    }
    fclose(out);
    printf("%d samples -> %d frames of %d bins\n", frames, timeLength, n / 2 + 1);
    free(samples);
    free(re);
    free(im);
    return 0;
}
