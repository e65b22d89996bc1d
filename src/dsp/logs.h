// logs.h - natural logarithms of many floats at once.
//
// ln x = e ln 2 + ln m for x = m 2^e with m in [sqrt(1/2), sqrt(2)): ln m
// from m - 1 by a degree-9 polynomial (the Cephes single-precision
// coefficients), e ln 2 split in two parts (0.693359375 exact, and a small
// correction) so the sum loses nothing; within 2 ulp of the true value.
// Only adds, multiplies and bit operations, in a fixed order and without
// fused multiply-adds, so the compiler may run values side by side in vector
// lanes and every lane, build and SIMD level gives the same bits.  Zero,
// negative, subnormal, infinite and NaN inputs go to logf (the same result
// rules as the C library: -inf, NaN, ...).
#pragma once

#include <cstddef>

namespace varelo::dsp {

// v[i] = ln v[i] for i < count.
void naturalLogs(float *v, std::size_t count);

}  // namespace varelo::dsp
