// fft.h - power-of-two FFT and fast DCT pair over one core FFT object.
#pragma once

#include <utility>
#include <vector>

#include "varelo_core.h"

namespace varelo::dsp {

class FFT {
public:
    explicit FFT(int radix2Exp);
    ~FFT();
    FFT(const FFT &) = delete;
    FFT &operator=(const FFT &) = delete;

    // An empty vector stands for all zeros.
    std::pair<std::vector<float>, std::vector<float>> forward(const std::vector<float> &real,
                                                              const std::vector<float> &imag) const;
    std::pair<std::vector<float>, std::vector<float>> inverse(const std::vector<float> &real,
                                                              const std::vector<float> &imag) const;
    std::vector<float> dct(const std::vector<float> &data, bool isNorm) const;
    std::vector<float> idct(const std::vector<float> &data, bool isNorm) const;
    int size() const { return length; }

private:
    FFTObj *handle = nullptr;
    int length = 0;
};

}  // namespace varelo::dsp
