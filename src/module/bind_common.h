// bind_common.h - what the list interface (module.cpp) and the array face
// (arrays.cpp) bind alike on each class: the constructor's arguments and
// docstring and the read-only questions that involve no container.  Each face
// then adds only its container methods (and the array face its call guards,
// repr and pickling).
//
// extra goes to the constructor: the array face's quiet call guard, and for
// Resample its further arguments.  Names are bound in the order each face
// registers them: the constructor first, then the questions.
#pragma once

#include <nanobind/nanobind.h>

#include "fft.h"
#include "mfcc.h"
#include "resample.h"
#include "stft.h"

namespace varelo::module {

namespace nb = nanobind;

// Init: the constructor's argument types (the array face's adds quality).
template <class... Init, class T, class... Extra>
void bindResample(nb::class_<T> &cls, const Extra &...extra) {
    using namespace nb::literals;
    cls.def(nb::init<Init...>(), "source_rate"_a, "target_rate"_a, extra...,
            "Amplitude-preserving resampler between two sample rates.");
}

template <class T, class... Extra>
void bindFFT(nb::class_<T> &cls, const Extra &...extra) {
    using namespace nb::literals;
    cls.def(nb::init<int>(), "radix2_exp"_a, extra..., "Power-of-2 FFT of length 2**radix2_exp.")
        .def_prop_ro("size", &dsp::FFT::size);
}

template <class T, class... Extra>
void bindSTFT(nb::class_<T> &cls, const Extra &...extra) {
    using namespace nb::literals;
    cls.def(nb::init<int, WindowType, int>(), "radix2_exp"_a, "window_type"_a = hann, "slide_length"_a = 0, extra...,
            "Short-time Fourier transform: frames + windows + FFTs a signal.")
        .def_prop_ro("fft_length", &dsp::STFT::fftLength)
        .def_prop_ro("slide_length", &dsp::STFT::slideLength)
        .def("cal_time_length", &dsp::STFT::calTimeLength, "data_length"_a)
        .def("cal_data_length", &dsp::STFT::calDataLength, "time_length"_a);
}

template <class T, class... Extra>
void bindMFCC(nb::class_<T> &cls, const Extra &...extra) {
    using namespace nb::literals;
    cls.def(nb::init<dsp::MFCC::Params>(), "params"_a, extra...);
}

}  // namespace varelo::module
