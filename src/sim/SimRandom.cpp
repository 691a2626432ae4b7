/*
 * Seeds four 64-bit state words by passing the seed through a mixing step four times, then
 * advances them with shifts, xors and rotations; uniform, below and chance are all built on
 * next().
 */
#include "SimRandom.h"

namespace tarvik::sim {

namespace {
uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

SimRandom::SimRandom(uint64_t seed) {
    for (uint64_t& s : s_) s = SplitMix64(seed);
}

// xoshiro256**
uint64_t SimRandom::next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

// Keeps the top 53 bits, one per double mantissa bit, so each result is an exact multiple of 2^-53
// below 1.
double SimRandom::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

uint32_t SimRandom::below(uint32_t n) {
    if (n == 0) return 0;
    // Scales the top 32 bits by n and keeps the high half, so a draw of 2^31 with n = 10 gives 5.
    return static_cast<uint32_t>((next() >> 32) * n >> 32);
}

bool SimRandom::chance(double p) { return p > 0.0 && uniform() < p; }

}  // namespace tarvik::sim
