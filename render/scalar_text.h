// Integer texts of the notation, written straight into the buffer.
#pragma once

#include <type_traits>

#include "render/integer_text.h"
#include "render/text_buffer.h"

namespace vyx {

// "-", the digits, then the suffix and the separator when given (0: none), reserved
// exactly and written in place.
template <typename Signed>
inline void AppendInteger(TextBuffer& buffer, Signed value, char suffix, char separator) {
  using Unsigned = std::make_unsigned_t<Signed>;
  const bool negative = value < 0;
  const Unsigned magnitude = negative ? Unsigned(0) - static_cast<Unsigned>(value)
                                      : static_cast<Unsigned>(value);
  const int digits = DecimalDigits(magnitude);
  const auto length = static_cast<std::uint64_t>(digits + (negative ? 1 : 0) +
                                                 (suffix != 0 ? 1 : 0) + (separator != 0 ? 1 : 0));
  char* p = buffer.Extend(length);
  if (negative) *p++ = '-';
  WriteDecimal(p, magnitude, digits);
  p += digits;
  if (suffix != 0) *p++ = suffix;
  if (separator != 0) *p = separator;
  buffer.Commit(length);
}

}  // namespace vyx
