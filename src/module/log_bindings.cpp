// log_bindings.cpp - the submodule varelo_dsp_py.log.
//
// use_python_logging() installs one LogBuffer (log.h) as the stream buffer of
// std::clog; its only sink hands each record to the Python logger
// "varelo_dsp_py" as one LogRecord: the message is the record's text, funcName,
// pathname and lineno are the writing C++ function and its source position,
// created is the record's own timestamp, and the extra attribute "tag" carries
// the class tag ("varelo::dsp::FFT").  Severities map to logging levels as
// Trace 5 ("TRACE"), Debug DEBUG, Info and Notice INFO, Warn WARNING,
// Error ERROR, Fatal CRITICAL.  use_stderr() puts back the stream buffer that
// was in place before, plain standard error unless the host had changed it.
//
// Calls through varelo_dsp_py.arrays are quiet (log.h): their records are
// written only once routed.  Both use_ functions route them; use_default()
// puts back the stream buffer and the start-up routing (routed only when
// VARELO_DSP_LOG=stderr was set at start-up).
//
// Threads.  A record is built completely on the writing thread (log.h) and the
// sink is called with no lock of the class layer held; the sink then takes the
// interpreter lock for the hand-over (a no-op on a thread that holds it).  So a
// record written while the lock is released, on any thread, waits for the lock
// and is delivered whole, and records of several threads never interleave.
// A thread that holds a lock which the lock-holding thread may wait for must
// not write records meanwhile; the class layer writes none while holding one.
//
// Shut-down.  The buffer and its sink live for the whole process (other
// threads may still write records while the process exits).  An atexit hook,
// registered on the first install, puts plain standard error back and closes
// the sink before the interpreter is torn down; the sink also refuses to call
// into Python once finalisation has begun.
#include "log_bindings.h"

#include <nanobind/stl/string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

#include "log.h"

namespace nb = nanobind;
using varelo::log::Metadata;
using varelo::log::Severity;

namespace {

constexpr const char *kLoggerName = "varelo_dsp_py";
constexpr int kTraceLevel = 5;

int pythonLevel(Severity severity) {
    switch (severity) {
    case Severity::trace: return kTraceLevel;
    case Severity::debug: return 10;
    case Severity::info:
    case Severity::notice: return 20;
    case Severity::warning: return 30;
    case Severity::error: return 40;
    case Severity::fatal: return 50;
    }
    return 20;
}

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

class PythonSink final : public varelo::log::Sink {
public:
    // Keeps its reference to the logger for the life of the process: the sink
    // may be reached after the interpreter has gone, when no reference may be
    // dropped.
    explicit PythonSink(nb::object logger) : logger_(logger.release()) {}

    // Called with the interpreter lock held, before finalisation.  A thread
    // may have passed the open check and be waiting for the lock: if it got
    // the lock only once finalisation had begun, the interpreter would end
    // that thread on the spot, unwinding through frames that cannot be
    // unwound.  So the lock is given up until every delivery in flight has
    // either finished or seen the sink closed.
    void close() {
        open_.store(false);
        nb::gil_scoped_release unlocked;
        while (inFlight_.load() > 0) std::this_thread::yield();
    }

    void log(const Metadata &metadata, const std::string &message) override {
        inFlight_.fetch_add(1);
        struct Leave {
            std::atomic<int> &count;
            ~Leave() { count.fetch_sub(1); }
        } leave{inFlight_};
        if (!open_.load() || !Py_IsInitialized() || interpreterFinalizing()) return;
        nb::gil_scoped_acquire gil;
        if (!open_.load()) return;  // closed while this thread waited for the lock
        nb::error_scope pending;  // an error the writing thread has already raised stays raised
        try {
            deliver(metadata, message);
        } catch (nb::python_error &e) {
            e.discard_as_unraisable("delivering a diagnostic record to logging");
        } catch (...) {
            // Logging never fails the operation that writes the record.
        }
    }

private:
    void deliver(const Metadata &metadata, const std::string &message) {
        const int level = pythonLevel(metadata.severity);
        if (!nb::cast<bool>(logger_.attr("isEnabledFor")(level))) return;
        nb::dict extra;
        extra["tag"] = metadata.tag.text;
        nb::object record = logger_.attr("makeRecord")(kLoggerName, level, metadata.function.file,
                                                       metadata.function.line, message, nb::tuple(),
                                                       nb::none(), metadata.function.name, extra);
        // The record carries the time it was written, not the time the
        // interpreter lock became free.
        const auto sinceEpoch = metadata.timestamp.time.time_since_epoch();
        const double created = std::chrono::duration<double>(sinceEpoch).count();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
        const double shift = created - nb::cast<double>(record.attr("created"));
        record.attr("created") = created;
        record.attr("msecs") = static_cast<double>(ms);
        record.attr("relativeCreated") = nb::cast<double>(record.attr("relativeCreated")) + shift * 1000.0;
        logger_.attr("handle")(record);
    }

    nb::handle logger_;
    std::atomic<bool> open_{true};
    std::atomic<int> inFlight_{0};  // log() calls between their open check and their return
};

struct Installation {
    varelo::log::LogBuffer *buffer = nullptr;
    std::shared_ptr<PythonSink> sink;
    std::streambuf *previous = nullptr;
};

// Touched only with the interpreter lock held; never destroyed (see above).
Installation &installation() {
    static Installation *state = new Installation;
    return *state;
}

void putBackStream() {
    Installation &state = installation();
    if (state.buffer) varelo::log::replaceLogStream(state.buffer, state.previous);
}

// The routing the process started with (read before any call can change it).
const bool startRouted = varelo::log::isRouted();

void useStderr() {
    putBackStream();
    varelo::log::setRouted(true);
}

void useDefault() {
    putBackStream();
    varelo::log::setRouted(startRouted);
}

void closeAtExit() {
    putBackStream();
    installation().sink->close();
}

void usePythonLogging() {
    Installation &state = installation();
    if (!state.buffer) {
        nb::module_ logging = nb::module_::import_("logging");
        if (nb::cast<std::string>(logging.attr("getLevelName")(kTraceLevel)) == "Level 5")
            logging.attr("addLevelName")(kTraceLevel, "TRACE");
        state.sink = std::make_shared<PythonSink>(logging.attr("getLogger")(kLoggerName));
        state.buffer = new varelo::log::LogBuffer({state.sink});
        nb::module_::import_("atexit").attr("register")(nb::cpp_function(&closeAtExit));
    }
    std::streambuf *current = varelo::log::installLogStream(state.buffer);
    if (current != state.buffer) state.previous = current;
    varelo::log::setRouted(true);
}

}  // namespace

void bindLog(nb::module_ &m) {
    nb::module_ log = m.def_submodule("log", "Where the module's diagnostic records go.");
    nb::module_::import_("sys").attr("modules")["varelo_dsp_py.log"] = log;

    log.def("use_python_logging", &usePythonLogging,
            "Deliver every diagnostic record, those of calls through arrays included, to the logging logger "
            "\"varelo_dsp_py\" (Trace 5, Debug DEBUG, Info/Notice INFO, Warn WARNING, Error ERROR, "
            "Fatal CRITICAL). Calling it again changes nothing.");
    log.def("use_stderr", &useStderr,
            "Write every diagnostic record, those of calls through arrays included, to standard error, "
            "one plain line each.");
    log.def("use_default", &useDefault,
            "Back to the start-up routing: calls through arrays write no records (unless VARELO_DSP_LOG=stderr "
            "was set), the list interface writes its records to standard error.");
}
