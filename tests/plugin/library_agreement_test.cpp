// Calls through the built module whose GB18030 form must give what {fmt} gives for the
// UTF-8 form: codes whose meaning a GB18030 edition changed, characters beyond U+FFFF,
// fills the library reads where a brace stands, and errors that come before any text is
// made, whatever widths follow.
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "tests/plugin/module_fixture.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;

class LibraryAgreementTest : public testing::ModuleTest {
 protected:
  // The text fmt stored, or "length error": one faulty call does not hide the others.
  std::string Outcome(std::vector<ValueCell> arguments) {
    try {
      return Result("fmt", std::move(arguments));
    } catch (const std::length_error&) {
      return "length error";
    }
  }
};

const std::string kZhong = "\xD6\xD0";  // 中
const std::string kU20087 = "\x95\x32\x90\x31";  // beyond U+FFFF: one wide character of four bytes
const std::string kUfe10 = "\xA6\xD9";  // 2022: U+FE10, wide (once private use, narrow)
const std::string kUe816 = "\xFE\x51";  // private use, narrow (once U+20087 in glibc)

TEST_F(LibraryAgreementTest, FieldsGiveTheLibrarysText) {
  struct Case {
    std::string format;
    std::vector<ValueCell> arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[{:.1}]", {host_.Str(kU20087 + "a")}, "[" + kU20087 + "]"},
      {"{:" + kU20087 + ">5}|", {Host::Int(1)}, kU20087 + kU20087 + kU20087 + kU20087 + "1|"},
      {"[{:>3}][{:>3}][{:>3}]", {host_.Str(kUfe10), host_.Str(kUe816), host_.Str(kU20087)},
       "[ " + kUfe10 + "][  " + kUe816 + "][ " + kU20087 + "]"},
      // The library escapes a private-use character under ?.
      {"{:?}", {host_.Str("\xFE\x6C")}, "\"\\ue831\""},
      // After ':' the library reads "}<" as a fill and an alignment.
      {"{:}<5}", {host_.Str("x")}, "x}}}}"},
      {"{:}<5}", {host_.Str(kZhong)}, kZhong + "}}}"},
      // A '0' fill is a blank for an infinity or a NaN.
      {kZhong + "{:0>6}{:0^7}{:0<5}", {Host::Double(HUGE_VAL), Host::Double(NAN), Host::Double(1.5)},
       kZhong + "   inf  nan  1.500"},
  };
  for (const Case& c : cases) {
    std::vector<ValueCell> arguments = {host_.Str(c.format)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Outcome(arguments), c.expected) << c.format;
  }
}

// Fields without a spec, valid or not, give the library's text or message for the same
// values: the module reads such formats on a path of their own.
TEST_F(LibraryAgreementTest, FieldsWithoutSpecGiveTheLibrarysTextOrMessage) {
  VYX_SKIP_UNLESS_FMT9();
  const std::vector<ValueCell> values = {Host::Int(42), Host::Double(3.25), host_.Str("hello"),
                                         Host::Int64(1234567890123)};
  fmt::dynamic_format_arg_store<fmt::format_context> library;
  library.push_back(42);
  library.push_back(3.25);
  library.push_back("hello");
  library.push_back(1234567890123LL);
  for (const std::string format :
       {"{} {} {} {}", "{3}{2}{1}{0}{3}", "{{{}}}", "}}{}{{", "a{0}b{0}c", "{0}", "", "no fields",
        "{}{}{}{}{}", "{4}", "{0}{}", "{}{0}", "{00}", "{01}", "{ }", "{", "}", "x}y", "{1",
        "{}{", "{9999999999}", "{2147483647}", "{-1}", "{0x}", "{:}{}", "{0:}{1:}"}) {
    std::string expected;
    try {
      expected = fmt::vformat(format, library);
    } catch (const fmt::format_error& error) {
      expected = "*** fmt " + format + " error: " + error.what() + " ***";
    }
    std::vector<ValueCell> arguments = {host_.Str(format)};
    arguments.insert(arguments.end(), values.begin(), values.end());
    EXPECT_EQ(Outcome(arguments), expected) << format;
  }
  // A brace that is the second byte of a character is part of it.
  EXPECT_EQ(Outcome({host_.Str("\x81\x7B{}\x81\x7D"), Host::Int(1)}), "\x81\x7B" "1" "\x81\x7D");
  EXPECT_EQ(Outcome({host_.Str("{1}:{0}"), host_.Array({Host::Int(1), host_.Str("a")}), Host::Nil()}),
            "NIL:array(1,\"a\")");
}

// The message is the library's whatever the bytes of the texts, and comes before any
// field is written, however wide.
TEST_F(LibraryAgreementTest, ErrorsAreTheLibrarysAndComeFirst) {
  struct Case {
    std::string format;
    std::vector<ValueCell> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{:^da}", {host_.Str("ab")}, "missing '}' in format string"},
      {"{:^da}", {host_.Str(kZhong + "a")}, "missing '}' in format string"},
      {"{1:e#{}", {Host::Int(65), Host::Int(3)}, "missing '}' in format string"},
      {kZhong + "{1:e#{}", {Host::Int(65), Host::Int(3)}, "missing '}' in format string"},
      {"{:d}{:>1500000000}{:>1500000000}",
       {host_.Str("s"), Host::Int(1), Host::Int(2)},
       "invalid type specifier"},
      {"{:>1500000000}{:>1500000000}", {Host::Int(1)}, "argument not found"},
      {"{:" + kZhong + ">1500000000}{:>1500000000}", {host_.Str("x")}, "argument not found"},
      // '}' is the fill; the library writes the real's field before it finds no '}'.
      {"{:}>{}", {Host::Double(1.5), Host::Int(2147483647)}, "unknown format specifier"},
  };
  for (const Case& c : cases) {
    std::vector<ValueCell> arguments = {host_.Str(c.format)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Outcome(arguments), "*** fmt " + c.format + " error: " + c.message + " ***");
  }
}

// A debug field's width counts the bytes of the library's escaped UTF-8 text (32 for ten
// wide characters in quotes), taken from an argument or from digits alike. At 2^31 - 1
// the same call makes 2,147,483,638 bytes, which fit (the extremes suite runs it).
TEST_F(LibraryAgreementTest, DebugWidthCountsTheEscapedUtf8Bytes) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += kZhong;
  const std::string expected = "\"" + text + "\"" + std::string(1000 - 32, ' ') + "x";
  EXPECT_EQ(Outcome({host_.Str("{:1000?}x"), host_.Str(text)}), expected);
  EXPECT_EQ(Outcome({host_.Str("{:{}?}x"), host_.Str(text), Host::Int(1000)}), expected);
}

// Past its 13 digits a hexadecimal real only gains zeros, which the module writes itself:
// the same text as the library's, padding and the '0' flag included.
TEST_F(LibraryAgreementTest, LongHexadecimalRealsAreTheLibrarysText) {
  VYX_SKIP_UNLESS_FMT9();
  struct Case {
    const char* spec;
    double value;
    int width;
    int precision;
  };
  const Case cases[] = {
      {"{:{}.{}a}", 1.5, 0, 30},          {"{:{}.{}A}", -0.1, 0, 14},
      {"{:0{}.{}a}", -1.5, 60, 20},        {"{:*^{}.{}a}", 4.9e-324, 50, 17},
      {"{:<0{}.{}a}", 1e300, 40, 20},      {"{:+{}.{}a}", 0.0, 3, 40},
      {"{:{}.{}a}", HUGE_VAL, 10, 20},     {"{:0{}.{}a}", -HUGE_VAL, 10, 20},
  };
  for (const Case& c : cases) {
    const std::string expected =
        fmt::format(fmt::runtime(c.spec), c.value, c.width, c.precision);
    EXPECT_EQ(Outcome({host_.Str(c.spec), Host::Double(c.value), Host::Int(c.width),
                       Host::Int(c.precision)}),
              expected)
        << c.spec;
  }
}

// At once: the fields' widths alone pass what a host length counts.
TEST_F(LibraryAgreementTest, TextBeyondTheLimitIsALengthErrorWhateverTheFill) {
  for (const std::string& format : {"{:" + kZhong + ">2147483647}", std::string("{:>2147483647}{}"),
                                   "{:" + kZhong + ">1073741824}{:" + kZhong + ">1073741824}"}) {
    EXPECT_THROW(Call("fmt", {host_.Str(format), Host::Int(1), Host::Int(2)}), std::length_error) << format;
  }
}

}  // namespace
}  // namespace vyx
