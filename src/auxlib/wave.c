/*
 * wave.c - RIFF/WAVE file input and output.
 *
 * Samples cross the interface as floats in [-1, 1], channels interleaved as
 * they lie in the file.  The reader parses the header once and hands out
 * samples in pieces; the writer puts down a canonical 44-byte header and
 * appends samples, rewriting both size fields after every append so that the
 * file is complete between calls.
 *
 * A WAV file comes from outside: the reader trusts none of its sizes.  Chunk
 * offsets are followed in 64-bit arithmetic and checked against the real file
 * length, the data chunk is cut to the bytes the file actually holds, and
 * nothing is allocated from a header field.
 */
#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "varelo_aux.h"

const unsigned char __wav_header[44] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0,     /* RIFF chunk, size filled in by the writer */
    'W', 'A', 'V', 'E',                 /* form type */
    'f', 'm', 't', ' ', 16, 0, 0, 0,    /* format chunk of 16 bytes */
    1, 0,                               /* integer PCM */
    0, 0,                               /* channels */
    0, 0, 0, 0,                         /* sample rate */
    0, 0, 0, 0,                         /* byte rate */
    0, 0,                               /* block align */
    0, 0,                               /* bits per sample */
    'd', 'a', 't', 'a', 0, 0, 0, 0,     /* data chunk, size filled in by the writer */
};

struct WaveReadObj {
    FILE *file;
    int32_t sampleRate;
    int32_t bitDepth;
    int32_t channelNum;
    uint16_t formatTag;
    int32_t sampleCount;
    int32_t readPos;
};

struct WaveWriteObj {
    FILE *file;
    int32_t sampleRate;
    int32_t bitDepth;
    int32_t channelNum;
    int32_t fmtSize;
    int32_t writtenCount;
};

/* Bytes converted per block while reading or writing samples. */
#define WAVE_BLOCK_BYTES 4096

static uint16_t get_u16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static uint32_t get_u32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void put_u16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
}

static void put_u32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
    p[2] = (unsigned char)((v >> 16) & 0xff);
    p[3] = (unsigned char)((v >> 24) & 0xff);
}

/* ------------------------------------------------------------------------ */
/* Reading                                                                  */
/* ------------------------------------------------------------------------ */

/* Locates the "data" chunk, starting with the chunk at offset first.  Chunks
 * of odd size are followed by one pad byte, as RIFF lays them out.  On success
 * returns 0 with the stream at the first sample and the chunk's start and
 * declared size stored; returns 1 when the file ends first. */
static int find_data_chunk(FILE *f, int64_t first, int64_t fileSize, int64_t *dataStart, uint32_t *dataSize) {
    int64_t pos = first;
    unsigned char head[8];
    /* Every step advances by at least 8 bytes, so the search ends at the end
     * of the file. */
    while (pos + 8 <= fileSize) {
        if (fseeko(f, (off_t)pos, SEEK_SET) != 0) return 1;
        if (fread(head, 1, 8, f) != 8) return 1;
        uint32_t size = get_u32(head + 4);
        if (memcmp(head, "data", 4) == 0) {
            *dataStart = pos + 8;
            *dataSize = size;
            return 0;
        }
        pos += 8 + (int64_t)size + (int64_t)(size & 1u);
    }
    return 1;
}

int waveReadObj_new(WaveReadObj **handle, const char *path) {
    WaveReadObj *obj = (WaveReadObj *)calloc(1, sizeof(WaveReadObj));
    *handle = obj;
    if (!obj) return 1;

    FILE *f = fopen(path, "rb");
    if (!f) goto fail;
    obj->file = f;

    unsigned char header[44];
    if (fread(header, 1, sizeof header, f) != sizeof header) goto fail;

    uint32_t fmtSize = get_u32(header + 16);
    if (fmtSize < 16) {
        printf("wav is error!!!\n");
        goto fail;
    }

    uint16_t channels = get_u16(header + 22);
    uint16_t bits = get_u16(header + 34);
    /* No frame test and no sample size without these. */
    if (channels == 0 || bits < 8) goto fail;

    if (fseeko(f, 0, SEEK_END) != 0) goto fail;
    int64_t fileSize = (int64_t)ftello(f);
    if (fileSize < 0) goto fail;

    int64_t dataStart = 0;
    uint32_t dataSize = 0;
    int64_t first = 20 + (int64_t)fmtSize + (int64_t)(fmtSize & 1u);
    if (find_data_chunk(f, first, fileSize, &dataStart, &dataSize) != 0) goto fail;

    /* The samples the file really holds, whatever the chunk claims. */
    int64_t dataBytes = (int64_t)dataSize;
    if (dataBytes > fileSize - dataStart) dataBytes = fileSize - dataStart;
    int64_t count = dataBytes / (int64_t)(bits / 8);
    if (count > INT_MAX) count = INT_MAX;
    /* Whole frames only, so that reads of whole frames reach the end. */
    count -= count % channels;

    obj->formatTag = get_u16(header + 20);
    obj->channelNum = channels;
    obj->sampleRate = (int32_t)get_u32(header + 24);
    obj->bitDepth = bits;
    obj->sampleCount = (int32_t)count;
    obj->readPos = 0;
    return 0;

fail:
    if (obj->file) fclose(obj->file);
    free(obj);
    *handle = NULL;
    return 1;
}

int waveReadObj_getInfor(WaveReadObj *obj, int *sampleRate, int *bitDepth, int *channelNum) {
    if (sampleRate) *sampleRate = obj->sampleRate;
    if (bitDepth) *bitDepth = obj->bitDepth;
    if (channelNum) *channelNum = obj->channelNum;
    return obj->sampleCount;
}

/* Converts count stored samples of width bytes into floats. */
static void decode_samples(const unsigned char *src, int count, int bytes, int isFloat, float *dst) {
    switch (bytes) {
    case 1:
        /* Unsigned bytes with 128 as zero. */
        for (int i = 0; i < count; i++) dst[i] = (float)(((int)src[i] - 128) * 0.0078125);
        break;
    case 2:
        for (int i = 0; i < count; i++) {
            int16_t s = (int16_t)get_u16(src + 2 * i);
            dst[i] = (float)((double)s * 3.0517578125e-05);
        }
        break;
    default:
        if (isFloat) {
            for (int i = 0; i < count; i++) {
                uint32_t u = get_u32(src + 4 * i);
                memcpy(&dst[i], &u, sizeof(float));
            }
        } else {
            for (int i = 0; i < count; i++) {
                int32_t s = (int32_t)get_u32(src + 4 * i);
                dst[i] = (float)((double)s * 4.656612873077393e-10);
            }
        }
        break;
    }
}

int waveReadObj_read(WaveReadObj *obj, float *buffer, int length) {
    int bits = obj->bitDepth;
    if (bits != 8 && bits != 16 && bits != 32) return 0;
    if (length <= 0 || length % obj->channelNum != 0) return 0;
    if (obj->formatTag != 1 && obj->formatTag != 3) return 0;

    int n = length;
    if (n > obj->sampleCount - obj->readPos) n = obj->sampleCount - obj->readPos;
    if (n <= 0) return 0;

    const int bytes = bits / 8;
    const int isFloat = (bits == 32 && obj->formatTag == 3);
    unsigned char block[WAVE_BLOCK_BYTES];
    const int perBlock = WAVE_BLOCK_BYTES / bytes;
    int done = 0;
    while (done < n) {
        int want = n - done < perBlock ? n - done : perBlock;
        size_t got = fread(block, 1, (size_t)want * (size_t)bytes, obj->file) / (size_t)bytes;
        decode_samples(block, (int)got, bytes, isFloat, buffer + done);
        if ((int)got < want) {
            /* The stream ended early: integer samples read as silence, float
             * samples keep what the buffer held.  Nothing further is read. */
            if (!isFloat)
                for (int i = done + (int)got; i < n; i++) buffer[i] = 0.0f;
            break;
        }
        done += want;
    }
    obj->readPos += n;
    return n;
}

void waveReadObj_free(WaveReadObj *obj) {
    if (!obj) return;
    if (obj->file) fclose(obj->file);
    free(obj);
}

/* ------------------------------------------------------------------------ */
/* Writing                                                                  */
/* ------------------------------------------------------------------------ */

int waveWriteObj_new(WaveWriteObj **handle, const char *path, int *sampleRate, int *bitDepth, int *channelNum) {
    WaveWriteObj *obj = (WaveWriteObj *)calloc(1, sizeof(WaveWriteObj));
    *handle = obj;
    if (!obj) return 1;
    obj->file = fopen(path, "wb");
    if (!obj->file) {
        free(obj);
        *handle = NULL;
        return 1;
    }

    int rate = (sampleRate && *sampleRate >= 1 && *sampleRate <= 196000) ? *sampleRate : 32000;
    int bits = 16;
    if (bitDepth && (*bitDepth == 8 || *bitDepth == 16 || *bitDepth == 32)) bits = *bitDepth;
    /* The channel field holds 16 bits. */
    int channels = (channelNum && *channelNum > 0 && *channelNum <= 65535) ? *channelNum : 1;
    uint32_t bytes = (uint32_t)bits / 8;

    unsigned char header[44];
    memcpy(header, __wav_header, sizeof header);
    put_u16(header + 22, (uint32_t)channels);
    put_u32(header + 24, (uint32_t)rate);
    put_u32(header + 28, (uint32_t)rate * (uint32_t)channels * bytes);
    put_u16(header + 32, (uint32_t)channels * bytes);
    put_u16(header + 34, (uint32_t)bits);
    fwrite(header, 1, sizeof header, obj->file);

    obj->sampleRate = rate;
    obj->bitDepth = bits;
    obj->channelNum = channels;
    obj->fmtSize = (int32_t)get_u32(__wav_header + 16);
    obj->writtenCount = 0;
    return 0;
}

/* Rounds halves away from zero. */
static inline long round_half_away(float v) { return lroundf(v); }

static void encode_samples(const float *src, int count, int bytes, unsigned char *dst) {
    switch (bytes) {
    case 1:
        /* Unsigned bytes with 128 as zero. */
        for (int i = 0; i < count; i++) {
            float x = src[i];
            long v;
            if (x >= 1.0f) v = 255;
            else if (x <= -1.0f) v = 0;
            else if (x != x) v = 128; /* NaN: silence */
            else {
                v = round_half_away(x * 128.0f) + 128;
                if (v > 255) v = 255;
                if (v < 0) v = 0;
            }
            dst[i] = (unsigned char)v;
        }
        break;
    case 2:
        for (int i = 0; i < count; i++) {
            float x = src[i];
            long v;
            if (x >= 1.0f) v = 32767;
            else if (x <= -1.0f) v = -32768;
            else if (x != x) v = 0;
            else {
                v = round_half_away(x * 32768.0f);
                if (v > 32767) v = 32767;
            }
            put_u16(dst + 2 * i, (uint32_t)(uint16_t)(int16_t)v);
        }
        break;
    default:
        for (int i = 0; i < count; i++) {
            float x = src[i];
            long v;
            if (x >= 1.0f) v = 2147483647L;
            else if (x <= -1.0f) v = -2147483647L - 1;
            else if (x != x) v = 0;
            else v = round_half_away(x * 2147483648.0f); /* at most 2^31 - 128 below 1 */
            put_u32(dst + 4 * i, (uint32_t)(int32_t)v);
        }
        break;
    }
}

int waveWriteObj_write(WaveWriteObj *obj, float *samples, int length) {
    if (length < 0 || length % obj->channelNum != 0) return 0;
    const int bytes = obj->bitDepth / 8;
    /* Both the sample counter and the 32-bit size fields must keep holding
     * the whole data; a write that would overflow them is refused. */
    int64_t total = (int64_t)obj->writtenCount + length;
    if (total > INT_MAX || total * bytes > (int64_t)UINT32_MAX - 36) return 0;

    unsigned char block[WAVE_BLOCK_BYTES];
    const int perBlock = WAVE_BLOCK_BYTES / bytes;
    for (int done = 0; done < length; done += perBlock) {
        int count = length - done < perBlock ? length - done : perBlock;
        encode_samples(samples + done, count, bytes, block);
        fwrite(block, 1, (size_t)count * (size_t)bytes, obj->file);
    }

    obj->writtenCount = (int32_t)total;
    uint32_t dataBytes = (uint32_t)(total * bytes);
    unsigned char field[4];
    put_u32(field, dataBytes + 36);
    fseeko(obj->file, 4, SEEK_SET);
    fwrite(field, 1, 4, obj->file);
    put_u32(field, dataBytes);
    fseeko(obj->file, (off_t)obj->fmtSize + 24, SEEK_SET);
    fwrite(field, 1, 4, obj->file);
    fseeko(obj->file, 0, SEEK_END);
    return length;
}

void waveWriteObj_free(WaveWriteObj *obj) {
    if (!obj) return;
    if (obj->file) fclose(obj->file);
    free(obj);
}

/* ------------------------------------------------------------------------ */
/* Whole files                                                              */
/* ------------------------------------------------------------------------ */

int util_readWave(const char *path, float **out) {
    WaveReadObj *reader = NULL;
    if (waveReadObj_new(&reader, path) != 0) return 0;
    int n = waveReadObj_getInfor(reader, NULL, NULL, NULL);
    float *samples = n > 0 ? __vnew(n, NULL) : NULL;
    int got = samples ? waveReadObj_read(reader, samples, n) : 0;
    waveReadObj_free(reader);
    /* Nothing delivered (empty data, an unsupported sample format, no
     * memory): a failure, with *out left as it was. */
    if (got <= 0) {
        free(samples);
        return 0;
    }
    *out = samples;
    return got;
}

void util_writeWave(const char *path, float *samples, int length) {
    int rate = 32000, bits = 16, channels = 1;
    WaveWriteObj *writer = NULL;
    if (waveWriteObj_new(&writer, path, &rate, &bits, &channels) != 0) return;
    waveWriteObj_write(writer, samples, length);
    waveWriteObj_free(writer);
}
