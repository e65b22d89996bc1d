// fft.cpp - FFT class: length checks, result buffers and records around one
// core FFT object.  The transforms are the core's (fftObj_fft, fftObj_ifft,
// fftObj_dct, fftObj_idct); this layer adds only the argument checks and the
// per-object lock that lets callers run without the interpreter lock.
#include "fft.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fail.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::FFT";

// An empty input passes (it stands for all zeros); any other length must be
// the FFT length.
static void checkLength(std::size_t count, int expected, const char *name) {
    if (count == 0 || count == static_cast<std::size_t>(expected)) return;
    VARELO_FAIL(std::invalid_argument, kTag, std::string(name) + " has the wrong length.",
                name << " has length " << static_cast<std::uint64_t>(count) << ", expected " << expected
                     << " (or empty).");
}

// name is "dct" or "idct": the input must hold exactly the FFT length.
static void checkCosine(std::size_t count, int length, const char *name) {
    if (count == static_cast<std::size_t>(length)) return;
    VARELO_FAIL_AS(std::invalid_argument, kTag, name, std::string(name) + "() input has the wrong length.",
                   name << "() input has length " << static_cast<std::uint64_t>(count) << ", expected " << length
                        << ".");
}

FFT::FFT(int radix2Exp) : FFT(radix2Exp, Quiet{}) {
    VARELO_LOG(debug, kTag) << "Created FFT: radix2Exp=" << radix2Exp << ", length=" << length << std::endl;
}

FFT::FFT(int radix2Exp, Quiet) : exponent(radix2Exp) {
    failUnlessCreated(fftObj_new(&handle, radix2Exp), kTag, "FFT", radix2Exp);
    length = fftObj_getFFTLength(handle);
}

FFT::~FFT() {
    if (handle) fftObj_free(handle);
}

// The argument checks of each transform, also used alone by callers that
// check once for many rows.
void FFT::checkForward(std::size_t realCount, std::size_t imagCount) const {
    checkLength(realCount, length, "real");
    checkLength(imagCount, length, "imag");
}

void FFT::checkInverse(std::size_t realCount, std::size_t imagCount) const {
    if (realCount == 0 || imagCount == 0)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "inverse", "inverse() requires non-empty real and imag inputs.",
                       "inverse() requires non-empty real and imag inputs.");
    checkLength(realCount, length, "real");
    checkLength(imagCount, length, "imag");
}

void FFT::checkDct(std::size_t count) const { checkCosine(count, length, "dct"); }
void FFT::checkIdct(std::size_t count) const { checkCosine(count, length, "idct"); }

std::unique_ptr<FFT> FFT::clone() const { return std::unique_ptr<FFT>(new FFT(exponent, Quiet{})); }

void FFT::forward(const float *real, std::size_t realCount, const float *imag, std::size_t imagCount,
                  float *outReal, float *outImag) const {
    checkForward(realCount, imagCount);
    std::lock_guard<std::mutex> lock(mutex);
    fftObj_fft(handle, realCount ? real : nullptr, imagCount ? imag : nullptr, outReal, outImag);
}

void FFT::inverse(const float *real, std::size_t realCount, const float *imag, std::size_t imagCount,
                  float *outReal, float *outImag) const {
    checkInverse(realCount, imagCount);
    std::lock_guard<std::mutex> lock(mutex);
    fftObj_ifft(handle, real, imag, outReal, outImag);
}

void FFT::dct(const float *data, std::size_t count, float *out, bool isNorm) const {
    checkDct(count);
    std::lock_guard<std::mutex> lock(mutex);
    fftObj_dct(handle, data, out, isNorm ? 1 : 0);
}

void FFT::idct(const float *data, std::size_t count, float *out, bool isNorm) const {
    checkIdct(count);
    std::vector<float> work(data, data + count);  // the core overwrites its input
    std::lock_guard<std::mutex> lock(mutex);
    fftObj_idct(handle, work.data(), out, isNorm ? 1 : 0);
}

}  // namespace varelo::dsp
