// Placeholder until the MFCC lands.
#include "mfcc.h"
#include <stdexcept>
namespace varelo::dsp {
MFCC::MFCC(Params p) : params(p) { throw std::runtime_error("MFCC is not built yet"); }
MFCC::~MFCC() = default;
std::vector<std::vector<float>> MFCC::buildMelFilterBank(int, int, int, float, float) { return {}; }
std::vector<std::vector<float>> MFCC::compute(const std::vector<float> &) { return {}; }
}
