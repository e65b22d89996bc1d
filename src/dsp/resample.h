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
    ResampleObj *handle = nullptr;
    bool isPassthrough = false;
};

}  // namespace varelo::dsp
