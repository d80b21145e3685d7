// The string literal rule read byte by byte.
#include "tests/reference/quote_reference.h"

#include <cstring>

#include "render/quote.h"

namespace vyx::reference {
namespace {

// A lead is any byte 0x81..0xFE; a trail is 0x30..0x39, 0x40..0x7E or 0x80..0xFE.
bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrail(unsigned char b) {
  return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

}  // namespace

// Named escapes are tried first, then any other byte below 0x20 becomes \x with two lowercase hex
// digits, e.g. 0x1B gives "\x1b"; every other byte, 0x7F included, is copied.
std::string Escape(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 0x00: text += "\\0"; continue;
      case 0x07: text += "\\a"; continue;
      case 0x08: text += "\\b"; continue;
      case 0x09: text += "\\t"; continue;
      case 0x0A: text += "\\n"; continue;
      case 0x0B: text += "\\v"; continue;
      case 0x0C: text += "\\f"; continue;
      case 0x0D: text += "\\r"; continue;
      case '"': text += "\\\""; continue;
      case '\'': text += "\\'"; continue;
      case '\\': text += "\\\\"; continue;
      default: break;
    }
    if (b < 0x20) {
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
      continue;
    }
    text += static_cast<char>(b);
    // A lead byte keeps its second byte, which is then never an escape.
    if (IsLead(b) && i + 1 < bytes.size() && IsTrail(static_cast<unsigned char>(bytes[i + 1]))) {
      // Because the pair test runs after the lead is copied, a trail that is a backslash (0x5C
      // lies in 0x40..0x7E) is copied raw instead of doubled.
      text += bytes[++i];
    }
  }
  return text;
}

// n stays 0 for a null pointer or a negative count, so those give just two quote marks.
std::string QuoteBytes(const char* bytes, std::int32_t count) {
  std::size_t n = 0;
  if (bytes != nullptr && count >= 0) {
    n = count == 0 ? std::strlen(bytes) : static_cast<std::size_t>(count);
  }
  return "\"" + Escape(std::string(bytes == nullptr ? "" : bytes, n)) + "\"";
}

// The units are converted to multibyte text first, so the escaping and the pair rule apply to the
// converted bytes; the literal takes an L prefix.
std::string QuoteWideString(const char16_t* units, std::int32_t count) {
  return "L\"" + Escape(WideToMultiByte(units, count)) + "\"";
}

}  // namespace vyx::reference
