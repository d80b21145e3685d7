// The tests' way to format: FormatCells appending to a standard string.
#pragma once

#include <string>

#include "format/format_driver.h"

namespace vyx {

inline int FormatCells(const char* format, const ValueCell* cells, std::int32_t count, std::string& out) {
  FormattedText text;
  FormatCells(format, cells, count, text);
  out.append(text.data(), text.size());
  return 1;
}

}  // namespace vyx
