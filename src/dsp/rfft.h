// rfft.h - real-input FFT of any length over one core RFFTObj.
//
// forward: n real samples -> n/2 + 1 complex bins, unscaled, interleaved
// (re, im) as NumPy's complex64; inverse: n/2 + 1 bins -> n samples scaled by
// 1/n.  The values are the core's (rfftObj_*), which gives every row of a
// batch the bits of a single call; this layer checks lengths and owns the
// object.  The core object owns its scratch, so calls on one object take its
// lock; batches of rows on threads use clones.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "varelo_core.h"

namespace varelo::dsp {

class RFFT {
public:
    // Throws std::invalid_argument for a length the core refuses,
    // std::bad_alloc when memory runs out.
    explicit RFFT(int length);
    ~RFFT();
    RFFT(const RFFT &) = delete;
    RFFT &operator=(const RFFT &) = delete;

    int size() const { return n; }
    std::size_t bins() const { return static_cast<std::size_t>(n) / 2 + 1; }

    // The length checks of the two directions: a row of the wrong length
    // raises std::invalid_argument naming both lengths.
    void checkForward(std::size_t length) const;
    void checkInverse(std::size_t length) const;

    // rows rows of size() samples (stride size()) -> rows of 2 * bins() floats.
    void forward(const float *in, std::size_t rows, float *out);
    // rows rows of 2 * bins() floats -> rows of size() samples.
    void inverse(const float *in, std::size_t rows, float *out);
    // count frames of size() samples, frame r at in + r * inStride, each
    // multiplied by window (nullptr: none), into rows of 2 * bins() floats at
    // out + r * outStride.
    void forwardFrames(const float *in, std::ptrdiff_t inStride, const float *window, std::size_t count, float *out,
                       std::ptrdiff_t outStride);

    // An equal object for a worker thread.
    std::unique_ptr<RFFT> clone() const { return std::make_unique<RFFT>(n); }

private:
    int n;
    RFFTObj *obj = nullptr;
    std::mutex mutex;
};

}  // namespace varelo::dsp
