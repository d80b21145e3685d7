// fmt, print, println, vprint and vprintln through the module's entry.
#include <limits>

#include "tests/plugin/module_fixture.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using OutputTest = testing::ModuleTest;

// Result fails the test unless the call returns 1 and stores a string, so each check here also
// proves the function stored its text; a {} on an array writes the array's notation, here
// "array(1,2)".
TEST_F(OutputTest, FmtReturnsTheTextWithItsLength) {
  EXPECT_EQ(Result("fmt", {host_.Str("{} on {:T}"), host_.Array({Host::Int(1), Host::Int(2)}),
                           Host::Double(44197.5)}),
            "array(1,2) on 2021-01-01 12:00:00");
  EXPECT_EQ(Result("fmt", {host_.Str("{{}}")}), "{{}}");  // no values: copied unchanged
  // The format may come as a boxed cell as well as a plain string; ">5" right-aligns 42 in five
  // columns, giving three spaces and then "42".
  EXPECT_EQ(Result("fmt", {host_.Boxed("[{:>5}]"), Host::Int(42)}), "[   42]");
  // The result is stored with its length, zero bytes included.
  EXPECT_EQ(Result("fmt", {host_.Str("{}{}"), host_.Boxed(std::string("a\0", 2)), Host::Int(1)}),
            std::string("a\0" "1", 3));
  // Too few values is not a failure code: the call still returns 1 and stores an error text that
  // quotes the format.
  EXPECT_EQ(Result("fmt", {host_.Str("{} {}"), Host::Int(1)}),
            "*** fmt {} {} error: argument not found ***");
}

// One print-family call: the function name, its cells, and the exact text expected in its single
// write event.
struct OutputCase {
  const char* name;
  std::vector<ValueCell> arguments;
  const char* written;
};

// Every print-family call returns 1, stores nothing, and makes exactly two output events, one
// write of the whole text and then a flush; println and vprintln put the newline inside that same
// write, and vprint joins its values with single spaces.
TEST_F(OutputTest, EachCallWritesOnceAndFlushesOnce) {
  // The cells are made in host_ through this alias and stay alive for the whole test.
  Host& h = host_;
  const OutputCase cases[] = {
      {"print", {h.Str("{}-{}"), Host::Int(1), Host::Nil()}, "1-NIL"},
      {"print", {h.Str("{}")}, "{}"},
      {"print", {h.Str("{{")}, "{{"},
      {"print", {h.Str("")}, ""},  // an empty text is still written, then flushed
      {"println", {h.Str("x={}"), Host::Double(0.5)}, "x=0.5\n"},
      {"println", {}, "\n"},
      {"println", {h.Str("{:d}"), h.Str("s")}, "*** fmt {:d} error: invalid type specifier ***\n"},
      {"vprint", {Host::Int(1)}, "1"},
      {"vprint", {Host::Int(1), h.Str("{}"), h.Array({h.Str("a")})}, R"(1 {} array("a"))"},
      {"vprint", {Host::Double(44197.5), Host::Int64(5)}, "44197.5 5"},
      {"vprintln", {Host::Nil(), Host::Self()}, "NIL <self>\n"},
      {"vprintln", {}, "\n"},
  };
  for (const OutputCase& c : cases) {
    // Traced by the expected text, since several cases share a function name.
    SCOPED_TRACE(c.written);
    // A fresh capture for each case, so events from an earlier case are not counted.
    hostsim::OutputCapture output;
    const auto call = Call(c.name, c.arguments);
    EXPECT_EQ(call.code, 1);
    EXPECT_FALSE(call.stored());
    // An ASSERT, so the indexing of the second event below never goes out of range.
    ASSERT_EQ(output.Events().size(), 2u);
    EXPECT_FALSE(output.Events()[0].flush);
    EXPECT_EQ(output.Events()[0].text, c.written);
    EXPECT_TRUE(output.Events()[1].flush);
  }
}

// fmt returns 0 when its first cell is missing, a number or a wide string; print and vprint with
// no cells return 1 yet write nothing, not even a flush, while print given nil or println given a
// real return 0.
TEST_F(OutputTest, ReturnCodesForMissingOrRejectedFirstCells) {
  struct CodeCase {
    const char* name;
    std::vector<ValueCell> arguments;
    std::int32_t code;
  };
  const CodeCase cases[] = {
      {"fmt", {}, 0},
      {"fmt", {Host::Int(1)}, 0},
      {"fmt", {host_.Wide(u"{}"), Host::Int(1)}, 0},
      {"print", {}, 1},
      {"print", {Host::Nil()}, 0},
      {"println", {Host::Double(1)}, 0},
      {"vprint", {}, 1},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::OutputCapture output;
    const auto call = Call(c.name, c.arguments);
    EXPECT_EQ(call.code, c.code);
    EXPECT_FALSE(call.stored());
    EXPECT_TRUE(output.Events().empty());  // nothing written, nothing flushed
  }
}

// The cells force host allocations: the 400-byte string makes the rendered array outgrow a first
// block, and the matrix holds a nested array.
TEST_F(OutputTest, HostMemoryExhaustionStoresAndWritesNothing) {
  std::vector<ValueCell> arguments = {host_.Str("{} {}")};
  arguments.push_back(host_.Array({host_.Str(std::string(400, 'a'))}));
  arguments.push_back(host_.Matrix(1, 1, {Host::Int(1), host_.Array({})}));
  for (const char* name : {"fmt", "println"}) {
    SCOPED_TRACE(name);
    hostsim::OutputCapture output;
    // The result starts as Nil so that any value stored by a failed run is seen by the check.
    ValueCell result = Host::Nil();
    // The entry is called directly with a raw cell pointer and a count of 3, so the sweep wraps
    // only the function call itself.
    const auto function = module_->Find(name);
    const int points = testing::SweepHostAllocations(
        [&] { function(&host_, arguments.data(), 3, &result); },
        [&](int) {
          EXPECT_EQ(KindOf(result), ValueKind::Nil);
          EXPECT_TRUE(output.Events().empty());
        });
    EXPECT_EQ(points, 3);  // the array grows once, the matrix fits its first block
  }
}

}  // namespace
}  // namespace vyx
