// mfcc.h - mel-frequency cepstral coefficients.
//
// compute() has one form, over pointers: it writes frameCount(n) rows of
// numCoefficients floats into a caller's buffer; the Python faces only
// convert containers around it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "batch.h"
#include "dct.h"
#include "stft.h"

namespace varelo::dsp {

class MFCC {
public:
    struct Params {
        int sampleRate = 0;
        int numMelFilters = 40;
        int numCoefficients = 13;
        float lowFreqHz = 0.0f;
        float highFreqHz = 0.0f;
        int radix2Exp = 10;
        int slideLength = 0;
    };

    explicit MFCC(Params params);
    ~MFCC();
    MFCC(const MFCC &) = delete;
    MFCC &operator=(const MFCC &) = delete;

    static std::vector<std::vector<float>> buildMelFilterBank(int numFilters, int fftLength, int sampleRate,
                                                              float lowFreqHz, float highFreqHz);

    // Frames compute() gives for count samples.
    std::size_t frameCount(std::size_t count) const;
    // The coefficients of count samples into out, frameCount(count) rows of
    // numCoefficients floats; returns the number of frames.
    std::size_t compute(const float *signal, std::size_t count, float *out);

    const Params &parameters() const { return params; }

    // An equal object made without creation records, for a worker thread that
    // computes rows next to this one.
    std::unique_ptr<MFCC> clone() const;
    // The clones of this object's batch workers, kept for later calls.
    batch::Workers<MFCC> workers;

private:
    struct Quiet {};
    MFCC(const MFCC &other, Quiet);
    // The coefficients of rows frames from frame first into their rows of
    // out (the caller holds this object's lock, or owns it alone).
    void computeBlock(const float *signal, std::size_t first, std::size_t rows, float *out);
    // The coefficients of one frame from its spectrum (bins 0 .. fftLength / 2).
    void frameCoefficients(const float *real, const float *imag, float *power, float *logEnergy,
                           float *out) const;

    Params params;
    std::unique_ptr<STFT> stft;
    std::vector<std::vector<float>> melFilterBank;
    // Per filter, the bins [first, second) outside which its weights are 0.
    std::vector<std::pair<int, int>> filterSupport;
    // The orthonormal DCT-II of the log energies, its cosines evaluated once.
    std::unique_ptr<DctIIPlan> cepstrum;
    // Work buffers of computeBlock (a block of spectra, one power spectrum,
    // the log energies), kept so that blocks after the first allocate nothing.
    std::vector<float> blockReal, blockImag, power, logEnergy;
    // One caller at a time: the owned STFT and the work buffers are shared.
    std::mutex mutex;
};

}  // namespace varelo::dsp
