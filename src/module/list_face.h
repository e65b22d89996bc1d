// list_face.h - the list interface's containers around the class layer.
//
// The class layer has one form of each operation, over pointers into buffers
// the caller sized.  The list interface (module.cpp) takes and gives float
// vectors and frame matrices; each adapter here only converts: it sizes the
// result with the class's own length query, calls the pointer form (which
// checks, records and refuses), and splits flat frames into rows.  Values,
// messages and records are therefore the class layer's, bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "dct.h"
#include "fft.h"
#include "mfcc.h"
#include "resample.h"
#include "stft.h"
#include "window.h"

namespace varelo::module::list {

using Vector = std::vector<float>;
using Matrix = std::vector<Vector>;
using Pair = std::pair<Vector, Vector>;

// count rows of width floats each from flat.
inline Matrix rows(const Vector &flat, std::size_t count, std::size_t width) {
    Matrix out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(flat.data() + i * width, flat.data() + (i + 1) * width);
    return out;
}

inline Vector window(WindowType type, int length) {
    const dsp::window::CoreArray core = dsp::window::generate(type, length);
    return Vector(core.get(), core.get() + length);
}

inline Vector dct(const Vector &input, int numOutputs, bool orthonormal) {
    Vector out(dsp::dctIICheck(input.size(), numOutputs), 0.0f);
    dsp::dctII(input.data(), input.size(), numOutputs, orthonormal, out.data());
    return out;
}

inline Vector resample(dsp::Resample &self, const Vector &input) {
    return self.resample(input.data(), input.size(), true);
}

// FFT.forward and FFT.inverse: one container rule, one transform apart (an
// empty imag stands for all zeros in forward).
template <void (dsp::FFT::*transform)(const float *, std::size_t, const float *, std::size_t, float *, float *) const>
Pair complexTransform(const dsp::FFT &self, const Vector &real, const Vector &imag) {
    const std::size_t len = static_cast<std::size_t>(self.size());
    Pair out{Vector(len, 0.0f), Vector(len, 0.0f)};
    (self.*transform)(real.data(), real.size(), imag.data(), imag.size(), out.first.data(), out.second.data());
    return out;
}

// FFT.dct and FFT.idct: one container rule, one transform apart.
template <void (dsp::FFT::*transform)(const float *, std::size_t, float *, bool) const>
Vector cosine(const dsp::FFT &self, const Vector &data, bool isNorm) {
    Vector out(static_cast<std::size_t>(self.size()), 0.0f);
    (self.*transform)(data.data(), data.size(), out.data(), isNorm);
    return out;
}

inline std::pair<Matrix, Matrix> stft(dsp::STFT &self, const Vector &data) {
    const std::size_t frames = self.frameCount(data.size()), len = static_cast<std::size_t>(self.fftLength());
    Vector real(frames * len, 0.0f), imag(frames * len, 0.0f);
    self.stft(data.data(), data.size(), real.data(), imag.data());
    return {rows(real, frames, len), rows(imag, frames, len)};
}

// Rows may differ in length: every row is checked, in order, before the
// frames are packed for the pointer form.
inline Vector istft(dsp::STFT &self, const Matrix &real, const Matrix &imag, int methodType) {
    const std::size_t count = real.size(), len = static_cast<std::size_t>(self.fftLength());
    self.checkFrameCounts(count, imag.size());
    for (std::size_t i = 0; i < count; ++i) self.checkFrame(i, real[i].size(), imag[i].size());
    const std::size_t samples = self.signalLength(count);
    Vector flatReal(count * len), flatImag(count * len);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy(real[i].begin(), real[i].end(), flatReal.begin() + static_cast<std::ptrdiff_t>(i * len));
        std::copy(imag[i].begin(), imag[i].end(), flatImag.begin() + static_cast<std::ptrdiff_t>(i * len));
    }
    Vector out(samples, 0.0f);  // the core adds the frames into it
    self.istft(flatReal.data(), count, len, flatImag.data(), count, len, methodType, out.data());
    return out;
}

inline Matrix mfcc(dsp::MFCC &self, const Vector &signal) {
    const std::size_t frames = self.frameCount(signal.size());
    const std::size_t q = static_cast<std::size_t>(self.parameters().numCoefficients);
    Vector flat(frames * q, 0.0f);
    self.compute(signal.data(), signal.size(), flat.data());
    return rows(flat, frames, q);
}

}  // namespace varelo::module::list
