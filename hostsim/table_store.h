// Stand-in host tables: a record laid out as the module reads it, plus a key index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/records.h"
#include "host/value_cell.h"

namespace vyx::hostsim {

// Where the stand-in host keeps its own pointer back to the store, past the fields
// the module reads.
constexpr std::size_t kTableStoreLink = 32;
constexpr std::size_t kTableRecordSize = 40;

struct TableStore {
  alignas(8) unsigned char record[kTableRecordSize] = {};
  std::vector<unsigned char> hashed;  // kHashedEntryStride bytes an entry
  std::vector<std::unique_ptr<unsigned char[]>> stringEntries;
  std::vector<unsigned char*> stringPointers;
  std::unordered_map<std::int32_t, std::size_t> intIndex;  // key to hashed entry
  // Values of the keys 0, 1, ... that are present without a gap, packed: what
  // VYX_HashGetInt hands out for them, so walking an array reads 18 bytes an element.
  std::vector<ValueCell> dense;
  std::unordered_map<std::string, std::size_t> textIndex;  // key to string-keyed entry
  std::int32_t intCount = 0, lowest = 0, highest = 0;

  TableStore();
  std::size_t HashedCount() const { return hashed.size() / records::kHashedEntryStride; }
  unsigned char* Hashed(std::size_t i) { return hashed.data() + i * records::kHashedEntryStride; }
  void Put(const ValueCell& key, const ValueCell& value, const ValueCell& boxedKey);
  void Publish();  // refreshes the record after the vectors moved
};

}  // namespace vyx::hostsim
