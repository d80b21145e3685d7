// The parts of a standard format spec, read as the library reads them: fill and
// alignment, the flags, width, precision, and where the type begins.
#pragma once

#include <cstddef>

namespace vyx {

// A width or precision: digits, or a nested field naming an argument.
struct SpecAmount {
  enum class Kind { None, Digits, Index, Automatic, Unknown };  // Unknown: a name, or malformed
  Kind kind = Kind::None;
  long long value = 0;  // digits and indices, saturated at 2^40
};

struct SpecShape {
  const char* fill = nullptr;  // null: no fill given
  std::size_t fillSize = 0;
  char align = 0;  // '<', '>', '^', or 0
  SpecAmount width;
  SpecAmount precision;
  const char* rest = nullptr;  // the type, if any, and what follows
};

// The length of the UTF-8 character a lead byte starts, as the library counts a fill.
constexpr std::size_t Utf8Length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

namespace spec_shape_detail {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr long long kSaturated = 1ll << 40;

inline long long Digits(const char*& p, const char* end) {
  long long value = 0;
  for (; p != end && IsDigit(*p); ++p) value = value < kSaturated ? value * 10 + (*p - '0') : value;
  return value < kSaturated ? value : kSaturated;
}

inline SpecAmount Amount(const char*& p, const char* end) {
  SpecAmount amount;
  if (p == end) return amount;
  if (IsDigit(*p)) {
    amount.kind = SpecAmount::Kind::Digits;
    amount.value = Digits(p, end);
    return amount;
  }
  if (*p != '{') return amount;
  ++p;
  if (p != end && *p == '}') {
    amount.kind = SpecAmount::Kind::Automatic;
  } else if (p != end && IsDigit(*p)) {
    amount.value = Digits(p, end);
    amount.kind = p != end && *p == '}' ? SpecAmount::Kind::Index : SpecAmount::Kind::Unknown;
  } else {
    amount.kind = SpecAmount::Kind::Unknown;
  }
  while (p != end && *p != '}') ++p;
  if (p != end) ++p;
  return amount;
}

}  // namespace spec_shape_detail

// Reads [p, end); `fillLength` is the length of the character at p in the spec's own
// encoding, which is the fill when an alignment follows it.
inline SpecShape ReadSpecShape(const char* p, const char* end, std::size_t fillLength) {
  using spec_shape_detail::Amount;
  const auto isAlign = [](char c) { return c == '<' || c == '>' || c == '^'; };
  SpecShape shape;
  if (p != end) {
    const char* q = static_cast<std::size_t>(end - p) > fillLength ? p + fillLength : p;
    if (q != p && isAlign(*q)) {
      shape.fill = p;
      shape.fillSize = fillLength;
      shape.align = *q;
      p = q + 1;
    } else if (isAlign(*p)) {
      shape.align = *p++;
    }
  }
  if (p != end && (*p == '+' || *p == '-' || *p == ' ')) ++p;
  if (p != end && *p == '#') ++p;
  if (p != end && *p == '0') ++p;
  shape.width = Amount(p, end);
  if (p != end && *p == '.') {
    ++p;
    shape.precision = Amount(p, end);
  }
  shape.rest = p;
  return shape;
}

}  // namespace vyx
