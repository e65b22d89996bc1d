// frame_spectra.h - the spectra of a signal's frames: framing (framing.h),
// per-frame preparation, window, real FFT (rfft.h).  Spectrogram and Frontend
// share it, and a Frontend stream runs the same code on the frames it holds,
// so a frame's spectrum depends only on the frame's samples, its index and
// the settings: offline calls, blocks on threads and streams agree bit for bit.
//
// Per frame, in this order (each step only when set): the frame's span
// samples (pre-emphasised over the whole signal first when asked); dither,
// frame t sample j adding dither * g(seed, t, j) with g a standard normal
// value drawn from a counter-based generator (so any frame can be computed
// alone); removal of the frame's mean (summed by eight interleaved partial
// sums in a fixed order, divided by span); the raw energy (sum of squares,
// summed the same way); pre-emphasis inside the frame
// (x[j] -= c x[j - 1] from the end, x[0] -= c x[0]); the window (one multiply
// per sample, zeros up to n_fft); the windowed energy (summed the same way); the unscaled real FFT.
// Frames that need none of the preparation and lie inside the signal go to
// the FFT straight from the signal (the core windows them as it reads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framing.h"
#include "rfft.h"

namespace varelo::dsp {

// The named analysis windows of `length` samples: "hann", "hamming" and
// "blackman", periodic (cosines of 2 pi n / length, as in front of an FFT) or
// symmetric (2 pi n / (length - 1), Kaldi's forms); "rectangular"; and
// "povey", (0.5 - 0.5 cos(2 pi n / (length - 1)))^0.85 always.  Evaluated in
// double, rounded once.  An unknown name throws std::invalid_argument naming
// `field`.
std::vector<float> namedWindow(const std::string &name, int length, const char *field, bool periodic = true);

struct FramePrep {
    enum class Energy { none, raw, windowed };
    float dither = 0.0f;
    std::uint64_t seed = 0;
    bool removeDc = false;
    float preemph = 0.0f;
    bool preemphWholeSignal = false;
    Energy energy = Energy::none;
};

class FrameSpectra {
public:
    // window: framing.span values.
    FrameSpectra(const Framing &framing, int nFft, const std::vector<float> &window, const FramePrep &prep);

    const Framing &framing() const { return frames; }
    int fftSize() const { return fft.size(); }
    std::size_t bins() const { return fft.bins(); }

    // The spectra of frames [t0, t0 + count), 2 * bins() floats each, rows of
    // out with stride outStride floats; with an energy in the preparation,
    // each frame's energy into energy[i].  x holds the signal from index base
    // on, n is its length or -1 while unknown (Framing::gather).
    void compute(const float *x, long long base, long long n, long long t0, std::size_t count, float *out,
                 std::size_t outStride, float *energy);

    std::unique_ptr<FrameSpectra> clone() const;

private:
    bool direct(long long t, long long base, long long n) const;
    void prepare(long long t, float *frame, float *energy) const;

    Framing frames;
    FramePrep prep;
    std::vector<float> window;  // n_fft values, zeros after the span
    bool simple;                // no preparation: frames may go to the FFT straight from the signal
    RFFT fft;
    std::vector<float> work;    // gathered frames, n_fft floats each
};

}  // namespace varelo::dsp
