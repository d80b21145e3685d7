// Test texts written in UTF-8 and given to the module in GB18030, through the module's own
// GB 18030-2022 table (its mapping is tested on its own in tests/render/gb18030_table_test.cpp).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "text/gb18030.h"

namespace vyx::testing {

// `utf8` in GB18030; throws if it is not UTF-8.
inline std::string Gb(std::string_view utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    int length = 0;
    const std::uint32_t cp = gb18030::DecodeUtf8(p, end, length);
    if (length == 0) throw std::runtime_error("not UTF-8");
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(gb18030::Encode(cp, bytes)));
    p += length;
  }
  return out;
}

// `gb` in UTF-8; throws if it is not GB18030 text.
inline std::string Utf8(std::string_view gb) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
  const auto* end = p + gb.size();
  while (p < end) {
    const gb18030::Unit unit = gb18030::NextUnit(p, end);
    if (unit.codePoint == gb18030::kNoCharacter) throw std::runtime_error("not GB18030");
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(gb18030::EncodeUtf8(unit.codePoint, bytes)));
    p += unit.length;
  }
  return out;
}

}  // namespace vyx::testing
