// wav_bindings.cpp - wav_info, read_wav, wav_blocks and write_wav: paths and
// binary file objects in, NumPy arrays in and out of the class layer's WAV
// reader and writer.  std::invalid_argument becomes ValueError as everywhere;
// a FileError becomes OSError(errno, reason, path), which Python narrows to
// FileNotFoundError, PermissionError, ... by errno.  An exception raised by a
// file object's own methods reaches the caller unchanged.
//
// The interpreter lock is released while a file is parsed, decoded or
// encoded; a file object's methods are called with it taken back.  Samples
// are decoded straight into the buffer the returned array owns.
#include "wav_bindings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "ndarrays.h"
#include "wav.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace wav = varelo::dsp::wav;

using varelo::module::InArray;

namespace {

// A binary file object as a byte stream.  Its methods run with the lock
// taken back; an exception they raise is kept and the stream reports EIO.
struct PyStream {
    // Holding this reference keeps the Python object alive for as long as the stream exists,
    // including while the interpreter lock is released.
    nb::object file;
    // The first exception raised by a method of the file, parked here because it can't travel
    // through the read and write callbacks, which report failure only by their return value. guard
    // raises it again.
    std::optional<nb::python_error> error;

    // Runs one callback body under the interpreter lock. Callbacks arrive on a thread that has let
    // the lock go, so no Python object may be touched before the acquire below. Any exception
    // becomes the return value -1 with errno set.
    template <class F>
    long long call(F &&f) {
        nb::gil_scoped_acquire locked;
        try {
            return f();
        } catch (nb::python_error &e) {
            // Only the first failure is kept: if a later call fails as well, the caller still sees
            // the exception that started it.
            if (!error) error.emplace(std::move(e));
        } catch (const std::exception &e) {
            // Reached for C++ exceptions such as a failed nb::cast, for instance when tell()
            // returns something that isn't an integer. Setting a Python error and then
            // default-constructing python_error captures it, so guard handles both kinds alike.
            if (!error) {
                PyErr_SetString(PyExc_TypeError, e.what());
                error.emplace();
            }
        }
        errno = EIO;
        return -1;
    }

    // Returns the number of bytes placed in buf, which is below n only when the file ran out, or
    // -1 on an exception. With n = 10 and a first chunk of 4 bytes, the second request is for 6.
    static long long read(void *ctx, void *buf, std::size_t n) {
        auto *s = static_cast<PyStream *>(ctx);
        return s->call([&]() -> long long {
            // Raw streams may return fewer bytes than asked before the end.
            std::size_t done = 0;
            while (done < n) {
                nb::object chunk = s->file.attr("read")(n - done);
                if (chunk.is_none()) break;
                char *data = nullptr;
                Py_ssize_t size = 0;
                // Rejects anything but a bytes object with a Python TypeError, as when the file
                // was opened in text mode. data points into chunk, so it is valid only until chunk
                // is dropped at the end of this pass.
                if (PyBytes_AsStringAndSize(chunk.ptr(), &data, &size) != 0) throw nb::python_error();
                if (size <= 0) break;
                // A file object may hand back more than was asked for; the surplus is dropped so
                // that the copy can't run past the end of buf.
                if (static_cast<std::size_t>(size) > n - done) size = static_cast<Py_ssize_t>(n - done);
                std::memcpy(static_cast<char *>(buf) + done, data, static_cast<std::size_t>(size));
                done += static_cast<std::size_t>(size);
            }
            return static_cast<long long>(done);
        });
    }

    static long long write(void *ctx, const void *buf, std::size_t n) {
        auto *s = static_cast<PyStream *>(ctx);
        return s->call([&]() -> long long {
            std::size_t done = 0;
            while (done < n) {
                // Wraps the unwritten rest of buf without copying it. PyBUF_READ makes the view
                // read-only, which is why casting away const is acceptable here.
                nb::object view = nb::steal(PyMemoryView_FromMemory(
                    const_cast<char *>(static_cast<const char *>(buf)) + done, static_cast<Py_ssize_t>(n - done),
                    PyBUF_READ));
                if (!view.is_valid()) throw nb::python_error();
                nb::object put = s->file.attr("write")(view);
                // Buffered streams return None or the whole length.
                std::size_t wrote = put.is_none() ? n - done : nb::cast<std::size_t>(put);
                // A stream that accepts nothing would keep this loop spinning, so it ends with a
                // short count instead.
                if (wrote == 0) break;
                // Keeps done from passing n when write() reports more than it was given; otherwise
                // n - done would wrap around to a huge unsigned value.
                if (wrote > n - done) wrote = n - done;
                done += wrote;
            }
            return static_cast<long long>(done);
        });
    }

    static int seek(void *ctx, long long offset) {
        auto *s = static_cast<PyStream *>(ctx);
        return s->call([&]() -> long long {
            s->file.attr("seek")(offset, 0);
            return 0;
        }) == 0 ? 0 : -1;
    }

    // Finds the length by seeking to the end (whence 2) and asking for the position. The file is
    // left at its end, so reading from elsewhere needs a seek first.
    static long long size(void *ctx) {
        auto *s = static_cast<PyStream *>(ctx);
        return s->call([&]() -> long long {
            s->file.attr("seek")(0, 2);
            return nb::cast<long long>(s->file.attr("tell")());
        });
    }

    // The returned callbacks carry the raw address of this object, so it must neither move nor be
    // destroyed while they are in use. Source and OpenWav therefore hold it through a unique_ptr.
    WaveIO io() { return WaveIO{this, &PyStream::read, &PyStream::write, &PyStream::seek, &PyStream::size}; }

    // Runs f, which may fail because a method of the file raised: that
    // exception is the one raised.
    template <class F>
    auto guard(F &&f) -> decltype(f()) {
        try {
            return f();
        } catch (...) {
            // Must run with the interpreter lock held, since it handles Python exception objects.
            // Callers release the lock inside f, so unwinding has already taken it back by now.
            // Clearing error leaves the stream usable for a later call.
            if (error) {
                nb::python_error e = std::move(*error);
                error.reset();
                throw e;
            }
            throw;
        }
    }
};

// A path (str or os.PathLike) or, when the object has all the methods
// named, a binary file object.
struct Source {
    // sourceOf fills exactly one of path and stream; callers test stream to tell the two cases
    // apart. name is set in both.
    std::optional<std::string> path;
    std::unique_ptr<PyStream> stream;
    std::string name;
};

// Sorts the argument without opening anything. methods lists what a file object must offer, and
// use is the same list worded for the error message.
Source sourceOf(nb::handle file, std::initializer_list<const char *> methods, const char *use) {
    Source src;
    nb::module_ os = nb::module_::import_("os");
    // Paths are tested first, so an object with __fspath__ counts as a path even if it also has
    // read or write. os.fsdecode brings str, bytes and PathLike to one str form.
    if (nb::isinstance<nb::str>(file) || nb::hasattr(file, "__fspath__") || nb::isinstance<nb::bytes>(file)) {
        src.path = nb::cast<std::string>(os.attr("fsdecode")(file));
        src.name = *src.path;
        return src;
    }
    for (const char *m : methods)
        if (!nb::hasattr(file, m))
            throw nb::type_error((std::string("file must be a path or a binary file object with ") + use +
                                  ", not " + nb::cast<std::string>(nb::str(file.type().attr("__name__"))) + ".")
                                     .c_str());
    src.stream = std::make_unique<PyStream>();
    src.stream->file = nb::borrow(file);
    nb::object name = nb::getattr(file, "name", nb::none());
    // The name attribute isn't necessarily a str: a file opened from a descriptor has an int
    // there, and BytesIO has none at all. Such objects are named by their repr.
    src.name = nb::isinstance<nb::str>(name) ? nb::cast<std::string>(name) : nb::cast<std::string>(nb::repr(file));
    return src;
}

// An open reader over a source, with the stream it reads kept alive.
struct OpenWav {
    // Declared before reader so that it is destroyed after it, because the reader's callbacks
    // point into this object. Being on the heap, it keeps its address when an OpenWav is moved.
    std::unique_ptr<PyStream> stream;
    std::unique_ptr<wav::Reader> reader;
    // One read at a time: a WavBlocks may be advanced from several threads.
    // Taken after the interpreter lock is let go, so that a thread waiting
    // here never holds what the reading thread's file object needs.
    std::unique_ptr<std::mutex> busy = std::make_unique<std::mutex>();

    template <class F>
    auto run(F &&f) -> decltype(f()) {
        // Locals are destroyed in reverse order, so the mutex is unlocked before the interpreter
        // lock is taken back. The opposite order could deadlock: one thread waiting for the
        // interpreter lock while holding busy, another needing busy to finish.
        auto unlocked = [&] {
            nb::gil_scoped_release released;
            std::lock_guard<std::mutex> one(*busy);
            return f();
        };
        return stream ? stream->guard(unlocked) : unlocked();
    }
};

OpenWav openWav(nb::handle file) {
    OpenWav w;
    Source src = sourceOf(file, {"read", "seek", "tell"}, "read, seek and tell");
    w.stream = std::move(src.stream);
    // The stream has to be in w before this call, since run looks at w.stream to decide whether
    // exceptions from the file object need restoring.
    w.reader = w.run([&] {
        return w.stream ? std::make_unique<wav::Reader>(w.stream->io(), src.name)
                        : std::make_unique<wav::Reader>(*src.path);
    });
    // A data chunk cut short is read as far as it goes, and said.
    if (!w.reader->truncation().empty() &&
        PyErr_WarnEx(PyExc_UserWarning, w.reader->truncation().c_str(), 1) != 0)
        throw nb::python_error();
    return w;
}

// Frames [start, start + frames) as an array of dtype that owns its buffer.
nb::object readArray(OpenWav &w, std::int64_t start, std::int64_t frames, wav::DType dtype, bool always2d) {
    // Call with the interpreter lock held: run releases it only around the decoding, and building
    // the array needs it again. The range must already lie within the file, as span or the block
    // iterator arranges.
    const auto &info = w.reader->info();
    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info.channels);
    // At least one element is requested, because malloc(0) may return null and an empty range
    // would then look like a failed allocation.
    void *buffer = std::malloc((count ? count : 1) * wav::dtypeSize(dtype));
    if (!buffer) throw std::bad_alloc();
    // Frees the buffer if the read throws. Once the read has succeeded, ownership passes to the
    // capsule, which the array keeps alive.
    std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
    w.run([&] { w.reader->read(start, frames, dtype, buffer); });

    nb::capsule owner(owned.release(), [](void *p) noexcept { std::free(p); });
    const std::size_t shape[2] = {static_cast<std::size_t>(frames), static_cast<std::size_t>(info.channels)};
    // A mono file gives a one-dimensional array unless always2d is set. shape has two entries
    // either way; with ndim 1 only the frame count is used.
    const std::size_t ndim = always2d || info.channels != 1 ? 2 : 1;
    nb::dlpack::dtype type;
    switch (dtype) {
    case wav::DType::float32: type = nb::dtype<float>(); break;
    case wav::DType::float64: type = nb::dtype<double>(); break;
    case wav::DType::int16: type = nb::dtype<std::int16_t>(); break;
    default: type = nb::dtype<std::int32_t>(); break;
    }
    return nb::ndarray<nb::numpy>(buffer, ndim, shape, owner, nullptr, type).cast();
}

// What wav_info returns.
struct WavInfo {
    wav::Info info;
};

// What wav_blocks returns: an iterator that reads one block per step.
struct WavBlocks {
    OpenWav wav;
    // next is the first frame of the block to come, counted from the start of the file.
    std::int64_t blocksize = 0, overlap = 0, next = 0;
    wav::DType dtype = wav::DType::float32;
    bool done = false;
};

std::string reprOf(const wav::Info &i) {
    // Python's own float repr gives the shortest exact form, such as 1.0, where std::to_string
    // would print 1.000000.
    std::string duration = nb::cast<std::string>(nb::repr(nb::float_(i.duration())));
    return "WavInfo(frames=" + std::to_string(i.frames) + ", sample_rate=" + std::to_string(i.sampleRate) +
           ", channels=" + std::to_string(i.channels) + ", subtype='" + i.subtype + "', duration=" + duration + ")";
}

}  // namespace

void bindWavIO(nb::module_ &arrays) {
    // Exceptions of other types leave this function again through the rethrow, which lets nanobind
    // try its remaining translators.
    nb::register_exception_translator([](const std::exception_ptr &p, void *) {
        try {
            std::rethrow_exception(p);
        } catch (const wav::FileError &e) {
            // Calling OSError with an errno makes Python choose the subclass, for example
            // FileNotFoundError for ENOENT. The error is therefore set with the type of the object
            // created, not with OSError itself.
            nb::object error = nb::handle(PyExc_OSError)(e.errnum(), e.reason(), e.path());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });

    nb::class_<WavInfo>(arrays, "WavInfo", "What a WAV file's header says (from wav_info).")
        .def_prop_ro("frames", [](const WavInfo &w) { return w.info.frames; }, "Frames of samples present.")
        .def_prop_ro("sample_rate", [](const WavInfo &w) { return w.info.sampleRate; }, "Rate in Hz.")
        .def_prop_ro("channels", [](const WavInfo &w) { return w.info.channels; }, "Channels per frame.")
        .def_prop_ro("subtype", [](const WavInfo &w) { return w.info.subtype; },
                     "How samples are stored: PCM_U8, PCM_16, PCM_24, PCM_32, FLOAT or DOUBLE.")
        .def_prop_ro("duration", [](const WavInfo &w) { return w.info.duration(); }, "frames / sample_rate, s.")
        .def("__repr__", [](const WavInfo &w) { return reprOf(w.info); });

    arrays.def(
        "wav_info",
        [](nb::handle file) {
            OpenWav w = openWav(file);
            return WavInfo{w.reader->info()};
        },
        "file"_a, "Reads the header of a WAV file (a path or a binary file object): a WavInfo.");

    arrays.def(
        "read_wav",
        [](nb::handle file, std::int64_t start, std::optional<std::int64_t> stop, const std::string &dtype,
           bool always2d) {
            // The dtype name is resolved before the file is opened, so a rejected name costs no
            // file access.
            const wav::DType type = wav::dtypeNamed(dtype);
            OpenWav w = openWav(file);
            const auto [first, last] = w.reader->span(start, stop);
            nb::object samples = readArray(w, first, last - first, type, always2d);
            return nb::make_tuple(samples, w.reader->info().sampleRate);
        },
        "file"_a, "start"_a = 0, "stop"_a = nb::none(), "dtype"_a = "float32", "always_2d"_a = true,
        "Reads frames [start, stop) of a WAV file. Returns (samples, sample_rate), samples of shape\n"
        "(frames, channels) in dtype float32, float64, int16 or int32, bit for bit as soundfile.read gives\n"
        "them, except float files read as integers: scaled to the full range as write_wav quantises\n"
        "(soundfile converts those unscaled).");

    nb::class_<WavBlocks>(arrays, "WavBlocks", "Blocks of a WAV file, read one at a time (from wav_blocks).")
        .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
        .def("__next__", [](WavBlocks &b) {
            const std::int64_t frames = b.wav.reader->info().frames;
            // A file without frames stops at the first step. Setting done makes later steps stop
            // as well.
            if (b.done || b.next >= frames) {
                b.done = true;
                throw nb::stop_iteration();
            }
            const std::int64_t start = b.next;
            const std::int64_t stop = std::min(frames, start + b.blocksize);
            // Ends the iteration once a block reaches the last frame. With 10 frames, blocksize 4
            // and overlap 1 the blocks are 0-4, 3-7 and 6-10; next is then 9, and without done a
            // further block 9-10 would repeat a frame already delivered.
            b.done = stop == frames;
            // The position moves on before readArray releases the interpreter lock, so another
            // thread stepping the same iterator meanwhile gets the following block, not this one
            // again.
            b.next = start + b.blocksize - b.overlap;
            return readArray(b.wav, start, stop - start, b.dtype, true);
        });

    arrays.def(
        "wav_blocks",
        [](nb::handle file, std::int64_t blocksize, std::int64_t overlap, const std::string &dtype) {
            if (blocksize < 1)
                throw nb::value_error(("blocksize must be >= 1, not " + std::to_string(blocksize) + ".").c_str());
            // overlap below blocksize means each step advances by at least one frame; an equal
            // overlap would yield the same block for ever.
            if (overlap < 0 || overlap >= blocksize)
                throw nb::value_error(("overlap must be >= 0 and below blocksize (" + std::to_string(blocksize) +
                                       "), not " + std::to_string(overlap) + ".")
                                          .c_str());
            auto blocks = std::make_unique<WavBlocks>();
            blocks->dtype = wav::dtypeNamed(dtype);
            blocks->wav = openWav(file);
            blocks->blocksize = blocksize;
            blocks->overlap = overlap;
            return blocks.release();
        },
        "file"_a, "blocksize"_a, "overlap"_a = 0, "dtype"_a = "float32", nb::rv_policy::take_ownership,
        "Yields blocks of blocksize frames, (blocksize, channels), each starting blocksize - overlap frames\n"
        "after the one before; the last may be shorter.  The file is read block by block.");

    arrays.def(
        "write_wav",
        [](nb::handle file, nb::handle data, long long sampleRate, nb::handle subtype, bool channelsFirst,
           std::optional<int> bits) {
            // An int in subtype's place is the bit depth of the earlier
            // write_wav(path, samples, sample_rate, bits) form.
            std::optional<std::string> name;
            // In Python bool is a subclass of int, so True would pass for a bit depth of 1.
            // Excluded here, it falls through to the str check and raises TypeError.
            if (nb::isinstance<nb::int_>(subtype) && !nb::isinstance<nb::bool_>(subtype)) {
                const int positional = nb::cast<int>(subtype);
                if (bits && *bits != positional)
                    throw nb::value_error(("bits=" + std::to_string(*bits) + " and subtype=" +
                                           std::to_string(positional) + " disagree; give one of them.")
                                              .c_str());
                bits = positional;
            } else if (!subtype.is_none()) {
                if (!nb::isinstance<nb::str>(subtype))
                    throw nb::type_error("subtype must be a str such as 'PCM_16' or 'FLOAT'.");
                name = nb::cast<std::string>(subtype);
            }
            const wav::Subtype kind = wav::subtypeNamed(name, bits);

            // Float32 and float64 arrays are read in place, any strides;
            // other data as float32 (ndarrays.h).
            using F32 = nb::ndarray<const float, nb::device::cpu>;
            using F64 = nb::ndarray<const double, nb::device::cpu>;
            // Declared outside the branches because ptr refers into whichever of f32, f64 or
            // converted is filled; the data must outlive the write at the end.
            F32 f32;
            F64 f64;
            std::optional<InArray> converted;
            const void *ptr;
            bool isDouble = false;
            std::vector<std::int64_t> shape, strides;
            auto describe = [&](const auto &a) {
                for (std::size_t i = 0; i < a.ndim(); ++i) {
                    shape.push_back(static_cast<std::int64_t>(a.shape(i)));
                    strides.push_back(a.stride(i));
                }
            };
            // The false argument forbids implicit conversion, so this matches only data that is
            // already float32; float64 then gets its own try and keeps its precision.
            if (nb::try_cast(data, f32, false)) {
                ptr = f32.data();
                describe(f32);
            } else if (nb::try_cast(data, f64, false)) {
                ptr = f64.data();
                isDouble = true;
                describe(f64);
            } else {
                converted.emplace(data, "data", 0);
                ptr = converted->data();
                // Builds row-major strides, counted in elements, from the last axis backwards:
                // dims (3, 2) give strides (2, 1).
                std::int64_t step = 1;
                for (std::size_t i = converted->dims().size(); i-- > 0;) {
                    shape.insert(shape.begin(), static_cast<std::int64_t>(converted->dims()[i]));
                    strides.insert(strides.begin(), step);
                    step *= static_cast<std::int64_t>(converted->dims()[i]);
                }
            }
            const wav::Samples samples =
                wav::layoutOf(ptr, isDouble, shape.size(), shape.data(), strides.data(), channelsFirst);

            // Subtype and data have been checked by this point, so a bad argument is reported
            // before anything is written to the destination.
            Source src = sourceOf(file, {"write"}, "write");
            if (!src.stream) {
                nb::gil_scoped_release unlocked;
                wav::write(*src.path, samples, sampleRate, kind);
                return;
            }
            PyStream &stream = *src.stream;
            stream.guard([&] {
                // Released inside the guarded function, not around guard, so that the lock is back
                // when guard raises a kept exception.
                nb::gil_scoped_release unlocked;
                wav::write(stream.io(), src.name, samples, sampleRate, kind);
            });
        },
        "file"_a, "data"_a, "sample_rate"_a, "subtype"_a = nb::none(), "channels_first"_a = false,
        "bits"_a = nb::none(),
        "Writes data of shape (frames,) or (frames, channels) - (channels, frames) with channels_first - as\n"
        "a WAV file of subtype PCM_U8, PCM_16 (default), PCM_24, PCM_32, FLOAT or DOUBLE.");
}
