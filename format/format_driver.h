// Formats a format string with a run of host cells.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "format/formatted_text.h"
#include "host/host_block.h"
#include "host/value_cell.h"

namespace vyx {

// Appends the formatted text, or on a format error "*** fmt <format> error: <message> ***",
// to out and returns 1. Every cell is converted first (a value that is neither a number
// nor a string rendered to its literal notation), then the format is read and checked
// once, then written. Host memory exhaustion (int 255), process memory exhaustion, a text
// over kMaxTextLength (std::length_error, before any of it is made) and errors raised
// while rendering pass through with nothing appended.
int FormatCells(const char* format, const ValueCell* cells, std::int32_t count,
                FormattedText& out);

// When FormatCells would give exactly one cell's literal notation ("{}" with one value that
// is not a number or a string): that notation as a host block the caller owns, its length
// in *length. A null block, with nothing done, for every other call.
HostBlock PlainNotation(const char* format, const ValueCell* cells, std::int32_t count,
                        std::size_t* length);

}  // namespace vyx
