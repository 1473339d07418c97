// Exact a * b / d for 64-bit operands through a 128-bit intermediate held in two 64-bit halves
// (32-bit targets have no 128-bit integer type).
#pragma once

#include <cstdint>

namespace quapmath {

struct U128 {
    uint64_t hi = 0, lo = 0;
};

inline U128 Mul64(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return U128{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

inline U128 Add64(U128 x, uint64_t y) {
    const uint64_t lo = x.lo + y;
    return U128{x.hi + (lo < x.lo), lo};
}

// x / d rounded down (d > 0); all bits set when the quotient does not fit 64 bits.
inline uint64_t Div64(U128 x, uint64_t d) {
    if (x.hi >= d) return ~uint64_t{0};
    uint64_t rem = x.hi, q = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = rem >> 63;
        rem = (rem << 1) | ((x.lo >> bit) & 1);
        q <<= 1;
        if (carry || rem >= d) {
            rem -= d;
            q |= 1;
        }
    }
    return q;
}

// a * b / d rounded down (d > 0); all bits set when it does not fit 64 bits.
inline uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t d) { return Div64(Mul64(a, b), d); }

}  // namespace quapmath
