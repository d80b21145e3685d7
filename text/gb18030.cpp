// GB 18030-2022 units: two-byte codes by table, four-byte ones by runs and arithmetic.
#include "text/gb18030.h"

#include <algorithm>
#include <iterator>

namespace vyx::gb18030 {
namespace {

// A slice of kTwoByte starting at index first, holding count entries that ascend by code point.
struct TwoByteRun {
  std::uint16_t first;
  std::uint16_t count;
};

// count consecutive linear indices from first, mapped to consecutive BMP code points from
// codePoint.
struct FourByteRun {
  std::uint16_t first;
  std::uint16_t count;
  std::uint16_t codePoint;
};

#include "text/gb18030_table.inc"

// (0x90 - 0x81) * 10 * 126 * 10 = 189000.
constexpr int kSupplementaryFirst = 189000;  // linear index of 90 30 81 30, U+10000

bool IsDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

// Trail bytes run 0x40..0xFE without 0x7F, 190 per lead: 81 40 is 0, 81 80 is 63, and FE FE is
// 23939, the last of 126 * 190.
int TwoByteIndex(unsigned char lead, unsigned char trail) {
  return (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F);
}

std::uint32_t FourByteCodePoint(const unsigned char* p) {
  // For example, E3 32 9A 35 gives ((98 * 10 + 2) * 126 + 25) * 10 + 5 = 1237575, which is offset
  // 0xFFFFF, or U+10FFFF. Any index past that has no character.
  const int linear = (((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
  if (linear >= kSupplementaryFirst) {
    const int offset = linear - kSupplementaryFirst;
    return offset <= 0xFFFFF ? static_cast<std::uint32_t>(0x10000 + offset) : kNoCharacter;
  }
  // The search takes the last run starting at or before linear; an index before the first run or
  // in a gap between runs has no character.
  const auto* run = std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), linear,
                                     [](int l, const FourByteRun& r) { return l < r.first; });
  if (run == std::begin(kFourByteRuns)) return kNoCharacter;
  --run;
  if (linear >= run->first + run->count) return kNoCharacter;
  return run->codePoint + static_cast<std::uint32_t>(linear - run->first);
}

int WriteFourByte(int linear, unsigned char* out) {
  // This reverses the linear formula: each first byte spans 12600 = 10 * 126 * 10 codes, and each
  // second byte spans 1260.
  out[3] = static_cast<unsigned char>(0x30 + linear % 10);
  out[2] = static_cast<unsigned char>(0x81 + linear / 10 % 126);
  out[1] = static_cast<unsigned char>(0x30 + linear / 1260 % 10);
  out[0] = static_cast<unsigned char>(0x81 + linear / 12600);
  return 4;
}

// The index of the two-byte code of cp, or -1 when cp has none.
int TwoByteIndexOf(std::uint32_t cp) {
  // Runs are ordered by their first code point, so only the last run starting at or below cp can
  // hold it. Any other code point is looked up in kTwoByteOthers, a list of indices sorted by code
  // point.
  const auto* run = std::upper_bound(std::begin(kTwoByteRuns), std::end(kTwoByteRuns), cp,
                                     [](std::uint32_t c, const TwoByteRun& r) { return c < kTwoByte[r.first]; });
  if (run != std::begin(kTwoByteRuns)) {
    --run;
    const std::uint16_t* first = kTwoByte + run->first;
    const std::uint16_t* found = std::lower_bound(first, first + run->count, cp);
    if (found != first + run->count && *found == cp) return static_cast<int>(found - kTwoByte);
  }
  const auto* other = std::lower_bound(std::begin(kTwoByteOthers), std::end(kTwoByteOthers), cp,
                                       [](std::uint16_t index, std::uint32_t c) { return kTwoByte[index] < c; });
  if (other != std::end(kTwoByteOthers) && kTwoByte[*other] == cp) return *other;
  return -1;
}

}  // namespace

// A two-byte trail settles the unit at once, while a digit trail needs digit, lead, digit. A
// cut-off sequence or an unmapped four-byte code uses up one byte as kNoCharacter.
Unit LeadUnit(const unsigned char* p, const unsigned char* end) {
  const std::ptrdiff_t left = end - p;
  if (left >= 2) {
    const unsigned char trail = p[1];
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) {
      return {2, kTwoByte[TwoByteIndex(p[0], trail)]};
    }
    if (left >= 4 && IsDigit(trail) && IsLead(p[2]) && IsDigit(p[3])) {
      const std::uint32_t cp = FourByteCodePoint(p);
      if (cp != kNoCharacter) return {4, cp};
    }
  }
  return {1, kNoCharacter};
}

int Encode(std::uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp >= 0x10000) {
    return cp <= 0x10FFFF ? WriteFourByte(kSupplementaryFirst + static_cast<int>(cp - 0x10000), out) : 0;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  const int index = TwoByteIndexOf(cp);
  if (index >= 0) {
    out[0] = static_cast<unsigned char>(0x81 + index / 190);
    const int trail = index % 190;
    // Adding one from trail 0x3F onward skips 0x7F, so index 63 gives 81 80.
    out[1] = static_cast<unsigned char>(0x40 + trail + (trail >= 0x3F));
    return 2;
  }
  // Every other BMP character has a four-byte code (the table's generator checks that).
  const auto* byCodePoint =
      std::upper_bound(std::begin(kFourByteRunsByCodePoint), std::end(kFourByteRunsByCodePoint), cp,
                       [](std::uint32_t c, std::uint8_t run) { return c < kFourByteRuns[run].codePoint; });
  const FourByteRun& run = kFourByteRuns[*(byCodePoint - 1)];
  return WriteFourByte(run.first + static_cast<int>(cp - run.codePoint), out);
}

bool AppendUtf16(const char16_t* units, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. On false, out keeps whatever
      // bytes were appended before the bad unit.
      if (cp > 0xDBFF || i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(Encode(cp, bytes)));
  }
  return true;
}

}  // namespace vyx::gb18030
