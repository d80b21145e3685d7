// Host blocks of a rendered value, through the module's entry: a buffer that starts
// empty takes 256 bytes, then the smallest doubling that holds the text so far.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

using hostsim::Host;
using Sizes = std::vector<std::uint64_t>;

struct BlockCase {
  const char* name;
  std::function<ValueCell(Host&)> value;
  std::size_t notation;  // bytes of text, without the zero the block ends in
  Sizes sizes;
};

// Strings, binary blocks and wide strings around the first block's edges, the edge cases
// of the growth rule, and numbers that end exactly at a block's end (a writer that asks
// for its worst case there would double the block).
const BlockCase kCases[] = {
    {"table of a 246-byte string", [](Host& h) { return h.Array({h.Str(std::string(246, 'a'))}); },
     255, {256}},
    {"table of a 5000-byte string", [](Host& h) { return h.Array({h.Str(std::string(5000, 'a'))}); },
     5009, {256, 8192}},
    {"binary of 245 bytes", [](Host& h) { return h.Binary(std::string(245, 'b')); }, 255, {256}},
    {"binary of 300 bytes", [](Host& h) { return h.Binary(std::string(300, 'b')); }, 310,
     {256, 512}},
    {"wide string of 300 units", [](Host& h) { return h.Wide(std::u16string(300, u'w')); }, 303,
     {512}},

    {"table of a 1-byte string", [](Host& h) { return h.Array({h.Str("a")}); }, 10, {256}},
    {"table of a 255-byte string", [](Host& h) { return h.Array({h.Str(std::string(255, 'a'))}); },
     264, {256, 512}},
    {"table of a 256-byte string", [](Host& h) { return h.Array({h.Str(std::string(256, 'a'))}); },
     265, {256, 512}},
    {"table of a 300-byte string", [](Host& h) { return h.Array({h.Str(std::string(300, 'a'))}); },
     309, {256, 512}},
    {"binary of 1 byte", [](Host& h) { return h.Binary("b"); }, 11, {256}},
    {"binary of 255 bytes", [](Host& h) { return h.Binary(std::string(255, 'b')); }, 265,
     {256, 512}},
    {"binary of 256 bytes", [](Host& h) { return h.Binary(std::string(256, 'b')); }, 266,
     {256, 512}},
    {"binary of 5000 bytes", [](Host& h) { return h.Binary(std::string(5000, 'b')); }, 5010,
     {256, 8192}},
    {"wide string of 1 unit", [](Host& h) { return h.Wide(u"w"); }, 4, {256}},
    {"wide string of 255 units", [](Host& h) { return h.Wide(std::u16string(255, u'w')); }, 258,
     {512}},
    {"wide string of 256 units", [](Host& h) { return h.Wide(std::u16string(256, u'w')); }, 259,
     {512}},
    {"wide string of 5000 units", [](Host& h) { return h.Wide(std::u16string(5000, u'w')); },
     5003, {8192}},
    // Escapes double the text: 10,000 bytes of literal from 5000 quotes.
    {"table of 5000 quotes", [](Host& h) { return h.Array({h.Str(std::string(5000, '"'))}); },
     10009, {256, 16384}},

    {"nil: a first write of 3 bytes", [](Host&) { return Host::Nil(); }, 3, {256}},
    {"a 256-byte block holding 250 bytes grown by 10",
     [](Host& h) { return h.Array({h.Str(std::string(241, 'a')), h.Int(123456789)}); }, 260,
     {256, 512}},
    {"100 strings of 20 bytes",
     [](Host& h) {
       return h.Array(std::vector<ValueCell>(100, h.Str("abcdefghijklmnopqrst")));
     },
     2306, {256, 512, 1024, 2048, 4096}},
    {"integers ending at 511 bytes",
     [](Host& h) {
       std::vector<ValueCell> cells(50, Host::Int(123456789));
       cells.push_back(Host::Int(1234));
       return h.Array(cells);
     },
     511, {256, 512}},
    {"reals ending at 511 bytes",
     [](Host& h) {
       std::vector<ValueCell> cells(125, Host::Double(1.5));
       cells.push_back(Host::Double(0.25));
       return h.Array(cells);
     },
     511, {256, 512}},
};

TEST(NotationBlockSizes, FollowTheGrowthRule) {
  for (const BlockCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), c.value(host)};
    Sizes sizes;
    const Outcome outcome = Invoke("fmt", arguments, [] { hostsim::ResetAllocatorLog(); },
                                   [&] { sizes = hostsim::RequestedSizes(); });
    ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
    EXPECT_EQ(outcome.stored.size(), c.notation);
    EXPECT_EQ(sizes, c.sizes);
  }
}

}  // namespace
}  // namespace vyx::reliability
