// Writes text/gb18030_table.inc from a glibc GB18030 charmap (tools/gen-gb18030-table.sh
// runs it): the code point of every two-byte code, the two-byte codes in code point order
// for encoding, and the runs of four-byte codes below U+10000. It refuses a charmap that
// is not the 2022 edition's or does not map BMP and GB18030 one to one, so the table the
// module carries is the standard's whatever charmap is handed to it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTwoByteCount = 126 * 190;        // leads 81..FE, trails 40..7E and 80..FE
constexpr int kFourByteBmpCount = 39420;        // 81 30 81 30 .. 84 31 A4 39
constexpr int kSupplementaryFirst = 189000;     // 90 30 81 30, U+10000
// A run of two-byte codes rising in code point is searched in place when it is at least
// this long and its neighbours are at most kRunGap apart; the rest are listed one by one.
constexpr int kRunMinimum = 64;
constexpr std::uint32_t kRunGap = 64;

int TwoByteIndex(int lead, int trail) { return (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F); }

int FourByteLinear(const std::vector<int>& b) {
  return (((b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
}

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "gb18030_table_gen: " << why << "\n";
  std::exit(1);
}

struct Charmap {
  std::vector<std::uint32_t> twoByte = std::vector<std::uint32_t>(kTwoByteCount, 0);
  std::map<int, std::uint32_t> fourByte;  // linear index -> code point
  std::vector<int> singleByte;            // code points given one byte
};

// "<U4E02>" or "<U00020000>..<U00020003>", then "/x95/x32/x82/x36": a range counts up in
// its last byte, as glibc's charmaps write them.
void ReadLine(const std::string& line, Charmap& map) {
  std::uint32_t first = 0, last = 0;
  char bytesText[64] = {};
  if (std::sscanf(line.c_str(), "<U%x>..<U%x> %63s", &first, &last, bytesText) != 3) {
    if (std::sscanf(line.c_str(), "<U%x> %63s", &first, bytesText) != 2) Fail("unread line: " + line);
    last = first;
  }
  std::vector<int> bytes;
  for (const char* p = bytesText; *p != '\0';) {
    unsigned value = 0;
    int used = 0;
    if (std::sscanf(p, "/x%2x%n", &value, &used) != 1) Fail("unread bytes: " + line);
    bytes.push_back(static_cast<int>(value));
    p += used;
  }
  for (std::uint32_t cp = first; cp <= last; ++cp) {
    const int step = static_cast<int>(cp - first);
    if (bytes.size() == 1 && step == 0) {
      if (bytes[0] != static_cast<int>(cp)) Fail("single byte not ASCII: " + line);
      if (std::find(map.singleByte.begin(), map.singleByte.end(), bytes[0]) == map.singleByte.end()) {
        map.singleByte.push_back(bytes[0]);
      }
    } else if (bytes.size() == 2 && step == 0) {
      const int lead = bytes[0], trail = bytes[1];
      if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) Fail("bad two-byte code: " + line);
      std::uint32_t& slot = map.twoByte[static_cast<std::size_t>(TwoByteIndex(lead, trail))];
      if (slot != 0 && slot != cp) Fail("two-byte code twice: " + line);
      slot = cp;
    } else if (bytes.size() == 4) {
      const int linear = FourByteLinear(bytes) + step;
      // The charmap repeats a few lines word for word; only a second meaning is wrong.
      if (map.fourByte.emplace(linear, cp).first->second != cp) Fail("four-byte code twice: " + line);
    } else {
      Fail("unexpected line: " + line);
    }
  }
}

Charmap Read(std::istream& in) {
  Charmap map;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("<escape_char>", 0) == 0 && line.find('/') == std::string::npos) Fail("escape is not /");
    if (line == "CHARMAP") inside = true;
    else if (line == "END CHARMAP") inside = false;
    else if (inside && line.rfind("<U", 0) == 0) ReadLine(line, map);
  }
  return map;
}

// The mapping must be the standard's: every code one character, every character of the
// BMP one code, the supplementary planes by arithmetic, and the 2022 edition's changes.
void Check(const Charmap& map) {
  if (map.singleByte.size() != 0x80) Fail("not every ASCII byte is mapped");
  std::vector<int> seen(0x10000, 0);
  for (int b : map.singleByte) ++seen[static_cast<std::size_t>(b)];
  for (std::uint32_t cp : map.twoByte) {
    if (cp == 0) Fail("a two-byte code has no character");
    if (cp < 0x80 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("two-byte code outside the BMP");
    ++seen[cp];
  }
  for (const auto& [linear, cp] : map.fourByte) {
    if (linear < kFourByteBmpCount) {
      if (cp > 0xFFFF) Fail("four-byte BMP code beyond U+FFFF");
      ++seen[cp];
    } else if (linear < kSupplementaryFirst ||
               cp != 0x10000 + static_cast<std::uint32_t>(linear - kSupplementaryFirst)) {
      Fail("four-byte code off the supplementary arithmetic");
    }
  }
  for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (seen[cp] != (surrogate ? 0 : 1)) Fail("BMP not mapped one to one");
  }
  struct Pair {
    int lead, trail;
    std::uint32_t cp;
  };
  // GB 18030-2022's changes, and the six codes the 2005 edition already made private use.
  const Pair edition[] = {
      {0xA6, 0xD9, 0xFE10}, {0xA6, 0xDA, 0xFE12}, {0xA6, 0xDB, 0xFE11}, {0xA6, 0xDC, 0xFE13},
      {0xA6, 0xDD, 0xFE14}, {0xA6, 0xDE, 0xFE15}, {0xA6, 0xDF, 0xFE16}, {0xA6, 0xEC, 0xFE17},
      {0xA6, 0xED, 0xFE18}, {0xA6, 0xF3, 0xFE19}, {0xFE, 0x59, 0x9FB4}, {0xFE, 0x61, 0x9FB5},
      {0xFE, 0x66, 0x9FB6}, {0xFE, 0x67, 0x9FB7}, {0xFE, 0x6D, 0x9FB8}, {0xFE, 0x7E, 0x9FB9},
      {0xFE, 0x90, 0x9FBA}, {0xFE, 0xA0, 0x9FBB}, {0xFE, 0x51, 0xE816}, {0xFE, 0x52, 0xE817},
      {0xFE, 0x53, 0xE818}, {0xFE, 0x6C, 0xE831}, {0xFE, 0x76, 0xE83B}, {0xFE, 0x91, 0xE855}};
  for (const Pair& p : edition) {
    if (map.twoByte[static_cast<std::size_t>(TwoByteIndex(p.lead, p.trail))] != p.cp) {
      Fail("not the 2022 edition's mapping");
    }
  }
}

void WriteList(FILE* out, const std::vector<std::uint32_t>& values, const char* format, int perLine) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::fprintf(out, format, values[i]);
    std::fprintf(out, (i + 1) % static_cast<std::size_t>(perLine) == 0 ? ",\n" : ",");
  }
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CHARMAP SOURCE-DESCRIPTION OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) Fail(std::string("cannot read ") + argv[1]);
  const Charmap map = Read(in);
  Check(map);

  // Two-byte codes, in code order, cut where the code point falls or jumps.
  struct Run {
    int first, count;
  };
  std::vector<Run> runs;
  std::vector<int> others;
  auto close = [&](int first, int count) {
    if (count >= kRunMinimum) {
      runs.push_back({first, count});
    } else {
      for (int i = first; i < first + count; ++i) others.push_back(i);
    }
  };
  int start = 0;
  for (int i = 1; i <= kTwoByteCount; ++i) {
    if (i == kTwoByteCount || map.twoByte[i] <= map.twoByte[i - 1] ||
        map.twoByte[i] - map.twoByte[i - 1] > kRunGap) {
      close(start, i - start);
      start = i;
    }
  }
  const auto cpOf = [&](int index) { return map.twoByte[static_cast<std::size_t>(index)]; };
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return cpOf(a.first) < cpOf(b.first); });
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (cpOf(runs[i].first) <= cpOf(runs[i - 1].first + runs[i - 1].count - 1)) Fail("two-byte runs overlap");
  }
  std::sort(others.begin(), others.end(), [&](int a, int b) { return cpOf(a) < cpOf(b); });

  // Four-byte codes below U+10000: runs of consecutive codes and code points.
  struct FourRun {
    int first, count;
    std::uint32_t cp;
  };
  std::vector<FourRun> fourRuns;
  for (const auto& [linear, cp] : map.fourByte) {
    if (linear >= kFourByteBmpCount) break;
    if (!fourRuns.empty() && fourRuns.back().first + fourRuns.back().count == linear &&
        fourRuns.back().cp + static_cast<std::uint32_t>(fourRuns.back().count) == cp) {
      ++fourRuns.back().count;
    } else {
      fourRuns.push_back({linear, 1, cp});
    }
  }
  if (fourRuns.size() > 256) Fail("too many four-byte runs for a byte index");
  std::vector<std::uint32_t> byCodePoint(fourRuns.size());
  for (std::size_t i = 0; i < byCodePoint.size(); ++i) byCodePoint[i] = static_cast<std::uint32_t>(i);
  std::sort(byCodePoint.begin(), byCodePoint.end(),
            [&](std::uint32_t a, std::uint32_t b) { return fourRuns[a].cp < fourRuns[b].cp; });

  FILE* out = std::fopen(argv[3], "w");
  if (!out) Fail(std::string("cannot write ") + argv[3]);
  std::fprintf(out,
               "// GB 18030-2022, generated by tools/gen-gb18030-table.sh from %s;\n"
               "// do not edit. Two-byte codes are indexed (lead - 0x81) * 190 + (trail - 0x40),\n"
               "// less one past 0x7F.\n",
               argv[2]);
  std::fprintf(out, "// The code point of each two-byte code.\n");
  std::fprintf(out, "constexpr std::uint16_t kTwoByte[%d] = {\n", kTwoByteCount);
  WriteList(out, map.twoByte, "0x%04X", 12);
  std::fprintf(out, "// Runs of two-byte codes whose code points rise, by code point: first index, count.\n");
  std::fprintf(out, "constexpr TwoByteRun kTwoByteRuns[] = {\n");
  for (const Run& r : runs) std::fprintf(out, "{%d,%d},\n", r.first, r.count);
  std::fprintf(out, "};\n");
  std::fprintf(out, "// The other two-byte codes, by code point.\n");
  std::fprintf(out, "constexpr std::uint16_t kTwoByteOthers[] = {\n");
  WriteList(out, std::vector<std::uint32_t>(others.begin(), others.end()), "%u", 16);
  std::fprintf(out, "// Four-byte codes below U+10000: first linear index, count, code point.\n");
  std::fprintf(out, "constexpr FourByteRun kFourByteRuns[] = {\n");
  for (const FourRun& r : fourRuns) std::fprintf(out, "{%d,%d,0x%04X},\n", r.first, r.count, r.cp);
  std::fprintf(out, "};\n");
  std::fprintf(out, "// kFourByteRuns by code point.\n");
  std::fprintf(out, "constexpr std::uint8_t kFourByteRunsByCodePoint[] = {\n");
  WriteList(out, byCodePoint, "%u", 20);
  return std::fclose(out) == 0 ? 0 : 1;
}
