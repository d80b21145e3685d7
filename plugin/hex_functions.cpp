// hex and unhex: a string's bytes and upper-case hexadecimal digits.
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <boost/algorithm/hex.hpp>
#include <boost/throw_exception.hpp>

#include "host/text_limit.h"
#include "plugin/hex_codec.h"
#include "plugin/script_functions.h"
#include "render/portable.h"

#if VYX_SSE2
#include <emmintrin.h>
#endif
#if VYX_AVX2_PROBE
#include <immintrin.h>
#endif
#if VYX_NEON
#include <arm_neon.h>
#endif

namespace vyx::plugin {
namespace {

// A text as the codecs read it: it ends at its first zero byte or at `bound`, whichever
// comes first.
struct Text {
  const unsigned char* bytes;
  std::size_t bound;
};

// The host keeps the length of its own string kinds, which spares a pass over the text;
// any other kind that the check accepts is measured.
Text ReadText(const ValueCell& cell) {
  const char* text = VYX_AsString(&cell);
  if (text == nullptr) return {reinterpret_cast<const unsigned char*>(""), 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const ValueKind kind = KindOf(cell);
  if (kind == ValueKind::String || kind == ValueKind::BoxedString) {
    const std::int32_t n = VYX_StringLen(&cell);
    if (n >= 0) return {bytes, static_cast<std::size_t>(n)};
  }
  return {bytes, std::strlen(text)};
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

// The vector decoders classify a character by its two halves, with one 16-entry table
// each: a character is a digit when the rows its high half allows and the rows its low
// half allows meet. Row 1 is '0'-'9' (high half 3), row 2 the letters (high half 4 or 6).
// A digit's value is the character plus the offset of its high half, modulo 256.
alignas(16) constexpr unsigned char kRowsOfHigh[16] = {0, 0, 0, 1, 2, 0, 2};
alignas(16) constexpr unsigned char kRowsOfLow[16] = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1};
alignas(16) constexpr unsigned char kOffsetOfHigh[16] = {0, 0, 0, 0x100 - '0', 0x100 - 'A' + 10,
                                                         0, 0x100 - 'a' + 10};

// ---- encoding: p[i, n) up to its first zero byte; returns where the text ended --------

std::size_t EncodeTail(const unsigned char* p, std::size_t i, std::size_t n, char* out) {
  for (; i < n; ++i) {
    if (p[i] == 0) return i;
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return n;
}

#if VYX_SSE2
std::size_t EncodeSse2(const unsigned char* p, std::size_t i, std::size_t n, char* out) {
  const __m128i low = _mm_set1_epi8(0x0F), zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9), letterGap = _mm_set1_epi8('A' - '9' - 1);
  const auto digits = [&](__m128i nibbles) {
    const __m128i gap = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), gap);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) != 0) break;
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    const __m128i rest = digits(_mm_and_si128(bytes, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(high, rest));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(high, rest));
  }
  return EncodeTail(p, i, n, out);
}
#endif

#if VYX_AVX2_PROBE
__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* p, std::size_t n,
                                                       char* out) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits)));  // 16 of its 17 bytes
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) != 0) break;
    // Quarters 0 2 1 3, so that each half's interleaving gives 32 digits in order.
    bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low));
    const __m256i rest = _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_unpacklo_epi8(high, rest));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32),
                        _mm256_unpackhi_epi8(high, rest));
  }
  return EncodeSse2(p, i, n, out);
}
#endif

#if VYX_NEON
std::size_t EncodeNeon(const unsigned char* p, std::size_t n, char* out) {
  const uint8x16_t digits = vld1q_u8(reinterpret_cast<const unsigned char*>(kDigits));
  const uint8x16_t low = vdupq_n_u8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t bytes = vld1q_u8(p + i);
    if (vminvq_u8(bytes) == 0) break;
    uint8x16x2_t pair;
    pair.val[0] = vqtbl1q_u8(digits, vshrq_n_u8(bytes, 4));
    pair.val[1] = vqtbl1q_u8(digits, vandq_u8(bytes, low));
    vst2q_u8(reinterpret_cast<unsigned char*>(out + 2 * i), pair);
  }
  return EncodeTail(p, i, n, out);
}
#endif

// ---- decoding: the pairs of p[i, n), n - i even, into out[i / 2, n / 2) ----------------
// Each returns false when a character is not a digit, with out then written in part (the
// scalar loop stops there, the AVX2 and AVX-512 loops at the end of their run), and sets
// zero when it decodes a zero byte.

bool DecodeTail(const unsigned char* p, std::size_t i, std::size_t n, char* out, bool& zero) {
  for (; i < n; i += 2) {
    const int high = kValues[p[i]], low = kValues[p[i + 1]];
    if ((high | low) < 0) return false;
    const int byte = high << 4 | low;
    zero |= byte == 0;
    out[i / 2] = static_cast<char>(byte);
  }
  return true;
}

#if VYX_SSE2
bool DecodeSse2(const unsigned char* p, std::size_t i, std::size_t n, char* out, bool& zero) {
  const __m128i nought = _mm_set1_epi8('0'), lowerA = _mm_set1_epi8('a');
  const __m128i caseBit = _mm_set1_epi8(0x20), ten = _mm_set1_epi8(10);
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  // Each 16-bit lane of the result holds a pair's byte; valid stays all ones while every
  // character is a digit.
  const auto pairs = [&](__m128i c, __m128i& valid) {
    const __m128i d = _mm_sub_epi8(c, nought);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, caseBit), lowerA);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
    valid = _mm_and_si128(valid, _mm_or_si128(isDigit, isLetter));
    const __m128i v = _mm_or_si128(_mm_and_si128(isDigit, d),
                                   _mm_and_si128(isLetter, _mm_add_epi8(l, ten)));
    // The high digit sits in the low byte of its lane.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 4), _mm_srli_epi16(v, 8));
  };
  __m128i zeros = _mm_setzero_si128();
  for (; i + 32 <= n; i += 32) {
    __m128i valid = _mm_set1_epi8(-1);
    const __m128i a = pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), valid);
    const __m128i b = pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), valid);
    if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
    const __m128i bytes = _mm_packus_epi16(a, b);
    zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2), bytes);
  }
  zero |= _mm_movemask_epi8(zeros) != 0;
  return DecodeTail(p, i, n, out, zero);
}
#endif

#if VYX_AVX2_PROBE
#define VYX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

VYX_AVX2_INLINE __m256i Table(const unsigned char* t) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// Each 16-bit lane of the result holds a pair's byte; a zero in rows marks a character
// that is no digit. One of 0x80 and above finds 0 in the table of low halves.
VYX_AVX2_INLINE __m256i PairsAvx2(__m256i c, __m256i& rows) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), low);
  rows = _mm256_min_epu8(rows, _mm256_and_si256(_mm256_shuffle_epi8(Table(kRowsOfLow), c),
                                                _mm256_shuffle_epi8(Table(kRowsOfHigh), high)));
  const __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(Table(kOffsetOfHigh), high));
  return _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0110));  // 16 × high digit + low digit
}

// Whether every character was a digit is asked once, at the end: the caller looks for the
// first fault from the start anyway, so a block past it costs only its own decoding.
__attribute__((target("avx2"))) bool DecodeAvx2(const unsigned char* p, std::size_t i,
                                                std::size_t n, char* out, bool& zero) {
  // Loads that straddle two cache lines slow a long text: the loop starts where the digits
  // are aligned, when an even number of them gets there.
  const std::size_t head = (0 - reinterpret_cast<std::uintptr_t>(p + i)) & 31;
  if (head % 2 == 0 && i + head <= n) {
    if (!DecodeSse2(p, i, i + head, out, zero)) return false;
    i += head;
  }
  __m256i rows = _mm256_set1_epi8(-1), smallest = _mm256_set1_epi8(-1);
  for (; i + 64 <= n; i += 64) {
    const __m256i a = PairsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), rows);
    const __m256i b =
        PairsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), rows);
    // The pack works within halves: quarters 0 2 1 3 put the bytes back in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    smallest = _mm256_min_epu8(smallest, bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2), bytes);
  }
  const __m256i none = _mm256_cmpeq_epi8(rows, _mm256_setzero_si256());
  if (!_mm256_testz_si256(none, none)) return false;
  const __m256i zeros = _mm256_cmpeq_epi8(smallest, _mm256_setzero_si256());
  zero |= !_mm256_testz_si256(zeros, zeros);
  return DecodeSse2(p, i, n, out, zero);
}

// Digit values of the 128 characters below 0x80; 0x80 for each that is no digit.
alignas(64) constexpr std::array<unsigned char, 128> kAsciiValues = [] {
  std::array<unsigned char, 128> values{};
  for (std::size_t c = 0; c < values.size(); ++c) {
    values[c] = kValues[c] < 0 ? 0x80 : static_cast<unsigned char>(kValues[c]);
  }
  return values;
}();

// One byte permute looks up 64 characters at once. A character of 0x80 and above, or one
// whose value has that bit, is no digit; as with AVX2 that is asked once, at the end.
__attribute__((target("avx512bw,avx512vbmi"))) bool DecodeAvx512(const unsigned char* p,
                                                                std::size_t n, char* out,
                                                                bool& zero) {
  // As in DecodeAvx2: loads that straddle two cache lines would slow a long text down by
  // half.
  std::size_t head = (0 - reinterpret_cast<std::uintptr_t>(p)) & 63;
  if (head % 2 != 0 || head > n) head = 0;
  if (head != 0 && !DecodeAvx2(p, 0, head, out, zero)) return false;
  const __m512i below40 = _mm512_load_si512(kAsciiValues.data());
  const __m512i from40 = _mm512_load_si512(kAsciiValues.data() + 64);
  const __m512i weights = _mm512_set1_epi16(0x0110);  // 16 × high digit + low digit
  // The pack works within quarters: a's and b's quadwords back in order.
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  __m512i bad = _mm512_setzero_si512(), smallest = _mm512_set1_epi8(-1);
  std::size_t i = head;
  for (; i + 128 <= n; i += 128) {
    const __m512i c = _mm512_loadu_si512(p + i), d = _mm512_loadu_si512(p + i + 64);
    const __m512i cv = _mm512_permutex2var_epi8(below40, c, from40);
    const __m512i dv = _mm512_permutex2var_epi8(below40, d, from40);
    bad = _mm512_ternarylogic_epi32(bad, c, cv, 0xFE);  // bad | c | cv
    bad = _mm512_ternarylogic_epi32(bad, d, dv, 0xFE);
    const __m512i packed = _mm512_packus_epi16(_mm512_maddubs_epi16(cv, weights),
                                               _mm512_maddubs_epi16(dv, weights));
    // Masked: GCC 12 warns of an undefined operand in the unmasked form.
    const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, order, packed);
    smallest = _mm512_min_epu8(smallest, bytes);
    _mm512_storeu_si512(out + i / 2, bytes);
  }
  if (_mm512_movepi8_mask(bad) != 0) return false;
  zero |= _mm512_testn_epi8_mask(smallest, smallest) != 0;
  return DecodeAvx2(p, i, n, out, zero);
}
#endif

#if VYX_NEON
bool DecodeNeon(const unsigned char* p, std::size_t n, char* out, bool& zero) {
  const uint8x16_t rowsOfHigh = vld1q_u8(kRowsOfHigh), rowsOfLow = vld1q_u8(kRowsOfLow);
  const uint8x16_t offsetOfHigh = vld1q_u8(kOffsetOfHigh), low = vdupq_n_u8(0x0F);
  const auto value = [&](uint8x16_t c, uint8x16_t& rows) {
    const uint8x16_t high = vshrq_n_u8(c, 4), rest = vandq_u8(c, low);
    rows = vminq_u8(rows, vandq_u8(vqtbl1q_u8(rowsOfLow, rest), vqtbl1q_u8(rowsOfHigh, high)));
    return vaddq_u8(c, vqtbl1q_u8(offsetOfHigh, high));
  };
  uint8x16_t smallest = vdupq_n_u8(0xFF);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const uint8x16x2_t c = vld2q_u8(p + i);  // high digits, low digits
    uint8x16_t rows = vdupq_n_u8(0xFF);
    const uint8x16_t high = value(c.val[0], rows), rest = value(c.val[1], rows);
    if (vminvq_u8(rows) == 0) return false;
    const uint8x16_t bytes = vorrq_u8(vshlq_n_u8(high, 4), rest);
    smallest = vminq_u8(smallest, bytes);
    vst1q_u8(reinterpret_cast<unsigned char*>(out + i / 2), bytes);
  }
  zero |= vminvq_u8(smallest) == 0;
  return DecodeTail(p, i, n, out, zero);
}
#endif

// The fastest path of this processor; the probes keep their answers.
HexPath Chosen() {
#if VYX_AVX2_PROBE
  if (HasAvx512Vbmi()) return HexPath::Avx512;
  if (HasAvx2()) return HexPath::Avx2;
#endif
#if VYX_SSE2
  return HexPath::Sse2;
#elif VYX_NEON
  return HexPath::Neon;
#else
  return HexPath::Portable;
#endif
}

}  // namespace

std::vector<HexPath> HexPaths() {
  std::vector<HexPath> paths;
#if VYX_AVX2_PROBE
  if (HasAvx512Vbmi()) paths.push_back(HexPath::Avx512);
  if (HasAvx2()) paths.push_back(HexPath::Avx2);
#endif
#if VYX_SSE2
  paths.push_back(HexPath::Sse2);
#endif
#if VYX_NEON
  paths.push_back(HexPath::Neon);
#endif
  paths.push_back(HexPath::Portable);
  return paths;
}

std::size_t EncodeHex(HexPath path, const unsigned char* p, std::size_t n, char* out) {
  switch (path) {
#if VYX_AVX2_PROBE
    case HexPath::Avx512:
    case HexPath::Avx2: return EncodeAvx2(p, n, out);
#endif
#if VYX_SSE2
    case HexPath::Sse2: return EncodeSse2(p, 0, n, out);
#endif
#if VYX_NEON
    case HexPath::Neon: return EncodeNeon(p, n, out);
#endif
    default: return EncodeTail(p, 0, n, out);
  }
}

bool DecodeHex(HexPath path, const unsigned char* p, std::size_t n, char* out, bool& zero) {
  switch (path) {
#if VYX_AVX2_PROBE
    case HexPath::Avx512: return DecodeAvx512(p, n, out, zero);
    case HexPath::Avx2: return DecodeAvx2(p, 0, n, out, zero);
#endif
#if VYX_SSE2
    case HexPath::Sse2: return DecodeSse2(p, 0, n, out, zero);
#endif
#if VYX_NEON
    case HexPath::Neon: return DecodeNeon(p, n, out, zero);
#endif
    default: return DecodeTail(p, 0, n, out, zero);
  }
}

std::int32_t hex(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  Text text = ReadText(arguments[0]);
  // Only the text before a zero byte counts against the limit.
  if (text.bound > kMaxTextLength / 2) {
    if (const void* end = std::memchr(text.bytes, 0, text.bound)) {
      text.bound = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - text.bytes);
    }
    if (text.bound > kMaxTextLength / 2) {
      throw std::length_error("hex digits longer than a host length can count");
    }
  }
  // Every byte the store reads is written, so the buffer is not cleared first.
  const std::unique_ptr<char[]> digits(new char[2 * text.bound]);
  const std::size_t n = EncodeHex(Chosen(), text.bytes, text.bound, digits.get());
  VYX_SetStringEx(context, result, digits.get(), static_cast<std::int32_t>(2 * n));
  return 1;
}

// Decoding errors leave as Boost's exceptions (non_hex_input carrying the character,
// not_enough_input), with nothing stored.
std::int32_t unhex(HostContext context, ValueCell* arguments, std::int32_t count,
                   ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  const Text text = ReadText(arguments[0]);
  const unsigned char* p = text.bytes;
  std::size_t n = text.bound;
  const std::unique_ptr<char[]> bytes(new char[n / 2]);
  bool zero = false;
  if (n % 2 != 0 || !DecodeHex(Chosen(), p, n, bytes.get(), zero)) {
    // Raises what Boost's decoder raises, at the same character. The first character that
    // is not a digit ends the text if it is a zero byte, and is the error otherwise.
    std::size_t end = 0;
    while (end < n && kValues[p[end]] >= 0) ++end;
    if (end < n && p[end] != 0) {
      BOOST_THROW_EXCEPTION(boost::algorithm::non_hex_input()
                            << boost::algorithm::bad_char(static_cast<char>(p[end])));
    }
    if (end % 2 != 0) BOOST_THROW_EXCEPTION(boost::algorithm::not_enough_input());
    n = end;
    zero = false;
    DecodeHex(Chosen(), p, n, bytes.get(), zero);
  }
  // The store ends the value at the first decoded zero byte, as a zero-terminated store would.
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(std::memchr(bytes.get(), 0, n / 2)) -
                                      bytes.get())
           : n / 2;
  VYX_SetStringEx(context, result, bytes.get(), static_cast<std::int32_t>(length));
  return 1;
}

}  // namespace vyx::plugin
