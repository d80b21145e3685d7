// UTF-16 to the host's multi-byte code pages, behind one small platform interface.
#pragma once

#include <cstddef>
#include <string>

namespace vyx::codepage {

struct Converted {
  std::string bytes;
  bool replaced = false;  // some unit could not be mapped and became "?"
};

// GB18030 (code page 54936). Returns false when the system has no such code page.
bool ToGb18030(const char16_t* units, std::size_t count, Converted& out);
// The system's default multi-byte code page, "?" for each unit it cannot map.
bool ToSystemCodePage(const char16_t* units, std::size_t count, Converted& out);

}  // namespace vyx::codepage
