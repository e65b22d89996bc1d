/*
 * fuzz_wav_read.c - the WAV reader on arbitrary files.
 *
 * The input is the whole file.  A file that opens must describe itself
 * sanely (at least one channel, a whole number of frames) and deliver every
 * sample it counts, read in pieces of a few frames whose size comes from the
 * file's own length; a refused file must leave a null handle.  The same bytes
 * then go through the wide parse (RIFX, odd bit depths) from memory: a file
 * it accepts must describe itself sanely and decode every frame it counts,
 * from any start, into every element type.
 */
#include "fuzz_common.h"
#include "varelo_aux.h"
#include "wave_format.h"

typedef struct Memory {
    const uint8_t *data;
    size_t size, pos;
} Memory;

static long long mem_read(void *ctx, void *buf, size_t n) {
    Memory *m = (Memory *)ctx;
    size_t left = m->pos < m->size ? m->size - m->pos : 0;
    if (n > left) n = left;
    memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return (long long)n;
}

static int mem_seek(void *ctx, long long offset) {
    if (offset < 0) return -1;
    ((Memory *)ctx)->pos = (size_t)offset;
    return 0;
}

static long long mem_size(void *ctx) { return (long long)((Memory *)ctx)->size; }

static void wide_parse(const uint8_t *data, size_t size) {
    Memory m = {data, size, 0};
    WaveIO io = {&m, mem_read, NULL, mem_seek, mem_size};
    WaveLayout l;
    if (wave_parse(&io, WAVE_PARSE_WIDE, &l) != WAVE_READ_OK) return;
    if (l.channels < 1 || l.bytes < 1 || l.bytes > 8 || l.presentBytes > (long long)size) abort();
    if (l.frames * l.bytes * l.channels > l.presentBytes || l.dataStart + l.presentBytes > (long long)size) abort();
    if (l.frames == 0) return;
    long long start = (long long)(size % (size_t)l.frames);
    long long frames = l.frames - start;
    size_t count = (size_t)frames * (size_t)l.channels;
    double *out = (double *)malloc(count * sizeof(double));
    for (int dtype = WAVE_DTYPE_F32; dtype <= WAVE_DTYPE_I32; dtype++)
        if (wave_read_frames(&io, &l, start, frames, (WaveDType)dtype, out) != frames) abort();
    free(out);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = memory_file_with(data, size);
    WaveReadObj *reader = (WaveReadObj *)1;
    int why = -1;
    wide_parse(data, size);
    if (waveReadObj_open(&reader, path, &why) != 0) {
        if (reader != NULL || why <= 0) abort();
        return 0;
    }
    if (why != 0) abort();
    int rate = 0, bits = 0, channels = 0;
    int count = waveReadObj_getInfor(reader, &rate, &bits, &channels);
    if (channels < 1 || bits < 8 || count < 0 || count % channels != 0) abort();
    if ((int64_t)count * (bits / 8) > (int64_t)size) abort();

    int piece = channels * (int)(1 + size % 7);
    float *buffer = (float *)malloc(sizeof(float) * (size_t)piece);
    int total = 0;
    for (;;) {
        int got = waveReadObj_read(reader, buffer, piece);
        if (got < 0 || got > piece || got % channels != 0) abort();
        if (got == 0) break;
        total += got;
    }
    if (total != count) abort();
    /* A piece that is not whole frames is refused. */
    if (channels > 1 && waveReadObj_read(reader, buffer, channels + 1) != 0) abort();
    free(buffer);
    waveReadObj_free(reader);
    return 0;
}
