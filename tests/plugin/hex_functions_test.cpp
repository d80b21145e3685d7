// hex and unhex through the module's entry.
#include <random>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>

#include "tests/plugin/module_fixture.h"

namespace vyx {
namespace {

using hostsim::Host;
using HexTest = testing::ModuleTest;

// Each case runs twice, as a plain string and as a boxed one followed by an integer, so both
// string forms must give the same digits and cells after the first are not read.
TEST_F(HexTest, EncodesEveryByteAsTwoUpperCaseDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"AB", "4142"},
      {"", ""},
      {"\x7f\x80\xff", "7F80FF"},
      {"\x01\x0a", "010A"},
      {std::string("A\0B", 3), "41"},  // the text ends at its first zero byte
  };
  for (const auto& [text, digits] : cases) {
    EXPECT_EQ(Result("hex", {host_.Str(text)}), digits);
    EXPECT_EQ(Result("hex", {host_.Boxed(text), Host::Int(1)}), digits);  // extra cells ignored
  }
}

// Lower and upper case digits decode alike: 0x4a is 'J' and 0x4B is 'K'.
TEST_F(HexTest, DecodesPairsOfEitherCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"4142", "AB"},
      {"4a4B", "JK"},
      {"", ""},
      {"7f80FF", "\x7f\x80\xff"},
      {"410042", "A"},  // a decoded zero byte ends the stored value
  };
  for (const auto& [digits, text] : cases) EXPECT_EQ(Result("unhex", {host_.Str(digits)}), text);
}

TEST_F(HexTest, DecodingErrorsLeaveAsTheCodecsExceptionsWithNothingStored) {
  struct ErrorCase {
    const char* digits;
    // With 0 the case expects not_enough_input, as for the odd lengths "414" and "4"; otherwise
    // non_hex_input must carry this character through bad_char, for example the space in "41 42".
    char badChar;  // 0: the input ends inside a pair
  };
  for (const ErrorCase& c : {ErrorCase{"414", 0}, ErrorCase{"4G", 'G'}, ErrorCase{"41G", 'G'},
                             ErrorCase{"G1", 'G'}, ErrorCase{"41 42", ' '}, ErrorCase{"4", 0}}) {
    SCOPED_TRACE(c.digits);
    ValueCell result = Host::Nil();
    ValueCell argument = host_.Str(c.digits);
    try {
      module_->Find("unhex")(&host_, &argument, 1, &result);
      // Reached only if unhex returns normally, which no case here may do.
      ADD_FAILURE() << "no exception";
    } catch (const boost::algorithm::non_hex_input& error) {
      const char* bad = boost::get_error_info<boost::algorithm::bad_char>(error);
      ASSERT_NE(bad, nullptr);
      EXPECT_EQ(*bad, c.badChar);
    } catch (const boost::algorithm::not_enough_input&) {
      EXPECT_EQ(c.badChar, 0);
    }
    // Checked after either exception: a failed decode must leave the result cell Nil.
    EXPECT_EQ(KindOf(result), ValueKind::Nil);
  }
}

TEST_F(HexTest, RoundTripsAnyTextWithoutZeroBytes) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string text(random() % 300, '\0');
    // Bytes are drawn from 1 to 255, since a zero byte would end the text and the round trip would
    // lose the rest.
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    const std::string digits = Result("hex", {host_.Str(text)});
    // Two digits per byte: 150 bytes give 300 digits.
    EXPECT_EQ(digits.size(), 2 * text.size());
    EXPECT_EQ(Result("unhex", {host_.Str(digits)}), text);
  }
}

TEST_F(HexTest, RejectsMissingOrNonTextArgumentsWithoutStoring) {
  for (const char* name : {"hex", "unhex"}) {
    for (const std::vector<ValueCell>& arguments :
         {std::vector<ValueCell>{}, {Host::Int(41)}, {Host::Nil()}, {host_.Wide(u"41")}}) {
      const auto call = Call(name, arguments);
      EXPECT_EQ(call.code, 0) << name;
      EXPECT_FALSE(call.stored()) << name;
    }
  }
}

}  // namespace
}  // namespace vyx
