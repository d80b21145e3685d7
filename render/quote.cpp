// String literals of the host language.
#include "render/quote.h"

#include <array>
#include <cstring>
#include <string_view>

#include "render/code_page.h"
#include "render/text_buffer.h"

namespace vyx {
namespace {

enum ByteClass : unsigned char { kPlain, kEscape, kLead };

constexpr std::array<ByteClass, 256> MakeClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 0x20; ++b) classes[b] = kEscape;
  classes['"'] = classes['\''] = classes['\\'] = kEscape;
  for (int b = 0x81; b <= 0xFE; ++b) classes[b] = kLead;
  return classes;
}
constexpr auto kClasses = MakeClasses();

// A GB18030 second byte: digits (four-byte forms), 0x40..0x7E, 0x80..0xFE.
constexpr bool IsTrail(unsigned char b) {
  return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

constexpr std::string_view EscapeOf(unsigned char b) {
  switch (b) {
    case 0x00: return "\\0";
    case 0x07: return "\\a";
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0B: return "\\v";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: return {};
  }
}

struct StringSink {
  std::string& text;
  void Append(const char* p, std::size_t n) { text.append(p, n); }
};
struct BufferSink {
  TextBuffer& buffer;
  void Append(const char* p, std::size_t n) { buffer.Append(p, n); }
};

// Copies runs of plain bytes (and lead-byte pairs) at once; stops only at escapes.
template <typename Sink>
void EscapeInto(Sink sink, const unsigned char* p, std::size_t n) {
  std::size_t runStart = 0, i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    switch (kClasses[b]) {
      case kPlain:
        ++i;
        break;
      case kLead:
        i += (i + 1 < n && IsTrail(p[i + 1])) ? 2 : 1;
        break;
      case kEscape: {
        sink.Append(reinterpret_cast<const char*>(p + runStart), i - runStart);
        std::string_view fixed = EscapeOf(b);
        if (!fixed.empty()) {
          sink.Append(fixed.data(), fixed.size());
        } else {
          static constexpr char kDigits[] = "0123456789abcdef";
          const char hex[4] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
          sink.Append(hex, 4);
        }
        runStart = ++i;
        break;
      }
    }
  }
  sink.Append(reinterpret_cast<const char*>(p + runStart), n - runStart);
}

std::size_t ByteCount(const char* bytes, std::int32_t count) {
  if (bytes == nullptr || count < 0) return 0;
  return count == 0 ? std::strlen(bytes) : static_cast<std::size_t>(count);
}

std::size_t UnitCount(const char16_t* units, std::int32_t count) {
  if (units == nullptr || count < 0) return 0;
  if (count > 0) return static_cast<std::size_t>(count);
  std::size_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

}  // namespace

std::string EscapeBytes(const char* bytes, std::int32_t count) {
  std::string text;
  EscapeInto(StringSink{text}, reinterpret_cast<const unsigned char*>(bytes),
             ByteCount(bytes, count));
  return text;
}

std::string QuoteBytes(const char* bytes, std::int32_t count) {
  std::string text = "\"";
  EscapeInto(StringSink{text}, reinterpret_cast<const unsigned char*>(bytes),
             ByteCount(bytes, count));
  text += '"';
  return text;
}

std::string WideToMultiByte(const char16_t* units, std::int32_t count) {
  const std::size_t n = UnitCount(units, count);
  codepage::Converted converted;
  const bool gb = codepage::ToGb18030(units, n, converted);
  if (!gb || converted.bytes.empty() || converted.replaced) {
    converted = {};
    if (!codepage::ToSystemCodePage(units, n, converted)) return {};
  }
  return std::move(converted.bytes);
}

std::string EscapeWide(const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  std::string text;
  EscapeInto(StringSink{text}, reinterpret_cast<const unsigned char*>(converted.data()),
             converted.size());
  return text;
}

std::string QuoteWideString(const char16_t* units, std::int32_t count) {
  return "L\"" + EscapeWide(units, count) + '"';
}

void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count) {
  buffer.PutChar('"');
  EscapeInto(BufferSink{buffer}, reinterpret_cast<const unsigned char*>(bytes),
             ByteCount(bytes, count));
  buffer.PutChar('"');
}

void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  buffer.Append("L\"", 2);
  EscapeInto(BufferSink{buffer}, reinterpret_cast<const unsigned char*>(converted.data()),
             converted.size());
  buffer.PutChar('"');
}

}  // namespace vyx
