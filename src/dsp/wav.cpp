// wav.cpp - WAV files as float samples, through the C reader and writer.
//
// The class layer adds what the C functions leave to their caller: it turns
// a refusal into the reason for it, checks writer settings that the C writer
// would silently replace by defaults, and makes sure that every sample the
// file holds arrives (or that a write that fell short is reported).
#include "wav.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fail.h"
#include "varelo_aux.h"

namespace varelo::dsp::wav {

static const char *const kTag = "varelo::dsp::wav";

FileError::FileError(int errnum, const std::string &reason, const std::string &path)
    : std::runtime_error(reason + ": '" + path + "'"), errnum_(errnum), reason_(reason), path_(path) {}

// The system's text for an error number, with EIO standing in when a stream
// failed without setting errno.
static int orEio(int errnum) { return errnum != 0 ? errnum : EIO; }

static std::string describe(int why) {
    switch (why) {
    case WAVE_READ_NOT_WAVE: return "not a RIFF/WAVE file";
    case WAVE_READ_TRUNCATED: return "truncated header: the file ends before complete \"fmt \" and \"data\" chunks";
    case WAVE_READ_BAD_FORMAT: return "invalid \"fmt \" chunk";
    case WAVE_READ_UNSUPPORTED:
        return "unsupported format (readable: 8-, 16-, 24- and 32-bit integer PCM and 32- and 64-bit float, "
               "plain or extensible; RF64, A-law, mu-law and compressed formats are not)";
    default: return "unreadable file";
    }
}

Audio read(const std::string &path) {
    WaveReadObj *raw = nullptr;
    int why = WAVE_READ_OK;
    errno = 0;
    if (waveReadObj_open(&raw, path.c_str(), &why) != 0) {
        const int err = orEio(errno);
        if (why == WAVE_READ_UNOPENABLE)
            VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot read WAV file: ") + std::strerror(err), path),
                        "read() cannot read '" << path << "': " << std::strerror(err));
        VARELO_FAIL(std::invalid_argument, kTag, "'" + path + "': " + describe(why),
                    "read() refused '" << path << "': " << describe(why));
    }
    std::unique_ptr<WaveReadObj, decltype(&waveReadObj_free)> reader(raw, &waveReadObj_free);

    Audio audio;
    const int count = waveReadObj_getInfor(reader.get(), &audio.sampleRate, &audio.bitDepth, &audio.channels);
    // The count is an int: a file at the largest whole-frame count may hold
    // more samples than the reader can hand out, and none may be dropped.
    if (count == INT_MAX - INT_MAX % audio.channels)
        VARELO_FAIL(std::invalid_argument, kTag, "'" + path + "': more samples than one read can deliver (2**31 - 1)",
                    "read() refused '" << path << "': " << count << " samples or more");
    audio.samples.resize(static_cast<std::size_t>(count));
    const int got = count > 0 ? waveReadObj_read(reader.get(), audio.samples.data(), count) : 0;
    if (got != count) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot read WAV samples: ") + std::strerror(err), path),
                    "read() got " << got << " of " << count << " samples of '" << path << "'");
    }
    audio.frames = static_cast<std::size_t>(count / audio.channels);
    VARELO_LOG(debug, kTag) << "Read WAV file: " << path << ", " << audio.frames << " frames x " << audio.channels
                            << " channels, " << audio.bitDepth << " bits, " << audio.sampleRate << " Hz"
                            << std::endl;
    return audio;
}

void write(const std::string &path, const float *samples, std::size_t ndim, const int64_t *shape,
           long long sampleRate, int bits) {
    if (ndim != 1 && ndim != 2)
        VARELO_FAIL(std::invalid_argument, kTag, "samples must be 1-D (mono) or 2-D (frames, channels).",
                    "write() called with " << ndim << "-D samples");
    const int64_t frames = shape[0];
    const int64_t channels = ndim == 2 ? shape[1] : 1;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        VARELO_FAIL(std::invalid_argument, kTag, "bits must be 8, 16, 24 or 32.",
                    "write() called with bits=" << bits);
    if (sampleRate < 1 || sampleRate > INT_MAX)
        VARELO_FAIL(std::invalid_argument, kTag, "sample_rate must be between 1 and 2**31 - 1.",
                    "write() called with sample_rate=" << sampleRate);
    if (channels < 1)
        VARELO_FAIL(std::invalid_argument, kTag, "samples must have at least one channel.",
                    "write() called with " << channels << " channels");
    // The block align field has 16 bits and the byte rate 32.
    const int64_t blockAlign = channels * (bits / 8);
    if (blockAlign > 0xFFFF || sampleRate * blockAlign > 0xFFFFFFFFLL)
        VARELO_FAIL(std::invalid_argument, kTag,
                    "Channel count " + std::to_string(channels) + " does not fit a WAV header at " +
                        std::to_string(bits) + " bits and " + std::to_string(sampleRate) + " Hz.",
                    "write() called with channels=" << channels << ", bits=" << bits << ", sample_rate="
                                                    << sampleRate);
    // Sample counts are ints and the data size a 32-bit field.
    const int64_t total = frames * channels;
    if (total > INT_MAX || total * (bits / 8) > 0xFFFFFFFFLL - 36)
        VARELO_FAIL(std::invalid_argument, kTag, "Too many samples for a WAV file (4 GiB of data at most).",
                    "write() called with " << frames << " frames x " << channels << " channels");

    int rate = static_cast<int>(sampleRate), depth = bits, numChannels = static_cast<int>(channels);
    WaveWriteObj *raw = nullptr;
    errno = 0;
    if (waveWriteObj_new(&raw, path.c_str(), &rate, &depth, &numChannels) != 0) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot create WAV file: ") + std::strerror(err), path),
                    "write() cannot create '" << path << "': " << std::strerror(err));
    }
    std::unique_ptr<WaveWriteObj, decltype(&waveWriteObj_free)> writer(raw, &waveWriteObj_free);
    const int length = static_cast<int>(total);
    // The C writer reads the samples only; its pointer is not const.
    const int put = length > 0 ? waveWriteObj_write(writer.get(), const_cast<float *>(samples), length) : 0;
    if (put != length) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag,
                    FileError(err, "Wrote only " + std::to_string(put) + " of " + std::to_string(length) +
                                       " samples: " + std::strerror(err), path),
                    "write() wrote " << put << " of " << length << " samples to '" << path << "'");
    }
    VARELO_LOG(debug, kTag) << "Wrote WAV file: " << path << ", " << frames << " frames x " << channels
                            << " channels, " << bits << " bits, " << sampleRate << " Hz" << std::endl;
}

}  // namespace varelo::dsp::wav
