/*
 * util_note.c - MIDI note numbers, tones and integer frequency ratios.
 *
 * Notes are MIDI numbers (69 = 440 Hz, 12 notes an octave).  The ratio
 * functions (names ending in Times) decide whether one tone is an integer
 * multiple of another, tolerating detuning up to a neighbouring note.
 */
#include <math.h>

#include "varelo_aux.h"

/* Notes are kept within +-2^20: far beyond any audible frequency, and far
 * enough from INT_MIN/INT_MAX that note +- 1 cannot overflow.  A frequency of
 * 0 or below (a log of -inf or NaN) maps to the lowest note, whose frequency
 * is 0. */
#define NOTE_LIMIT 1048576.0

static int clamp_note(double r) {
    if (r != r) return -(int)NOTE_LIMIT;
    if (r > NOTE_LIMIT) return (int)NOTE_LIMIT;
    if (r < -NOTE_LIMIT) return -(int)NOTE_LIMIT;
    return (int)r;
}

/* Rounded ratio (halves away from zero) as int; non-finite and huge
 * quotients saturate instead of overflowing the conversion. */
static int ratio_to_int(float q) {
    float r = roundf(q);
    if (r != r) return 0;
    if (r >= 2147483520.0f) return 2147483520;
    if (r <= -2147483520.0f) return -2147483520;
    return (int)r;
}

/* F(m) = 440 * 2^((m - 69) / 12). */
static float note_fre(int m) {
    float e = (float)(((double)m - 69.0) / 12.0);
    return 440.0f * powf(2.0f, e);
}

/* Fractional note number of a frequency. */
static double note_of(float f) { return log2((double)(f / 440.0f)) * 12.0 + 69.0; }

/* Nearest note, rounded in double. */
static int nearest_note(float f) { return clamp_note(round(note_of(f))); }

float util_midiToFre(int note) { return note_fre(note); }

int util_freToMidi(float fre) { return clamp_note((double)roundf((float)note_of(fre))); }

/* Tone of f and the adjacent note's tone nearer to f in linear frequency. */
static void tone_and_neighbour(float f, float *tone, float *neighbour) {
    const int m = nearest_note(f);
    const float fm = note_fre(m), below = note_fre(m - 1), above = note_fre(m + 1);
    *tone = fm;
    *neighbour = (above - f < f - below) ? above : below;
}

static float tone_of(float f) { return note_fre(nearest_note(f)); }

void util_calTone(float *tone, float *neighbourTone, float fre) {
    float t, nb;
    tone_and_neighbour(fre, &t, &nb);
    if (tone) *tone = t;
    if (neighbourTone) *neighbourTone = nb;
}

float util_freToMidiRange(int *note, int *neighbourNote, float fre) {
    const int m = nearest_note(fre);
    const float fm = note_fre(m);
    const int n = (fre - note_fre(m - 1) > note_fre(m + 1) - fre) ? m + 1 : m - 1;
    if (note) *note = m;
    if (neighbourNote) *neighbourNote = n;
    return 1.0f - fabsf(fre - fm) / fabsf(note_fre(n) - fm);
}

int util_freToSimularMidi(float fre) {
    const int m = util_freToMidi(fre);
    const float fm = note_fre(m);
    const int n = fre < fm ? m - 1 : m + 1;
    const float fn = note_fre(n);
    const float mid = 0.5f * (fm - fn) + fn;
    /* only the middle half of the interval counts as the adjacent note */
    return fabsf(fre - mid) > 0.25f * fabsf(fm - fn) ? 0 : n;
}

int util_midiTimes(int note1, int note2) {
    const int hi = note1 > note2 ? note1 : note2;
    const int lo = note1 > note2 ? note2 : note1;
    const float flo = note_fre(lo);
    const int k = ratio_to_int(note_fre(hi) / flo);
    return util_freToMidi((float)k * flo) == hi ? k : 0;
}

int util_freTimes(float fre1, float fre2) {
    const int m1 = util_freToMidi(fre1), m2 = util_freToMidi(fre2);
    const int s1 = util_freToSimularMidi(fre1), s2 = util_freToSimularMidi(fre2);
    /* (note of 1, note of 2) pairs; isAlt marks the places that hold an
     * alternative note.  A pair is skipped when such a note is 0 (the
     * frequency leans towards no adjacent note), while a nearest note of 0
     * (8.18 Hz) is an ordinary note. */
    const int pairs[4][2] = {{m1, m2}, {s1, m2}, {m1, s2}, {s1, s2}};
    static const int isAlt[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    /* The lower note's alternative is tried first. */
    const int order[4] = {0, m1 < m2 ? 1 : 2, m1 < m2 ? 2 : 1, 3};
    for (int i = 0; i < 4; i++) {
        const int p = order[i];
        if ((isAlt[p][0] && pairs[p][0] == 0) || (isAlt[p][1] && pairs[p][1] == 0)) continue;
        const int r = util_midiTimes(pairs[p][0], pairs[p][1]);
        if (r) return r;
    }
    return 0;
}

/* Tones closer than this (Hz) count as equal. */
static const double kToneTolerance = 0.81;

static int within(float diff) { return (double)fabsf(diff) < kToneTolerance; }

int util_calToneTimes(int *orderFlag, float fre1, float fre2) {
    if (fre1 == 0.0f || fre2 == 0.0f) return 0;
    if (orderFlag) *orderFlag = 0;
    if (within(fre1 - fre2)) return 1;
    if ((double)(fre2 - fre1) > kToneTolerance) {
        const int k = ratio_to_int(fre2 / fre1);
        return within(fre2 - tone_of((float)k * fre1)) ? k : 0;
    }
    const int k = ratio_to_int(fre1 / fre2);
    if (orderFlag) *orderFlag = 1;
    return within(fre1 - tone_of((float)k * fre2)) ? k : 0;
}

int util_calFreTimes(int *orderFlag, float fre1, float fre2) {
    return util_calToneTimes(orderFlag, tone_of(fre1), tone_of(fre2));
}

/* A frequency is ambiguous when it is low or sits about midway between its
 * tone and the neighbouring tone. */
static int ambiguous(float f, float tone, float neighbour) {
    const float tolerance = f > 660.0f ? 10.0f : (f > 330.0f ? 5.0f : 0.0f);
    return f < 330.0f || fabsf(fabsf(tone - f) - fabsf(neighbour - f)) < tolerance;
}

int util_calRangeTimes(int *orderFlag, float fre1, float fre2) {
    float t1, nb1, t2, nb2;
    tone_and_neighbour(fre1, &t1, &nb1);
    tone_and_neighbour(fre2, &t2, &nb2);

    int r = util_calToneTimes(orderFlag, t1, t2);
    if (!r) {
        if (!ambiguous(fre1, t1, nb1)) return 0;
        r = util_calToneTimes(orderFlag, nb1, t2);
    }
    if (!r) {
        if (!ambiguous(fre2, t2, nb2)) return 0;
        r = util_calToneTimes(orderFlag, t1, nb2);
    }
    if (!r) r = util_calToneTimes(orderFlag, nb1, nb2);

    if (r <= 10) return r;
    /* Large ratios: settle on the multiple of fre1 nearest to fre2. */
    const float e0 = fabsf((float)(r - 1) * fre1 - fre2);
    const float e1 = fabsf((float)r * fre1 - fre2);
    const float e2 = fabsf((float)(r + 1) * fre1 - fre2);
    if (e1 > e0 && e2 > e0) return r - 1;
    if (e0 > e2 && e1 > e2) return r + 1;
    return r;
}

int util_calApproTimes(int *orderFlag, float fre1, float fre2) {
    (void)orderFlag;
    (void)fre1;
    (void)fre2;
    return 0;
}
