// The real text by the printf conversions that define it.
#include "tests/reference/real_text_reference.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vyx::reference {
namespace {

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

std::size_t FormatReal(double value, char (&scratch)[kNumberScratch]) {
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    std::strcpy(scratch, text);
    return std::strlen(text);
  }
  if ((value >= 1e-8 && value < 1) || (value > -1 && value <= -1e-8)) {
    auto n = static_cast<std::size_t>(std::snprintf(scratch, sizeof scratch, "%.16f", value));
    while (scratch[n - 1] == '0') --n;  // the band always leaves a digit after the point
    return n;
  }
  const int n = std::snprintf(scratch, sizeof scratch, "%#.16g", value);
  return RepairPoint(scratch, TrimFraction(scratch, static_cast<std::size_t>(n)));
}

}  // namespace vyx::reference
