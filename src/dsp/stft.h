// stft.h - short-time Fourier transform over one core STFT object.
#pragma once

#include <utility>
#include <vector>

#include "varelo_core.h"

namespace varelo::dsp {

class STFT {
public:
    using Matrix = std::vector<std::vector<float>>;

    STFT(int radix2Exp, WindowType windowType, int slideLength);
    ~STFT();
    STFT(const STFT &) = delete;
    STFT &operator=(const STFT &) = delete;

    int calTimeLength(int dataLength) const;
    int calDataLength(int timeLength) const;
    std::pair<Matrix, Matrix> stft(const std::vector<float> &data);
    std::vector<float> istft(const Matrix &real, const Matrix &imag, int methodType);

    int fftLength() const { return fftLength_; }
    int slideLength() const { return slideLength_; }

private:
    STFTObj *handle = nullptr;
    int fftLength_ = 0;
    int slideLength_ = 0;
};

}  // namespace varelo::dsp
