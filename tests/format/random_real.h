// Reals of every kind for the format tests: any bit pattern, short binary fractions,
// dates with a time of day, negative eighths.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace vyx::testing {

inline double RandomReal(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: {  // any bit pattern: subnormals, huge, NaN, infinities included
      const std::uint64_t bits = random();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1: return std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 12));
    case 2: return 40000.0 + static_cast<double>(random() % 20000) + static_cast<double>(random() % 86400000) / 86400000.0;
    default: return -static_cast<double>(random() % 1000) / 8;
  }
}

}  // namespace vyx::testing
