// The script run-time services, over malloc: strings and the result cell.
#include <cstdlib>
#include <cstring>

#include "host/host_services.h"

namespace {

// Reads the pointer stored at byte 1; for a BoxedString cell the text starts kBoxedTextOffset
// bytes past it, for other kinds at the pointer itself.
const char* Text(const vyx::ValueCell* cell) {
  const unsigned char* pointer;
  std::memcpy(&pointer, cell->bytes + 1, sizeof pointer);
  if (cell->bytes[0] == static_cast<unsigned char>(vyx::ValueKind::BoxedString)) {
    pointer += vyx::kBoxedTextOffset;
  }
  return reinterpret_cast<const char*>(pointer);
}

}  // namespace

extern "C" {

// Only the String and BoxedString kind bytes count as text; any other byte gives 0.
unsigned char VYX_StringCheckCompatible(const vyx::ValueCell* cell) {
  const auto kind = static_cast<vyx::ValueKind>(cell->bytes[0]);
  return kind == vyx::ValueKind::String || kind == vyx::ValueKind::BoxedString;
}
unsigned char VYX_StringCheckAll(const vyx::ValueCell* cell) {
  return VYX_StringCheckCompatible(cell);
}
const char* VYX_AsString(const vyx::ValueCell* cell) { return Text(cell); }

// The result becomes a String cell of a copy, which the caller frees with VYX_Free.
void VYX_SetStringEx(vyx::HostContext, vyx::ValueCell* result, const char* text,
                     std::int32_t length) {
  // One extra byte holds the closing zero, so strlen-based readers like VYX_StringLen can measure
  // the copy.
  char* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  std::memcpy(copy, text, static_cast<std::size_t>(length));
  copy[length] = '\0';
  // Kind byte first, then the copy's pointer at byte 1, the layout Text reads back.
  result->bytes[0] = static_cast<unsigned char>(vyx::ValueKind::String);
  std::memcpy(result->bytes + 1, &copy, sizeof copy);
}
void VYX_SetString(vyx::HostContext context, vyx::ValueCell* result, const char* text) {
  VYX_SetStringEx(context, result, text, static_cast<std::int32_t>(std::strlen(text)));
}
std::int32_t VYX_StringLen(const vyx::ValueCell* cell) {
  // Counts up to the first zero byte, so a text with an embedded zero is measured only up to it.
  return static_cast<std::int32_t>(std::strlen(Text(cell)));
}
std::int32_t VYX_WStringLen(const vyx::ValueCell* cell) {
  // Counts 16-bit units up to the first zero unit: u"w" gives 1.
  const char16_t* units;
  std::memcpy(&units, cell->bytes + 1, sizeof units);
  std::int32_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}
void* VYX_ReallocNoLeak(void* block, std::uint64_t size) {
  void* grown = std::realloc(block, size);
  // On failure the old block is freed here, so a caller given null has nothing left to free.
  if (grown == nullptr) std::free(block);
  return grown;
}
void VYX_Free(void* block) { std::free(block); }
// This host has no tables.
std::int32_t VYX_HashGetIntIndex(void*, std::int32_t*, std::int32_t*, std::int32_t) { return 0; }
vyx::ValueCell* VYX_HashGetInt(void*, std::int32_t) { return nullptr; }

}  // extern "C"
