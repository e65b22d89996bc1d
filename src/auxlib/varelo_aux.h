/*
 * varelo_aux.h - the auxiliary signal library of varelo_dsp_py: numeric and
 * music utilities, WAV file input and output, a float vector and matrix
 * library and FIR filter design.  Plain C functions exported from the
 * module's shared object; conventions as in varelo_core.h (caller-owned
 * arrays from calloc, released with free; NULL output pointers write in
 * place where a function says so).
 */
#ifndef VARELO_AUX_H
#define VARELO_AUX_H

#include "varelo_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* @@vector@@ */

/* @@matrix@@ */

/* @@filter@@ */

/* @@util@@ */

/* ---- WAV file input and output ---------------------------------------- */

/* Reader and writer handles (opaque). */
typedef struct WaveReadObj WaveReadObj;
typedef struct WaveWriteObj WaveWriteObj;

/* The canonical 44-byte header the writer starts from (little-endian, never
 * modified): "RIFF", size, "WAVE", a 16-byte "fmt " chunk, "data", size. */
VARELO_API extern const unsigned char __wav_header[44];

/* if (waveReadObj_new(&reader, "in.wav") == 0) { ... }  -- 0 ok; 1 refused (reader set to NULL). */
VARELO_API int waveReadObj_new(WaveReadObj **reader, const char *path);

/* total = waveReadObj_getInfor(reader, &rate, &bits, &channels);  -- samples of all channels; outputs optional. */
VARELO_API int waveReadObj_getInfor(WaveReadObj *reader, int *sampleRate, int *bitDepth, int *channelNum);

/* got = waveReadObj_read(reader, buf, 2 * 1024);  -- whole frames of 8/16/32-bit PCM or 32-bit float; 0 at the end or when refused. */
VARELO_API int waveReadObj_read(WaveReadObj *reader, float *buffer, int length);

/* waveReadObj_free(reader);  -- closes the file; NULL is ignored. */
VARELO_API void waveReadObj_free(WaveReadObj *reader);

/* int rate = 44100, bits = 16, ch = 2; waveWriteObj_new(&writer, "out.wav", &rate, &bits, &ch);  -- NULL/out-of-range: 32000 Hz, 16 bits, 1 channel; 1 (writer NULL) when the file cannot be created. */
VARELO_API int waveWriteObj_new(WaveWriteObj **writer, const char *path, int *sampleRate, int *bitDepth,
                                int *channelNum);

/* waveWriteObj_write(writer, samples, 2 * n);  -- appends whole frames, returns the count (0 if refused); the file is valid after each call. */
VARELO_API int waveWriteObj_write(WaveWriteObj *writer, float *samples, int length);

/* waveWriteObj_free(writer);  -- closes the file; NULL is ignored. */
VARELO_API void waveWriteObj_free(WaveWriteObj *writer);

/* n = util_readWave("in.wav", &samples); ... free(samples);  -- all samples; 0 (samples untouched) on failure. */
VARELO_API int util_readWave(const char *path, float **out);

/* util_writeWave("out.wav", samples, n);  -- mono, 16 bits, 32000 Hz. */
VARELO_API void util_writeWave(const char *path, float *samples, int length);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_AUX_H */
