// window.cpp - analysis windows for Python, built by the core's dispatcher.
#include "window.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "log.h"

namespace varelo::dsp::window {

static const char *const kTag = "varelo::dsp::window";

std::vector<float> generate(WindowType type, int length) {
    const int code = static_cast<int>(type);
    if (length <= 0) {
        VARELO_LOG(error, kTag) << "generate() called with non-positive length=" << length << std::endl;
        throw std::invalid_argument("Window length must be positive.");
    }
    // The core array of a shape window may be longer than length; the window
    // is its first length values.  The array is the caller's to free.
    std::unique_ptr<float, decltype(&std::free)> core(window_calFFTWindow(type, length), &std::free);
    if (!core) {
        VARELO_LOG(error, kTag) << "window_calFFTWindow returned null (type=" << code << ", length=" << length
                                << ")." << std::endl;
        throw std::runtime_error("Window generation failed.");
    }
    std::vector<float> result(core.get(), core.get() + length);
    VARELO_LOG(debug, kTag) << "Generated window type=" << code << " length=" << length << std::endl;
    return result;
}

}  // namespace varelo::dsp::window
