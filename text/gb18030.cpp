// GB18030 units: two-byte characters by table, four-byte ones by runs and arithmetic.
#include "text/gb18030.h"

#include <algorithm>
#include <iterator>

namespace vyx::gb18030 {
namespace {

struct FourByteRun {
  int first;
  int count;
  std::uint32_t codePoint;
};

#include "gb18030_table.inc"

constexpr int kSupplementaryFirst = 189000;  // linear index of 90 30 81 30, U+10000

bool IsDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

std::uint32_t FourByteCodePoint(const unsigned char* p) {
  const int linear = (((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
  if (linear >= kSupplementaryFirst) {
    const int offset = linear - kSupplementaryFirst;
    return offset <= 0xFFFFF ? static_cast<std::uint32_t>(0x10000 + offset) : kNoCharacter;
  }
  const auto* run = std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), linear,
                                     [](int l, const FourByteRun& r) { return l < r.first; });
  if (run == std::begin(kFourByteRuns)) return kNoCharacter;
  --run;
  if (linear >= run->first + run->count) return kNoCharacter;
  return run->codePoint + static_cast<std::uint32_t>(linear - run->first);
}

}  // namespace

Unit LeadUnit(const unsigned char* p, const unsigned char* end) {
  const std::ptrdiff_t left = end - p;
  if (left >= 2) {
    const unsigned char trail = p[1];
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) {
      const std::uint32_t cp = kTwoByte[(p[0] - 0x81) * 191 + (trail - 0x40)];
      if (cp >= 0x80) return {2, cp};
      return cp != 0 ? Unit{2, kTwoByteBeyond[cp - 1]} : Unit{1, kNoCharacter};
    }
    if (left >= 4 && IsDigit(trail) && IsLead(p[2]) && IsDigit(p[3])) {
      const std::uint32_t cp = FourByteCodePoint(p);
      if (cp != kNoCharacter) return {4, cp};
    }
  }
  return {1, kNoCharacter};
}

}  // namespace vyx::gb18030
