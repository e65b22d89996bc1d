// convert.h - float vectors and frame matrices from buffers.
//
// The list interface takes float-vector parameters as any sequence of numbers
// (element by element through float()).  An object that exports a 1-D buffer
// of native float32 or float64 numbers (a NumPy array, array.array, a
// memoryview; any stride) is read directly instead, and a 2-D one for a frame
// matrix.  The values are those of the element path: float32 as is, float64
// rounded to the nearest float, exactly as float() followed by a conversion
// to single precision does.  Every other object (other formats, other
// dimensions, non-buffers) takes the element path with its results and
// errors.
//
// Every source file of the module that binds a float vector includes this
// header before the standard vector casters are used, so the whole module
// has one caster for each type.
//
// Memory.  The conversions below let std::bad_alloc out rather than follow
// the binding library's casters, which are noexcept (a failed allocation
// there ends the process): the call's exception handling turns it into
// MemoryError, and the arguments converted so far are released as usual.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "narrow.h"

namespace varelo::module {

// A readable buffer of native float32 or float64 numbers, released with the
// object.
class FloatBuffer {
public:
    // Takes the buffer of obj when it is one of ndim dimensions with a float
    // format; otherwise valid() is false and no Python error is left.
    FloatBuffer(PyObject *obj, int ndim) {
        if (!PyObject_CheckBuffer(obj)) return;
        if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return;
        }
        held = true;
        const char *f = view.format ? view.format : "B";
        if (*f == '@' || *f == '=' || *f == '<') ++f;  // native little-endian
        if (view.ndim != ndim || f[1] != '\0') return;
        if (*f == 'f' && view.itemsize == 4) kind = 4;
        else if (*f == 'd' && view.itemsize == 8) kind = 8;
    }
    ~FloatBuffer() {
        if (held) PyBuffer_Release(&view);
    }
    FloatBuffer(const FloatBuffer &) = delete;
    FloatBuffer &operator=(const FloatBuffer &) = delete;

    bool valid() const { return kind != 0; }
    std::size_t extent(int axis) const { return static_cast<std::size_t>(view.shape[axis]); }

    // True when the elements along axis are contiguous float32.
    bool packed(int axis) const { return kind == 4 && view.strides[axis] == 4; }
    const float *at(Py_ssize_t start) const {
        return reinterpret_cast<const float *>(static_cast<const char *>(view.buf) + start);
    }

    // count elements along axis from byte offset start into out.
    void read(Py_ssize_t start, int axis, std::size_t count, float *out) const {
        const char *p = static_cast<const char *>(view.buf) + start;
        const Py_ssize_t stride = view.strides[axis];
        if (kind == 4 && stride == 4) {
            std::memcpy(out, p, count * sizeof(float));
        } else if (kind == 4) {
            for (std::size_t i = 0; i < count; ++i, p += stride) std::memcpy(out + i, p, sizeof(float));
        } else {
            narrowDoubles(p, stride, count, out);
        }
    }
    Py_ssize_t rowStart(std::size_t row) const { return view.strides[0] * static_cast<Py_ssize_t>(row); }

private:
    Py_buffer view{};
    bool held = false;
    int kind = 0;
};

}  // namespace varelo::module

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

// The element path of a list caster, written out so that std::bad_alloc
// leaves it (see Memory above); the same conversions and refusals.
template <class List, class Entry>
bool varelo_sequence_from_python(List &value, handle src, uint32_t flags, cleanup_list *cleanup) {
    size_t size;
    PyObject *temp;
    PyObject **o = seq_get(src.ptr(), &size, &temp);
    struct Release {
        PyObject *p;
        ~Release() { Py_XDECREF(p); }
    } release{temp};
    value.clear();
    if (!o) return false;
    value.reserve(size);
    make_caster<Entry> caster;
    flags = flags_for_local_caster<Entry>(flags);
    for (size_t i = 0; i < size; ++i) {
        if (!caster.from_python(o[i], flags, cleanup) || !caster.template can_cast<Entry>()) return false;
        value.push_back(caster.operator cast_t<Entry>());
    }
    return true;
}

// A float vector: a 1-D float buffer first, then the sequence path.
template <> struct type_caster<std::vector<float>> : list_caster<std::vector<float>, float> {
    // May throw std::bad_alloc (see Memory above).
    bool from_python(handle src, uint32_t flags, cleanup_list *cleanup) {
        {
            varelo::module::FloatBuffer buffer(src.ptr(), 1);
            if (buffer.valid()) {
                if (buffer.packed(0)) {
                    value.assign(buffer.at(0), buffer.at(0) + buffer.extent(0));
                    return true;
                }
                value.resize(buffer.extent(0));
                buffer.read(0, 0, value.size(), value.data());
                return true;
            }
        }
        return varelo_sequence_from_python<std::vector<float>, float>(value, src, flags, cleanup);
    }
};

// A frame matrix: a 2-D float buffer first (one row per frame), then the
// sequence path, whose rows may in turn be buffers.
template <>
struct type_caster<std::vector<std::vector<float>>> : list_caster<std::vector<std::vector<float>>, std::vector<float>> {
    // May throw std::bad_alloc (see Memory above).
    bool from_python(handle src, uint32_t flags, cleanup_list *cleanup) {
        {
            varelo::module::FloatBuffer buffer(src.ptr(), 2);
            if (buffer.valid()) {
                value.assign(buffer.extent(0), std::vector<float>(buffer.extent(1)));
                for (std::size_t r = 0; r < value.size(); ++r)
                    buffer.read(buffer.rowStart(r), 1, value[r].size(), value[r].data());
                return true;
            }
        }
        return varelo_sequence_from_python<std::vector<std::vector<float>>, std::vector<float>>(value, src, flags,
                                                                                                 cleanup);
    }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
