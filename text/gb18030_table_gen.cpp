// Build-time generator of the GB18030 tables, read off the system's iconv: the code point
// of every two-byte character and the runs of four-byte characters below U+10000.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr int kFourByteBmpCount = 39420;  // 81 30 81 30 .. 84 31 A4 39

std::uint32_t ToCodePoint(iconv_t cd, const unsigned char* bytes, std::size_t n) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* o = out;
  std::size_t outLeft = sizeof out;
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  std::size_t inLeft = n;
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 4) {
    return kNone;
  }
  std::uint32_t cp;
  std::memcpy(&cp, out, 4);
  return cp;
}

void FourBytes(int linear, unsigned char* b) {
  b[0] = static_cast<unsigned char>(0x81 + linear / 12600);
  b[1] = static_cast<unsigned char>(0x30 + linear / 1260 % 10);
  b[2] = static_cast<unsigned char>(0x81 + linear / 10 % 126);
  b[3] = static_cast<unsigned char>(0x30 + linear % 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  iconv_t cd = iconv_open("UTF-32LE", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open GB18030");
    return 1;
  }
  // Spot checks that this iconv speaks the GB18030 the module is written for.
  const unsigned char zhong[] = {0xD6, 0xD0}, grin[] = {0x94, 0x39, 0xFC, 0x36},
                      last[] = {0xE3, 0x32, 0x9A, 0x35};
  if (ToCodePoint(cd, zhong, 2) != 0x4E2D || ToCodePoint(cd, grin, 4) != 0x1F600 ||
      ToCodePoint(cd, last, 4) != 0x10FFFF) {
    std::fprintf(stderr, "iconv's GB18030 does not map as expected\n");
    return 1;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated from iconv's GB18030 at build time; do not edit.\n");
  std::fprintf(out, "// Code point of each two-byte character, [lead - 0x81][trail - 0x40]; 0: none;\n"
                   "// below 0x80 (no two-byte code point is): 1 + an index into kTwoByteBeyond.\n");
  std::fprintf(out, "constexpr std::uint16_t kTwoByte[126 * 191] = {\n");
  // A few two-byte codes stand for characters beyond U+FFFF: 16 bits hold an index.
  std::vector<std::uint32_t> beyond;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const unsigned char b[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      std::uint32_t cp = trail == 0x7F ? kNone : ToCodePoint(cd, b, 2);
      if (cp != kNone && cp < 0x80) cp = kNone;  // ASCII is never two bytes
      if (cp != kNone && cp > 0xFFFF) {
        beyond.push_back(cp);
        cp = static_cast<std::uint32_t>(beyond.size());
        if (cp >= 0x80) {
          std::fprintf(stderr, "too many two-byte codes beyond U+FFFF\n");
          return 1;
        }
      }
      std::fprintf(out, "%u,", cp == kNone ? 0u : cp);
      if ((trail - 0x40) % 16 == 15) std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr std::uint32_t kTwoByteBeyond[] = {");
  for (const std::uint32_t cp : beyond) std::fprintf(out, "0x%X,", cp);
  std::fprintf(out, "0};\n");
  // Four-byte characters below U+10000 come in runs of consecutive code points.
  struct Run {
    int first, count;
    std::uint32_t codePoint;
  };
  std::vector<Run> runs;
  for (int linear = 0; linear < kFourByteBmpCount; ++linear) {
    unsigned char b[4];
    FourBytes(linear, b);
    const std::uint32_t cp = ToCodePoint(cd, b, 4);
    if (cp == kNone) continue;
    if (!runs.empty() && runs.back().first + runs.back().count == linear &&
        runs.back().codePoint + static_cast<std::uint32_t>(runs.back().count) == cp) {
      ++runs.back().count;
    } else {
      runs.push_back({linear, 1, cp});
    }
  }
  std::fprintf(out, "// Runs of four-byte characters below U+10000: first linear index, count, code point.\n");
  std::fprintf(out, "constexpr FourByteRun kFourByteRuns[] = {\n");
  for (const Run& r : runs) std::fprintf(out, "{%d,%d,0x%X},\n", r.first, r.count, r.codePoint);
  std::fprintf(out, "};\n");
  iconv_close(cd);
  return std::fclose(out) == 0 ? 0 : 1;
}
