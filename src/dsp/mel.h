// mel.h - mel filter banks as sparse rows, and the DCT-II matrix of cepstra.
//
// Three filter shapes, each built exactly as its reference defines it:
//   hz     triangles linear in Hz between mel-spaced edges, weights computed
//          in double from the FFT bin frequencies k * sr / n_fft and rounded
//          to float (optionally area-normalised, "slaney": 2 / (right - left));
//          the mel scale is Slaney's (linear below 1 kHz, logarithmic above)
//          or, with htk, 2595 log10(1 + f / 700).
//   mel    triangles linear in mel, in single precision: bin k's mel value
//          1127 ln(1 + k sr / n_fft / 700) against edges equally spaced in
//          mel; bins 0 .. n_fft / 2 - 1 (the Nyquist bin weighs 0).
//   bins   triangles on integer bins floor((n_fft + 1) f / sr) of mel-spaced
//          edges (2595 log10 scale), rising (k - left) / (centre - left) and
//          falling (right - k) / (right - centre), computed in double.
// A row keeps only its non-zero run: first bin and weights, so applying a
// bank costs one multiply-add per non-zero weight, summed in bin order.
#pragma once

#include <cstddef>
#include <vector>

namespace varelo::dsp {

// Four floats in one vector (GCC vector extensions: SSE registers on
// x86-64), for sums of one frame four rows or outputs at a time.
using Lanes4 = float __attribute__((vector_size(4 * sizeof(float))));

class MelBank {
public:
    enum class Shape { hz, mel, bins };
    // highHz is absolute (callers resolve offsets from the Nyquist frequency).
    MelBank(Shape shape, int numFilters, int nFft, double sampleRate, double lowHz, double highHz, bool htk,
            bool slaneyNorm);

    std::size_t size() const { return first.size(); }
    // energies[m] = sum over the row's bins of weight * power[k].
    void apply(const float *power, float *energies) const;
    // The same for count frames at once, stored by columns: power[k * count
    // + f] in, energies[m * count + f] out.  Each frame's sums are the very
    // operations of apply() (the frames side by side, which the compiler may
    // put in vector lanes without changing any lane's result).
    void applyColumns(const float *power, std::size_t count, float *energies) const;

private:
    void addRow(const std::vector<float> &dense);
    void buildBands();
    // energies[m] for rows from .. to - 1, each summed on its own.
    void applyRows(const float *power, std::size_t from, std::size_t to, float *energies) const;
    std::vector<int> first, count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
    // The rows again, kBandLanes at a time for apply(): group g covers bins
    // bandLo[g] .. bandLo[g] + bandSteps[g] - 1, and bandWeights holds each
    // covered bin's weights in every row of the group (0 outside a row).
    static constexpr int kBandLanes = 4;
    std::vector<int> bandLo, bandSteps;
    std::vector<Lanes4> bandWeights;
    bool useBands = false;
};

// The orthonormal DCT-II of `length` values, first `numOutputs` coefficients,
// as a float matrix (cosines and scales evaluated in double, rounded once);
// apply() sums each row in index order in single precision.
class DctMatrix {
public:
    DctMatrix(int length, int numOutputs);
    void apply(const float *in, float *out) const;
    // count inputs by columns (in[m * count + f]) into out[k * count + f],
    // each frame's sums those of apply().
    void applyColumns(const float *in, std::size_t count, float *out) const;

private:
    int length, numOutputs;
    std::vector<float> matrix;
    // The matrix for apply(): the columns of rows k .. k + kLanes - 1 for
    // each k, one vector each.
    static constexpr int kLanes = 4;
    std::vector<Lanes4> columns;
};

}  // namespace varelo::dsp
