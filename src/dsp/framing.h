// framing.h - where the frames of a signal start, how many there are, and
// what a frame reads beyond the signal's ends.  Every framed transform of the
// class layer (Spectrogram, Frontend and its streams) frames through here, so
// offline calls and streams agree on every frame.
//
// A frame spans `span` samples starting at start(t); samples outside [0, n)
// are zeros or mirrored signal samples.  The rules:
//   centered       frame t starts at t * hop - pad (pad = n_fft // 2); the
//                  signal is padded by pad on both sides (zeros, or mirrored
//                  without repeating the edge sample); 1 + (n + 2 pad - span)
//                  // hop frames, one fewer with dropLast.
//   valid          frame t starts at t * hop; 1 + (n - span) // hop frames.
//   midpoint       frame t is centred at t * hop + hop / 2 (start
//                  t * hop + hop / 2 - span / 2); (n + hop / 2) // hop frames;
//                  mirrored with the edge sample repeated.
//   padEnd         frame t starts at t * hop; zeros after the end so that the
//                  last partial frame counts: 1 + ceil((n - span) / hop).
// A signal shorter than one span has no frames here (callers refuse it).
// Mirroring repeats as often as a short signal needs (a periodic even
// extension), so every index maps into the signal.
#pragma once

#include <cstddef>

namespace varelo::dsp {

struct Framing {
    enum class Rule { centered, valid, midpoint, padEnd };
    enum class Edge { zeros, reflect, symmetric };

    Rule rule = Rule::centered;
    Edge edge = Edge::zeros;
    long long span = 1;  // samples per frame
    long long hop = 1;
    long long pad = 0;   // centered: the left pad
    bool dropLast = false;

    // Frames of a signal of n samples (0 when n < span).
    long long frames(long long n) const;
    // The index of frame t's first sample (negative before the signal).
    long long start(long long t) const;
    // The signal index that index s reads in a signal of n samples, or -1 for
    // a zero.
    long long source(long long s, long long n) const;
    // Frames a stream can give from its first `received` samples: those that
    // every longer signal has too and that read no sample past `received`.
    long long ready(long long received) const;
    // Whether frame t of a signal of n samples reads only samples in [0, n).
    bool inside(long long t, long long n) const {
        const long long s = start(t);
        return s >= 0 && s + span <= n;
    }

    // Frame t's span samples into dst.  x holds the signal's samples from
    // index base on; n is the signal's length, or -1 while it is not known
    // (a stream: the frame then reads only samples that x holds).  With a
    // non-zero preemph each sample is y[i] = x[i] - preemph * x[i - 1] (y[0] =
    // x[0]), the whole signal's pre-emphasis, before any padding.
    void gather(const float *x, long long base, long long n, long long t, float preemph, float *dst) const;
};

}  // namespace varelo::dsp
