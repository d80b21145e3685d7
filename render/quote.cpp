// String literals of the host language.
#include "render/quote.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "render/code_page.h"
#include "render/portable.h"
#include "render/quote_vector.h"
#include "render/text_buffer.h"
#include "text/gb18030.h"

namespace vyx {
namespace {

using gb18030::IsLead;
using gb18030::IsTrail;

constexpr std::string_view NamedEscape(unsigned char b) {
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

// A byte's escape as four bytes to store at once, and how many of them count; a length
// of 0: the byte stands for itself.
struct EscapeText {
  char text[4];
  unsigned char length;
};

constexpr std::array<EscapeText, 256> MakeEscapes() {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<EscapeText, 256> escapes{};
  for (int b = 0; b < 256; ++b) {
    const std::string_view named = NamedEscape(static_cast<unsigned char>(b));
    if (!named.empty()) {
      escapes[b] = {{named[0], named[1], 0, 0}, 2};
    } else if (b < 0x20) {
      escapes[b] = {{'\\', 'x', kDigits[b >> 4], kDigits[b & 15]}, 4};
    }
  }
  return escapes;
}
constexpr auto kEscapes = MakeEscapes();

// Where an escape run ended: the output's end and the next input byte. Returned by
// value, so the cursors stay in registers.
struct Escaped {
  char* out;
  std::size_t at;
};

// The rule, for the bytes from i up to stop: each byte is its escape or itself, and a
// lead byte takes the byte after it along unescaped when that can follow it (so a 0x5C
// there is no backslash), even from past stop. Looks no further than n; ends at stop or
// one past it. Stores four bytes for each escape: out needs 4 bytes a byte.
Escaped EscapeByRule(char* out, const unsigned char* p, std::size_t i, std::size_t stop,
                     std::size_t n) {
  while (i < stop) {
    const unsigned char b = p[i++];
    const EscapeText& escape = kEscapes[b];
    if (escape.length != 0) {
      std::memcpy(out, escape.text, 4);
      out += escape.length;
      continue;
    }
    *out++ = static_cast<char>(b);
    if (IsLead(b) && i < n && IsTrail(p[i])) *out++ = static_cast<char>(p[i++]);
  }
  return {out, i};
}

char* WriteQuotedByRule(char* out, const char* bytes, std::size_t n) {
  *out++ = '"';
  out = EscapeByRule(out, reinterpret_cast<const unsigned char*>(bytes), 0, n, n).out;
  *out++ = '"';
  return out;
}

#if VYX_SSSE3_PROBE
using namespace ssse3;

// Escapes 16 bytes a step, with no branch on where the quotes are; a step that holds a
// byte below the blank or from 0x80 up goes to the rule, and the next one is vectored
// again. Stores 16 bytes at a time: out needs 16 bytes beyond the rule's room. Inlined
// into each caller: a short string is then one step without a call inside.
__attribute__((target("ssse3"), always_inline)) inline Escaped EscapeSsse3(
    char* out, const unsigned char* p, std::size_t i, std::size_t stop, std::size_t n) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  while (i < stop) {
    const std::size_t left = stop - i;
    const bool whole = left >= 16;
    const __m128i x = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))
                            : LoadShort(p + i, left);
    const unsigned valid = whole ? 0xFFFFu : (1u << left) - 1;
    if (NeedsRule(x, valid)) {
      const Escaped escaped = EscapeByRule(out, p, i, std::min(stop, i + 16), n);
      out = escaped.out;
      i = escaped.at;
      continue;
    }
    const unsigned marks = Marks(x, valid);
    const Expansion& low = kExpansions[marks & 0xFF];
    const Expansion& high = kExpansions[marks >> 8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     Expanded(_mm_unpacklo_epi64(x, backslashes), low));
    if (left <= 8) {
      out += left + low.marks;
      i = stop;
      break;
    }
    out += 8 + low.marks;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     Expanded(_mm_unpackhi_epi64(x, backslashes), high));
    const std::size_t taken = whole ? 16 : left;
    out += taken - 8 + high.marks;
    i += taken;
  }
  return {out, i};
}

__attribute__((target("ssse3"))) Escaped EscapeSsse3Piece(char* out, const unsigned char* p,
                                                           std::size_t i, std::size_t stop,
                                                           std::size_t n) {
  return EscapeSsse3(out, p, i, stop, n);
}

}  // namespace

__attribute__((target("ssse3"), noinline)) char* WriteQuotedSsse3Long(char* out,
                                                                       const unsigned char* p,
                                                                       std::size_t n) {
  *out++ = '"';
  out = EscapeSsse3(out, p, 0, n, n).out;
  *out++ = '"';
  return out;
}

namespace {

// The inline writer as a function, for those that take it by pointer.
__attribute__((target("ssse3"))) char* WriteQuotedSsse3Call(char* out, const char* bytes,
                                                             std::size_t n) {
  return WriteQuotedSsse3(out, bytes, n);
}
#endif

// The rule, through the vector path where the processor has one.
Escaped Escape(char* out, const unsigned char* p, std::size_t i, std::size_t stop,
               std::size_t n) {
#if VYX_SSSE3_PROBE
  if (HasSsse3()) return EscapeSsse3Piece(out, p, i, stop, n);
#endif
  return EscapeByRule(out, p, i, stop, n);
}

// Pieces of up to 4 KiB of input. A piece whose worst case (4 bytes a byte) fits in the
// block's spare room is escaped there; any other goes through a scratch area, and only its
// text is appended, so the block grows no further than the literal needs.
void AppendEscaped(TextBuffer& buffer, std::string_view open, const unsigned char* p,
                   std::size_t n) {
  constexpr std::size_t kPiece = 4096;
  char scratch[2 + QuotedRoom(kPiece)];  // the opening, then one piece at its worst
  std::size_t i = 0;
  std::string_view opening = open;
  do {
    const std::size_t stop = i + std::min(n - i, kPiece);
    const std::uint64_t worst = opening.size() + QuotedRoom(stop - i);
    const bool inPlace = buffer.Spare() >= worst;
    char* const begin = inPlace ? buffer.Claim(worst).begin : scratch;
    std::memcpy(begin, opening.data(), opening.size());
    const Escaped escaped = Escape(begin + opening.size(), p, i, stop, n);
    char* out = escaped.out;
    i = escaped.at;  // may pass stop by one
    opening.remove_prefix(opening.size());  // empty, its pointer kept for memcpy
    if (i >= n) *out++ = '"';
    if (inPlace) {
      buffer.Commit(out);
    } else {
      buffer.Append(scratch, static_cast<std::uint64_t>(out - scratch));
    }
  } while (i < n);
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

std::string WideToMultiByte(const char16_t* units, std::int32_t count) {
  const std::size_t n = UnitCount(units, count);
  std::string gb;
  if (gb18030::AppendUtf16(units, n, gb)) return gb;
  // A lone surrogate: the whole string in the system's code page, "?" where it cannot map.
  std::string converted;
  if (!codepage::ToSystemCodePage(units, n, converted)) return {};
  return converted;
}

QuoteWriter QuotedWriter() {
#if VYX_SSSE3_PROBE
  if (HasSsse3()) return WriteQuotedSsse3Call;
#endif
  return WriteQuotedByRule;
}

char* WriteQuoted(char* out, const char* bytes, std::size_t n) {
  return QuotedWriter()(out, bytes, n);
}

void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count) {
  AppendEscaped(buffer, "\"", Bytes(bytes), ByteCount(bytes, count));
}

void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  AppendEscaped(buffer, "L\"", Bytes(converted.data()), converted.size());
}

}  // namespace vyx
