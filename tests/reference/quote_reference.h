// The string literal rule read byte by byte: the oracle for the module's quoting writers.
#pragma once

#include <cstdint>
#include <string>

namespace vyx::reference {

// The escaped form of the bytes, without quotes.
std::string Escape(const std::string& bytes);

// The literals of the module's count rules: a null pointer or a negative count is empty
// text, 0 measures up to the first zero byte (unit), a positive count is taken as is.
std::string QuoteBytes(const char* bytes, std::int32_t count);
std::string QuoteWideString(const char16_t* units, std::int32_t count);

}  // namespace vyx::reference
