// Placeholder until the resampler lands.
#include "resample.h"
#include <stdexcept>
namespace varelo::dsp {
Resample::Resample(int, int) { throw std::runtime_error("Resample is not built yet"); }
Resample::Resample(int, int, int, int, WindowType, float, float, bool, bool) { throw std::runtime_error("Resample is not built yet"); }
Resample::~Resample() = default;
void Resample::setSampleRateRatio(float) {}
void Resample::enableContinuous(bool) {}
void Resample::reset() {}
std::vector<float> Resample::resample(const std::vector<float> &) { return {}; }
}
