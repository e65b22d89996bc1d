// frontend.h - feature front-ends: mel energies, log-mel features and
// cepstra, each defined by one set of named fields, with four profiles that
// reproduce librosa 0.11, Kaldi (compute-fbank-feats / compute-mfcc-feats),
// Whisper's log-mel spectrogram and python_speech_features.
//
// Per frame (frame_spectra.h for the first steps): the frame, its
// preparation, window and real FFT of n_fft points; the power spectrum
// re * re + im * im (power 2) or its square root (power 1), divided by n_fft
// when power_over_n_fft; the mel energies (mel.h); for log features
// log(max(log_floor, E)) as 10 log10 ("db"), ln or log10; for cepstra the
// orthonormal DCT-II of the log features, the first n_mfcc, each multiplied by
// 1 + lifter / 2 sin(pi (i + lifter_offset) / lifter) when lifter > 0, and,
// with use_energy, coefficient 0 replaced by the natural log of the frame's
// energy (floored like the mel energies, then at ln(energy_floor) when
// energy_floor > 0).  top_db floors every log feature of a signal at its
// maximum minus top_db decibels (a whole-signal step); log_offset and
// log_divisor then give (x + log_offset) / log_divisor.  Single precision
// throughout, in the order written here.
//
// A signal row's frames depend only on its samples, so rows and blocks of
// frames run on threads and a stream (FrontendStream) gives the offline bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame_spectra.h"
#include "mel.h"

namespace varelo::dsp {

// A field's value as Python gives it.
struct FieldValue {
    enum class Kind { none, boolean, integer, real, text };
    Kind kind = Kind::none;
    bool flag = false;
    long long integer = 0;
    double real = 0.0;
    std::string text;

    static FieldValue of(bool b) { FieldValue v; v.kind = Kind::boolean; v.flag = b; return v; }
    static FieldValue of(long long i) { FieldValue v; v.kind = Kind::integer; v.integer = i; return v; }
    static FieldValue of(double x) { FieldValue v; v.kind = Kind::real; v.real = x; return v; }
    static FieldValue of(std::string s) { FieldValue v; v.kind = Kind::text; v.text = std::move(s); return v; }
    bool operator==(const FieldValue &o) const;
    bool operator!=(const FieldValue &o) const { return !(*this == o); }
};

using Fields = std::vector<std::pair<std::string, FieldValue>>;

// An unknown field or a value of the wrong kind (Python's TypeError).
struct FieldTypeError : std::logic_error {
    using std::logic_error::logic_error;
};

class FrontendStream;

class Frontend {
public:
    enum class Output { powerMel, logMel, mfcc };

    // The profile's fields with the overrides applied.  Throws FieldTypeError
    // for an unknown field or a value of the wrong kind, and
    // std::invalid_argument for an unknown profile or fields that contradict
    // each other (naming both).
    Frontend(const std::string &profile, const Fields &overrides);
    ~Frontend();
    Frontend(const Frontend &) = delete;
    Frontend &operator=(const Frontend &) = delete;

    static const std::vector<std::string> &profiles();
    // "power_mel", "log_mel" or "mfcc"; another name throws std::invalid_argument.
    static Output outputNamed(const std::string &name);
    const std::string &profile() const;
    // The overrides as given (in the order of the field list).
    const Fields &overrides() const;
    // Every field and its value, lengths and band edges resolved.
    Fields fields() const;

    // Values per frame of an output (mfcc without n_mfcc throws
    // std::invalid_argument).
    std::size_t width(Output output) const;
    // Frames of a signal of n samples; shorter than one frame throws
    // std::invalid_argument.
    std::size_t frameCount(std::size_t n) const;
    // rows signals of n samples (stride n) into rows of frameCount(n) *
    // width(output) floats.
    void compute(Output output, const float *x, std::size_t rows, std::size_t n, float *out);

    // A stream of an output (refuses whole-signal steps: std::invalid_argument).
    std::unique_ptr<FrontendStream> stream(Output output) const;

    struct Plan;
    struct Worker;

private:
    std::shared_ptr<const Plan> plan;
    std::unique_ptr<Worker> worker;
    std::mutex mutex;
};

// Frames of a signal given in pieces.  accept() takes the next samples of
// each row and gives the frames they complete; finish() gives the rest (the
// right edge's padding included) and makes the stream fresh.  The frames
// equal the offline call's on the whole signal bit for bit.  Memory holds
// at most about two frames and one piece per row, whatever the stream's length.
class FrontendStream {
public:
    FrontendStream(std::shared_ptr<const Frontend::Plan> plan, Frontend::Output output);
    ~FrontendStream();

    std::size_t width() const;

    // Where a call's frames go: given the number of frames, a buffer of
    // frames * width() floats per row, rows after one another.  It refers to
    // the caller's callable, which outlives the call (a std::function would
    // allocate at every call of a stream of short pieces).
    class Sink {
    public:
        template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Sink>>>
        Sink(F &&f)  // NOLINT: converts from any callable, as std::function does
            : callable(const_cast<void *>(static_cast<const void *>(&f))),
              invoke([](void *c, std::size_t frames) -> float * {
                  return (*static_cast<std::remove_reference_t<F> *>(c))(frames);
              }) {}
        float *operator()(std::size_t frames) const { return invoke(callable, frames); }

    private:
        void *callable;
        float *(*invoke)(void *, std::size_t);
    };

    // Takes n more samples of each row (x: the rows one after another,
    // leading: their leading axes, fixed by the first call after a fresh
    // start) and writes the frames they complete; returns their number.
    // Leading axes that differ throw std::invalid_argument.
    std::size_t accept(const std::vector<std::size_t> &leading, const float *x, std::size_t n, const Sink &out);
    // Writes the remaining frames, sets leading to the rows' axes and starts
    // afresh; returns the number of frames.  A signal shorter than one frame
    // throws std::invalid_argument (and the stream is fresh again).
    std::size_t finish(std::vector<std::size_t> &leading, const Sink &out);

private:
    void emit(long long end, long long n, float *out);
    void reset();
    std::size_t rows() const;

    std::shared_ptr<const Frontend::Plan> plan;
    Frontend::Output output;
    std::mutex mutex;  // one call at a time
    std::unique_ptr<Frontend::Worker> worker;
    std::vector<std::size_t> axes;
    bool fixed = false;
    std::vector<std::vector<float>> held;  // per row: samples from index base on
    long long base = 0, received = 0, next = 0;
};

}  // namespace varelo::dsp
