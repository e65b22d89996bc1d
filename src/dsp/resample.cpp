// resample.cpp - Resample class: identity passthrough for equal rates,
// argument checks, output sizing, streaming and records around one core
// resampler.  Every public member holds the object's mutex for its whole
// duration (the constructors need none: nothing else can see the object yet).
#include "resample.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "fail.h"
#include "log.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::Resample";

void Resample::checkPositive(int sourceRate, int targetRate) {
    if (sourceRate <= 0 || targetRate <= 0)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "Resample", "Sample rates must be positive.",
                       "Invalid sample rates (" << sourceRate << "Hz -> " << targetRate
                                                << "Hz); both must be positive.");
}

void Resample::checkRatio() {
    // The core ignores rates whose ratio its filter table cannot follow.
    if (resampleObj_isRateUsable(handle, source, target)) return;
    const int tableNum = resampleObj_getTableNum(handle);
    resampleObj_free(handle);
    handle = nullptr;
    VARELO_FAIL_AS(std::invalid_argument, kTag, "Resample", "Sample rate ratio is too small for the resampler.",
                   "Sample rate ratio too small (" << source << "Hz -> " << target << "Hz); at most " << tableNum
                                                   << ":1 down is supported.");
}

bool Resample::enterPassthrough(int sourceRate, int targetRate) {
    if (sourceRate != targetRate || sourceRate <= 0) return false;
    isPassthrough = true;
    VARELO_LOG_AS(debug, kTag, "Resample") << "Source/target rate both " << sourceRate
                                           << "Hz; using identity passthrough (skipping the resampler)." << std::endl;
    return true;
}

void Resample::checkHandle(const char *caller) const {
    if (handle) return;
    VARELO_FAIL_AS(std::runtime_error, kTag, caller, "Resampler used after reset().",
                   caller << "() called after reset(); the resampler object was released.");
}

// The core object of the two-rate constructor (the given preset, no scaling,
// plain mode) at the given rates, or null when it cannot be made: out of
// memory is std::bad_alloc, other failures leave the handle null for the
// caller's refusal.
static ResampleObj *newDefaultObject(int sourceRate, int targetRate, int quality) {
    ResampleObj *obj = nullptr;
    int qualityType = quality, isScale = 0, isContinue = 0;
    const int status = resampleObj_new(&obj, &qualityType, &isScale, &isContinue);
    if (status == VARELO_STATUS_NO_MEMORY) failOnStatus(status, kTag, "Resample");
    if (status != VARELO_STATUS_OK) return nullptr;
    resampleObj_setSamplate(obj, sourceRate, targetRate);
    return obj;
}

Resample::Resample(int sourceRate, int targetRate, int qualityPreset)
    : source(sourceRate), target(targetRate), quality(qualityPreset) {
    handle = nullptr;
    if (enterPassthrough(sourceRate, targetRate)) return;
    checkPositive(sourceRate, targetRate);
    handle = newDefaultObject(sourceRate, targetRate, quality);
    if (!handle)
        VARELO_FAIL(std::runtime_error, kTag, "Failed to create resample object.",
                    "Failed to create resample object (" << sourceRate << "Hz -> " << targetRate << "Hz).");
    checkRatio();
    VARELO_LOG(debug, kTag) << "Created resampler: " << sourceRate << "Hz -> " << targetRate << "Hz." << std::endl;
}

Resample::Resample(const Resample &other, Quiet)
    : source(other.source), target(other.target), quality(other.quality) {
    isPassthrough = other.isPassthrough;
    if (isPassthrough) return;
    handle = newDefaultObject(source, target, quality);
    if (!handle)
        VARELO_FAIL_AS(std::runtime_error, kTag, "Resample", "Failed to create resample object.",
                       "Failed to create resample object (" << source << "Hz -> " << target << "Hz).");
}

std::unique_ptr<Resample> Resample::clone() const {
    if (customSettings) throw std::logic_error("Resample::clone() needs an object of the two-rate constructor.");
    return std::unique_ptr<Resample>(new Resample(*this, Quiet{}));
}

Resample::Resample(int sourceRate, int targetRate, int zeroCrossings, int tableBits, WindowType windowType,
                   float windowParam, float rollOff, bool isScale, bool isContinue)
    : source(sourceRate), target(targetRate), customSettings(true) {
    handle = nullptr;
    if (enterPassthrough(sourceRate, targetRate)) return;
    checkPositive(sourceRate, targetRate);
    int windowCode = static_cast<int>(windowType);
    int scaleFlag = isScale ? 1 : 0;
    int continueFlag = isContinue ? 1 : 0;
    isContinuous = isContinue;
    const int status = resampleObj_newWithWindow(&handle, &zeroCrossings, &tableBits, &windowCode, &windowParam,
                                                 &rollOff, &scaleFlag, &continueFlag);
    if (status == VARELO_STATUS_NO_MEMORY) {
        handle = nullptr;
        failOnStatus(status, kTag, "Resample");
    }
    if (status != VARELO_STATUS_OK) {
        handle = nullptr;
        VARELO_FAIL(std::runtime_error, kTag, "Failed to create resample object with custom settings.",
                    "Failed to create resample object with custom window settings.");
    }
    checkRatio();
    resampleObj_setSamplate(handle, sourceRate, targetRate);
    VARELO_LOG(debug, kTag) << "Created resampler (custom window): " << sourceRate << "Hz -> " << targetRate << "Hz."
                            << std::endl;
}

Resample::~Resample() { reset(); }

void Resample::setSampleRateRatio(float ratio) {
    std::lock_guard<std::mutex> lock(mutex);
    if (isPassthrough) {
        VARELO_LOG(debug, kTag) << "setSampleRateRatio() ignored: resampler is in identity passthrough mode."
                                << std::endl;
        return;
    }
    checkHandle("setSampleRateRatio");
    // The core ignores a ratio it cannot use; a negative one is left at
    // that, any other (NaN, or below 1 / tableNum) is refused here.
    if (!(ratio < 0.0f) && !resampleObj_isRatioUsable(handle, ratio))
        VARELO_FAIL(std::invalid_argument, kTag, "Invalid sample rate ratio.",
                    "Invalid sample rate ratio " << static_cast<double>(ratio) << " (must be at least 1/"
                                                 << resampleObj_getTableNum(handle) << ").");
    resampleObj_setSamplateRatio(handle, ratio);
    workers.clear();  // kept clones have the old ratio
    VARELO_LOG(debug, kTag) << "Sample rate ratio set to " << static_cast<double>(ratio) << std::endl;
}

void Resample::enableContinuous(bool flag) {
    std::lock_guard<std::mutex> lock(mutex);
    if (isPassthrough) return;
    checkHandle("enableContinuous");
    resampleObj_enableContinue(handle, flag ? 1 : 0);
    isContinuous = flag;
}

void Resample::resetLocked() {
    if (handle) {
        resampleObj_free(handle);
        handle = nullptr;
    }
}

void Resample::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    resetLocked();
}

// The records of a conversion carry the name of the public member.
constexpr const char *kResample = "resample";

std::size_t Resample::outputLengthLocked(std::size_t length, bool closing) const {
    // A call that finishes an open stream runs even without input: it returns
    // the stream's tail.
    if (length == 0 && !(closing && resampleObj_isStreamOpen(handle))) return 0;
    const int n = coreLength(length, kTag, kResample, "resample() input");
    const int expected = resampleObj_calStreamLength(handle, n, closing ? 1 : 0);
    return static_cast<std::size_t>(expected > 0 ? expected : 0);
}

std::size_t Resample::outputLength(std::size_t length, bool last) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (isPassthrough) return length;
    checkHandle("outputLength");
    return outputLengthLocked(length, last && !isContinuous);
}

template <class Room>
std::size_t Resample::resampleLocked(const float *input, std::size_t length, bool last, Room room) {
    if (isPassthrough) {
        float *out = room(length);
        std::copy(input, input + length, out);
        return length;
    }
    checkHandle("resample");
    // Continuous mode keeps every call's stream open.
    const bool closing = last && !isContinuous;
    const bool streamOpen = resampleObj_isStreamOpen(handle);
    if (length == 0 && !(closing && streamOpen)) {
        VARELO_LOG_AS(debug, kTag, kResample) << "resample() called with empty input; returning empty output."
                                              << std::endl;
        room(0);
        return 0;
    }
    const std::size_t expected = outputLengthLocked(length, closing);
    const int n = static_cast<int>(length);
    VARELO_LOG_AS(trace, kTag, kResample) << "calDataLength(" << n << ") -> expected output length " << expected
                                          << std::endl;
    float *out = room(expected);
    const bool oneCall = closing && !streamOpen;
    int produced = resampleObj_tryResampleStream(handle, input, n, closing ? 1 : 0, out);
    // Out of memory leaves the object as it was; an output count beyond an
    // int (expected was 0) is a call that produced nothing.
    if (produced == VARELO_STATUS_NO_MEMORY) failOnStatus(produced, kTag, kResample);
    if (produced < 0) produced = 0;
    // Only a one-call conversion must give output: a piece of a stream may be
    // too short to complete any.
    if (produced < 1 && oneCall)
        VARELO_FAIL_AS(std::runtime_error, kTag, kResample, "Resampling failed or produced no output.",
                       "Resampling produced no output (input length=" << n << ").");
    VARELO_LOG_AS(debug, kTag, kResample) << "Resampled " << n << " -> " << produced << " samples." << std::endl;
    return static_cast<std::size_t>(produced > 0 ? produced : 0);
}

std::vector<float> Resample::resample(const float *input, std::size_t length, bool last) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<float> output;
    const std::size_t produced = resampleLocked(input, length, last, [&](std::size_t expected) {
        output.assign(expected, 0.0f);
        return output.data();
    });
    output.resize(produced);
    return output;
}

std::size_t Resample::resample(const float *input, std::size_t length, bool last, float *output,
                               std::size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex);
    return resampleLocked(input, length, last, [&](std::size_t expected) {
        if (expected > capacity)
            VARELO_FAIL_AS(std::invalid_argument, kTag, kResample, "resample() output has too little room.",
                           "resample() output has room for " << static_cast<std::uint64_t>(capacity) << " samples; "
                                                             << static_cast<std::uint64_t>(expected)
                                                             << " are needed.");
        std::fill(output, output + expected, 0.0f);  // the core adds into its output
        return output;
    });
}

double Resample::delay() const {
    std::lock_guard<std::mutex> lock(mutex);
    return handle && !isPassthrough ? resampleObj_delay(handle) : 0.0;
}

bool Resample::isStreaming() const {
    std::lock_guard<std::mutex> lock(mutex);
    return handle && !isPassthrough && resampleObj_isStreamOpen(handle);
}

}  // namespace varelo::dsp
