// resample.cpp - Resample class: identity passthrough for equal rates,
// argument checks, output sizing and records around one core resampler.
#include "resample.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "log.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::Resample";

// Table entries per zero crossing for a table-bits setting, with the core's
// fallback to 9 bits for values outside 1..29.
static int tableNumFor(int tableBits) { return 1 << ((tableBits >= 1 && tableBits <= 29) ? tableBits : 9); }

// The conversion ratio exactly as the core computes it.
static float rateRatio(int sourceRate, int targetRate) {
    return static_cast<float>(targetRate) / static_cast<float>(sourceRate);
}

void Resample::checkRates(int sourceRate, int targetRate, int tableNum) {
    if (sourceRate <= 0 || targetRate <= 0) {
        VARELO_LOG_AS(error, kTag, "Resample") << "Invalid sample rates (" << sourceRate << "Hz -> " << targetRate
                                           << "Hz); both must be positive." << std::endl;
        throw std::invalid_argument("Sample rates must be positive.");
    }
    // Below 1 / tableNum the table stride per input sample would be 0.
    if (!(rateRatio(sourceRate, targetRate) >= 1.0f / static_cast<float>(tableNum))) {
        VARELO_LOG_AS(error, kTag, "Resample") << "Sample rate ratio too small (" << sourceRate << "Hz -> "
                                           << targetRate << "Hz); at most " << tableNum << ":1 down is supported."
                                           << std::endl;
        throw std::invalid_argument("Sample rate ratio is too small for the resampler.");
    }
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
    VARELO_LOG_AS(error, kTag, caller) << caller << "() called after reset(); the resampler object was released."
                                   << std::endl;
    throw std::runtime_error("Resampler used after reset().");
}

Resample::Resample(int sourceRate, int targetRate) {
    handle = nullptr;
    tableNum = tableNumFor(9);
    if (enterPassthrough(sourceRate, targetRate)) return;
    checkRates(sourceRate, targetRate, tableNum);
    int qualityType = 0, isScale = 0, isContinue = 0;
    if (resampleObj_new(&handle, &qualityType, &isScale, &isContinue) != 0) {
        handle = nullptr;
        VARELO_LOG(error, kTag) << "Failed to create resample object (" << sourceRate << "Hz -> " << targetRate
                                << "Hz)." << std::endl;
        throw std::runtime_error("Failed to create resample object.");
    }
    resampleObj_setSamplate(handle, sourceRate, targetRate);
    VARELO_LOG(debug, kTag) << "Created resampler: " << sourceRate << "Hz -> " << targetRate << "Hz." << std::endl;
}

Resample::Resample(int sourceRate, int targetRate, int zeroCrossings, int tableBits, WindowType windowType,
                   float windowParam, float rollOff, bool isScale, bool isContinue) {
    handle = nullptr;
    tableNum = tableNumFor(tableBits);
    if (enterPassthrough(sourceRate, targetRate)) return;
    checkRates(sourceRate, targetRate, tableNum);
    int windowCode = static_cast<int>(windowType);
    int scaleFlag = isScale ? 1 : 0;
    int continueFlag = isContinue ? 1 : 0;
    if (resampleObj_newWithWindow(&handle, &zeroCrossings, &tableBits, &windowCode, &windowParam, &rollOff,
                                  &scaleFlag, &continueFlag) != 0) {
        handle = nullptr;
        VARELO_LOG(error, kTag) << "Failed to create resample object with custom window settings." << std::endl;
        throw std::runtime_error("Failed to create resample object with custom settings.");
    }
    resampleObj_setSamplate(handle, sourceRate, targetRate);
    VARELO_LOG(debug, kTag) << "Created resampler (custom window): " << sourceRate << "Hz -> " << targetRate << "Hz."
                            << std::endl;
}

Resample::~Resample() { reset(); }

void Resample::setSampleRateRatio(float ratio) {
    if (isPassthrough) {
        VARELO_LOG(debug, kTag) << "setSampleRateRatio() ignored: resampler is in identity passthrough mode."
                                << std::endl;
        return;
    }
    checkHandle("setSampleRateRatio");
    // The core ignores a negative ratio; a ratio it cannot use otherwise (NaN,
    // or below 1 / tableNum) is refused here.
    if (!(ratio < 0.0f) && !(ratio >= 1.0f / static_cast<float>(tableNum))) {
        VARELO_LOG(error, kTag) << "Invalid sample rate ratio " << static_cast<double>(ratio) << " (must be at least 1/"
                                << tableNum << ")." << std::endl;
        throw std::invalid_argument("Invalid sample rate ratio.");
    }
    resampleObj_setSamplateRatio(handle, ratio);
    VARELO_LOG(debug, kTag) << "Sample rate ratio set to " << static_cast<double>(ratio) << std::endl;
}

void Resample::enableContinuous(bool flag) {
    if (isPassthrough) return;
    checkHandle("enableContinuous");
    resampleObj_enableContinue(handle, flag ? 1 : 0);
}

void Resample::reset() {
    if (handle) {
        resampleObj_free(handle);
        handle = nullptr;
    }
}

std::vector<float> Resample::resample(const std::vector<float> &input) {
    if (isPassthrough) return input;
    checkHandle("resample");
    if (input.empty()) {
        VARELO_LOG(debug, kTag) << "resample() called with empty input; returning empty output." << std::endl;
        return {};
    }
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        VARELO_LOG(error, kTag) << "resample() input has " << static_cast<std::uint64_t>(input.size())
                                << " samples; at most " << std::numeric_limits<int>::max() << " are supported."
                                << std::endl;
        throw std::invalid_argument("resample() input is too long.");
    }
    const int n = static_cast<int>(input.size());
    const int expected = resampleObj_calDataLength(handle, n);
    VARELO_LOG(trace, kTag) << "calDataLength(" << n << ") -> expected output length " << expected << std::endl;
    std::vector<float> output(static_cast<std::size_t>(expected), 0.0f);
    const int produced = resampleObj_resample(handle, input.data(), n, output.data());
    if (produced < 1) {
        VARELO_LOG(error, kTag) << "Resampling produced no output (input length=" << n << ")." << std::endl;
        throw std::runtime_error("Resampling failed or produced no output.");
    }
    output.resize(static_cast<std::size_t>(produced));
    VARELO_LOG(debug, kTag) << "Resampled " << n << " -> " << produced << " samples." << std::endl;
    return output;
}

}  // namespace varelo::dsp
