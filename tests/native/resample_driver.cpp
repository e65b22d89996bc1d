// resample_driver.cpp - the Resample class's members that have no Python
// binding (ratio setters, continuous mode, reset, custom filters), driven
// directly; tests/test_resample.py reads what it prints and the records it
// writes on stderr.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>
#include "resample.h"
using varelo::dsp::Resample;

// Runs f and prints one line: the label with ok, or with the exception's type and message. Any
// other exception type is not caught here and ends the program.
template <class F> static void attempt(const char *what, F f) {
    try { f(); std::printf("%s ok\n", what); }
    catch (const std::invalid_argument &e) { std::printf("%s invalid_argument %s\n", what, e.what()); }
    catch (const std::runtime_error &e) { std::printf("%s runtime_error %s\n", what, e.what()); }
}

int main() {
    // A constant signal is enough, since the calls that use x report only output lengths or
    // exceptions.
    std::vector<float> x(1000, 0.25f);
    {
        Resample r(16000, 16000);
        r.setSampleRateRatio(0.5f);
        r.enableContinuous(true);
        r.reset();
        const float three[] = {1.0f, 2.0f, 3.0f};
        std::printf("passthrough %zu\n", r.resample(three, 3).size());
    }
    {
        Resample r(48000, 16000);
        r.setSampleRateRatio(0.5f);
        std::printf("ratio 0.5 -> %zu\n", r.resample(x.data(), x.size()).size());
        r.setSampleRateRatio(1.0f / 3.0f);
        // Not wrapped in attempt, so an exception here would end the run. The length printed next
        // shows which ratio is in effect after the negative one.
        r.setSampleRateRatio(-1.0f);
        std::printf("after -1 -> %zu\n", r.resample(x.data(), x.size()).size());
        attempt("ratio 0.001", [&] { r.setSampleRateRatio(0.001f); });
        r.reset();
        // The second call resets an object that is already reset; the three attempts below then
        // use it in that state.
        r.reset();
        attempt("resample after reset", [&] { r.resample(x.data(), x.size()); });
        attempt("ratio after reset", [&] { r.setSampleRateRatio(0.5f); });
        attempt("continuous after reset", [&] { r.enableContinuous(true); });
    }
    {
        Resample r(16000, 48000, 16, 9, hann, 0.0f, 0.9f, false, true);
        std::printf("continue 16000->48000 -> %zu\n", r.resample(x.data(), x.size()).size());
        // Same object and same input as the call before, so a different length can only come from
        // state kept between calls.
        std::printf("continue tail -> %zu\n", r.resample(x.data(), x.size()).size());
        r.enableContinuous(false);
        std::printf("continue off -> %zu\n", r.resample(x.data(), x.size()).size());
    }
    // A deterministic signal through three conversions, every value exact.
    std::vector<float> ramp(1000);
    // 7919 shares no factor with 1000, so the 1000 values are all different, from -0.5 to 0.499; i
    // = 1 gives 919 / 1000 - 0.5 = 0.419. The largest product, 999 * 7919, fits in an int.
    for (int i = 0; i < 1000; i++) ramp[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
    for (auto rates : {std::pair<int, int>{48000, 16000}, {44100, 48000}, {8000, 16000}}) {
        Resample r(rates.first, rates.second);
        std::printf("values %d %d", rates.first, rates.second);
        // Hexadecimal floats lose no bits, so comparing the text compares the exact values.
        for (float v : r.resample(ramp.data(), ramp.size())) std::printf(" %a", static_cast<double>(v));
        std::printf("\n");
    }
    attempt("custom tiny ratio", [] { Resample r(8000, 1000, 16, 2, hann, 0.0f, 0.9f, false, false); });
    attempt("custom huge table", [] { Resample r(8000, 16000, 1 << 22, 9, hann, 0.0f, 0.9f, false, false); });
    // A signal in pieces (last = false), then its tail (last = true): joined,
    // the one-call output, bit for bit.
    {
        std::vector<float> sig(6000);
        for (int i = 0; i < 6000; i++) sig[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
        Resample one(44100, 16000), pieces(44100, 16000);
        const std::vector<float> whole = one.resample(sig.data(), sig.size());
        std::vector<float> joined;
        std::size_t at = 0;
        double maxDelay = 0;
        // The sizes add up to 3501, which leaves 2499 of the 6000 samples for the tail. Empty
        // pieces come both first and between others.
        for (std::size_t size : {0, 1, 999, 1, 0, 2500}) {
            const std::vector<float> y = pieces.resample(sig.data() + at, size, false);
            joined.insert(joined.end(), y.begin(), y.end());
            at += size;
            maxDelay = pieces.delay() > maxDelay ? pieces.delay() : maxDelay;
        }
        const std::vector<float> tail = pieces.resample(sig.data() + at, sig.size() - at, true);
        joined.insert(joined.end(), tail.begin(), tail.end());
        // Sizes are compared first, so memcmp cannot read past a shorter joined.
        const bool same = joined.size() == whole.size() &&
                          std::memcmp(joined.data(), whole.data(), whole.size() * sizeof(float)) == 0;
        // The bound works out to 5644800 / 16000.0 = 352.8, times 16000 / 44100 = 128, plus 1 =
        // 129. The largest delay seen after a piece must lie strictly between 0 and that.
        std::printf("stream %zu same %d held back %d delay after %g rates %d %d\n", whole.size(), same ? 1 : 0,
                    maxDelay > 0 && maxDelay < 2 * 64 * 44100 / 16000.0 * 16000 / 44100 + 1, pieces.delay(),
                    pieces.sourceRate(), pieces.targetRate());
    }
    // The exit status is 0 even when same is 0; a mismatch shows only in the printed text.
    return 0;
}
