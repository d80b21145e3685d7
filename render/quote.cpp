// String literals of the host language.
#include "render/quote.h"

#include <emmintrin.h>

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

constexpr std::string_view EscapeOf(unsigned char b);
std::size_t EscapeLength(unsigned char b);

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

std::size_t EscapeLength(unsigned char b) { return EscapeOf(b).empty() ? 4 : 2; }

// Bit i set: byte i of the 16 needs a look (an escape, or a byte from 0x80 up).
inline __attribute__((always_inline)) int StopMask(const unsigned char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed: bytes below 0x20 and from 0x80 up both compare below the blank.
  const __m128i stop = _mm_or_si128(
      _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                   _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\'')),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')))));
  return _mm_movemask_epi8(stop);
}

// Where the run of plain printable ASCII bytes that starts at i ends, 16 bytes at a time.
// It also stops at every byte from 0x80 up: those are looked at one by one.
inline __attribute__((always_inline)) std::size_t PlainAscii(const unsigned char* p,
                                                             std::size_t i, std::size_t n) {
  for (; i + 16 <= n; i += 16) {
    const int mask = StopMask(p + i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  if (i == n) return n;
  if (n >= 16) {
    // The last 16 bytes, overlapping what was already looked at; those bits are dropped.
    const unsigned mask = static_cast<unsigned>(StopMask(p + n - 16)) >> (i - (n - 16));
    return mask == 0 ? n : i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  while (i < n && p[i] < 0x80 && kClasses[p[i]] == kPlain) ++i;
  return i;
}

// Walks the escaped form of the bytes: plain(run, length) for runs copied as they are
// (lead-byte pairs included), escape(byte) for each byte written as an escape. Forward
// only; the one look-ahead is the byte after a lead byte.
template <typename Plain, typename Escape>
void Walk(const unsigned char* p, std::size_t n, Plain plain, Escape escape) {
  std::size_t runStart = 0, i = 0;
  while (i < n) {
    i = PlainAscii(p, i, n);
    if (i == n) break;
    const unsigned char b = p[i];
    switch (kClasses[b]) {
      case kPlain:
        ++i;
        break;
      case kLead:
        i += (i + 1 < n && IsTrail(p[i + 1])) ? 2 : 1;
        break;
      case kEscape:
        plain(p + runStart, i - runStart);
        escape(b);
        runStart = ++i;
        break;
    }
  }
  plain(p + runStart, n - runStart);
}

std::size_t EscapedLength(const unsigned char* p, std::size_t n) {
  std::size_t length = 0;
  Walk(
      p, n, [&](const unsigned char*, std::size_t run) { length += run; },
      [&](unsigned char b) { length += EscapeLength(b); });
  return length;
}

char* WriteEscape(char* out, unsigned char b) {
  const std::string_view fixed = EscapeOf(b);
  if (!fixed.empty()) {
    std::memcpy(out, fixed.data(), 2);
    return out + 2;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  const char hex[4] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
  std::memcpy(out, hex, 4);
  return out + 4;
}

// Runs are mostly short: fixed-size moves that overlap beat a call to memcpy.
char* CopyRun(char* out, const unsigned char* run, std::size_t length) {
  if (length >= 8 && length <= 16) {
    std::memcpy(out, run, 8);
    std::memcpy(out + length - 8, run + length - 8, 8);
  } else if (length >= 4 && length < 8) {
    std::memcpy(out, run, 4);
    std::memcpy(out + length - 4, run + length - 4, 4);
  } else if (length < 4) {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(run[i]);
  } else {
    std::memcpy(out, run, length);
  }
  return out + length;
}

// Writes the escaped form at out, which has room for EscapedLength bytes.
void WriteEscaped(char* out, const unsigned char* p, std::size_t n) {
  Walk(
      p, n, [&](const unsigned char* run, std::size_t length) { out = CopyRun(out, run, length); },
      [&](unsigned char b) { out = WriteEscape(out, b); });
}

// The escaped form, between the quotes if asked for, as an owned string.
std::string Escaped(const unsigned char* p, std::size_t n, bool quoted) {
  const std::size_t quotes = quoted ? 1 : 0;
  std::string text(EscapedLength(p, n) + 2 * quotes, '"');
  WriteEscaped(text.data() + quotes, p, n);
  return text;
}

// Straight into the buffer, which never grows beyond what the literal takes.
void AppendEscaped(TextBuffer& buffer, std::string_view open, const unsigned char* p,
                   std::size_t n) {
  char* out = buffer.Extend(open.size() + n + 1);
  out = CopyRun(out, reinterpret_cast<const unsigned char*>(open.data()), open.size());
  // Most texts are plain ASCII: one look, one copy, no walk.
  if (PlainAscii(p, 0, n) == n) {
    out = CopyRun(out, p, n);
    *out = '"';
    buffer.Commit(open.size() + n + 1);
    return;
  }
  // Anything else is measured first, so the buffer takes exactly what the literal needs.
  const std::size_t length = EscapedLength(p, n);
  buffer.Commit(open.size());
  out = buffer.Extend(length + 1);
  WriteEscaped(out, p, n);
  out[length] = '"';
  buffer.Commit(length + 1);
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

const unsigned char* Bytes(const char* bytes) {
  return reinterpret_cast<const unsigned char*>(bytes);
}

}  // namespace

std::string EscapeBytes(const char* bytes, std::int32_t count) {
  return Escaped(Bytes(bytes), ByteCount(bytes, count), false);
}

std::string QuoteBytes(const char* bytes, std::int32_t count) {
  return Escaped(Bytes(bytes), ByteCount(bytes, count), true);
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
  return Escaped(Bytes(converted.data()), converted.size(), false);
}

std::string QuoteWideString(const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  return "L" + Escaped(Bytes(converted.data()), converted.size(), true);
}

void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count) {
  AppendEscaped(buffer, "\"", Bytes(bytes), ByteCount(bytes, count));
}

void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  AppendEscaped(buffer, "L\"", Bytes(converted.data()), converted.size());
}

}  // namespace vyx
