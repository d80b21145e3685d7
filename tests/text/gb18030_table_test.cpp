// The module's GB18030 mapping is GB 18030-2022's: the codes the 2022 edition changed, the
// ones the 2005 edition made private use, the edges of each form, and every code point
// through the encoder and back.
#include <gtest/gtest.h>

#include <string>

#include "text/gb18030.h"

namespace vyx::gb18030 {
namespace {

struct Mapping {
  const char* bytes;
  std::uint32_t codePoint;
};

Unit Decode(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return NextUnit(p, p + bytes.size());
}

std::string Encoded(std::uint32_t cp) {
  unsigned char out[4];
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(Encode(cp, out)));
}

TEST(Gb18030Table, StandardMappingsBothWays) {
  const Mapping cases[] = {
      // Single bytes.
      {"\x01", 0x01}, {"\x7F", 0x7F},
      // The 2022 edition's changes: vertical forms out of private use...
      {"\xA6\xD9", 0xFE10}, {"\xA6\xDA", 0xFE12}, {"\xA6\xDB", 0xFE11}, {"\xA6\xDC", 0xFE13},
      {"\xA6\xDD", 0xFE14}, {"\xA6\xDE", 0xFE15}, {"\xA6\xDF", 0xFE16}, {"\xA6\xEC", 0xFE17},
      {"\xA6\xED", 0xFE18}, {"\xA6\xF3", 0xFE19},
      // ...and ideographs, whose 2005 codes now hold the private-use code points.
      {"\xFE\x59", 0x9FB4}, {"\xFE\x61", 0x9FB5}, {"\xFE\x66", 0x9FB6}, {"\xFE\x67", 0x9FB7},
      {"\xFE\x6D", 0x9FB8}, {"\xFE\x7E", 0x9FB9}, {"\xFE\x90", 0x9FBA}, {"\xFE\xA0", 0x9FBB},
      {"\x84\x31\x82\x36", 0xE78D}, {"\x84\x31\x83\x35", 0xE796},
      {"\x82\x35\x90\x37", 0xE81E}, {"\x82\x35\x91\x34", 0xE864},
      // Private use since 2005, where glibc 2.36 still read characters beyond U+FFFF.
      {"\xFE\x51", 0xE816}, {"\xFE\x52", 0xE817}, {"\xFE\x53", 0xE818}, {"\xFE\x6C", 0xE831},
      {"\xFE\x76", 0xE83B}, {"\xFE\x91", 0xE855},
      // Two-byte edges and landmarks.
      {"\x81\x40", 0x4E02}, {"\xFE\xFE", 0xE4C5}, {"\x81\x80", 0x4E90}, {"\xA1\xA1", 0x3000},
      {"\xA2\xE3", 0x20AC}, {"\xA8\xBC", 0x1E3F}, {"\xA3\xA0", 0xE5E5}, {"\xD6\xD0", 0x4E2D},
      // Four-byte codes below U+10000: the first and last, and around single-code runs.
      {"\x81\x30\x81\x30", 0x80}, {"\x81\x30\x84\x36", 0xA5}, {"\x81\x35\xF4\x37", 0xE7C7},
      {"\x82\x35\x87\x38", 0x4DB5}, {"\x84\x31\xA4\x38", 0xFFFE}, {"\x84\x31\xA4\x39", 0xFFFF},
      // Beyond: arithmetic from 90 30 81 30.
      {"\x90\x30\x81\x30", 0x10000}, {"\x94\x39\xFC\x36", 0x1F600},
      {"\x95\x32\x90\x31", 0x20087}, {"\xE3\x32\x9A\x35", 0x10FFFF},
  };
  for (const Mapping& m : cases) {
    const std::string bytes = m.bytes;
    SCOPED_TRACE(::testing::Message() << std::hex << "U+" << m.codePoint);
    const Unit unit = Decode(bytes);
    EXPECT_EQ(unit.length, bytes.size());
    EXPECT_EQ(unit.codePoint, m.codePoint);
    EXPECT_EQ(Encoded(m.codePoint), bytes);
  }
  EXPECT_EQ(Decode(std::string(1, '\0')).codePoint, 0u);
  EXPECT_EQ(Encoded(0), std::string(1, '\0'));
}

TEST(Gb18030Table, BytesThatStartNoCharacter) {
  const char* const cases[] = {
      "\x80", "\xFF", "\x81", "\xFE", "\x81\x7F", "\x81\xFF", "\x81\x30", "\x81\x30\x81",
      "\x81\x30\x81\x2F", "\x81\x30\x7F\x30", "\x81\x30\xFF\x30", "\x81\x3A\x81\x30",
      "\x84\x31\xA5\x30",  // just past U+FFFF's code
      "\x8F\x39\xFE\x39",  // just before U+10000's
      "\xE3\x32\x9A\x36",  // just past U+10FFFF's
      "\xFE\x39\xFE\x39",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c)));
    const Unit unit = Decode(c);
    EXPECT_EQ(unit.length, 1u);
    EXPECT_EQ(unit.codePoint, kNoCharacter);
  }
  for (const std::uint32_t cp : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    unsigned char out[4];
    EXPECT_EQ(Encode(cp, out), 0) << std::hex << cp;
  }
}

// Every code point has one code and every code one code point: the encoder's searches
// and the decoder's table agree everywhere, not only at the cases above.
TEST(Gb18030Table, EveryCodePointRoundTrips) {
  int twoByte = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    unsigned char out[4];
    const int n = Encode(cp, out);
    twoByte += n == 2;
    ASSERT_EQ(n, cp < 0x80 ? 1 : cp >= 0x10000 || n != 2 ? 4 : 2) << std::hex << cp;
    const Unit unit = NextUnit(out, out + n);
    ASSERT_EQ(unit.codePoint, cp) << std::hex << cp;
    ASSERT_EQ(unit.length, static_cast<std::uint32_t>(n)) << std::hex << cp;
  }
  EXPECT_EQ(twoByte, 126 * 190);  // so every two-byte code is some code point's
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      const Unit unit = NextUnit(in, in + 2);
      ASSERT_EQ(unit.length, 2u) << std::hex << lead << " " << trail;
      ASSERT_EQ(Encoded(unit.codePoint), std::string(reinterpret_cast<const char*>(in), 2));
    }
  }
}

}  // namespace
}  // namespace vyx::gb18030
