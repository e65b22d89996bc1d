// resample.h - sample-rate conversion over one core resampler object.
//
// A Resample converts one signal, given in one call or in pieces: a call
// with last = false returns the outputs complete so far and keeps what the
// next ones need; the next call with last = true returns the rest and makes
// the object fresh again.  Joined, the outputs equal the one-call
// conversion of the joined input, bit for bit.  Every public member takes
// the object's own mutex, so callers may release the interpreter lock around
// a call; one stream still belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "batch.h"
#include "varelo_core.h"

namespace varelo::dsp {

class Resample {
public:
    // quality: the core's preset, 0 (64 zero crossings, the default), 1 (32)
    // or 2 (16); the caller passes one of these.
    Resample(int sourceRate, int targetRate, int quality = 0);
    Resample(int sourceRate, int targetRate, int zeroCrossings, int tableBits, WindowType windowType,
             float windowParam, float rollOff, bool isScale, bool isContinue);
    ~Resample();
    Resample(const Resample &) = delete;
    Resample &operator=(const Resample &) = delete;

    void setSampleRateRatio(float ratio);
    // true: every call keeps the stream open, as with last = false.
    void enableContinuous(bool flag);
    void reset();
    // The outputs of length samples of input, in a vector sized under the
    // object's lock (a stream's output count depends on what it holds).
    std::vector<float> resample(const float *input, std::size_t length, bool last = true);
    // The same conversion written into output, which has room for capacity
    // samples: at least outputLength(length, last), or std::invalid_argument.
    // Returns the count written.
    std::size_t resample(const float *input, std::size_t length, bool last, float *output, std::size_t capacity);
    // The count of outputs the next call with these arguments gives.
    std::size_t outputLength(std::size_t length, bool last) const;
    // Output samples by which the outputs returned so far lag behind the
    // input given so far (0 on a fresh object and in passthrough).
    double delay() const;
    // The rates given at construction (fixed for the object's life, so
    // reading them takes no lock).
    int sourceRate() const { return source; }
    int targetRate() const { return target; }
    int qualityPreset() const { return quality; }
    // Whether a call with last = false has left input behind (the core's
    // open stream).
    bool isStreaming() const;

    // A fresh object with the same rates, made without a creation record, for
    // a worker thread that converts rows next to this one.  Only for objects
    // of the two-rate constructor (the others hold settings it cannot copy).
    std::unique_ptr<Resample> clone() const;
    // The clones of this object's batch workers, kept for later calls.
    batch::Workers<Resample> workers;

private:
    struct Quiet {};
    Resample(const Resample &other, Quiet);
    // Refuses rates that are not positive (writes the Error record, then
    // throws).
    static void checkPositive(int sourceRate, int targetRate);
    // Refuses, once the core object exists, rates whose ratio its filter
    // table cannot follow: releases the object, writes the Error record and
    // throws.
    void checkRatio();
    // Equal positive rates: switches to identity passthrough (with its record)
    // and returns true.
    bool enterPassthrough(int sourceRate, int targetRate);
    // Throws when the core object has been released by reset().
    void checkHandle(const char *caller) const;
    void resetLocked();
    // What outputLength() returns, with the mutex held.
    std::size_t outputLengthLocked(std::size_t length, bool closing) const;
    // One call with the mutex held: room(expected) gives the buffer for the
    // expected outputs; returns the count written.
    template <class Room>
    std::size_t resampleLocked(const float *input, std::size_t length, bool last, Room room);

    mutable std::mutex mutex;
    ResampleObj *handle = nullptr;
    bool isPassthrough = false;
    bool isContinuous = false;
    int source = 0;
    int target = 0;
    bool customSettings = false;  // made by the constructor with filter settings
    int quality = 0;              // core preset of the two-rate constructor
};

}  // namespace varelo::dsp
