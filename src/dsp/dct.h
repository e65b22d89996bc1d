// dct.h - direct DCT-II of any length.
#pragma once

#include <vector>

namespace varelo::dsp {

// Type-II DCT of input computed from its definition; numOutputs < 0 means all
// input.size() coefficients.  Throws std::invalid_argument for an empty input
// or numOutputs outside [1, input.size()].
std::vector<float> dctII(const std::vector<float> &input, int numOutputs, bool orthonormal);

}  // namespace varelo::dsp
