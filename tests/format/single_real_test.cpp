// The single-real shortcut: a format that is one field for one real, against the same
// format run through the library.
#include <random>

#include <gtest/gtest.h>

#include "tests/format/format_cells_string.h"
#include "tests/format/random_real.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using testing::RandomReal;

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
