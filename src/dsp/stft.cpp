// Placeholder until the STFT object lands.
#include "stft.h"
#include <stdexcept>
namespace varelo::dsp {
STFT::STFT(int, WindowType, int) { throw std::runtime_error("STFT is not built yet"); }
STFT::~STFT() = default;
int STFT::calTimeLength(int) const { return 0; }
int STFT::calDataLength(int) const { return 0; }
std::pair<STFT::Matrix, STFT::Matrix> STFT::stft(const std::vector<float> &) { return {}; }
std::vector<float> STFT::istft(const Matrix &, const Matrix &, int) { return {}; }
}
