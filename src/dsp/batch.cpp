// batch.cpp - how many threads a batch's rows use, and the thread budget.
#include "batch.h"

#include <stdexcept>

#include "varelo_core.h"

namespace varelo::dsp {

void setNumThreads(int n) {
    if (n < 1) throw std::invalid_argument("num_threads must be >= 1.");
    threads_setBudget(n);
}

int numThreads() { return threads_getBudget(); }

}  // namespace varelo::dsp

namespace varelo::dsp::batch {

// Below this many samples' work in all, a thread's start-up (tens of
// microseconds) outweighs what it takes over.
static const std::size_t kMinParallelWork = std::size_t(1) << 16;

unsigned threadCount(std::size_t rows, std::size_t workPerRow) {
    if (rows < 2 || rows * workPerRow < kMinParallelWork) return 1;
    const unsigned budget = static_cast<unsigned>(threads_getBudget());
    return rows < budget ? static_cast<unsigned>(rows) : budget;
}

}  // namespace varelo::dsp::batch
