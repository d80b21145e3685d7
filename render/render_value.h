// The host language's literal notation of one value cell.
#pragma once

#include <cstddef>

#include "host/host_block.h"
#include "host/value_cell.h"

namespace vyx {

class TextBuffer;

// withKeyword asks for "array" before a table's opening parenthesis. Throws
// kHostOutOfMemory when host memory runs out; the buffer keeps what was written.
void RenderValue(const ValueCell& cell, bool withKeyword, TextBuffer& buffer);

// The notation as a zero-terminated host block that the caller frees with VYX_Free;
// length, if given, receives the number of bytes before the zero.
HostBlock RenderToBlock(const ValueCell& cell, std::size_t* length = nullptr);

}  // namespace vyx
