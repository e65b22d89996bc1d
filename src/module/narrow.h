// narrow.h - float64 to float32, the one conversion of both faces.
//
// A double becomes the nearest float (ties to even), exactly what float()
// followed by a single-precision conversion gives in the list interface, so
// a NumPy float64 array and a list of Python floats give the same samples.
// The doubles may sit at any byte stride (a buffer's elements) and need no
// alignment.
#pragma once

#include <cstddef>
#include <cstring>

namespace varelo::module {

inline void narrowDoubles(const char *src, std::ptrdiff_t stride, std::size_t count, float *out) {
    for (std::size_t i = 0; i < count; ++i, src += stride) {
        double d;
        std::memcpy(&d, src, sizeof d);
        out[i] = static_cast<float>(d);
    }
}

}  // namespace varelo::module
