// frame_spectra.cpp - frames, their preparation and their spectra.
#include "frame_spectra.h"

#include <math.h>

#include <cmath>
#include <stdexcept>

namespace varelo::dsp {

// Builds analysis windows and turns a range of a signal's frames into spectra. compute() walks the
// range in runs: frames that need no preparation and lie inside the signal go to the FFT in place,
// while the others are gathered into a work buffer, put through prepare() and transformed from
// there. Dither depends only on seed, frame and sample index, and sums use a fixed order, so how
// frames are split into runs or calls does not change it. compute() writes to the shared work
// buffer, so concurrent callers each need their own clone().
std::vector<float> namedWindow(const std::string &name, int length, const char *field, bool periodic) {
    const double pi = 3.14159265358979323846;
    std::vector<float> w(static_cast<std::size_t>(length));
    // A symmetric window of length 1 would divide by zero, hence the exception. For length 4,
    // periodic "hann" gives 0, 0.5, 1, 0.5 and symmetric gives 0, 0.75, 0.75, 0.
    const int period = periodic || length == 1 ? length : length - 1;
    for (int i = 0; i < length; ++i) {
        const double x = 2.0 * pi * i / period;
        double v;
        if (name == "hann") v = 0.5 - 0.5 * std::cos(x);
        else if (name == "hamming") v = 0.54 - 0.46 * std::cos(x);
        else if (name == "blackman") v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
        else if (name == "rectangular") v = 1.0;
        else if (name == "povey")
            v = length == 1 ? 1.0 : std::pow(0.5 - 0.5 * std::cos(2.0 * pi * i / (length - 1)), 0.85);
        else
            throw std::invalid_argument(std::string(field) + " must be one of 'hann', 'hamming', 'blackman', "
                                        "'rectangular', 'povey' or an array of window values, not '" + name + "'.");
        w[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    return w;
}

namespace {

// Each step is invertible modulo 2^64, so distinct inputs give distinct hashes.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A standard normal value for (seed, frame, sample), by Box-Muller on two
// 24-bit uniforms of one 64-bit hash.
float gaussian(std::uint64_t seed, long long t, long long j) {
    const std::uint64_t h = mix(mix(mix(seed) ^ static_cast<std::uint64_t>(t)) ^ static_cast<std::uint64_t>(j));
    // The + 1 keeps the logarithm away from zero; the smallest u1, 2^-24, bounds the result's
    // magnitude near 5.77.
    const float u1 = static_cast<float>((h >> 40) + 1) * (1.0f / 16777216.0f);  // (0, 1]
    const float u2 = static_cast<float>((h >> 16) & 0xFFFFFFu) * (1.0f / 16777216.0f);
    return sqrtf(-2.0f * logf(u1)) * cosf(6.28318530717958647692f * u2);
}

// The sum of x[j] (or x[j] * x[j]) over a frame: eight partial sums, value j
// going to sum j % 8 in order, then ((s0 + s1) + (s2 + s3)) + ((s4 + s5) +
// (s6 + s7)).  A fixed order, so every build and SIMD level gives the same
// bits, and eight independent chains instead of one long one.
float sum8(const float *x, long long count, bool squares) {
    float s[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    long long j = 0;
    for (; j + 8 <= count; j += 8)
        for (int l = 0; l < 8; ++l) s[l] = s[l] + (squares ? x[j + l] * x[j + l] : x[j + l]);
    // j is a multiple of 8 here, so restarting l at 0 keeps value j in sum j % 8: with count 10,
    // values 8 and 9 go to s[0] and s[1].
    for (int l = 0; j < count; ++j, ++l) s[l] = s[l] + (squares ? x[j] * x[j] : x[j]);
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

}  // namespace

// win may hold at most nFft values. A span shorter than nFft rules out the direct path, because
// the zero tail exists only in the work buffer.
FrameSpectra::FrameSpectra(const Framing &framing, int nFft, const std::vector<float> &win, const FramePrep &p)
    : frames(framing), prep(p), window(static_cast<std::size_t>(nFft), 0.0f),
      simple(p.dither == 0.0f && !p.removeDc && p.preemph == 0.0f && p.energy == FramePrep::Energy::none &&
             framing.span == nFft),
      fft(nFft) {
    for (std::size_t j = 0; j < win.size(); ++j) window[j] = win[j];
}

std::unique_ptr<FrameSpectra> FrameSpectra::clone() const {
    // Only the span's values are passed on; the constructor pads them with zeros again.
    std::vector<float> span(window.begin(), window.begin() + frames.span);
    return std::make_unique<FrameSpectra>(frames, fft.size(), span, prep);
}

// With n negative the end is not tested, so the caller must already hold every sample of the
// frames it asks for.
bool FrameSpectra::direct(long long t, long long base, long long n) const {
    const long long s = frames.start(t);
    return simple && s >= base && (n < 0 || s + frames.span <= n);
}

// Works in place on the span samples; energy must point to a float whenever prep.energy is not
// none.
void FrameSpectra::prepare(long long t, float *x, float *energy) const {
    const long long span = frames.span;
    if (prep.dither != 0.0f)
        for (long long j = 0; j < span; ++j) x[j] = x[j] + prep.dither * gaussian(prep.seed, t, j);
    if (prep.removeDc) {
        const float mean = sum8(x, span, false) / static_cast<float>(span);
        for (long long j = 0; j < span; ++j) x[j] = x[j] - mean;
    }
    // Whole-signal pre-emphasis was already applied by gather(), so this energy includes it; the
    // in-frame kind comes later and is left out.
    if (prep.energy == FramePrep::Energy::raw) {
        *energy = sum8(x, span, true);
    }
    if (prep.preemph != 0.0f && !prep.preemphWholeSignal) {
        // Running backwards keeps x[j - 1] unmodified until it is used: 1, 2, 3 with factor 0.5
        // becomes 0.5, 1.5, 2.
        for (long long j = span - 1; j > 0; --j) x[j] = x[j] - prep.preemph * x[j - 1];
        x[0] = x[0] - prep.preemph * x[0];
    }
    if (prep.energy == FramePrep::Energy::windowed) {
        for (long long j = 0; j < span; ++j) x[j] = x[j] * window[static_cast<std::size_t>(j)];
        *energy = sum8(x, span, true);
    }
}

void FrameSpectra::compute(const float *x, long long base, long long n, long long t0, std::size_t count, float *out,
                           std::size_t outStride, float *energy) {
    const std::size_t nFft = static_cast<std::size_t>(fft.size());
    const float preemph = prep.preemphWholeSignal ? prep.preemph : 0.0f;
    // The window the core applies: none when the preparation applied it.
    const float *coreWindow = prep.energy == FramePrep::Energy::windowed ? nullptr : window.data();
    std::size_t i = 0;
    while (i < count) {
        const long long t = t0 + static_cast<long long>(i);
        std::size_t run = 1;
        // Example without preparation: centered, span and nFft 4, hop 2, pad 2, n = 8 gives starts
        // -2, 0, 2, 4, 6, so the runs are one gathered frame, three direct, one gathered.
        if (direct(t, base, n)) {
            while (i + run < count && direct(t + static_cast<long long>(run), base, n)) ++run;
            fft.forwardFrames(x + (frames.start(t) - base), static_cast<std::ptrdiff_t>(frames.hop), coreWindow,
                              run, out + i * outStride, static_cast<std::ptrdiff_t>(outStride));
        } else {
            while (i + run < count && run < 64 && !direct(t + static_cast<long long>(run), base, n)) ++run;
            // Gathered runs stop at 64 frames, which bounds this buffer at 64 * nFft floats.
            if (work.size() < run * nFft) work.assign(run * nFft, 0.0f);  // tails past the span stay 0
            for (std::size_t r = 0; r < run; ++r) {
                float *frame = work.data() + r * nFft;
                frames.gather(x, base, n, t + static_cast<long long>(r), preemph, frame);
                prepare(t + static_cast<long long>(r), frame, energy ? energy + i + r : nullptr);
            }
            fft.forwardFrames(work.data(), static_cast<std::ptrdiff_t>(nFft), coreWindow, run, out + i * outStride,
                              static_cast<std::ptrdiff_t>(outStride));
        }
        i += run;
    }
}

}  // namespace varelo::dsp
