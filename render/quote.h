// String literals of the host language: escapes, lead-byte pairs, UTF-16 conversion.
#pragma once

#include <cstdint>
#include <string>

namespace vyx {

class TextBuffer;

// Count rules of every function here: a null pointer or a negative count is empty text;
// 0 measures up to the first zero byte (unit); a positive count is taken as is.
std::string EscapeBytes(const char* bytes, std::int32_t count);
std::string QuoteBytes(const char* bytes, std::int32_t count);
std::string WideToMultiByte(const char16_t* units, std::int32_t count);
std::string EscapeWide(const char16_t* units, std::int32_t count);
std::string QuoteWideString(const char16_t* units, std::int32_t count);

// The same texts written straight into a buffer.
void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count);
void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count);

}  // namespace vyx
