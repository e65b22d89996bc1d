// Placeholder until the window functions land.
#include "window.h"
#include <stdexcept>
namespace varelo::dsp::window {
std::vector<float> generate(WindowType, int) { throw std::runtime_error("window generation is not built yet"); }
}
