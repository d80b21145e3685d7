// The literal notation of every kind of cell, tables and composites included.
#include "render/render_value.h"

#include <gtest/gtest.h>

#include "host/records.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using testing::Render;

// Pairs a key cell with its value cell, the entry form Host::Table takes.
std::pair<ValueCell, ValueCell> KV(ValueCell key, ValueCell value) { return {key, value}; }

TEST(RenderScalars, Notation) {
  Host h;
  // The minimums are written as max minus one because 2147483648 and 9223372036854775808 are too
  // large for the signed literal types. A 64-bit integer differs from a 32-bit one only by its L
  // suffix, and a whole double keeps its .0.
  const std::pair<ValueCell, std::string> cases[] = {
      {Host::Int(-2147483647 - 1), "-2147483648"},
      {Host::Int(42), "42"},
      {Host::Int64(5), "5L"},
      {Host::Int64(-9223372036854775807 - 1), "-9223372036854775808L"},
      {Host::Double(0.5), "0.5"},
      {Host::Double(1), "1.0"},
      {Host::Nil(), "NIL"},
      {Host::Self(), "<self>"},
      {Host::Closure(), "<closure>"},
      {Host::FuncPtr(), "<funcptr>"},
      {h.Str("say \"hi\"\n"), R"("say \"hi\"\n")"},
      {h.Str(""), R"("")"},
      {h.Boxed("boxed\\"), R"("boxed\\")"},
      {h.Binary(std::string("\0A\n", 3)), R"(binary("\0A\n"))"},
      {h.Binary(""), R"(binary(""))"},
      {h.Binary("\x80\xff"), "binary(\"\x80\xff\")"},
      {h.Wide(u"\u4e2d"), "L\"\xd6\xd0\""},
      {Host::WithPointer(ValueKind::String, nullptr), R"("")"},
      {Host::WithPointer(ValueKind::BoxedString, nullptr), R"("")"},
      {Host::WithPointer(ValueKind::WideString, nullptr), R"(L"")"},
      {Host::WithPointer(ValueKind::Binary, nullptr), R"(binary(""))"},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(Render(cell), text);
}

// Each listed kind byte reaches no branch and comes out as the quoted text N/A. 0x80, 0xC3 and
// 0xFF turn negative once cast to std::int8_t, so negative kinds take the same path.
TEST(RenderScalars, KindsWithoutBranchAreUnavailable) {
  for (int kind : {3, 4, 7, 12, 13, 14, 15, 18, 19, 21, 25, 26, 27, 30, 64, 127, 0x80, 0xC3, 0xFF}) {
    EXPECT_EQ(Render(Host::Raw(static_cast<std::int8_t>(kind))), R"("N/A")") << kind;
  }
}

// Plain and boxed strings are rendered by their recorded length, so the zero at index 1 is written
// as \0 and the b after it still follows.
TEST(RenderScalars, BoxedStringUsesTheHostLength) {
  Host h;
  // Zero bytes inside the counted text are escaped, not an end.
  EXPECT_EQ(Render(h.Boxed(std::string("a\0b", 3))), R"("a\0b")");
  EXPECT_EQ(Render(h.Str(std::string("a\0b", 3))), R"("a\0b")");
}

TEST(RenderTable, Notation) {
  Host h;
  const auto empty = h.Array({});
  // Only the outermost table gets the array keyword. Entries keyed 0, 1, 2 in order are written
  // bare, so keys 1 and 2 alone come out as 1:10,2:20. A double key is dropped with its value, and
  // a null table pointer renders as an empty table.
  const std::pair<ValueCell, std::string> cases[] = {
      {empty, "array()"},
      {h.Array({empty}), "array(())"},  // nested tables lose the keyword
      {h.Array({Host::Int(10), Host::Int(20), Host::Int(30)}), "array(10,20,30)"},
      {h.Table({KV(Host::Int(1), Host::Int(10)), KV(Host::Int(2), Host::Int(20))}),
       "array(1:10,2:20)"},
      {h.Table({KV(Host::Int(5), Host::Int(1)), KV(Host::Int(-3), Host::Int(2))}),
       "array(5:1,-3:2)"},  // hashed entries in storage order
      {h.Table({KV(Host::Int(0), Host::Int(10)), KV(Host::Int(1), Host::Int(20)),
                KV(h.Str("a"), Host::Int(30))}),
       R"(array(10,20,"a":30))"},
      {h.Table({KV(h.Str("q\""), Host::Nil()), KV(h.Str("b"), h.Array({Host::Int(1)}))}),
       R"(array("q\"":NIL,"b":(1)))"},
      {h.Array({h.Array({Host::Int(1), Host::Int(2)}), h.Array({Host::Int(3), Host::Int(4)})}),
       "array((1,2),(3,4))"},
      {h.Array({Host::Int64(7), Host::Double(2.5), h.Wide(u"w")}), R"(array(7L,2.5,L"w"))"},
      {h.Table({KV(Host::Double(1.5), Host::Int(1)), KV(Host::Int(2), Host::Int(2))}),
       "array(2:2)"},  // a key of another kind is left out
      {h.Table({KV(Host::Double(1.5), Host::Int(1))}), "array()"},
      {Host::WithPointer(ValueKind::Table, nullptr), "array()"},
      {h.Array({Host::WithPointer(ValueKind::Table, nullptr)}), "array(())"},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(Render(cell), text);
}

TEST(RenderComposite, Notation) {
  Host h;
  const auto empty = h.Array({});
  const auto one = h.Array({Host::Int(1)});
  const auto two = h.Array({Host::Int(2)});
  // In CreateMatrix(2,1,...) the first two cells fill the array and the other two follow after a
  // CRLF; with a second number of 0 or below, no CRLF is written. A null graph, group or matrix
  // renders as NIL.
  const std::pair<ValueCell, std::string> cases[] = {
      {h.Graph(7, "ab", empty, empty), R"(encodeGraph(7,"ab",array(),array()))"},
      {h.Graph(-1, "x\"", one, two), R"(encodeGraph(-1,"x\"",array(1),array(2)))"},
      // Tables inside graphs keep the keyword, even inside a table.
      {h.Array({h.Graph(0, "", one, two)}), R"(array(encodeGraph(0,"",array(1),array(2))))"},
      {h.GraphGroup(one, two), "encodeGraphGroup(array(1),array(2))"},
      {h.Matrix(2, 1, {h.Str("a"), h.Str("b"), Host::Int(1), Host::Int(2)}),
       "CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2)"},
      {h.Matrix(2, 0, {Host::Int(1), Host::Int(2)}), "CreateMatrix(2,0,array(1,2))"},
      {h.Matrix(0, 5, {}), "CreateMatrix(0,5,array())"},
      {h.Matrix(-3, 2, {}), "CreateMatrix(-3,2,array())"},
      {h.Matrix(1, -2, {Host::Int(9)}), "CreateMatrix(1,-2,array(9))"},
      {h.Matrix(1, 2, {one, one, empty}), "CreateMatrix(1,2,array(array(1)),\r\narray(1),array())"},
      {h.Object("Point", 0x1a2b), "<object:Point#0x1a2b>"},
      {h.Object(nullptr, 0x10), "<object:#0x10>"},
      {h.ObjectWithoutClass(0), "<object:#0x0>"},
      {Host::WithPointer(ValueKind::Object, nullptr), "<object:null>"},
      {h.FieldRef(h.Str("x")), R"(<ClassFieldRef:"x"/>)"},
      {h.FieldRef(one), "<ClassFieldRef:array(1)/>"},
      {Host::FieldRefTo(nullptr), "<ClassFieldRef:/>"},
      {Host::WithPointer(ValueKind::Graph, nullptr), "NIL"},
      {Host::WithPointer(ValueKind::GraphGroup, nullptr), "NIL"},
      {Host::WithPointer(ValueKind::Matrix, nullptr), "NIL"},
      {h.Graph(1, "g", Host::WithPointer(ValueKind::Table, nullptr), empty),
       R"(encodeGraph(1,"g",array(),array()))"},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(Render(cell), text);
}

TEST(RenderComposite, GraphTextEndsAtTheTableFields) {
  Host h;
  // 35 bytes fill the text field; a longer name is cut by the builder at the same place.
  const std::string name(50, 'n');
  EXPECT_EQ(Render(h.Graph(1, name, h.Array({}), h.Array({}))),
            "encodeGraph(1,\"" + std::string(35, 'n') + "\",array(),array())");
  // An unterminated field stops at its end, never running into the pointers.
  const ValueCell graph = h.Graph(1, "", h.Array({}), h.Array({}));
  // Writing 36 bytes from kGraphText overwrites the builder's zero, yet exactly those 36 come
  // back, so the read is bounded by the field's size rather than by a terminator.
  std::memset(const_cast<unsigned char*>(PointerOf(graph)) + records::kGraphText, 'z', 36);
  EXPECT_EQ(Render(graph), "encodeGraph(1,\"" + std::string(36, 'z') + "\",array(),array())");
}

TEST(RenderCycles, MetAgainWhileOpenIsACycle) {
  Host h;
  const ValueCell table = h.Array({Host::Int(1)});
  // Key 1 now points back at the table that is still open, so that slot becomes <cycle> and the
  // walk stops there.
  h.Put(table, Host::Int(1), table);
  EXPECT_EQ(Render(table), "array(1,<cycle>)");

  // Shared twice without a cycle: written in full both times.
  const ValueCell shared = h.Array({Host::Int(2)});
  // The first copy is closed before the second opens, so both copies are written in full.
  EXPECT_EQ(Render(h.Array({shared, shared})), "array((2),(2))");

  // A field reference whose target is its own cell meets that cell again at once.
  ValueCell* self = h.NewCell();
  *self = Host::FieldRefTo(self);
  EXPECT_EQ(Render(*self), "<ClassFieldRef:<cycle>/>");

  const ValueCell inner = h.Array({});
  const ValueCell graph = h.Graph(3, "g", inner, h.Array({}));
  // The graph's first table holds the graph itself, so the cycle is met inside the table argument.
  h.Put(inner, Host::Int(0), graph);
  EXPECT_EQ(Render(graph), R"(encodeGraph(3,"g",array(<cycle>),array()))");

  const ValueCell group = h.GraphGroup(h.Array({}), inner);
  // Key 0 of inner is overwritten, so the graph drops out and only the group's cycle is left.
  h.Put(inner, Host::Int(0), group);
  EXPECT_EQ(Render(group), "encodeGraphGroup(array(),array(<cycle>))");
}

TEST(RenderDepth, Beyond1000LevelsIsElided) {
  Host h;
  auto nest = [&](int levels) {
    ValueCell cell = Host::Int(7);
    for (int i = 0; i < levels; ++i) cell = h.Array({cell});
    return cell;
  };
  // 999 tables put the Int at level 1000: written. One more table pushes it to 1001.
  const std::string deepest = Render(nest(999));
  // The top table writes array( and each of the 998 nested ones adds one more parenthesis, 999 in
  // all.
  EXPECT_EQ(deepest, "array" + std::string(999, '(') + "7" + std::string(999, ')'));
  // Here the 1000th table is still opened, but the Int beneath it would be at level 1001 and
  // becomes <...>.
  EXPECT_EQ(Render(nest(1000)), "array" + std::string(1000, '(') + "<...>" + std::string(1000, ')'));
  // Any depth beyond is cut at the same place.
  EXPECT_EQ(Render(nest(100000)), Render(nest(1000)));
}

TEST(RenderToBlock, AnyFailedHostAllocationThrows255AndLeaksNothing) {
  Host h;
  std::vector<ValueCell> many;
  for (int i = 0; i < 300; ++i) many.push_back(h.Str("element " + std::to_string(i)));
  const ValueCell value = h.Table(
      {KV(Host::Int(0), h.Array(many)), KV(Host::Int(5), h.Matrix(1, 1, {Host::Int(1), h.Array(many)})),
       KV(h.Str("g"), h.Graph(1, "g", h.Array(many), h.Array({})))});
  const std::string expected = Render(value);
  // Every run that gets past all of its allocations must reproduce the text captured above. The
  // returned count is the index of the first run that finishes.
  const int points = testing::SweepHostAllocations(
      [&] { EXPECT_EQ(Render(value), expected); }, [](int) {});
  // Three sets of 300 quoted strings make several kilobytes of text, so a buffer that starts at
  // 256 bytes and doubles must grow a number of times.
  EXPECT_GE(points, 5);
}

}  // namespace
}  // namespace vyx
