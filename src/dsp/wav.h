// wav.h - WAV files for the arrays face, through the auxiliary library's
// parser and sample codecs (src/auxlib/wave_format.h).
//
// Reading takes every file the wide parse reads - little-endian RIFF and
// big-endian RIFX, plain or extensible, integer PCM of 1 to 32 bits in whole
// byte containers (every container bit kept as stored), 32- and 64-bit
// floats - and decodes any span of frames into float32, float64, int16 or
// int32 exactly as the C decoder defines them.  A data chunk that ends
// before its declared size is read as far as it goes, with a Warn record;
// the caller is given the same words for the user.
//
// Writing stores integer PCM of 8 (unsigned), 16, 24 or 32 bits, or IEEE
// float of 32 or 64 bits, from float or double samples laid out with any
// strides.  The sample layout rule (frames first) lives here.
//
// A file or stream that cannot be opened, read or written raises FileError
// with the system's reason; a file or argument whose format cannot be used
// raises std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "wave_format.h"

namespace varelo::dsp::wav {

// A failure of the file itself: errnum is the system's error number (errno),
// reason says what was being done.
class FileError : public std::runtime_error {
public:
    FileError(int errnum, const std::string &reason, const std::string &path);
    int errnum() const { return errnum_; }
    const std::string &reason() const { return reason_; }
    const std::string &path() const { return path_; }

private:
    int errnum_;
    std::string reason_;
    std::string path_;
};

// The element types samples are read into.
enum class DType { float32 = WAVE_DTYPE_F32, float64 = WAVE_DTYPE_F64, int16 = WAVE_DTYPE_I16, int32 = WAVE_DTYPE_I32 };

// The dtype of a name ("float32", "float64", "int16", "int32"); other names
// are refused naming the parameter.
DType dtypeNamed(const std::string &name);
std::size_t dtypeSize(DType dtype);

// What a file's header says.
struct Info {
    std::int64_t frames = 0;  // whole frames present
    int channels = 0;
    int sampleRate = 0;
    std::string subtype;  // PCM_U8, PCM_16, PCM_24, PCM_32, FLOAT or DOUBLE
    bool bigEndian = false;
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// An open WAV file or stream.  One thread at a time.
class Reader {
public:
    // Opens the file at path.
    explicit Reader(const std::string &path);
    // Reads from a caller's stream, which must outlive the reader; name
    // stands for it in messages.
    Reader(const WaveIO &io, const std::string &name);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    const Info &info() const { return info_; }
    // The words for a data chunk that ends before its declared size, empty
    // when it is whole.
    const std::string &truncation() const { return truncation_; }

    // Frames [start, stop) as Python slices take them (negative counts from
    // the end, both clipped to the file, stop before start gives nothing).
    std::pair<std::int64_t, std::int64_t> span(std::int64_t start, std::optional<std::int64_t> stop) const;

    // Decodes frames [start, start + frames), which lie within the file,
    // into dst (frames x channels elements of dtype).
    void read(std::int64_t start, std::int64_t frames, DType dtype, void *dst);

private:
    void open();

    WaveIO io_{};
    void *file_ = nullptr;  // the FILE the reader opened, if any
    std::string name_;
    WaveLayout layout_{};
    Info info_;
    std::string truncation_;
};

// How samples are stored when written.
enum class Subtype { pcmU8, pcm16, pcm24, pcm32, float32, float64 };

// The subtype of soundfile's name and/or a bit depth (8, 16, 24, 32), either
// optional, PCM_16 when neither is given; a bit depth that names another
// subtype is refused naming both.
Subtype subtypeNamed(const std::optional<std::string> &name, const std::optional<int> &bits);

// Samples to write: frames x channels values of float (double when
// isDouble); value (f, c) at element f * frameStride + c * channelStride.
struct Samples {
    const void *data = nullptr;
    bool isDouble = false;
    std::int64_t frames = 0;
    std::int64_t channels = 0;
    std::ptrdiff_t frameStride = 0;
    std::ptrdiff_t channelStride = 0;
};

// The samples of an array of ndim (1 or 2) axes with the given shape and
// element strides, frames first - (frames,) or (frames, channels) - or, with
// channelsFirst, (channels, frames).  A frames-first array whose second axis
// is longer than its first and longer than 16 is refused as a probable
// (channels, frames) layout.
Samples layoutOf(const void *data, bool isDouble, std::size_t ndim, const std::int64_t *shape,
                 const std::int64_t *strides, bool channelsFirst);

// Writes the samples at sampleRate (1 to 2^31 - 1) to the file at path, or
// to a caller's stream (name stands for it in messages).
void write(const std::string &path, const Samples &samples, long long sampleRate, Subtype subtype);
void write(const WaveIO &io, const std::string &name, const Samples &samples, long long sampleRate,
           Subtype subtype);

}  // namespace varelo::dsp::wav
