// spectrogram.h - the one-sided short-time spectrum of real signals, framed
// as librosa.stft frames them.
//
// Frames of n_fft samples every hop_length samples; a window of win_length
// samples (named, or given values) is zero-padded on both sides to n_fft,
// centred (left pad (n_fft - win_length) // 2).  center pads n_fft // 2
// samples on both sides ("constant": zeros, "reflect": mirrored without
// repeating the edge sample), giving 1 + (n + 2 (n_fft // 2) - n_fft) //
// hop_length frames; without it, 1 + (n - n_fft) // hop_length.  Each frame's
// bins 0 .. n_fft / 2 come from the unscaled real FFT (frame_spectra.h).
// Output rows are frames (frames first): complex bins interleaved (re, im);
// or the magnitude sqrt(re * re + im * im); or the power re * re + im * im.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame_spectra.h"
#include "worker_pool.h"

namespace varelo::dsp {

class Spectrogram {
public:
    enum class Output { complex, magnitude, power };
    struct Settings {
        int nFft = 0;
        std::optional<int> hopLength, winLength;
        std::string window = "hann";       // used when windowValues is empty
        std::vector<float> windowValues;   // win_length values
        bool center = true;
        std::string padMode = "constant";
        std::optional<double> power;       // none, 1.0 or 2.0
    };

    // Throws std::invalid_argument naming the offending arguments.
    explicit Spectrogram(Settings settings);
    ~Spectrogram();

    const Settings &settings() const { return given; }
    int hop() const { return static_cast<int>(frames.hop); }
    int winLength() const { return win; }
    Output output() const { return kind; }
    std::size_t bins() const { return static_cast<std::size_t>(given.nFft) / 2 + 1; }
    // Floats per frame: 2 * bins() for complex output, else bins().
    std::size_t rowFloats() const { return kind == Output::complex ? 2 * bins() : bins(); }
    // The frames of n samples; a signal shorter than one frame throws
    // std::invalid_argument.
    std::size_t frameCount(std::size_t n) const;

    // rows signals of n samples (stride n) into rows of frameCount(n) *
    // rowFloats() floats; rows and long signals' blocks spread over threads.
    void compute(const float *x, std::size_t rows, std::size_t n, float *out);

private:
    Settings given;
    int win = 0;
    Output kind = Output::complex;
    Framing frames;
    std::vector<float> window;  // n_fft values
    // The calling thread's frame engine and block buffer (workers clone it).
    struct Worker;
    std::unique_ptr<Worker> worker;
    std::unique_ptr<WorkerPool<Worker>> pool;  // the other threads' workers
    std::mutex mutex;
};

}  // namespace varelo::dsp
