// dct.h - direct DCT-II of any length.
#pragma once

#include <vector>

namespace varelo::dsp {

// Type-II DCT of input computed from its definition; numOutputs < 0 means all
// input.size() coefficients.  Throws std::invalid_argument for an empty input
// or numOutputs outside [1, input.size()].
std::vector<float> dctII(const std::vector<float> &input, int numOutputs, bool orthonormal);

// The same transform for many inputs of one length: the cosines are evaluated
// once, by the very expression dctII uses, so apply() returns exactly what
// dctII(input, numOutputs, orthonormal) would.  The caller guarantees
// 1 <= numOutputs <= length.
class DctIIPlan {
public:
    DctIIPlan(int length, int numOutputs, bool orthonormal);
    std::vector<float> apply(const std::vector<float> &input) const;

private:
    int length;
    int numOutputs;
    bool orthonormal;
    std::vector<double> cosines;  // numOutputs rows of length values
};

}  // namespace varelo::dsp
