/*
 * wave_format.h - the WAV chunk parser, the sample codecs and a whole-file
 * writer over any byte stream; shared by the exported reader and writer
 * (wave.c) and the class layer's WAV functions.  Not part of the public
 * interface: nothing here is exported.
 */
#ifndef VARELO_WAVE_FORMAT_H
#define VARELO_WAVE_FORMAT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A byte stream.  Each function returns -1 on failure with errno set (EIO
 * when the stream gives no number). */
typedef struct WaveIO {
    void *ctx;
    /* Reads up to n bytes at the current position: the bytes read, fewer only at the end. */
    long long (*read)(void *ctx, void *buf, size_t n);
    /* Writes n bytes at the current position: n, or -1. */
    long long (*write)(void *ctx, const void *buf, size_t n);
    /* Moves to an absolute offset: 0, or -1. */
    int (*seek)(void *ctx, long long offset);
    /* The length of the stream in bytes, or -1. */
    long long (*size)(void *ctx);
} WaveIO;

/* A stream over an open FILE (ctx is the FILE; it stays the caller's). */
WaveIO wave_file_io(FILE *file);

/* How the samples of a file are stored. */
typedef enum WaveKind {
    WAVE_KIND_U8,  /* unsigned bytes, 128 as zero */
    WAVE_KIND_S16,
    WAVE_KIND_S24,
    WAVE_KIND_S32,
    WAVE_KIND_F32,
    WAVE_KIND_F64,
} WaveKind;

/* The element types samples are decoded into or encoded from. */
typedef enum WaveDType { WAVE_DTYPE_F32, WAVE_DTYPE_F64, WAVE_DTYPE_I16, WAVE_DTYPE_I32 } WaveDType;

/* Parser options.  Without them the parser reads what the exported reader
 * documents: little-endian RIFF, containers of whole bytes, the padding bits
 * below the valid bits cleared. */
enum {
    /* Also big-endian RIFX files, plain integer PCM whose bits per sample
     * is not a multiple of 8 (the container is the bits rounded up to whole
     * bytes), and the padding bits kept as stored. */
    WAVE_PARSE_WIDE = 1,
};

/* What the header of a readable file says. */
typedef struct WaveLayout {
    WaveKind kind;
    int bytes;            /* container bytes per sample */
    int bigEndian;        /* a RIFX file (set also when such a file is refused) */
    uint32_t mask;        /* container bits kept */
    uint16_t formatTag;   /* 1, 3 or 0xFFFE */
    int bitsPerSample;    /* the header's field */
    int channels;
    int sampleRate;
    long long dataStart;      /* offset of the first sample */
    long long declaredBytes;  /* the data chunk's size field */
    long long presentBytes;   /* the bytes of it the stream holds */
    long long frames;         /* whole frames present */
} WaveLayout;

/* Walks the chunks and chooses the decoder: a WaveReadError (varelo_aux.h).
 * Prints the exported reader's refusal of a format chunk below 16 bytes. */
int wave_parse(const WaveIO *io, int flags, WaveLayout *layout);

/* Decodes count stored samples (interleaved as in the file) into dst of the
 * given type.  Integers become s / 2^(b-1) for b container bits (F32: the
 * double product narrowed), or the sample left-justified in an int16 or int32
 * (the low bits of wider containers dropped); floats are copied, widened or
 * narrowed, and become integers by wave_quantise. */
void wave_decode(const WaveLayout *layout, const unsigned char *src, size_t count, WaveDType dtype, void *dst);

/* Reads frames [start, start + frames) of an open layout into dst: the frames
 * delivered, fewer (with errno) when the stream failed. */
long long wave_read_frames(const WaveIO *io, const WaveLayout *layout, long long start, long long frames,
                           WaveDType dtype, void *dst);

/* The integer stored for x in a width of bits: x * 2^(bits-1) in single
 * precision, halves rounded away from zero, clipped to the integer range
 * (x >= 1 and x <= -1 give its ends), NaN as 0. */
long wave_quantise(float x, int bits);

/* Encodes count floats as samples of an integer kind into dst. */
void wave_encode(const float *src, size_t count, WaveKind kind, unsigned char *dst);

/* Bytes per stored sample of a kind. */
int wave_kind_bytes(WaveKind kind);

/* Samples to write: frames x channels values of float (or double when
 * isDouble), value (f, c) at element f * frameStride + c * channelStride. */
typedef struct WaveSamples {
    const void *data;
    int isDouble;
    long long frames;
    int channels;
    ptrdiff_t frameStride;
    ptrdiff_t channelStride;
} WaveSamples;

/* Writes a whole file to io from its current position: the header with its
 * final sizes (format 1, 44 bytes, for integers; format 3 with an 18-byte
 * "fmt " chunk and a "fact" chunk, 58 bytes, for floats), then the samples.
 * Integer kinds store wave_quantise of each value narrowed to float; F32
 * stores it narrowed, F64 stores double data as given and float data widened.
 * Returns 0, or -1 (errno set) when the stream failed; the caller checks
 * that the sizes fit the header fields. */
int wave_write_file(const WaveIO *io, WaveKind kind, int sampleRate, const WaveSamples *samples);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_WAVE_FORMAT_H */
