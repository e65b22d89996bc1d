// fft.h - power-of-two FFT and fast DCT pair over one core FFT object.
//
// Every transform has one form, over pointers: it reads the caller's inputs
// and writes into buffers the caller sized (size() floats per output).  The
// Python faces only convert containers around it, so each argument check,
// record and message lives here once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "batch.h"
#include "varelo_core.h"

namespace varelo::dsp {

class FFT {
public:
    explicit FFT(int radix2Exp);
    ~FFT();
    FFT(const FFT &) = delete;
    FFT &operator=(const FFT &) = delete;

    // Inputs of count floats (0 = all zeros for forward), each output size()
    // floats.
    void forward(const float *real, std::size_t realCount, const float *imag, std::size_t imagCount,
                 float *outReal, float *outImag) const;
    void inverse(const float *real, std::size_t realCount, const float *imag, std::size_t imagCount,
                 float *outReal, float *outImag) const;
    void dct(const float *data, std::size_t count, float *out, bool isNorm) const;
    void idct(const float *data, std::size_t count, float *out, bool isNorm) const;

    // The argument checks of each transform alone (same records and
    // exceptions), for callers that check once before many rows.
    void checkForward(std::size_t realCount, std::size_t imagCount) const;
    void checkInverse(std::size_t realCount, std::size_t imagCount) const;
    void checkDct(std::size_t count) const;
    void checkIdct(std::size_t count) const;

    int size() const { return length; }
    int radix2Exp() const { return exponent; }

    // An equal object made without a creation record, for a worker thread
    // that transforms rows next to this one.
    std::unique_ptr<FFT> clone() const;
    // The clones of this object's batch workers, kept for later calls.
    batch::Workers<FFT> workers;

private:
    struct Quiet {};
    FFT(int radix2Exp, Quiet);

    FFTObj *handle = nullptr;
    int length = 0;
    int exponent = 0;
    // One caller at a time: the core object keeps tables and work buffers.
    mutable std::mutex mutex;
};

}  // namespace varelo::dsp
