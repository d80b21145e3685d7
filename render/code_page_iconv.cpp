// Code-page conversion through iconv; the system code page is the locale's codeset.
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>

#include "render/code_page.h"

namespace vyx::codepage {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts unit by unit where a run cannot be mapped, writing "?" for each such unit.
bool Convert(const char* to, const char16_t* units, std::size_t count, std::string& out) {
  Iconv cd(to, "UTF-16LE");
  if (!cd.ok()) return false;
  out.assign(count * 6 + 6, '\0');  // no code page needs more than 4 bytes a unit
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
  std::size_t inLeft = count * sizeof(char16_t);
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd.get(), &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with 6 bytes a unit; stop rather than loop
    // EILSEQ or EINVAL (an unpaired or cut surrogate): one unit becomes "?".
    if (dstLeft == 0) break;
    *dst++ = '?';
    --dstLeft;
    in += sizeof(char16_t);
    inLeft -= sizeof(char16_t);
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - dstLeft);
  return true;
}

}  // namespace

bool ToSystemCodePage(const char16_t* units, std::size_t count, std::string& out) {
  return Convert(nl_langinfo(CODESET), units, count, out);
}

}  // namespace vyx::codepage
