/*
 * fuzz_stft_continue.c - the STFT object in continue mode against one call
 * over the whole stream.
 *
 * The input chooses the frame length (2 to 1024), window, hop (1 to twice the
 * frame length, so frames may overlap or leave gaps) and a stream of samples
 * cut into pieces of random sizes (empty pieces included).  Fed piece by
 * piece in continue mode, the object must produce exactly the frames, bit for
 * bit, that a plain-mode object gives for the whole stream at once, each
 * frame once, and report its frame counts beforehand.  A last part of the
 * input runs padding mode (positions, modes and values drawn from the input)
 * on pieces of the stream, then continue mode again with the hop changed
 * between pieces; there only the counts and memory are checked.
 */
#include "fuzz_common.h"
#include "varelo_core.h"

#define MAX_SAMPLES 16384

static float *new_floats(size_t n) { return (float *)calloc(n ? n : 1, sizeof(float)); }

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Cursor c = {data, size};
    int exp2 = (int)take_range(&c, 1, 10);
    int fftLength = 1 << exp2;
    WindowType window = (WindowType)take_range(&c, 0, 13);
    int slide = (int)take_range(&c, 1, 2 * (uint32_t)fftLength);
    int pieces = (int)take_range(&c, 1, 12);
    int piece[12];
    for (int i = 0; i < pieces; i++) piece[i] = (int)(take_u32(&c) % (uint32_t)(2 * fftLength + 3));

    /* The stream: the remaining bytes as 16-bit samples. */
    int length = (int)(c.n / 2);
    if (length > MAX_SAMPLES) length = MAX_SAMPLES;
    float *stream = new_floats((size_t)length);
    for (int i = 0; i < length; i++) stream[i] = (float)(int16_t)(c.p[2 * i] | (c.p[2 * i + 1] << 8)) / 32768.0f;

    STFTObj *whole = NULL, *cont = NULL;
    int off = 0, on = 1;
    if (stftObj_new(&whole, exp2, &window, &slide, &off) != 0) abort();
    if (stftObj_new(&cont, exp2, &window, &slide, &on) != 0) abort();

    int frames = stftObj_calTimeLength(whole, length);
    float *re = new_floats((size_t)frames * fftLength), *im = new_floats((size_t)frames * fftLength);
    if (frames > 0) stftObj_stft(whole, stream, length, re, im);

    /* Feed the stream in pieces, cycling through the chosen sizes. */
    int pos = 0, produced = 0;
    for (int k = 0; pos < length || k < pieces; k++) {
        int n = piece[k % pieces];
        if (n == 0 && k >= pieces) n = fftLength; /* empty pieces once, then progress */
        if (n > length - pos) n = length - pos;
        int t = stftObj_calTimeLength(cont, n);
        if (t < 0 || produced + t > frames) abort();
        float *r = new_floats((size_t)t * fftLength), *i = new_floats((size_t)t * fftLength);
        stftObj_stft(cont, stream + pos, n, r, i);
        size_t bytes = sizeof(float) * (size_t)t * fftLength;
        if (t > 0 && (memcmp(r, re + (size_t)produced * fftLength, bytes) != 0 ||
                      memcmp(i, im + (size_t)produced * fftLength, bytes) != 0))
            abort();
        produced += t;
        pos += n;
        free(r);
        free(i);
    }
    if (produced != frames) abort();

    /* Padding mode on pieces of the stream. */
    stftObj_enablePadding(cont, 1);
    for (int k = 0; k < pieces && c.n > 0; k++) {
        int position = (int)(piece[k] % 4), mode = (int)((piece[k] / 4) % 4);
        float v1 = stream[k % (length ? length : 1)] * 4.0f, v2 = -v1;
        if (length == 0) v1 = v2 = 0.5f;
        stftObj_setPadding(cont, &position, &mode, &v1, &v2);
        int n = piece[k] < length ? piece[k] : length;
        int t = stftObj_calTimeLength(cont, n);
        if (t < 0 || (n > 0 && t != n / slide + 1)) abort();
        float *r = new_floats((size_t)t * fftLength), *i = new_floats((size_t)t * fftLength);
        if (t > 0) stftObj_stft(cont, stream, n, r, i);
        free(r);
        free(i);
    }

    /* Back to continue mode with new hops between pieces: the tail carried
     * over was cut for the old hop, so only counts and memory are checked. */
    stftObj_enablePadding(cont, 0);
    for (int k = 0; k < pieces; k++) {
        stftObj_setSlideLength(cont, (int)(piece[(k + 1) % pieces] % (uint32_t)(2 * fftLength)) + 1);
        int n = piece[k] < length ? piece[k] : length;
        int t = stftObj_calTimeLength(cont, n);
        if (t < 0) abort();
        float *r = new_floats((size_t)t * fftLength), *i = new_floats((size_t)t * fftLength);
        stftObj_stft(cont, stream, n, r, i);
        free(r);
        free(i);
    }

    stftObj_free(whole);
    stftObj_free(cont);
    free(re);
    free(im);
    free(stream);
    return 0;
}
