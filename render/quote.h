// String literals of the host language: escapes, lead-byte pairs, UTF-16 conversion.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace vyx {

class TextBuffer;

// Count rules of every function here: a null pointer or a negative count is empty text;
// 0 measures up to the first zero byte (unit); a positive count is taken as is.

// UTF-16 units as GB18030, or as the locale's codeset ("?" for what it cannot map) when
// GB18030 cannot take all of them.
std::string WideToMultiByte(const char16_t* units, std::int32_t count);

// How many bytes the count rules above take. Inline: a table of strings asks once an
// element.
inline std::size_t ByteCount(const char* bytes, std::int32_t count) {
  if (bytes == nullptr || count < 0) return 0;
  return count == 0 ? std::strlen(bytes) : static_cast<std::size_t>(count);
}

// Room that WriteQuoted may touch for n bytes: a four-byte escape for each, the quotes,
// and whole 16-byte stores.
constexpr std::uint64_t QuotedRoom(std::uint64_t n) { return 4 * n + 18; }
// Writes the quoted literal of n bytes at out, which has QuotedRoom(n) bytes free, and
// returns its end; the bytes past the end are left as garbage. Takes the vector path
// where the processor has one.
char* WriteQuoted(char* out, const char* bytes, std::size_t n);
// WriteQuoted's body for this processor, asked for once: a table of strings then calls it
// an element without the question.
using QuoteWriter = char* (*)(char* out, const char* bytes, std::size_t n);
QuoteWriter QuotedWriter();

// The same texts written straight into a buffer.
void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count);
void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count);

}  // namespace vyx
