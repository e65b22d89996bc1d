// log.h - the diagnostic records of the class layer.
//
// A record is one statement on std::clog that inserts, in this order, a
// severity, an empty tag, a timestamp, the writing function, the class tag and
// the message, and ends with std::endl:
//
//     VARELO_LOG(error, "varelo::dsp::dctII") << "dctII() called with empty input." << std::endl;
//
// With std::clog left alone each field writes itself as plain text, so a
// record becomes one line such as
//
//     Error2024-05-01 09-30-15.042dctIIvarelo::dsp::dctIIdctII() called with empty input.
//
// A host program may instead install a varelo::log::LogBuffer as the stream
// buffer of std::clog (std::clog.rdbuf(&buffer)); the manipulators then hand
// their fields to the buffer as the record's metadata, the text becomes the
// record's message, and the flush at the end delivers the record to every
// sink of the buffer.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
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

// A stream buffer that collects one record at a time: the manipulators set its
// metadata, the inserted text becomes its message (without the line end), and
// a flush delivers the record to the sinks.
class LogBuffer : public std::streambuf {
public:
    explicit LogBuffer(std::vector<std::shared_ptr<Sink>> sinks = {}) : sinks_(std::move(sinks)) {}

    void addSink(std::shared_ptr<Sink> sink) {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.push_back(std::move(sink));
    }

    void setSeverity(Severity s) { std::lock_guard<std::mutex> lock(mutex_); metadata_.severity = s; }
    void setTag(const Tag &t) { std::lock_guard<std::mutex> lock(mutex_); metadata_.tag = t; }
    void setTimestamp(const Timestamp &t) { std::lock_guard<std::mutex> lock(mutex_); metadata_.timestamp = t; }
    void setFunction(const Function &f) { std::lock_guard<std::mutex> lock(mutex_); metadata_.function = f; }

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
        std::lock_guard<std::mutex> lock(mutex_);
        if (text_.empty()) return 0;
        while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) text_.pop_back();
        for (auto &sink : sinks_) sink->log(metadata_, text_);
        text_.clear();
        metadata_ = Metadata{};
        return 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Sink>> sinks_;
    Metadata metadata_;
    std::string text_;
};

inline LogBuffer *installedBuffer(std::ostream &os) { return dynamic_cast<LogBuffer *>(os.rdbuf()); }

inline std::ostream &operator<<(std::ostream &os, Severity s) {
    if (auto *b = installedBuffer(os)) b->setSeverity(s);
    else os << severityName(s);
    return os;
}

inline std::ostream &operator<<(std::ostream &os, const Tag &t) {
    if (auto *b = installedBuffer(os)) b->setTag(t);
    else if (!t.isNull) os << t.text;
    return os;
}

inline std::ostream &operator<<(std::ostream &os, const Timestamp &t) {
    if (auto *b = installedBuffer(os)) b->setTimestamp(t);
    else os << t.toString();
    return os;
}

inline std::ostream &operator<<(std::ostream &os, const Function &f) {
    if (auto *b = installedBuffer(os)) b->setFunction(f);
    else os << f.name;
    return os;
}

}  // namespace varelo::log

// Starts a record of the given severity (trace, debug, ..., fatal) and class
// tag on std::clog; the caller inserts the message and ends with std::endl.
#define VARELO_LOG(severity, tag) VARELO_LOG_AS(severity, tag, __func__)

// The same on behalf of the named function, for checks that several members
// share and that report under the calling member's name.
#define VARELO_LOG_AS(severity, tag, function)                                                  \
    std::clog << ::varelo::log::Severity::severity << ::varelo::log::Tag()                      \
              << ::varelo::log::Timestamp() << ::varelo::log::Function(function, __FILE__, __LINE__) \
              << ::varelo::log::Tag(tag)
