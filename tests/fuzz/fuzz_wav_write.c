/*
 * fuzz_wav_write.c - the WAV writer, read back by the reader.
 *
 * The input chooses the settings (rate, bit depth, channels, including
 * values the writer replaces or refuses) and a sequence of writes of raw
 * float bit patterns (NaN and infinities included) whose lengths need not be
 * whole frames.  After every write the file on disk must be complete: 44
 * header bytes plus the data, both size fields matching.  At the end the
 * reader must give back one value per written sample, each the nearest step
 * of the bit depth (ends clipped, NaN as 0), and writing those values again
 * must reproduce them bit for bit.
 */
#include "fuzz_common.h"

#include <math.h>
#include <sys/stat.h>
#include "varelo_aux.h"

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void check_file(int fd, int64_t dataBytes) {
    struct stat st;
    unsigned char head[44];
    if (fstat(fd, &st) != 0 || st.st_size != 44 + dataBytes) abort();
    if (pread(fd, head, 44, 0) != 44) abort();
    if (memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVEfmt ", 8) || memcmp(head + 36, "data", 4)) abort();
    if (le32(head + 4) != (uint32_t)(36 + dataBytes) || le32(head + 40) != (uint32_t)dataBytes) abort();
}

/* Reads the whole file at path; the count through *n. */
static float *read_back(const char *path, int *n, int *bits, int *channels) {
    WaveReadObj *reader = NULL;
    if (waveReadObj_new(&reader, path) != 0) abort();
    *n = waveReadObj_getInfor(reader, NULL, bits, channels);
    float *out = (float *)malloc(sizeof(float) * (size_t)(*n + 1));
    if (*n > 0 && waveReadObj_read(reader, out, *n) != *n) abort();
    waveReadObj_free(reader);
    return out;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Cursor c = {data, size};
    static const int kBits[] = {8, 16, 24, 32, 12, 0};
    int rate = (int)take_u32(&c);
    int bits = kBits[take_range(&c, 0, 5)];
    int channels = (int)take_range(&c, 0, 9) - 1; /* -1 .. 8 */
    int fd;
    const char *path = memory_file(&fd);

    WaveWriteObj *writer = NULL;
    if (waveWriteObj_new(&writer, path, &rate, &bits, &channels) != 0) {
        if (writer != NULL) abort();
        return 0;
    }
    /* The settings the writer chose, from the header it wrote. */
    unsigned char head[44];
    if (pread(fd, head, 44, 0) != 44) abort();
    int numChannels = head[22] | (head[23] << 8);
    int depth = head[34] | (head[35] << 8);
    int bytesPer = depth / 8;
    if (numChannels < 1 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) abort();
    check_file(fd, 0);

    /* The rest of the input: (length byte, samples) pieces. */
    float *all = (float *)malloc(sizeof(float) * (c.n / 4 + 1));
    int total = 0;
    while (c.n > 0) {
        int want = (int)(take_u32(&c) % 64);
        int avail = (int)(c.n / 4);
        if (want > avail) want = avail;
        float *piece = all + total;
        memcpy(piece, c.p, (size_t)want * 4);
        c.p += (size_t)want * 4;
        c.n -= (size_t)want * 4;
        int put = waveWriteObj_write(writer, piece, want);
        if (put != 0 && put != want) abort();
        total += put;
        /* The stream is unbuffered: the file is complete after each call. */
        check_file(fd, (int64_t)total * bytesPer);
    }
    waveWriteObj_free(writer);

    int n;
    float *got = read_back(path, &n, &depth, &numChannels);
    if (n != total) abort();
    const float step = ldexpf(1.0f, 1 - depth);
    for (int i = 0; i < n; i++) {
        float x = all[i], y = got[i];
        if (isnan(x)) {
            if (y != 0.0f) abort();
        } else if (x >= 1.0f) {
            /* The largest integer over 2^(bits-1); at 32 bits that rounds to 1. */
            if (y != (depth == 32 ? 1.0f : 1.0f - step)) abort();
        } else if (x <= -1.0f) {
            if (y != -1.0f) abort();
        } else if (!(fabsf(y - x) <= step)) {
            abort();
        }
    }

    /* Values already on the grid go through unchanged. */
    WaveWriteObj *again = NULL;
    if (waveWriteObj_new(&again, path, &rate, &depth, &numChannels) != 0) abort();
    if (waveWriteObj_write(again, got, n) != n) abort();
    waveWriteObj_free(again);
    int m;
    float *twice = read_back(path, &m, &depth, &numChannels);
    if (m != n || memcmp(twice, got, sizeof(float) * (size_t)n) != 0) abort();

    free(twice);
    free(got);
    free(all);
    return 0;
}
