// Texts beyond what a host length can count fail before they are made, and a field
// either gives its text or the call gives the error text.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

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

// How far the process's resident memory grows while `call` runs, in a child process so
// that earlier tests' high-water mark does not hide it.
long PeakGrowthKiB(const std::function<void()>& call) {
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  const pid_t child = fork();
  if (child == 0) {
    try {
      call();
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss - before.ru_maxrss;
}

// Every length is the writer's own: errors it would find come first, a text that fits is
// made however near the limit, and one that does not fails before anything is written.
TEST_F(TextLimitTest, LengthsAreTheWritersOwn) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<ValueCell> arguments;
    const char* text;  // null: std::length_error
  };
  const Case cases[] = {
      // '}' as a fill does not hide a missing argument behind gigabytes of date padding
      {{host_.Str("{0:T}>{1}}{0:T}>{1}}{2}"), Host::Double(44197.5), Host::Int(1500000000)},
       "*** fmt {0:T}>{1}}{0:T}>{1}}{2} error: argument not found ***"},
      {{host_.Str("{0:.2000000000f}{0:.2000000000f}"), Host::Double(inf)}, "infinf"},
      {{host_.Str("x{:.2147483647e}"), Host::Double(std::nan(""))}, "xnan"},
      {{host_.Str("{:.2147483647e}x"), Host::Double(1.0)},
       "*** fmt {:.2147483647e}x error: number is too big ***"},
      {{host_.Str("{0:.2147483600f}{0:.2147483600f}"), Host::Double(1.0e300)},
       "*** fmt {0:.2147483600f}{0:.2147483600f} error: number is too big ***"},
      {{host_.Str("{:.3a}|{:.{}A}"), Host::Double(1.5), Host::Double(1.5), Host::Int(2)},
       "0x1.800p+0|0X1.80P+0"},
      {{host_.Str("{0:>1500000000?}{0:>1500000000?}"), host_.Str("ab")}, nullptr},
      {{host_.Str("{:.2147483642e}"), Host::Double(1.5)}, nullptr},  // 2^31 bytes
      {{host_.Str("{:.2147483647a}|"), Host::Double(1.5)}, nullptr},
      {{host_.Str("{1:.{0}a}|"), Host::Int(2147483641), Host::Double(1.5)}, nullptr},
      {{host_.Str("{0:.2147483000f}{0:.2147483000f}"), Host::Double(0.0)}, nullptr},
  };
  // A fixed real below 1 ends at its 767th digit however great the precision; at 0 the
  // zeros go on.
  const std::string tenth = "0.1000000000000000055511151231257827021181583404541015625" +
                            std::string(712, '0');
  EXPECT_EQ(Result("fmt", {host_.Str("{0:.1288f}|{0:.2147483600f}"), Host::Double(0.1)}),
            tenth + "|" + tenth);
  EXPECT_EQ(Result("fmt", {host_.Str("{:.1288f}"), Host::Double(0.0)}), "0." + std::string(1288, '0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(Host::Text(c.arguments[0]));
    if (c.text != nullptr) {
      EXPECT_EQ(Result("fmt", c.arguments), c.text);
      continue;
    }
    EXPECT_THROW(Call("fmt", c.arguments), std::length_error);
    EXPECT_LT(PeakGrowthKiB([&] { Call("fmt", c.arguments); }), 64 * 1024);
  }
}

// Texts a few bytes under the limit are made in full (looked at where the host keeps
// them: a copy would double gigabytes).
TEST_F(TextLimitTest, TextsJustUnderTheLimitAreMade) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "gigabytes of checked copies take minutes under a sanitizer";
#endif
  struct Case {
    std::vector<ValueCell> arguments;
    std::size_t size;
    std::size_t at;  // where `part` is
    std::string_view part;
    std::string_view tail;
  };
  const Case cases[] = {
      // 1,073,741,299 fills of two bytes, then 309 digits, the point and 691 zeros
      {{host_.Str("{:\xd6\xd0>#1073742300.1000g}"), Host::Double(1e308)}, 2147483599,
       2147482596, "\xd6\xd0" "1000000000000000010979", "00000"},
      {{host_.Str("{:.2147483632a}"), Host::Double(1.0)}, 2147483639, 0, "0x1.0000", "000p+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Host::Text(c.arguments[0]));
    const auto call = Call("fmt", c.arguments);
    ASSERT_EQ(KindOf(call.result), ValueKind::String);
    const std::string_view text(reinterpret_cast<const char*>(PointerOf(call.result)),
                                static_cast<std::size_t>(Host::TextLength(call.result)));
    ASSERT_EQ(text.size(), c.size);
    EXPECT_EQ(text.substr(c.at, c.part.size()), c.part);
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
  }
}

}  // namespace
}  // namespace vyx
