// wav.cpp - WAV files for the arrays face, through the C parser and codecs.
//
// The class layer adds what the C functions leave to their caller: it turns
// a refusal into the reason for it, resolves spans, dtypes, subtypes and the
// sample layout, checks writer settings against the header's fields, notes a
// data chunk cut short, and makes sure that every sample asked for arrives
// (or that a read or write that fell short is reported).
#include "wav.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fail.h"
#include "varelo_aux.h"

namespace varelo::dsp::wav {

static const char *const kTag = "varelo::dsp::wav";

// what() carries the path while reason() leaves it out: a reason of "Cannot read WAV file: No such
// file or directory" and path a.wav give a what() that ends in ": 'a.wav'". Callers can thus
// rebuild the message from its parts.
FileError::FileError(int errnum, const std::string &reason, const std::string &path)
    : std::runtime_error(reason + ": '" + path + "'"), errnum_(errnum), reason_(reason), path_(path) {}

// The system's text for an error number, with EIO standing in when a stream
// failed without setting errno.
static int orEio(int errnum) { return errnum != 0 ? errnum : EIO; }

// Gives the words for a refused parse. open() handles WAVE_READ_UNOPENABLE before it calls this,
// so that code needs no case here.
static std::string describe(int why, bool bigEndian) {
    switch (why) {
    case WAVE_READ_NOT_WAVE: return "not a RIFF/WAVE file";
    case WAVE_READ_TRUNCATED: return "truncated header: the file ends before complete \"fmt \" and \"data\" chunks";
    case WAVE_READ_BAD_FORMAT: return "invalid \"fmt \" chunk";
    case WAVE_READ_UNSUPPORTED:
        // Only this refusal depends on byte order, because fewer formats are read from RIFX than
        // from RIFF. layout_ starts zeroed, so a parse that never set the flag gets the general
        // text.
        if (bigEndian)
            return "unsupported format: big-endian (RIFX) files are read as integer PCM and 32- and 64-bit float "
                   "with a plain \"fmt \" chunk, not as extensible or other formats";
        return "unsupported format (readable: integer PCM of 1 to 32 bits and 32- and 64-bit float, plain or "
               "extensible, little-endian RIFF or big-endian RIFX; RF64, A-law, mu-law and compressed formats "
               "are not)";
    default: return "unreadable file";
    }
}

// The match is exact and case-sensitive, so "Float32" is refused. VARELO_FAIL has to throw, since
// no return follows it.
DType dtypeNamed(const std::string &name) {
    if (name == "float32") return DType::float32;
    if (name == "float64") return DType::float64;
    if (name == "int16") return DType::int16;
    if (name == "int32") return DType::int32;
    VARELO_FAIL(std::invalid_argument, kTag,
                "dtype must be 'float32', 'float64', 'int16' or 'int32', not '" + name + "'.",
                "dtype '" << name << "' refused");
}

// Bytes per element; the default serves both float32 and int32. A buffer for Reader::read() takes
// frames x channels x this many bytes.
std::size_t dtypeSize(DType dtype) {
    switch (dtype) {
    case DType::float64: return 8;
    case DType::int16: return 2;
    default: return 4;
    }
}

// The spellings are those subtypeNamed() accepts, so the Info::subtype of one file can be used to
// choose how another is written. Keep the two lists in step.
static const char *subtypeName(WaveKind kind) {
    switch (kind) {
    case WAVE_KIND_U8: return "PCM_U8";
    case WAVE_KIND_S16: return "PCM_16";
    case WAVE_KIND_S24: return "PCM_24";
    case WAVE_KIND_S32: return "PCM_32";
    case WAVE_KIND_F32: return "FLOAT";
    default: return "DOUBLE";
    }
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

Reader::Reader(const std::string &path) : name_(path) {
    // Cleared so that a failure which sets no errno is reported as EIO through orEio(), not as a
    // leftover from some earlier call.
    errno = 0;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Copied at once, because building the message and the record may change errno.
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot read WAV file: ") + std::strerror(err), path),
                    "cannot read '" << path << "': " << std::strerror(err));
    }
    file_ = f;
    io_ = wave_file_io(f);
    // The destructor does not run for an object whose constructor throws, and file_ is a plain
    // pointer, so a refused file has to be closed here before the exception goes on.
    try {
        open();
    } catch (...) {
        std::fclose(f);
        throw;
    }
}

// file_ stays null here, which is how the destructor knows that the stream belongs to the caller
// and must not be closed.
Reader::Reader(const WaveIO &io, const std::string &name) : io_(io), name_(name) { open(); }

Reader::~Reader() {
    if (file_) std::fclose(static_cast<FILE *>(file_));
}

// Shared by both constructors: parses the header into layout_, which read() later hands to the
// decoder, and copies the public part of it into info_. A failure of the stream becomes FileError,
// an unusable format std::invalid_argument.
void Reader::open() {
    errno = 0;
    // The header is parsed from offset 0 wherever a caller's stream stands. A failed seek is
    // folded into WAVE_READ_UNOPENABLE, so it takes the same errno path as a stream that the
    // parser could not read.
    int why = io_.seek(io_.ctx, 0) == 0 ? wave_parse(&io_, WAVE_PARSE_WIDE, &layout_) : WAVE_READ_UNOPENABLE;
    if (why == WAVE_READ_UNOPENABLE) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot read WAV file: ") + std::strerror(err), name_),
                    "cannot read '" << name_ << "': " << std::strerror(err));
    }
    if (why != WAVE_READ_OK)
        VARELO_FAIL(std::invalid_argument, kTag, "'" + name_ + "': " + describe(why, layout_.bigEndian),
                    "refused '" << name_ << "': " << describe(why, layout_.bigEndian));
    info_.frames = layout_.frames;
    info_.channels = layout_.channels;
    info_.sampleRate = layout_.sampleRate;
    info_.subtype = subtypeName(layout_.kind);
    info_.bigEndian = layout_.bigEndian != 0;
    // A short data chunk is a warning and not a refusal. With 4-byte frames, 1000 bytes declared
    // and 602 present, the text speaks of 150 whole frames; the last 2 bytes make no frame.
    // info_.frames already holds the reduced count, so span() stays within what is there.
    if (layout_.presentBytes < layout_.declaredBytes) {
        truncation_ = "'" + name_ + "': the data chunk declares " + std::to_string(layout_.declaredBytes) +
                      " bytes but the file holds " + std::to_string(layout_.presentBytes) + "; reading the " +
                      std::to_string(layout_.frames) + " whole frames present";
        VARELO_LOG(warning, kTag) << truncation_ << std::endl;
    }
}

// With 100 frames, (-30, none) gives (70, 100), (-200, 50) gives (0, 50) and (80, 20) gives (80,
// 80).
std::pair<std::int64_t, std::int64_t> Reader::span(std::int64_t start, std::optional<std::int64_t> stop) const {
    const std::int64_t n = info_.frames;
    // The negative index is shifted once and then clipped, so one that reaches back past the start
    // becomes 0 and is not wrapped again.
    auto clip = [n](std::int64_t i) {
        if (i < 0) i += n;
        return i < 0 ? 0 : i > n ? n : i;
    };
    const std::int64_t first = clip(start);
    // A missing stop means the end of the file, which differs from a stop of 0: that one gives an
    // empty span.
    const std::int64_t last = stop ? clip(*stop) : n;
    // Raising last to first keeps last - first from going negative, so callers can use the
    // difference as a frame count.
    return {first, last < first ? first : last};
}

void Reader::read(std::int64_t start, std::int64_t frames, DType dtype, void *dst) {
    // An empty span succeeds without touching the stream or dst, and writes no record.
    if (frames <= 0) return;
    // The cast works because each DType enumerator is defined as its WAVE_DTYPE_ constant; a new
    // element type must keep that tie.
    const long long got = wave_read_frames(&io_, &layout_, start, frames, static_cast<WaveDType>(dtype), dst);
    // A short count is a failure just like an error code, so a normal return means that dst is
    // filled completely. After an exception its contents must not be used.
    if (got != frames) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot read WAV samples: ") + std::strerror(err), name_),
                    "got " << got << " of " << frames << " frames of '" << name_ << "'");
    }
    VARELO_LOG(debug, kTag) << "Read WAV file: " << name_ << ", frames " << start << " to " << start + frames
                            << " x " << info_.channels << " channels, " << info_.subtype << ", "
                            << info_.sampleRate << " Hz" << std::endl;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Subtype subtypeNamed(const std::optional<std::string> &name, const std::optional<int> &bits) {
    // The bit depth is resolved first, so a bad one is refused even beside a valid name. An
    // integer depth stands for PCM: bits=32 with "PCM_32" agrees, while bits=32 with "FLOAT" is
    // refused as a contradiction.
    std::optional<Subtype> byBits;
    if (bits) {
        switch (*bits) {
        case 8: byBits = Subtype::pcmU8; break;
        case 16: byBits = Subtype::pcm16; break;
        case 24: byBits = Subtype::pcm24; break;
        case 32: byBits = Subtype::pcm32; break;
        default:
            VARELO_FAIL(std::invalid_argument, kTag, "bits must be 8, 16, 24 or 32.", "bits=" << *bits << " refused");
        }
    }
    if (!name) return byBits.value_or(Subtype::pcm16);
    static const std::pair<const char *, Subtype> kNames[] = {
        {"PCM_U8", Subtype::pcmU8}, {"PCM_16", Subtype::pcm16}, {"PCM_24", Subtype::pcm24},
        {"PCM_32", Subtype::pcm32}, {"FLOAT", Subtype::float32}, {"DOUBLE", Subtype::float64}};
    for (const auto &[text, subtype] : kNames) {
        if (*name != text) continue;
        if (byBits && *byBits != subtype)
            VARELO_FAIL(std::invalid_argument, kTag,
                        "bits=" + std::to_string(*bits) + " and subtype='" + *name + "' disagree; give one of them.",
                        "bits=" << *bits << " and subtype=" << *name << " refused");
        return subtype;
    }
    VARELO_FAIL(std::invalid_argument, kTag,
                "subtype must be 'PCM_U8', 'PCM_16', 'PCM_24', 'PCM_32', 'FLOAT' or 'DOUBLE', not '" + *name + "'.",
                "subtype '" << *name << "' refused");
}

// Writes the shape as Python prints a tuple, with the trailing comma of a single axis: (5,) but
// (2, 3).
static std::string shapeText(std::size_t ndim, const std::int64_t *shape) {
    std::string s = "(";
    for (std::size_t i = 0; i < ndim; i++) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + (ndim == 1 ? ",)" : ")");
}

// Only describes the caller's memory and copies no samples, so data must stay alive until the
// write is done. Shape (200, 2) with strides (2, 1) gives 200 frames, frameStride 2 and
// channelStride 1; with channelsFirst, shape (2, 200) and strides (200, 1) give 200 frames,
// frameStride 1 and channelStride 200.
Samples layoutOf(const void *data, bool isDouble, std::size_t ndim, const std::int64_t *shape,
                 const std::int64_t *strides, bool channelsFirst) {
    // Has to come first: the code below reads shape[0] or both axes without checking again.
    if (ndim != 1 && ndim != 2)
        VARELO_FAIL(std::invalid_argument, kTag,
                    std::string("data must be 1-D (mono) or 2-D (") +
                        (channelsFirst ? "channels, frames" : "frames, channels") + "), not of shape " +
                        shapeText(ndim, shape) + ".",
                    "write() called with " << ndim << "-D data");
    Samples s;
    s.data = data;
    s.isDouble = isDouble;
    // One axis is mono whatever channelsFirst says. channelStride keeps its 0, which does no harm
    // because the only channel index is 0.
    if (ndim == 1) {
        s.frames = shape[0];
        s.channels = 1;
        s.frameStride = strides[0];
        return s;
    }
    // f is the index of the frame axis, and 1 - f is then the channel axis, in shape and strides
    // alike.
    const int f = channelsFirst ? 1 : 0;
    s.frames = shape[f];
    s.channels = shape[1 - f];
    s.frameStride = strides[f];
    s.channelStride = strides[1 - f];
    // A (channels, frames) array given as (frames, channels) would become a
    // file of thousands of channels and a few frames.
    if (!channelsFirst && shape[1] > shape[0] && shape[1] > 16)
        VARELO_FAIL(std::invalid_argument, kTag,
                    "data of shape " + shapeText(ndim, shape) +
                        " looks like (channels, frames): write_wav takes (frames, channels), so this would be a "
                        "file of " + std::to_string(shape[1]) +
                        " channels; pass channels_first=True for (channels, frames) data.",
                    "write() refused data of shape " << shapeText(ndim, shape) << " as (frames, channels)");
    // By the test above, (2, 44100) and (10, 17) are refused, while (10, 16) and (20, 17) pass.
    return s;
}

static int kindBytes(Subtype subtype) {
    switch (subtype) {
    case Subtype::pcmU8: return 1;
    case Subtype::pcm16: return 2;
    case Subtype::pcm24: return 3;
    case Subtype::float64: return 8;
    default: return 4;
    }
}

// Subtype has no numeric tie to WaveKind, unlike DType to its constants, so the mapping is spelled
// out and a new subtype needs a case here and in kindBytes().
static WaveKind kindOf(Subtype subtype) {
    switch (subtype) {
    case Subtype::pcmU8: return WAVE_KIND_U8;
    case Subtype::pcm16: return WAVE_KIND_S16;
    case Subtype::pcm24: return WAVE_KIND_S24;
    case Subtype::pcm32: return WAVE_KIND_S32;
    case Subtype::float32: return WAVE_KIND_F32;
    default: return WAVE_KIND_F64;
    }
}

// Refuses settings the header cannot describe.
static void checkWritable(const Samples &s, long long sampleRate, Subtype subtype) {
    const int bytes = kindBytes(subtype);
    const int bits = 8 * bytes;
    // The upper bound also makes the cast of the rate to int in both write() functions lossless.
    if (sampleRate < 1 || sampleRate > INT_MAX)
        VARELO_FAIL(std::invalid_argument, kTag, "sample_rate must be between 1 and 2**31 - 1.",
                    "write() called with sample_rate=" << sampleRate);
    // Zero channels would make blockAlign 0, the divisor of the frame limit below. Zero frames are
    // allowed.
    if (s.channels < 1)
        VARELO_FAIL(std::invalid_argument, kTag, "data must have at least one channel.",
                    "write() called with " << s.channels << " channels");
    // The block align field has 16 bits and the byte rate 32.
    const std::int64_t blockAlign = s.channels * bytes;
    // 16-bit stereo at 44100 Hz has a block align of 4 and a byte rate of 176400. The align is
    // tested first, so the product stays far inside 64 bits. Passing also bounds the channels to
    // 65535, which cSamples() relies on.
    if (blockAlign > 0xFFFF || sampleRate * blockAlign > 0xFFFFFFFFLL)
        VARELO_FAIL(std::invalid_argument, kTag,
                    "Channel count " + std::to_string(s.channels) + " does not fit a WAV header at " +
                        std::to_string(bits) + " bits and " + std::to_string(sampleRate) + " Hz.",
                    "write() called with channels=" << s.channels << ", bits=" << bits << ", sample_rate="
                                                    << sampleRate);
    // The data size is a 32-bit field, beside a header of at most 58 bytes.
    if (s.frames > (0xFFFFFFFFLL - 58) / blockAlign)
        VARELO_FAIL(std::invalid_argument, kTag, "Too many samples for a WAV file (4 GiB of data at most).",
                    "write() called with " << s.frames << " frames x " << s.channels << " channels");
}

// The values are matched to the WaveSamples fields by position, so their order matters. Call it
// only after checkWritable(), which makes the narrowing of channels to int lossless.
static WaveSamples cSamples(const Samples &s) {
    return WaveSamples{s.data, s.isDouble ? 1 : 0, s.frames, static_cast<int>(s.channels), s.frameStride,
                       s.channelStride};
}

static void logWritten(const std::string &name, const Samples &s, long long sampleRate, Subtype subtype) {
    VARELO_LOG(debug, kTag) << "Wrote WAV file: " << name << ", " << s.frames << " frames x " << s.channels
                            << " channels, " << subtypeName(kindOf(subtype)) << ", " << sampleRate << " Hz"
                            << std::endl;
}

void write(const std::string &path, const Samples &samples, long long sampleRate, Subtype subtype) {
    // Runs before the file is opened, because "wb" empties an existing file: refused settings
    // leave it as it was.
    checkWritable(samples, sampleRate, subtype);
    errno = 0;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot create WAV file: ") + std::strerror(err), path),
                    "cannot create '" << path << "': " << std::strerror(err));
    }
    const WaveIO io = wave_file_io(f);
    const WaveSamples c = cSamples(samples);
    int status = wave_write_file(&io, kindOf(subtype), static_cast<int>(sampleRate), &c);
    // Saved right away, since the flush and the close below may overwrite errno.
    int err = status != 0 ? errno : 0;
    // Buffered bytes reach the file at the flush: a full disk shows there.
    errno = 0;
    // The status test keeps the first failure: an error from the writer is not replaced by one
    // that the flush or the close meets afterwards.
    if (std::fflush(f) != 0 && status == 0) status = -1, err = errno;
    // fclose stands left of the &&, so the file is closed even when an earlier step failed.
    if (std::fclose(f) != 0 && status == 0) status = -1, err = errno;
    if (status != 0) {
        err = orEio(err);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot write WAV file: ") + std::strerror(err), path),
                    "cannot write '" << path << "': " << std::strerror(err));
    }
    // Reached only after the close succeeded, so the record never claims a file that fell short.
    logWritten(path, samples, sampleRate, subtype);
}

// Applies the same checks and encoder as the path form, but neither flushes nor closes: the stream
// stays the caller's, and so do errors that show only at its flush.
void write(const WaveIO &io, const std::string &name, const Samples &samples, long long sampleRate,
           Subtype subtype) {
    checkWritable(samples, sampleRate, subtype);
    const WaveSamples c = cSamples(samples);
    if (wave_write_file(&io, kindOf(subtype), static_cast<int>(sampleRate), &c) != 0) {
        const int err = orEio(errno);
        VARELO_FAIL(FileError, kTag, FileError(err, std::string("Cannot write WAV file: ") + std::strerror(err), name),
                    "cannot write '" << name << "': " << std::strerror(err));
    }
    logWritten(name, samples, sampleRate, subtype);
}

}  // namespace varelo::dsp::wav
