// Texts beyond what a host length can count fail before they are made, and a field
// either gives its text or the call gives the error text.
#include <stdexcept>

#include "tests/plugin/module_fixture.h"

namespace vyx {
namespace {

using hostsim::Host;
using TextLimitTest = testing::ModuleTest;

// Each would take gigabytes before failing; they must fail at once, storing nothing and
// leaving no host block alive (the fixture checks the blocks).
TEST_F(TextLimitTest, WidthsBeyondTheLimitFailAtOnce) {
  const std::vector<std::vector<ValueCell>> calls = {
      {host_.Str("{:2147483647}|"), Host::Int(1)},
      {host_.Str("{:{}}|"), Host::Int(1), Host::Int(2147483647)},
      {host_.Str("{0:>{1}}{0:<{1}}"), host_.Str("x"), Host::Int(1073741824)},
      {host_.Str("{:1073741824}{:T1073741824}"), Host::Int(1), Host::Double(2.0)},
      {host_.Str("\xd6\xd0{:\xd6\xd0>2147483647}"), Host::Int(1)},  // GB18030 format and fill
  };
  for (const auto& arguments : calls) {
    for (const char* function : {"fmt", "println"}) {
      std::vector<ValueCell> cells = arguments;
      EXPECT_THROW(Call(function, cells), std::length_error) << Host::Text(arguments[0]);
    }
  }
}

TEST_F(TextLimitTest, HexadecimalRealsTooPreciseToWriteAreAnError) {
  EXPECT_EQ(Result("fmt", {host_.Str("{:.2147483647a}|"), Host::Double(1.5)}),
            "*** fmt {:.2147483647a}| error: number is too big ***");
  EXPECT_EQ(Result("fmt", {host_.Str("{:*^9.{}A}|"), Host::Double(1.5), Host::Int(2147483647)}),
            "*** fmt {:*^9.{}A}| error: number is too big ***");
  EXPECT_EQ(Result("fmt", {host_.Str("{1:.{0}a}|"), Host::Int(2147483640), Host::Double(1.5)}),
            "*** fmt {1:.{0}a}| error: number is too big ***");
  // Precisions the library can honour keep working.
  EXPECT_EQ(Result("fmt", {host_.Str("{:.3a}|{:.{}A}"), Host::Double(1.5), Host::Double(1.5),
                           Host::Int(2)}),
            "0x1.800p+0|0X1.80P+0");
}

}  // namespace
}  // namespace vyx
