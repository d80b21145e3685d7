// The host's 18-byte value cell and readers over its packed fields: the module reads
// host memory and never writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vyx {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "host cells are little-endian");
static_assert(sizeof(void*) == 8, "host pointers are 64-bit");

// Signed on purpose: bytes of 0x80 and up read negative and take the default branch.
enum class ValueKind : std::int8_t {
  Int = 0,
  Double = 1,
  String = 2,
  Table = 5,
  BoxedString = 6,
  Graph = 8,
  GraphGroup = 9,
  Nil = 10,
  Binary = 11,
  Object = 16,
  Matrix = 17,
  Int64 = 20,
  ClassFieldRef = 22,
  Self = 23,
  WideString = 24,
  Closure = 28,
  FuncPtr = 29,
};

struct ValueCell {
  unsigned char bytes[18];
};
static_assert(sizeof(ValueCell) == 18 && alignof(ValueCell) == 1, "cells are packed at stride 18");

// Characters of a BoxedString begin this far into its host string record.
constexpr std::size_t kBoxedTextOffset = 36;

// Fields sit at odd offsets: copy them out, never dereference in place.
template <typename T>
T ReadAt(const void* base, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
  return value;
}

inline ValueKind KindOf(const ValueCell& cell) { return ReadAt<ValueKind>(&cell, 0); }
inline std::int32_t IntOf(const ValueCell& cell) { return ReadAt<std::int32_t>(&cell, 1); }
inline double DoubleOf(const ValueCell& cell) { return ReadAt<double>(&cell, 1); }
inline std::int64_t Int64Of(const ValueCell& cell) { return ReadAt<std::int64_t>(&cell, 1); }
inline const unsigned char* PointerOf(const ValueCell& cell) {
  return ReadAt<const unsigned char*>(&cell, 1);
}
// The characters of a String (its pointer) or a BoxedString (kBoxedTextOffset bytes into
// its record); null for a null pointer.
inline const char* CharactersOf(const ValueCell& cell) {
  const unsigned char* p = PointerOf(cell);
  if (p == nullptr) return nullptr;
  return reinterpret_cast<const char*>(KindOf(cell) == ValueKind::BoxedString ? p + kBoxedTextOffset : p);
}
// Whether the format language takes a cell as it is: every other kind is shown in its
// literal notation.
inline bool IsNumberOrString(ValueKind kind) {
  return kind == ValueKind::Int || kind == ValueKind::Int64 || kind == ValueKind::Double ||
         kind == ValueKind::String || kind == ValueKind::BoxedString;
}
inline std::int32_t BinaryLengthOf(const ValueCell& cell) { return ReadAt<std::int32_t>(&cell, 9); }
inline const ValueCell* FieldRefOf(const ValueCell& cell) {
  return ReadAt<const ValueCell*>(&cell, 9);
}

}  // namespace vyx
