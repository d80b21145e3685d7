// Number texts of the literal notation.
#include "render/real_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vyx {
namespace {

bool InFixedBand(double v) { return (v >= 1e-8 && v < 1) || (v > -1 && v <= -1e-8); }

std::size_t NonFinite(double v, char* out) {
  const char* text = std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// Drops trailing zeros of the fraction (before an exponent, if any); keeps the point.
std::size_t TrimFraction(char* text, std::size_t n) {
  char* e = static_cast<char*>(std::memchr(text, 'e', n));
  const std::size_t mantissaEnd = e != nullptr ? static_cast<std::size_t>(e - text) : n;
  std::size_t end = mantissaEnd;
  while (end > 0 && text[end - 1] == '0') --end;
  std::memmove(text + end, text + mantissaEnd, n - mantissaEnd);
  return end + (n - mantissaEnd);
}

// The mantissa never ends in a bare point: "1." gives "1.0", "1.e+16" gives "1.0e+16".
std::size_t RepairPoint(char* text, std::size_t n) {
  if (n > 0 && text[n - 1] == '.') {
    text[n] = '0';
    return n + 1;
  }
  char* point = static_cast<char*>(std::memchr(text, '.', n));
  if (point != nullptr && point + 1 < text + n && point[1] == 'e') {
    std::memmove(point + 2, point + 1, static_cast<std::size_t>(text + n - (point + 1)));
    point[1] = '0';
    return n + 1;
  }
  return n;
}

}  // namespace

std::size_t FormatRealReference(double value, char (&scratch)[kNumberScratch]) {
  if (!std::isfinite(value)) return NonFinite(value, scratch);
  if (InFixedBand(value)) {
    std::size_t n = static_cast<std::size_t>(std::snprintf(scratch, sizeof scratch, "%.16f", value));
    while (scratch[n - 1] == '0') --n;  // the band always leaves a digit after the point
    return n;
  }
  const int n = std::snprintf(scratch, sizeof scratch, "%#.16g", value);
  return RepairPoint(scratch, TrimFraction(scratch, static_cast<std::size_t>(n)));
}

std::size_t FormatReal(double value, char (&scratch)[kNumberScratch]) {
  return FormatRealReference(value, scratch);
}

}  // namespace vyx
