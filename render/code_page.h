// UTF-16 to the system's multi-byte code page, behind one small platform interface
// (GB18030 is the module's own: gb18030::AppendUtf16).
#pragma once

#include <cstddef>
#include <string>

namespace vyx::codepage {

// The system's default multi-byte code page, "?" for each unit it cannot map. Returns
// false when the system cannot convert to it at all.
bool ToSystemCodePage(const char16_t* units, std::size_t count, std::string& out);

}  // namespace vyx::codepage
