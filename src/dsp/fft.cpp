// fft.cpp - FFT class: length checks, result vectors and records around one
// core FFT object.
#include "fft.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "log.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::FFT";

// An empty vector passes (it stands for all zeros); any other length must be
// the FFT length.
static void checkLength(const std::vector<float> &values, int expected, const char *name) {
    if (values.empty() || values.size() == static_cast<std::size_t>(expected)) return;
    VARELO_LOG(error, kTag) << name << " has length " << static_cast<std::uint64_t>(values.size()) << ", expected "
                            << expected << " (or empty)." << std::endl;
    throw std::invalid_argument(std::string(name) + " has the wrong length.");
}

FFT::FFT(int radix2Exp) {
    int status = fftObj_new(&handle, radix2Exp);
    if (status == VARELO_STATUS_BAD_EXPONENT) {
        VARELO_LOG(error, kTag) << "Failed to create FFT object (radix2Exp=" << radix2Exp << "; must be in [1, 30])."
                                << std::endl;
        throw std::invalid_argument("Invalid radix2Exp for FFT (must be in [1, 30]).");
    }
    if (status != 0) {
        VARELO_LOG(error, kTag) << "Failed to create FFT object (radix2Exp=" << radix2Exp << "): out of memory."
                                << std::endl;
        throw std::bad_alloc();
    }
    length = fftObj_getFFTLength(handle);
    VARELO_LOG(debug, kTag) << "Created FFT: radix2Exp=" << radix2Exp << ", length=" << length << std::endl;
}

FFT::~FFT() {
    if (handle) fftObj_free(handle);
}

std::pair<std::vector<float>, std::vector<float>> FFT::forward(const std::vector<float> &real,
                                                               const std::vector<float> &imag) const {
    checkLength(real, length, "real");
    checkLength(imag, length, "imag");
    std::vector<float> outReal(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> outImag(static_cast<std::size_t>(length), 0.0f);
    fftObj_fft(handle, real.empty() ? nullptr : real.data(), imag.empty() ? nullptr : imag.data(), outReal.data(),
               outImag.data());
    return {std::move(outReal), std::move(outImag)};
}

std::pair<std::vector<float>, std::vector<float>> FFT::inverse(const std::vector<float> &real,
                                                               const std::vector<float> &imag) const {
    if (real.empty() || imag.empty()) {
        VARELO_LOG(error, kTag) << "inverse() requires non-empty real and imag inputs." << std::endl;
        throw std::invalid_argument("inverse() requires non-empty real and imag inputs.");
    }
    checkLength(real, length, "real");
    checkLength(imag, length, "imag");
    std::vector<float> outReal(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> outImag(static_cast<std::size_t>(length), 0.0f);
    fftObj_ifft(handle, real.data(), imag.data(), outReal.data(), outImag.data());
    return {std::move(outReal), std::move(outImag)};
}

std::vector<float> FFT::dct(const std::vector<float> &data, bool isNorm) const {
    if (data.size() != static_cast<std::size_t>(length)) {
        VARELO_LOG(error, kTag) << "dct() input has length " << static_cast<std::uint64_t>(data.size())
                                << ", expected " << length << "." << std::endl;
        throw std::invalid_argument("dct() input has the wrong length.");
    }
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    fftObj_dct(handle, data.data(), out.data(), isNorm ? 1 : 0);
    return out;
}

std::vector<float> FFT::idct(const std::vector<float> &data, bool isNorm) const {
    if (data.size() != static_cast<std::size_t>(length)) {
        VARELO_LOG(error, kTag) << "idct() input has length " << static_cast<std::uint64_t>(data.size())
                                << ", expected " << length << "." << std::endl;
        throw std::invalid_argument("idct() input has the wrong length.");
    }
    std::vector<float> work(data);  // the core overwrites its input
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    fftObj_idct(handle, work.data(), out.data(), isNorm ? 1 : 0);
    return out;
}

}  // namespace varelo::dsp
