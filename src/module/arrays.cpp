// arrays.cpp - varelo_dsp_py._arrays: the module's transforms with NumPy
// arrays in and out, the compiled part of varelo_dsp_py.arrays (a pure-Python
// front, python/varelo_dsp_py/arrays.py, gives them their signatures,
// documentation and axis handling).
//
// Calls here are quiet (log.h): each one runs in a QuietScope, so it writes
// diagnostic records only when the user has routed them.  Every input array
// must be finite everywhere (checked here, while it is read, at the cost of
// one pass over its bits; the front names the first bad element).
//
// Each name takes the constructor arguments, method names, argument names and
// defaults of its list-interface counterpart (what both bind alike is bound
// once, by bind_common.h) and calls the same class-layer code (its one form
// of each operation), so values, errors and records are the same.  What
// differs is the containers (ndarrays.h) and batches: an input of shape
// (..., n) gives an output with the same leading axes, row by row as 1-D calls
// would, rows spread over threads by the class layer's batch helper.  The
// interpreter lock is released while the class layer computes.
//
// The classes here are their own Python types (a class-layer type is bound
// once per module): thin subclasses that add nothing but what pickling and
// repr need to read back.
#include "arrays.h"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "batch.h"
#include "bind_common.h"
#include "convert.h"
#include "dct.h"
#include "fft.h"
#include "log.h"
#include "mfcc.h"
#include "ndarrays.h"
#include "resample.h"
#include "spectra_bindings.h"
#include "stft.h"
#include "window.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace varelo::dsp;
using varelo::module::ArrayLike;
using varelo::module::FiniteArray;
using varelo::module::Float32Array;
using varelo::module::InArray;
using varelo::module::OutArray;
using varelo::module::Shape;
using varelo::module::operator+;

namespace {

using Release = nb::gil_scoped_release;
using QuietCall = nb::call_guard<varelo::log::QuietScope>;
using QuietReleased = nb::call_guard<varelo::log::QuietScope, nb::gil_scoped_release>;

struct ArrayFFT : FFT {
    using FFT::FFT;
};

struct ArraySTFT : STFT {
    using STFT::STFT;
};

struct ArrayMFCC : MFCC {
    using MFCC::MFCC;
};

struct ArrayResample : Resample {
    using Resample::Resample;
};

Float32Array makeWindow(WindowType type, int length) {
    window::CoreArray core(nullptr, &std::free);
    {
        Release unlocked;
        core = window::generate(type, length);
    }
    return {OutArray(core.release()).finish({static_cast<std::size_t>(length)})};
}

Float32Array directDct(ArrayLike input, int numOutputs, bool orthonormal) {
    FiniteArray in(input.object, "input");
    const std::size_t n = in.last(), rows = in.count(1);
    const std::size_t cols = dctIICheck(n, numOutputs);
    OutArray out(rows * cols);
    {
        Release unlocked;
        batch::forEachRow(rows, n * cols, [&](std::size_t r) {
            dctII(in.data() + r * n, n, numOutputs, orthonormal, out.data() + r * cols);
        });
    }
    return {out.finish(in.leading(1) + Shape{cols})};
}

// Work of one FFT row, in samples: n log2 n.
std::size_t fftWork(const FFT &f) {
    return static_cast<std::size_t>(f.size()) * static_cast<std::size_t>(f.radix2Exp());
}

using Pair = std::pair<Float32Array, Float32Array>;

// FFT.forward and FFT.inverse: the same shape rule, one transform apart.  im
// is null for an imaginary part of zeros (forward only).
template <void (FFT::*check)(std::size_t, std::size_t) const,
          void (FFT::*transform)(const float *, std::size_t, const float *, std::size_t, float *, float *) const>
Pair complexTransform(ArrayFFT &self, FiniteArray &re, FiniteArray *im) {
    if (im && im->leading(1) != re.leading(1)) throw nb::value_error("real and imag must have the same leading axes.");
    const std::size_t rows = re.count(1), nr = re.last(), ni = im ? im->last() : 0;
    const std::size_t len = static_cast<std::size_t>(self.size());
    (self.*check)(nr, ni);
    OutArray outRe(rows * len), outIm(rows * len);
    {
        Release unlocked;
        batch::forEachRow<FFT>(self, rows, fftWork(self), [&](FFT &f, std::size_t r) {
            (f.*transform)(re.data() + r * nr, nr, im ? im->data() + r * ni : nullptr, ni, outRe.data() + r * len,
                           outIm.data() + r * len);
        });
    }
    const Shape shape = re.leading(1) + Shape{len};
    return {{outRe.finish(shape)}, {outIm.finish(shape)}};
}

Pair forward(ArrayFFT &self, ArrayLike real, std::optional<ArrayLike> imag) {
    FiniteArray re(real.object, "real");
    std::unique_ptr<FiniteArray> im;
    if (imag && !imag->object.is_none()) im = std::make_unique<FiniteArray>(imag->object, "imag");
    return complexTransform<&FFT::checkForward, &FFT::forward>(self, re, im.get());
}

Pair inverse(ArrayFFT &self, ArrayLike real, ArrayLike imag) {
    FiniteArray re(real.object, "real"), im(imag.object, "imag");
    return complexTransform<&FFT::checkInverse, &FFT::inverse>(self, re, &im);
}

// FFT.dct and FFT.idct: the same shape rule, one transform apart.
template <void (FFT::*check)(std::size_t) const,
          void (FFT::*transform)(const float *, std::size_t, float *, bool) const>
Float32Array cosine(ArrayFFT &self, ArrayLike data, bool isNorm) {
    FiniteArray in(data.object, "data");
    const std::size_t rows = in.count(1), n = in.last();
    const std::size_t len = static_cast<std::size_t>(self.size());
    (self.*check)(n);
    OutArray out(rows * len);
    {
        Release unlocked;
        batch::forEachRow<FFT>(self, rows, fftWork(self), [&](FFT &f, std::size_t r) {
            (f.*transform)(in.data() + r * n, n, out.data() + r * len, isNorm);
        });
    }
    return {out.finish(in.leading(1) + Shape{len})};
}

Pair stft(ArraySTFT &self, ArrayLike data) {
    FiniteArray in(data.object, "data");
    const std::size_t rows = in.count(1), n = in.last();
    const std::size_t frames = self.frameCount(n), len = static_cast<std::size_t>(self.fftLength());
    OutArray re(rows * frames * len), im(rows * frames * len);
    {
        Release unlocked;
        batch::forEachRow<STFT>(self, rows, n, [&](STFT &s, std::size_t r) {
            s.stft(in.data() + r * n, n, re.data() + r * frames * len, im.data() + r * frames * len);
        });
    }
    const Shape shape = in.leading(1) + Shape{frames, len};
    return {{re.finish(shape)}, {im.finish(shape)}};
}

Float32Array istft(ArraySTFT &self, ArrayLike real, ArrayLike imag, int methodType) {
    FiniteArray re(real.object, "real", 2), im(imag.object, "imag", 2);
    if (im.leading(2) != re.leading(2)) throw nb::value_error("real and imag must have the same leading axes.");
    const std::size_t rows = re.count(2);
    const std::size_t rf = re.last(1), rc = re.last(), imf = im.last(1), ic = im.last();
    self.checkInverse(rf, rc, imf, ic);
    const std::size_t samples = self.signalLength(rf);
    OutArray out(rows * samples, OutArray::zeros);  // the core adds the frames into it
    {
        Release unlocked;
        batch::forEachRow<STFT>(self, rows, samples, [&](STFT &s, std::size_t r) {
            s.istft(re.data() + r * rf * rc, rf, rc, im.data() + r * imf * ic, imf, ic, methodType,
                    out.data() + r * samples);
        });
    }
    return {out.finish(re.leading(2) + Shape{samples})};
}

Float32Array compute(ArrayMFCC &self, ArrayLike signal) {
    FiniteArray in(signal.object, "signal");
    const std::size_t rows = in.count(1), n = in.last();
    const std::size_t frames = self.frameCount(n), q = static_cast<std::size_t>(self.parameters().numCoefficients);
    OutArray out(rows * frames * q);
    {
        Release unlocked;
        batch::forEachRow<MFCC>(self, rows, n, [&](MFCC &m, std::size_t r) {
            m.compute(in.data() + r * n, n, out.data() + r * frames * q);
        });
    }
    return {out.finish(in.leading(1) + Shape{frames, q})};
}

Float32Array resample(ArrayResample &self, ArrayLike inputData, bool last) {
    FiniteArray in(inputData.object, "input_data");
    const std::size_t rows = in.count(1), n = in.last();
    // One object carries one stream: pieces of a stream are 1-D.  A batch is
    // a set of one-call conversions, its rows spread over threads like every
    // batch (equal lengths give equal output lengths).  The class layer
    // writes straight into the array.
    const bool isBatch = in.dims().size() > 1;
    std::size_t length = 0;
    std::vector<std::size_t> produced(rows, 0);
    std::unique_ptr<OutArray> out;
    {
        Release unlocked;
        if (isBatch && (!last || self.isStreaming()))
            throw std::invalid_argument("Resample.resample: a stream (last=False, or the call that ends one) takes 1-D input.");
        length = rows ? self.outputLength(n, last) : 0;
        out = std::make_unique<OutArray>(rows * length);
        float *data = out->data();
        batch::forEachRow<Resample>(self, rows, n, [&](Resample &r, std::size_t row) {
            produced[row] = r.resample(in.data() + row * n, n, last, data + row * length, length);
        });
    }
    // A piece of a stream (1-D) may give fewer outputs than outputLength
    // said; every row of a batch, a one-call conversion, gives that many.
    const std::size_t got = rows ? produced[0] : 0;
    for (std::size_t r = 0; isBatch && r < rows; ++r)
        if (produced[r] != length) throw std::runtime_error("Resample.resample: a row gave fewer outputs than expected.");
    return {out->finish(in.leading(1) + Shape{got})};
}

using ParamsState = std::tuple<int, int, int, float, float, int, int>;

ParamsState paramsState(const MFCC::Params &p) {
    return {p.sampleRate, p.numMelFilters, p.numCoefficients, p.lowFreqHz, p.highFreqHz, p.radix2Exp, p.slideLength};
}

MFCC::Params paramsFrom(const ParamsState &s) {
    MFCC::Params p;
    std::tie(p.sampleRate, p.numMelFilters, p.numCoefficients, p.lowFreqHz, p.highFreqHz, p.radix2Exp,
             p.slideLength) = s;
    return p;
}

ParamsState mfccState(const ArrayMFCC &c) { return paramsState(c.parameters()); }

// Objects with equal settings compare equal (and hash alike): a pickled or
// copied object equals its original.
template <class Class, class State>
void bindSettings(nb::class_<Class> &cls, State (*state)(const Class &)) {
    cls.def("__getstate__", state)
        .def(
            "__eq__", [state](const Class &a, const Class &b) { return state(a) == state(b); }, nb::is_operator())
        .def("__hash__", [state](const Class &a) { return nb::hash(nb::cast(state(a))); });
}

std::tuple<int, int, int> resampleState(const ArrayResample &r) {
    return {r.sourceRate(), r.targetRate(), r.qualityPreset()};
}
std::tuple<int> fftState(const ArrayFFT &f) { return {f.radix2Exp()}; }
std::tuple<int, int, int> stftState(const ArraySTFT &s) {
    return {s.radix2Exp(), static_cast<int>(s.windowType()), s.slideLength()};
}

// The filters of a mel filter bank that cover no FFT bin (all weights 0).
std::vector<int> emptyMelFilters(int numFilters, int fftLength, int sampleRate, float lowFreqHz, float highFreqHz) {
    std::vector<int> empty;
    const auto bank = MFCC::buildMelFilterBank(numFilters, fftLength, sampleRate, lowFreqHz, highFreqHz);
    for (std::size_t i = 0; i < bank.size(); ++i) {
        bool any = false;
        for (float w : bank[i]) any = any || w != 0.0f;
        if (!any) empty.push_back(static_cast<int>(i));
    }
    return empty;
}

}  // namespace

void bindArrays(nb::module_ &parent, nb::module_ &m) {
    // NumPy's C API table is read now, while the import holds the
    // interpreter lock, rather than by the first call that makes an array.
    varelo::module::NumpyApi::get();
    m.attr("WindowType") = parent.attr("WindowType");
    m.attr("MFCCParams") = parent.attr("MFCCParams");

    m.def("window", &makeWindow, "type"_a, "length"_a, QuietCall(),
          "Generates a periodic analysis window (for use before an FFT/STFT).");
    m.def("dct", &directDct, "input"_a, "num_outputs"_a = -1, "orthonormal"_a = true, QuietCall(),
          "Direct DCT-II of a signal of any length (see FFT.dct for the faster power-of-2-only variant).");

    // For the front's generic wrappers: calls made inside `with _QuietCalls():`
    // on this thread are quiet, like the calls bound here.
    struct QuietCalls {};
    nb::class_<QuietCalls>(m, "_QuietCalls")
        .def(nb::init<>())
        .def("__enter__", [](QuietCalls &) { ++varelo::log::quietDepth; })
        .def("__exit__", [](QuietCalls &, nb::args) { --varelo::log::quietDepth; });

    m.def("_empty_mel_filters", &emptyMelFilters, "num_filters"_a, "fft_length"_a, "sample_rate"_a,
          "low_freq_hz"_a, "high_freq_hz"_a, QuietCall());

    nb::class_<ArrayResample> resampleClass(m, "Resample");
    bindSettings(resampleClass, &resampleState);
    varelo::module::bindResample<int, int, int>(resampleClass, "quality"_a = 0, QuietCall());
    resampleClass
        .def("resample", &resample, "input_data"_a, "last"_a = true, QuietCall())
        .def_prop_ro("delay", &Resample::delay, QuietReleased())
        .def_prop_ro("_quality", &Resample::qualityPreset)
        .def("output_length", &Resample::outputLength, "data_length"_a, "last"_a = true, QuietReleased(),
             "Output samples the next resample() call with this input length gives.")
        .def("__setstate__", [](ArrayResample &r, const std::tuple<int, int, int> &s) {
            varelo::log::QuietScope quiet;
            new (&r) ArrayResample(std::get<0>(s), std::get<1>(s), std::get<2>(s));
        });

    nb::class_<ArrayFFT> fftClass(m, "FFT");
    bindSettings(fftClass, &fftState);
    varelo::module::bindFFT(fftClass, QuietCall());
    fftClass
        .def("forward", &forward, "real"_a, "imag"_a = std::optional<ArrayLike>(), QuietCall(), "Forward FFT. Returns (real, imag).")
        .def("inverse", &inverse, "real"_a, "imag"_a, QuietCall(), "Inverse FFT. Returns (real, imag).")
        .def("dct", &cosine<&FFT::checkDct, &FFT::dct>, "data"_a, "is_norm"_a = true, QuietCall())
        .def("idct", &cosine<&FFT::checkIdct, &FFT::idct>, "data"_a, "is_norm"_a = true, QuietCall())
        .def("__repr__", [](const ArrayFFT &f) { return nb::str("FFT(radix2_exp={})").format(f.radix2Exp()); })
        .def("__setstate__", [](ArrayFFT &f, const std::tuple<int> &s) {
            varelo::log::QuietScope quiet;
            new (&f) ArrayFFT(std::get<0>(s));
        });

    nb::class_<ArraySTFT> stftClass(m, "STFT");
    bindSettings(stftClass, &stftState);
    varelo::module::bindSTFT(stftClass, QuietCall());
    stftClass
        .def("stft", &stft, "data"_a, QuietCall(), "Returns (real, imag), each of shape (..., num_frames, fft_length).")
        .def("istft", &istft, "real"_a, "imag"_a, "method_type"_a = 0, QuietCall())
        .def("__repr__",
             [](const ArraySTFT &s) {
                 return nb::str("STFT(radix2_exp={}, window_type={}, slide_length={})")
                     .format(s.radix2Exp(), s.windowType(), s.slideLength());
             })
        .def("__setstate__", [](ArraySTFT &s, const std::tuple<int, int, int> &st) {
            varelo::log::QuietScope quiet;
            new (&s) ArraySTFT(std::get<0>(st), static_cast<WindowType>(std::get<1>(st)), std::get<2>(st));
        });

    const MFCC::Params defaults;
    nb::class_<ArrayMFCC> mfccClass(m, "MFCC");
    bindSettings(mfccClass, &mfccState);
    varelo::module::bindMFCC(mfccClass, QuietCall());
    mfccClass
        .def(
            "__init__",
            [](ArrayMFCC *self, int sampleRate, int numMelFilters, int numCoefficients, float lowFreqHz,
               float highFreqHz, int radix2Exp, int slideLength) {
                new (self) ArrayMFCC(paramsFrom(ParamsState{sampleRate, numMelFilters, numCoefficients, lowFreqHz,
                                                            highFreqHz, radix2Exp, slideLength}));
            },
            nb::kw_only(), "sample_rate"_a = defaults.sampleRate, "num_mel_filters"_a = defaults.numMelFilters,
            "num_coefficients"_a = defaults.numCoefficients, "low_freq_hz"_a = defaults.lowFreqHz,
            "high_freq_hz"_a = defaults.highFreqHz, "radix2_exp"_a = defaults.radix2Exp,
            "slide_length"_a = defaults.slideLength, QuietCall())
        .def("compute", &compute, "signal"_a, QuietCall(), "Returns a (..., num_frames, num_coefficients) array of MFCCs.")
        .def("__repr__",
             [](const ArrayMFCC &c) {
                 const MFCC::Params &p = c.parameters();
                 return nb::str("MFCC(sample_rate={}, num_mel_filters={}, num_coefficients={}, low_freq_hz={}, "
                                "high_freq_hz={}, radix2_exp={}, slide_length={})")
                     .format(p.sampleRate, p.numMelFilters, p.numCoefficients, p.lowFreqHz, p.highFreqHz,
                             p.radix2Exp, p.slideLength);
             })
        .def("__setstate__", [](ArrayMFCC &c, const ParamsState &s) {
            varelo::log::QuietScope quiet;
            new (&c) ArrayMFCC(paramsFrom(s));
        });

    bindSpectra(m);
}
