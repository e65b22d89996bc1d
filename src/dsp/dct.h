// dct.h - direct DCT-II of any length.
//
// X[k] = 2 * sum_i x[i] cos(pi k (2i + 1) / 2N), summed in double with pi
// rounded to single precision, each coefficient rounded to float and, for the
// orthonormal transform, scaled in float by sqrt(1 / 4N) (k = 0) or
// sqrt(1 / 2N).
#pragma once

#include <cstddef>
#include <vector>

namespace varelo::dsp {

// Type-II DCT of length samples of input computed from its definition, into
// out, which holds dctIICheck(length, numOutputs) floats; numOutputs < 0
// means all length coefficients.  Throws std::invalid_argument for an empty
// input or numOutputs outside [1, length].
void dctII(const float *input, std::size_t length, int numOutputs, bool orthonormal, float *out);

// The checks of dctII alone (same records and exceptions); returns the
// number of coefficients it writes for these arguments.
std::size_t dctIICheck(std::size_t length, int numOutputs);

// The same transform for many inputs of one length: the cosines are evaluated
// once, by the very expression dctII uses, so apply() writes exactly what
// dctII(input, length, numOutputs, orthonormal, out) would.  The caller guarantees
// 1 <= numOutputs <= length.
class DctIIPlan {
public:
    DctIIPlan(int length, int numOutputs, bool orthonormal);
    // length inputs in, numOutputs coefficients out.
    void apply(const float *input, float *out) const;

private:
    int length;
    int numOutputs;
    bool orthonormal;
    std::vector<double> cosines;  // numOutputs rows of length values
};

}  // namespace varelo::dsp
