// Decimal digits written in place, against the standard library's conversion.
#include "render/integer_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vyx {
namespace {

// The reference text, which is the standard library's shortest decimal. Twenty digits are the most
// a 64-bit value needs, so 24 bytes always fit, and `ptr` marks the end.
std::string Standard(std::uint64_t v) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string Written(std::uint64_t v) {
  char text[24];
  // The count from DecimalDigits decides both how far WriteDecimal fills and how many bytes are
  // kept. A wrong count therefore shows up as a wrong string.
  const int digits = DecimalDigits(v);
  WriteDecimal(text, v, digits);
  return std::string(text, static_cast<std::size_t>(digits));
}

TEST(WriteDecimal, EveryLengthAndItsEdges) {
  // For each power of ten, this checks the values just below, at and above each length change. For
  // power 1000 these are 999, 1000, 1001, 1999 and 5003.
  for (std::uint64_t power = 1;; power *= 10) {
    for (std::uint64_t v : {power - 1, power, power + 1, 2 * power - 1, 5 * power + 3}) {
      ASSERT_EQ(Written(v), Standard(v)) << v;
    }
    // This stops before `power *= 10` could wrap. Since 10^19 is above max/10, the last power
    // checked is 10^19.
    if (power > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  // Zero, both sides of 2^32 and the 64-bit maximum.
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{4294967295u}, std::uint64_t{4294967296u},
                          std::numeric_limits<std::uint64_t>::max()}) {
    EXPECT_EQ(Written(v), Standard(v)) << v;
  }
}

TEST(WriteDecimal, RandomValuesOfEveryMagnitude) {
  std::mt19937_64 random(3);
  for (int i = 0; i < 1000000; ++i) {
    // A random right shift of 0 to 63 spreads the values over every digit count. Without it,
    // almost all draws would have 19 or 20 digits.
    const std::uint64_t v = random() >> (random() % 64);
    ASSERT_EQ(Written(v), Standard(v)) << v;
  }
}

// The branch-free 32-bit writer stores 16 bytes and keeps the digits.
using Unbounded = char* (*)(char*, std::uint32_t);

std::string WrittenWide(Unbounded write, std::uint32_t v) {
  char text[32];
  // The '#' fill shows any byte the writer touched. Bytes 16 to 31 must stay '#' because the
  // writer stores at most 16.
  std::memset(text, '#', sizeof text);
  const char* end = write(text, v);
  EXPECT_TRUE(std::all_of(text + 16, text + 32, [](char c) { return c == '#'; })) << v;
  return std::string(static_cast<const char*>(text), end);
}

char* Portable(char* p, std::uint32_t v) { return WriteDecimal32Unbounded(p, v); }

void ExpectEveryLengthAndRandomValues(Unbounded write) {
  // `power` is 64-bit so that it can pass the 32-bit maximum without wrapping. Values above that
  // maximum are skipped below.
  for (std::uint64_t power = 1; power <= 4294967295u; power *= 10) {
    for (std::uint64_t v : {power - 1, power, power + 1, 2 * power - 1, 5 * power + 3}) {
      if (v > 4294967295u) continue;
      ASSERT_EQ(WrittenWide(write, static_cast<std::uint32_t>(v)), Standard(v)) << v;
    }
  }
  EXPECT_EQ(WrittenWide(write, 4294967295u), "4294967295");
  std::mt19937 random(5);
  for (int i = 0; i < 2000000; ++i) {
    // A shift of 0 to 31 gives every length from one digit to ten.
    const auto v = static_cast<std::uint32_t>(random() >> (random() % 32));
    ASSERT_EQ(WrittenWide(write, v), Standard(v)) << v;
  }
}

TEST(WriteDecimal32Unbounded, EveryLengthAndRandomValues) {
  ExpectEveryLengthAndRandomValues(Portable);
}

#if VYX_SSSE3_PROBE
// The SSSE3 writer of a signed Int and its comma, one shuffle for the sign, the digits
// and the comma: every digit count with both signs, and the ends of the range.
__attribute__((target("ssse3"))) std::string WrittenWithComma(std::int32_t v) {
  char text[32];
  // The same '#' guard is used for the signed writer: nothing may be stored beyond its 16 bytes.
  std::memset(text, '#', sizeof text);
  const char* end = WriteInt32ThenCommaSsse3(text, v);
  EXPECT_TRUE(std::all_of(text + 16, text + 32, [](char c) { return c == '#'; })) << v;
  return std::string(static_cast<const char*>(text), end);
}

std::string StandardWithComma(std::int32_t v) {
  char text[16];
  // The longest text, "-2147483648", is 11 bytes, so 16 bytes hold it.
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr) + ",";
}

// Every digit count with both signs, and the ends of the range.
std::vector<std::int32_t> EdgeValues() {
  // The edges are 64-bit so that `-v` and `9 * power + 3` cannot overflow. Values outside the
  // 32-bit range are dropped, as 9000000003 is.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> values = {0, kMin, kMin + 1, kMax, kMax - 1};
  for (std::int64_t power = 1; power <= kMax; power *= 10) {
    for (std::int64_t v : {power - 1, power, power + 1, 2 * power - 1, 9 * power + 3}) {
      if (v <= kMax) values.push_back(static_cast<std::int32_t>(v));
      if (-v >= kMin) values.push_back(static_cast<std::int32_t>(-v));
    }
  }
  return values;
}

TEST(WriteInt32ThenCommaSsse3, EveryLengthBothSignsAndTheEnds) {
  // The writers use SSSE3 shuffles, so the test is skipped rather than run on a processor without
  // them.
  if (!HasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
  for (std::int32_t value : EdgeValues()) {
    ASSERT_EQ(WrittenWithComma(value), StandardWithComma(value)) << value;
  }
  std::mt19937 random(7);
  for (int i = 0; i < 2000000; ++i) {
    // An arithmetic shift of a signed draw keeps its sign, so negative values of every length are
    // tested too.
    const auto v = static_cast<std::int32_t>(random()) >> (random() % 32);
    ASSERT_EQ(WrittenWithComma(v), StandardWithComma(v)) << v;
  }
}

// The count that places an Int's text: each bit width's ends and each power of ten's.
TEST(DecimalDigits32, EveryBitWidthAndPowerOfTen) {
  std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint32_t>::max()};
  // The loop runs in 64 bits so that doubling past 2^31 ends it. Each power of two gives the value
  // below, at and above it, and `edge - 1` at 1 adds zero.
  for (std::uint64_t edge = 1; edge <= std::numeric_limits<std::uint32_t>::max(); edge *= 2) {
    values.insert(values.end(), {edge - 1, edge, edge + 1});
  }
  for (std::uint64_t edge = 1; edge <= std::numeric_limits<std::uint32_t>::max(); edge *= 10) {
    values.insert(values.end(), {edge - 1, edge, edge + 1});
  }
  for (std::uint64_t v : values) {
    const auto v32 = static_cast<std::uint32_t>(v);
    // The count is checked against the length of the standard text. For example, 4294967295 must
    // count as 10 digits.
    ASSERT_EQ(integer_text::DecimalDigits32(v32), Standard(v32).size()) << v32;
  }
}

// Two at once: each value in either lane, and nothing touched past the second's store.
__attribute__((target("ssse3"))) std::string PairWrittenWithCommas(std::int32_t first,
                                                                   std::int32_t second) {
  char text[48];
  std::memset(text, '#', sizeof text);
  const char* end = WriteInt32PairThenCommasSsse3(text, first, second);
  const auto firstLength = StandardWithComma(first).size();
  // The second value's 16-byte store begins right after the first value's text and comma.
  // Everything from `firstLength + 16` onward must stay untouched.
  EXPECT_TRUE(std::all_of(text + firstLength + 16, text + 48, [](char c) { return c == '#'; }))
      << first << " " << second;
  return std::string(static_cast<const char*>(text), end);
}

TEST(WriteInt32PairThenCommasSsse3, EveryPairOfEdgesAndRandomPairs) {
  if (!HasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
  const std::vector<std::int32_t> values = EdgeValues();
  // Every ordered pair of edges puts each value in both lanes.
  for (std::int32_t first : values) {
    for (std::int32_t second : values) {
      ASSERT_EQ(PairWrittenWithCommas(first, second),
                StandardWithComma(first) + StandardWithComma(second))
          << first << " " << second;
    }
  }
  std::mt19937 random(11);
  for (int i = 0; i < 1000000; ++i) {
    const auto first = static_cast<std::int32_t>(random()) >> (random() % 32);
    const auto second = static_cast<std::int32_t>(random()) >> (random() % 32);
    ASSERT_EQ(PairWrittenWithCommas(first, second),
              StandardWithComma(first) + StandardWithComma(second))
        << first << " " << second;
  }
}
#endif

}  // namespace
}  // namespace vyx
