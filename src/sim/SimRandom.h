#pragma once
// A small seeded generator whose sequence is the same on every platform and library, so a fault
// run can be repeated byte for byte from its seed.

#include <cstdint>

namespace tarvik::sim {

class SimRandom {
public:
    explicit SimRandom(uint64_t seed);

    uint64_t next();
    // Uniform in [0, 1).
    double uniform();
    // Uniform in [0, n); 0 when n is 0.
    uint32_t below(uint32_t n);
    // True with probability p.
    bool chance(double p);

private:
    uint64_t s_[4];
};

}  // namespace tarvik::sim
