// window.h - analysis windows for Python.
#pragma once

#include <cstdlib>
#include <memory>

#include "varelo_core.h"

namespace varelo::dsp::window {

// The core's array of a window: at least its length floats, released with free.
using CoreArray = std::unique_ptr<float, decltype(&std::free)>;

// The window of the given type and length in the variant used before an FFT,
// in the array the core built (its first length values are the window; the
// caller hands the memory on or copies them).  Throws std::invalid_argument
// for length <= 0, std::runtime_error when the core cannot build it.
CoreArray generate(WindowType type, int length);

}  // namespace varelo::dsp::window
