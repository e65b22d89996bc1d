/*
 * wave.c - RIFF/WAVE file input and output.
 *
 * Samples cross the interface as floats in [-1, 1], channels interleaved as
 * they lie in the file.  The reader parses the header once and hands out
 * samples in pieces; the writer puts down a canonical 44-byte header and
 * appends samples, rewriting both size fields after every append so that the
 * file is complete between calls.
 *
 * Reading.  The chunks are walked from byte 12, after "RIFF", size, "WAVE":
 * "fmt " and "data" may come in any order among other chunks, each chunk
 * being followed by a pad byte when its size is odd.  The decodable sample
 * encodings are integer PCM in 8 (unsigned, 128 as zero), 16, 24 or 32 bits
 * and IEEE float in 32 or 64 bits, described plainly (format codes 1 and 3)
 * or by WAVE_FORMAT_EXTENSIBLE, whose subformat GUID names PCM or float and
 * whose valid bits clear the unused low bits of each integer container.
 * Everything else is refused when the file is opened, so a reader that opens
 * always delivers the samples.  An integer s of b bits becomes the double
 * product s * 2^-(b-1) narrowed to float (exact for 8 to 24 bits, the
 * nearest float for 32); 32-bit floats are copied and 64-bit floats narrowed.
 *
 * A WAV file comes from outside: the reader trusts none of its sizes.  Chunk
 * offsets are followed in 64-bit arithmetic and checked against the real file
 * length, the data chunk is cut to the bytes the file actually holds, and
 * nothing is allocated from a header field.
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
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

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

/* How the samples of an open file are stored. */
typedef enum SampleKind { KIND_U8, KIND_S16, KIND_S24, KIND_S32, KIND_F32, KIND_F64 } SampleKind;

struct WaveReadObj {
    FILE *file;
    int32_t sampleRate;
    int32_t bitDepth;
    int32_t channelNum;
    uint16_t formatTag;
    int32_t sampleCount;
    int32_t readPos;
    SampleKind kind;
    int bytes;     /* bytes per stored sample */
    uint32_t mask; /* container bits kept: the valid bits of an extensible integer format */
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

/* Format codes of the "fmt " chunk. */
#define WAVE_TAG_PCM 1
#define WAVE_TAG_FLOAT 3
#define WAVE_TAG_EXTENSIBLE 0xFFFE

/* Bytes of the extensible "fmt " body: the plain 16, cbSize, valid bits,
 * channel mask and the subformat GUID. */
#define WAVE_FMT_EXTENSIBLE_BYTES 40

/* The subformat GUID after its first two bytes, which hold the format code:
 * 0000xxxx-0000-0010-8000-00aa00389b71 as stored little-endian. */
static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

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

/* The first "fmt " and "data" chunks of a file, as found by find_chunks. */
typedef struct ChunkMap {
    unsigned char fmt[WAVE_FMT_EXTENSIBLE_BYTES]; /* the start of the format body, zero beyond fmtBytes */
    uint32_t fmtBytes;                            /* bytes of it present (at most 40) */
    int64_t dataStart;
    uint32_t dataSize; /* as declared */
} ChunkMap;

/* Walks the chunks from offset 12 until both "fmt " and "data" are known.
 * Every step advances by at least 8 bytes, so the walk ends at the end of
 * the file. */
static int find_chunks(FILE *f, int64_t fileSize, ChunkMap *map) {
    int haveFmt = 0, haveData = 0;
    int64_t pos = 12;
    unsigned char head[8];
    while (pos + 8 <= fileSize && !(haveFmt && haveData)) {
        if (fseeko(f, (off_t)pos, SEEK_SET) != 0) return WAVE_READ_UNOPENABLE;
        if (fread(head, 1, 8, f) != 8) return ferror(f) ? WAVE_READ_UNOPENABLE : WAVE_READ_TRUNCATED;
        uint32_t size = get_u32(head + 4);
        if (!haveFmt && memcmp(head, "fmt ", 4) == 0) {
            if (size < 16) {
                printf("wav is error!!!\n");
                return WAVE_READ_BAD_FORMAT;
            }
            map->fmtBytes = size < WAVE_FMT_EXTENSIBLE_BYTES ? size : WAVE_FMT_EXTENSIBLE_BYTES;
            if (fread(map->fmt, 1, map->fmtBytes, f) != map->fmtBytes)
                return ferror(f) ? WAVE_READ_UNOPENABLE : WAVE_READ_TRUNCATED;
            haveFmt = 1;
        } else if (!haveData && memcmp(head, "data", 4) == 0) {
            map->dataStart = pos + 8;
            map->dataSize = size;
            haveData = 1;
        }
        pos += 8 + (int64_t)size + (int64_t)(size & 1u);
    }
    return haveFmt && haveData ? WAVE_READ_OK : WAVE_READ_TRUNCATED;
}

/* Chooses the decoder for a format body; fills kind, bytes, mask and the
 * header fields of obj. */
static int choose_format(const ChunkMap *map, WaveReadObj *obj) {
    const unsigned char *fmt = map->fmt;
    uint16_t tag = get_u16(fmt);
    uint16_t channels = get_u16(fmt + 2);
    uint32_t rate = get_u32(fmt + 4);
    uint16_t bits = get_u16(fmt + 14);
    /* No frame test without channels; the rate field must fit the int it is
     * handed out in. */
    if (channels == 0 || rate > (uint32_t)INT_MAX) return WAVE_READ_BAD_FORMAT;

    uint16_t code = tag;
    uint16_t valid = bits;
    if (tag == WAVE_TAG_EXTENSIBLE) {
        if (map->fmtBytes < WAVE_FMT_EXTENSIBLE_BYTES || get_u16(fmt + 16) < 22) return WAVE_READ_BAD_FORMAT;
        if (memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0) return WAVE_READ_UNSUPPORTED;
        code = get_u16(fmt + 24);
        /* Zero valid bits is written by some tools for "all of them". */
        if (get_u16(fmt + 18) != 0) valid = get_u16(fmt + 18);
        if (valid > bits) return WAVE_READ_BAD_FORMAT;
    }

    SampleKind kind;
    if (code == WAVE_TAG_PCM || (tag == WAVE_TAG_FLOAT && (bits == 8 || bits == 16))) {
        /* Plain float-tagged 8- and 16-bit files have always been read as
         * integers; only 32 and 64 bits hold IEEE floats. */
        switch (bits) {
        case 8: kind = KIND_U8; break;
        case 16: kind = KIND_S16; break;
        case 24: kind = KIND_S24; break;
        case 32: kind = KIND_S32; break;
        default: return WAVE_READ_UNSUPPORTED;
        }
    } else if (code == WAVE_TAG_FLOAT) {
        if (valid != bits) return WAVE_READ_UNSUPPORTED;
        if (bits == 32) kind = KIND_F32;
        else if (bits == 64) kind = KIND_F64;
        else return WAVE_READ_UNSUPPORTED;
    } else {
        return WAVE_READ_UNSUPPORTED; /* A-law, mu-law, ADPCM, ... */
    }

    obj->kind = kind;
    obj->bytes = bits / 8;
    /* The low bits - valid bits of an integer container are not part of the
     * sample: cleared. */
    uint32_t unused = (uint32_t)(bits - valid);
    uint32_t low = unused >= 32 ? 0xFFFFFFFFu : (1u << unused) - 1u;
    obj->mask = ~low;
    obj->formatTag = tag;
    obj->channelNum = channels;
    obj->sampleRate = (int32_t)rate;
    obj->bitDepth = bits;
    return WAVE_READ_OK;
}

static int open_reader(WaveReadObj *obj, const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return WAVE_READ_UNOPENABLE;
    obj->file = f;

    unsigned char riff[12];
    size_t got = fread(riff, 1, sizeof riff, f);
    if (got != sizeof riff) return ferror(f) ? WAVE_READ_UNOPENABLE : WAVE_READ_TRUNCATED;
    if (memcmp(riff + 8, "WAVE", 4) != 0) return WAVE_READ_NOT_WAVE;
    /* RF64 keeps its sizes in a "ds64" chunk; it is not read. */
    if (memcmp(riff, "RF64", 4) == 0) return WAVE_READ_UNSUPPORTED;
    if (memcmp(riff, "RIFF", 4) != 0) return WAVE_READ_NOT_WAVE;

    if (fseeko(f, 0, SEEK_END) != 0) return WAVE_READ_UNOPENABLE;
    int64_t fileSize = (int64_t)ftello(f);
    if (fileSize < 0) return WAVE_READ_UNOPENABLE;

    ChunkMap map;
    memset(&map, 0, sizeof map);
    int why = find_chunks(f, fileSize, &map);
    if (why != WAVE_READ_OK) return why;
    why = choose_format(&map, obj);
    if (why != WAVE_READ_OK) return why;

    /* The samples the file really holds, whatever the chunk claims. */
    int64_t dataBytes = (int64_t)map.dataSize;
    if (dataBytes > fileSize - map.dataStart) dataBytes = fileSize - map.dataStart;
    if (dataBytes < 0) dataBytes = 0;
    int64_t count = dataBytes / obj->bytes;
    if (count > INT_MAX) count = INT_MAX;
    /* Whole frames only, so that reads of whole frames reach the end. */
    count -= count % obj->channelNum;
    obj->sampleCount = (int32_t)count;
    obj->readPos = 0;
    if (fseeko(f, (off_t)map.dataStart, SEEK_SET) != 0) return WAVE_READ_UNOPENABLE;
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

/* Converts count stored samples into floats. */
static void decode_samples(const unsigned char *src, int count, SampleKind kind, uint32_t mask, float *dst) {
    switch (kind) {
    case KIND_U8:
        /* Unsigned bytes with 128 as zero. */
        for (int i = 0; i < count; i++) dst[i] = (float)(((int)(src[i] & mask) - 128) * 0.0078125);
        break;
    case KIND_S16:
        for (int i = 0; i < count; i++) {
            int16_t s = (int16_t)(get_u16(src + 2 * i) & mask);
            dst[i] = (float)((double)s * 3.0517578125e-05);
        }
        break;
    case KIND_S24:
        for (int i = 0; i < count; i++) {
            const unsigned char *p = src + 3 * i;
            /* The 24 bits at the top of a 32-bit word, then scaled by 2^-31:
             * the same value as the 24-bit integer over 2^23. */
            uint32_t u = (((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)) & mask) << 8;
            dst[i] = (float)((double)(int32_t)u * 4.656612873077393e-10);
        }
        break;
    case KIND_S32:
        for (int i = 0; i < count; i++) {
            int32_t s = (int32_t)(get_u32(src + 4 * i) & mask);
            dst[i] = (float)((double)s * 4.656612873077393e-10);
        }
        break;
    case KIND_F32:
        for (int i = 0; i < count; i++) {
            uint32_t u = get_u32(src + 4 * i);
            memcpy(&dst[i], &u, sizeof(float));
        }
        break;
    case KIND_F64:
        for (int i = 0; i < count; i++) {
            uint64_t u = (uint64_t)get_u32(src + 8 * i) | ((uint64_t)get_u32(src + 8 * i + 4) << 32);
            double d;
            memcpy(&d, &u, sizeof d);
            dst[i] = (float)d;
        }
        break;
    }
}

int waveReadObj_read(WaveReadObj *obj, float *buffer, int length) {
    if (length <= 0 || length % obj->channelNum != 0) return 0;

    int n = length;
    if (n > obj->sampleCount - obj->readPos) n = obj->sampleCount - obj->readPos;
    if (n <= 0) return 0;

    const int bytes = obj->bytes;
    const int isFloat = obj->kind == KIND_F32 || obj->kind == KIND_F64;
    unsigned char block[WAVE_BLOCK_BYTES];
    const int perBlock = WAVE_BLOCK_BYTES / bytes;
    int done = 0;
    while (done < n) {
        int want = n - done < perBlock ? n - done : perBlock;
        size_t got = fread(block, 1, (size_t)want * (size_t)bytes, obj->file) / (size_t)bytes;
        decode_samples(block, (int)got, obj->kind, obj->mask, buffer + done);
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
    obj->fmtSize = (int32_t)get_u32(__wav_header + 16);
    obj->writtenCount = 0;
    *handle = obj;
    return 0;
}

/* Rounds halves away from zero. */
static inline long round_half_away(float v) { return lroundf(v); }

/* The stored integer of x for a width of bits: x * 2^(bits-1) in single
 * precision, rounded, within [-2^(bits-1), 2^(bits-1) - 1]. */
static long quantise(float x, int bits) {
    const long hi = (1L << (bits - 1)) - 1;
    const long lo = -hi - 1;
    if (x >= 1.0f) return hi;
    if (x <= -1.0f) return lo;
    if (x != x) return 0; /* NaN: silence */
    /* Below 1 the 32-bit product is at most 2^31 - 128, so only the
     * narrower widths can round up to 2^(bits-1). */
    long v = round_half_away(x * (float)(hi + 1));
    return v > hi ? hi : v;
}

static void encode_samples(const float *src, int count, int bytes, unsigned char *dst) {
    switch (bytes) {
    case 1:
        /* Unsigned bytes with 128 as zero. */
        for (int i = 0; i < count; i++) dst[i] = (unsigned char)(quantise(src[i], 8) + 128);
        break;
    case 2:
        for (int i = 0; i < count; i++) put_u16(dst + 2 * i, (uint32_t)quantise(src[i], 16) & 0xFFFFu);
        break;
    case 3:
        for (int i = 0; i < count; i++) {
            uint32_t v = (uint32_t)quantise(src[i], 24);
            dst[3 * i] = (unsigned char)(v & 0xff);
            dst[3 * i + 1] = (unsigned char)((v >> 8) & 0xff);
            dst[3 * i + 2] = (unsigned char)((v >> 16) & 0xff);
        }
        break;
    default:
        for (int i = 0; i < count; i++) put_u32(dst + 4 * i, (uint32_t)quantise(src[i], 32));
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
        encode_samples(samples + done, count, bytes, block);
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
