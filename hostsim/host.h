// Stand-in VYX host: value builders that own what they build, and the string stores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_services.h"

namespace vyx::hostsim {

struct TableStore;

// The int32 length sits this far before the text of String and WideString cells.
constexpr std::size_t kLengthHeader = 8;

// Owns every cell target and record it builds; they live as long as the Host. A Host is
// also the HostContext handed to script functions, so strings stored as results are
// owned here too. Not shared between threads.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static ValueCell Int(std::int32_t value);
  static ValueCell Int64(std::int64_t value);
  static ValueCell Double(double value);
  static ValueCell Nil() { return Raw(static_cast<std::int8_t>(ValueKind::Nil)); }
  static ValueCell Self() { return Raw(static_cast<std::int8_t>(ValueKind::Self)); }
  static ValueCell Closure() { return Raw(static_cast<std::int8_t>(ValueKind::Closure)); }
  static ValueCell FuncPtr() { return Raw(static_cast<std::int8_t>(ValueKind::FuncPtr)); }
  // Any kind byte with an all-zero payload (null pointers, zero numbers).
  static ValueCell Raw(std::int8_t kind);
  static ValueCell WithPointer(ValueKind kind, const void* pointer);

  ValueCell Str(std::string_view text);     // String: exact bytes, zero bytes included
  ValueCell Boxed(std::string_view text);   // BoxedString: characters 36 bytes into the record
  ValueCell Wide(std::u16string_view text);  // WideString: UTF-16 units
  ValueCell Binary(std::string_view bytes);

  // A table with keys 0..n-1.
  ValueCell Array(const std::vector<ValueCell>& values);
  // Int keys go to the hashed entries in the order given; String and BoxedString keys to
  // the string-keyed list as BoxedString cells; any other key kind to the hashed entries.
  ValueCell Table(const std::vector<std::pair<ValueCell, ValueCell>>& entries);
  // Adds or replaces an element; a table may be put into itself.
  void Put(const ValueCell& table, const ValueCell& key, const ValueCell& value);

  // Graph tables and group tables come from Table cells (a null payload gives a null pointer).
  ValueCell Graph(std::int32_t number, std::string_view text, const ValueCell& firstTable,
                  const ValueCell& lastTable);
  ValueCell GraphGroup(const ValueCell& firstTable, const ValueCell& lastTable);
  // Header cells then body cells, copied as given.
  ValueCell Matrix(std::int32_t header, std::int32_t second, const std::vector<ValueCell>& cells);
  // className null: the class record's name pointer is null.
  ValueCell Object(const char* className, std::uintptr_t identity);
  ValueCell ObjectWithoutClass(std::uintptr_t identity);
  ValueCell FieldRef(const ValueCell& target);      // refers to an owned copy of target
  static ValueCell FieldRefTo(const ValueCell* target);  // refers to target itself (null allowed)
  ValueCell* NewCell();                              // owned cell, Nil until assigned

  // Text of a String or BoxedString cell, by its length.
  static std::string Text(const ValueCell& cell);
  // Inline: VYX_StringLen is called once for every string a table render meets.
  static std::int32_t TextLength(const ValueCell& cell) {
    const unsigned char* p = PointerOf(cell);
    if (p == nullptr) return 0;
    if (KindOf(cell) == ValueKind::BoxedString) return ReadAt<std::int32_t>(p, 0);
    if (KindOf(cell) == ValueKind::String) return ReadAt<std::int32_t>(p - kLengthHeader, 0);
    return 0;
  }
  static std::u16string WideText(const ValueCell& cell);

  // Owned zeroed bytes that live as long as the Host.
  unsigned char* Allocate(std::size_t size);
  // The same, left uncleared: for texts that are written over in full at once.
  unsigned char* AllocateUncleared(std::size_t size);

 private:
  TableStore& NewTable();
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  // Small texts are carved from shared chunks, as a host's string pool would.
  unsigned char* chunk_ = nullptr;
  std::size_t chunkLeft_ = 0;
  std::vector<std::unique_ptr<TableStore>> tables_;
};

}  // namespace vyx::hostsim
