// dct.cpp - direct DCT-II, one double-precision cosine per sample and output.
#include "dct.h"

#include <cmath>
#include <stdexcept>

#include "fail.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::dctII";

// cos(((2i + 1) * pi * k) / 2n) in double, with pi rounded to single
// precision and widened: the transform is defined with that value.
static double basis(int i, int k, int n) {
    const double pi = static_cast<double>(3.14159265358979323846f);
    return std::cos((((2.0 * i + 1.0) * pi) * static_cast<double>(k)) / (2.0 * n));
}

// Coefficient k from its double sum: doubled, rounded to float, and scaled by
// sqrt(1 / 4n) (k = 0) or sqrt(1 / 2n) for the orthonormal transform.
static float finish(double sum, int k, int n, bool orthonormal) {
    float y = static_cast<float>(2.0 * sum);
    if (orthonormal) y *= std::sqrt(1.0f / ((k == 0 ? 4.0f : 2.0f) * static_cast<float>(n)));
    return y;
}

// numOutputs < 0 stands for every coefficient.
static int resolveOutputs(int n, int numOutputs) { return numOutputs < 0 ? n : numOutputs; }

// The checks, in order; returns the number of coefficients.
static int checkedOutputs(std::size_t length, int numOutputs) {
    const int n = coreLength(length, kTag, "dctII", "dctII() input");
    if (n <= 0)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "dctII", "dctII() input must not be empty.",
                       "dctII() called with empty input.");
    numOutputs = resolveOutputs(n, numOutputs);
    if (numOutputs == 0 || numOutputs > n)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "dctII", "numOutputs must be in [1, input.size()].",
                       "numOutputs=" << numOutputs << " out of range for input of length " << n);
    return numOutputs;
}

std::size_t dctIICheck(std::size_t length, int numOutputs) {
    return static_cast<std::size_t>(checkedOutputs(length, numOutputs));
}

void dctII(const float *x, std::size_t length, int numOutputs, bool orthonormal, float *out) {
    numOutputs = checkedOutputs(length, numOutputs);
    const int n = static_cast<int>(length);
    for (int k = 0; k < numOutputs; ++k) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * basis(i, k, n);
        out[k] = finish(sum, k, n, orthonormal);
    }
}

DctIIPlan::DctIIPlan(int length, int numOutputs, bool orthonormal)
    : length(length), numOutputs(numOutputs), orthonormal(orthonormal),
      cosines(static_cast<std::size_t>(numOutputs) * static_cast<std::size_t>(length)) {
    for (int k = 0; k < numOutputs; ++k)
        for (int i = 0; i < length; ++i)
            cosines[static_cast<std::size_t>(k) * static_cast<std::size_t>(length) + static_cast<std::size_t>(i)] =
                basis(i, k, length);
}

void DctIIPlan::apply(const float *x, float *out) const {
    for (int k = 0; k < numOutputs; ++k) {
        const double *c = cosines.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(length);
        double sum = 0.0;
        for (int i = 0; i < length; ++i) sum += static_cast<double>(x[i]) * c[i];
        out[k] = finish(sum, k, length, orthonormal);
    }
}

}  // namespace varelo::dsp
