// String literals of the host language.
#include "render/quote.h"

#include <array>
#include <cstring>
#include <string_view>

#include "render/code_page.h"
#include "render/portable.h"
#include "render/text_buffer.h"

#if VYX_SSE2
#include <emmintrin.h>
#endif
#if VYX_SSSE3_PROBE
#include <tmmintrin.h>
#endif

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

// Every escape as four bytes to store at once, and how many of them count.
struct EscapeText {
  char text[4];
  unsigned char length;
};

constexpr std::array<EscapeText, 0x80> MakeEscapeTexts() {
  std::array<EscapeText, 0x80> texts{};
  constexpr char kDigits[] = "0123456789abcdef";
  for (int b = 0; b < 0x80; ++b) {
    if (kClasses[b] != kEscape) continue;
    const std::string_view fixed = EscapeOf(static_cast<unsigned char>(b));
    if (!fixed.empty()) {
      texts[b] = {{fixed[0], fixed[1], 0, 0}, 2};
    } else {
      texts[b] = {{'\\', 'x', kDigits[b >> 4], kDigits[b & 15]}, 4};
    }
  }
  return texts;
}
constexpr auto kEscapeTexts = MakeEscapeTexts();

#if VYX_SSE2
// Bit i set: byte i of the 16 needs a look (an escape, or a byte from 0x80 up).
VYX_ALWAYS_INLINE int StopMaskOf(__m128i x) {
  // Signed: bytes below 0x20 and from 0x80 up both compare below the blank.
  const __m128i stop = _mm_or_si128(
      _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                   _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\'')),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')))));
  return _mm_movemask_epi8(stop);
}

VYX_ALWAYS_INLINE __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VYX_ALWAYS_INLINE int StopMask(const unsigned char* p) {
  return StopMaskOf(Load16(p));
}
#endif

// Where the run of plain printable ASCII bytes that starts at i ends, 16 bytes at a time.
// It also stops at every byte from 0x80 up: those are looked at one by one.
VYX_ALWAYS_INLINE std::size_t PlainAscii(const unsigned char* p, std::size_t i,
                                         std::size_t n) {
#if VYX_SSE2
  for (; i + 16 <= n; i += 16) {
    const int mask = StopMask(p + i);
    if (mask != 0) return i + static_cast<std::size_t>(LowestBit(static_cast<unsigned>(mask)));
  }
  if (i == n) return n;
  if (n >= 16) {
    // The last 16 bytes, overlapping what was already looked at; those bits are dropped.
    const unsigned mask = static_cast<unsigned>(StopMask(p + n - 16)) >> (i - (n - 16));
    return mask == 0 ? n : i + static_cast<std::size_t>(LowestBit(mask));
  }
#endif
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
      [&](unsigned char b) { length += kEscapeTexts[b & 0x7F].length; });
  return length;
}

// Stores four bytes at out, whatever the escape's length.
inline char* WriteEscapeUnbounded(char* out, unsigned char b) {
  const EscapeText& escape = kEscapeTexts[b & 0x7F];
  std::memcpy(out, escape.text, 4);
  return out + escape.length;
}

char* WriteEscape(char* out, unsigned char b) {
  const EscapeText& escape = kEscapeTexts[b & 0x7F];
  std::memcpy(out, escape.text, escape.length);
  return out + escape.length;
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

#if VYX_SSE2
// The escaped form in one pass, for a caller with room to spare (4n + 16 bytes): 16
// bytes are stored as they are, then the first that needs a look is dealt with.
char* WriteEscapedSse2(char* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 16) {
      const __m128i x = Load16(p + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
      const int mask = StopMaskOf(x);
      if (mask == 0) {
        i += 16;
        out += 16;
        continue;
      }
      const auto first = static_cast<std::size_t>(LowestBit(static_cast<unsigned>(mask)));
      i += first;
      out += first;
    } else {
      const std::size_t stop = PlainAscii(p, i, n);
      out = CopyRun(out, p + i, stop - i);
      i = stop;
      if (i == n) break;
    }
    const unsigned char b = p[i];
    switch (kClasses[b]) {
      case kEscape:
        out = WriteEscapeUnbounded(out, b);
        ++i;
        break;
      case kLead:
        out[0] = static_cast<char>(b);
        if (i + 1 < n && IsTrail(p[i + 1])) {
          out[1] = static_cast<char>(p[i + 1]);
          out += 2;
          i += 2;
        } else {
          out += 1;
          i += 1;
        }
        break;
      case kPlain:  // 0x80 and 0xFF
        *out++ = static_cast<char>(b);
        ++i;
        break;
    }
  }
  return out;
}
#endif

#if VYX_SSSE3_PROBE
// Quotes and backslashes need only a backslash in front. For each pattern of such bytes
// among 8, where each output byte comes from: 0-7 the input bytes, 8 a backslash.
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
  for (int marks = 0; marks < 256; ++marks) {
    for (int b = 0; b < 8; ++b) {
      counts[marks] = static_cast<unsigned char>(counts[marks] + (marks >> b & 1));
    }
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

// The escaped form of text with no byte below the blank or from 0x80 up, 16 bytes a step
// with no branch on where the quotes are; at the first other byte the rest is left to
// the general walk.
__attribute__((target("ssse3"))) char* WriteEscapedSsse3(char* out, const unsigned char* p,
                                                          std::size_t n) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  std::size_t i = 0;
  for (;;) {
    const std::size_t left = n - i;
    if (left == 0) return out;
    const bool whole = left >= 16;
    const __m128i x = whole ? Load16(p + i) : LoadShort(p + i, left);
    const unsigned valid = whole ? 0xFFFFu : (1u << left) - 1;
    const auto others =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20))));
    if ((others & valid) != 0) break;
    const unsigned marks = static_cast<unsigned>(StopMaskOf(x)) & valid;
    const unsigned low = marks & 0xFF, high = marks >> 8;
    const auto from = [](unsigned m) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansions[m].data()));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi64(x, backslashes), from(low)));
    if (!whole && left <= 8) return out + left + kMarkCounts[low];
    out += 8 + kMarkCounts[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpackhi_epi64(x, backslashes), from(high)));
    if (!whole) return out + (left - 8) + kMarkCounts[high];
    out += 8 + kMarkCounts[high];
    i += 16;
  }
  return WriteEscapedSse2(out, p + i, n - i);
}

// Asked on first use, not at load: loading the module runs none of its code. The tests'
// build of the path that processors without SSSE3 take answers no.
bool HasSsse3() {
#ifdef VYX_QUOTE_WITHOUT_SSSE3
  return false;
#else
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return has;
#endif
}

#endif

char* WriteEscapedUnbounded(char* out, const unsigned char* p, std::size_t n) {
#if VYX_SSSE3_PROBE
  return HasSsse3() ? WriteEscapedSsse3(out, p, n) : WriteEscapedSse2(out, p, n);
#elif VYX_SSE2
  return WriteEscapedSse2(out, p, n);
#else
  char* end = out;
  Walk(
      p, n, [&](const unsigned char* run, std::size_t length) { end = CopyRun(end, run, length); },
      [&](unsigned char b) { end = WriteEscapeUnbounded(end, b); });
  return end;
#endif
}

// Straight into the buffer, which never grows beyond what the literal takes.
void AppendEscaped(TextBuffer& buffer, std::string_view open, const unsigned char* p,
                   std::size_t n) {
  if (buffer.room() >= open.size() + QuotedRoom(n)) {
    char* out = CopyRun(buffer.end(), reinterpret_cast<const unsigned char*>(open.data()),
                        open.size());
    out = WriteEscapedUnbounded(out, p, n);
    *out++ = '"';
    buffer.SetEnd(out);
    return;
  }
  // Short of room: measured first, so the buffer grows once, by exactly the literal.
  const std::size_t length = EscapedLength(p, n);
  char* out = buffer.Extend(open.size() + length + 1);
  out = CopyRun(out, reinterpret_cast<const unsigned char*>(open.data()), open.size());
  WriteEscaped(out, p, n);
  out[length] = '"';
  buffer.Commit(open.size() + length + 1);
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

std::size_t ByteCount(const char* bytes, std::int32_t count) {
  if (bytes == nullptr || count < 0) return 0;
  return count == 0 ? std::strlen(bytes) : static_cast<std::size_t>(count);
}

char* WriteQuoted(char* out, const char* bytes, std::size_t n) {
  *out++ = '"';
  out = WriteEscapedUnbounded(out, Bytes(bytes), n);
  *out++ = '"';
  return out;
}

void AppendQuotedBytes(TextBuffer& buffer, const char* bytes, std::int32_t count) {
  AppendEscaped(buffer, "\"", Bytes(bytes), ByteCount(bytes, count));
}

void AppendQuotedWide(TextBuffer& buffer, const char16_t* units, std::int32_t count) {
  const std::string converted = WideToMultiByte(units, count);
  AppendEscaped(buffer, "L\"", Bytes(converted.data()), converted.size());
}

}  // namespace vyx
