// The fast real text against the printf conversions that define it, and numbers written
// straight into a table against their own texts.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/quote.h"
#include "render/real_text.h"
#include "tests/render/quote_rule.h"
#include "tests/reference/real_text_reference.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

std::string Fast(double v) {
  char scratch[kNumberScratch];
  return std::string(scratch, FormatReal(v, scratch));
}

std::string Reference(double v) {
  char scratch[kNumberScratch];
  return std::string(scratch, reference::FormatReal(v, scratch));
}

// Both signs, and the neighbours on either side.
void ExpectAround(double v) {
  for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)}) {
    ASSERT_EQ(Fast(x), Reference(x)) << std::hexfloat << x;
    ASSERT_EQ(Fast(-x), Reference(-x)) << std::hexfloat << -x;
  }
}

TEST(FormatRealFastPath, EdgesOfEveryBranch) {
  constexpr double kMin = std::numeric_limits<double>::denorm_min();
  const double edges[] = {
      0.0, kMin, 2 * kMin, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
      1e-14, 1e-8, 1e-4, 0.1, 0.5, 1.0, 9.5, 10.0, 1e15, 1e16, 1e17, 1e22, 1e300,
      9.999999999999999e-9,   // rounds up to the next decade
      9999999999999999.0, 999999999999999.9, 0.9999999999999999,
      std::ldexp(1.0, -17),   // 0.00000762939453125: a tie at the 16th decimal
      std::ldexp(1.0, -20), std::ldexp(3.0, -24),
      1234567890123456.5,     // a tie at the 16th digit
      123456789012345.625, 4503599627370495.5, 0.30000000000000004, 1.0 / 3, 2.0 / 3,
      5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
  };
  for (double v : edges) ExpectAround(v);
  for (int e = -330; e <= 310; ++e) ExpectAround(std::pow(10.0, e));
  for (int e = -1074; e <= 1023; ++e) ExpectAround(std::ldexp(1.0, e));
  // Exact halves of the 16th place in and around the fixed band.
  for (int k = 17; k <= 60; ++k) {
    for (double odd : {1.0, 3.0, 5.0, 12345.0, 99999.0}) ExpectAround(std::ldexp(odd, -k));
  }
}

TEST(FormatRealFastPath, RandomValuesMatchTheReference) {
  std::mt19937_64 random(1234);
  std::uniform_real_distribution<double> exponent(-20.0, 20.0);
  for (int i = 0; i < 1'500'000; ++i) {
    double v;
    if (i % 3 == 0) {  // any bit pattern
      const std::uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
    } else if (i % 3 == 1) {  // the magnitudes scripts meet
      v = std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
    } else {  // short decimals and integers, whose trailing zeros are trimmed
      v = static_cast<double>(static_cast<std::int64_t>(random() >> (random() % 64))) /
          std::pow(10.0, static_cast<double>(random() % 20));
    }
    ASSERT_EQ(Fast(v), Reference(v)) << std::hexfloat << v;
  }
}

TEST(TableNumbersFastPath, MixedTablesMatchTheElementTexts) {
  std::mt19937_64 random(99);
  for (int round = 0; round < 300; ++round) {
    hostsim::Host h;
    std::vector<ValueCell> cells;
    std::string expected = "array(";
    const int n = static_cast<int>(random() % 600);
    for (int i = 0; i < n; ++i) {
      if (i > 0) expected += ',';
      switch (random() % 5) {
        case 0: {
          const auto v = static_cast<std::int32_t>(random());
          cells.push_back(hostsim::Host::Int(v));
          expected += std::to_string(v);
          break;
        }
        case 1: {
          const auto v = static_cast<std::int64_t>(random()) >> (random() % 64);
          cells.push_back(hostsim::Host::Int64(v));
          expected += std::to_string(v) + "L";
          break;
        }
        case 2: case 3: {
          const std::uint64_t bits = random();
          double v;
          std::memcpy(&v, &bits, sizeof v);
          if (i % 2) v = std::pow(10.0, static_cast<double>(random() % 40) - 20.0) * 1.5;
          cells.push_back(hostsim::Host::Double(v));
          expected += Reference(v);
          break;
        }
        default: {  // quotes, escapes and lead bytes, short and long, plain and boxed
          std::string text(random() % 40, 'q');
          for (char& c : text) {
            if (random() % 4 == 0) c = "\"\\\n\x81\x40\xfe\xff"[random() % 7];
          }
          cells.push_back(random() % 2 ? h.Str(text) : h.Boxed(text));
          expected += testing::QuotedByRule(text.data(), text.size());
          break;
        }
      }
    }
    expected += ')';
    ASSERT_EQ(testing::Render(h.Array(cells)), expected);
  }
}

// Int values go two at a time from the start of a table: every digit count and sign in
// both places of a pair, runs of odd and even length ended by other kinds, and leading
// values whose lengths move the elements across each point where the buffer runs out of
// room.
TEST(TableNumbersFastPath, IntPairsMatchTheirTexts) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> edges = {0, kMin, kMin + 1, kMax};
  for (std::int64_t power = 1; power <= kMax; power *= 10) {
    for (std::int64_t v : {power - 1, power, 2 * power - 1}) {
      edges.push_back(static_cast<std::int32_t>(v));
      edges.push_back(static_cast<std::int32_t>(-v));
    }
  }
  std::mt19937 random(5);
  for (int round = 0; round < 120; ++round) {
    hostsim::Host h;
    std::vector<ValueCell> cells;
    std::vector<std::string> texts;
    const auto addInt = [&](std::int32_t v) {
      cells.push_back(hostsim::Host::Int(v));
      texts.push_back(std::to_string(v));
    };
    // A first value of 1 to 10 digits, with or without a sign, then perhaps one more:
    // the pairs start at other bytes and one element later.
    const std::int32_t lead = std::stoi(std::string("1234567890").substr(0, round % 10 + 1));
    addInt((round / 10) % 2 ? -lead : lead);
    if (round % 2 == 1) addInt(7);
    if (round < 2) {
      for (std::int32_t first : edges) {
        for (std::int32_t second : edges) {
          addInt(first);
          addInt(second);
        }
      }
    } else {
      // Runs of one to five Int values between a text or a real.
      while (cells.size() < 400 + static_cast<std::size_t>(round)) {
        for (int k = static_cast<int>(random() % 5); k >= 0; --k) {
          addInt(edges[random() % edges.size()]);
        }
        if (random() % 2) {
          cells.push_back(hostsim::Host::Double(0.5));
          texts.push_back("0.5");
        } else {
          cells.push_back(h.Str("s"));
          texts.push_back(testing::QuotedByRule("s", 1));
        }
      }
      for (int k = static_cast<int>(round % 3); k > 0; --k) addInt(edges[random() % edges.size()]);
    }
    std::string expected = "array(";
    for (std::size_t i = 0; i < texts.size(); ++i) expected += (i > 0 ? "," : "") + texts[i];
    expected += ')';
    ASSERT_EQ(testing::Render(h.Array(cells)), expected) << round;
  }
}

TEST(TableNumbersFastPath, KeepsTheDepthLimit) {
  // The innermost table's numbers sit at depth 1000 when it is the 1000th table.
  for (const int tables : {999, 1000}) {
    SCOPED_TRACE(tables);
    hostsim::Host h;
    ValueCell cell = h.Array({hostsim::Host::Int(1), hostsim::Host::Double(0.5)});
    for (int i = 1; i < tables; ++i) cell = h.Array({cell});
    const std::string inner = tables == 1000 ? "<...>,<...>" : "1,0.5";
    EXPECT_EQ(testing::Render(cell),
              "array(" + std::string(tables - 1, '(') + inner + std::string(tables, ')'));
  }
}

}  // namespace
}  // namespace vyx
