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
// so each worker gets its own clone, made without a creation record.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "log.h"

namespace varelo::dsp::batch {

// The threads (the calling one included) worth using for rows rows of about
// workPerRow samples' work each: 1 below a total where starting threads costs
// more than it saves, else the processors this process may run on, at most
// one per row.
unsigned threadCount(std::size_t rows, std::size_t workPerRow);

// Calls fn(object, row) for every row in [0, rows), as described above.
// Object has clone() returning std::unique_ptr<Object>.  The first exception
// of any row is rethrown once every thread has stopped.
// Whether this thread is running rows of a batch spread over threads: rows
// of a row (a long signal's blocks inside one row of such a batch) then run
// on it alone, so a batch never starts more threads than it has processors.
inline thread_local bool inRows = false;

template <class Object, class Fn>
void forEachRow(Object &main, std::size_t rows, std::size_t workPerRow, Fn fn) {
    const unsigned threads = inRows ? 1u : threadCount(rows, workPerRow);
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
            for (std::size_t row; (row = next.fetch_add(1)) < rows;) {
                if (worker > 0 && !own) own = main.clone();
                fn(worker > 0 ? *own : main, row);
            }
        } catch (...) {
            errors[worker] = std::current_exception();
            next.store(rows);  // the others stop after their current row
        }
        inRows = outer;
    };
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < threads; ++w) {
        try {
            pool.emplace_back(work, w);
        } catch (...) {
            break;  // no more threads: those running and this one share the rows
        }
    }
    work(0);
    for (std::thread &t : pool) t.join();
    for (std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
}

// For rows that need no object of their own.
struct NoObject {
    std::unique_ptr<NoObject> clone() const { return std::make_unique<NoObject>(); }
};

template <class Fn>
void forEachRow(std::size_t rows, std::size_t workPerRow, Fn fn) {
    NoObject none;
    forEachRow(none, rows, workPerRow, [&](NoObject &, std::size_t row) { fn(row); });
}

}  // namespace varelo::dsp::batch
