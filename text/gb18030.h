// GB18030 characters of host text: where each one ends, its code point, its columns. The
// mapping is GB 18030-2022's, from the table in text/gb18030_table.inc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vyx::gb18030 {

// The code point of a unit that is no character: a byte of its own (0x80, 0xFF, a lead
// byte without a valid continuation), written back unchanged.
constexpr std::uint32_t kNoCharacter = 0xFFFFFFFF;

struct Unit {
  std::uint32_t length;     // 1, 2 or 4 bytes
  std::uint32_t codePoint;  // kNoCharacter for a byte that is no character
};

// Bytes by their place in a character: a lead byte, and a byte that may follow one (the
// second of two bytes, or a digit that starts a four-byte form). Byte-level rules that
// need no table (the quoting of a string) read characters by these alone.
constexpr bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsTrail(unsigned char b) {
  return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The unit that starts at a lead byte (0x81..0xFE), p < end.
Unit LeadUnit(const unsigned char* p, const unsigned char* end);

// Writes the GB18030 code of a code point to out (room for 4 bytes); returns its length,
// or 0 for a surrogate or a value past U+10FFFF, which have none.
int Encode(std::uint32_t cp, unsigned char* out);

// Appends the GB18030 form of UTF-16 units to out; false, with out unfinished, at a lone
// surrogate, which GB18030 cannot take.
bool AppendUtf16(const char16_t* units, std::size_t count, std::string& out);

// The unit that starts at p, p < end: an ASCII byte, a valid two- or four-byte character,
// or a single byte of its own.
inline Unit NextUnit(const unsigned char* p, const unsigned char* end) {
  if (*p < 0x80) return {1, *p};
  if (*p == 0x80 || *p == 0xFF) return {1, kNoCharacter};
  return LeadUnit(p, end);
}

// Display columns of a code point as {fmt} counts them: 2 for the East Asian wide ranges
// and the emoji blocks, 1 for everything else (a byte that is no character included).
constexpr int Columns(std::uint32_t cp) {
  return 1 + (cp >= 0x1100 && cp != kNoCharacter &&
              (cp <= 0x115f || cp == 0x2329 || cp == 0x232a ||
               (cp >= 0x2e80 && cp <= 0xa4cf && cp != 0x303f) || (cp >= 0xac00 && cp <= 0xd7a3) ||
               (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe10 && cp <= 0xfe19) ||
               (cp >= 0xfe30 && cp <= 0xfe6f) || (cp >= 0xff00 && cp <= 0xff60) ||
               (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x20000 && cp <= 0x2fffd) ||
               (cp >= 0x30000 && cp <= 0x3fffd) || (cp >= 0x1f300 && cp <= 0x1f64f) ||
               (cp >= 0x1f900 && cp <= 0x1f9ff)));
}

// Writes the UTF-8 form of a code point below 0x110000 to out; returns its length.
inline int EncodeUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The code point of the UTF-8 character at p, p < end, and its length in length; length
// 0 when the bytes there start no character (overlong forms and surrogates included).
inline std::uint32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, int& length) {
  const unsigned char b = *p;
  length = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (length == 0 || end - p < length) return length = 0;
  if (length == 1) return b;
  std::uint32_t cp = b & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return length = 0;
    cp = cp << 6 | (p[k] & 0x3Fu);
  }
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return length = 0;
  return cp;
}

// True when some byte of the text is 0x80 or above: only then can it hold a character
// of more than one byte.
inline bool HasHighByte(const char* text, std::size_t size) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, text + i, 32);
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) return true;
  }
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text + i, 8);
    if ((w & kHigh) != 0) return true;
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

}  // namespace vyx::gb18030
