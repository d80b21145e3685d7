// The driver's short cuts ("{}" with one value, values passed from the stack) against
// the library's dynamic argument store, which calls with more than 16 values still take.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "format/format_driver.h"
#include "tests/format/format_cells_string.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;

// Fields never refer past the real values, so the padding only moves the call onto the
// dynamic store without changing what the library formats.
constexpr int kPadding = 17;

std::string Format(const char* format, std::vector<ValueCell> cells, bool pad) {
  if (pad) cells.insert(cells.end(), kPadding, Host::Nil());
  std::string out = "<";
  FormatCells(format, cells.data(), static_cast<std::int32_t>(cells.size()), out);
  return out;
}

double RandomReal(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: {  // any bit pattern: subnormals, huge, NaN, infinities included
      const std::uint64_t bits = random();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1: return std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 12));
    case 2: return 40000.0 + static_cast<double>(random() % 20000) + static_cast<double>(random() % 86400000) / 86400000.0;
    default: return -static_cast<double>(random() % 1000) / 8;
  }
}

ValueCell RandomCell(Host& h, std::mt19937_64& random) {
  switch (random() % 9) {
    case 0: return Host::Int(static_cast<std::int32_t>(random()));
    case 1: return Host::Int64(static_cast<std::int64_t>(random()) >> (random() % 64));
    case 2: case 3: return Host::Double(RandomReal(random));
    case 4: return h.Str(std::string(random() % 20, static_cast<char>('a' + random() % 26)) + "{}");
    case 5: return h.Boxed(std::string(random() % 20, static_cast<char>('A' + random() % 26)));
    case 6: return h.Array({Host::Int(1), h.Str("x\"y"), Host::Double(0.5)});
    case 7: return h.Wide(u"w\u00e9");
    default: return Host::Nil();
  }
}

TEST(FormatCellsFastPaths, MatchTheDynamicStoreByteForByte) {
  // Valid and faulty fields alike: the error texts must match too.
  const char* const fields[] = {"{}",     "{:>9}",  "{:<7.3}", "{:.3f}", "{:T}",   "{:Ts}",
                                "{:x}",   "{:d}",   "{:s}",    "{:e}",   "{:+}",   "{:08.2f}",
                                "{:*^12}", "{:#g}", "{:T>30}", "{:t}",   "{:T+}",  "{name}",
                                "{:.{}}",  "{:}",   "{",       "}",      "{:L}",   "{:a}",
                                // Formats without a ':' take the reals as plain doubles.
                                "{}",     "{0}",    "{}",      "{0}"};
  std::mt19937_64 random(42);
  int compared = 0;
  for (int round = 0; round < 40000; ++round) {
    Host h;
    const int count = 1 + static_cast<int>(random() % 4);
    std::vector<ValueCell> cells;
    for (int i = 0; i < count; ++i) cells.push_back(RandomCell(h, random));
    std::string format;
    const int fieldCount = static_cast<int>(random() % 4) + (count == 1 ? 0 : 1);
    for (int i = 0; i < fieldCount; ++i) {
      format += fields[random() % std::size(fields)];
      if (random() % 2) format += " | ";
    }
    if (count == 1 && random() % 2) format = "{}";  // the single-value short cut
    // A field reaching past the values would find the padding.
    if (std::count(format.begin(), format.end(), '{') > count) continue;
    SCOPED_TRACE(format);
    ASSERT_EQ(Format(format.c_str(), cells, false), Format(format.c_str(), cells, true));
    ++compared;
  }
  EXPECT_GT(compared, 20000);
}

TEST(FormatCellsFastPaths, PlainFieldMatchesTheStoreForEveryKind) {
  Host h;
  std::mt19937_64 random(7);
  const ValueCell fixed[] = {Host::Int(INT32_MIN), Host::Int64(INT64_MIN), Host::Double(-0.0),
                             Host::Double(44197.5), h.Str(""), Host::WithPointer(ValueKind::String, nullptr),
                             h.Boxed(""), h.Table({{h.Str("k"), Host::Int(1)}}), Host::Raw(-1)};
  for (const ValueCell& cell : fixed) {
    EXPECT_EQ(Format("{}", {cell}, false), Format("{}", {cell}, true));
  }
  for (int i = 0; i < 200000; ++i) {
    const ValueCell cell = Host::Double(RandomReal(random));
    ASSERT_EQ(Format("{}", {cell}, false), Format("{}", {cell}, true));
  }
}

TEST(FormatCellsFastPaths, HostMemoryExhaustionAppendsNothingAndFreesEveryBlock) {
  Host h;
  for (const int count : {1, 3, 20}) {
    SCOPED_TRACE(count);
    std::vector<ValueCell> cells;
    for (int i = 0; i < count; ++i) cells.push_back(h.Array({h.Str(std::string(300, 'x'))}));
    const char* format = count == 1 ? "{}" : "{}{}{}";
    const std::string expected = Format(format, cells, false);
    int failures = 0;
    testing::SweepHostAllocations(
        [&] {
          std::string out = "<";
          try {
            FormatCells(format, cells.data(), count, out);
          } catch (...) {
            EXPECT_EQ(out, "<");
            throw;
          }
          EXPECT_EQ(out, expected);
        },
        [&](int) { ++failures; });
    EXPECT_EQ(failures, 2 * count);  // a block and one growth for each rendered value
  }
}

}  // namespace
}  // namespace vyx

namespace vyx {
namespace {

// A real without a format spec is written by the library's fast path; it must give
// the bytes of the library's formatter run with default options (forced here by an
// empty alignment), for every kind of double.
TEST(DoubleOrDatetimeFastPath, PlainFieldMatchesTheLibrarysFormatter) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    double value;
    if (i % 2 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
    } else {
      value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) /
              std::pow(10.0, static_cast<double>(random() % 30));
    }
    std::string out;
    const std::vector<ValueCell> cells = {hostsim::Host::Double(value), hostsim::Host::Int(0)};
    FormatCells("{0} {0:}", cells.data(), 2, out);
    ASSERT_EQ(out, fmt::format("{:<0} {:<0}", value, value)) << i;
  }
}

}  // namespace
}  // namespace vyx

namespace vyx {
namespace {

// A format that is one field for one real skips the library's scan; with a second,
// unused argument the same format goes through the library. Both must agree on every
// format spec, faulty ones included.
TEST(FormatCellsFastPaths, SingleRealFieldMatchesTheLibrary) {
  std::mt19937 random(5);
  // No braces inside: a nested field would take the spare argument as its width.
  const std::string alphabet = "T0123456789.<>^+- #Lfegas?xX:*";
  const double values[] = {44197.5, 45000.123456, -0.25, 0.0, 1e300, 3.25, -7.0, 1e-9};
  for (int i = 0; i < 60000; ++i) {
    std::string format = random() % 3 == 0 ? "{0:" : "{:";
    const int length = static_cast<int>(random() % 7);
    for (int k = 0; k < length; ++k) format += alphabet[random() % alphabet.size()];
    if (random() % 8 != 0) format += '}';
    const ValueCell real = hostsim::Host::Double(values[random() % std::size(values)]);
    std::string alone, withSpare;
    const std::vector<ValueCell> cells = {real, hostsim::Host::Int(0)};
    FormatCells(format.c_str(), cells.data(), 1, alone);
    FormatCells(format.c_str(), cells.data(), 2, withSpare);
    ASSERT_EQ(alone, withSpare) << format;
  }
  // The bare date, over reals of every kind.
  std::mt19937_64 bits(9);
  for (int i = 0; i < 20000; ++i) {
    const std::vector<ValueCell> cells = {hostsim::Host::Double(RandomReal(bits)),
                                          hostsim::Host::Int(0)};
    for (const char* format : {"{:T}", "{0:T}"}) {
      std::string alone, withSpare;
      FormatCells(format, cells.data(), 1, alone);
      FormatCells(format, cells.data(), 2, withSpare);
      ASSERT_EQ(alone, withSpare) << format << " " << DoubleOf(cells[0]);
    }
  }
}

}  // namespace
}  // namespace vyx
