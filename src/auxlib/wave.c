/*
 * wave.c - RIFF/WAVE file input and output.
 *
 * Samples cross the interface as floats in [-1, 1], channels interleaved as
 * they lie in the file.  The reader parses the header once and hands out
 * samples in pieces; the writer puts down a canonical 44-byte header and
 * appends samples, rewriting both size fields after every append so that the
 * file is complete between calls.
 *
 * Reading.  The file is parsed by wave_parse (wave_format.c) in its strict
 * form: RIFF/WAVE with "fmt " and "data" anywhere among other chunks, integer
 * PCM in 8 (unsigned, 128 as zero), 16, 24 or 32 bits and IEEE float in 32 or
 * 64 bits, plain or WAVE_FORMAT_EXTENSIBLE (the container bits below the
 * valid bits cleared).  Everything else is refused when the file is opened,
 * so a reader that opens always delivers the samples.  An integer s of b bits
 * becomes the double product s * 2^-(b-1) narrowed to float (exact for 8 to
 * 24 bits, the nearest float for 32); 32-bit floats are copied and 64-bit
 * floats narrowed.  The data chunk is cut to the bytes the file holds.
 *
 * Writing.  Integer PCM of 8, 16, 24 or 32 bits with format code 1: x * 2^(b-1)
 * in single precision, halves rounded away from zero, clipped to the integer
 * range (x >= 1 and x <= -1 give its ends, NaN gives silence).  The stream is
 * unbuffered, so a write that returns has reached the file; a failed write is
 * cut back to whole frames and the size fields always describe what is there.
 */
#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "varelo_aux.h"
#include "wave_format.h"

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
    WaveLayout layout; /* how the samples are stored */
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

static int open_reader(WaveReadObj *obj, const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return WAVE_READ_UNOPENABLE;
    obj->file = f;
    WaveIO io = wave_file_io(f);
    if (fseeko(f, 0, SEEK_SET) != 0) return WAVE_READ_UNOPENABLE;
    WaveLayout *l = &obj->layout;
    int why = wave_parse(&io, 0, l);
    if (why != WAVE_READ_OK) return why;

    long long count = l->frames * l->channels;
    if (count > INT_MAX) count = INT_MAX;
    /* Whole frames only, so that reads of whole frames reach the end. */
    count -= count % l->channels;
    obj->formatTag = l->formatTag;
    obj->channelNum = l->channels;
    obj->sampleRate = l->sampleRate;
    obj->bitDepth = l->bitsPerSample;
    obj->sampleCount = (int32_t)count;
    obj->readPos = 0;
    if (fseeko(f, (off_t)l->dataStart, SEEK_SET) != 0) return WAVE_READ_UNOPENABLE;
    return WAVE_READ_OK;
}

int waveReadObj_open(WaveReadObj **handle, const char *path, int *why) {
    WaveReadObj *obj = (WaveReadObj *)calloc(1, sizeof(WaveReadObj));
    *handle = obj;
    int reason = obj ? open_reader(obj, path) : WAVE_READ_UNOPENABLE;
    if (why) *why = reason;
    if (reason == WAVE_READ_OK) return 0;
    /* errno still tells why an unopenable file failed. */
    int saved = errno;
    if (obj && obj->file) fclose(obj->file);
    free(obj);
    *handle = NULL;
    errno = saved;
    return 1;
}

int waveReadObj_new(WaveReadObj **handle, const char *path) { return waveReadObj_open(handle, path, NULL); }

int waveReadObj_getInfor(WaveReadObj *obj, int *sampleRate, int *bitDepth, int *channelNum) {
    if (sampleRate) *sampleRate = obj->sampleRate;
    if (bitDepth) *bitDepth = obj->bitDepth;
    if (channelNum) *channelNum = obj->channelNum;
    return obj->sampleCount;
}

int waveReadObj_read(WaveReadObj *obj, float *buffer, int length) {
    if (length <= 0 || length % obj->channelNum != 0) return 0;

    int n = length;
    if (n > obj->sampleCount - obj->readPos) n = obj->sampleCount - obj->readPos;
    if (n <= 0) return 0;

    const int bytes = obj->layout.bytes;
    const int isFloat = obj->layout.kind == WAVE_KIND_F32 || obj->layout.kind == WAVE_KIND_F64;
    unsigned char block[WAVE_BLOCK_BYTES];
    const int perBlock = WAVE_BLOCK_BYTES / bytes;
    int done = 0;
    while (done < n) {
        int want = n - done < perBlock ? n - done : perBlock;
        size_t got = fread(block, 1, (size_t)want * (size_t)bytes, obj->file) / (size_t)bytes;
        wave_decode(&obj->layout, block, got, WAVE_DTYPE_F32, buffer + done);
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

/* Puts the two size fields for dataBytes of samples; 0 on success. */
static int write_sizes(WaveWriteObj *obj, uint32_t dataBytes) {
    unsigned char field[4];
    put_u32(field, dataBytes + 36);
    if (fseeko(obj->file, 4, SEEK_SET) != 0 || fwrite(field, 1, 4, obj->file) != 4) return 1;
    put_u32(field, dataBytes);
    if (fseeko(obj->file, (off_t)obj->fmtSize + 24, SEEK_SET) != 0 || fwrite(field, 1, 4, obj->file) != 4)
        return 1;
    return 0;
}

int waveWriteObj_new(WaveWriteObj **handle, const char *path, int *sampleRate, int *bitDepth, int *channelNum) {
    *handle = NULL;
    int rate = (sampleRate && *sampleRate >= 1) ? *sampleRate : 32000;
    int bits = 16;
    if (bitDepth && (*bitDepth == 8 || *bitDepth == 16 || *bitDepth == 24 || *bitDepth == 32)) bits = *bitDepth;
    int channels = (channelNum && *channelNum > 0) ? *channelNum : 1;
    uint64_t bytes = (uint64_t)bits / 8;
    /* Block align has 16 bits and byte rate 32: a channel count that
     * overflows either cannot be described, so the file is not created. */
    uint64_t blockAlign = (uint64_t)channels * bytes;
    uint64_t byteRate = (uint64_t)rate * blockAlign;
    if (blockAlign > 0xFFFFu || byteRate > 0xFFFFFFFFu) return 1;

    WaveWriteObj *obj = (WaveWriteObj *)calloc(1, sizeof(WaveWriteObj));
    if (!obj) return 1;
    obj->file = fopen(path, "wb");
    if (!obj->file) {
        free(obj);
        return 1;
    }
    /* Unbuffered: every fwrite that returns has reached the file, so the
     * counts handed back are the bytes really written. */
    setvbuf(obj->file, NULL, _IONBF, 0);

    unsigned char header[44];
    memcpy(header, __wav_header, sizeof header);
    put_u32(header + 4, 36);
    put_u16(header + 22, (uint32_t)channels);
    put_u32(header + 24, (uint32_t)rate);
    put_u32(header + 28, (uint32_t)byteRate);
    put_u16(header + 32, (uint32_t)blockAlign);
    put_u16(header + 34, (uint32_t)bits);
    if (fwrite(header, 1, sizeof header, obj->file) != sizeof header || fflush(obj->file) != 0) {
        int saved = errno;
        fclose(obj->file);
        free(obj);
        errno = saved;
        return 1;
    }

    obj->sampleRate = rate;
    obj->bitDepth = bits;
    obj->channelNum = channels;
    obj->fmtSize = (int32_t)__wav_header[16] | ((int32_t)__wav_header[17] << 8);
    obj->writtenCount = 0;
    *handle = obj;
    return 0;
}

static void encode(const float *src, int count, int bytes, unsigned char *dst) {
    static const WaveKind kinds[] = {WAVE_KIND_U8, WAVE_KIND_S16, WAVE_KIND_S24, WAVE_KIND_S32};
    wave_encode(src, (size_t)count, kinds[bytes - 1], dst);
}

int waveWriteObj_write(WaveWriteObj *obj, float *samples, int length) {
    if (length < 0 || length % obj->channelNum != 0) return 0;
    const int bytes = obj->bitDepth / 8;
    /* Both the sample counter and the 32-bit size fields must keep holding
     * the whole data; a write that would overflow them is refused. */
    int64_t total = (int64_t)obj->writtenCount + length;
    if (total > INT_MAX || total * bytes > (int64_t)UINT32_MAX - 36) return 0;
    if (length == 0) return 0;

    FILE *f = obj->file;
    const int64_t oldBytes = (int64_t)obj->writtenCount * bytes;
    unsigned char block[WAVE_BLOCK_BYTES];
    /* Whole samples per block. */
    const int perBlock = WAVE_BLOCK_BYTES / bytes;
    int64_t written = 0;
    int failed = 0;
    for (int done = 0; done < length && !failed; done += perBlock) {
        int count = length - done < perBlock ? length - done : perBlock;
        encode(samples + done, count, bytes, block);
        size_t want = (size_t)count * (size_t)bytes;
        size_t put = fwrite(block, 1, want, f);
        written += (int64_t)put;
        failed = put != want;
    }

    /* Only whole frames count; a partial frame left by a failed write is cut
     * off so that the data chunk ends where its size says. */
    const int64_t frameBytes = (int64_t)obj->channelNum * bytes;
    int64_t kept = written - written % frameBytes;
    if (failed) {
        clearerr(f);
        if (kept != written && ftruncate(fileno(f), (off_t)(44 + oldBytes + kept)) != 0) kept = 0;
    }
    if (kept > 0 && write_sizes(obj, (uint32_t)(oldBytes + kept)) != 0) {
        /* The header could not follow the data: the data goes, and the old
         * sizes are put back. */
        clearerr(f);
        kept = 0;
        if (ftruncate(fileno(f), (off_t)(44 + oldBytes)) == 0) write_sizes(obj, (uint32_t)oldBytes);
        clearerr(f);
    } else if (kept == 0 && written > 0) {
        if (ftruncate(fileno(f), (off_t)(44 + oldBytes)) != 0) clearerr(f);
    }
    fseeko(f, 0, SEEK_END);
    int got = (int)(kept / bytes);
    obj->writtenCount += got;
    return got;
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
    /* Nothing delivered (empty data, no memory): a failure, with *out left
     * as it was. */
    if (got <= 0) {
        free(samples);
        return 0;
    }
    *out = samples;
    return got;
}

int util_writeWave(const char *path, float *samples, int length) {
    int rate = 32000, bits = 16, channels = 1;
    WaveWriteObj *writer = NULL;
    if (waveWriteObj_new(&writer, path, &rate, &bits, &channels) != 0) return 1;
    int ok = waveWriteObj_write(writer, samples, length) == length;
    /* The header was flushed with every write; closing adds nothing to lose. */
    waveWriteObj_free(writer);
    return ok ? 0 : 1;
}
