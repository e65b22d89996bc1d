// spectra_bindings.cpp - arrays.RFFT, arrays.Spectrogram and arrays.Frontend
// (with its streams) over the class layer: conversions only.  Inputs as in
// ndarrays.h (complex inputs of RFFT.inverse become complex64); outputs own
// the buffer the class layer wrote (complex64 is the core's interleaved
// (re, im) layout).  The interpreter lock is released while computing, except
// for a stream's short calls (see streamAccept).
#include "spectra_bindings.h"

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <complex>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend.h"
#include "ndarrays.h"
#include "rfft.h"
#include "spectrogram.h"
#include "batch.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace varelo::dsp;
using varelo::module::allFinite;
using varelo::module::ArrayLike;
using varelo::module::Float32Array;
using varelo::module::FiniteArray;
using varelo::module::InArray;
using varelo::module::NewArray;
using varelo::module::notFinite;
using varelo::module::OutArray;
using varelo::module::Shape;
using varelo::module::operator+;

namespace {

using Release = nb::gil_scoped_release;

// A malloc'd buffer of interleaved (re, im) floats that becomes a complex64 array.
struct ComplexOut {
    // count is in complex elements, so the buffer holds 2 * count floats. An empty result still
    // asks for one element (8 bytes), so a null from malloc means failure and not a zero-sized
    // request.
    explicit ComplexOut(std::size_t count) : data(static_cast<float *>(std::malloc((count ? count : 1) * 2 * sizeof(float)))) {
        if (!data) throw std::bad_alloc();
    }
    // Frees the buffer when a transform throws before finish(). After finish() data is null and
    // this does nothing.
    ~ComplexOut() { std::free(data); }
    nb::object finish(const Shape &shape) {
        // Hands the buffer to a capsule that lives as long as the array. data is cleared so that
        // the destructor does not free memory the array now reads. Call it once, with the
        // interpreter lock held, because it creates Python objects.
        float *owned = data;
        data = nullptr;
        nb::capsule owner(owned, [](void *p) noexcept { std::free(p); });
        // The product of shape must equal the constructor's count. The cast holds because
        // std::complex<float> is laid out as two adjacent floats, real part first.
        return nb::ndarray<nb::numpy, std::complex<float>>(reinterpret_cast<std::complex<float> *>(owned), shape.size(),
                                                           shape.data(), owner)
            .cast();
    }
    float *data;
};

// A C-contiguous complex64 view of complex or real floating-point data.
struct ComplexIn {
    ComplexIn(nb::handle obj, const char *name) {
        // The data goes through asarray before any conversion so that its own dtype can be judged.
        // Asking for complex64 at once would quietly turn integers into samples.
        nb::module_ np = nb::module_::import_("numpy");
        nb::object a = np.attr("asarray")(obj);
        const std::string kind = nb::cast<std::string>(a.attr("dtype").attr("kind"));
        if (kind != "c" && kind != "f")
            throw nb::type_error((std::string(name) + " must hold complex or real floating-point numbers, not " +
                                  nb::cast<std::string>(nb::str(a.attr("dtype"))) + " data.").c_str());
        // This must come before ascontiguousarray, which returns at least one axis: a bare scalar
        // would otherwise pass as a row of length 1.
        if (nb::cast<std::size_t>(a.attr("ndim")) < 1)
            throw nb::type_error((std::string(name) + " must have at least 1 axis, not 0.").c_str());
        // Copies when the dtype or the memory order differs, and otherwise keeps the caller's
        // array. Real input gets zero imaginary parts. The member holds a reference, so data()
        // stays valid as long as this object does.
        array = nb::cast<nb::ndarray<const std::complex<float>, nb::c_contig, nb::device::cpu>>(
            np.attr("ascontiguousarray")(a, np.attr("complex64")));
        for (std::size_t i = 0; i < array.ndim(); ++i) shape.push_back(array.shape(i));
    }
    const float *data() const { return reinterpret_cast<const float *>(array.data()); }
    std::size_t last() const { return shape.back(); }
    // The product of the axes before the last: shape (2, 3, 5) gives 6, a 1-D input gives 1 (the
    // empty product), and a leading axis of length 0 gives 0.
    std::size_t rows() const {
        std::size_t r = 1;
        for (std::size_t i = 0; i + 1 < shape.size(); ++i) r *= shape[i];
        return r;
    }
    Shape leading() const { return Shape(shape.begin(), shape.end() - 1); }
    nb::ndarray<const std::complex<float>, nb::c_contig, nb::device::cpu> array;
    Shape shape;
};

// A separate C++ type for nanobind to register, with the base's constructors and no state of its
// own, so it can be passed wherever the class layer takes an RFFT. The two structs below do the
// same for their bases.
struct ArrayRFFT : RFFT {
    using RFFT::RFFT;
};

struct ArraySpectrogram : Spectrogram {
    using Spectrogram::Spectrogram;
};

struct ArrayFrontend : Frontend {
    using Frontend::Frontend;
};

// Pairs a running stream with the output name it was asked for. The name is kept for the output
// property and the repr; the frames come from stream alone.
struct ArrayFrontendStream {
    std::unique_ptr<FrontendStream> stream;
    std::string output;

    // A result array of shape (*leading, frames, width), made without
    // allocating the shape: a stream's usual call gives one frame or none.
    static NewArray result(const Shape &leading, std::size_t frames, std::size_t width) {
        std::size_t axes[varelo::module::numpy_abi::kMaxAxes];
        // Checked before the copy, which would otherwise run past the fixed array: at most 62
        // leading axes leave room for the two added here. Leading (2), 3 frames and width 80 give
        // the axes 2, 3, 80.
        if (leading.size() + 2 > varelo::module::numpy_abi::kMaxAxes) throw varelo::module::tooManyAxes();
        std::copy(leading.begin(), leading.end(), axes);
        axes[leading.size()] = frames;
        axes[leading.size() + 1] = width;
        return NewArray(axes, leading.size() + 2);
    }
};

// ---- RFFT

// Floats checked for finiteness at a time before they are transformed: well
// within a core's cache.
constexpr std::size_t kCheckFloats = 16384;

// Takes an InArray and not a FiniteArray, because the finiteness check is made inside the loop,
// next to each group's transform.
nb::object rfftForward(ArrayRFFT &self, ArrayLike x) {
    InArray in(x.object, "x");
    const std::size_t rows = in.count(1);
    // The length is checked before anything is sized from it: the loop below steps through the
    // input by in.last(), while the transform goes by its own length. The division for few also
    // needs a length of at least 1.
    self.checkForward(in.last());
    ComplexOut out(rows * self.bins());
    {
        Release unlocked;
        // Rows are checked a few at a time, on their span's thread, just
        // before their transform: the check brings them into the cache for it.
        const std::size_t n = in.last(), few = n < kCheckFloats ? kCheckFloats / n : 1;
        // Each span works through the f it is handed and not through self, and its offsets come
        // from the row number, so a span writes its own stretch of out and no other.
        batch::forEachSpan<RFFT>(self, rows, n * 8, [&](RFFT &f, std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; r += few) {
                // The last group of a span may be shorter. With n = 400, few is 16384 / 400 = 40,
                // so a span of 100 rows goes in groups of 40, 40 and 20. Rows of 16384 floats or
                // more go one at a time.
                const std::size_t count = end - r < few ? end - r : few;
                // A plain std exception, since no Python object may be touched while the lock is
                // released; nanobind turns it into a ValueError. Rows already transformed are
                // dropped with out.
                if (!allFinite(in.data() + r * n, count * n)) throw notFinite("x");
                // Output rows are 2 * bins() floats apart: with n = 400 there are 201 bins, so row
                // 3 starts at float 1206.
                f.forward(in.data() + r * n, count, out.data + r * 2 * f.bins());
            }
        });
    }
    // Runs after the Release scope has closed, as building the array needs the lock. An input of
    // shape (2, 5, 400) gives (2, 5, 201).
    return out.finish(in.leading(1) + Shape{self.bins()});
}

Float32Array rfftInverse(ArrayRFFT &self, ArrayLike X) {
    ComplexIn in(X.object, "X");
    // n comes from the transform because the bins cannot tell it: lengths 400 and 401 both have
    // 201 bins.
    const std::size_t rows = in.rows(), n = static_cast<std::size_t>(self.size());
    self.checkInverse(in.last());
    OutArray out(rows * n);
    {
        Release unlocked;
        batch::forEachSpan<RFFT>(self, rows, n * 8, [&](RFFT &f, std::size_t begin, std::size_t end) {
            // The two offsets use different units: an input row is bins() complex values, hence 2
            // * bins() floats, and an output row is n real samples.
            f.inverse(in.data() + begin * 2 * f.bins(), end - begin, out.data() + begin * n);
        });
    }
    return {out.finish(in.leading() + Shape{n})};
}

// ---- Spectrogram


nb::object spectrogramWindow(const Spectrogram &s) {
    // Explicit window values win over the name. Either form is one that __init__ accepts as
    // window, which lets __setstate__ pass it straight back.
    if (s.settings().windowValues.empty()) return nb::str(s.settings().window.c_str());
    return nb::cast(s.settings().windowValues);
}

nb::object spectrogramCompute(ArraySpectrogram &self, ArrayLike x) {
    FiniteArray in(x.object, "x");
    const std::size_t rows = in.count(1), n = in.last();
    const std::size_t frames = self.frameCount(n), width = self.rowFloats();
    // The shape is built from bins() for both kinds of output. The float32 branch sizes its buffer
    // by rowFloats(), so the two must agree there for the array to match its buffer.
    const Shape shape = in.leading(1) + Shape{frames, self.bins()};
    if (self.output() == Spectrogram::Output::complex) {
        ComplexOut out(rows * frames * self.bins());
        {
            Release unlocked;
            self.compute(in.data(), rows, n, out.data);
        }
        return out.finish(shape);
    }
    OutArray out(rows * frames * width);
    {
        Release unlocked;
        self.compute(in.data(), rows, n, out.data());
    }
    return out.finish(shape);
}

nb::tuple spectrogramState(const ArraySpectrogram &s) {
    const Spectrogram::Settings &g = s.settings();
    // The order is that of the parameters of __init__, which __setstate__ fills by position, so
    // change both together. The hop and window length are read from the accessors and not from the
    // optional settings.
    return nb::make_tuple(g.nFft, s.hop(), s.winLength(), spectrogramWindow(s), g.center, g.padMode, g.power);
}

// ---- Frontend

FieldValue fieldValue(const std::string &name, nb::handle v) {
    if (v.is_none()) return FieldValue{};
    // Must precede the int test: Python's bool is a subclass of int, so True would otherwise be
    // stored as the integer 1.
    if (nb::isinstance<nb::bool_>(v)) return FieldValue::of(nb::cast<bool>(v));
    if (nb::isinstance<nb::int_>(v)) return FieldValue::of(nb::cast<long long>(v));
    // Also takes numpy.float64, which derives from Python's float. numpy.float32 does not, and
    // reaches the dtype branch below.
    if (nb::isinstance<nb::float_>(v)) return FieldValue::of(nb::cast<double>(v));
    if (nb::isinstance<nb::str>(v)) return FieldValue::of(nb::cast<std::string>(v));
    // NumPy scalars: integers and floats by their kind.
    if (nb::hasattr(v, "dtype")) {
        const std::string kind = nb::cast<std::string>(v.attr("dtype").attr("kind"));
        if (kind == "b") return FieldValue::of(nb::cast<bool>(nb::bool_(v)));
        if (kind == "i" || kind == "u") return FieldValue::of(nb::cast<long long>(nb::int_(v)));
        if (kind == "f") return FieldValue::of(nb::cast<double>(nb::float_(v)));
    }
    // What is left, such as a list or a dict, is refused with the field's name and the value's
    // type.
    throw nb::type_error((name + " must be a bool, an int, a number, a str or None, not " +
                          nb::cast<std::string>(nb::str(v.type().attr("__name__"))) + ".").c_str());
}

// The reverse of fieldValue, used for the fields property, the repr, pickling and hashing. A value
// given as a NumPy scalar comes back as a plain Python one.
nb::object pythonValue(const FieldValue &v) {
    switch (v.kind) {
    case FieldValue::Kind::none: return nb::none();
    case FieldValue::Kind::boolean: return nb::bool_(v.flag);
    case FieldValue::Kind::integer: return nb::int_(v.integer);
    case FieldValue::Kind::real: return nb::float_(v.real);
    case FieldValue::Kind::text: return nb::str(v.text.c_str());
    }
    return nb::none();
}

Fields fieldsFrom(nb::dict kwargs) {
    Fields out;
    // Python dicts keep insertion order and have unique keys, so the fields arrive in the order
    // written and without duplicates.
    for (auto [k, v] : kwargs) {
        const std::string name = nb::cast<std::string>(k);
        out.emplace_back(name, fieldValue(name, v));
    }
    return out;
}

nb::dict fieldDict(const Fields &fields) {
    nb::dict d;
    for (const auto &[name, value] : fields) d[name.c_str()] = pythonValue(value);
    return d;
}

// The output is a template argument so that each Python method binds its own instantiation and
// shares this body.
template <Frontend::Output output>
Float32Array frontendCompute(ArrayFrontend &self, ArrayLike x) {
    FiniteArray in(x.object, "x");
    const std::size_t rows = in.count(1), n = in.last();
    // The width depends on the output asked for. Two rows of 98 frames at width 80 need 2 * 98 *
    // 80 = 15680 floats and become an array of shape (2, 98, 80).
    const std::size_t k = self.width(output), frames = self.frameCount(n);
    OutArray out(rows * frames * k);
    {
        Release unlocked;
        self.compute(output, in.data(), rows, n, out.data());
    }
    return {out.finish(in.leading(1) + Shape{frames, k})};
}

// A stream's usual call takes a few milliseconds of samples and gives a frame
// or none: for those, releasing the interpreter lock and wrapping a malloc'd
// buffer would cost more than the frames, so the lock is kept and the frames
// are written into a numpy.empty array.  Longer chunks release the lock.
constexpr std::size_t kStreamLockedSamples = std::size_t(1) << 14;

Float32Array streamAccept(ArrayFrontendStream &self, ArrayLike x) {
    // The whole chunk is converted and checked before the stream sees it, so a chunk refused here
    // leaves the stream as it was.
    FiniteArray in(x.object, "x");
    FrontendStream &s = *self.stream;
    const Shape leading = in.leading(1);
    const std::size_t k = s.width(), rows = in.count(1), n = in.last();
    std::size_t frames = 0;
    // The total over all rows decides: two rows of 8000 samples (16000) keep the lock, two rows of
    // 8192 (16384) release it.
    if (rows * n < kStreamLockedSamples) {
        std::optional<NewArray> out;
        // The callback receives the number of frames and returns the memory they are written to.
        // The code after the call reads out, so the callback has to run even when no frame is
        // complete; f is then 0 and the array has an empty frame axis.
        frames = s.accept(leading, in.data(), n, [&](std::size_t f) {
            out.emplace(ArrayFrontendStream::result(leading, f, k));
            return out->data();
        });
        return {std::move(out->object)};
    }
    std::optional<OutArray> out;
    {
        Release unlocked;
        // The lock is released here, so the callback may only allocate plain memory. A NewArray
        // would create a Python object without the lock; the array is made by finish() after the
        // scope ends.
        frames = s.accept(leading, in.data(), n, [&](std::size_t f) {
            out.emplace(rows * f * k);
            return out->data();
        });
    }
    return {out->finish(leading + Shape{frames, k})};
}

// The frames left at the end are a few (the stream holds about a frame of
// samples), so the lock is kept.
Float32Array streamFinish(ArrayFrontendStream &self) {
    FrontendStream &s = *self.stream;
    const std::size_t k = s.width();
    Shape leading;
    std::optional<NewArray> out;
    // leading is passed in empty for the stream to fill. The callback captures it by reference and
    // so reads the value it has when called, which must already be the stream's leading axes.
    s.finish(leading, [&](std::size_t f) {
        out.emplace(ArrayFrontendStream::result(leading, f, k));
        return out->data();
    });
    return {std::move(out->object)};
}

nb::str frontendRepr(const ArrayFrontend &f) {
    std::string text = "Frontend('" + f.profile() + "'";
    // Lists the overrides and leaves out the fields that come from the profile. Values go through
    // repr, so strings appear in quotes: profile 'kaldi' with an override a of 3 reads
    // Frontend('kaldi', a=3).
    for (const auto &[name, value] : f.overrides())
        text += ", " + name + "=" + nb::cast<std::string>(nb::repr(pythonValue(value)));
    return nb::str((text + ")").c_str());
}

}  // namespace

void bindSpectra(nb::module_ &m) {
    nb::register_exception_translator([](const std::exception_ptr &p, void *) {
        try {
            // An exception of another type leaves this function again, and nanobind then offers it
            // to the next translator.
            std::rethrow_exception(p);
        } catch (const FieldTypeError &e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        }
    });

    nb::class_<ArrayRFFT> rfft(m, "RFFT");
    // __setstate__ receives storage without a constructed object, hence the placement new.
    // Equality and hash both rest on n alone, so equal transforms share a hash.
    rfft.def(nb::init<int>(), "n"_a, "Real-input FFT of length n (any n >= 1).")
        .def_prop_ro("n", &RFFT::size)
        .def("forward", &rfftForward, "x"_a, "Forward transform of rows of n samples: complex64 (..., n // 2 + 1).")
        .def("inverse", &rfftInverse, "X"_a, "Inverse (scaled by 1/n) of rows of n // 2 + 1 bins: float32 (..., n).")
        .def("__repr__", [](const ArrayRFFT &f) { return nb::str("RFFT(n={})").format(f.size()); })
        .def("__getstate__", [](const ArrayRFFT &f) { return nb::make_tuple(f.size()); })
        .def("__setstate__", [](ArrayRFFT &f, const std::tuple<int> &s) { new (&f) ArrayRFFT(std::get<0>(s)); })
        .def("__eq__", [](const ArrayRFFT &a, const ArrayRFFT &b) { return a.size() == b.size(); }, nb::is_operator())
        .def("__hash__", [](const ArrayRFFT &a) { return nb::hash(nb::make_tuple("RFFT", a.size())); });

    nb::class_<ArraySpectrogram> spectrogramClass(m, "Spectrogram");
    spectrogramClass.def(
            "__init__",
            [](ArraySpectrogram *self, int nFft, std::optional<int> hop, std::optional<int> win, nb::handle window,
               bool center, std::string padMode, std::optional<double> power) {
                Spectrogram::Settings s;
                s.nFft = nFft;
                s.hopLength = hop;
                s.winLength = win;
                // A string is taken as a window name; anything else must convert to a float array.
                if (nb::isinstance<nb::str>(window)) {
                    s.window = nb::cast<std::string>(window);
                } else {
                    InArray values(window, "window");
                    // InArray already ensures at least one axis, so this refuses two or more. The
                    // values are then copied, and later changes to the caller's array have no
                    // effect.
                    if (values.dims().size() != 1) throw nb::value_error("window must be a 1-D array of window values.");
                    s.windowValues.assign(values.data(), values.data() + values.last());
                }
                s.center = center;
                s.padMode = std::move(padMode);
                s.power = power;
                // nanobind has already allocated the object, so it is constructed in place.
                new (self) ArraySpectrogram(std::move(s));
            },
            "n_fft"_a, "hop_length"_a = nb::none(), "win_length"_a = nb::none(), "window"_a = "hann",
            "center"_a = true, "pad_mode"_a = "constant", "power"_a = nb::none(),
            "One-sided short-time spectrum framed as librosa.stft frames (frames first).")
        .def_prop_ro("n_fft", [](const ArraySpectrogram &s) { return s.settings().nFft; })
        .def_prop_ro("hop_length", &Spectrogram::hop)
        .def_prop_ro("win_length", &Spectrogram::winLength)
        .def("compute", &spectrogramCompute, "x"_a,
             "Spectra of (..., n) signals: (..., frames, n_fft // 2 + 1), complex64 or float32.")
        .def("__repr__",
             [](const ArraySpectrogram &s) {
                 const Spectrogram::Settings &g = s.settings();
                 return nb::str("Spectrogram(n_fft={}, hop_length={}, win_length={}, window={}, center={}, "
                                "pad_mode={}, power={})")
                     .format(g.nFft, s.hop(), s.winLength(), nb::repr(spectrogramWindow(s)), g.center,
                             nb::repr(nb::str(g.padMode.c_str())), g.power);
             })
        .def("__getstate__", &spectrogramState)
        .def("__setstate__",
             [](ArraySpectrogram &self, nb::tuple st) {
                 // Goes through the bound __init__ so that a window saved as a name or as a list
                 // is told apart by the same code. The reference policy makes the cast wrap this
                 // very object and not a copy. Saved window values began as float32, so reading
                 // them back as Python floats and narrowing them again is exact.
                 nb::object init = nb::type<ArraySpectrogram>().attr("__init__");
                 init(nb::cast(&self, nb::rv_policy::reference), st[0], st[1], st[2], st[3], st[4], st[5], st[6]);
             })
        .def("__eq__", [](const ArraySpectrogram &a, const ArraySpectrogram &b) {
            return spectrogramState(a).equal(spectrogramState(b));
        }, nb::is_operator())
        .def("__hash__", [](const ArraySpectrogram &a) {
            nb::tuple st = spectrogramState(a);
            nb::list items;
            // A window given by values appears in the state as a list, which Python cannot hash,
            // so it becomes a tuple first. The other items are used as they are.
            for (nb::handle h : st) items.append(nb::isinstance<nb::list>(h) ? nb::object(nb::tuple(h)) : nb::borrow(h));
            return nb::hash(nb::tuple(items));
        });

    // Has no __init__, so Python code obtains a stream from Frontend.stream().
    nb::class_<ArrayFrontendStream>(m, "FrontendStream")
        .def("accept", &streamAccept, "x"_a,
             "Takes the next samples, (n,) or (..., n) with fixed leading axes; returns the frames they complete.")
        .def("finish", &streamFinish, "Returns the remaining frames (right edge included); the stream starts afresh.")
        .def_prop_ro("output", [](const ArrayFrontendStream &s) { return s.output; })
        .def("__repr__", [](const ArrayFrontendStream &s) { return nb::str("FrontendStream(output={})").format(nb::repr(nb::str(s.output.c_str()))); });

    nb::class_<ArrayFrontend> fe(m, "Frontend");
    fe.def(
          "__init__",
          [](ArrayFrontend *self, const std::string &profile, nb::kwargs fields) {
              new (self) ArrayFrontend(profile, fieldsFrom(fields));
          },
          "profile"_a, "fields"_a, "Feature front-end: a profile ('librosa', 'kaldi', 'whisper', 'python_speech_features') with fields overridden by keyword.")
        .def_prop_ro("profile", &Frontend::profile)
        .def_prop_ro("fields", [](const ArrayFrontend &f) { return fieldDict(f.fields()); })
        .def("power_mel", &frontendCompute<Frontend::Output::powerMel>, "x"_a, "Mel energies: float32 (..., frames, n_mels).")
        .def("log_mel", &frontendCompute<Frontend::Output::logMel>, "x"_a, "Log-mel features: float32 (..., frames, n_mels).")
        .def("mfcc", &frontendCompute<Frontend::Output::mfcc>, "x"_a, "Cepstra: float32 (..., frames, n_mfcc).")
        .def("stream",
             [](const ArrayFrontend &f, const std::string &output) {
                 return ArrayFrontendStream{f.stream(Frontend::outputNamed(output)), output};
             },
             "output"_a, "A stream of 'power_mel', 'log_mel' or 'mfcc' frames.")
        .def("__repr__", &frontendRepr)
        .def("__getstate__", [](const ArrayFrontend &f) { return nb::make_tuple(f.profile(), fieldDict(f.overrides())); })
        .def("__setstate__", [](ArrayFrontend &self, const std::tuple<std::string, nb::dict> &st) {
            // The state holds the profile and the overrides, not the full field list, so the
            // remaining fields are worked out from the profile again on loading.
            new (&self) ArrayFrontend(std::get<0>(st), fieldsFrom(std::get<1>(st)));
        })
        .def("__eq__", [](const ArrayFrontend &a, const ArrayFrontend &b) {
            // Compares the resolved fields and not the overrides: an override that repeats the
            // profile's own value does not make two front-ends differ. The comparison goes by
            // position, so both lists must be in the same order.
            const Fields x = a.fields(), y = b.fields();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (x[i].first != y[i].first || x[i].second != y[i].second) return false;
            return true;
        }, nb::is_operator())
        .def("__hash__", [](const ArrayFrontend &a) {
            nb::list items;
            // Hashes the same resolved fields that __eq__ compares, so that equal front-ends get
            // equal hashes.
            for (const auto &[name, value] : a.fields()) items.append(nb::make_tuple(name, pythonValue(value)));
            return nb::hash(nb::tuple(items));
        });
}
