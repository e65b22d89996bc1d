/*
 * resample_wav - converts a WAV file to another sample rate with the
 * library's windowed-sinc resampler and writes a 16-bit WAV file.
 *
 *     resample_wav in.wav out.wav 16000
 *
 * Each channel is resampled on its own (the reader gives interleaved frames);
 * the output holds resampleObj_calDataLength(frames) frames per channel.
 */
#include <stdio.h>
#include <stdlib.h>

#include <varelo/varelo_aux.h> /* WAV I/O; includes varelo_core.h */

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s in.wav out.wav target_rate\n", argv[0]);
        return 2;
    }
    int targetRate = atoi(argv[3]);
    if (targetRate <= 0) {
        fprintf(stderr, "target_rate must be a positive number of Hz\n");
        return 2;
    }

    /* Read every sample of every channel (interleaved floats in [-1, 1)). */
    WaveReadObj *reader = NULL;
    if (waveReadObj_new(&reader, argv[1]) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int rate = 0, bits = 0, channels = 0;
    int total = waveReadObj_getInfor(reader, &rate, &bits, &channels);
    float *samples = calloc((size_t)total + 1, sizeof(float));
    int got = waveReadObj_read(reader, samples, total);
    waveReadObj_free(reader);
    int frames = got / channels;

    /* One resampler serves every channel: default quality, no scaling. */
    ResampleObj *resampler = NULL;
    if (resampleObj_new(&resampler, NULL, NULL, NULL) != 0) return 1;
    resampleObj_setSamplate(resampler, rate, targetRate);
    int outFrames = resampleObj_calDataLength(resampler, frames);

    float *channel = calloc((size_t)frames + 1, sizeof(float));
    float *converted = calloc((size_t)outFrames + 1, sizeof(float));
    float *interleaved = calloc((size_t)outFrames * channels + 1, sizeof(float));
    for (int c = 0; c < channels; c++) {
        for (int i = 0; i < frames; i++) channel[i] = samples[(size_t)i * channels + c];
        for (int i = 0; i < outFrames; i++) converted[i] = 0.0f; /* the resampler adds into it */
        resampleObj_resample(resampler, channel, frames, converted);
        for (int i = 0; i < outFrames; i++) interleaved[(size_t)i * channels + c] = converted[i];
    }
    resampleObj_free(resampler);

    int outBits = 16;
    WaveWriteObj *writer = NULL;
    int status = waveWriteObj_new(&writer, argv[2], &targetRate, &outBits, &channels);
    /* The writer returns the number of samples that reached the file. */
    if (status == 0 && waveWriteObj_write(writer, interleaved, outFrames * channels) != outFrames * channels)
        status = 1;
    waveWriteObj_free(writer);

    printf("%d Hz, %d frames -> %d Hz, %d frames, %d channel(s)\n", rate, frames, targetRate, outFrames, channels);
    free(samples);
    free(channel);
    free(converted);
    free(interleaved);
    return status == 0 ? 0 : 1;
}
