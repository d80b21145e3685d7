// Number texts of the literal notation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyx {

constexpr std::size_t kNumberScratch = 64;

// The host's real text: "NAN", "INF", "-INF"; fixed "%.16f" for magnitudes in
// [1e-8, 1); otherwise 16 significant digits as "%.16g" chooses, the point always kept
// and never bare ("1.0", "1.0e+16"). Returns the length of the text written to scratch,
// which has kNumberScratch bytes of room; the bytes after the text may be overwritten.
std::size_t FormatReal(double value, char* scratch);

}  // namespace vyx
