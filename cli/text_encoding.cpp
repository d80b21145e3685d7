// Text between the terminal's encoding and host text, which is GB18030.
#include "cli/text_encoding.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cstring>

#include "text/gb18030.h"

namespace vyx::cli {
namespace {

constexpr const char* kHostEncoding = "GB18030";
const auto kNoConversion = reinterpret_cast<iconv_t>(-1);

bool ContainedInHostText(const std::string& encoding) {
  for (const char* name : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "GB18030"}) {
    if (strcasecmp(encoding.c_str(), name) == 0) return true;
  }
  return false;
}

// Runs iconv over text, copying a byte it cannot take unchanged; returns false, with out
// unfinished, at the first such byte when strict.
bool Run(iconv_t cd, std::string_view text, std::string& out, bool strict = false) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t done = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (strict) return false;
    if (used == out.size()) out.resize(out.size() * 2);
    out[used++] = *in++;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Finish a stateful encoding's shift sequence.
  char* dst = out.data() + used;
  std::size_t dstLeft = out.size() - used;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.resize(out.size() - dstLeft);
  return true;
}

}  // namespace

TextCodec::TextCodec(const std::string& encoding) : encoding_(encoding) {
  if (encoding.empty() || ContainedInHostText(encoding)) return;
  iconv_t to = iconv_open(kHostEncoding, encoding.c_str());
  iconv_t from = iconv_open(encoding.c_str(), kHostEncoding);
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
  std::string out;
  Run(static_cast<iconv_t>(toHost_), text, out);
  return out;
}

std::string TextCodec::FromHost(std::string_view text) {
  if (!Converts()) return std::string(text);
  std::string out;
  Run(static_cast<iconv_t>(fromHost_), text, out);
  return out;
}

bool Gb18030ToUtf16(std::string_view bytes, std::u16string& units) {
  iconv_t cd = iconv_open("UTF-16LE", kHostEncoding);
  if (cd == kNoConversion) return false;
  std::string out;
  const bool ok = Run(cd, bytes, out, true);
  iconv_close(cd);
  if (!ok) return false;
  units.assign(out.size() / 2, u'\0');
  std::memcpy(units.data(), out.data(), units.size() * 2);
  return true;
}

std::size_t Gb18030Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return gb18030::NextUnit(p, p + text.size()).length;
}

std::size_t Gb18030Characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += Gb18030Length(text.substr(i));
  return count;
}

}  // namespace vyx::cli
