// stft.cpp - STFT class: argument checks and records around one core STFT
// object in plain mode, over the core's flat row-major frame arrays.  Frame counts, signal lengths and the default hop are
// the core's (stftObj_calTimeLength, stftObj_calDataLength): this layer asks
// rather than repeats them.
#include "stft.h"

#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "fail.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::STFT";

// Delegates to the quiet constructor and adds only the creation record. The record comes last
// because it prints the lengths read back from the core, not the arguments.
STFT::STFT(int radix2Exp, WindowType windowType, int slideLength)
    : STFT(radix2Exp, windowType, slideLength, Quiet{}) {
    VARELO_LOG(debug, kTag) << "Created STFT: fftLength=" << fftLength_ << ", slideLength=" << slideLength_
                            << ", windowType=" << static_cast<int>(windowType) << std::endl;
}

STFT::STFT(int radix2Exp, WindowType windowType, int slideLength, Quiet)
    : radix2Exp_(radix2Exp), windowType_(windowType) {
    int continueOff = 0;
    // A slideLength below 1 goes in as a null pointer, which leaves the hop to the core. Creation
    // has to be checked before the length queries below, as they use the handle.
    failUnlessCreated(
        stftObj_new(&handle, radix2Exp, &windowType, slideLength >= 1 ? &slideLength : nullptr, &continueOff), kTag,
        "STFT", radix2Exp);
    // The core's lengths: one frame spans fftLength samples and each further
    // frame adds a hop (the core's default when slideLength < 1).
    fftLength_ = stftObj_calDataLength(handle, 1);
    // The core's length for 0 frames is one hop less than for 1 frame, so the difference is the
    // hop actually in use. With fftLength 1024 and hop 256: 1024 - 768 = 256.
    slideLength_ = fftLength_ - stftObj_calDataLength(handle, 0);
}

STFT::~STFT() {
    if (handle) stftObj_free(handle);
}

std::unique_ptr<STFT> STFT::clone() const {
    // Passes the resolved slideLength_, so a clone of an object made with the default hop asks for
    // that same hop explicitly. The quiet constructor keeps clones out of the creation records.
    return std::unique_ptr<STFT>(new STFT(radix2Exp_, windowType_, slideLength_, Quiet{}));
}

int STFT::calTimeLength(int dataLength) const { return stftObj_calTimeLength(handle, dataLength); }

int STFT::calDataLength(int timeLength) const { return stftObj_calDataLength(handle, timeLength); }

// The core counts input samples in int.
static int inputLength(std::size_t count) { return coreLength(count, kTag, "stft", "stft() input"); }

std::size_t STFT::frameCount(std::size_t count) const {
    return countOf(calTimeLength(inputLength(count)));
}

// Does the transform without a record of success, which stft() adds afterwards. Input shorter than
// one frame is not an error: the core is not called, real and imag stay untouched, and the count
// comes from calTimeLength() alone.
std::size_t STFT::spectra(const float *data, std::size_t count, float *real, float *imag) {
    const int n = inputLength(count);
    const int frames = calTimeLength(n);
    if (frames >= 1) {
        std::lock_guard<std::mutex> lock(mutex);
        // A failing status is raised while the lock is held; the guard releases it as the
        // exception leaves.
        failOnStatus(stftObj_tryStft(handle, data, n, real, imag), kTag, "stft");
    }
    return countOf(frames);
}

// Casts count without checking it, so call this only with a count that inputLength() has already
// accepted, as stft() does by running spectra() first.
void STFT::recordStft(std::size_t count) const {
    const int n = static_cast<int>(count);
    const int frames = calTimeLength(n);
    if (frames < 1)
        VARELO_LOG_AS(debug, kTag, "stft") << "stft(): input length " << n << " is shorter than fftLength="
                                           << fftLength_ << "; returning zero frames." << std::endl;
    else
        VARELO_LOG_AS(debug, kTag, "stft") << "Computed STFT: " << n << " samples -> " << frames << " frames."
                                           << std::endl;
}

std::size_t STFT::stft(const float *data, std::size_t count, float *real, float *imag) {
    const std::size_t frames = spectra(data, count, real, imag);
    recordStft(count);
    return frames;
}

// The core counts frames and samples in int.
static void checkSignalFits(std::size_t frames, int slideLength, int fftLength) {
    // Worked out in long long, so that a result beyond int can be compared and printed. Ten frames
    // with hop 256 and fftLength 1024 give 9 * 256 + 1024 = 3328 samples.
    const long long outLength = (static_cast<long long>(frames) - 1) * static_cast<long long>(slideLength) + fftLength;
    // The test on frames also protects the later casts of the frame count to int. Zero frames pass
    // here; an inverse transform refuses them in checkFrameCounts().
    if (frames > static_cast<std::size_t>(INT_MAX) || outLength > INT_MAX)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "istft", "istft(): the resynthesised signal would be too long.",
                       "istft(): " << static_cast<long long>(frames) << " frames with slideLength=" << slideLength
                                   << " would give " << outLength << " samples, more than " << INT_MAX << ".");
}

std::size_t STFT::signalLength(std::size_t frames) const {
    checkSignalFits(frames, slideLength_, fftLength_);
    return countOf(calDataLength(static_cast<int>(frames)));
}

// The checks of an inverse transform, in their order.
void STFT::checkFrameCounts(std::size_t realFrames, std::size_t imagFrames) const {
    if (realFrames == 0 || imagFrames != realFrames)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "istft",
                       "istft() requires non-empty, equal-length real/imag inputs.",
                       "istft() requires non-empty, equal-length real/imag frame lists.");
}

// Each frame must have all fftLength columns in both parts, not only the n / 2 + 1 bins of a
// one-sided spectrum. index serves only the message.
void STFT::checkFrame(std::size_t index, std::size_t realColumns, std::size_t imagColumns) const {
    const std::size_t len = static_cast<std::size_t>(fftLength_);
    if (realColumns != len || imagColumns != len)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "istft", "istft(): every frame must have length fftLength().",
                       "istft(): frame " << static_cast<int>(index) << " has the wrong length.");
}

// The order decides which error is reported when several things are wrong. Frame 0 stands for all
// frames, because a flat array has one column count for every row.
void STFT::checkInverse(std::size_t realFrames, std::size_t realColumns, std::size_t imagFrames,
                        std::size_t imagColumns) const {
    checkFrameCounts(realFrames, imagFrames);
    checkFrame(0, realColumns, imagColumns);
    checkSignalFits(realFrames, slideLength_, fftLength_);
}

void STFT::istft(const float *real, std::size_t realFrames, std::size_t realColumns, const float *imag,
                 std::size_t imagFrames, std::size_t imagColumns, int methodType, float *out) {
    // Has to come before the cast of realFrames to int and before the core call, which receives no
    // column counts.
    checkInverse(realFrames, realColumns, imagFrames, imagColumns);
    const int frames = static_cast<int>(realFrames);
    // out comes without a capacity, so the caller must already have given it room for this many
    // samples.
    const int samples = calDataLength(frames);
    {
        // The inner scope ends the lock before the record is written, so logging does not hold up
        // other transforms on this object.
        std::lock_guard<std::mutex> lock(mutex);
        failOnStatus(stftObj_tryIstft(handle, real, imag, frames, methodType, out), kTag, "istft");
    }
    VARELO_LOG(debug, kTag) << "Computed ISTFT: " << frames << " frames -> " << samples << " samples." << std::endl;
}

}  // namespace varelo::dsp
