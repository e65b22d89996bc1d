// mfcc.cpp - mel-frequency cepstral coefficients: STFT power spectrum,
// triangular mel filter bank, natural log, orthonormal DCT-II.
#include "mfcc.h"

#include <math.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "dct.h"
#include "log.h"

namespace varelo::dsp {

static const char *const kTag = "varelo::dsp::MFCC";
static const long long kMaxPlanEntries = 1 << 20;

MFCC::MFCC(Params p) : params(p) {
    const int m = params.numMelFilters;
    const int q = params.numCoefficients;
    if (m < 2) {
        VARELO_LOG(error, kTag) << "numMelFilters must be >= 2 (got " << m << ")." << std::endl;
        throw std::invalid_argument("numMelFilters must be >= 2.");
    }
    if (q > m || q < 1) {
        VARELO_LOG(error, kTag) << "numCoefficients must be in [1, numMelFilters] (got " << q
                                << " with numMelFilters=" << m << ")." << std::endl;
        throw std::invalid_argument("numCoefficients must be in [1, numMelFilters].");
    }
    // The band checks come before the STFT is made, like the count checks: a
    // refused MFCC creates nothing and writes no STFT record.
    if (params.sampleRate <= 0) {
        VARELO_LOG(error, kTag) << "sampleRate must be > 0 (got " << params.sampleRate << ")." << std::endl;
        throw std::invalid_argument("sampleRate must be > 0.");
    }
    const float low = params.lowFreqHz;
    if (!(low >= 0.0f)) {
        VARELO_LOG(error, kTag) << "lowFreqHz must be >= 0 (got " << low << ")." << std::endl;
        throw std::invalid_argument("lowFreqHz must be >= 0.");
    }
    // 0 or less (or NaN) stands for half the sample rate.
    const float high = params.highFreqHz > 0.0f ? params.highFreqHz : static_cast<float>(params.sampleRate) * 0.5f;
    if (!(high > low)) {
        VARELO_LOG(error, kTag) << "The upper band edge must be above lowFreqHz (got upper edge " << high
                                << " with lowFreqHz=" << low << ")." << std::endl;
        throw std::invalid_argument("The upper band edge (highFreqHz, or sampleRate / 2 when highFreqHz <= 0) "
                                    "must be above lowFreqHz.");
    }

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

std::vector<std::vector<float>> MFCC::compute(const std::vector<float> &signal) {
    const auto spectra = stft->stft(signal);
    const std::vector<std::vector<float>> &re = spectra.first;
    const std::vector<std::vector<float>> &im = spectra.second;
    const std::size_t frames = re.size();
    const int numFilters = params.numMelFilters;
    const std::size_t bins = static_cast<std::size_t>(stft->fftLength() / 2) + 1;

    std::vector<std::vector<float>> result;
    result.reserve(frames);
    std::vector<float> power(bins);
    std::vector<float> logEnergy(static_cast<std::size_t>(numFilters));
    for (std::size_t t = 0; t < frames; ++t) {
        const float *r = re[t].data();
        const float *i = im[t].data();
        bool finite = true;
        for (std::size_t k = 0; k < bins; ++k) {
            power[k] = r[k] * r[k] + i[k] * i[k];
            finite = finite && std::isfinite(power[k]);
        }
        for (int m = 0; m < numFilters; ++m) {
            const float *w = melFilterBank[static_cast<std::size_t>(m)].data();
            // The sum runs over every bin in increasing order.  With a finite
            // power spectrum a zero weight adds exactly +0 (every term is
            // >= +0), so only the filter's support needs visiting; a non-finite
            // power turns 0 weights into NaN terms, so then every bin counts.
            std::size_t begin = 0, end = bins;
            if (finite) {
                begin = static_cast<std::size_t>(filterSupport[static_cast<std::size_t>(m)].first);
                end = static_cast<std::size_t>(filterSupport[static_cast<std::size_t>(m)].second);
            }
            float energy = 0.0f;
            for (std::size_t k = begin; k < end; ++k) energy = energy + power[k] * w[k];
            logEnergy[static_cast<std::size_t>(m)] = logf(1e-10f + energy);
        }
        result.push_back(cepstrum ? cepstrum->apply(logEnergy) : dctII(logEnergy, params.numCoefficients, true));
    }
    VARELO_LOG(debug, kTag) << "Computed MFCC: " << static_cast<std::uint64_t>(signal.size()) << " samples -> "
                            << static_cast<std::uint64_t>(frames) << " frames x " << params.numCoefficients
                            << " coefficients." << std::endl;
    return result;
}

}  // namespace varelo::dsp
