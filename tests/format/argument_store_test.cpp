// The driver's short cuts ("{}" with one value, values passed from the stack) against
// the library's dynamic argument store, which calls with more than 16 values still take.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "format/format_driver.h"
#include "tests/format/format_cells_string.h"
#include "tests/format/random_real.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using testing::RandomReal;

// Fields never refer past the real values, so the padding only moves the call onto the
// dynamic store without changing what the library formats.
constexpr int kPadding = 17;

std::string Format(const char* format, std::vector<ValueCell> cells, bool pad) {
  if (pad) cells.insert(cells.end(), kPadding, Host::Nil());
  std::string out = "<";
  FormatCells(format, cells.data(), static_cast<std::int32_t>(cells.size()), out);
  return out;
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
    // A block and one growth for each value: every cell is rendered before the format
    // is read.
    EXPECT_EQ(failures, 2 * count);
  }
}

}  // namespace
}  // namespace vyx
