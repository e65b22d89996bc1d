// batch.h - the rows of a batch, on several threads when cores are free.
//
// A batch is a stack of independent rows of one length, each transformed as
// a call of its own would transform it; results depend on nothing but the row,
// so spreading rows over threads changes no value.  The caller checks the
// arguments once, with the class's own checks, before the rows start (every
// row has the same shape, so each row's own check then passes silently and a
// refusal is recorded once).  The rows are taken one at a time from a shared
// counter by the calling thread, with the caller's object, and by worker
// threads.  Every object serves one thread at a time (it has its own lock),
// so each worker gets its own clone, made without a creation record.  The
// clones are kept in the object (its `workers`) for its later calls: a
// window and FFT tables are made once, not on every call.
//
// The threads of a call, the calling one included, never exceed the
// process's thread budget (threads_getBudget of the core; set_num_threads in
// Python): with a budget of 1 no call starts a thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "log.h"

namespace varelo::dsp {

// The process's thread budget (see above): n >= 1, else
// std::invalid_argument "num_threads must be >= 1.".
void setNumThreads(int n);
int numThreads();

// Allocates the calling thread's thread-local blocks of the C++ runtime
// (exception handling) now.  The module is loaded at run time, so those
// blocks are made on a thread's first exception, and a failure to make them
// ends the process: a thread that may first throw when memory is short (a
// std::bad_alloc) calls this beforehand.  The module's entry calls it for
// the importing thread, the batch workers as they start.
void prepareThread();

}  // namespace varelo::dsp

namespace varelo::dsp::batch {

// Runs task(w) for w = 1 .. helpers on the process's kept worker threads
// while the calling thread runs task(0), and returns once every task that a
// worker started has ended.  A task that no worker has started by the time
// task(0) ends is not run: task(0) takes rows from the same counter, so it
// leaves none.  Workers are started when first needed and kept, each
// touching its thread-local state as it starts, so that a later call under
// memory pressure neither starts a thread nor allocates one's thread-local
// blocks (in a module loaded at run time that allocation ends the process
// when it fails).  Fewer helpers run when threads cannot be started.
void runOnWorkers(unsigned helpers, const std::function<void(unsigned)> &task);

// The threads (the calling one included) worth using for rows rows of about
// workPerRow samples' work each: 1 below a total where starting threads costs
// more than it saves, else the thread budget, at most one per row.
unsigned threadCount(std::size_t rows, std::size_t workPerRow);

// The clones an object keeps for the workers of its batches, under a lock of
// their own (the object's lock may be held by the call that runs the batch).
// A clone is taken by one worker for one call and given back when its rows
// went well; one that saw a failure is dropped.
template <class Object>
class Workers {
public:
    Workers() = default;
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    std::unique_ptr<Object> take(const Object &main) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<Object> o = std::move(idle.back());
                idle.pop_back();
                return o;
            }
        }
        return main.clone();
    }
    // Drops the kept clones (after a change of the object's settings).
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        idle.clear();
    }
    void give(std::unique_ptr<Object> o) {
        if (!o) return;
        std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(std::move(o));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Object>> idle;
};

// Whether this thread is running rows of a batch spread over threads: rows
// of a row (a long signal's blocks inside one row of such a batch) then run
// on it alone, so a batch never starts more threads than its budget.  The
// module is loaded at run time, where a thread's first use of a dynamic
// thread-local allocates it and ends the process when memory is short: this
// one lives in the static thread-local block, made with the thread.
[[gnu::tls_model("initial-exec")]] inline thread_local bool inRows = false;

// Calls fn(object, begin, end) for spans [begin, end) of perSpan rows (the
// last one shorter) that cover [0, rows) once, on threads threads as
// described above.  Object has clone() returning std::unique_ptr<Object> and
// a member `workers` (Workers<Object>).  The first exception of any span is
// rethrown once every thread has stopped.
template <class Object, class Fn>
void forSpansOn(unsigned threads, Object &main, std::size_t rows, std::size_t perSpan, Fn fn) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(threads);
    // Workers write records as the calling thread would (quiet or not).
    const bool quiet = varelo::log::QuietScope::current();
    auto work = [&](unsigned worker) {
        varelo::log::QuietScope scope(worker > 0 && quiet);
        const bool outer = inRows;
        inRows = outer || threads > 1;
        try {
            std::unique_ptr<Object> own;
            for (std::size_t begin; (begin = next.fetch_add(perSpan)) < rows;) {
                if (worker > 0 && !own) own = main.workers.take(main);
                fn(worker > 0 ? *own : main, begin, rows - begin < perSpan ? rows : begin + perSpan);
            }
            main.workers.give(std::move(own));
        } catch (...) {
            errors[worker] = std::current_exception();
            next.store(rows);  // the others stop after their current span
        }
        inRows = outer;
    };
    if (threads > 1) runOnWorkers(threads - 1, work);
    else work(0);
    for (std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
}

// Calls fn(object, row) for every row in [0, rows), one row at a time.
template <class Object, class Fn>
void forEachRow(Object &main, std::size_t rows, std::size_t workPerRow, Fn fn) {
    const unsigned threads = inRows ? 1u : threadCount(rows, workPerRow);
    forSpansOn(threads, main, rows, 1, [&](Object &o, std::size_t row, std::size_t) { fn(o, row); });
}

// Calls fn(object, begin, end) for spans of consecutive rows, for an object
// that transforms a span faster than its rows one by one.  One thread takes
// every row in one span; more threads take spans of about an eighth of their
// share, so that they finish together.
template <class Object, class Fn>
void forEachSpan(Object &main, std::size_t rows, std::size_t workPerRow, Fn fn) {
    const unsigned threads = inRows ? 1u : threadCount(rows, workPerRow);
    const std::size_t share = rows / (8u * threads);
    forSpansOn(threads, main, rows, threads == 1 ? (rows > 0 ? rows : 1) : (share > 0 ? share : 1), fn);
}

// For rows that need no object of their own.
struct NoObject {
    std::unique_ptr<NoObject> clone() const { return std::make_unique<NoObject>(); }
    Workers<NoObject> workers;
};

template <class Fn>
void forEachRow(std::size_t rows, std::size_t workPerRow, Fn fn) {
    NoObject none;
    forEachRow(none, rows, workPerRow, [&](NoObject &, std::size_t row) { fn(row); });
}

}  // namespace varelo::dsp::batch
