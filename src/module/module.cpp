// module.cpp - the Python module varelo_dsp_py.
//
// Thin bindings: every name forwards to the class layer (varelo::dsp), whose
// std exceptions nanobind translates (invalid_argument -> ValueError,
// runtime_error -> RuntimeError, bad_alloc -> MemoryError, ...).  Names are
// registered in a fixed order; WindowType comes first because STFT's default
// window is one of its members.  Float vectors and frame matrices convert by
// convert.h (buffers read directly); list_face.h turns them into the class
// layer's buffers and back.  The interpreter lock is released while
// the class layer computes (after the arguments are converted, before the
// results are); each class-layer object has its own lock.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <cctype>
#include <string>

#include "arrays.h"
#include "batch.h"
#include "bind_common.h"
#include "convert.h"
#include "list_face.h"
#include "log_bindings.h"
#include "wav_bindings.h"

namespace nb = nanobind;
using namespace nb::literals;
using varelo::dsp::FFT;
using varelo::dsp::MFCC;
using varelo::dsp::Resample;
using varelo::dsp::STFT;
namespace list = varelo::module::list;

NB_MODULE(varelo_dsp_py, m) {
    varelo::dsp::prepareThread();  // see batch.h
    nb::enum_<WindowType>(m, "WindowType")
        .value("rect", rect)
        .value("hann", hann)
        .value("hamming", hamming)
        .value("blackman", blackman)
        .value("kaiser", kaiser)
        .value("bartlett", bartlett)
        .value("triang", triang)
        .value("flattop", flattop)
        .value("gauss", gauss);

    using Release = nb::call_guard<nb::gil_scoped_release>;

    m.def("window", &list::window, "type"_a, "length"_a, Release(),
          "Generates a periodic analysis window (for use before an FFT/STFT).");

    m.def("dct", &list::dct, "input"_a,
          "num_outputs"_a = -1, "orthonormal"_a = true, Release(),
          "Direct DCT-II of a signal of any length (see FFT.dct for the faster power-of-2-only variant).");

    nb::class_<Resample> resampleClass(m, "Resample");
    varelo::module::bindResample<int, int>(resampleClass);
    resampleClass.def("resample", &list::resample, "input_data"_a, Release());

    nb::class_<FFT> fftClass(m, "FFT");
    varelo::module::bindFFT(fftClass);
    fftClass
        .def("forward", &list::complexTransform<&FFT::forward>, "real"_a, "imag"_a = std::vector<float>{}, Release(),
             "Forward FFT. Returns (real, imag).")
        .def("inverse", &list::complexTransform<&FFT::inverse>, "real"_a, "imag"_a, Release(),
             "Inverse FFT. Returns (real, imag).")
        .def("dct", &list::cosine<&FFT::dct>, "data"_a, "is_norm"_a = true, Release())
        .def("idct", &list::cosine<&FFT::idct>, "data"_a, "is_norm"_a = true, Release());

    nb::class_<STFT> stftClass(m, "STFT");
    varelo::module::bindSTFT(stftClass);
    stftClass
        .def("stft", &list::stft, "data"_a, Release(),
             "Returns (real, imag), each a [num_frames][fft_length] matrix.")
        .def("istft", &list::istft, "real"_a, "imag"_a, "method_type"_a = 0, Release());

    nb::class_<MFCC::Params>(m, "MFCCParams")
        .def(nb::init<>())
        .def_rw("sample_rate", &MFCC::Params::sampleRate)
        .def_rw("num_mel_filters", &MFCC::Params::numMelFilters)
        .def_rw("num_coefficients", &MFCC::Params::numCoefficients)
        .def_rw("low_freq_hz", &MFCC::Params::lowFreqHz)
        .def_rw("high_freq_hz", &MFCC::Params::highFreqHz)
        .def_rw("radix2_exp", &MFCC::Params::radix2Exp)
        .def_rw("slide_length", &MFCC::Params::slideLength);

    nb::class_<MFCC> mfccClass(m, "MFCC");
    varelo::module::bindMFCC(mfccClass);
    mfccClass.def("compute", &list::mfcc, "signal"_a, Release(),
             "Returns a [num_frames][num_coefficients] matrix of MFCCs.");

    // The same transforms with NumPy arrays in and out: the compiled part
    // varelo_dsp_py._arrays, under the pure-Python front varelo_dsp_py.arrays
    // (installed beside this module), which the attribute `arrays` imports on
    // first use.
    nb::module_ arrays = m.def_submodule("_arrays");
    bindArrays(m, arrays);
    bindWavIO(arrays);
    nb::module_::import_("sys").attr("modules")["varelo_dsp_py._arrays"] = arrays;
    // The names the front passes through as they are: the WAV functions and
    // types, whatever bindWavIO has bound (its `from ._arrays import *`).
    nb::list passed;
    for (nb::handle name : nb::borrow<nb::list>(nb::module_::import_("builtins").attr("dir")(arrays))) {
        const std::string text = nb::cast<std::string>(name);
        std::string lower = text;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text[0] != '_' && lower.find("wav") != std::string::npos) passed.append(name);
    }
    arrays.attr("__all__") = passed;
    m.def("__getattr__", [](nb::str name) -> nb::object {
        if (name.equal(nb::str("arrays"))) return nb::module_::import_("varelo_dsp_py.arrays");
        PyErr_Format(PyExc_AttributeError, "module 'varelo_dsp_py' has no attribute '%U'", name.ptr());
        throw nb::python_error();
    });

    // One thread budget for every call of the process (batch rows and the
    // STFT's parallel frames).
    m.def("set_num_threads", &varelo::dsp::setNumThreads, "n"_a,
          "Sets the most threads one call may run at once (the calling thread included); 1 starts none.");
    m.def("get_num_threads", &varelo::dsp::numThreads,
          "The most threads one call may run at once: set_num_threads(), else VARELO_DSP_NUM_THREADS, else "
          "OMP_NUM_THREADS, else the CPUs available to the process.");

    bindLog(m);
    m.attr("__version__") = VARELO_VERSION;  // the project version of pyproject.toml, passed by the build
}
