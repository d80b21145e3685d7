// Floors: what the binary interface makes any module do for a piece of work, with the
// output already known. Each floor makes the host calls the work needs, copies the known
// output into the result's buffer (from the host allocator, in the block sizes the host
// sees from the module) and has the host store it; a module's time over its
// floor's is what is left to win, whatever the peers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/host_block.h"
#include "host/host_services.h"
#include "host/value_cell.h"
#include "render/text_buffer.h"

namespace vyx::bench {

// fmt("{}", table) of a gap-free table: the format checked and read, the table's key
// range asked once, VYX_HashGetInt for every element and its value read (VYX_StringLen
// for a text, the payload for a number). The known text reaches the host block as the
// module's does, through the module's own TextBuffer: the block grows by the growth rule
// the host sees, each step copying a full block, and is stored with its length. Returns
// what was read, for the caller to keep.
template <bool kTexts>
std::uint64_t TableFloor(HostContext context, ValueCell* arguments, std::string_view output,
                         ValueCell* result) {
  if (!VYX_StringCheckCompatible(&arguments[0])) return 0;
  std::uint64_t read = reinterpret_cast<std::uintptr_t>(VYX_AsString(&arguments[0]));
  void* record = const_cast<unsigned char*>(PointerOf(arguments[1]));
  std::int32_t first = 0, second = 0;
  const std::int32_t n = VYX_HashGetIntIndex(record, &first, &second, -1);
  for (std::int32_t i = 0; i < n; ++i) {
    const ValueCell* cell = VYX_HashGetInt(record, i);
    if constexpr (kTexts) {
      read += static_cast<std::uint32_t>(VYX_StringLen(cell));
    } else {
      read += ReadAt<std::uint64_t>(cell, 1);
    }
  }
  TextBuffer buffer;
  for (std::size_t at = 0; at < output.size();) {
    // The block filled, then grown by one step (a full block's worth asked for).
    std::uint64_t piece = buffer.Spare();
    if (piece == 0) piece = std::max<std::uint64_t>(buffer.capacity(), 1);
    piece = std::min<std::uint64_t>(piece, output.size() - at);
    buffer.Append(output.data() + at, piece);
    at += piece;
  }
  const HostBlock block = buffer.TakeBlock();
  VYX_SetStringEx(context, result, block.get(), static_cast<std::int32_t>(output.size()));
  return read;
}

// fmt(format, values...) of numbers and texts: the format checked and read, each text's
// length asked and each number read, the known text copied into the module's own
// buffer (scratch, at least output's size: a short text needs no host block) and
// stored with its length.
inline std::uint64_t CallFloor(HostContext context, ValueCell* arguments, std::int32_t count,
                               std::string_view output, char* scratch, ValueCell* result) {
  if (!VYX_StringCheckCompatible(&arguments[0])) return 0;
  std::uint64_t read = reinterpret_cast<std::uintptr_t>(VYX_AsString(&arguments[0]));
  for (std::int32_t i = 1; i < count; ++i) {
    const ValueKind kind = KindOf(arguments[i]);
    if (kind == ValueKind::String || kind == ValueKind::BoxedString) {
      read += reinterpret_cast<std::uintptr_t>(VYX_AsString(&arguments[i]));
      read += static_cast<std::uint32_t>(VYX_StringLen(&arguments[i]));
    } else {
      read += ReadAt<std::uint64_t>(&arguments[i], 1);
    }
  }
  std::memcpy(scratch, output.data(), output.size());
  VYX_SetStringEx(context, result, scratch, static_cast<std::int32_t>(output.size()));
  return read;
}

// hex and unhex: the argument checked and read, its length asked (a module finds the
// first zero byte within its own pass), the known result and its zero copied into one
// host block and stored with its length. The length is known to the module too (twice
// the input's for hex; for unhex up to the first zero byte decoded, which the decoding
// pass can note), so the zero-terminated store's own pass over the text, which stores
// the same value, is not part of the floor.
inline std::uint64_t CodecFloor(HostContext context, ValueCell* arguments,
                                std::string_view output, ValueCell* result) {
  if (!VYX_StringCheckAll(&arguments[0])) return 0;
  std::uint64_t read = reinterpret_cast<std::uintptr_t>(VYX_AsString(&arguments[0]));
  read += static_cast<std::uint32_t>(VYX_StringLen(&arguments[0]));
  const HostBlock block(static_cast<char*>(VYX_ReallocNoLeak(nullptr, output.size() + 1)));
  if (block == nullptr) throw kHostOutOfMemory;
  std::memcpy(block.get(), output.data(), output.size());
  block.get()[output.size()] = '\0';
  VYX_SetStringEx(context, result, block.get(), static_cast<std::int32_t>(output.size()));
  return read;
}

}  // namespace vyx::bench
