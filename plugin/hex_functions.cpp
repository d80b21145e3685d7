// hex and unhex: a string's bytes and upper-case hexadecimal digits.
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <boost/algorithm/hex.hpp>
#include <boost/throw_exception.hpp>
#if defined(__SSE2__) && !defined(VYX_SCALAR_ONLY)
#include <emmintrin.h>
#endif

#include "host/text_limit.h"
#include "plugin/script_functions.h"
#include "render/text_buffer.h"

namespace vyx::plugin {
namespace {

const char* AsText(const ValueCell& cell) {
  const char* text = VYX_AsString(&cell);
  return text != nullptr ? text : "";
}

constexpr char kDigits[] = "0123456789ABCDEF";

// Digit values of '0'-'9', 'A'-'F' and 'a'-'f'; -1 for every other character.
constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> values{};
  for (auto& v : values) v = -1;
  for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<signed char>(d);
  for (int d = 0; d < 6; ++d) values['A' + d] = values['a' + d] = static_cast<signed char>(10 + d);
  return values;
}();

void Encode(const unsigned char* p, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(VYX_SCALAR_ONLY)
  const __m128i low = _mm_set1_epi8(0x0F), zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9), letterGap = _mm_set1_epi8('A' - '9' - 1);
  const auto digits = [&](__m128i nibbles) {
    const __m128i gap = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), gap);
  };
  for (; i + 16 <= n; i += 16, out += 32) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    const __m128i rest = digits(_mm_and_si128(bytes, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, rest));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, rest));
  }
#endif
  for (; i < n; ++i) {
    *out++ = kDigits[p[i] >> 4];
    *out++ = kDigits[p[i] & 15];
  }
}

// Raises what Boost's decoder raises, at the same character: the first character that is
// not a digit, or else a missing last digit.
[[noreturn]] void DecodeError(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (kValues[p[i]] < 0) {
      BOOST_THROW_EXCEPTION(boost::algorithm::non_hex_input()
                            << boost::algorithm::bad_char(static_cast<char>(p[i])));
    }
  }
  BOOST_THROW_EXCEPTION(boost::algorithm::not_enough_input());
}

// n digits (n even) into n / 2 bytes; false at the first character that is not a digit.
bool Decode(const unsigned char* p, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(VYX_SCALAR_ONLY)
  const __m128i zero = _mm_set1_epi8('0'), lowerA = _mm_set1_epi8('a');
  const __m128i caseBit = _mm_set1_epi8(0x20), ten = _mm_set1_epi8(10);
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  for (; i + 16 <= n; i += 16, out += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i d = _mm_sub_epi8(c, zero);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, caseBit), lowerA);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
    const __m128i v = _mm_or_si128(_mm_and_si128(isDigit, d),
                                   _mm_and_si128(isLetter, _mm_add_epi8(l, ten)));
    // Each 16-bit lane holds a pair: the high digit in its low byte.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 4), _mm_srli_epi16(v, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
  }
#endif
  for (; i < n; i += 2) {
    const int high = kValues[p[i]], low = kValues[p[i + 1]];
    if ((high | low) < 0) return false;
    *out++ = static_cast<char>(high << 4 | low);
  }
  return true;
}

}  // namespace

std::int32_t hex(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  const char* text = AsText(arguments[0]);
  const std::size_t n = std::strlen(text);
  if (n > kMaxTextLength / 2) throw std::length_error("hex digits longer than a host length can count");
  // Every byte of the buffer is written, so it is not cleared first.
  std::unique_ptr<char[]> digits(new char[2 * n + 1]);
  Encode(reinterpret_cast<const unsigned char*>(text), n, digits.get());
  digits[2 * n] = '\0';
  VYX_SetString(context, result, digits.get());
  return 1;
}

// Decoding errors leave as Boost's exceptions (non_hex_input carrying the character,
// not_enough_input), with nothing stored.
std::int32_t unhex(HostContext context, ValueCell* arguments, std::int32_t count,
                   ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  const auto* text = reinterpret_cast<const unsigned char*>(AsText(arguments[0]));
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
  std::unique_ptr<char[]> bytes(new char[n / 2 + 1]);
  if (n % 2 != 0 || !Decode(text, n, bytes.get())) DecodeError(text, n);
  bytes[n / 2] = '\0';
  // The store reads up to the first zero byte, so a decoded zero ends the value.
  VYX_SetString(context, result, bytes.get());
  return 1;
}

}  // namespace vyx::plugin
