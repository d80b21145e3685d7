// The length bound added up from each record's own count: never above the notation, and
// for numbers, plain strings and composites the exact length wherever no part of the
// value can be entered at two records.
#include "render/notation_measure.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/text_limit.h"
#include "render/render_state.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using testing::Render;

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Bound(const ValueCell& cell) {
  return NotationLowerBound(cell, true, kUnbounded);
}

// A chain of n tables, each holding the next; returns the outermost and the innermost.
std::pair<ValueCell, ValueCell> Chain(Host& h, int n) {
  const ValueCell innermost = h.Array({});
  ValueCell outer = innermost;
  for (int i = 1; i < n; ++i) outer = h.Array({outer});
  return {outer, innermost};
}

struct ShapeCase {
  const char* name;
  bool exact;  // false: a cycle entered at two records, counted as if all were cycles
  std::function<ValueCell(Host&)> value;
};

const ShapeCase kShapes[] = {
    // C: strings, B: C shared three times; R = (S, B), S = (R), X = (S), root (X, R).
    // S is on a cycle: met again below R, it is only "<cycle>", not what it was below X.
    {"a cycle entered at two of its records", false,
     [](Host& h) {
       const ValueCell c = h.Array({h.Str("abcde"), h.Str("fghij"), h.Str("klmno")});
       const ValueCell b = h.Array({c, c, c});
       const ValueCell s = h.Array({});
       const ValueCell r = h.Array({s, b});
       h.Put(s, Host::Int(0), r);
       return h.Array({h.Array({s}), r});
     }},
    {"a table that holds itself", true,
     [](Host& h) {
       const ValueCell t = h.Array({Host::Int(1)});
       h.Put(t, Host::Int(1), t);
       return h.Array({t, t, h.Array({t})});
     }},
    {"tables shared, no cycle", true,
     [](Host& h) {
       ValueCell shared = h.Array({Host::Int(12345), Host::Int64(-7), h.Boxed("key")});
       for (int level = 0; level < 6; ++level) shared = h.Array({shared, shared});
       return shared;
     }},
    {"a graph whose table holds the graph, twice", false,
     [](Host& h) {
       const ValueCell first = h.Array({});
       const ValueCell graph = h.Graph(3, "g", first, h.Array({Host::Int(2)}));
       h.Put(first, Host::Int(0), graph);
       const ValueCell group = h.GraphGroup(first, first);
       return h.Array({graph, group, first});
     }},
    {"a field reference into the table that holds it", false,
     [](Host& h) {
       ValueCell* cell = h.NewCell();
       *cell = h.Array({Host::FieldRefTo(cell), Host::Int(5)});
       return h.Array({*cell, Host::FieldRefTo(cell)});
     }},
    {"a matrix of shared tables and a cycle through it", false,
     [](Host& h) {
       const ValueCell t = h.Array({Host::Int(1)});
       const ValueCell m = h.Matrix(2, 1, {t, h.Str("h"), t, Host::Int(9)});
       h.Put(t, Host::Int(1), m);
       return h.Array({m, t});
     }},
    // 800 tables in a ring, entered once 600 deep at C500 (cut at the depth limit before
    // it closes) and once through C0: below C0, C500's walk stops at C0, 300 levels down.
    {"a cycle longer than the depth limit", false,
     [](Host& h) {
       std::vector<ValueCell> ring;
       for (int i = 0; i < 800; ++i) ring.push_back(h.Array({Host::Int(i)}));
       for (int i = 0; i < 800; ++i) h.Put(ring[i], Host::Int(1), ring[(i + 1) % 800]);
       const auto [deep, deepEnd] = Chain(h, 598);
       h.Put(deepEnd, Host::Int(0), ring[500]);
       const auto [shallow, shallowEnd] = Chain(h, 98);
       h.Put(shallowEnd, Host::Int(0), ring[0]);
       return h.Array({deep, shallow});
     }},
    // root = array(T2), T0 = ("abc", root), Tk = (T(k-1) three times, root): one cycle
    // entered at root only, so every table but root is written in full each time.
    {"tables shared on a cycle entered once", true,
     [](Host& h) {
       const ValueCell root = h.Array({});
       ValueCell t = h.Array({h.Str("abc"), root});
       for (int k = 1; k <= 2; ++k) t = h.Array({t, t, t, root});
       h.Put(root, Host::Int(0), t);
       return root;
     }},
    // A = (B), B = (C, A), C = (B, D, D), D = (C): loops in loops, each entered once.
    {"loops inside a loop, each entered at one record", true,
     [](Host& h) {
       const ValueCell a = h.Array({});
       const ValueCell b = h.Array({});
       const ValueCell c = h.Array({});
       const ValueCell d = h.Array({h.Str("d")});
       h.Put(a, Host::Int(0), b);
       h.Put(b, Host::Int(0), c);
       h.Put(b, Host::Int(1), a);
       h.Put(c, Host::Int(0), b);
       h.Put(c, Host::Int(1), d);
       h.Put(c, Host::Int(2), d);
       h.Put(d, Host::Int(1), c);
       return h.Array({a, Host::Int(7)});
     }},
    // Cut at the depth limit: a shared table and a graph shown at several depths near it.
    {"shared tables and a graph across the depth limit", true,
     [](Host& h) {
       const ValueCell shared = h.Array({Host::Int(12345), h.Boxed("k")});
       const ValueCell graph = h.Graph(1, "g", h.Array({shared}), shared);
       ValueCell level = h.Array({graph, shared, graph});
       for (int i = 1; i < 1003; ++i) level = h.Array({level, shared, graph});
       return level;
     }},
    {"leaves of every other kind", true,
     [](Host& h) {
       return h.Array({Host::Nil(), Host::Self(), Host::Closure(), Host::FuncPtr(),
                       Host::Raw(3), h.Binary("bin"), h.Str("")});
     }},
};

TEST(NotationLowerBound, IsTheExactLengthOfNumbersPlainStringsAndComposites) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    Host host;
    const ValueCell value = c.value(host);
    const std::size_t length = Render(value).size();
    if (c.exact) {
      EXPECT_EQ(Bound(value), length);
    } else {
      EXPECT_LE(Bound(value), length);
      EXPECT_GT(Bound(value), 0u);
    }
  }
}

// A few tables holding each other, graphs, a group, a matrix and a field reference over
// them, at random, some just above the depth limit: cycles entered anywhere, shared
// records, cuts. The bound never passes the text.
TEST(NotationLowerBound, NeverPassesTheTextOfRandomSharedAndCyclicValues) {
  std::mt19937 random(29);
  const auto pick = [&random](const std::vector<ValueCell>& cells) {
    return cells[random() % cells.size()];
  };
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    Host h;
    std::vector<ValueCell> tables;
    for (auto i = 1 + random() % 5; i > 0; --i) tables.push_back(h.Array({}));
    std::vector<ValueCell> records = tables;
    records.push_back(h.Graph(1, "g", pick(tables), pick(tables)));
    records.push_back(h.GraphGroup(pick(tables), pick(tables)));
    records.push_back(h.Matrix(1, 1, {pick(tables), pick(records)}));
    ValueCell* target = h.NewCell();
    *target = pick(records);
    records.push_back(Host::FieldRefTo(target));
    for (const ValueCell& table : tables) {
      for (std::uint32_t i = 0, n = std::uint32_t(random() % 4); i < n; ++i) {
        const ValueCell element =
            random() % 3 == 0 ? h.Str(std::string(random() % 4, 'x')) : pick(records);
        h.Put(table, Host::Int(static_cast<std::int32_t>(i)), element);
      }
    }
    ValueCell value = pick(records);
    if (round % 3 == 0) {
      for (auto level = 990 + random() % 12; level > 0; --level) value = h.Array({value});
    }
    EXPECT_LE(Bound(value), Render(value).size());
  }
}

TEST(NotationLowerBound, StaysBelowTextsThatEscapesAndRealsLengthen) {
  Host h;
  const ValueCell value =
      h.Array({h.Str("a\"b\n"), Host::Double(0.3333), h.Wide(u"wide"), h.Object("Point", 0x1a2b),
               h.Binary(std::string("\0\x01", 2))});
  const std::size_t length = Render(value).size();
  EXPECT_LT(Bound(value), length);
  EXPECT_GE(Bound(value), length / 2);  // fixed words and bytes still count
}

TEST(NotationLowerBound, StopsCountingOncePastEnough) {
  Host h;
  ValueCell shared = h.Array({Host::Int(12345)});
  for (int level = 0; level < 40; ++level) shared = h.Array({shared, shared});
  EXPECT_EQ(NotationLowerBound(shared, true, 1000), 1001u);
  EXPECT_GT(NotationLowerBound(shared, true, kUnbounded), std::uint64_t{1} << 40);
}

// C(i) = (C(i+1), C(i+2)), 2000 long: a Fibonacci number of paths, most of them through
// records met at many depths near the limit.
TEST(NotationLowerBound, PassesTheLimitForSharingAcrossTheDepthLimit) {
  Host h;
  std::vector<ValueCell> chain(2000);
  chain[1999] = h.Array({h.Str("end")});
  chain[1998] = h.Array({chain[1999]});
  for (int i = 1997; i >= 0; --i) chain[i] = h.Array({chain[i + 1], chain[i + 2]});
  EXPECT_GT(NotationLowerBound(chain[0], true, kMaxTextLength), std::uint64_t{kMaxTextLength});
}

// ("s" * 1000) shared 2^21 times, and a string that brings the text to the limit: the
// bound is exact, so the text that fits is not refused.
TEST(NotationLowerBound, CountsATextAtTheLimitExactly) {
  Host h;
  ValueCell shared = h.Array({h.Str(std::string(1000, 's'))});
  for (int level = 0; level < 21; ++level) shared = h.Array({shared, shared});
  const std::uint64_t sharedLength = (std::uint64_t{1} << 21) * 1007 - 3;
  const std::uint64_t pad = kMaxTextLength - sharedLength - 10;  // array(S,"pad")
  const ValueCell value = h.Array({shared, h.Str(std::string(pad, 'p'))});
  EXPECT_EQ(NotationLowerBound(value, true, kMaxTextLength), std::uint64_t{kMaxTextLength});
}

}  // namespace
}  // namespace vyx
