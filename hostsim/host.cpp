// Stand-in host builders.
#include "hostsim/host.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "hostsim/table_store.h"

namespace vyx::hostsim {
namespace {

// The host's side of the cell readers: fields at odd offsets are copied in.
template <typename T>
void WriteAt(void* base, std::size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof value);
}

ValueCell Blank(ValueKind kind) {
  ValueCell cell{};
  WriteAt(&cell, 0, kind);
  return cell;
}

}  // namespace

TableStore::TableStore() { WriteAt<const void*>(record, kTableStoreLink, this); }

void TableStore::Put(const ValueCell& key, const ValueCell& value, const ValueCell& boxedKey) {
  using namespace records;
  const auto kind = KindOf(key);
  if (kind == ValueKind::String || kind == ValueKind::BoxedString) {
    const auto [found, added] = textIndex.emplace(Host::Text(key), stringPointers.size());
    if (!added) {
      WriteAt(stringPointers[found->second], kEntryValue, value);
      return;
    }
    auto entry = std::make_unique<unsigned char[]>(kHashedEntryStride);
    WriteAt(entry.get(), 0, boxedKey);
    WriteAt(entry.get(), kEntryValue, value);
    stringPointers.push_back(entry.get());
    stringEntries.push_back(std::move(entry));
  } else {
    if (kind == ValueKind::Int) {
      const auto found = intIndex.find(IntOf(key));
      if (found != intIndex.end()) {
        WriteAt(Hashed(found->second), kEntryValue, value);
        if (IntOf(key) >= 0 && static_cast<std::size_t>(IntOf(key)) < dense.size()) {
          dense[static_cast<std::size_t>(IntOf(key))] = value;
        }
        return;
      }
      const std::int32_t k = IntOf(key);
      lowest = intCount == 0 ? k : std::min(lowest, k);
      highest = intCount == 0 ? k : std::max(highest, k);
      ++intCount;
      intIndex.emplace(k, HashedCount());
    }
    hashed.resize(hashed.size() + kHashedEntryStride);
    unsigned char* entry = Hashed(HashedCount() - 1);
    WriteAt(entry, 0, key);
    WriteAt(entry, kEntryValue, value);
    // A key that closes a gap may let keys put earlier join the packed run.
    for (auto next = intIndex.find(static_cast<std::int32_t>(dense.size()));
         next != intIndex.end(); next = intIndex.find(static_cast<std::int32_t>(dense.size()))) {
      dense.push_back(ReadAt<ValueCell>(Hashed(next->second), kEntryValue));
    }
  }
  Publish();
}

void TableStore::Publish() {
  using namespace records;
  WriteAt<const void*>(record, kTableStringEntries, stringPointers.data());
  WriteAt(record, kTableStringCount, static_cast<std::int32_t>(stringPointers.size()));
  WriteAt<const void*>(record, kTableHashedEntries, hashed.data());
  WriteAt(record, kTableHashedCount, static_cast<std::int32_t>(HashedCount()));
}

Host::Host() = default;
Host::~Host() = default;

unsigned char* Host::Allocate(std::size_t size) {
  blocks_.push_back(std::make_unique<unsigned char[]>(size));  // value-initialised: zeroed
  return blocks_.back().get();
}

#if defined(__SANITIZE_ADDRESS__)
#define VYX_HOSTSIM_POOL 0  // every text its own block, so a read past one is reported
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYX_HOSTSIM_POOL 0
#endif
#endif
#ifndef VYX_HOSTSIM_POOL
#define VYX_HOSTSIM_POOL 1
#endif

unsigned char* Host::AllocateUncleared(std::size_t size) {
  constexpr std::size_t kSmall = VYX_HOSTSIM_POOL ? 256 : 0, kChunk = 64 * 1024;
  if (size <= kSmall) {
    size = (size + 7) & ~std::size_t{7};  // keeps every carved block 8-byte aligned
    if (chunkLeft_ < size) {
      blocks_.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[kChunk]));
      chunk_ = blocks_.back().get();
      chunkLeft_ = kChunk;
    }
    unsigned char* block = chunk_;
    chunk_ += size;
    chunkLeft_ -= size;
    return block;
  }
  blocks_.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[size]));
  return blocks_.back().get();
}

ValueCell Host::Raw(std::int8_t kind) {
  ValueCell cell{};
  cell.bytes[0] = static_cast<unsigned char>(kind);
  return cell;
}

ValueCell Host::WithPointer(ValueKind kind, const void* pointer) {
  ValueCell cell = Blank(kind);
  WriteAt(&cell, 1, pointer);
  return cell;
}

ValueCell Host::Int(std::int32_t value) {
  ValueCell cell = Blank(ValueKind::Int);
  WriteAt(&cell, 1, value);
  return cell;
}

ValueCell Host::Int64(std::int64_t value) {
  ValueCell cell = Blank(ValueKind::Int64);
  WriteAt(&cell, 1, value);
  return cell;
}

ValueCell Host::Double(double value) {
  ValueCell cell = Blank(ValueKind::Double);
  WriteAt(&cell, 1, value);
  return cell;
}

ValueCell Host::Str(std::string_view text) {
  // Results of many megabytes are stored here: no clearing before the copy.
  unsigned char* base = AllocateUncleared(kLengthHeader + text.size() + 1);
  std::memset(base, 0, kLengthHeader);
  WriteAt(base, 0, static_cast<std::int32_t>(text.size()));
  if (!text.empty()) std::memcpy(base + kLengthHeader, text.data(), text.size());
  base[kLengthHeader + text.size()] = 0;
  return WithPointer(ValueKind::String, base + kLengthHeader);
}

ValueCell Host::Boxed(std::string_view text) {
  unsigned char* record = Allocate(kBoxedTextOffset + text.size() + 1);
  WriteAt(record, 0, static_cast<std::int32_t>(text.size()));
  if (!text.empty()) std::memcpy(record + kBoxedTextOffset, text.data(), text.size());
  return WithPointer(ValueKind::BoxedString, record);
}

ValueCell Host::Wide(std::u16string_view text) {
  unsigned char* base = Allocate(kLengthHeader + 2 * (text.size() + 1));
  WriteAt(base, 0, static_cast<std::int32_t>(text.size()));
  if (!text.empty()) std::memcpy(base + kLengthHeader, text.data(), 2 * text.size());
  return WithPointer(ValueKind::WideString, base + kLengthHeader);
}

ValueCell Host::Binary(std::string_view bytes) {
  unsigned char* data = Allocate(bytes.size() + 1);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  ValueCell cell = WithPointer(ValueKind::Binary, data);
  WriteAt(&cell, 9, static_cast<std::int32_t>(bytes.size()));
  return cell;
}

std::string Host::Text(const ValueCell& cell) {
  const unsigned char* p = PointerOf(cell);
  if (p == nullptr) return {};
  if (KindOf(cell) == ValueKind::BoxedString) {
    return std::string(reinterpret_cast<const char*>(p + kBoxedTextOffset),
                       static_cast<std::size_t>(ReadAt<std::int32_t>(p, 0)));
  }
  if (KindOf(cell) == ValueKind::String) {
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(ReadAt<std::int32_t>(p - kLengthHeader, 0)));
  }
  return {};
}

std::u16string Host::WideText(const ValueCell& cell) {
  const unsigned char* p = PointerOf(cell);
  if (p == nullptr || KindOf(cell) != ValueKind::WideString) return {};
  std::u16string text(static_cast<std::size_t>(ReadAt<std::int32_t>(p - kLengthHeader, 0)), u'\0');
  std::memcpy(text.data(), p, 2 * text.size());
  return text;
}

TableStore& Host::NewTable() {
  tables_.push_back(std::make_unique<TableStore>());
  tables_.back()->Publish();
  return *tables_.back();
}

ValueCell Host::Array(const std::vector<ValueCell>& values) {
  TableStore& table = NewTable();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueCell key = Int(static_cast<std::int32_t>(i));
    table.Put(key, values[i], key);
  }
  return WithPointer(ValueKind::Table, table.record);
}

ValueCell Host::Table(const std::vector<std::pair<ValueCell, ValueCell>>& entries) {
  const ValueCell cell = WithPointer(ValueKind::Table, NewTable().record);
  for (const auto& [key, value] : entries) Put(cell, key, value);
  return cell;
}

void Host::Put(const ValueCell& table, const ValueCell& key, const ValueCell& value) {
  const unsigned char* record = PointerOf(table);
  auto* store = ReadAt<TableStore*>(record, kTableStoreLink);
  const auto kind = KindOf(key);
  const bool textKey = kind == ValueKind::String || kind == ValueKind::BoxedString;
  store->Put(key, value, textKey ? Boxed(Text(key)) : key);
}

ValueCell Host::Graph(std::int32_t number, std::string_view text, const ValueCell& firstTable,
                      const ValueCell& lastTable) {
  using namespace records;
  unsigned char* record = Allocate(kGraphRecordSize);
  WriteAt(record, kGraphNumber, number);
  std::memcpy(record + kGraphText, text.data(),
              std::min(text.size(), kGraphLastTable - kGraphText - 1));
  WriteAt(record, kGraphFirstTable, PointerOf(firstTable));
  WriteAt(record, kGraphLastTable, PointerOf(lastTable));
  return WithPointer(ValueKind::Graph, record);
}

ValueCell Host::GraphGroup(const ValueCell& firstTable, const ValueCell& lastTable) {
  using namespace records;
  unsigned char* record = Allocate(16);
  WriteAt(record, kGroupFirstTable, PointerOf(firstTable));
  WriteAt(record, kGroupLastTable, PointerOf(lastTable));
  return WithPointer(ValueKind::GraphGroup, record);
}

ValueCell Host::Matrix(std::int32_t header, std::int32_t second,
                       const std::vector<ValueCell>& cells) {
  using namespace records;
  unsigned char* body = Allocate(cells.size() * sizeof(ValueCell) + 1);
  if (!cells.empty()) std::memcpy(body, cells.data(), cells.size() * sizeof(ValueCell));
  unsigned char* record = Allocate(16);
  WriteAt(record, kMatrixSecond, second);
  WriteAt(record, kMatrixHeader, header);
  WriteAt<const void*>(record, kMatrixCells, body);
  return WithPointer(ValueKind::Matrix, record);
}

ValueCell Host::Object(const char* className, std::uintptr_t identity) {
  const char* name = nullptr;
  if (className != nullptr) {
    const std::size_t n = std::strlen(className);
    auto* copy = reinterpret_cast<char*>(Allocate(n + 1));
    std::memcpy(copy, className, n);
    name = copy;
  }
  unsigned char* classRecord = Allocate(16);
  WriteAt(classRecord, 0, name);
  unsigned char* record = Allocate(24);
  WriteAt<const void*>(record, records::kObjectClass, classRecord);
  WriteAt(record, records::kObjectIdentity, identity);
  return WithPointer(ValueKind::Object, record);
}

ValueCell Host::ObjectWithoutClass(std::uintptr_t identity) {
  unsigned char* record = Allocate(24);
  WriteAt(record, records::kObjectIdentity, identity);
  return WithPointer(ValueKind::Object, record);
}

ValueCell* Host::NewCell() {
  auto* cell = reinterpret_cast<ValueCell*>(Allocate(sizeof(ValueCell)));
  *cell = Nil();
  return cell;
}

ValueCell Host::FieldRef(const ValueCell& target) {
  ValueCell* copy = NewCell();
  *copy = target;
  return FieldRefTo(copy);
}

ValueCell Host::FieldRefTo(const ValueCell* target) {
  ValueCell cell = Blank(ValueKind::ClassFieldRef);
  WriteAt(&cell, 9, target);
  return cell;
}

}  // namespace vyx::hostsim
