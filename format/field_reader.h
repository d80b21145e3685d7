// The replacement-field language read by GB18030 units, as the library reads the same
// format in Unicode: every field parsed and checked, with the library's messages in the
// library's order, before a byte is written.
#pragma once

#include <cstdint>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "host/value_cell.h"

namespace vyx {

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
};

// A format: its literal text (escapes undone, characters whole) and fields, in order.
struct FormatPiece {
  const char* text;  // null for a field
  std::size_t size;
  Field field;
};
using FormatPieces = boost::container::small_vector<FormatPiece, 8>;

// Reads `format` for `count` argument cells; texts[i] is the text of a cell that is
// neither a number nor a real. Throws fmt::format_error with the message
// the library gives for the first fault, or std::length_error when the text the fields
// ask for would pass kMaxTextLength.
void ReadFormat(fmt::string_view format, const ValueCell* cells, std::int32_t count,
                const fmt::string_view* texts, FormatPieces& pieces);

// A format whose every field is "{}" or "{n}", read as the library reads it: its literal
// text and argument indices, in order. False for any other format (a spec, a fault, an
// argument past `count`), which ReadFormat or the library then reads with its messages.
struct PlainPiece {
  const char* text;  // null for a field
  std::size_t size;
  int arg;
};
using PlainPieces = boost::container::small_vector<PlainPiece, 8>;
bool ReadPlainFields(fmt::string_view format, std::int32_t count, PlainPieces& pieces);

// Whether a format of ASCII characters might ask for a long text or refer to widths held
// by arguments: a run of 7 digits or more, digits adding up past 2^24, or a field nested
// in a field. Only such formats need reading before the library writes.
bool MayAskForLongText(fmt::string_view format);

// Whether a '{' or '}' of the format is the second byte of a character.
bool HasBraceInCharacter(fmt::string_view format);

// A real's format spec that switches to a date.
constexpr bool IsDateSpec(const char* begin, const char* end) { return begin != end && *begin == 'T'; }

// The precision of a hexadecimal real ("a", "A") is written through snprintf, which
// cannot make a text over INT_MAX bytes.
constexpr int kMaxHexPrecision = 0x7FFFFFFF - 16;

}  // namespace vyx
