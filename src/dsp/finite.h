// finite.h - whether floats hold no NaN and no infinity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varelo::dsp {

// Whether n floats at data hold no NaN and no infinity (all exponent bits
// set).  The bits are tested in blocks, so the test vectorises and stops
// soon after the first bad block.
inline bool allFinite(const float *data, std::size_t n) {
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t stop = start + kBlock < n ? start + kBlock : n;
        std::uint32_t any = 0;
        for (std::size_t i = start; i < stop; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, data + i, sizeof bits);
            any |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (any != 0) return false;
    }
    return true;
}

}  // namespace varelo::dsp
