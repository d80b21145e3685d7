// The replacement-field language read by GB18030 units, as the library reads the same
// format in Unicode: every field parsed and checked, with the library's messages in the
// library's order, before a byte is written.
#pragma once

#include <cstdint>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>


namespace vyx {

// A cell as the format language sees it: the library's integer, a real (formatted as a
// double, or as a date after "T"), or a text (a host string's characters, or the literal
// notation of any other value).
struct Argument {
  enum Kind : unsigned char { Integer, Real, Text } kind;
  long long integer;
  double real;
  fmt::string_view text;
};

// One replacement field, parsed and checked; widths and precisions taken from arguments
// are resolved.
struct Field {
  int arg = 0;
  bool date = false;  // a real after "T"
  char fill[4] = {' '};
  unsigned fillSize = 1;
  char align = 0;  // '<', '>', '^' or 0
  char sign = 0;   // '+', '-', ' ' or 0
  bool alt = false;
  bool zero = false;
  bool localized = false;
  int width = 0;
  int precision = -1;
  char type = 0;  // the presentation type, 0 for none
  bool plain = true;  // no spec: the value's own text
};

// A format: its literal text (escapes undone, characters whole) and fields, in order.
struct FormatPiece {
  const char* text = nullptr;  // null for a field
  std::size_t size = 0;
  Field field;
};
using FormatPieces = boost::container::small_vector<FormatPiece, 8>;

// Reads `format` for `count` arguments, once: every field parsed and checked, with
// the library's messages in its order, the faults its writer would find included.
// Throws fmt::format_error for the first fault. True when no field has a spec, so that
// each writes its value's own text.
bool ReadFormat(fmt::string_view format, const Argument* arguments, std::int32_t count,
                FormatPieces& pieces);

// A real's format spec that switches to a date.
constexpr bool IsDateSpec(const char* begin, const char* end) { return begin != end && *begin == 'T'; }

}  // namespace vyx
