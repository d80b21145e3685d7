// Decimal digits of integers, written in place.
#pragma once

#include <cstdint>
#include <cstring>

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

// The eight digits of v below 10^8, zeros in front, as the bytes of a little-endian word:
// each step splits every lane in two with a multiply, so no step waits on a division.
inline std::uint64_t EightDigitBytes(std::uint32_t v) {
  const std::uint64_t high = v / 10000, low = v % 10000;
  std::uint64_t x = high | (low << 32);  // two lanes of four digits
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;  // lane / 100
  x = hundreds | ((x - hundreds * 100) << 16);  // four lanes of two digits
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10
  x = tens | ((x - tens * 10) << 8);  // eight lanes of one digit
  return x | 0x3030303030303030ull;
}

__extension__ typedef unsigned __int128 Uint128;

}  // namespace integer_text

// Number of decimal digits of v; 1 for 0.
inline int DecimalDigits(std::uint64_t v) {
  const std::uint64_t w = v | 1;  // 0 has one digit, like 1
  const int bits = 64 - __builtin_clzll(w);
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

// Writes v's digits at p without a branch on their count and returns their end. Stores
// 16 bytes: p must have that much room, and the bytes past the end are left as garbage.
inline char* WriteDecimal32Unbounded(char* p, std::uint32_t v) {
  using namespace integer_text;
  const int digits = DecimalDigits(v);
  const std::uint32_t top = v / 100000000, rest = v - top * 100000000;
  const std::uint32_t topTens = (top * 103) >> 10;
  const std::uint64_t topBytes = (topTens | ((top - topTens * 10) << 8)) | 0x3030;
  // Ten digits, zeros in front; dropping the zeros is one shift.
  Uint128 text = topBytes | (Uint128(EightDigitBytes(rest)) << 16);
  text >>= 8 * (10 - digits);
  std::memcpy(p, &text, 16);
  return p + digits;
}

}  // namespace vyx
