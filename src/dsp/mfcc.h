// mfcc.h - mel-frequency cepstral coefficients.
#pragma once

#include <memory>
#include <utility>
#include <vector>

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
    std::vector<std::vector<float>> compute(const std::vector<float> &signal);

private:
    Params params;
    std::unique_ptr<STFT> stft;
    std::vector<std::vector<float>> melFilterBank;
    // Per filter, the bins [first, second) outside which its weights are 0.
    std::vector<std::pair<int, int>> filterSupport;
    // The orthonormal DCT-II of the log energies, its cosines evaluated once.
    std::unique_ptr<DctIIPlan> cepstrum;
};

}  // namespace varelo::dsp
