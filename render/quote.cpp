// String literals of the host language.
#include "render/quote.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "render/code_page.h"
#include "render/portable.h"
#include "render/text_buffer.h"
#include "text/gb18030.h"

#if VYX_SSSE3_PROBE
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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
// The vector path, for the commonest text: printable ASCII, where only quotes and
// backslashes need a backslash in front. For each pattern of those among 8 bytes, where
// each output byte comes from: 0-7 the input bytes, 8 a backslash.
constexpr std::array<std::array<unsigned char, 16>, 256> MakeExpansions() {
  std::array<std::array<unsigned char, 16>, 256> table{};
  for (int marks = 0; marks < 256; ++marks) {
    std::size_t k = 0;
    for (int b = 0; b < 8; ++b) {
      if ((marks >> b & 1) != 0) table[marks][k++] = 8;
      table[marks][k++] = static_cast<unsigned char>(b);
    }
    while (k < 16) table[marks][k++] = 0x80;  // a zero byte
  }
  return table;
}
constexpr auto kExpansions = MakeExpansions();

constexpr std::array<unsigned char, 256> MakeMarkCounts() {
  std::array<unsigned char, 256> counts{};
  for (int marks = 1; marks < 256; ++marks) {
    counts[marks] = static_cast<unsigned char>(counts[marks >> 1] + (marks & 1));
  }
  return counts;
}
constexpr auto kMarkCounts = MakeMarkCounts();

// The last left (< 16) bytes as a vector, zeros after them, read without passing p + left.
inline __m128i LoadShort(const unsigned char* p, std::size_t left) {
  std::uint64_t low = 0, high = 0;
  if (left >= 8) {
    std::memcpy(&low, p, 8);
    if (left > 8) {
      std::memcpy(&high, p + left - 8, 8);
      high >>= 8 * (16 - left);
    }
  } else if (left >= 4) {
    std::uint32_t first, last;  // overlapping: the shared bytes are the same
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + left - 4, 4);
    low = first | std::uint64_t{last} << (8 * (left - 4));
  } else {
    for (std::size_t k = 0; k < left; ++k) low |= std::uint64_t{p[k]} << (8 * k);
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// Bytes below the blank and from 0x80 up, among the valid ones.
__attribute__((target("ssse3"), always_inline)) inline bool NeedsRule(__m128i x, unsigned valid) {
  // Signed: bytes below the blank and from 0x80 up both compare below it.
  return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)))) &
          valid) != 0;
}

// The valid bytes of x that take a backslash before them: '"', '\'' and '\\'.
__attribute__((target("ssse3"), always_inline)) inline unsigned Marks(__m128i x, unsigned valid) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  return static_cast<unsigned>(_mm_movemask_epi8(
             _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                          _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\'')),
                                       _mm_cmpeq_epi8(x, backslashes))))) &
         valid;
}

// Eight bytes of x (the low or high half, beside eight backslashes) with a backslash
// before each marked one.
__attribute__((target("ssse3"), always_inline)) inline __m128i Expanded(__m128i half,
                                                                        unsigned marks) {
  return _mm_shuffle_epi8(
      half, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansions[marks].data())));
}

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
    const unsigned low = marks & 0xFF, high = marks >> 8;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     Expanded(_mm_unpacklo_epi64(x, backslashes), low));
    if (left <= 8) {
      out += left + kMarkCounts[low];
      i = stop;
      break;
    }
    out += 8 + kMarkCounts[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     Expanded(_mm_unpackhi_epi64(x, backslashes), high));
    const std::size_t taken = whole ? 16 : left;
    out += taken - 8 + kMarkCounts[high];
    i += taken;
  }
  return {out, i};
}

__attribute__((target("ssse3"))) Escaped EscapeSsse3Piece(char* out, const unsigned char* p,
                                                           std::size_t i, std::size_t stop,
                                                           std::size_t n) {
  return EscapeSsse3(out, p, i, stop, n);
}

__attribute__((target("ssse3"), noinline)) char* WriteQuotedSsse3Long(char* out,
                                                                       const unsigned char* p,
                                                                       std::size_t n) {
  *out++ = '"';
  out = EscapeSsse3(out, p, 0, n, n).out;
  *out++ = '"';
  return out;
}

// Up to 16 bytes, already loaded, with no byte below the blank or from 0x80 up: both
// halves are stored whatever n is; for every n the second store ends within
// QuotedRoom(n).
__attribute__((target("ssse3"), always_inline)) inline char* QuoteOneStep(char* out, __m128i x,
                                                                           unsigned valid,
                                                                           std::size_t n) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  const unsigned marks = Marks(x, valid);
  const unsigned low = marks & 0xFF, high = marks >> 8;
  *out++ = '"';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   Expanded(_mm_unpacklo_epi64(x, backslashes), low));
  const std::size_t lowTaken = n < 8 ? n : 8;
  out += lowTaken + kMarkCounts[low];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   Expanded(_mm_unpackhi_epi64(x, backslashes), high));
  out += n - lowTaken + kMarkCounts[high];
  *out++ = '"';
  return out;
}

// Texts of up to 16 bytes of printable ASCII, the common table element, in one step
// without a loop or a saved register; 16 bytes, the length of many keys and names, with
// the length known. Anything else takes the loop.
__attribute__((target("ssse3"))) char* WriteQuotedSsse3(char* out, const char* bytes,
                                                         std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (n == 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (!NeedsRule(x, 0xFFFF)) return QuoteOneStep(out, x, 0xFFFF, 16);
  } else if (n < 16) {
    const __m128i x = LoadShort(p, n);
    const unsigned valid = (1u << n) - 1;
    if (!NeedsRule(x, valid)) return QuoteOneStep(out, x, valid, n);
  }
  return WriteQuotedSsse3Long(out, p, n);
}

// Asked on first use, not at load: loading the module runs none of its code.
bool HasSsse3() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return has;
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
  codepage::Converted converted;
  const bool gb = codepage::ToGb18030(units, n, converted);
  if (!gb || converted.bytes.empty() || converted.replaced) {
    converted = {};
    if (!codepage::ToSystemCodePage(units, n, converted)) return {};
  }
  return std::move(converted.bytes);
}

QuoteWriter QuotedWriter() {
#if VYX_SSSE3_PROBE
  if (HasSsse3()) return WriteQuotedSsse3;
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
