// Floors: what the binary interface makes any module do for a piece of work, with the
// output already known. Each floor makes the host calls the work needs, copies the known
// output into the result's buffer and has the host store it; a module's time over its
// floor's is what is left to win, whatever the peers do.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/host_block.h"
#include "host/host_services.h"
#include "host/value_cell.h"

namespace vyx::bench {

// The result's buffer from the host allocator, the known output (and its zero) copied
// into it, stored by the host, and the buffer freed: the module hands over its text the
// same way. With zeroTerminated the host's zero-terminated store takes it, as hex and
// unhex must store theirs; otherwise the store with the length, as fmt does.
inline void StoreKnown(HostContext context, ValueCell* result, std::string_view output,
                       bool zeroTerminated) {
  auto* block = static_cast<char*>(VYX_ReallocNoLeak(nullptr, output.size() + 1));
  if (block == nullptr) throw kHostOutOfMemory;
  std::memcpy(block, output.data(), output.size());
  block[output.size()] = '\0';
  if (zeroTerminated) {
    VYX_SetString(context, result, block);
  } else {
    VYX_SetStringEx(context, result, block, static_cast<std::int32_t>(output.size()));
  }
  VYX_Free(block);
}

// fmt("{}", table) of a gap-free table: the format checked and read, the table's key
// range asked once, VYX_HashGetInt for every element and its value read (VYX_StringLen
// for a text, the payload for a number). Returns what was read, for the caller to keep.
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
  StoreKnown(context, result, output, false);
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
// first zero byte within its own pass), the known result copied into a host block and
// stored through the zero-terminated store.
inline std::uint64_t CodecFloor(HostContext context, ValueCell* arguments,
                                std::string_view output, ValueCell* result) {
  if (!VYX_StringCheckAll(&arguments[0])) return 0;
  std::uint64_t read = reinterpret_cast<std::uintptr_t>(VYX_AsString(&arguments[0]));
  read += static_cast<std::uint32_t>(VYX_StringLen(&arguments[0]));
  StoreKnown(context, result, output, true);
  return read;
}

}  // namespace vyx::bench
