// log.h - the diagnostic records of the class layer.
//
// A record is one statement that names a severity, the class tag and the
// writing function, inserts the message and ends with std::endl:
//
//     VARELO_LOG(error, "varelo::dsp::dctII") << "dctII() called with empty input." << std::endl;
//
// The statement builds the whole record on the writing thread - severity,
// timestamp (taken when the statement starts), function (name, source file,
// line), class tag and message - and hands it to std::clog in one piece when
// the statement ends, so records written by several threads at once never mix:
//
// - With std::clog left alone (standard error), the record becomes one plain
//   line, severity name, timestamp, function name, tag and message written
//   back to back, then a newline and a flush:
//
//       Error2024-05-01 09-30-15.042dctIIvarelo::dsp::dctIIdctII() called with empty input.
//
//   The line is written with a single call under one process-wide lock.
// - A host program may instead install a varelo::log::LogBuffer as the stream
//   buffer of std::clog (installLogStream(&buffer), or std::clog.rdbuf while
//   no record can be written).  Each record then reaches every sink of the
//   buffer as one call carrying its metadata and its text (without the line
//   end).  Sinks are called outside every lock of this file, on the writing
//   thread, so a sink may block (for example on an interpreter lock) without
//   stopping other threads from writing records; a sink that several threads
//   can reach must be safe to call from all of them.  A record that found the
//   buffer installed may still reach it just after it has been replaced, so
//   the buffer must outlive the threads that write records.
//
// The message is formatted with std::clog's flags, precision and locale
// (by default integers in decimal, floats with six significant digits).
//
// Who listens.  A call made on behalf of a caller that asked for quiet (the
// NumPy face: a QuietScope on the calling thread, passed on to the threads
// that share its rows) writes records only once someone has routed them
// (setRouted(true): a chosen stream or Python logging, or the environment
// variable VARELO_DSP_LOG=stderr when the process starts); every other call
// writes them as always.  The check is one thread-local read and, in a
// quiet scope, one relaxed atomic load, made before anything of the record
// is built: a record nobody listens to costs no formatting, no timestamp
// and no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace varelo::log {

enum class Severity { trace = 0, debug = 1, info = 2, notice = 3, warning = 4, error = 5, fatal = 6 };

inline const char *severityName(Severity s) {
    switch (s) {
    case Severity::trace: return "Trace";
    case Severity::debug: return "Debug";
    case Severity::info: return "Info";
    case Severity::notice: return "Notice";
    case Severity::warning: return "Warn";
    case Severity::error: return "Error";
    case Severity::fatal: return "Fatal";
    }
    return "";
}

// A tag; the default-constructed tag is null and writes nothing.
struct Tag {
    Tag() = default;
    explicit Tag(std::string t) : text(std::move(t)), isNull(false) {}
    std::string text;
    bool isNull = true;
};

struct Timestamp {
    std::chrono::system_clock::time_point time = std::chrono::system_clock::now();

    // "%Y-%m-%d %H-%M-%S.#ms" in local time, "#ms" being the milliseconds.
    std::string toString() const {
        std::time_t t = std::chrono::system_clock::to_time_t(time);
        std::tm local{};
        localtime_r(&t, &local);
        char text[64];
        std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S.#ms", &local);
        std::string result(text, n);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
        if (ms < 0) ms += 1000;
        char msText[8];
        std::snprintf(msText, sizeof msText, "%03d", static_cast<int>(ms));
        auto pos = result.find("#ms");
        if (pos != std::string::npos) result.replace(pos, 3, msText);
        return result;
    }
};

struct Function {
    Function() = default;
    Function(std::string n, std::string f, std::size_t l) : name(std::move(n)), file(std::move(f)), line(l) {}
    std::string name;
    std::string file;
    std::size_t line = 0;
};

// Everything known about one record besides its text.
struct Metadata {
    Severity severity = Severity::info;
    Tag tag;
    Timestamp timestamp;
    Function function;
};

// Receives finished records from a LogBuffer.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void log(const Metadata &metadata, const std::string &message) = 0;
};

// The one lock under which records are put on std::clog and std::clog's
// stream buffer is read or replaced.
inline std::mutex &streamMutex() {
    static std::mutex mutex;
    return mutex;
}

// A stream buffer that hands whole records to its sinks.  Records of the
// class layer arrive through log(); text that other code inserts straight into
// the stream is collected and delivered, with default metadata, at each flush.
class LogBuffer : public std::streambuf {
public:
    explicit LogBuffer(std::vector<std::shared_ptr<Sink>> sinks = {}) : sinks_(std::move(sinks)) {}

    void addSink(std::shared_ptr<Sink> sink) {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.push_back(std::move(sink));
    }

    // Delivers one record to every sink, without holding any lock while the
    // sinks run.
    void log(const Metadata &metadata, const std::string &message) {
        for (auto &sink : snapshot()) sink->log(metadata, message);
    }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char *s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

    int sync() override {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            text.swap(text_);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) log(Metadata{}, text);
        return 0;
    }

private:
    std::vector<std::shared_ptr<Sink>> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sinks_;
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<Sink>> sinks_;
    std::string text_;
};

// Makes buffer the stream buffer of std::clog and returns the previous one,
// under the lock that records take, so no record sees a half-made change.
inline std::streambuf *installLogStream(std::streambuf *buffer) {
    std::lock_guard<std::mutex> lock(streamMutex());
    return std::clog.rdbuf(buffer);
}

// Puts desired in place of std::clog's stream buffer only while that buffer is
// expected; returns whether it did.
inline bool replaceLogStream(std::streambuf *expected, std::streambuf *desired) {
    std::lock_guard<std::mutex> lock(streamMutex());
    if (std::clog.rdbuf() != expected) return false;
    std::clog.rdbuf(desired);
    return true;
}

// Whether records of quiet calls are wanted; starts true when the
// environment variable VARELO_DSP_LOG is "stderr".
inline std::atomic<bool> &routedFlag() {
    static std::atomic<bool> routed{[] {
        const char *value = std::getenv("VARELO_DSP_LOG");
        return value != nullptr && std::strcmp(value, "stderr") == 0;
    }()};
    return routed;
}

inline void setRouted(bool routed) { routedFlag().store(routed, std::memory_order_relaxed); }
inline bool isRouted() { return routedFlag().load(std::memory_order_relaxed); }

// Depth of quiet scopes on this thread.
inline thread_local int quietDepth = 0;

// Marks the calls made while it lives, on this thread, as quiet ones.  A
// thread that works for such a call opens its own scope when current() was
// true on the calling thread (QuietScope(bool)).
class QuietScope {
public:
    QuietScope() { ++quietDepth; }
    explicit QuietScope(bool quiet) : active(quiet) {
        if (active) ++quietDepth;
    }
    ~QuietScope() {
        if (active) --quietDepth;
    }
    QuietScope(const QuietScope &) = delete;
    QuietScope &operator=(const QuietScope &) = delete;

    // Whether this thread is inside a quiet scope, for handing on to workers.
    static bool current() { return quietDepth > 0; }

private:
    bool active = true;
};

// Whether a record written now on this thread reaches anyone.
inline bool wanted() { return quietDepth == 0 || isRouted(); }

// Swallows the record expression of a record that is written.
struct Voidify {
    template <class T>
    void operator&(T &&) const {}
};

// One record being written: built on the writing thread and put on std::clog
// as a whole when the statement that made it ends.
class Record {
public:
    Record(Severity severity, const char *tag, const char *function, const char *file, std::size_t line) {
        metadata_.severity = severity;
        metadata_.tag = Tag(tag);
        metadata_.function = Function(function, file, line);
        text_.flags(std::clog.flags());
        text_.precision(std::clog.precision());
        text_.imbue(std::clog.getloc());
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    template <typename T>
    Record &operator<<(const T &value) {
        text_ << value;
        return *this;
    }

    // std::endl and the other stream manipulators; the record is put on the
    // stream, line end and flush included, when the statement ends.
    Record &operator<<(std::ostream &(*manipulator)(std::ostream &)) {
        manipulator(text_);
        return *this;
    }

    ~Record() {
        try {
            put();
        } catch (...) {
            // Logging never fails the operation that writes the record.
        }
    }

private:
    void put() {
        std::string message = text_.str();
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        std::unique_lock<std::mutex> lock(streamMutex());
        if (auto *buffer = dynamic_cast<LogBuffer *>(std::clog.rdbuf())) {
            lock.unlock();
            buffer->log(metadata_, message);
            return;
        }
        std::string line = severityName(metadata_.severity);
        line += metadata_.timestamp.toString();
        line += metadata_.function.name;
        if (!metadata_.tag.isNull) line += metadata_.tag.text;
        line += message;
        line += '\n';
        std::clog.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::clog.flush();
    }

    Metadata metadata_;
    std::ostringstream text_;
};

}  // namespace varelo::log

// Starts a record of the given severity (trace, debug, ..., fatal) and class
// tag; the caller inserts the message and ends with std::endl.
#define VARELO_LOG(severity, tag) VARELO_LOG_AS(severity, tag, __func__)

// The same on behalf of the named function, for checks that several members
// share and that report under the calling member's name.
// Nothing of the record (not even the message's operands) is evaluated when
// it is not wanted.
#define VARELO_LOG_AS(severity, tag, function)                  \
    !::varelo::log::wanted() ? (void)0                          \
                             : ::varelo::log::Voidify() &       \
                                   ::varelo::log::Record(::varelo::log::Severity::severity, tag, function, __FILE__, __LINE__)
