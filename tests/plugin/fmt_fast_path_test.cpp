// fmt("{}", value) hands a rendered value's block to the host as it is: the same text as
// the library's path, and the same failures.
#include <random>

#include "tests/plugin/module_fixture.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using FmtFastPath = testing::ModuleTest;

ValueCell RandomValue(Host& h, std::mt19937& random, int depth) {
  switch (random() % (depth > 2 ? 6 : 8)) {
    case 0: return Host::Int(static_cast<std::int32_t>(random()));
    case 1: return Host::Double(static_cast<double>(random()) / 977);
    case 2: return h.Str(std::string(random() % 4, '"') + "{}");
    case 3: return Host::Nil();
    case 4: return h.Wide(u"\u00e9x");
    case 5: return h.Binary(std::string("\0\x01z", 3));
    case 6: {
      std::vector<ValueCell> cells(random() % 5);
      for (ValueCell& c : cells) c = RandomValue(h, random, depth + 1);
      return h.Array(cells);
    }
    default: return h.Table({{h.Str("k"), RandomValue(h, random, depth + 1)},
                             {Host::Int(5), RandomValue(h, random, depth + 1)}});
  }
}

TEST_F(FmtFastPath, SameTextAsTheLibraryPath) {
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    const ValueCell value = RandomValue(host_, random, 0);
    // A second, unused value keeps the call on the library's path.
    ASSERT_EQ(Result("fmt", {host_.Str("{}"), value}),
              Result("fmt", {host_.Str("{}"), value, Host::Int(0)}));
  }
}

TEST_F(FmtFastPath, HostMemoryExhaustionStoresNothingAndLeaksNothing) {
  const ValueCell table = host_.Array({host_.Str(std::string(300, 'x')), Host::Nil()});
  ValueCell arguments[] = {host_.Str("{}"), table};
  const std::string expected = Result("fmt", {arguments[0], table});
  const int points = testing::SweepHostAllocations(
      [&] {
        ValueCell result = Host::Nil();
        try {
          module_->Find("fmt")(&host_, arguments, 2, &result);
        } catch (...) {
          EXPECT_EQ(KindOf(result), ValueKind::Nil);
          throw;
        }
        EXPECT_EQ(Host::Text(result), expected);
      },
      [](int) {});
  EXPECT_EQ(points, 2);  // the block and its one growth
}

}  // namespace
}  // namespace vyx
