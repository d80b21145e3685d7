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
  int width = 0;
  int precision = -1;
  char fill[4] = {' '};
  unsigned char fillSize = 1;
  char align = 0;  // '<', '>', '^' or 0
  char sign = 0;   // '+', '-', ' ' or 0
  char type = 0;   // the presentation type, 0 for none
  bool alt = false;
  bool zero = false;
  bool localized = false;
  bool date = false;  // a real after "T"
};

// A piece of a format: literal text (escapes undone, characters whole) or a field. A field
// without a spec ("{}", "{1}", "{:}") writes its value's own text and needs only its
// argument; the others keep their spec in FormatPieces::specs.
struct FormatPiece {
  const char* text = nullptr;  // null for a field
  std::size_t size = 0;        // a text's bytes
  int arg = 0;                 // a field's argument
  int spec = -1;               // a field's index in `specs`, -1 for none
};

// A format's pieces, in order, and the specs of its fields that have one.
struct FormatPieces {
  boost::container::small_vector<FormatPiece, 8> list;
  boost::container::small_vector<Field, 4> specs;
};

// The room a number's own text (a field without a spec) takes at most: 20 digits and a
// sign, or a real's shortest form (17 digits, sign, point and exponent).
constexpr std::size_t kPlainNumberRoom = 32;

// What a read format asks of the writer besides its pieces.
struct FormatShape {
  bool plain = true;  // no field has a spec: each writes its value's own text
  // For a plain format, its length with every number at its longest.
  std::uint64_t plainBound = 0;
};

class PlainRun;

// Reads `format` for `count` arguments, once: every field parsed and checked, with
// the library's messages in its order, the faults its writer would find included.
// Throws fmt::format_error for the first fault. With a `run`, the leading pieces it
// takes are written there and only the rest are listed in `pieces` and the shape.
FormatShape ReadFormat(fmt::string_view format, const Argument* arguments, std::int32_t count,
                       FormatPieces& pieces, PlainRun* run = nullptr);

// A real's format spec that switches to a date.
constexpr bool IsDateSpec(const char* begin, const char* end) { return begin != end && *begin == 'T'; }

}  // namespace vyx
