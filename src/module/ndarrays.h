// ndarrays.h - float32 arrays in and out for varelo_dsp_py.arrays.
//
// In: anything numpy.asarray turns into real floating-point data.  float32
// that is already C-contiguous is read in place; narrower floats are widened
// exactly; float64 is rounded to nearest exactly as float() followed by a
// single-precision conversion does (wider types pass through float64 first,
// as float() would).  Integer, boolean, complex,
// object and text data are refused with a TypeError naming the dtype: audio
// is never rescaled silently.
//
// A C-contiguous native float32 numpy.ndarray, the usual input, is read
// through the buffer protocol: the general path costs about a microsecond a
// call, which a stream of 10 ms chunks would pay thousands of times.
//
// Out: a float32 array that owns the buffer the class layer wrote into (a
// capsule frees it with the array), so results are never copied; or, for
// small results written while the interpreter lock is held, a fresh
// numpy.empty array written in place (no capsule and no buffer view for
// NumPy to wrap, so no objects for the garbage collector to track).
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <optional>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "narrow.h"

namespace varelo::module {

namespace nb = nanobind;

using Shape = std::vector<std::size_t>;

// A float buffer that becomes a float32 array.
class OutArray {
public:
    // Whether the buffer starts as zeros: only for writers that add into it;
    // the others write every element, and zeroing a large buffer first would
    // cost a pass over memory.
    enum Fill { zeros, written };

    explicit OutArray(std::size_t count, Fill fill = written)
        : buffer(static_cast<float *>(fill == zeros ? std::calloc(count ? count : 1, sizeof(float))
                                                    : std::malloc((count ? count : 1) * sizeof(float))),
                 &std::free) {
        if (!buffer) throw std::bad_alloc();
    }
    // Takes over an array the class layer allocated with malloc or calloc.
    explicit OutArray(float *owned) : buffer(owned, &std::free) {}

    float *data() const { return buffer.get(); }

    // The array of the given shape over the buffer, which it now owns.
    nb::object finish(const Shape &shape) {
        nb::capsule owner(buffer.get(), [](void *p) noexcept { std::free(p); });
        float *data = buffer.release();
        return nb::ndarray<nb::numpy, float>(data, shape.size(), shape.data(), owner).cast();
    }

private:
    std::unique_ptr<float, decltype(&std::free)> buffer;
};

// A C-contiguous float32 array read in place; rows are its last axis.
class InArray {
public:
    // name is the parameter's, for messages; minAxes the axes it needs.
    InArray(nb::handle obj, const char *name, std::size_t minAxes = 1) {
        using Exact = nb::ndarray<const float, nb::c_contig, nb::device::cpu>;
        if (viewFloat32(obj)) {
            pointer = static_cast<const float *>(view.buf);
            for (int i = 0; i < view.ndim; ++i) shape.push_back(static_cast<std::size_t>(view.shape[i]));
        } else if (!nb::try_cast(obj, array, false)) {
            nb::module_ np = nb::module_::import_("numpy");
            nb::object converted = np.attr("asarray")(obj);
            nb::object dtype = converted.attr("dtype");
            if (nb::cast<std::string>(dtype.attr("kind")) != "f")
                throw nb::type_error((std::string(name) + " must hold real floating-point numbers, not " +
                                      nb::cast<std::string>(nb::str(dtype)) + " data.")
                                         .c_str());
            const int itemsize = nb::cast<int>(dtype.attr("itemsize"));
            if (itemsize < 8) {
                // Narrower floats are exact in float32.
                array = nb::cast<Exact>(np.attr("ascontiguousarray")(converted, np.attr("float32")));
            } else {
                // Rounded here, element by element as the list interface
                // does; wider types first become float64, as float() would.
                if (itemsize > 8) converted = converted.attr("astype")(np.attr("float64"));
                auto wide = nb::cast<nb::ndarray<const double, nb::c_contig, nb::device::cpu>>(
                    np.attr("ascontiguousarray")(converted, np.attr("float64")));  // native order too
                const std::size_t n = wide.size();
                OutArray narrow(n);
                narrowDoubles(reinterpret_cast<const char *>(wide.data()), sizeof(double), n, narrow.data());
                Shape dims;
                for (std::size_t i = 0; i < wide.ndim(); ++i) dims.push_back(wide.shape(i));
                array = nb::cast<Exact>(narrow.finish(dims));
            }
        }
        if (!viewed) {
            pointer = array.data();
            for (std::size_t i = 0; i < array.ndim(); ++i) shape.push_back(array.shape(i));
        }
        if (shape.size() < minAxes)
            throw nb::type_error((std::string(name) + " must have at least " + std::to_string(minAxes) +
                                  (minAxes == 1 ? " axis" : " axes") + ", not " + std::to_string(shape.size()) + ".")
                                     .c_str());
    }
    ~InArray() {
        if (viewed) PyBuffer_Release(&view);
    }
    InArray(const InArray &) = delete;
    InArray &operator=(const InArray &) = delete;

    const Shape &dims() const { return shape; }
    // The axes before the last k.
    Shape leading(std::size_t k) const { return Shape(shape.begin(), shape.end() - static_cast<std::ptrdiff_t>(k)); }
    // Elements in the axes before the last k.
    std::size_t count(std::size_t k) const {
        std::size_t c = 1;
        for (std::size_t i = 0; i + k < shape.size(); ++i) c *= shape[i];
        return c;
    }
    std::size_t last(std::size_t k = 0) const { return shape[shape.size() - 1 - k]; }
    const float *data() const { return pointer; }

private:
    // Holds the view of obj when it is a C-contiguous numpy.ndarray (the
    // exact type: subclasses may define their own conversions) of native
    // float32; anything else takes the general path.
    bool viewFloat32(nb::handle obj) {
        static PyObject *ndarray = nb::object(nb::module_::import_("numpy").attr("ndarray")).release().ptr();  // kept for the process
        if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject *>(ndarray)) return false;
        if (PyObject_GetBuffer(obj.ptr(), &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
            PyErr_Clear();  // not contiguous: converted below
            return false;
        }
        viewed = true;
        if (view.itemsize == 4 && view.format && std::strcmp(view.format, "f") == 0) return true;
        PyBuffer_Release(&view);
        viewed = false;
        return false;
    }

    nb::ndarray<const float, nb::c_contig, nb::device::cpu> array;
    Py_buffer view{};
    bool viewed = false;
    const float *pointer = nullptr;
    Shape shape;
};

// A fresh float32 numpy.empty array of the given shape and its data, for
// results written while the interpreter lock is held.
class NewArray {
public:
    explicit NewArray(const Shape &shape) : NewArray(tupleOf(shape)) {}
    // dims: a tuple of ints, the shape.
    explicit NewArray(nb::handle dims) {
        static PyObject *empty = nb::object(nb::module_::import_("numpy").attr("empty")).release().ptr();  // kept for the process
        static PyObject *float32 =
            nb::module_::import_("numpy").attr("dtype")("float32").release().ptr();
        PyObject *args[] = {dims.ptr(), float32};
        object = nb::steal(PyObject_Vectorcall(empty, args, 2, nullptr));
        if (!object.is_valid()) throw nb::python_error();
        // The data pointer follows the object header in every NumPy array
        // (the layout NumPy's C API reads in PyArray_DATA, fixed by its ABI).
        // A buffer view would do, at two allocations kept with the array.
        struct ArrayHead {
            PyObject_HEAD
            char *data;
        };
        buffer = reinterpret_cast<float *>(reinterpret_cast<ArrayHead *>(object.ptr())->data);
    }

    static nb::object tupleOf(const Shape &shape) {
        nb::object dims = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
        if (!dims.is_valid()) throw nb::python_error();
        for (std::size_t i = 0; i < shape.size(); ++i) {
            PyObject *axis = PyLong_FromSize_t(shape[i]);
            if (!axis) throw nb::python_error();
            PyTuple_SET_ITEM(dims.ptr(), static_cast<Py_ssize_t>(i), axis);
        }
        return dims;
    }

    float *data() const { return buffer; }
    nb::object object;

private:
    float *buffer = nullptr;
};

inline Shape operator+(Shape a, const Shape &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parameter and result types whose only role is how the signatures that
// Python's help shows name them: anything numpy.asarray accepts in, a
// float32 array out.
struct ArrayLike {
    nb::handle object;
};
struct Float32Array {
    nb::object object;
};

// Whether n floats at data hold no NaN and no infinity (all exponent bits
// set).  The bits are tested in blocks, so the test vectorises and stops
// soon after the first bad block.
inline bool allFinite(const float *data, std::size_t n) {
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t stop = start + kBlock < n ? start + kBlock : n;
        std::uint32_t any = 0;
        for (std::size_t i = start; i < stop; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, data + i, sizeof bits);
            any |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (any != 0) return false;
    }
    return true;
}

// The refusal of an input that holds NaN or an infinity.
inline std::invalid_argument notFinite(const char *name) {
    return std::invalid_argument(std::string(name) + " must be finite everywhere.");
}

// Refuses an input holding NaN or an infinity.
inline void requireFinite(const InArray &in, const char *name) {
    std::size_t n = 1;
    for (std::size_t d : in.dims()) n *= d;
    bool finite;
    {
        // Releasing the lock costs more than scanning a short input.
        std::optional<nb::gil_scoped_release> unlocked;
        if (n >= (std::size_t(1) << 16)) unlocked.emplace();
        finite = allFinite(in.data(), n);
    }
    if (!finite) throw nb::value_error(notFinite(name).what());
}

// An input array of a transform: read in place, finite everywhere.
struct FiniteArray : InArray {
    FiniteArray(nb::handle obj, const char *name, std::size_t minAxes = 1) : InArray(obj, name, minAxes) {
        requireFinite(*this, name);
    }
};

}  // namespace varelo::module

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <> struct type_caster<varelo::module::ArrayLike> {
    NB_TYPE_CASTER(varelo::module::ArrayLike, const_name("numpy.typing.ArrayLike"))
    bool from_python(handle src, uint32_t, cleanup_list *) noexcept {
        value.object = src;
        return true;
    }
    static handle from_cpp(const varelo::module::ArrayLike &v, rv_policy, cleanup_list *) noexcept {
        return v.object.inc_ref();
    }
};

template <> struct type_caster<varelo::module::Float32Array> {
    NB_TYPE_CASTER(varelo::module::Float32Array, const_name("numpy.typing.NDArray[numpy.float32]"))
    bool from_python(handle src, uint32_t, cleanup_list *) noexcept {
        value.object = borrow(src);
        return true;
    }
    static handle from_cpp(const varelo::module::Float32Array &v, rv_policy, cleanup_list *) noexcept {
        return v.object.inc_ref();
    }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
