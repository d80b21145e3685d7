// The fixed form of a real ("{:.3f}", "{:f}") written from the module's exact rounding,
// against the library writing the same field.
#include <cmath>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/format/format_cells_string.h"
#include "tests/format/random_real.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

// Ties at every precision (k / 2^j), values at the edge of 64 bits for their precision,
// subnormals, negative zero and reals of every kind; the sign options and the default
// precision; then the same text padded (in forms every version pads alike), and past the
// shortcut's reach.
TEST(FixedReal, MatchesTheLibrary) {
  std::mt19937_64 random(17);
  const auto check = [](double value, const std::string& spec) {
    std::string out;
    const ValueCell cell = hostsim::Host::Double(value);
    FormatCells(("{:" + spec + "}").c_str(), &cell, 1, out);
    ASSERT_EQ(out, fmt::format(fmt::runtime("{:" + spec + "}"), value))
        << spec << " of " << fmt::format("{}", value);
  };
  const char* const signs[] = {"", "+", " ", "-"};
  for (int i = 0; i < 300000; ++i) {
    const int precision = static_cast<int>(random() % 23) - 1;  // -1: none
    double value;
    switch (i % 4) {
      case 0: value = testing::RandomReal(random); break;
      case 1:  // a tie or near one at this precision
        value = std::ldexp(static_cast<double>(random() % 2000001) - 1000000.0,
                           -static_cast<int>(random() % 70));
        break;
      case 2:  // where |v| * 10^precision nears 2^64
        value = std::nextafter(std::pow(10.0, 19 - std::max(precision, 0)) *
                                   (0.5 + static_cast<double>(random() % 1000) / 999),
                               0.0);
        break;
      default: value = (random() % 2 != 0 ? 1 : -1) * std::ldexp(1.0, static_cast<int>(random() % 2200) - 1100);
    }
    const std::string digits = precision >= 0 ? "." + std::to_string(precision) : "";
    const std::string type = i % 7 == 0 ? "F" : "f";
    check(value, signs[i % 4] + digits + type);
  }
  for (const double value : {0.0, -0.0, 5e-324, -5e-324, 0.5, 1.5, 2.5, -2.5, 0.125, 9.5e18,
                             1e19, 18446744073709551615.0, 3.14159}) {
    for (const char* spec : {".0f", ".2f", ".19f", ".20f", "f", "+.3F", "#.0f", ".3Lf",
                             "*^12.3f", "012.3f", "+012.1f"}) {
      check(value, spec);
    }
  }
}

}  // namespace
}  // namespace vyx
