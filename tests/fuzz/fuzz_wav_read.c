/*
 * fuzz_wav_read.c - the WAV reader on arbitrary files.
 *
 * The input is the whole file.  A file that opens must describe itself
 * sanely (at least one channel, a whole number of frames) and deliver every
 * sample it counts, read in pieces of a few frames whose size comes from the
 * file's own length; a refused file must leave a null handle.
 */
#include "fuzz_common.h"
#include "varelo_aux.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = memory_file_with(data, size);
    WaveReadObj *reader = (WaveReadObj *)1;
    int why = -1;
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
