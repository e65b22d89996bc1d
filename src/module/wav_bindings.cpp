// wav_bindings.cpp - read_wav and write_wav: NumPy float32 arrays in and out
// of the class layer's WAV functions.  std::invalid_argument becomes
// ValueError as everywhere; a FileError becomes OSError(errno, reason, path),
// which Python narrows to FileNotFoundError, PermissionError, ... by errno.
#include "wav_bindings.h"

#include <filesystem>
#include <utility>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include "ndarrays.h"
#include "wav.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace wav = varelo::dsp::wav;

using SampleArray = nb::ndarray<nb::numpy, float, nb::ndim<2>>;
using varelo::module::ArrayLike;
using varelo::module::Float32Array;
using varelo::module::InArray;

// The samples as a (frames, channels) array that owns them.
static Float32Array toArray(wav::Audio &&audio) {
    auto *owned = new std::vector<float>(std::move(audio.samples));
    nb::capsule owner(owned, [](void *p) noexcept { delete static_cast<std::vector<float> *>(p); });
    const std::size_t shape[2] = {audio.frames, static_cast<std::size_t>(audio.channels)};
    return {SampleArray(owned->data(), 2, shape, owner).cast()};
}

void bindWavIO(nb::module_ &arrays) {
    nb::register_exception_translator([](const std::exception_ptr &p, void *) {
        try {
            std::rethrow_exception(p);
        } catch (const wav::FileError &e) {
            nb::object error = nb::handle(PyExc_OSError)(e.errnum(), e.reason(), e.path());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });

    arrays.def(
        "read_wav",
        [](const std::filesystem::path &path) {
            wav::Audio audio;
            {
                nb::gil_scoped_release unlocked;
                audio = wav::read(path.string());
            }
            const int rate = audio.sampleRate;
            return std::make_pair(toArray(std::move(audio)), rate);
        },
        "path"_a,
        "Reads a WAV file. Returns (samples, sample_rate), samples a float32 array of shape (frames, channels).\n\n"
        "Integer PCM of 8, 16, 24 or 32 bits is scaled to [-1, 1); 32- and 64-bit float samples are returned as\n"
        "stored (narrowed to float32).  Raises ValueError for a format that cannot be read and OSError for a\n"
        "file that cannot.");

    arrays.def(
        "write_wav",
        [](const std::filesystem::path &path, ArrayLike samples, long long sampleRate, int bits) {
            InArray in(samples.object, "samples");
            std::vector<int64_t> shape(in.dims().begin(), in.dims().end());
            nb::gil_scoped_release unlocked;
            wav::write(path.string(), in.data(), shape.size(), shape.data(), sampleRate, bits);
        },
        "path"_a, "samples"_a, "sample_rate"_a, "bits"_a = 16,
        "Writes samples, shape (frames,) or (frames, channels), as integer PCM of 8, 16, 24 or 32 bits.\n\n"
        "Samples are quantised by x * 2**(bits-1), halves rounded away from zero, values at or beyond +-1\n"
        "clipped.  Raises ValueError for unusable arguments and OSError when the file cannot be written.");
}
