// The vector quoting of printable ASCII, in a header so that the loop over a table's
// elements can take it inline, with the bytes its text needs kept in registers.
#pragma once

#include "render/portable.h"

#if VYX_SSSE3_PROBE
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <tmmintrin.h>

namespace vyx {

// Any text, by 16-byte steps and the rule where a step needs it.
char* WriteQuotedSsse3Long(char* out, const unsigned char* p, std::size_t n);

namespace ssse3 {

// The vector path, for the commonest text: printable ASCII, where only quotes and
// backslashes need a backslash in front. For each pattern of those among 8 bytes, where
// each output byte comes from (0-7 the input bytes, 8 a backslash), and how many
// backslashes go in: one 32-byte entry, found by one shifted index.
struct alignas(32) Expansion {
  std::array<unsigned char, 16> shuffle;
  std::uint8_t marks;
};

constexpr std::array<Expansion, 256> MakeExpansions() {
  std::array<Expansion, 256> table{};
  for (int marks = 0; marks < 256; ++marks) {
    std::size_t k = 0;
    for (int b = 0; b < 8; ++b) {
      if ((marks >> b & 1) != 0) table[marks].shuffle[k++] = 8;
      table[marks].shuffle[k++] = static_cast<unsigned char>(b);
    }
    table[marks].marks = static_cast<std::uint8_t>(k - 8);
    while (k < 16) table[marks].shuffle[k++] = 0x80;  // a zero byte
  }
  return table;
}
inline constexpr auto kExpansions = MakeExpansions();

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
  // Signed and saturating, exactly those bytes go negative: 0x80 and up already are.
  return (static_cast<unsigned>(_mm_movemask_epi8(_mm_subs_epi8(x, _mm_set1_epi8(0x20)))) &
          valid) != 0;
}

// For each low half-byte the one byte with it that takes a backslash ('"', '\'' or
// '\\'), else 0x80: no byte below 0x80 equals it, and one from 0x80 up shuffles to zero.
inline constexpr std::array<char, 16> kMarked = {
    '\x80', '\x80', '"',    '\x80', '\x80', '\x80', '\x80', '\'',
    '\x80', '\x80', '\x80', '\x80', '\\',   '\x80', '\x80', '\x80'};

// The valid bytes of x that take a backslash before them: one shuffle finds them.
__attribute__((target("ssse3"), always_inline)) inline unsigned Marks(__m128i x, unsigned valid) {
  const __m128i marked =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kMarked.data())), x);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(marked, x))) & valid;
}

// Eight bytes of x (the low or high half, beside eight backslashes) with a backslash
// before each marked one.
__attribute__((target("ssse3"), always_inline)) inline __m128i Expanded(
    __m128i half, const Expansion& expansion) {
  return _mm_shuffle_epi8(
      half, _mm_load_si128(reinterpret_cast<const __m128i*>(expansion.shuffle.data())));
}

// Up to 16 bytes, already loaded, with no byte below the blank or from 0x80 up: both
// halves are stored whatever n is; for every n the second store ends within
// QuotedRoom(n). A comma after the literal goes in with the closing quote.
__attribute__((target("ssse3"), always_inline)) inline char* QuoteOneStep(char* out, __m128i x,
                                                                           unsigned valid,
                                                                           std::size_t n,
                                                                           bool thenComma) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  const unsigned marks = Marks(x, valid);
  const Expansion& low = kExpansions[marks & 0xFF];
  const Expansion& high = kExpansions[marks >> 8];
  *out++ = '"';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   Expanded(_mm_unpacklo_epi64(x, backslashes), low));
  const std::size_t lowTaken = n < 8 ? n : 8;
  out += lowTaken + low.marks;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   Expanded(_mm_unpackhi_epi64(x, backslashes), high));
  out += n - lowTaken + high.marks;
  if (thenComma) {  // one 4-byte store: the two bytes after the comma are garbage
    std::memcpy(out, "\",\0", 4);
    return out + 2;
  }
  *out++ = '"';
  return out;
}

// Texts of up to 16 bytes of printable ASCII, the common table element, in one step
// without a loop; 16 bytes, the length of many keys and names, with the length known.
// Anything else takes the loop. With thenComma a comma follows the literal.
__attribute__((target("ssse3"), always_inline)) inline char* WriteQuotedSsse3(
    char* out, const char* bytes, std::size_t n, bool thenComma = false) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (n == 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (VYX_LIKELY(!NeedsRule(x, 0xFFFF))) return QuoteOneStep(out, x, 0xFFFF, 16, thenComma);
  } else if (n < 16) {
    const __m128i x = LoadShort(p, n);
    const unsigned valid = (1u << n) - 1;
    if (VYX_LIKELY(!NeedsRule(x, valid))) return QuoteOneStep(out, x, valid, n, thenComma);
  }
  out = WriteQuotedSsse3Long(out, p, n);
  if (thenComma) *out++ = ',';
  return out;
}

}  // namespace ssse3
}  // namespace vyx
#endif
