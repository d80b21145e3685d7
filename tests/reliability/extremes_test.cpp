// Extreme inputs: deep nesting, cycles, a 100 MB string, widths and precisions near
// the largest int.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "tests/reliability/heap_control.h"
#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

using hostsim::Host;

TEST(ExtremeNesting, TableHundredThousandDeepStopsAtLevelThousandAndOne) {
  Host host;
  ValueCell deep = host.Array({host.Int(7)});
  for (int level = 1; level < 100000; ++level) deep = host.Array({deep});
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  // The outer table carries the keyword; the 1000 rendered levels are all tables.
  const std::string expected =
      "array(" + std::string(999, '(') + "<...>" + std::string(1000, ')');

  std::vector<ValueCell> fmtArguments = {host.Str("{}"), deep};
  const Outcome formatted = Invoke("fmt", fmtArguments);
  EXPECT_EQ(formatted.ending, Ending::Returned) << Describe(formatted);
  EXPECT_EQ(formatted.stored, expected);

  std::vector<ValueCell> printArguments = {deep, deep};
  const Outcome printed = Invoke("vprintln", printArguments);
  ASSERT_EQ(printed.output.size(), 2u) << Describe(printed);
  EXPECT_EQ(printed.output[0].text, expected + " " + expected + "\n");
  EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
}

struct CycleCase {
  const char* name;
  std::function<ValueCell(Host&)> make;
  const char* text;
};

TEST(ExtremeCycles, TableMetAgainWhileWrittenIsACycle) {
  const CycleCase cases[] = {
      {"holds itself",
       [](Host& h) {
         const ValueCell t = h.Array({h.Int(1)});
         h.Put(t, h.Int(1), t);
         return t;
       },
       "array(1,<cycle>)"},
      {"holds itself under a string key",
       [](Host& h) {
         const ValueCell t = h.Table({{h.Str("a"), h.Int(1)}});
         h.Put(t, h.Str("me"), t);
         return t;
       },
       "array(\"a\":1,\"me\":<cycle>)"},
      {"two tables hold each other",
       [](Host& h) {
         const ValueCell a = h.Array({h.Int(1)});
         const ValueCell b = h.Array({a});
         h.Put(a, h.Int(1), b);
         return a;
       },
       "array(1,(<cycle>))"},
      {"the same table twice side by side is no cycle",
       [](Host& h) {
         const ValueCell t = h.Array({h.Int(2)});
         return h.Array({t, t});
       },
       "array((2),(2))"},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), c.make(host)};
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    const Outcome outcome = Invoke("fmt", arguments);
    EXPECT_EQ(outcome.stored, c.text) << Describe(outcome);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  }
}

class ExtremeLength : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = std::size_t{100} << 20;
  static std::string Big() {
    std::string text(kSize, 'x');
    text[kSize / 2] = '"';  // one escape in the middle
    return text;
  }
};

// The process heap holds a few copies of the text at most, never more.
constexpr std::int64_t kCopies = 6;

TEST_F(ExtremeLength, HundredMegabyteStringFormatsWhole) {
  Host host;
  const std::string big = Big();
  std::vector<ValueCell> arguments = {host.Str("<{}>"), host.Str(big)};
  ResetPeak();
  const std::int64_t before = LiveHeapBytes();
  const Outcome outcome = Invoke("fmt", arguments);
  ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
  EXPECT_EQ(outcome.stored.size(), kSize + 2);
  EXPECT_TRUE(outcome.stored == "<" + big + ">");
  EXPECT_LE(PeakHeapBytes() - before, kCopies * static_cast<std::int64_t>(kSize));
}

TEST_F(ExtremeLength, HundredMegabyteStringInATableRendersInBoundedHostMemory) {
  Host host;
  const std::string big = Big();
  std::vector<ValueCell> arguments = {host.Array({host.Str(big)})};
  hostsim::ResetAllocatorLog();
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  ResetPeak();
  const std::int64_t before = LiveHeapBytes();
  const Outcome outcome = Invoke("vprint", arguments);
  ASSERT_EQ(outcome.output.size(), 2u) << Describe(outcome);
  std::string expected = "array(\"" + big + "\")";
  expected.replace(7 + kSize / 2, 1, "\\\"");
  EXPECT_TRUE(outcome.output[0].text == expected);
  EXPECT_LE(PeakHeapBytes() - before, kCopies * static_cast<std::int64_t>(kSize));
  // Doubling from 256 bytes: the largest block is less than twice the notation.
  std::uint64_t largest = 0;
  for (std::uint64_t size : hostsim::RequestedSizes()) largest = std::max(largest, size);
  EXPECT_GE(largest, expected.size() + 1);
  EXPECT_LT(largest, 2 * (expected.size() + 1));
  EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
}

struct WidthCase {
  const char* format;
  std::function<std::vector<ValueCell>(Host&)> values;
  Ending ending;
  const char* text;  // what is stored when the call returns
};

// Widths and precisions near INT_MAX with a process heap of 64 MB: {fmt} either rejects
// the number or asks for the whole padded text, which the small heap refuses. Either
// way the call ends cleanly with nothing left behind.
TEST(ExtremeWidths, NearTheLargestIntGiveTextOrACleanError) {
  const WidthCase cases[] = {
      {"{:2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Int(1)}; },
       Ending::HeapExhausted, ""},
      {"{:2147483648}", [](Host& h) { return std::vector<ValueCell>{h.Int(1)}; },
       Ending::Returned, "*** fmt {:2147483648} error: number is too big ***"},
      {"{:>2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Nil()}; },
       Ending::HeapExhausted, ""},
      {"{:.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Str("abc")}; },
       Ending::Returned, "abc"},
      {"{:.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Array({h.Int(1)})}; },
       Ending::Returned, "array(1)"},
      {"{:.2147483647f}", [](Host& h) { return std::vector<ValueCell>{h.Double(1.5)}; },
       Ending::Returned, "*** fmt {:.2147483647f} error: number is too big ***"},
      {"{:.2147483647e}", [](Host& h) { return std::vector<ValueCell>{h.Double(1.5)}; },
       Ending::Returned, "*** fmt {:.2147483647e} error: number is too big ***"},
      {"{:T2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Double(44197.5)}; },
       Ending::HeapExhausted, ""},
      {"{:T.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Double(44197.5)}; },
       Ending::Returned, "2021-01-01 12:00:00"},
      {"{:{}}", [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int(INT_MAX)}; },
       Ending::HeapExhausted, ""},
      {"{:{}}",
       [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int64(std::int64_t{INT_MAX} + 1)}; },
       Ending::Returned, "*** fmt {:{}} error: number is too big ***"},
      {"{:.{}}", [](Host& h) { return std::vector<ValueCell>{h.Str("abc"), h.Int(INT_MAX)}; },
       Ending::Returned, "abc"},
      {"{:{}}", [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int(INT_MIN)}; },
       Ending::Returned, "*** fmt {:{}} error: negative width ***"},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.format);
    Host host;
    std::vector<ValueCell> arguments = {host.Str(c.format)};
    for (const ValueCell& value : c.values(host)) arguments.push_back(value);
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    Outcome outcome;
    {
      HeapCap cap(std::int64_t{64} << 20);
      outcome = Invoke("fmt", arguments);
    }
    EXPECT_EQ(outcome.ending, c.ending) << Describe(outcome);
    EXPECT_EQ(outcome.stored, c.text);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  }
}

}  // namespace
}  // namespace vyx::reliability
