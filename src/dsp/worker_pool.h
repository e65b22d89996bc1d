// worker_pool.h - the per-thread state of an object's batches, kept between
// calls.
//
// batch::forEachRow gives each extra thread a clone of the caller's object.
// For objects whose per-thread state is costly to make (an FFT plan, block
// buffers), a Lane borrows a state from the owner's pool instead: clones are
// made once, on the first batch that needs them, and reused by later calls.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace varelo::dsp {

template <class State>
class WorkerPool {
public:
    // prototype: the owner's own state, which the pool clones.
    explicit WorkerPool(const State *prototype) : prototype(prototype) {}

    // A lane of a batch: the owner's own state for the calling thread, a
    // borrowed one for each worker thread (returned when the lane ends).
    class Lane {
    public:
        Lane(WorkerPool *pool, State *state, bool borrowed) : pool(pool), state(state), borrowed(borrowed) {}
        ~Lane() {
            if (borrowed) pool->give(state);
        }
        Lane(const Lane &) = delete;
        Lane &operator=(const Lane &) = delete;
        std::unique_ptr<Lane> clone() const { return std::make_unique<Lane>(pool, pool->take(), true); }
        State &operator*() const { return *state; }
        State *operator->() const { return state; }

    private:
        WorkerPool *pool;
        State *state;
        bool borrowed;
    };

    Lane lane(State *own) { return Lane(this, own, false); }

private:
    State *take() {
        std::lock_guard<std::mutex> lock(mutex);
        if (idle.empty()) {
            all.push_back(prototype->clone());
            return all.back().get();
        }
        State *s = idle.back();
        idle.pop_back();
        return s;
    }
    void give(State *s) {
        std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(s);
    }

    const State *prototype;
    std::mutex mutex;
    std::vector<std::unique_ptr<State>> all;
    std::vector<State *> idle;
};

}  // namespace varelo::dsp
