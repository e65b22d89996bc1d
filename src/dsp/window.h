// window.h - analysis windows for Python.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "varelo_core.h"

namespace varelo::dsp::window {

// The core's array of a window: at least its length floats, released with free.
using CoreArray = std::unique_ptr<float, decltype(&std::free)>;

// The window of the given type and length in the variant used before an FFT.
// Throws std::invalid_argument for length <= 0, std::runtime_error when the
// core cannot build it.
std::vector<float> generate(WindowType type, int length);

// The same window in the array the core built (its first length values), with
// the same checks and records; for callers that hand the memory on.
CoreArray generateArray(WindowType type, int length);

}  // namespace varelo::dsp::window
