/*
 * wave_format.c - RIFF/WAVE chunks and sample encodings over any byte stream.
 *
 * Parsing.  The chunks are walked from byte 12, after "RIFF", size, "WAVE":
 * "fmt " and "data" may come in any order among other chunks, each chunk
 * being followed by a pad byte when its size is odd.  The decodable sample
 * encodings are integer PCM in 8 (unsigned, 128 as zero), 16, 24 or 32 bits
 * and IEEE float in 32 or 64 bits, described plainly (format codes 1 and 3)
 * or by WAVE_FORMAT_EXTENSIBLE, whose subformat GUID names PCM or float.
 * The strict parse (the exported reader's) clears the container bits below
 * the valid bits and refuses the rest.  The wide parse (WAVE_PARSE_WIDE) also
 * reads what other tools write and widely used readers accept: big-endian
 * "RIFX" files, plain PCM whose bits per sample is not a multiple of 8 (in
 * the container of the bits rounded up to whole bytes, whatever the block
 * align says), and every container bit as stored.
 *
 * A WAV file comes from outside: the parser trusts none of its sizes.  Chunk
 * offsets are followed in 64-bit arithmetic and checked against the real
 * stream length, the data chunk is cut to the bytes the stream holds (the
 * declared size is kept so that a caller can tell), and nothing is allocated
 * from a header field.
 *
 * Decoding.  An integer sample is first put at the top of a 32-bit word w;
 * then float32 is w * 2^-31 narrowed once (exact for up to 24 bits, the
 * nearest float for 32), float64 is w * 2^-31 (exact), int16 is w >> 16 and
 * int32 is w.  Float samples are copied, widened or narrowed; as integers
 * they are quantised as the writer quantises.
 *
 * Encoding.  x * 2^(b-1) in single precision, halves rounded away from zero,
 * clipped to the integer range; floats stored as IEEE values, little-endian.
 */
#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include "wave_format.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include "varelo_aux.h"

/* Little-endian IEEE values are the host's own on a little-endian machine:
 * copied whole. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define WAVE_HOST_LE 1
#else
#define WAVE_HOST_LE 0
#endif

/* Bytes converted per block while reading or writing samples. */
#define WAVE_BLOCK_BYTES 32768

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

static uint32_t get_n(const unsigned char *p, int n, int bigEndian) {
    uint32_t v = 0;
    if (bigEndian)
        for (int k = 0; k < n; k++) v = (v << 8) | p[k];
    else
        for (int k = n - 1; k >= 0; k--) v = (v << 8) | p[k];
    return v;
}

static uint16_t get_u16(const unsigned char *p, int be) { return (uint16_t)get_n(p, 2, be); }
static uint32_t get_u32(const unsigned char *p, int be) { return get_n(p, 4, be); }

static void put_u16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
}

static void put_u32(unsigned char *p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (unsigned char)((v >> (8 * k)) & 0xff);
}

/* Reads exactly n bytes: WAVE_READ_OK, WAVE_READ_TRUNCATED at the end of the
 * stream, WAVE_READ_UNOPENABLE when it failed. */
static int read_exact(const WaveIO *io, void *buf, size_t n) {
    long long got = io->read(io->ctx, buf, n);
    if (got < 0) return WAVE_READ_UNOPENABLE;
    return (size_t)got == n ? WAVE_READ_OK : WAVE_READ_TRUNCATED;
}

static long long file_read(void *ctx, void *buf, size_t n) {
    FILE *f = (FILE *)ctx;
    size_t got = fread(buf, 1, n, f);
    return got < n && ferror(f) ? -1 : (long long)got;
}

static long long file_write(void *ctx, const void *buf, size_t n) {
    size_t put = fwrite(buf, 1, n, (FILE *)ctx);
    return put < n ? -1 : (long long)put;
}

static int file_seek(void *ctx, long long offset) { return fseeko((FILE *)ctx, (off_t)offset, SEEK_SET); }

static long long file_size(void *ctx) {
    FILE *f = (FILE *)ctx;
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return (long long)ftello(f);
}

WaveIO wave_file_io(FILE *file) {
    WaveIO io = {file, file_read, file_write, file_seek, file_size};
    return io;
}

/* ------------------------------------------------------------------------ */
/* Parsing                                                                  */
/* ------------------------------------------------------------------------ */

/* The first "fmt " and "data" chunks of a file, as found by find_chunks. */
typedef struct ChunkMap {
    unsigned char fmt[WAVE_FMT_EXTENSIBLE_BYTES]; /* the start of the format body, zero beyond fmtBytes */
    uint32_t fmtBytes;                            /* bytes of it present (at most 40) */
    long long dataStart;
    uint32_t dataSize; /* as declared */
} ChunkMap;

/* Walks the chunks from offset 12 until both "fmt " and "data" are known.
 * Every step advances by at least 8 bytes, so the walk ends at the end of
 * the stream. */
static int find_chunks(const WaveIO *io, long long streamSize, int flags, int be, ChunkMap *map) {
    int haveFmt = 0, haveData = 0;
    long long pos = 12;
    unsigned char head[8];
    while (pos + 8 <= streamSize && !(haveFmt && haveData)) {
        if (io->seek(io->ctx, pos) != 0) return WAVE_READ_UNOPENABLE;
        int why = read_exact(io, head, 8);
        if (why != WAVE_READ_OK) return why;
        uint32_t size = get_u32(head + 4, be);
        if (!haveFmt && memcmp(head, "fmt ", 4) == 0) {
            if (size < 16) {
                /* The exported reader's documented refusal; the wide parse
                 * reports through its result only. */
                if (!(flags & WAVE_PARSE_WIDE)) printf("wav is error!!!\n");
                return WAVE_READ_BAD_FORMAT;
            }
            map->fmtBytes = size < WAVE_FMT_EXTENSIBLE_BYTES ? size : WAVE_FMT_EXTENSIBLE_BYTES;
            why = read_exact(io, map->fmt, map->fmtBytes);
            if (why != WAVE_READ_OK) return why;
            haveFmt = 1;
        } else if (!haveData && memcmp(head, "data", 4) == 0) {
            map->dataStart = pos + 8;
            map->dataSize = size;
            haveData = 1;
        }
        pos += 8 + (long long)size + (long long)(size & 1u);
    }
    return haveFmt && haveData ? WAVE_READ_OK : WAVE_READ_TRUNCATED;
}

static int kind_of_container(int bytes, WaveKind *kind) {
    switch (bytes) {
    case 1: *kind = WAVE_KIND_U8; return WAVE_READ_OK;
    case 2: *kind = WAVE_KIND_S16; return WAVE_READ_OK;
    case 3: *kind = WAVE_KIND_S24; return WAVE_READ_OK;
    case 4: *kind = WAVE_KIND_S32; return WAVE_READ_OK;
    default: return WAVE_READ_UNSUPPORTED;
    }
}

/* Chooses the decoder for a format body; fills the format fields of layout. */
static int choose_format(const ChunkMap *map, int flags, WaveLayout *layout) {
    const int wide = (flags & WAVE_PARSE_WIDE) != 0;
    const int be = layout->bigEndian;
    const unsigned char *fmt = map->fmt;
    uint16_t tag = get_u16(fmt, be);
    uint16_t channels = get_u16(fmt + 2, be);
    uint32_t rate = get_u32(fmt + 4, be);
    uint16_t bits = get_u16(fmt + 14, be);
    /* No frame test without channels; the rate field must fit the int it is
     * handed out in. */
    if (channels == 0 || rate > (uint32_t)INT_MAX) return WAVE_READ_BAD_FORMAT;

    uint16_t code = tag;
    uint16_t valid = bits;
    if (tag == WAVE_TAG_EXTENSIBLE) {
        /* The byte order of a big-endian subformat GUID is not settled
         * between writers: refused rather than guessed. */
        if (be) return WAVE_READ_UNSUPPORTED;
        if (map->fmtBytes < WAVE_FMT_EXTENSIBLE_BYTES || get_u16(fmt + 16, 0) < 22) return WAVE_READ_BAD_FORMAT;
        if (memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0) return WAVE_READ_UNSUPPORTED;
        code = get_u16(fmt + 24, 0);
        /* Zero valid bits is written by some tools for "all of them". */
        if (get_u16(fmt + 18, 0) != 0) valid = get_u16(fmt + 18, 0);
        if (valid > bits) return WAVE_READ_BAD_FORMAT;
    }

    WaveKind kind;
    int bytes;
    if (code == WAVE_TAG_PCM || (tag == WAVE_TAG_FLOAT && (bits == 8 || bits == 16))) {
        /* Plain float-tagged 8- and 16-bit files have always been read as
         * integers; only 32 and 64 bits hold IEEE floats. */
        if (bits % 8 != 0 && wide && tag == WAVE_TAG_PCM && bits <= 32) {
            /* 12-, 20- or 5-bit PCM: the sample sits at the top of the
             * smallest whole-byte container. */
            bytes = (bits + 7) / 8;
        } else if (bits % 8 == 0) {
            bytes = bits / 8;
        } else {
            return WAVE_READ_UNSUPPORTED;
        }
        int why = kind_of_container(bytes, &kind);
        if (why != WAVE_READ_OK) return why;
    } else if (code == WAVE_TAG_FLOAT) {
        if (valid != bits) return WAVE_READ_UNSUPPORTED;
        if (bits == 32) kind = WAVE_KIND_F32;
        else if (bits == 64) kind = WAVE_KIND_F64;
        else return WAVE_READ_UNSUPPORTED;
        bytes = bits / 8;
    } else {
        return WAVE_READ_UNSUPPORTED; /* A-law, mu-law, ADPCM, ... */
    }

    layout->kind = kind;
    layout->bytes = bytes;
    if (wide) {
        layout->mask = 0xFFFFFFFFu;
    } else {
        /* The low bits - valid bits of an integer container are not part of
         * the sample: cleared. */
        uint32_t unused = (uint32_t)(bits - valid);
        uint32_t low = unused >= 32 ? 0xFFFFFFFFu : (1u << unused) - 1u;
        layout->mask = ~low;
    }
    layout->formatTag = tag;
    layout->bitsPerSample = bits;
    layout->channels = channels;
    layout->sampleRate = (int)rate;
    return WAVE_READ_OK;
}

int wave_parse(const WaveIO *io, int flags, WaveLayout *layout) {
    memset(layout, 0, sizeof *layout);
    unsigned char riff[12];
    int why = read_exact(io, riff, sizeof riff);
    if (why != WAVE_READ_OK) return why;
    if (memcmp(riff + 8, "WAVE", 4) != 0) return WAVE_READ_NOT_WAVE;
    /* RF64 keeps its sizes in a "ds64" chunk; it is not read. */
    if (memcmp(riff, "RF64", 4) == 0) return WAVE_READ_UNSUPPORTED;
    if (memcmp(riff, "RIFX", 4) == 0) {
        layout->bigEndian = 1;
        if (!(flags & WAVE_PARSE_WIDE)) return WAVE_READ_NOT_WAVE;
    } else if (memcmp(riff, "RIFF", 4) != 0) {
        return WAVE_READ_NOT_WAVE;
    }

    long long streamSize = io->size(io->ctx);
    if (streamSize < 0) return WAVE_READ_UNOPENABLE;

    ChunkMap map;
    memset(&map, 0, sizeof map);
    why = find_chunks(io, streamSize, flags, layout->bigEndian, &map);
    if (why != WAVE_READ_OK) return why;
    why = choose_format(&map, flags, layout);
    if (why != WAVE_READ_OK) return why;

    /* The samples the stream really holds, whatever the chunk claims. */
    long long present = (long long)map.dataSize;
    if (present > streamSize - map.dataStart) present = streamSize - map.dataStart;
    if (present < 0) present = 0;
    layout->dataStart = map.dataStart;
    layout->declaredBytes = (long long)map.dataSize;
    layout->presentBytes = present;
    layout->frames = present / ((long long)layout->bytes * layout->channels);
    return WAVE_READ_OK;
}

/* ------------------------------------------------------------------------ */
/* Decoding                                                                 */
/* ------------------------------------------------------------------------ */

/* Samples decoded per inner step: the intermediate words stay in L1. */
#define WAVE_STEP 1024

/* Integer samples at the top of 32-bit words. */
static void justify(const WaveLayout *l, const unsigned char *src, size_t count, int32_t *w) {
    const uint32_t mask = l->mask;
    const int be = l->bigEndian;
    switch (l->kind) {
    case WAVE_KIND_U8:
        for (size_t i = 0; i < count; i++) w[i] = (int32_t)(((int)(src[i] & mask) - 128) * 16777216);
        break;
    case WAVE_KIND_S16:
        for (size_t i = 0; i < count; i++) w[i] = (int32_t)((get_n(src + 2 * i, 2, be) & mask) << 16);
        break;
    case WAVE_KIND_S24:
        for (size_t i = 0; i < count; i++) w[i] = (int32_t)((get_n(src + 3 * i, 3, be) & mask) << 8);
        break;
    default:
        for (size_t i = 0; i < count; i++) w[i] = (int32_t)(get_n(src + 4 * i, 4, be) & mask);
        break;
    }
}

static void from_words(const int32_t *w, size_t count, WaveDType dtype, void *dst) {
    switch (dtype) {
    case WAVE_DTYPE_F32: {
        float *out = (float *)dst;
        for (size_t i = 0; i < count; i++) out[i] = (float)((double)w[i] * 4.656612873077393e-10);
        break;
    }
    case WAVE_DTYPE_F64: {
        double *out = (double *)dst;
        for (size_t i = 0; i < count; i++) out[i] = (double)w[i] * 4.656612873077393e-10;
        break;
    }
    case WAVE_DTYPE_I16: {
        int16_t *out = (int16_t *)dst;
        /* Arithmetic shift: the top 16 bits, low bits dropped. */
        for (size_t i = 0; i < count; i++) out[i] = (int16_t)(w[i] >> 16);
        break;
    }
    case WAVE_DTYPE_I32: memcpy(dst, w, count * sizeof(int32_t)); break;
    }
}

static void from_floats(const float *f, size_t count, WaveDType dtype, void *dst) {
    switch (dtype) {
    case WAVE_DTYPE_F32: memcpy(dst, f, count * sizeof(float)); break;
    case WAVE_DTYPE_F64:
        for (size_t i = 0; i < count; i++) ((double *)dst)[i] = (double)f[i];
        break;
    case WAVE_DTYPE_I16:
        for (size_t i = 0; i < count; i++) ((int16_t *)dst)[i] = (int16_t)wave_quantise(f[i], 16);
        break;
    case WAVE_DTYPE_I32:
        for (size_t i = 0; i < count; i++) ((int32_t *)dst)[i] = (int32_t)wave_quantise(f[i], 32);
        break;
    }
}

static size_t dtype_size(WaveDType dtype) {
    return dtype == WAVE_DTYPE_F64 ? 8 : dtype == WAVE_DTYPE_I16 ? 2 : 4;
}

/* Whether samples of a layout are the elements of dtype as stored. */
static int stored_as(const WaveLayout *l, WaveDType dtype) {
    return WAVE_HOST_LE && !l->bigEndian &&
           ((l->kind == WAVE_KIND_F32 && dtype == WAVE_DTYPE_F32) ||
            (l->kind == WAVE_KIND_F64 && dtype == WAVE_DTYPE_F64));
}

void wave_decode(const WaveLayout *l, const unsigned char *src, size_t count, WaveDType dtype, void *dst) {
    const int be = l->bigEndian;
    if (stored_as(l, dtype)) {
        memcpy(dst, src, count * (size_t)l->bytes);
        return;
    }
    unsigned char *out = (unsigned char *)dst;
    const size_t outSize = dtype_size(dtype);
    for (size_t done = 0; done < count; done += WAVE_STEP) {
        const size_t n = count - done < WAVE_STEP ? count - done : WAVE_STEP;
        const unsigned char *s = src + done * (size_t)l->bytes;
        void *d = out + done * outSize;
        if (l->kind == WAVE_KIND_F32) {
            float f[WAVE_STEP];
            for (size_t i = 0; i < n; i++) {
                uint32_t u = get_n(s + 4 * i, 4, be);
                memcpy(&f[i], &u, sizeof(float));
            }
            from_floats(f, n, dtype, d);
        } else if (l->kind == WAVE_KIND_F64) {
            for (size_t i = 0; i < n; i++) {
                uint32_t a = get_n(s + 8 * i, 4, be), b = get_n(s + 8 * i + 4, 4, be);
                uint64_t u = be ? ((uint64_t)a << 32) | b : ((uint64_t)b << 32) | a;
                double v;
                memcpy(&v, &u, sizeof v);
                switch (dtype) {
                case WAVE_DTYPE_F32: ((float *)d)[i] = (float)v; break;
                case WAVE_DTYPE_F64: ((double *)d)[i] = v; break;
                case WAVE_DTYPE_I16: ((int16_t *)d)[i] = (int16_t)wave_quantise((float)v, 16); break;
                case WAVE_DTYPE_I32: ((int32_t *)d)[i] = (int32_t)wave_quantise((float)v, 32); break;
                }
            }
        } else {
            int32_t w[WAVE_STEP];
            justify(l, s, n, w);
            from_words(w, n, dtype, d);
        }
    }
}

long long wave_read_frames(const WaveIO *io, const WaveLayout *l, long long start, long long frames,
                           WaveDType dtype, void *dst) {
    if (frames <= 0) return 0;
    const long long frameBytes = (long long)l->bytes * l->channels;
    errno = 0;
    if (io->seek(io->ctx, l->dataStart + start * frameBytes) != 0) return 0;
    unsigned char block[WAVE_BLOCK_BYTES];
    /* Whole frames per block when a frame fits, else whole samples. */
    long long perBlock = WAVE_BLOCK_BYTES / frameBytes * frameBytes;
    if (perBlock == 0) perBlock = WAVE_BLOCK_BYTES / l->bytes * l->bytes;
    const long long total = frames * frameBytes;
    const size_t outSize = dtype_size(dtype);
    if (stored_as(l, dtype)) {
        /* Read straight into place. */
        long long got = io->read(io->ctx, dst, (size_t)total);
        if (got < total && errno == 0) errno = EIO;
        return got < 0 ? 0 : got / frameBytes;
    }
    long long done = 0;
    while (done < total) {
        const long long want = total - done < perBlock ? total - done : perBlock;
        long long got = io->read(io->ctx, block, (size_t)want);
        if (got < 0) got = 0;
        got -= got % l->bytes;
        wave_decode(l, block, (size_t)(got / l->bytes), dtype, (unsigned char *)dst + (size_t)(done / l->bytes) * outSize);
        done += got;
        if (got < want) {
            /* The stream ended or failed before the data it held at opening. */
            if (errno == 0) errno = EIO;
            break;
        }
    }
    return done / frameBytes;
}

/* ------------------------------------------------------------------------ */
/* Encoding and writing                                                     */
/* ------------------------------------------------------------------------ */

int wave_kind_bytes(WaveKind kind) {
    switch (kind) {
    case WAVE_KIND_U8: return 1;
    case WAVE_KIND_S16: return 2;
    case WAVE_KIND_S24: return 3;
    case WAVE_KIND_F64: return 8;
    default: return 4;
    }
}

long wave_quantise(float x, int bits) {
    const long hi = (1L << (bits - 1)) - 1;
    const long lo = -hi - 1;
    if (x >= 1.0f) return hi;
    if (x <= -1.0f) return lo;
    if (x != x) return 0; /* NaN: silence */
    /* Below 1 the 32-bit product is at most 2^31 - 128, so only the
     * narrower widths can round up to 2^(bits-1). */
    long v = lroundf(x * (float)(hi + 1));
    return v > hi ? hi : v;
}

void wave_encode(const float *src, size_t count, WaveKind kind, unsigned char *dst) {
    switch (kind) {
    case WAVE_KIND_U8:
        /* Unsigned bytes with 128 as zero. */
        for (size_t i = 0; i < count; i++) dst[i] = (unsigned char)(wave_quantise(src[i], 8) + 128);
        break;
    case WAVE_KIND_S16:
        for (size_t i = 0; i < count; i++) put_u16(dst + 2 * i, (uint32_t)wave_quantise(src[i], 16) & 0xFFFFu);
        break;
    case WAVE_KIND_S24:
        for (size_t i = 0; i < count; i++) {
            uint32_t v = (uint32_t)wave_quantise(src[i], 24);
            dst[3 * i] = (unsigned char)(v & 0xff);
            dst[3 * i + 1] = (unsigned char)((v >> 8) & 0xff);
            dst[3 * i + 2] = (unsigned char)((v >> 16) & 0xff);
        }
        break;
    case WAVE_KIND_S32:
        for (size_t i = 0; i < count; i++) put_u32(dst + 4 * i, (uint32_t)wave_quantise(src[i], 32));
        break;
    case WAVE_KIND_F32:
        if (WAVE_HOST_LE) {
            memcpy(dst, src, count * sizeof(float));
            break;
        }
        for (size_t i = 0; i < count; i++) {
            uint32_t u;
            memcpy(&u, &src[i], sizeof u);
            put_u32(dst + 4 * i, u);
        }
        break;
    case WAVE_KIND_F64:
        for (size_t i = 0; i < count; i++) {
            double d = (double)src[i];
            uint64_t u;
            memcpy(&u, &d, sizeof u);
            put_u32(dst + 8 * i, (uint32_t)u);
            put_u32(dst + 8 * i + 4, (uint32_t)(u >> 32));
        }
        break;
    }
}

/* The header of a whole file; returns its length (44 or 58). */
static size_t build_header(unsigned char *h, WaveKind kind, int channels, int rate, long long frames) {
    const int isFloat = kind == WAVE_KIND_F32 || kind == WAVE_KIND_F64;
    const uint32_t bytes = (uint32_t)wave_kind_bytes(kind);
    const uint32_t align = (uint32_t)channels * bytes;
    const uint32_t dataBytes = (uint32_t)(frames * align);
    const size_t fmtSize = isFloat ? 18 : 16;
    const size_t headBytes = 12 + 8 + fmtSize + (isFloat ? 12 : 0) + 8;
    unsigned char *p = h;
    memcpy(p, "RIFF", 4);
    put_u32(p + 4, (uint32_t)(headBytes - 8) + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put_u32(p + 16, (uint32_t)fmtSize);
    put_u16(p + 20, isFloat ? WAVE_TAG_FLOAT : WAVE_TAG_PCM);
    put_u16(p + 22, (uint32_t)channels);
    put_u32(p + 24, (uint32_t)rate);
    put_u32(p + 28, (uint32_t)rate * align);
    put_u16(p + 32, align);
    put_u16(p + 34, bytes * 8);
    p += 36;
    if (isFloat) {
        /* A format other than PCM states its extra bytes (none) and its
         * frame count in a "fact" chunk. */
        put_u16(p, 0);
        memcpy(p + 2, "fact", 4);
        put_u32(p + 6, 4);
        put_u32(p + 10, (uint32_t)frames);
        p += 14;
    }
    memcpy(p, "data", 4);
    put_u32(p + 4, dataBytes);
    return headBytes;
}

int wave_write_file(const WaveIO *io, WaveKind kind, int sampleRate, const WaveSamples *s) {
    unsigned char block[WAVE_BLOCK_BYTES];
    const size_t headBytes = build_header(block, kind, s->channels, sampleRate, s->frames);
    errno = 0;
    if (io->write(io->ctx, block, headBytes) != (long long)headBytes) return -1;

    const int bytes = wave_kind_bytes(kind);
    const long long total = s->frames * s->channels;
    const long long perBlock = WAVE_BLOCK_BYTES / bytes;
    float f[WAVE_BLOCK_BYTES / 8];
    long long frame = 0;
    int channel = 0;
    for (long long done = 0; done < total;) {
        /* Encoded in steps of WAVE_BLOCK_BYTES / 8 samples, the widest kind's
         * block, gathered frame by frame from the strided source. */
        const long long n = total - done < perBlock ? total - done : perBlock;
        for (long long k = 0; k < n; k += WAVE_BLOCK_BYTES / 8) {
            const long long m = n - k < WAVE_BLOCK_BYTES / 8 ? n - k : WAVE_BLOCK_BYTES / 8;
            unsigned char *out = block + k * bytes;
            if (kind == WAVE_KIND_F64 && s->isDouble) {
                for (long long i = 0; i < m; i++) {
                    double v = ((const double *)s->data)[frame * s->frameStride + channel * s->channelStride];
                    uint64_t u;
                    memcpy(&u, &v, sizeof u);
                    put_u32(out + 8 * i, (uint32_t)u);
                    put_u32(out + 8 * i + 4, (uint32_t)(u >> 32));
                    if (++channel == s->channels) channel = 0, frame++;
                }
                continue;
            }
            const ptrdiff_t first = (ptrdiff_t)frame * s->frameStride + (ptrdiff_t)channel * s->channelStride;
            if (!s->isDouble && (s->channelStride == 1 || s->channels == 1) && s->frameStride == s->channels) {
                /* Interleaved float data: encoded where it lies. */
                wave_encode((const float *)s->data + first, (size_t)m, kind, out);
                frame += (channel + m) / s->channels;
                channel = (int)((channel + m) % s->channels);
                continue;
            }
            for (long long i = 0; i < m; i++) {
                const ptrdiff_t at = (ptrdiff_t)frame * s->frameStride + (ptrdiff_t)channel * s->channelStride;
                f[i] = s->isDouble ? (float)((const double *)s->data)[at] : ((const float *)s->data)[at];
                if (++channel == s->channels) channel = 0, frame++;
            }
            wave_encode(f, (size_t)m, kind, out);
        }
        if (io->write(io->ctx, block, (size_t)(n * bytes)) != n * bytes) {
            if (errno == 0) errno = EIO;
            return -1;
        }
        done += n;
    }
    return 0;
}
