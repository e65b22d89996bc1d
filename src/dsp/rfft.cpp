// rfft.cpp - the real FFT class: length checks and the core object's life.
#include "rfft.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

namespace varelo::dsp {

// The core creates the object and its status picks the exception. When either check throws,
// construction never finishes and ~RFFT does not run, so rfftObj_free is reached only after a
// creation that returned OK.
RFFT::RFFT(int length) : n(length) {
    const int status = rfftObj_new(&obj, length);
    if (status == VARELO_STATUS_BAD_LENGTH)
        throw std::invalid_argument("RFFT length " + std::to_string(length) + " is out of range (it must be >= 1).");
    // Every failure other than a refused length is reported as running out of memory.
    if (status != VARELO_STATUS_OK) throw std::bad_alloc();
}

RFFT::~RFFT() { rfftObj_free(obj); }

void RFFT::checkForward(std::size_t length) const {
    if (length != static_cast<std::size_t>(n))
        throw std::invalid_argument("RFFT.forward: the last axis has length " + std::to_string(length) +
                                    ", but this RFFT takes rows of n = " + std::to_string(n) + " samples.");
}

// Compares bins, not samples: n = 8 and n = 9 both have 5 bins, so a matching row does not prove
// that it came from a transform of the same n.
void RFFT::checkInverse(std::size_t length) const {
    if (length != bins())
        throw std::invalid_argument("RFFT.inverse: the last axis has length " + std::to_string(length) +
                                    ", but this RFFT takes rows of n // 2 + 1 = " + std::to_string(bins()) +
                                    " bins.");
}

// The core counts rows in an int: larger batches go in pieces.
static const std::size_t kMaxRows = INT_MAX;

void RFFT::forward(const float *in, std::size_t rows, float *out) {
    // Packed rows are frames whose stride is n, with no window. The lock is left to forwardFrames,
    // because std::mutex is not recursive and taking it here too would deadlock.
    forwardFrames(in, n, nullptr, rows, out, static_cast<std::ptrdiff_t>(2 * bins()));
}

void RFFT::forwardFrames(const float *in, std::ptrdiff_t inStride, const float *window, std::size_t count,
                         float *out, std::ptrdiff_t outStride) {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t done = 0; done < count;) {
        // A count of INT_MAX + 5 runs as two pieces, INT_MAX rows and then 5; a count of 0 never
        // enters the loop.
        const std::size_t part = count - done < kMaxRows ? count - done : kMaxRows;
        // done becomes signed before the multiplication, so the offset keeps the sign of the
        // stride.
        rfftObj_forwardBatch(obj, in + static_cast<std::ptrdiff_t>(done) * inStride, inStride, window,
                             static_cast<int>(part), out + static_cast<std::ptrdiff_t>(done) * outStride, outStride);
        done += part;
    }
}

void RFFT::inverse(const float *in, std::size_t rows, float *out) {
    const std::ptrdiff_t inStride = static_cast<std::ptrdiff_t>(2 * bins());
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t done = 0; done < rows;) {
        const std::size_t part = rows - done < kMaxRows ? rows - done : kMaxRows;
        rfftObj_inverseBatch(obj, in + static_cast<std::ptrdiff_t>(done) * inStride, inStride,
                             static_cast<int>(part), out + static_cast<std::ptrdiff_t>(done) * n, n);
        done += part;
    }
}

}  // namespace varelo::dsp
