// hex and unhex through the entry against Boost's codec: same digits, same bytes, and on
// bad input the same exception with the same character.
#include <functional>
#include <iterator>
#include <random>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>

#include "tests/plugin/module_fixture.h"

namespace vyx {
namespace {

using HexFastPath = testing::ModuleTest;

// What a call ended with: the stored text, or the error and its character.
std::string Outcome(const std::function<std::string()>& run) {
  try {
    return "text:" + run();
  } catch (const boost::algorithm::non_hex_input& error) {
    const char* bad = boost::get_error_info<boost::algorithm::bad_char>(error);
    return bad == nullptr ? "non_hex_input without a character"
                          : "non_hex_input:" + std::to_string(static_cast<unsigned char>(*bad));
  } catch (const boost::algorithm::not_enough_input&) {
    return "not_enough_input";
  }
}

TEST_F(HexFastPath, EncodesLikeBoost) {
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    std::string text(random() % 100, '\0');  // lengths around the 16-byte blocks
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    std::string expected;
    boost::algorithm::hex(text, std::back_inserter(expected));
    ASSERT_EQ(Result("hex", {host_.Str(text)}), expected);
  }
}

TEST_F(HexFastPath, DecodesAndFailsLikeBoost) {
  std::mt19937 random(6);
  const std::string digits = "0123456789abcdefABCDEF";
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 300, '0');  // past two 128-character blocks
    for (char& c : text) c = digits[random() % digits.size()];
    const int faults = static_cast<int>(random() % 3);  // none, one or two bad characters
    for (int f = 0; f < faults && !text.empty(); ++f) {
      text[random() % text.size()] = static_cast<char>(1 + random() % 255);
    }
    SCOPED_TRACE(text);
    const std::string expected = Outcome([&] {
      std::string bytes;
      boost::algorithm::unhex(text, std::back_inserter(bytes));
      return bytes.substr(0, bytes.find('\0'));  // the store ends at a zero byte
    });
    ValueCell argument = host_.Str(text);
    ValueCell result = hostsim::Host::Nil();
    const std::string actual = Outcome([&] {
      EXPECT_EQ(module_->Find("unhex")(&host_, &argument, 1, &result), 1);
      return hostsim::Host::Text(result);
    });
    ASSERT_EQ(actual, expected);
    if (expected.rfind("text:", 0) != 0) {
      ASSERT_EQ(KindOf(result), ValueKind::Nil);
    }
  }
}

// The host's length counts past a zero byte; the text still ends there, whatever follows.
TEST_F(HexFastPath, TextsEndAtAZeroByteInsideTheHostLength) {
  std::mt19937 random(8);
  for (const std::size_t n :
       {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 300}) {
    SCOPED_TRACE(n);
    std::string digits(n + 40, '0');
    for (char& c : digits) c = "0123456789abcdefABCDEF"[random() % 22];
    digits[n] = '\0';
    digits[n + 1] = 'G';  // no error: past the end of the text
    const std::string text = digits.substr(0, n);
    const std::string expected = Outcome([&] {
      std::string bytes;
      boost::algorithm::unhex(text, std::back_inserter(bytes));
      return bytes.substr(0, bytes.find('\0'));
    });
    for (const ValueCell& cell : {host_.Str(digits), host_.Boxed(digits)}) {
      ValueCell argument = cell;
      ValueCell result = hostsim::Host::Nil();
      EXPECT_EQ(Outcome([&] {
                  module_->Find("unhex")(&host_, &argument, 1, &result);
                  return hostsim::Host::Text(result);
                }),
                expected);
    }
    std::string bytes(n + 40, '\0');
    for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
    bytes[n] = '\0';
    std::string hexDigits;
    boost::algorithm::hex(bytes.substr(0, n), std::back_inserter(hexDigits));
    EXPECT_EQ(Result("hex", {host_.Str(bytes)}), hexDigits);
    EXPECT_EQ(Result("hex", {host_.Boxed(bytes)}), hexDigits);
  }
}

}  // namespace
}  // namespace vyx
