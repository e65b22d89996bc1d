// resample.h - sample-rate conversion over one core resampler object.
#pragma once

#include <vector>

#include "varelo_core.h"

namespace varelo::dsp {

class Resample {
public:
    Resample(int sourceRate, int targetRate);
    Resample(int sourceRate, int targetRate, int zeroCrossings, int tableBits, WindowType windowType,
             float windowParam, float rollOff, bool isScale, bool isContinue);
    ~Resample();
    Resample(const Resample &) = delete;
    Resample &operator=(const Resample &) = delete;

    void setSampleRateRatio(float ratio);
    void enableContinuous(bool flag);
    void reset();
    std::vector<float> resample(const std::vector<float> &input);

private:
    // Refuses rates that are not positive or whose ratio the filter table
    // cannot follow (writes the Error record, then throws).
    static void checkRates(int sourceRate, int targetRate, int tableNum);
    // Equal positive rates: switches to identity passthrough (with its record)
    // and returns true.
    bool enterPassthrough(int sourceRate, int targetRate);
    // Throws when the core object has been released by reset().
    void checkHandle(const char *caller) const;

    ResampleObj *handle = nullptr;
    bool isPassthrough = false;
    int tableNum = 0;  // table entries per zero crossing of the core filter
};

}  // namespace varelo::dsp
