// The real-number text of the notation.
#include "render/real_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vyx {
namespace {

std::string Real(double v) {
  char scratch[kNumberScratch];
  return std::string(scratch, FormatReal(v, scratch));
}

TEST(RealText, HostNotation) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-0.25, "-0.25"},
      {1e-8, "0.00000001"},    // the band's lower edge is inside it
      {-1e-8, "-0.00000001"},
      {1.0 / 3, "0.3333333333333333"},
      {0.999, "0.999"},
      {1.0, "1.0"},            // 1 is outside the band: the point gets a digit
      {-1.0, "-1.0"},
      {12.0, "12.0"},
      {123.456, "123.456"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e16, "1.0e+16"},        // exponent from 16 on
      {1e15, "1000000000000000.0"},
      {1.5e-9, "1.5e-09"},     // below the band: exponential
      {9.99e-9, "9.99e-09"},
      {1.25e300, "1.25e+300"},
      {5e-324, "4.940656458412465e-324"},
      {2147483648.0, "2147483648.0"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Real(value), text) << value;
}

// The text reads back as the value rounded to 16 significant digits (outside the band)
// or to 16 places (inside it), keeps a digit after its point, and has no trailing zero
// in its fraction.
TEST(RealText, RandomValuesKeepTheirShape) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> exponent(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    double v = std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
    if (i % 4 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
    }
    if (!std::isfinite(v)) continue;
    const std::string text = Real(v);
    SCOPED_TRACE(text);
    const bool band = std::fabs(v) >= 1e-8 && std::fabs(v) < 1;
    char expected[64];
    std::snprintf(expected, sizeof expected, band ? "%.16f" : "%.15e", v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(expected, nullptr));
    const auto point = text.find('.');
    ASSERT_NE(point, std::string::npos);
    ASSERT_LT(point + 1, text.size());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[point + 1])));
    const auto mantissaEnd = std::min(text.find('e'), text.size());
    if (mantissaEnd > point + 2) {
      EXPECT_NE(text[mantissaEnd - 1], '0');
    }
  }
}

}  // namespace
}  // namespace vyx
