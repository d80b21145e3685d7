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

// |value| * 10^digits rounded to an integer as printf rounds it (halves to even), exactly:
// a fixed form's digits without its point. False, with nothing set, for more than 19
// digits, a result past 64 bits, an infinity or a NaN.
bool ScaledMagnitude(double value, int digits, std::uint64_t& scaled);

}  // namespace vyx
