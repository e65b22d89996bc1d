// wav.h - WAV files as float samples, through the auxiliary library's reader
// and writer.
//
// Reading gives every sample the file holds, frames of interleaved channels,
// as the C reader decodes them (integers over 2^(bits-1), floats as stored).
// Writing stores integer PCM of 8, 16, 24 or 32 bits, quantised by the C
// writer.  A file that cannot be opened, read or written raises FileError
// with the system's reason; a file or argument whose format cannot be used
// raises std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

struct Audio {
    std::vector<float> samples;  // frames * channels, interleaved
    std::size_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitDepth = 0;  // bits per stored sample (the container size)
};

// Every sample of the file at path.
Audio read(const std::string &path);

// Writes frames x channels interleaved samples as integer PCM of bits 8, 16,
// 24 or 32 at sampleRate (1 to 2^31 - 1).  samples has ndim (1: mono, 2:
// frames x channels) dimensions of the given shape.
void write(const std::string &path, const float *samples, std::size_t ndim, const int64_t *shape,
           long long sampleRate, int bits);

}  // namespace varelo::dsp::wav
