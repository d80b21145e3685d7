// Every codec path this processor runs, against a plain decoder: lengths around the 16-,
// 32-, 64- and 128-character blocks, a fault or a zero at every position of a block and of
// the tail.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "plugin/hex_codec.h"

namespace vyx::plugin {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Decoded {
  bool ok;
  std::string bytes;  // only when ok
  bool zero;
};

Decoded Reference(const std::string& digits) {
  Decoded d{true, "", false};
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = DigitValue(digits[i]), low = DigitValue(digits[i + 1]);
    if (high < 0 || low < 0) return {false, "", false};
    d.bytes += static_cast<char>(high * 16 + low);
    d.zero |= high * 16 + low == 0;
  }
  return d;
}

// The digits `shift` bytes into the buffer: the vector loops first decode up to where
// their loads are aligned, if an even number of digits gets there.
Decoded DecodeOn(HexPath path, const std::string& digits, std::size_t shift) {
  const std::string buffer = std::string(shift, 'x') + digits;
  std::string out(digits.size() / 2, '\x5A');
  bool zero = false;
  const bool ok = DecodeHex(path, reinterpret_cast<const unsigned char*>(buffer.data()) + shift,
                            digits.size(), out.data(), zero);
  return ok ? Decoded{true, out, zero} : Decoded{false, "", false};
}

// Lengths in characters of digits: both sides of each block size, and block multiples
// with every kind of tail.
const std::size_t kLengths[] = {0,   2,   14,  16,  18,  30,  32,  34,  62,  64,  66,  96,
                                126, 128, 130, 158, 190, 254, 256, 258, 318, 384, 446, 512};

class HexCodecPath : public ::testing::TestWithParam<HexPath> {};

std::string RandomDigits(std::mt19937& random, std::size_t n) {
  static const std::string digits = "0123456789abcdefABCDEF";
  std::string text(n, '0');
  for (char& c : text) c = digits[random() % digits.size()];
  return text;
}

TEST_P(HexCodecPath, DecodeLikeAPlainDecoderWithAFaultOrAZeroAnywhere) {
  std::mt19937 random(11);
  // Characters next to the digit ranges, zero, and bytes with the high bit.
  const std::string faults = std::string("/:@G`g \x7f\x80\xb0\xc1\xe6\xff", 13) + '\0';
  for (const std::size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::string clean = RandomDigits(random, n);
    for (std::size_t at = 0; at <= n; ++at) {
      std::string text = clean;
      if (at < n) text[at] = faults[at % faults.size()];
      const Decoded expected = Reference(text), actual = DecodeOn(GetParam(), text, at % 67);
      ASSERT_EQ(actual.ok, expected.ok) << at;
      if (!expected.ok) continue;
      EXPECT_EQ(actual.bytes, expected.bytes);
      EXPECT_EQ(actual.zero, expected.zero);
    }
    for (std::size_t pair = 0; pair < n / 2; ++pair) {
      std::string text = clean;
      text.replace(2 * pair, 2, "00");
      const Decoded actual = DecodeOn(GetParam(), text, pair % 67);
      ASSERT_TRUE(actual.ok);
      EXPECT_EQ(actual.bytes, Reference(text).bytes);
      EXPECT_TRUE(actual.zero) << pair;
    }
  }
}

TEST_P(HexCodecPath, EncodeEveryByteUpToTheFirstZero) {
  std::mt19937 random(12);
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t n = 0; n <= 200; ++n) {
    std::string text(n, '\0');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    for (const std::size_t stop : {n, n / 3, n - n / 5}) {  // a zero at stop, if inside
      std::string input = text;
      if (stop < n) input[stop] = '\0';
      std::string expected;
      for (std::size_t i = 0; i < stop; ++i) {
        expected += digits[static_cast<unsigned char>(input[i]) >> 4];
        expected += digits[static_cast<unsigned char>(input[i]) & 15];
      }
      std::string out(2 * n, '?');
      const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
      const std::size_t encoded = EncodeHex(GetParam(), bytes, n, out.data());
      ASSERT_EQ(encoded, stop) << n;
      EXPECT_EQ(out.substr(0, 2 * stop), expected) << n;
    }
  }
}

std::string PathName(const ::testing::TestParamInfo<HexPath>& info) {
  const char* names[] = {"Portable", "Sse2", "Avx2", "Avx512", "Neon"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(OnThisProcessor, HexCodecPath,
                         ::testing::ValuesIn(vyx::plugin::HexPaths()), PathName);

}  // namespace
}  // namespace vyx::plugin
