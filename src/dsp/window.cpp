// window.cpp - analysis windows for Python, built by the core's dispatcher
// (window_calFFTWindow); this layer checks the length and writes the records.
#include "window.h"

#include <stdexcept>

#include "fail.h"

namespace varelo::dsp::window {

static const char *const kTag = "varelo::dsp::window";

CoreArray generate(WindowType type, int length) {
    const int code = static_cast<int>(type);
    if (length <= 0)
        VARELO_FAIL_AS(std::invalid_argument, kTag, "generate", "Window length must be positive.",
                       "generate() called with non-positive length=" << length);
    // The core array of a shape window may be longer than length; the window
    // is its first length values.  The array is the caller's to free.
    CoreArray core(window_calFFTWindow(type, length), &std::free);
    if (!core)
        VARELO_FAIL_AS(std::runtime_error, kTag, "generate", "Window generation failed.",
                       "window_calFFTWindow returned null (type=" << code << ", length=" << length << ").");
    VARELO_LOG_AS(debug, kTag, "generate") << "Generated window type=" << code << " length=" << length << std::endl;
    return core;
}

}  // namespace varelo::dsp::window
