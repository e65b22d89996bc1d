// batch.cpp - how many threads a batch's rows use.
#include "batch.h"

#include <sched.h>

namespace varelo::dsp::batch {

// Below this many samples' work in all, a thread's start-up (tens of
// microseconds) outweighs what it takes over.
static const std::size_t kMinParallelWork = std::size_t(1) << 16;

static unsigned processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

unsigned threadCount(std::size_t rows, std::size_t workPerRow) {
    if (rows < 2 || rows * workPerRow < kMinParallelWork) return 1;
    const unsigned processors = processorCount();
    return rows < processors ? static_cast<unsigned>(rows) : processors;
}

}  // namespace varelo::dsp::batch
