// The VYX host's exported services and the shapes of the plug-in boundary.
#pragma once

#include <cstdint>

#include "host/value_cell.h"

namespace vyx {

using HostContext = void*;
using ScriptFunction = std::int32_t (*)(HostContext context, ValueCell* arguments,
                                        std::int32_t count, ValueCell* result);
struct FunctionTableEntry {
  const char* name;
  ScriptFunction function;
};
static_assert(sizeof(FunctionTableEntry) == 16, "the host reads pairs of 64-bit pointers");
using RegistrationCallback = std::int32_t (*)(void* host, std::int32_t count,
                                              const FunctionTableEntry* table, void* host2);

}  // namespace vyx

extern "C" {
// libVYXkrnl.so. Cells and records belong to the host; nothing here takes ownership
// of a cell. Text pointers returned stay valid until the script call returns.
unsigned char VYX_StringCheckCompatible(const vyx::ValueCell* cell);  // non-zero: readable as text
unsigned char VYX_StringCheckAll(const vyx::ValueCell* cell);
const char* VYX_AsString(const vyx::ValueCell* cell);  // only after a check accepted the cell
// Both stores copy the text; the caller frees its own copy afterwards.
void VYX_SetString(vyx::HostContext context, vyx::ValueCell* result, const char* text);
void VYX_SetStringEx(vyx::HostContext context, vyx::ValueCell* result, const char* text,
                     std::int32_t length);
std::int32_t VYX_StringLen(const vyx::ValueCell* cell);   // String and BoxedString, bytes
std::int32_t VYX_WStringLen(const vyx::ValueCell* cell);  // WideString, 16-bit units
// Null means failure, and the host has then released the old block.
void* VYX_ReallocNoLeak(void* block, std::uint64_t size);
void VYX_Free(void* block);  // a block from VYX_ReallocNoLeak
std::int32_t VYX_HashGetIntIndex(void* table, std::int32_t* first, std::int32_t* second,
                                 std::int32_t selector);
vyx::ValueCell* VYX_HashGetInt(void* table, std::int32_t key);

// libcorkrnl.so. (nullptr, 0) flushes; text is never null otherwise.
void VyxCgiWrite(const char* text, std::int32_t length);
}
