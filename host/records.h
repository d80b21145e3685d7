// Byte offsets of the host records that composite cells lead to.
#pragma once

#include <cstddef>

namespace vyx::records {

// Table record.
constexpr std::size_t kTableStringEntries = 0;  // pointer to an array of entry pointers
constexpr std::size_t kTableStringCount = 8;    // int32
constexpr std::size_t kTableHashedEntries = 16;  // pointer to entries, kHashedEntryStride apart
constexpr std::size_t kTableHashedCount = 24;    // int32
// Entry: key cell, then value cell; hashed entries carry 8 more bytes.
constexpr std::size_t kEntryValue = 18;
constexpr std::size_t kHashedEntryStride = 44;

// Graph record.
constexpr std::size_t kGraphNumber = 0;     // int32
constexpr std::size_t kGraphText = 4;       // zero-terminated, up to kGraphLastTable
constexpr std::size_t kGraphLastTable = 40;   // written last
constexpr std::size_t kGraphFirstTable = 48;  // written first
constexpr std::size_t kGraphRecordSize = 56;

// Graph group record.
constexpr std::size_t kGroupLastTable = 0;
constexpr std::size_t kGroupFirstTable = 8;

// Matrix record.
constexpr std::size_t kMatrixSecond = 0;  // int32, written second
constexpr std::size_t kMatrixHeader = 4;  // int32, header count, written first
constexpr std::size_t kMatrixCells = 8;   // pointer to header cells then body cells

// Object record; a class record starts with a pointer to its name.
constexpr std::size_t kObjectClass = 8;
constexpr std::size_t kObjectIdentity = 16;

}  // namespace vyx::records
