// batch.cpp - how many threads a batch's rows use, and the thread budget.
#include "batch.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "varelo_core.h"

namespace varelo::dsp {

void setNumThreads(int n) {
    if (n < 1) throw std::invalid_argument("num_threads must be >= 1.");
    threads_setBudget(n);
}

int numThreads() { return threads_getBudget(); }

void prepareThread() {
    // Reading the count of uncaught exceptions makes the runtime allocate
    // this thread's exception-handling block; a throw and catch would too.
    (void)std::uncaught_exceptions();
    try {
        throw 0;
    } catch (int) {
    }
}

}  // namespace varelo::dsp

namespace varelo::dsp::batch {

// Below this many samples' work in all, a thread's start-up (tens of
// microseconds) outweighs what it takes over.
static const std::size_t kMinParallelWork = std::size_t(1) << 16;

namespace {

// One call's share of the workers: the tasks it queued and those running.
struct Call {
    explicit Call(const std::function<void(unsigned)> *t) : task(t) {}
    const std::function<void(unsigned)> *task;
    unsigned running = 0;
    std::condition_variable done;
};

struct Job {
    Call *call;
    unsigned index;
};

// The kept workers and their queue, under one lock.  Made on first use and
// never destroyed (its threads wait for jobs until the process ends).
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    unsigned threads = 0;

    void loop() {
        prepareThread();
        inRows = false;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !queue.empty(); });
            const Job job = queue.front();
            queue.pop_front();
            ++job.call->running;
            lock.unlock();
            (*job.call->task)(job.index);  // catches its own exceptions
            lock.lock();
            if (--job.call->running == 0) job.call->done.notify_all();
        }
    }
};

Pool *pool = nullptr;
std::once_flag poolOnce;

// A forked child has none of the parent's threads, and the lock may have
// been held when it forked: it starts with a pool of its own.
void forgetPoolInChild() { pool = new (std::nothrow) Pool; }

Pool &thePool() {
    std::call_once(poolOnce, [] {
        pool = new Pool;
        pthread_atfork(nullptr, nullptr, forgetPoolInChild);
    });
    if (!pool) throw std::bad_alloc();
    return *pool;
}

}  // namespace

void runOnWorkers(unsigned helpers, const std::function<void(unsigned)> &task) {
    Pool &p = thePool();
    Call call(&task);
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        try {
            while (p.threads < helpers) {
                std::thread(&Pool::loop, &p).detach();
                ++p.threads;
            }
        } catch (...) {
            // No more threads: those there and this one share the rows.
        }
        try {
            for (unsigned w = 1; w <= helpers; ++w) p.queue.push_back(Job{&call, w});
        } catch (...) {
            // The jobs queued so far run; this thread takes the rest.
        }
    }
    p.wake.notify_all();
    task(0);
    std::unique_lock<std::mutex> lock(p.mutex);
    for (auto it = p.queue.begin(); it != p.queue.end();) it = it->call == &call ? p.queue.erase(it) : it + 1;
    call.done.wait(lock, [&] { return call.running == 0; });
}

unsigned threadCount(std::size_t rows, std::size_t workPerRow) {
    if (rows < 2 || rows * workPerRow < kMinParallelWork) return 1;
    const unsigned budget = static_cast<unsigned>(threads_getBudget());
    return rows < budget ? static_cast<unsigned>(rows) : budget;
}

}  // namespace varelo::dsp::batch
