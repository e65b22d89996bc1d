// stft.cpp - STFT class: argument checks, records and the conversion between
// frame matrices and the core's flat row-major arrays, around one core STFT
// object in plain mode.
#include "stft.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "log.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::STFT";

STFT::STFT(int radix2Exp, WindowType windowType, int slideLength) {
    int continueOff = 0;
    int status = stftObj_new(&handle, radix2Exp, &windowType, slideLength >= 1 ? &slideLength : nullptr, &continueOff);
    if (status == VARELO_STATUS_BAD_EXPONENT) {
        VARELO_LOG(error, kTag) << "Failed to create STFT object (radix2Exp=" << radix2Exp << "; must be in [1, 30])."
                                << std::endl;
        throw std::invalid_argument("Invalid radix2Exp for STFT (must be in [1, 30]).");
    }
    if (status != 0) {
        VARELO_LOG(error, kTag) << "Failed to create STFT object (radix2Exp=" << radix2Exp << "): out of memory."
                                << std::endl;
        throw std::bad_alloc();
    }
    fftLength_ = 1 << radix2Exp;
    // Same rule as the core: a quarter frame, but never a hop of 0.
    slideLength_ = slideLength > 0 ? slideLength : std::max(1, fftLength_ / 4);
    VARELO_LOG(debug, kTag) << "Created STFT: fftLength=" << fftLength_ << ", slideLength=" << slideLength_
                            << ", windowType=" << static_cast<int>(windowType) << std::endl;
}

STFT::~STFT() {
    if (handle) stftObj_free(handle);
}

int STFT::calTimeLength(int dataLength) const { return stftObj_calTimeLength(handle, dataLength); }

int STFT::calDataLength(int timeLength) const { return stftObj_calDataLength(handle, timeLength); }

std::pair<STFT::Matrix, STFT::Matrix> STFT::stft(const std::vector<float> &data) {
    const int n = static_cast<int>(data.size());
    const int frames = stftObj_calTimeLength(handle, n);
    if (frames < 1) {
        VARELO_LOG(debug, kTag) << "stft(): input length " << n << " is shorter than fftLength=" << fftLength_
                                << "; returning zero frames." << std::endl;
        return {};
    }

    const std::size_t len = static_cast<std::size_t>(fftLength_);
    const std::size_t count = static_cast<std::size_t>(frames);
    std::vector<float> real(count * len, 0.0f);
    std::vector<float> imag(count * len, 0.0f);
    stftObj_stft(handle, data.data(), n, real.data(), imag.data());

    std::pair<Matrix, Matrix> result;
    result.first.reserve(count);
    result.second.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float *re = real.data() + i * len;
        const float *im = imag.data() + i * len;
        result.first.emplace_back(re, re + len);
        result.second.emplace_back(im, im + len);
    }
    VARELO_LOG(debug, kTag) << "Computed STFT: " << n << " samples -> " << frames << " frames." << std::endl;
    return result;
}

std::vector<float> STFT::istft(const Matrix &real, const Matrix &imag, int methodType) {
    const std::size_t count = real.size();
    if (count == 0 || imag.size() != count) {
        VARELO_LOG(error, kTag) << "istft() requires non-empty, equal-length real/imag frame lists." << std::endl;
        throw std::invalid_argument("istft() requires non-empty, equal-length real/imag inputs.");
    }
    const std::size_t len = static_cast<std::size_t>(fftLength_);
    for (std::size_t i = 0; i < count; ++i) {
        if (real[i].size() != len || imag[i].size() != len) {
            VARELO_LOG(error, kTag) << "istft(): frame " << static_cast<int>(i) << " has the wrong length."
                                    << std::endl;
            throw std::invalid_argument("istft(): every frame must have length fftLength().");
        }
    }

    // The core counts frames and samples in int.
    const long long outLength =
        (static_cast<long long>(count) - 1) * static_cast<long long>(slideLength_) + fftLength_;
    if (count > static_cast<std::size_t>(INT_MAX) || outLength > INT_MAX) {
        VARELO_LOG(error, kTag) << "istft(): " << static_cast<long long>(count) << " frames with slideLength="
                                << slideLength_ << " would give " << outLength << " samples, more than " << INT_MAX
                                << "." << std::endl;
        throw std::invalid_argument("istft(): the resynthesised signal would be too long.");
    }
    const int frames = static_cast<int>(count);

    std::vector<float> flatReal(count * len, 0.0f);
    std::vector<float> flatImag(count * len, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy(real[i].begin(), real[i].end(), flatReal.begin() + static_cast<std::ptrdiff_t>(i * len));
        std::copy(imag[i].begin(), imag[i].end(), flatImag.begin() + static_cast<std::ptrdiff_t>(i * len));
    }

    const int samples = calDataLength(frames);
    std::vector<float> result(static_cast<std::size_t>(samples), 0.0f);
    stftObj_istft(handle, flatReal.data(), flatImag.data(), frames, methodType, result.data());
    VARELO_LOG(debug, kTag) << "Computed ISTFT: " << frames << " frames -> " << samples << " samples." << std::endl;
    return result;
}

}  // namespace varelo::dsp
