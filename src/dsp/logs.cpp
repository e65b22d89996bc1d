// logs.cpp - the vector-friendly natural logarithm of logs.h.
#include "logs.h"

#include <math.h>

#include <cstdint>
#include <cstring>

namespace varelo::dsp {

// Whether a float's bits are those of a positive, normal, finite number.
static inline std::uint32_t isNormal(std::uint32_t bits) { return bits - 0x00800000u < 0x7F000000u; }

static inline float lnNormal(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::uint32_t mantissa = (bits & 0x7FFFFFu) | 0x3F800000u;  // m in [1, 2)
    // m above sqrt(2) (bits 0x3FB504F3) is halved, the exponent raised: in
    // integer steps, so the loop has no branch.
    const std::uint32_t high = (0x3FB504F3u - mantissa) >> 31;
    mantissa -= high << 23;
    const std::int32_t e = static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 127 + static_cast<std::int32_t>(high);
    float m;
    std::memcpy(&m, &mantissa, sizeof m);
    const float f = m - 1.0f;
    const float z = f * f;
    float y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    const float fe = static_cast<float>(e);
    y = y + -2.12194440e-4f * fe;
    y = y + -0.5f * z;
    return (f + y) + 0.693359375f * fe;
}

void naturalLogs(float *v, std::size_t count) {
    // Most values are normal and finite: one pass over all of them (which
    // the compiler may vectorise), then the others through logf.
    std::uint32_t normal = 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        normal &= isNormal(bits);
    }
    if (normal) {
        for (std::size_t i = 0; i < count; ++i) v[i] = lnNormal(v[i]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        v[i] = isNormal(bits) ? lnNormal(v[i]) : logf(v[i]);
    }
}

}  // namespace varelo::dsp
