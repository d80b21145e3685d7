// Number texts of the literal notation.
#include "render/real_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/integer_text.h"
#include "render/portable.h"

namespace vyx {
namespace {

bool InFixedBand(double v) { return (v >= 1e-8 && v < 1) || (v > -1 && v <= -1e-8); }

std::size_t NonFinite(double v, char* out) {
  const char* text = std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// ---- the fast path: exact 16-digit rounding in 128-bit integers ------------------------

constexpr int kMaxScale = 30;  // 5^30 * 2^53 still fits in 128 bits

#if VYX_INT128
__extension__ typedef unsigned __int128 Uint128;
#else
// The few 128-bit operations the rounding needs, from 64-bit halves.
struct Uint128 {
  std::uint64_t high = 0, low = 0;

  constexpr Uint128() = default;
  constexpr Uint128(std::uint64_t v) : low(v) {}  // NOLINT: stands in for the built-in type
  constexpr Uint128(std::uint64_t h, std::uint64_t l) : high(h), low(l) {}

  friend constexpr Uint128 operator*(std::uint64_t a, Uint128 b) {
    // a * b.low in full from 32-bit pieces, then a * b.high into the high half.
    const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
    const std::uint64_t b0 = b.low & 0xFFFFFFFF, b1 = b.low >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    const std::uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFF);
    const std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a * b.high;
    return {high, low};
  }
  constexpr Uint128 operator*(int k) const { return static_cast<std::uint64_t>(k) * *this; }
  // Counts from 0 to 127.
  constexpr Uint128 operator<<(int n) const {
    if (n == 0) return *this;
    if (n >= 64) return {low << (n - 64), 0};
    return {(high << n) | (low >> (64 - n)), low << n};
  }
  constexpr Uint128 operator>>(int n) const {
    if (n == 0) return *this;
    if (n >= 64) return {0, high >> (n - 64)};
    return {high >> n, (low >> n) | (high << (64 - n))};
  }
  constexpr Uint128 operator-(Uint128 b) const {
    return {high - b.high - (low < b.low ? 1 : 0), low - b.low};
  }
  constexpr Uint128 operator&(Uint128 b) const { return {high & b.high, low & b.low}; }
  constexpr bool operator>(Uint128 b) const {
    return high != b.high ? high > b.high : low > b.low;
  }
  constexpr bool operator==(Uint128 b) const { return high == b.high && low == b.low; }
  constexpr explicit operator std::uint64_t() const { return low; }
};
#endif

struct Pow5Table {
  Uint128 values[kMaxScale + 1];
  constexpr Pow5Table() : values() {
    values[0] = 1;
    for (int k = 1; k <= kMaxScale; ++k) values[k] = values[k - 1] * 5;
  }
};
constexpr Pow5Table kPow5;

constexpr std::uint64_t kTen16 = 10000000000000000;

// m * 2^q * 10^k rounded to an integer, halves to even as printf rounds; exact, since
// 10^k = 5^k * 2^k and m * 5^k fits in 128 bits. The result must fit in 64 bits.
std::uint64_t ScaledRound(std::uint64_t m, int q, int k) {
  const Uint128 product = m * kPow5.values[k];
  const int shift = q + k;
  if (shift >= 0) return static_cast<std::uint64_t>(product << shift);
  const Uint128 one = 1;
  auto n = static_cast<std::uint64_t>(product >> -shift);
  const Uint128 rest = product & ((one << -shift) - one);
  const Uint128 half = one << (-shift - 1);
  if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  return n;
}

// The sixteen digits of n (below 10^16, above 0), zeros in front, in digits[0..15], and
// '0's in digits[16..31], so that a 16-byte copy from any digit stays inside. Returns the
// index of the last digit that is not a zero.
int Digits16(std::uint64_t n, char* digits) {
  const std::uint64_t high = n / 100000000;
  const auto low = static_cast<std::uint32_t>(n - high * 100000000);
#if VYX_SSE2
  const __m128i text = _mm_add_epi8(
      _mm_packus_epi16(integer_text::EightDigitLanes(static_cast<std::uint32_t>(high)),
                       integer_text::EightDigitLanes(low)),
      _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), text);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), _mm_set1_epi8('0'));
  const auto zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('0'))));
  return BitWidth(~zeros & 0xFFFF) - 1;
#else
  integer_text::Eight(digits, static_cast<std::uint32_t>(high));
  integer_text::Eight(digits + 8, low);
  std::memset(digits + 16, '0', 16);
  int last = 15;
  while (digits[last] == '0') --last;
  return last;
#endif
}

// Fixed band: "%.16f" is |v| * 10^16 rounded, after "0."; its trailing zeros go, but one
// digit stays.
std::size_t FixedBand(std::uint64_t m, int q, bool negative, char* out) {
  char digits[32];
  const int last = Digits16(ScaledRound(m, q, 16), digits);
  char* p = PutSign(out, negative);
  std::memcpy(p, "0.", 2);
  std::memcpy(p + 2, digits, 16);
  return static_cast<std::size_t>(p + 3 + last - out);
}

// "%#.16g" with its repairs, for 10^-14 <= |v| < 10^-8 and 1 <= |v| < 10^15. The digits
// go in as whole 16-byte copies and the end is placed after the last one kept: no copy or
// loop depends on how many there are.
std::size_t SixteenDigits(std::uint64_t m, int q, int binaryExponent, bool negative,
                          char* out) {
  int exponent = (binaryExponent * 78913) >> 18;  // floor(e * log10 2): the decimal exponent or one less
  std::uint64_t n = ScaledRound(m, q, 15 - exponent);
  if (n >= kTen16) n = ScaledRound(m, q, 15 - ++exponent);
  char digits[32];
  const int last = Digits16(n, digits);
  char* p = PutSign(out, negative);
  if (exponent >= 0) {
    // The integer digits, then the point over the first digit after them and the
    // fraction from there: at least one digit, a zero when the fraction is empty.
    std::memcpy(p, digits, 16);
    p += exponent + 1;
    *p++ = '.';
    std::memcpy(p, digits + exponent + 1, 16);
    return static_cast<std::size_t>(p + std::max(last - exponent, 1) - out);
  }
  *p++ = digits[0];
  *p++ = '.';
  std::memcpy(p, digits + 1, 16);
  p += std::max(last, 1);
  *p++ = 'e';
  *p++ = '-';
  *p++ = static_cast<char>('0' + -exponent / 10);
  *p++ = static_cast<char>('0' + -exponent % 10);
  return static_cast<std::size_t>(p - out);
}

// Everything else: the library's exact conversion, then the same repairs.
std::size_t ByToChars(double value, char* out, std::size_t size) {
  const auto n = static_cast<std::size_t>(
      std::to_chars(out, out + size - 2, value, std::chars_format::general, 16).ptr - out);
  const char* e = static_cast<const char*>(std::memchr(out, 'e', n));
  const std::size_t mantissaEnd = e != nullptr ? static_cast<std::size_t>(e - out) : n;
  if (std::memchr(out, '.', mantissaEnd) != nullptr) return n;
  std::memmove(out + mantissaEnd + 2, out + mantissaEnd, n - mantissaEnd);
  out[mantissaEnd] = '.';
  out[mantissaEnd + 1] = '0';
  return n + 2;
}

}  // namespace

bool ScaledMagnitude(double value, int digits, std::uint64_t& scaled) {
  // Below 10^(19 - digits) (exact as a double), |value| * 10^digits rounds to at most
  // 10^19, within 64 bits.
  if (digits < 0 || digits > 19 ||
      !(std::fabs(value) < static_cast<double>(integer_text::kPowers[19 - digits]))) {
    return false;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) m |= std::uint64_t{1} << 52;
  const int q = biased != 0 ? biased - 1075 : -1074;  // |value| = m * 2^q
  // m * 5^digits is below 2^98: past 2^125 below the point it rounds to zero.
  scaled = q + digits < -125 ? 0 : ScaledRound(m, q, digits);
  return true;
}

std::size_t FormatReal(double value, char* scratch) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0x7FF) return NonFinite(value, scratch);
  const double magnitude = std::fabs(value);
  if (biased == 0 || magnitude < 1e-14 || magnitude >= 1e15) {
    return ByToChars(value, scratch, kNumberScratch);  // zero and subnormals included
  }
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = biased - 1075;  // magnitude = m * 2^q
  if (InFixedBand(value)) return FixedBand(m, q, negative, scratch);
  return SixteenDigits(m, q, biased - 1023, negative, scratch);
}

}  // namespace vyx
