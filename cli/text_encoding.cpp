// Text between the terminal's encoding and host text, which is GB18030.
#include "cli/text_encoding.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cstdint>

#include "text/gb18030.h"

namespace vyx::cli {
namespace {

// iconv carries the terminal's side only, to and from code points; GB18030 is the
// module's own table, so vyx reads and writes host text as the module does.
constexpr const char* kCodePoints = "UTF-32LE";
// iconv_open returns (iconv_t)-1 when it cannot make a converter; this is that value, for
// comparison.
const auto kNoConversion = reinterpret_cast<iconv_t>(-1);

// The names are compared without regard to case; text in any of these encodings is already host
// text, so no converter is opened for it.
bool ContainedInHostText(const std::string& encoding) {
  for (const char* name : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "GB18030"}) {
    if (strcasecmp(encoding.c_str(), name) == 0) return true;
  }
  return false;
}

// Builds the code point from four little-endian bytes, starting at the most significant one
// (le[3]); for example, 41 00 00 00 gives 0x41.
std::uint32_t CodePointAt(const char* le) {
  std::uint32_t cp = 0;
  for (int k = 3; k >= 0; --k) cp = cp << 8 | static_cast<unsigned char>(le[k]);
  return cp;
}

// Appends only as many bytes as Encode reports writing into the four-byte buffer.
void AppendGb18030(std::uint32_t cp, std::string& out) {
  unsigned char bytes[4];
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(gb18030::Encode(cp, bytes)));
}

}  // namespace

// Both directions must open. If either fails, neither is kept, so Converts() stays false and both
// ToHost and FromHost copy their input.
TextCodec::TextCodec(const std::string& encoding) : encoding_(encoding) {
  if (encoding.empty() || ContainedInHostText(encoding)) return;
  iconv_t to = iconv_open(kCodePoints, encoding.c_str());
  iconv_t from = iconv_open(encoding.c_str(), kCodePoints);
  if (to == kNoConversion || from == kNoConversion) {
    if (to != kNoConversion) iconv_close(to);
    if (from != kNoConversion) iconv_close(from);
    return;  // an encoding iconv does not know: bytes pass unchanged
  }
  toHost_ = to;
  fromHost_ = from;
}

TextCodec::~TextCodec() {
  if (toHost_ != nullptr) iconv_close(static_cast<iconv_t>(toHost_));
  if (fromHost_ != nullptr) iconv_close(static_cast<iconv_t>(fromHost_));
}

std::string TextCodec::LocaleEncoding() { return nl_langinfo(CODESET); }

std::string TextCodec::ToHost(std::string_view text) {
  if (!Converts()) return std::string(text);
  const auto cd = static_cast<iconv_t>(toHost_);
  // Resets the converter's shift state so that nothing left from an earlier call carries into this
  // text.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(text.size());
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  // Converts at most 256 code points a pass; E2BIG only means this buffer filled, so the loop
  // drains it and goes on.
  char codePoints[1024];
  while (inLeft > 0) {
    char* dst = codePoints;
    std::size_t dstLeft = sizeof codePoints;
    const bool stopped = iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1);
    // errno is saved before the appends below can change it.
    const int error = errno;
    for (const char* p = codePoints; p < dst; p += 4) AppendGb18030(CodePointAt(p), out);
    // A call that did not stop has used all its input, so inLeft is 0 and the loop ends. EILSEQ
    // and EINVAL fall through to the next lines.
    if (!stopped || error == E2BIG) continue;
    // A byte the encoding cannot read passes unchanged.
    out += *in++;
    --inLeft;
    // After a skipped byte the state is reset, so conversion resumes cleanly at the next byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// Converts one host character per iconv call, so a failure is tied to that character's own bytes.
std::string TextCodec::FromHost(std::string_view text) {
  if (!Converts()) return std::string(text);
  const auto cd = static_cast<iconv_t>(fromHost_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(text.size() + 16);
  char bytes[64];
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const gb18030::Unit unit = gb18030::NextUnit(p, end);
    char le[4];
    // Lays the code point out as UTF-32LE, least significant byte first.
    for (int k = 0; k < 4; ++k) le[k] = static_cast<char>(unit.codePoint >> (8 * k));
    char* in = le;
    std::size_t inLeft = sizeof le;
    char* dst = bytes;
    std::size_t dstLeft = sizeof bytes;
    if (unit.codePoint != gb18030::kNoCharacter &&
        iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) {
      out.append(bytes, dst);
    } else {
      // A byte that is no character, or a character the encoding cannot take, passes
      // unchanged, so all the module writes reads back.
      out.append(reinterpret_cast<const char*>(p), unit.length);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    p += unit.length;
  }
  // Finish a stateful encoding's shift sequence.
  char* dst = bytes;
  std::size_t dstLeft = sizeof bytes;
  // With no input, iconv writes the sequence that returns a stateful encoding to its initial
  // state.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(bytes, dst);
  return out;
}

bool Gb18030ToUtf16(std::string_view bytes, std::u16string& units) {
  units.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const gb18030::Unit unit = gb18030::NextUnit(p, end);
    // units is cleared on entry, but on failure it keeps the units converted before the bad byte.
    if (unit.codePoint == gb18030::kNoCharacter) return false;
    if (unit.codePoint < 0x10000) {
      units += static_cast<char16_t>(unit.codePoint);
    } else {
      // Splits a code point above the BMP into a surrogate pair; for example, U+1F600 gives 0xF600
      // after the subtraction, then 0xD83D and 0xDE00.
      units += static_cast<char16_t>(0xD800 + ((unit.codePoint - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((unit.codePoint - 0x10000) & 0x3FF));
    }
    p += unit.length;
  }
  return true;
}

std::size_t Gb18030Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return gb18030::NextUnit(p, p + text.size()).length;
}

std::size_t Gb18030Characters(std::string_view text) {
  std::size_t count = 0;
  // Each step advances by one character's length, 1, 2 or 4 bytes, and counts it once.
  for (std::size_t i = 0; i < text.size(); ++count) i += Gb18030Length(text.substr(i));
  return count;
}

}  // namespace vyx::cli
