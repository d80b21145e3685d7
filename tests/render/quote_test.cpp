// String literal quoting: escapes, lead-byte pairs, counts, UTF-16 conversion.
#include "render/quote.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/text_buffer.h"
#include "tests/render/quote_rule.h"

namespace vyx {
namespace {

// The literal as the module writes it into a buffer, checked against the other two ways
// it writes one: in place, and by the rule alone.
std::string Quoted(const char* bytes, std::int32_t count) {
  TextBuffer buffer;
  AppendQuotedBytes(buffer, bytes, count);
  const std::size_t n = ByteCount(bytes, count);
  std::vector<char> room(QuotedRoom(n));
  EXPECT_EQ(std::string(room.data(), WriteQuoted(room.data(), bytes, n)), buffer.view());
  EXPECT_EQ(testing::QuotedByRule(bytes, n), buffer.view());
  return std::string(buffer.view());
}

std::string QuotedWide(const char16_t* units, std::int32_t count) {
  TextBuffer buffer;
  AppendQuotedWide(buffer, units, count);
  return std::string(buffer.view());
}

struct QuoteCase {
  std::string bytes;
  std::int32_t count;  // -2: the exact size of bytes
  std::string quoted;
};

TEST(QuoteBytesEscapes, Table) {
  const QuoteCase cases[] = {
      {"", -2, R"("")"},
      {std::string("\0\a\b\t\n\v\f\r", 8), -2, R"("\0\a\b\t\n\v\f\r")"},
      {"\"'\\", -2, R"("\"\'\\")"},
      {"\x01\x1b\x1f", -2, R"("\x01\x1b\x1f")"},
      {"\x7f\xff ~", -2, "\"\x7f\xff ~\""},             // copied as they are
      {"\xb0\x5c", -2, "\"\xb0\x5c\""},                 // trail byte 0x5C is no backslash
      {"\x5c", -2, R"("\\")"},
      {"a\xb0", -2, "\"a\xb0\""},                       // lead byte at the very end
      {"\x81\x22", -2, "\"\x81\\\"\""},                 // a quote is no trail byte
      {"\x81\x7f\x5c", -2, "\"\x81\x7f\\\\\""},         // 0x7F neither
      {"\x81\x39\x81\x30", -2, "\"\x81\x39\x81\x30\""},  // four-byte form: two pairs
      {"\xfe\xfe\x5c", -2, "\"\xfe\xfe\\\\\""},         // a pair then a lone backslash
      {"\xff\x5c", -2, "\"\xff\\\\\""},                  // 0xFF leads nothing
      {std::string("a\0b", 3), -2, R"("a\0b")"},        // a positive count runs past zeros
      {std::string("a\0b", 3), 0, R"("a")"},            // 0 stops at the first zero
      {"abc", 2, R"("ab")"},
      {"abc", -1, R"("")"},                             // negative: empty
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const auto count = c.count == -2 ? static_cast<std::int32_t>(c.bytes.size()) : c.count;
    EXPECT_EQ(Quoted(c.bytes.data(), count), c.quoted);
  }
  EXPECT_EQ(Quoted(nullptr, 5), "\"\"");
  EXPECT_EQ(QuotedWide(nullptr, 5), "L\"\"");
}

// The vector path against the rule, over bytes that take every branch, at lengths
// around the 16-byte steps; the input sits in a block of exactly its size, so the
// sanitizer builds catch a read past it, and the room past QuotedRoom stays untouched.
// quote_fallback_tests runs this again where the rule is all there is.
TEST(WriteQuoted, MatchesTheRuleAndKeepsToItsRoom) {
  const unsigned char alphabet[] = {'a', ' ', '~', '"', '\\', '\'', 0x00, 0x1b, '\n', 0x7f,
                                    0x80, 0x81, 0xfe, 0xff, 0x40, 0x30, 0x39, 0x5c};
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = random() % 70;
    const bool plainMostly = round % 2 == 0;
    std::unique_ptr<char[]> bytes(new char[n + 1]);
    bytes[n] = '\0';  // host texts end in a zero; a count of 0 measures up to it
    for (std::size_t i = 0; i < n; ++i) {
      bytes[i] = static_cast<char>(plainMostly && random() % 8 != 0
                                       ? 'a' + random() % 26
                                       : alphabet[random() % sizeof alphabet]);
    }
    const std::string expected = testing::QuotedByRule(bytes.get(), n);
    std::vector<char> out(QuotedRoom(n) + 32, '#');
    const char* begin = out.data();
    const char* end = WriteQuoted(out.data(), bytes.get(), n);
    ASSERT_EQ(std::string(begin, end), expected) << round;
    ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(QuotedRoom(n)), out.end(),
                            [](char c) { return c == '#'; }))
        << round;
    TextBuffer buffer;
    buffer.Append("x=", 2);
    AppendQuotedBytes(buffer, bytes.get(), static_cast<std::int32_t>(n));
    ASSERT_EQ(buffer.view(), "x=" + expected);
  }
}

// A buffer takes long texts a piece at a time, each escaped in place where the block has
// room for its worst case and through a scratch area otherwise: a lead byte at the end of
// a piece keeps the byte after it, which starts the next piece, either way.
TEST(AppendQuotedBytes, LongTextsAcrossPieces) {
  for (const bool roomy : {false, true}) {
    for (const std::size_t at : {4094u, 4095u, 4096u, 8191u}) {
      SCOPED_TRACE(::testing::Message() << (roomy ? "in place, " : "from empty, ") << at);
      std::string text(9000, 'a');
      text[at] = '\x81';
      text[at + 1] = '\x5c';  // its second byte, no backslash
      text[at + 2] = '\x5c';  // a backslash
      TextBuffer buffer;
      if (roomy) buffer.Reserve(1 << 16);
      AppendQuotedBytes(buffer, text.data(), static_cast<std::int32_t>(text.size()));
      const std::string expected = "\"" + text.substr(0, at + 2) + "\\\\" + text.substr(at + 3) + "\"";
      EXPECT_EQ(buffer.view(), expected);
      EXPECT_EQ(buffer.capacity(), roomy ? 1u << 16 : 16384u);  // 9003 bytes: no larger block
    }
  }
}

TEST(QuoteWideString, ConvertsToGb18030) {
  struct WideCase {
    std::u16string units;
    std::int32_t count;
    std::string quoted;
  };
  const WideCase cases[] = {
      {u"abc", 3, "L\"abc\""},
      {u"\u4e2d\u6587", 2, "L\"\xd6\xd0\xce\xc4\""},               // two-byte characters
      {u"\U00020000", 2, "L\"\x95\x32\x82\x36\""},                 // four-byte character
      {u"\u20ac", 1, "L\"\xa2\xe3\""},                             // euro sign
      // GB 18030-2022: U+20087 has four bytes, U+E816 is FE 51, U+FE10 is A6 D9.
      {u"\U00020087\ue816\ufe10", 4, "L\"\x95\x32\x90\x31\xfe\x51\xa6\xd9\""},
      {u"\u5f20\u0022", 2, "L\"\xd5\xc5\\\"\""},                   // escapes after conversion
      {std::u16string(u"a\0b", 3), 3, "L\"a\\0b\""},               // zero unit escaped
      {std::u16string(u"a\0b", 3), 0, "L\"a\""},                   // count 0 stops at zero
      {u"", 0, "L\"\""},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.quoted));
    EXPECT_EQ(QuotedWide(c.units.c_str(), c.count), c.quoted);
  }
}

TEST(QuoteWideString, UnpairedSurrogateFallsBackWholeToTheLocaleCodeset) {
  // The process keeps the "C" locale: ASCII, "?" for every unit it cannot map.
  const std::u16string units = u"a\xd800\u4e2d";
  EXPECT_EQ(WideToMultiByte(units.data(), 3), "a??");
  EXPECT_EQ(QuotedWide(units.data(), 3), "L\"a??\"");
}

}  // namespace
}  // namespace vyx
