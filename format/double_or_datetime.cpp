// The precision of a hexadecimal real's format spec.
#include "format/double_or_datetime.h"

namespace vyx {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A nested "{...}" at p: its index (taken from probe when automatic), -1 for a name.
int NestedIndex(const char*& p, const char* end, fmt::format_parse_context& probe) {
  ++p;
  int index = -1;
  if (p != end && *p == '}') {
    index = probe.next_arg_id();
  } else if (p != end && IsDigit(*p)) {
    long long value = 0;
    for (; p != end && IsDigit(*p); ++p) value = value < 0x7FFFFFFF ? value * 10 + (*p - '0') : value;
    index = value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
  }
  while (p != end && *p != '}') ++p;
  if (p != end) ++p;
  return index;
}

}  // namespace

int HexPrecision(fmt::string_view spec, fmt::format_parse_context probe, int* argument) {
  const char* p = spec.data();
  const char* end = p + spec.size();
  const auto isAlign = [](char c) { return c == '<' || c == '>' || c == '^'; };
  // Fill and alignment: the fill is one character of up to four bytes.
  for (const char* q = p + 1; q < end && q <= p + 4; ++q) {
    if (isAlign(*q)) {
      p = q + 1;
      break;
    }
  }
  if (p == spec.data() && p != end && isAlign(*p)) ++p;
  if (p != end && (*p == '+' || *p == '-' || *p == ' ')) ++p;
  if (p != end && *p == '#') ++p;
  if (p != end && *p == '0') ++p;
  if (p != end && *p == '{') {
    NestedIndex(p, end, probe);
  } else {
    while (p != end && IsDigit(*p)) ++p;
  }
  if (p == end || *p != '.') return -1;
  ++p;
  if (p != end && *p == '{') {
    *argument = NestedIndex(p, end, probe);
    return -1;
  }
  long long precision = 0;
  for (; p != end && IsDigit(*p); ++p) precision = precision <= 0x7FFFFFFF ? precision * 10 + (*p - '0') : precision;
  return precision > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(precision);
}

}  // namespace vyx
