// A native library that writes diagnostic records the way the class layer
// does, for tests that need records of every severity, or records written by
// threads that do not hold the interpreter lock (ctypes releases it for the
// duration of each call).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log.h"

using varelo::log::Record;
using varelo::log::Severity;

extern "C" {

// One record of the given severity (0 trace ... 6 fatal).
void write_record(int severity, const char *tag, const char *function, const char *message) {
    Record(static_cast<Severity>(severity), tag, function, __FILE__, __LINE__) << message << std::endl;
}

// Thread t (0 .. threads-1) writes `records` Debug records, function
// "thread<t>", tag "varelo::test::thread<t>", message "record <i> of thread <t>";
// all threads start together.  Returns when every thread has finished.
void write_from_threads(int threads, int records) {
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, threads, records, &ready] {
            const std::string function = "thread" + std::to_string(t);
            const std::string tag = "varelo::test::" + function;
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            for (int i = 0; i < records; ++i)
                Record(Severity::debug, tag.c_str(), function.c_str(), __FILE__, __LINE__)
                    << "record " << i << " of thread " << t << std::endl;
        });
    }
    for (auto &thread : pool) thread.join();
}

// A detached thread that keeps writing records for the given time, also
// while the process shuts down.
void write_in_background(int milliseconds) {
    std::thread([milliseconds] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            Record(Severity::debug, "varelo::test::background", "background", __FILE__, __LINE__)
                << "record " << i << std::endl;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }).detach();
}
}
