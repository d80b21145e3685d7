// Test texts written in UTF-8 and given to the module in GB18030, through iconv.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vyx::testing {

// `text` converted from one encoding to another; throws if iconv cannot.
inline std::string Convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible");
  out.resize(out.size() - dstLeft);
  return out;
}

inline std::string Gb(std::string_view utf8) { return Convert("GB18030", "UTF-8", utf8); }
inline std::string Utf8(std::string_view gb) { return Convert("UTF-8", "GB18030", gb); }

}  // namespace vyx::testing
