// window.h - analysis windows for Python.
#pragma once

#include <vector>

#include "varelo_core.h"

namespace varelo::dsp::window {

// The window of the given type and length in the variant used before an FFT.
// Throws std::invalid_argument for length <= 0, std::runtime_error when the
// core cannot build it.
std::vector<float> generate(WindowType type, int length);

}  // namespace varelo::dsp::window
