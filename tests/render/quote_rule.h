// The quoted literal by the escape table alone, byte by byte: the oracle that the
// module's quoting (its vector path, in place and through a buffer) is held to.
#pragma once

#include <cstddef>
#include <string>

namespace vyx::testing {

inline std::string QuotedByRule(const char* bytes, std::size_t n) {
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  const auto trail = [](unsigned char b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 0x00: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0B: out += "\\v"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\'': out += "\\'"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (b < 0x20) {
      out += "\\x";
      out += "0123456789abcdef"[b >> 4];
      out += "0123456789abcdef"[b & 15];
      continue;
    }
    out += static_cast<char>(b);
    if (lead(b) && i + 1 < n && trail(static_cast<unsigned char>(bytes[i + 1]))) out += bytes[++i];
  }
  return out + '"';
}

}  // namespace vyx::testing
