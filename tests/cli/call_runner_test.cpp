// How vyx names what left a script function.
#include "cli/call_runner.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/exception.hpp>
#include <gtest/gtest.h>

namespace {

// One thrown value and the exact line DescribeException must produce for it. name only labels the
// case in traces.
struct ExceptionCase {
  const char* name;
  std::function<void()> raise;
  std::string described;
};

TEST(DescribeException, OneLineForEachWayOutOfTheModule) {
  namespace ba = boost::algorithm;
  // Integers are described by value, with 255 singled out. Boost hex errors show a printable bad
  // character quoted and any other byte in hex. A double matches no known type.
  const ExceptionCase cases[] = {
      {"host memory", [] { throw 255; }, "host memory exhausted (the module threw 255)"},
      {"other int", [] { throw 7; }, "the module threw the integer 7"},
      {"bad digit", [] { throw ba::non_hex_input() << ba::bad_char('Z'); },
       "not a hexadecimal digit: 'Z'"},
      {"bad byte", [] { throw ba::non_hex_input() << ba::bad_char('\xd6'); },
       "not a hexadecimal digit: byte 0xD6"},
      {"odd digits", [] { throw ba::not_enough_input(); },
       "the hexadecimal digits end inside a pair"},
      {"length", [] { throw std::length_error("too long"); },
       "text too long for the host (too long)"},
      {"heap", [] { throw std::bad_alloc(); }, "out of memory"},
      {"other", [] { throw std::runtime_error("boom"); }, "exception: boom"},
      {"foreign", [] { throw 1.5; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // DescribeException takes an exception_ptr, so each throw is caught and captured first. An
    // empty pointer is never passed here.
    std::exception_ptr error;
    try {
      c.raise();
    } catch (...) {
      error = std::current_exception();
    }
    EXPECT_EQ(vyx::cli::DescribeException(error), c.described);
  }
}

}  // namespace
