// spectrogram.cpp - framing checks, and frames a block at a time on threads.
#include "spectrogram.h"

#include <math.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "batch.h"

namespace varelo::dsp {

namespace {

// Frames per block: the block's spectra stay in cache between the FFT and the
// magnitude pass.
const std::size_t kBlockFloats = std::size_t(1) << 15;

// With n_fft = 2048 a spectrum row has 2050 floats, so a block holds 32768 / 2050 = 15 frames. A
// row longer than kBlockFloats would give 0, and the lower bound of 1 keeps compute() from
// dividing by zero.
std::size_t blockFrames(std::size_t rowFloats) { return std::max<std::size_t>(1, kBlockFloats / rowFloats); }

}  // namespace

// What one thread needs for itself. A clone gets its own copy of the engine and an empty buffer,
// which compute() sizes when it first needs it.
struct Spectrogram::Worker {
    std::unique_ptr<FrameSpectra> spectra;
    std::vector<float> buffer;
    std::unique_ptr<Worker> clone() const { return std::make_unique<Worker>(Worker{spectra->clone(), {}}); }
};

Spectrogram::Spectrogram(Settings s) : given(std::move(s)) {
    const int nFft = given.nFft;
    if (nFft < 1) throw std::invalid_argument("n_fft must be >= 1, not " + std::to_string(nFft) + ".");
    // The defaults chain: win_length falls back to n_fft, and the hop to a quarter of the
    // resulting win_length. A defaulted hop can still be refused, since win_length = 3 gives 3 / 4
    // = 0; the message then says where the 0 came from.
    win = given.winLength ? *given.winLength : nFft;
    if (win < 1) throw std::invalid_argument("win_length must be >= 1, not " + std::to_string(win) + ".");
    // The left pad below is (nFft - win) / 2 converted to an unsigned type, so a window longer
    // than the frame must be refused before that point.
    if (win > nFft)
        throw std::invalid_argument("win_length (" + std::to_string(win) + ") must not exceed n_fft (" +
                                    std::to_string(nFft) + ").");
    const int hop = given.hopLength ? *given.hopLength : win / 4;
    if (hop < 1)
        throw std::invalid_argument("hop_length must be >= 1, not " + std::to_string(hop) +
                                    (given.hopLength ? "." : " (win_length // 4)."));
    if (given.padMode != "constant" && given.padMode != "reflect")
        throw std::invalid_argument("pad_mode must be 'constant' or 'reflect', not '" + given.padMode + "'.");
    if (given.power && *given.power != 1.0 && *given.power != 2.0)
        throw std::invalid_argument("power must be None, 1.0 or 2.0, not " + std::to_string(*given.power) + ".");
    // Only none, 1.0 and 2.0 get past the check above, so the last branch can mean power 2.0
    // without testing for it.
    kind = !given.power ? Output::complex : *given.power == 1.0 ? Output::magnitude : Output::power;

    std::vector<float> values = given.windowValues;
    if (values.empty()) values = namedWindow(given.window, win, "window");
    else if (values.size() != static_cast<std::size_t>(win))
        throw std::invalid_argument("window has " + std::to_string(values.size()) +
                                    " values, but win_length is " + std::to_string(win) + ".");
    // Starts from zeros and copies the values into the middle. With n_fft = 8 and win_length = 5,
    // left is 1: the values fill 1 to 5, while 0, 6 and 7 stay zero.
    window.assign(static_cast<std::size_t>(nFft), 0.0f);
    const std::size_t left = static_cast<std::size_t>((nFft - win) / 2);
    std::copy(values.begin(), values.end(), window.begin() + static_cast<std::ptrdiff_t>(left));

    frames.rule = given.center ? Framing::Rule::centered : Framing::Rule::valid;
    frames.edge = given.padMode == "reflect" ? Framing::Edge::reflect : Framing::Edge::zeros;
    frames.span = nFft;
    frames.hop = hop;
    frames.pad = given.center ? nFft / 2 : 0;
    // Needs the finished framing and window, so it comes after both. The pool is then built from
    // this worker.
    worker = std::make_unique<Worker>(Worker{std::make_unique<FrameSpectra>(frames, nFft, window, FramePrep{}), {}});
    pool = std::make_unique<WorkerPool<Worker>>(worker.get());
}

// Defined here because Worker is incomplete in the header, and destroying the unique_ptr members
// needs the full type.
Spectrogram::~Spectrogram() = default;

std::size_t Spectrogram::frameCount(std::size_t n) const {
    const long long count = frames.frames(static_cast<long long>(n));
    if (count < 1)
        throw std::invalid_argument("The signal has " + std::to_string(n) +
                                    " samples, fewer than one frame (n_fft = " + std::to_string(given.nFft) + ").");
    return static_cast<std::size_t>(count);
}

void Spectrogram::compute(const float *x, std::size_t rows, std::size_t n, float *out) {
    // Throws for a signal that is too short before the lock is taken or anything is written to
    // out.
    const std::size_t count = frameCount(n);
    const std::size_t width = rowFloats(), spectrum = 2 * bins();
    // Rounds up so that a partial block is counted: 40 frames in blocks of 15 give perRow = 3.
    const std::size_t block = blockFrames(spectrum), perRow = (count + block - 1) / block;
    // The worker and the pool are shared by all calls on this object, so one compute() runs at a
    // time.
    std::lock_guard<std::mutex> lock(mutex);
    using Lane = WorkerPool<Worker>::Lane;
    Lane own = pool->lane(worker.get());
    batch::forEachRow<Lane>(own, rows * perRow, block * static_cast<std::size_t>(frames.hop) + spectrum,
                            [&](Lane &lane, std::size_t unit) {
        Worker &w = *lane;
        // Units number the blocks of all rows in sequence. With perRow = 3 and block = 15, unit 4
        // is row 1 starting at frame 15, and unit 5 starts at frame 30, where m is cut to the 10
        // frames left of 40. Each unit writes its own range of out, so threads need no lock
        // between them.
        const std::size_t r = unit / perRow, t0 = (unit % perRow) * block;
        const std::size_t m = std::min(block, count - t0);
        float *dst = out + (r * count + t0) * width;
        // For complex output width equals the spectrum's size, so the engine writes straight into
        // out and the buffer is not used.
        if (kind == Output::complex) {
            w.spectra->compute(x + r * n, 0, static_cast<long long>(n), static_cast<long long>(t0), m, dst, width,
                               nullptr);
            return;
        }
        w.buffer.resize(m * spectrum);
        w.spectra->compute(x + r * n, 0, static_cast<long long>(n), static_cast<long long>(t0), m, w.buffer.data(),
                           spectrum, nullptr);
        // Here width is the number of bins, half of spectrum, because each (re, im) pair shrinks
        // to one float.
        for (std::size_t f = 0; f < m; ++f) {
            const float *c = w.buffer.data() + f * spectrum;
            float *o = dst + f * width;
            if (kind == Output::power)
                for (std::size_t k = 0; k < width; ++k) o[k] = c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1];
            else
                for (std::size_t k = 0; k < width; ++k) o[k] = sqrtf(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]);
        }
    });
}

}  // namespace varelo::dsp
