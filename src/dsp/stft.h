// stft.h - short-time Fourier transform over one core STFT object.
//
// The transforms have one form, over pointers: they read and write flat
// row-major frames (frames x fftLength floats) in buffers the caller sized
// with frameCount() or signalLength().  The Python faces only convert
// containers around it, so checks, records and refusals live here once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "batch.h"
#include "varelo_core.h"

namespace varelo::dsp {

// A length the core answered (stftObj_calTimeLength, stftObj_calDataLength)
// as a count of floats to hold: the core answers 0 or less for none.
inline std::size_t countOf(int coreAnswer) { return coreAnswer > 0 ? static_cast<std::size_t>(coreAnswer) : 0; }

class STFT {
public:
    STFT(int radix2Exp, WindowType windowType, int slideLength);
    ~STFT();
    STFT(const STFT &) = delete;
    STFT &operator=(const STFT &) = delete;

    // The core's answers: frames of dataLength samples, samples of
    // timeLength frames.
    int calTimeLength(int dataLength) const;
    int calDataLength(int timeLength) const;

    // The same questions asked to size buffers: the count checked against the
    // core's int (refused with this class's record), the answer a countOf().
    // Frames stft() gives for count samples (0 when shorter than one frame).
    std::size_t frameCount(std::size_t count) const;
    // Spectra of the frames of count samples into real and imag, each holding
    // frameCount(count) * fftLength() zero-filled floats; returns the frames.
    std::size_t stft(const float *data, std::size_t count, float *real, float *imag);
    // The same spectra without the record, for a caller that transforms a
    // signal block by block and records the whole once with recordStft().
    std::size_t spectra(const float *data, std::size_t count, float *real, float *imag);
    // The debug record of a forward transform of count samples.
    void recordStft(std::size_t count) const;
    // Samples istft() gives for frames frames.
    std::size_t signalLength(std::size_t frames) const;
    // The checks of istft() alone (same records and exceptions), for callers
    // that check once before many rows: checkFrameCounts(), checkFrame() of
    // frame 0, then the length of the signal.  A caller whose frames may
    // differ in length checks the counts, then every frame in order, then
    // asks signalLength().
    void checkInverse(std::size_t realFrames, std::size_t realColumns, std::size_t imagFrames,
                      std::size_t imagColumns) const;
    void checkFrameCounts(std::size_t realFrames, std::size_t imagFrames) const;
    void checkFrame(std::size_t index, std::size_t realColumns, std::size_t imagColumns) const;
    // Overlap-add inverse of frames given as flat rows of the given column
    // counts into out, which holds signalLength(frames) zero-filled floats.
    void istft(const float *real, std::size_t realFrames, std::size_t realColumns, const float *imag,
               std::size_t imagFrames, std::size_t imagColumns, int methodType, float *out);

    int fftLength() const { return fftLength_; }
    int slideLength() const { return slideLength_; }
    int radix2Exp() const { return radix2Exp_; }
    WindowType windowType() const { return windowType_; }

    // An equal object made without a creation record, for a worker thread
    // that transforms rows next to this one.
    std::unique_ptr<STFT> clone() const;
    // The clones of this object's batch workers, kept for later calls.
    batch::Workers<STFT> workers;

private:
    struct Quiet {};
    STFT(int radix2Exp, WindowType windowType, int slideLength, Quiet);

    STFTObj *handle = nullptr;
    int fftLength_ = 0;
    int slideLength_ = 0;
    int radix2Exp_ = 0;
    WindowType windowType_ = hann;
    // One caller at a time: the core object keeps buffers between calls.
    std::mutex mutex;
};

}  // namespace varelo::dsp
