// The library's fast path for a real without a format spec against its formatter run
// with default options.
#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/format/format_cells_string.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

// A real without a format spec is written by the library's fast path; it must give
// the bytes of the library's formatter run with default options (forced here by an
// empty alignment), for every kind of double.
TEST(DoubleOrDatetimeFastPath, PlainFieldMatchesTheLibrarysFormatter) {
  VYX_SKIP_UNLESS_FMT9();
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
