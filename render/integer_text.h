// Decimal digits of integers, written in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "render/portable.h"

#if VYX_SSE2
#include <emmintrin.h>
#endif
#if VYX_SSSE3_PROBE
#include <array>

#include <tmmintrin.h>
#endif

namespace vyx {

namespace integer_text {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t kPowers[20] = {1ull,
                                              10ull,
                                              100ull,
                                              1000ull,
                                              10000ull,
                                              100000ull,
                                              1000000ull,
                                              10000000ull,
                                              100000000ull,
                                              1000000000ull,
                                              10000000000ull,
                                              100000000000ull,
                                              1000000000000ull,
                                              10000000000000ull,
                                              100000000000000ull,
                                              1000000000000000ull,
                                              10000000000000000ull,
                                              100000000000000000ull,
                                              1000000000000000000ull,
                                              10000000000000000000ull};

inline void Two(char* p, std::uint32_t v) { std::memcpy(p, kPairs + 2 * v, 2); }

// Exactly eight digits, zeros in front: two independent halves keep the divisions short.
inline void Eight(char* p, std::uint32_t v) {
  const std::uint32_t high = v / 10000, low = v % 10000;
  Two(p, high / 100);
  Two(p + 2, high % 100);
  Two(p + 4, low / 100);
  Two(p + 6, low % 100);
}

// v below 10^8 in exactly `digits` digits, written backwards from p + digits.
inline void Short(char* p, std::uint32_t v, int digits) {
  char* end = p + digits;
  while (v >= 100) {
    end -= 2;
    Two(end, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    Two(end - 2, v);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

#if VYX_SSE2
// The eight digits of v below 10^8, zeros in front, one in each 16-bit lane, with
// SSE2 multiplies: the vector unit does the dividing while the scalar one is busy with
// the rest of the element.
inline __m128i EightDigitLanes(std::uint32_t v) {
  const __m128i whole = _mm_cvtsi32_si128(static_cast<int>(v));
  // v / 10^4 by the reciprocal 2^45 / 10^4, rounded up; exact below 10^8.
  const __m128i high = _mm_srli_epi64(
      _mm_mul_epu32(whole, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
  const __m128i low = _mm_sub_epi32(whole, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // Each half, times 4, in four lanes: [abcd x4] [efgh x4].
  const __m128i halves = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);
  const __m128i spread = _mm_unpacklo_epi32(_mm_unpacklo_epi16(halves, halves),
                                            _mm_unpacklo_epi16(halves, halves));
  // Divided by 1000, 100, 10 and 1 with two multiply-highs: a, ab, abc, abcd, e, ...
  const __m128i prefixes = _mm_mulhi_epu16(
      _mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108,
                                             -32768)),
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
  // Each prefix less ten times the one before it is its last digit.
  return _mm_sub_epi16(prefixes,
                       _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
}
#endif

}  // namespace integer_text

// Arithmetic rather than a choice: the compiler would otherwise branch on the sign,
// which random data mispredicts half the time. The sign comes from the top bit by a
// shift, which the compiler makes one arithmetic shift.
template <typename Signed>
inline std::make_unsigned_t<Signed> Magnitude(Signed value) {
  using Unsigned = std::make_unsigned_t<Signed>;
  const auto bits = static_cast<Unsigned>(value);
  const Unsigned sign = Unsigned(0) - (bits >> (8 * sizeof(Unsigned) - 1));  // all ones if negative
  return (bits ^ sign) - sign;
}

// Where the digits go: after a "-" for a negative number; otherwise they cover the "-".
inline char* PutSign(char* out, bool negative) {
  *out = '-';
  return out + static_cast<std::size_t>(negative);
}

// Number of decimal digits of v; 1 for 0.
inline int DecimalDigits(std::uint64_t v) {
  const std::uint64_t w = v | 1;  // 0 has one digit, like 1
  const int bits = BitWidth(w);
  const int guess = (bits * 1233) >> 12;  // floor(bits * log10 2): the digits or one less
  return guess + 1 - (w < integer_text::kPowers[guess] ? 1 : 0);
}

// Writes v in exactly DecimalDigits(v) characters at p.
inline void WriteDecimal(char* p, std::uint64_t v, int digits) {
  using namespace integer_text;
  if (digits <= 8) {
    Short(p, static_cast<std::uint32_t>(v), digits);
  } else if (digits <= 16) {
    const std::uint64_t high = v / 100000000;
    Short(p, static_cast<std::uint32_t>(high), digits - 8);
    Eight(p + digits - 8, static_cast<std::uint32_t>(v - high * 100000000));
  } else {
    const std::uint64_t top = v / 10000000000000000ull;
    const std::uint64_t rest = v - top * 10000000000000000ull;
    const std::uint64_t middle = rest / 100000000;
    Short(p, static_cast<std::uint32_t>(top), digits - 16);
    Eight(p + digits - 16, static_cast<std::uint32_t>(middle));
    Eight(p + digits - 8, static_cast<std::uint32_t>(rest - middle * 100000000));
  }
}

// v's digits at p, as many as it has; returns their end.
inline char* PutDecimal(char* p, std::uint64_t v) {
  const int digits = DecimalDigits(v);
  WriteDecimal(p, v, digits);
  return p + digits;
}

#if VYX_SSE2
namespace integer_text {

// v's ten digits as text, zeros in front, and how many of those zeros go (at most nine:
// 0 keeps one).
struct TenDigits {
  __m128i text;
  int lead;
};

VYX_ALWAYS_INLINE TenDigits TenDigitText(std::uint32_t v) {
  const std::uint32_t top = v / 100000000, rest = v - top * 100000000;
  const std::uint32_t topTens = (top * 103) >> 10;  // top / 10, top below 43
  const int topDigits = static_cast<int>(topTens | ((top - topTens * 10) << 8));
  // Ten digits, zeros in front: the two of top, then the eight of rest.
  __m128i text = _mm_packus_epi16(EightDigitLanes(rest), _mm_setzero_si128());
  text = _mm_insert_epi16(_mm_slli_si128(text, 2), topDigits, 0);
  // The zero digits in front, read off the digits themselves: fewer instructions than
  // counting them from v.
  const auto zeros =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_setzero_si128())));
  return {_mm_add_epi8(text, _mm_set1_epi8('0')), LowestBit(~zeros | 0x200u)};
}

}  // namespace integer_text
#endif

// Writes v's digits at p without a branch on their count and returns their end. Stores
// 16 bytes: p must have that much room, and the bytes past the end are left as garbage.
inline char* WriteDecimal32Unbounded(char* p, std::uint32_t v) {
  using namespace integer_text;
#if !VYX_SSE2
  return PutDecimal(p, v);
#else
  const auto [text, lead] = TenDigitText(v);
  // Dropping the leading zeros is one 128-bit shift, made of 64-bit lane shifts: a
  // count of 64 or more (a negative one reads as more) clears a lane, so no branch
  // picks the case.
  const int shift = 8 * lead;
  const __m128i lanes = _mm_srl_epi64(text, _mm_cvtsi32_si128(shift));
  const __m128i carried =
      _mm_srli_si128(_mm_sll_epi64(text, _mm_cvtsi32_si128(64 - shift)), 8);
  const __m128i highOnly = _mm_srl_epi64(_mm_srli_si128(text, 8), _mm_cvtsi32_si128(shift - 64));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(lanes, _mm_or_si128(carried, highOnly)));
  return p + 10 - lead;
#endif
}

#if VYX_SSSE3_PROBE
namespace integer_text {

// For a value of w significant bits (0 for 0), (v + digitCountBias[w]) >> 32 is its
// number of digits: the values of one bit width have d or d + 1 digits, and the entry is
// d in its high half plus what carries the first value of d + 1 digits over 2^32.
constexpr std::array<std::uint64_t, 33> MakeDigitCountBias() {
  std::array<std::uint64_t, 33> table{};
  for (int w = 0; w <= 32; ++w) {
    // Digits of the least value of that width, and the first value with one more.
    std::uint64_t digits = 1, next = 10;
    while (w > 0 && next <= (std::uint64_t{1} << (w - 1))) {
      next *= 10;
      ++digits;
    }
    const std::uint64_t wrap = std::uint64_t{1} << 32;
    table[w] = (digits << 32) + (next < wrap ? wrap - next : 0);
  }
  return table;
}

// The signed text's bytes before the shuffle: the digits of v % 10^8 in 0-7, the two of
// v / 10^8 in 8-9, a comma in 10 and a '-' in 15. For each number of digits and sign
// (entry 2 * digits + negative), the shuffle that takes the '-' when negative, the
// digits without the zeros in front, then the comma.
constexpr std::array<std::array<unsigned char, 16>, 22> MakeSignedTextShuffles() {
  std::array<std::array<unsigned char, 16>, 22> table{};
  for (int negative = 0; negative < 2; ++negative) {
    for (int digits = 1; digits <= 10; ++digits) {
      auto& shuffle = table[2 * digits + negative];
      int k = 0;
      if (negative != 0) shuffle[k++] = 15;
      for (int place = 10 - digits; place < 10; ++place) {
        shuffle[k++] = static_cast<unsigned char>(place < 2 ? 8 + place : place - 2);
      }
      shuffle[k++] = 10;
      while (k < 16) shuffle[k++] = 0x80;  // a zero byte
    }
  }
  return table;
}

// Both tables of an Int's text in one object, so that one base address reaches both.
struct IntTextTables {
  std::array<std::array<unsigned char, 16>, 22> shuffles;
  std::array<std::uint64_t, 33> digitCountBias;
};
alignas(16) inline constexpr IntTextTables kIntText{MakeSignedTextShuffles(),
                                                    MakeDigitCountBias()};

// Number of decimal digits of v; 1 for 0.
inline std::uint64_t DecimalDigits32(std::uint32_t v) {
  // The width as the highest bit's index of 2v + 1: one add, where v | 1 takes a copy
  // and an or. In asm, as the builtins give an int that the compiler then widens with
  // an instruction of its own; the table loop is counted in single instructions.
  const std::uint64_t odd = 2 * std::uint64_t{v} + 1;
  std::uint64_t width;
  __asm__("bsr %1, %0" : "=r"(width) : "r"(odd) : "cc");
  return (v + kIntText.digitCountBias[width]) >> 32;
}

// A magnitude in lanes 0 and 2 cut at 10^8 and 10^4: v / 10^8, then the four digits
// above and the four below 10^4, each straight from v (2^45 / 10^4 and 2^57 / 10^8
// rounded up: exact for every 32-bit one).
struct TenThousandsParts {
  __m128i top, high, low;
};
__attribute__((target("ssse3"), always_inline)) inline TenThousandsParts TenThousands(
    __m128i whole) {
  const __m128i q4 = _mm_srli_epi64(
      _mm_mul_epu32(whole, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
  const __m128i top = _mm_srli_epi64(_mm_mul_epu32(whole, _mm_set1_epi32(1441151881)), 57);
  return {top, _mm_sub_epi32(q4, _mm_mul_epu32(top, _mm_set1_epi32(10000))),
          _mm_sub_epi32(whole, _mm_mul_epu32(q4, _mm_set1_epi32(10000)))};
}

}  // namespace integer_text

// The Int's text and a comma after it at out, without a branch; returns the end after the
// comma. Stores 16 bytes: out must have that much room, and the bytes past the end are
// left as garbage. The ten digits are five pairs in 16-bit lanes, split into tens and
// units by two multiplies, so that one shuffle then places the sign, drops the zeros in
// front and puts the comma after the last digit.
__attribute__((target("ssse3"), always_inline)) inline char* WriteInt32ThenCommaSsse3(
    char* out, std::int32_t value) {
  using namespace integer_text;
  // The magnitude's quotients by 10^4 and by 10^8 side by side, each straight from it
  // (2^45 / 10^4 and 2^57 / 10^8 rounded up: exact for every 32-bit one), so that both
  // halves of the low eight digits are two multiplies away from the cell, not four, and
  // the scalar side keeps only the digit count.
  const __m128i signedValue = _mm_cvtsi32_si128(value);
  // The sign from the vector too, so that the cell is read once, straight into it; the
  // other lanes are zero, so the mask is 0 or 1.
  const auto negative =
      static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(signedValue)));
  const __m128i whole = _mm_abs_epi32(signedValue);
  const auto [top, high, low] = TenThousands(whole);
  // Words [high, high, low, low, top, 0, 0, 0].
  const __m128i quads = _mm_unpacklo_epi64(
      _mm_shufflelo_epi16(_mm_unpacklo_epi16(high, low), _MM_SHUFFLE(1, 1, 0, 0)), top);
  // Divided by 100 (2^22 / 100 rounded up: exact below 10^4), the even lanes keep the
  // quotient and the odd ones the remainder: the pairs [ab, cd, ef, gh, top].
  const __m128i hundreds = _mm_srli_epi16(
      _mm_mulhi_epu16(quads, _mm_setr_epi16(-23592, -23592, -23592, -23592, 0, 0, 0, 0)), 6);
  const __m128i pairs =
      _mm_add_epi16(_mm_and_si128(quads, _mm_setr_epi16(0, -1, 0, -1, -1, 0, 0, 0)),
                    _mm_mullo_epi16(hundreds, _mm_setr_epi16(1, -100, 1, -100, 0, 0, 0, 0)));
  // Tens (y * 103 >> 10, exact below 100) in the low byte, units in the high one:
  // 256 y - 2559 tens. The lanes past the pairs are zero: multiplied by 0 there, the
  // compiler keeps one multiply instead of a chain of shifts and adds.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(103 << 6));
  const __m128i digits = _mm_sub_epi16(
      _mm_slli_epi16(pairs, 8),
      _mm_mullo_epi16(tens, _mm_setr_epi16(2559, 2559, 2559, 2559, 2559, 0, 0, 0)));
  const __m128i text = _mm_add_epi8(digits, _mm_setr_epi8('0', '0', '0', '0', '0', '0', '0', '0',
                                                         '0', '0', ',', 0, 0, 0, 0, '-'));
  // The count from the vector's magnitude: one move instead of the scalar sign arithmetic.
  const std::uint64_t count = DecimalDigits32(static_cast<std::uint32_t>(_mm_cvtsi128_si32(whole)));
  const __m128i shuffle = _mm_load_si128(
      reinterpret_cast<const __m128i*>(kIntText.shuffles[2 * count + negative].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(text, shuffle));
  return out + count + negative + 1;
}

// Two Int texts, each with its comma, the second after the first; the same stores and
// garbage as two WriteInt32ThenCommaSsse3 calls. The values sit in lanes 0 and 2, the
// lanes _mm_mul_epu32 multiplies, so that they share each quotient step, and the eight
// low digits of both fill one vector of pairs; only the shuffle, the store and the count
// stay one per value.
__attribute__((target("ssse3"), always_inline)) inline char* WriteInt32PairThenCommasSsse3(
    char* out, std::int32_t first, std::int32_t second) {
  using namespace integer_text;
  const __m128i signedValues =
      _mm_unpacklo_epi64(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
  const auto signs =
      static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(signedValues)));
  const __m128i whole = _mm_abs_epi32(signedValues);
  const auto [top, high, low] = TenThousands(whole);
  // Words [high, high, low, low] of the first value, then of the second.
  const __m128i halves = _mm_or_si128(high, _mm_slli_epi64(low, 32));
  const __m128i quads = _mm_or_si128(halves, _mm_slli_epi32(halves, 16));
  // As in the single writer: quotients by 100 in the even lanes, remainders in the odd.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(quads, _mm_set1_epi16(-23592)), 6);
  const __m128i pairs = _mm_add_epi16(
      _mm_and_si128(quads, _mm_set1_epi32(-65536)),
      _mm_mullo_epi16(hundreds, _mm_setr_epi16(1, -100, 1, -100, 1, -100, 1, -100)));
  // Tens in the low byte, units in the high one, for the eight pairs and for the two tops
  // (words 0 and 4 of top; the others are zero). The compiler would make a multiply by a
  // constant in every lane four shifts and adds; hidden from it, the multiply stays one.
  __m128i times2559 = _mm_set1_epi16(2559);
  __asm__("" : "+x"(times2559));
  const __m128i digits = _mm_sub_epi16(
      _mm_slli_epi16(pairs, 8),
      _mm_mullo_epi16(_mm_mulhi_epu16(pairs, _mm_set1_epi16(103 << 6)), times2559));
  const __m128i topDigits = _mm_sub_epi16(
      _mm_slli_epi16(top, 8),
      _mm_mullo_epi16(_mm_mulhi_epu16(top, _mm_set1_epi16(103 << 6)), times2559));
  const __m128i low8 = _mm_add_epi8(digits, _mm_set1_epi8('0'));
  const __m128i ends = _mm_add_epi8(topDigits, _mm_setr_epi8('0', '0', ',', 0, 0, 0, 0, '-', '0',
                                                             '0', ',', 0, 0, 0, 0, '-'));
  // Each value's bytes as the single writer lays them out, so that its shuffles serve.
  const __m128i firstText = _mm_unpacklo_epi64(low8, ends);
  const __m128i secondText = _mm_unpackhi_epi64(low8, ends);
  const std::uint64_t firstCount =
      DecimalDigits32(static_cast<std::uint32_t>(_mm_cvtsi128_si32(whole)));
  const std::uint64_t secondCount = DecimalDigits32(
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(whole, whole))));
  const std::uint64_t firstNegative = signs & 1, secondNegative = (signs >> 2) & 1;
  const auto* shuffles = reinterpret_cast<const __m128i*>(kIntText.shuffles.data());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(firstText, shuffles[2 * firstCount + firstNegative]));
  out += firstCount + firstNegative + 1;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(secondText, shuffles[2 * secondCount + secondNegative]));
  return out + secondCount + secondNegative + 1;
}
#endif

}  // namespace vyx
