// mfcc.cpp - mel-frequency cepstral coefficients: STFT power spectrum,
// triangular mel filter bank, natural log, orthonormal DCT-II.
#include "mfcc.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "batch.h"
#include "dct.h"
#include "fail.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::MFCC";
static const long long kMaxPlanEntries = 1 << 20;
// Spectra are computed in blocks of about this many floats per part (real,
// imaginary), so the memory beyond input and output stays bounded.
static const std::size_t kBlockFloats = std::size_t(1) << 18;
static const std::size_t kMinBlocks = 8;

MFCC::MFCC(Params p) : params(p) {
    const int m = params.numMelFilters;
    const int q = params.numCoefficients;
    if (m < 2)
        VARELO_FAIL(std::invalid_argument, kTag, "numMelFilters must be >= 2.",
                    "numMelFilters must be >= 2 (got " << m << ").");
    if (q > m || q < 1)
        VARELO_FAIL(std::invalid_argument, kTag, "numCoefficients must be in [1, numMelFilters].",
                    "numCoefficients must be in [1, numMelFilters] (got " << q << " with numMelFilters=" << m
                                                                          << ").");
    // The band checks come before the STFT is made, like the count checks: a
    // refused MFCC creates nothing and writes no STFT record.
    if (params.sampleRate <= 0)
        VARELO_FAIL(std::invalid_argument, kTag, "sampleRate must be > 0.",
                    "sampleRate must be > 0 (got " << params.sampleRate << ").");
    const float low = params.lowFreqHz;
    if (!(low >= 0.0f))
        VARELO_FAIL(std::invalid_argument, kTag, "lowFreqHz must be >= 0.",
                    "lowFreqHz must be >= 0 (got " << low << ").");
    // 0 or less (or NaN) stands for half the sample rate.
    const float high = params.highFreqHz > 0.0f ? params.highFreqHz : static_cast<float>(params.sampleRate) * 0.5f;
    if (!(high > low))
        VARELO_FAIL(std::invalid_argument, kTag,
                    "The upper band edge (highFreqHz, or sampleRate / 2 when highFreqHz <= 0) must be above lowFreqHz.",
                    "The upper band edge must be above lowFreqHz (got upper edge " << high << " with lowFreqHz=" << low
                                                                                   << ").");

    stft = std::make_unique<STFT>(params.radix2Exp, hann, params.slideLength);
    const int fftLength = stft->fftLength();
    melFilterBank = buildMelFilterBank(m, fftLength, params.sampleRate, low, high);
    for (const std::vector<float> &w : melFilterBank) {
        int first = 0, last = static_cast<int>(w.size());
        while (first < last && w[static_cast<std::size_t>(first)] == 0.0f) ++first;
        while (last > first && w[static_cast<std::size_t>(last) - 1] == 0.0f) --last;
        filterSupport.emplace_back(first, last);
    }
    // The plan holds q * m doubles; for extreme filter counts the direct
    // transform (the same values, no table) is used instead.
    if (static_cast<long long>(q) * m <= kMaxPlanEntries) cepstrum = std::make_unique<DctIIPlan>(m, q, true);
    VARELO_LOG(debug, kTag) << "Created MFCC: sampleRate=" << params.sampleRate << ", numMelFilters=" << m
                            << ", numCoefficients=" << q << ", fftLength=" << fftLength << std::endl;
}

MFCC::~MFCC() = default;

// Edge bin of a filter-bank position: floor(x) clamped to [0, half]; a floor
// that does not fit in an int (infinities and NaN included) counts as 0.
static int edgeBin(float x, int half) {
    const float f = floorf(x);
    int bin = 0;
    if (f >= -2147483648.0f && f < 2147483648.0f) bin = static_cast<int>(f);
    if (bin < 0) bin = 0;
    if (bin > half) bin = half;
    return bin;
}

std::vector<std::vector<float>> MFCC::buildMelFilterBank(int numFilters, int fftLength, int sampleRate,
                                                         float lowFreqHz, float highFreqHz) {
    const float melLow = 2595.0f * log10f(lowFreqHz / 700.0f + 1.0f);
    const float melHigh = 2595.0f * log10f(1.0f + highFreqHz / 700.0f);
    const float span = melHigh - melLow;
    const int half = fftLength / 2;
    // M + 1 and M + 2 counted in 64 bits: they overflow an int for the largest M.
    const float points = static_cast<float>(static_cast<long long>(numFilters) + 1);
    const float lengthPlusOne = static_cast<float>(fftLength + 1);
    const float rate = static_cast<float>(sampleRate);

    std::vector<int> bins(static_cast<std::size_t>(numFilters) + 2);
    for (long long i = 0; i < static_cast<long long>(numFilters) + 2; ++i) {
        const float mel = (static_cast<float>(i) * span) / points + melLow;
        const float hz = (powf(10.0f, mel / 2595.0f) - 1.0f) * 700.0f;
        const float x = (hz * lengthPlusOne) / rate;
        bins[static_cast<std::size_t>(i)] = edgeBin(x, half);
    }

    std::vector<std::vector<float>> bank(static_cast<std::size_t>(numFilters),
                                         std::vector<float>(static_cast<std::size_t>(half) + 1, 0.0f));
    for (int j = 0; j < numFilters; ++j) {
        const int left = bins[static_cast<std::size_t>(j)];
        const int centre = bins[static_cast<std::size_t>(j) + 1];
        const int right = bins[static_cast<std::size_t>(j) + 2];
        std::vector<float> &w = bank[static_cast<std::size_t>(j)];
        for (int k = left; k < centre; ++k)
            w[static_cast<std::size_t>(k)] = static_cast<float>(k - left) / static_cast<float>(centre - left);
        for (int k = centre; k < right; ++k)
            w[static_cast<std::size_t>(k)] = static_cast<float>(right - k) / static_cast<float>(right - centre);
    }
    return bank;
}

MFCC::MFCC(const MFCC &other, Quiet)
    : params(other.params), stft(other.stft->clone()), melFilterBank(other.melFilterBank),
      filterSupport(other.filterSupport),
      cepstrum(other.cepstrum ? std::make_unique<DctIIPlan>(*other.cepstrum) : nullptr) {}

std::unique_ptr<MFCC> MFCC::clone() const { return std::unique_ptr<MFCC>(new MFCC(*this, Quiet{})); }

void MFCC::frameCoefficients(const float *r, const float *i, float *power, float *logEnergy, float *out) const {
    const std::size_t bins = static_cast<std::size_t>(stft->fftLength() / 2) + 1;
    const int numFilters = params.numMelFilters;
    bool finite = true;
    for (std::size_t k = 0; k < bins; ++k) {
        power[k] = r[k] * r[k] + i[k] * i[k];
        finite = finite && std::isfinite(power[k]);
    }
    for (int m = 0; m < numFilters; ++m) {
        const float *w = melFilterBank[static_cast<std::size_t>(m)].data();
        // The sum runs over every bin in increasing order.  With a finite
        // power spectrum a zero weight adds exactly +0 (every term is >= +0),
        // so only the filter's support needs visiting; a non-finite power
        // turns 0 weights into NaN terms, so then every bin counts.
        std::size_t begin = 0, end = bins;
        if (finite) {
            begin = static_cast<std::size_t>(filterSupport[static_cast<std::size_t>(m)].first);
            end = static_cast<std::size_t>(filterSupport[static_cast<std::size_t>(m)].second);
        }
        float energy = 0.0f;
        for (std::size_t k = begin; k < end; ++k) energy = energy + power[k] * w[k];
        logEnergy[static_cast<std::size_t>(m)] = logf(1e-10f + energy);
    }
    if (cepstrum) cepstrum->apply(logEnergy, out);
    else dctII(logEnergy, static_cast<std::size_t>(numFilters), params.numCoefficients, true, out);
}

void MFCC::computeBlock(const float *signal, std::size_t first, std::size_t rows, float *out) {
    const std::size_t len = static_cast<std::size_t>(stft->fftLength());
    const std::size_t slide = static_cast<std::size_t>(stft->slideLength());
    const std::size_t q = static_cast<std::size_t>(params.numCoefficients);
    // The core writes every element of the spectra, so grown buffers need no
    // zeroing between blocks.  Both parts are made before either is kept: a
    // part grown alone (its twin's allocation failing) would leave the pair
    // of unequal sizes, and a later block would then write past the shorter.
    if (blockReal.size() < rows * len || blockImag.size() < rows * len) {
        std::vector<float> real(rows * len), imag(rows * len);
        blockReal.swap(real);
        blockImag.swap(imag);
    }
    power.resize(len / 2 + 1);
    logEnergy.resize(static_cast<std::size_t>(params.numMelFilters));
    stft->spectra(signal + first * slide, static_cast<std::size_t>(stft->calDataLength(static_cast<int>(rows))),
                  blockReal.data(), blockImag.data());
    for (std::size_t t = 0; t < rows; ++t)
        frameCoefficients(blockReal.data() + t * len, blockImag.data() + t * len, power.data(), logEnergy.data(),
                          out + (first + t) * q);
}

// The core counts samples in int.
static int signalLength(std::size_t count) { return coreLength(count, kTag, "compute", "compute() signal"); }

std::size_t MFCC::frameCount(std::size_t count) const {
    return countOf(stft->calTimeLength(signalLength(count)));
}

std::size_t MFCC::compute(const float *signal, std::size_t count, float *out) {
    const int n = signalLength(count);
    std::lock_guard<std::mutex> lock(mutex);
    const int frames = stft->calTimeLength(n);
    if (frames >= 1) {
        // The frames of the owned STFT, a block at a time: the block of rows
        // frames from frame first spans calDataLength(rows) samples from
        // sample first * slide; the core transforms each frame alone, so the
        // values are those of one call over the whole signal, whichever
        // thread computes a block.  Blocks hold at most kBlockFloats floats
        // per part, and a long signal has at least kMinBlocks of them so that
        // they spread evenly over the free cores (workers use clones).
        const std::size_t len = static_cast<std::size_t>(stft->fftLength());
        const std::size_t total = static_cast<std::size_t>(frames);
        const std::size_t block =
            std::max<std::size_t>(1, std::min(kBlockFloats / len, (total + kMinBlocks - 1) / kMinBlocks));
        const std::size_t blocks = (total + block - 1) / block;
        batch::forEachRow<MFCC>(*this, blocks, block * static_cast<std::size_t>(stft->slideLength()),
                                [&](MFCC &m, std::size_t b) {
                                    const std::size_t first = b * block;
                                    m.computeBlock(signal, first, std::min(block, total - first), out);
                                });
    }
    stft->recordStft(count);
    VARELO_LOG(debug, kTag) << "Computed MFCC: " << static_cast<std::uint64_t>(count) << " samples -> "
                            << static_cast<std::uint64_t>(countOf(frames)) << " frames x "
                            << params.numCoefficients << " coefficients." << std::endl;
    return countOf(frames);
}

}  // namespace varelo::dsp
