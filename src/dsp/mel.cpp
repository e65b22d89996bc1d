// mel.cpp - mel filter banks and the cepstral DCT matrix.
#include "mel.h"

#include "finite.h"

#include <math.h>

#include <cmath>

namespace varelo::dsp {

namespace {

// Slaney's scale: linear (200/3 Hz per mel) below 1 kHz, logarithmic above.
const double kSlaneyStep = 200.0 / 3;
const double kSlaneyLogStart = 1000.0 / kSlaneyStep;
double slaneyLogStep() { return std::log(6.4) / 27.0; }

double hzToMel(double f, bool htk) {
    if (htk) return 2595.0 * std::log10(1.0 + f / 700.0);
    if (f >= 1000.0) return kSlaneyLogStart + std::log(f / 1000.0) / slaneyLogStep();
    return f / kSlaneyStep;
}

double melToHz(double m, bool htk) {
    if (htk) return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
    if (m >= kSlaneyLogStart) return 1000.0 * std::exp(slaneyLogStep() * (m - kSlaneyLogStart));
    return kSlaneyStep * m;
}

// count points from a to b, as an evenly spaced grid whose last point is b.
std::vector<double> linspace(double a, double b, int count) {
    std::vector<double> out(static_cast<std::size_t>(count));
    const double step = (b - a) / (count - 1);
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = i * step + a;
    out.back() = b;
    return out;
}

float kaldiMel(float f) { return 1127.0f * logf(1.0f + f / 700.0f); }

}  // namespace

MelBank::MelBank(Shape shape, int numFilters, int nFft, double sampleRate, double lowHz, double highHz, bool htk,
                 bool slaneyNorm) {
    const std::size_t bins = static_cast<std::size_t>(nFft) / 2 + 1;
    std::vector<float> dense(bins);
    if (shape == Shape::hz) {
        // Bin frequencies k / (n_fft / sr), as NumPy's rfftfreq computes them.
        const double binStep = 1.0 / (nFft * (1.0 / sampleRate));
        const std::vector<double> edges = [&] {
            std::vector<double> mels = linspace(hzToMel(lowHz, htk), hzToMel(highHz, htk), numFilters + 2);
            for (double &m : mels) m = melToHz(m, htk);
            return mels;
        }();
        for (int i = 0; i < numFilters; ++i) {
            const double left = edges[static_cast<std::size_t>(i)], centre = edges[static_cast<std::size_t>(i) + 1],
                         right = edges[static_cast<std::size_t>(i) + 2];
            const double norm = slaneyNorm ? 2.0 / (right - left) : 1.0;
            for (std::size_t k = 0; k < bins; ++k) {
                const double f = static_cast<double>(k) * binStep;
                const double lower = -(left - f) / (centre - left);
                const double upper = (right - f) / (right - centre);
                const double w = std::fmax(0.0, std::fmin(lower, upper));
                const float rounded = static_cast<float>(w);
                dense[k] = slaneyNorm ? static_cast<float>(static_cast<double>(rounded) * norm) : rounded;
            }
            addRow(dense);
        }
    } else if (shape == Shape::mel) {
        const float binWidth = static_cast<float>(sampleRate) / static_cast<float>(nFft);
        const float melLow = kaldiMel(static_cast<float>(lowHz)), melHigh = kaldiMel(static_cast<float>(highHz));
        const float delta = (melHigh - melLow) / static_cast<float>(numFilters + 1);
        for (int i = 0; i < numFilters; ++i) {
            const float left = melLow + static_cast<float>(i) * delta;
            const float centre = melLow + static_cast<float>(i + 1) * delta;
            const float right = melLow + static_cast<float>(i + 2) * delta;
            for (std::size_t k = 0; k < bins; ++k) {
                dense[k] = 0.0f;
                if (k + 1 == bins) break;  // the Nyquist bin weighs 0
                const float mel = kaldiMel(binWidth * static_cast<float>(k));
                if (mel > left && mel < right)
                    dense[k] = mel <= centre ? (mel - left) / (centre - left) : (right - mel) / (right - centre);
            }
            addRow(dense);
        }
    } else {
        std::vector<double> edge = linspace(hzToMel(lowHz, true), hzToMel(highHz, true), numFilters + 2);
        for (double &m : edge) m = std::floor((nFft + 1) * melToHz(m, true) / sampleRate);
        for (int j = 0; j < numFilters; ++j) {
            const double a = edge[static_cast<std::size_t>(j)], b = edge[static_cast<std::size_t>(j) + 1],
                         c = edge[static_cast<std::size_t>(j) + 2];
            for (std::size_t k = 0; k < bins; ++k) {
                const double x = static_cast<double>(k);
                double w = 0.0;
                if (x >= a && x < b) w = (x - a) / (b - a);
                if (x >= b && x < c) w = (c - x) / (c - b);
                dense[k] = static_cast<float>(w);
            }
            addRow(dense);
        }
    }
    buildBands();
}

void MelBank::addRow(const std::vector<float> &dense) {
    int lo = 0, hi = static_cast<int>(dense.size());
    while (lo < hi && dense[static_cast<std::size_t>(lo)] == 0.0f) ++lo;
    while (hi > lo && dense[static_cast<std::size_t>(hi) - 1] == 0.0f) --hi;
    first.push_back(lo);
    count.push_back(hi - lo);
    offset.push_back(weights.size());
    weights.insert(weights.end(), dense.begin() + lo, dense.begin() + hi);
}

void MelBank::buildBands() {
    const int filters = static_cast<int>(first.size());
    // Short rows cost more in their loops' overhead than in their terms:
    // there the bands win (measured: 80 rows of about 5 bins take a third
    // less time, rows of 12 bins or more take as long or longer).
    useBands = weights.size() < 10 * first.size();
    if (!useBands) return;
    for (int g = 0; g < filters; g += kBandLanes) {
        int lo = 0, hi = 0;
        for (int m = g; m < g + kBandLanes && m < filters; ++m) {
            if (count[static_cast<std::size_t>(m)] == 0) continue;
            const int a = first[static_cast<std::size_t>(m)], b = a + count[static_cast<std::size_t>(m)];
            if (hi == lo) lo = a, hi = b;
            lo = a < lo ? a : lo;
            hi = b > hi ? b : hi;
        }
        bandLo.push_back(lo);
        bandSteps.push_back(hi - lo);
        for (int k = lo; k < hi; ++k) {
            Lanes4 w = {};
            for (int l = 0; l < kBandLanes && g + l < filters; ++l) {
                const std::size_t m = static_cast<std::size_t>(g + l);
                if (k >= first[m] && k < first[m] + count[m]) w[l] = weights[offset[m] + static_cast<std::size_t>(k - first[m])];
            }
            bandWeights.push_back(w);
        }
    }
}

void MelBank::applyRows(const float *power, std::size_t from, std::size_t to, float *energies) const {
    for (std::size_t m = from; m < to; ++m) {
        const float *w = weights.data() + offset[m];
        const float *p = power + first[m];
        float e = 0.0f;
        for (int k = 0; k < count[m]; ++k) e = e + w[k] * p[k];
        energies[m] = e;
    }
}

void MelBank::apply(const float *power, float *energies) const {
    // kBandLanes rows side by side, one vector lane each, stepping over the
    // bins any of them covers: lane l adds weight * power[k] in bin order,
    // with weight 0 where bin k is outside its row.  Those added terms are
    // +0 or -0 for a finite power, which leave any sum unchanged (a sum that
    // starts at +0 never becomes -0), so every lane ends with its row's plain
    // sum.  An infinite or NaN power makes such a term NaN, and a lane that
    // ends non-finite may differ from its row's sum: that group's rows are
    // then summed one by one.
    const std::size_t filters = first.size();
    if (!useBands) return applyRows(power, 0, filters, energies);
    const Lanes4 *w = bandWeights.data();
    for (std::size_t g = 0, gi = 0; g < filters; g += kBandLanes, ++gi) {
        Lanes4 e = {};
        const float *p = power + bandLo[gi];
        for (int k = 0; k < bandSteps[gi]; ++k) e = e + *w++ * p[k];
        for (std::size_t l = 0; l < static_cast<std::size_t>(kBandLanes) && g + l < filters; ++l) energies[g + l] = e[l];
    }
    // One vectorised pass finds whether any sum is non-finite (the usual
    // answer is no, and a test per sum costs as much as the bands save).
    if (allFinite(energies, filters)) return;
    for (std::size_t g = 0; g < filters; g += kBandLanes) {
        const std::size_t end = g + kBandLanes < filters ? g + kBandLanes : filters;
        for (std::size_t m = g; m < end; ++m)
            if (!std::isfinite(energies[m])) {
                applyRows(power, g, end, energies);
                break;
            }
    }
}

void MelBank::applyColumns(const float *power, std::size_t frames, float *energies) const {
    if (frames == 1) return apply(power, energies);  // one column is a row
    for (std::size_t m = 0; m < first.size(); ++m) {
        float *e = energies + m * frames;
        for (std::size_t f = 0; f < frames; ++f) e[f] = 0.0f;
        const float *w = weights.data() + offset[m];
        for (int k = 0; k < count[m]; ++k) {
            const float weight = w[k];
            const float *p = power + static_cast<std::size_t>(first[m] + k) * frames;
            for (std::size_t f = 0; f < frames; ++f) e[f] = e[f] + weight * p[f];
        }
    }
}

DctMatrix::DctMatrix(int len, int outputs)
    : length(len), numOutputs(outputs), matrix(static_cast<std::size_t>(len) * static_cast<std::size_t>(outputs)) {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < numOutputs; ++k) {
        const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / length);
        for (int m = 0; m < length; ++m)
            matrix[static_cast<std::size_t>(k) * static_cast<std::size_t>(length) + static_cast<std::size_t>(m)] =
                static_cast<float>(scale * std::cos(pi * k * (2 * m + 1) / (2.0 * length)));
    }
    for (int k = 0; k < numOutputs; k += kLanes)
        for (int m = 0; m < length; ++m) {
            Lanes4 c = {};
            for (int l = 0; l < kLanes && k + l < numOutputs; ++l)
                c[l] = matrix[static_cast<std::size_t>(k + l) * static_cast<std::size_t>(length) + static_cast<std::size_t>(m)];
            columns.push_back(c);
        }
}

void DctMatrix::apply(const float *in, float *out) const {
    // kLanes outputs side by side, one vector lane each, summing their rows
    // in index order (the columns of kLanes rows are stored together).
    const Lanes4 *c = columns.data();
    for (int k = 0; k < numOutputs; k += kLanes) {
        Lanes4 acc = {};
        for (int m = 0; m < length; ++m) acc = acc + *c++ * in[m];
        for (int l = 0; l < kLanes && k + l < numOutputs; ++l) out[k + l] = acc[l];
    }
}

void DctMatrix::applyColumns(const float *in, std::size_t frames, float *out) const {
    if (frames == 1) return apply(in, out);
    for (int k = 0; k < numOutputs; ++k) {
        const float *row = matrix.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(length);
        float *o = out + static_cast<std::size_t>(k) * frames;
        for (std::size_t f = 0; f < frames; ++f) o[f] = 0.0f;
        for (int m = 0; m < length; ++m) {
            const float c = row[m];
            const float *x = in + static_cast<std::size_t>(m) * frames;
            for (std::size_t f = 0; f < frames; ++f) o[f] = o[f] + c * x[f];
        }
    }
}

}  // namespace varelo::dsp
