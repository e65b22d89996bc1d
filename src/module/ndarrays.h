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
// from the array's own fields: the general path costs about a microsecond a
// call, which a stream of 10 ms chunks would pay thousands of times.
//
// Out: a float32 array that owns the buffer the class layer wrote into (a
// capsule frees it with the array), so results are never copied; or, for
// small results written while the interpreter lock is held, a fresh NumPy
// array made by NumPy's C API and written in place (no capsule and no
// buffer view for NumPy to wrap, so no objects for the garbage collector to
// track).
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

#include "finite.h"
#include "narrow.h"

namespace varelo::module {

namespace nb = nanobind;

using Shape = std::vector<std::size_t>;

// NumPy's array and dtype objects as NumPy's C API macros read them
// (PyArray_DATA, PyArray_NDIM, PyArray_DIMS, PyArray_DESCR, PyArray_FLAGS,
// descr->type_num and ->byteorder): this layout is part of NumPy's ABI, the
// same in NumPy 1.x and 2.x.  Only the leading fields are described.
namespace numpy_abi {
struct Descr {
    PyObject_HEAD
    PyTypeObject *typeobj;
    char kind, type, byteorder, flags;
    int type_num;
};
struct Array {
    PyObject_HEAD
    char *data;
    int nd;
    Py_ssize_t *dimensions, *strides;
    PyObject *base;
    Descr *descr;
    int flags;
};
constexpr int kFloat32 = 11;  // NPY_FLOAT
constexpr int kCContiguous = 0x1, kAligned = 0x100;
// The most axes an array has (NPY_MAXDIMS of NumPy 2; NumPy 1 allows 32).
constexpr std::size_t kMaxAxes = 64;
}  // namespace numpy_abi

inline nb::builtin_exception tooManyAxes() {
    return nb::value_error("arrays of more than 64 axes are not supported.");
}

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
        if (!viewFloat32(obj) && !nb::try_cast(obj, array, false)) {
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
        if (!held.is_valid()) {
            pointer = array.data();
            for (std::size_t i = 0; i < array.ndim(); ++i) addAxis(array.shape(i));
        }
        if (nd < minAxes)
            throw nb::type_error((std::string(name) + " must have at least " + std::to_string(minAxes) +
                                  (minAxes == 1 ? " axis" : " axes") + ", not " + std::to_string(nd) + ".")
                                     .c_str());
    }
    InArray(const InArray &) = delete;
    InArray &operator=(const InArray &) = delete;

    Shape dims() const { return Shape(axes, axes + nd); }
    // The axes before the last k.
    Shape leading(std::size_t k) const { return Shape(axes, axes + (nd - k)); }
    // Elements in the axes before the last k.
    std::size_t count(std::size_t k) const {
        std::size_t c = 1;
        for (std::size_t i = 0; i + k < nd; ++i) c *= axes[i];
        return c;
    }
    std::size_t last(std::size_t k = 0) const { return axes[nd - 1 - k]; }
    const float *data() const { return pointer; }

private:
    // Reads obj in place when it is a C-contiguous, aligned numpy.ndarray
    // (the exact type: subclasses may define their own conversions) of
    // native float32, from its own fields; anything else takes the general
    // path.  A buffer view would do too, but costs more than a short stream
    // chunk's frames.
    bool viewFloat32(nb::handle obj) {
        static PyObject *ndarray = nb::object(nb::module_::import_("numpy").attr("ndarray")).release().ptr();  // kept for the process
        if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject *>(ndarray)) return false;
        namespace abi = numpy_abi;
        const auto *head = reinterpret_cast<const abi::Array *>(obj.ptr());
        const char order = head->descr->byteorder;
        const bool native = order == '=' || order == '|' || order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? '<' : '>');
        if (head->descr->type_num != abi::kFloat32 || !native || (head->flags & abi::kCContiguous) == 0 ||
            (head->flags & abi::kAligned) == 0)
            return false;
        pointer = reinterpret_cast<const float *>(head->data);
        for (int i = 0; i < head->nd; ++i) addAxis(static_cast<std::size_t>(head->dimensions[i]));
        // A reference held for the call, as a buffer view would hold one:
        // NumPy then refuses to resize the array under it.
        held = nb::borrow(obj);
        return true;
    }

    nb::ndarray<const float, nb::c_contig, nb::device::cpu> array;
    nb::object held;  // the array read in place, if it was
    const float *pointer = nullptr;
    // The axes, kept in place: a stream's short calls would otherwise
    // allocate them at every call.
    std::size_t axes[numpy_abi::kMaxAxes] = {};
    std::size_t nd = 0;
    void addAxis(std::size_t length) {
        if (nd == numpy_abi::kMaxAxes) throw tooManyAxes();
        axes[nd++] = length;
    }
};

// NumPy's array constructor, from the table of its C API that NumPy's own
// import_array reads (the _ARRAY_API capsule of its multiarray module).
// Entries 2, 45 and 94 are PyArray_Type, PyArray_DescrFromType and
// PyArray_NewFromDescr, fixed by NumPy's ABI.  Empty when the table cannot
// be read: callers then call numpy.empty.
struct NumpyApi {
    PyTypeObject *arrayType = nullptr;
    PyObject *(*descrFromType)(int) = nullptr;
    PyObject *(*newFromDescr)(PyTypeObject *, PyObject *, int, const Py_ssize_t *, const Py_ssize_t *, void *, int,
                              PyObject *) = nullptr;

    static const NumpyApi &get() {
        static const NumpyApi api = load();  // made once, with the interpreter lock held
        return api;
    }

private:
    static NumpyApi load() {
        NumpyApi api;
        PyObject *module = PyImport_ImportModule("numpy._core._multiarray_umath");
        if (!module) {
            PyErr_Clear();
            module = PyImport_ImportModule("numpy.core._multiarray_umath");
        }
        PyObject *capsule = module ? PyObject_GetAttrString(module, "_ARRAY_API") : nullptr;
        Py_XDECREF(module);
        void **table = capsule && PyCapsule_CheckExact(capsule)
                           ? static_cast<void **>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)))
                           : nullptr;
        Py_XDECREF(capsule);  // the table lives as long as NumPy, loaded for the process
        PyErr_Clear();
        if (table && table[2] && table[45] && table[94]) {
            api.arrayType = static_cast<PyTypeObject *>(table[2]);
            api.descrFromType = reinterpret_cast<PyObject *(*)(int)>(table[45]);
            api.newFromDescr = reinterpret_cast<decltype(api.newFromDescr)>(table[94]);
        }
        return api;
    }
};

// A fresh float32 NumPy array of the given shape and its data, for results
// written while the interpreter lock is held.
class NewArray {
public:
    explicit NewArray(const Shape &shape) : NewArray(shape.data(), shape.size()) {}
    // The shape's nd axes at axes.
    NewArray(const std::size_t *axes, std::size_t nd) {
        if (nd > numpy_abi::kMaxAxes) throw tooManyAxes();
        const NumpyApi &api = NumpyApi::get();
        if (api.newFromDescr) {
            Py_ssize_t dims[numpy_abi::kMaxAxes];
            for (std::size_t i = 0; i < nd; ++i) dims[i] = static_cast<Py_ssize_t>(axes[i]);
            PyObject *descr = api.descrFromType(numpy_abi::kFloat32);
            // The constructor takes over the descriptor's reference.
            object = descr ? nb::steal(api.newFromDescr(api.arrayType, descr, static_cast<int>(nd), dims, nullptr,
                                                        nullptr, 0, nullptr))
                           : nb::object();
        } else {
            static PyObject *empty = nb::object(nb::module_::import_("numpy").attr("empty")).release().ptr();  // kept for the process
            static PyObject *float32 = nb::module_::import_("numpy").attr("dtype")("float32").release().ptr();
            nb::object dims = tupleOf(Shape(axes, axes + nd));
            PyObject *args[] = {dims.ptr(), float32};
            object = nb::steal(PyObject_Vectorcall(empty, args, 2, nullptr));
        }
        if (!object.is_valid()) throw nb::python_error();
        buffer = reinterpret_cast<float *>(reinterpret_cast<numpy_abi::Array *>(object.ptr())->data);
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

using varelo::dsp::allFinite;

// The refusal of an input that holds NaN or an infinity.
inline std::invalid_argument notFinite(const char *name) {
    return std::invalid_argument(std::string(name) + " must be finite everywhere.");
}

// Refuses an input holding NaN or an infinity.
inline void requireFinite(const InArray &in, const char *name) {
    const std::size_t n = in.count(0);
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
