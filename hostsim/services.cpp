// Stand-in libVYXkrnl services: string checks, reads and stores, table lookups.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

#include "host/host_services.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/table_store.h"

using vyx::ValueCell;
using vyx::ValueKind;
using vyx::hostsim::Host;
using vyx::hostsim::TableStore;

namespace {

bool IsText(const ValueCell* cell) {
  if (cell == nullptr) return false;
  const auto kind = vyx::KindOf(*cell);
  return kind == ValueKind::String || kind == ValueKind::BoxedString;
}

// Stores made without a context land in a per-thread host that lives until exit. Kept
// out of line, so a store with a context never looks up the thread's storage.
__attribute__((noinline)) Host& FallbackStore() {
  thread_local Host fallback;
  return fallback;
}

Host& StoreFor(vyx::HostContext context) {
  return context != nullptr ? *static_cast<Host*>(context) : FallbackStore();
}

// One relaxed load when no log is open: these services run once a string of a table.
std::atomic<vyx::hostsim::CellLog*> cellLog{nullptr};
std::mutex cellLogMutex;

void NoteCell(const ValueCell* cell) {
  if (vyx::hostsim::CellLog* log = cellLog.load(std::memory_order_relaxed)) log->Note(cell);
}

std::int32_t TextLengthOf(const ValueCell* cell) {
  if (!IsText(cell)) return 0;
  return Host::TextLength(*cell);
}

// With a log open the cell is noted out of line, so the usual call stays a leaf that
// saves no register.
__attribute__((noinline, cold)) std::int32_t NotedTextLength(const ValueCell* cell) {
  NoteCell(cell);
  return TextLengthOf(cell);
}

TableStore* StoreOf(const void* table) {
  return table == nullptr
             ? nullptr
             : vyx::ReadAt<TableStore*>(table, vyx::hostsim::kTableStoreLink);
}

}  // namespace

extern "C" {

unsigned char VYX_StringCheckCompatible(const ValueCell* cell) { return IsText(cell) ? 1 : 0; }
unsigned char VYX_StringCheckAll(const ValueCell* cell) { return IsText(cell) ? 1 : 0; }

const char* VYX_AsString(const ValueCell* cell) {
  if (!IsText(cell)) return "";
  const unsigned char* p = vyx::PointerOf(*cell);
  if (p == nullptr) return "";
  if (vyx::KindOf(*cell) == ValueKind::BoxedString) p += vyx::kBoxedTextOffset;
  return reinterpret_cast<const char*>(p);
}

void VYX_SetString(vyx::HostContext context, ValueCell* result, const char* text) {
  if (result == nullptr) return;
  *result = StoreFor(context).Str(text == nullptr ? "" : text);
}

void VYX_SetStringEx(vyx::HostContext context, ValueCell* result, const char* text,
                     std::int32_t length) {
  if (result == nullptr) return;
  const std::size_t n = text == nullptr || length < 0 ? 0 : static_cast<std::size_t>(length);
  *result = StoreFor(context).Str(std::string_view(text, n));
}

std::int32_t VYX_StringLen(const ValueCell* cell) {
  if (__builtin_expect(cellLog.load(std::memory_order_relaxed) != nullptr, 0)) {
    return NotedTextLength(cell);
  }
  return TextLengthOf(cell);
}

std::int32_t VYX_WStringLen(const ValueCell* cell) {
  NoteCell(cell);
  if (cell == nullptr || vyx::KindOf(*cell) != ValueKind::WideString) return 0;
  const unsigned char* p = vyx::PointerOf(*cell);
  return p == nullptr ? 0 : vyx::ReadAt<std::int32_t>(p - 8, 0);
}

std::int32_t VYX_HashGetIntIndex(void* table, std::int32_t* first, std::int32_t* second,
                                 std::int32_t /*selector*/) {
  const TableStore* store = StoreOf(table);
  const std::int32_t count = store == nullptr ? 0 : store->intCount;
  if (first != nullptr) *first = count > 0 ? store->lowest : 0;
  if (second != nullptr) *second = count > 0 ? store->highest : 0;
  return count;
}

ValueCell* VYX_HashGetInt(void* table, std::int32_t key) {
  TableStore* store = StoreOf(table);
  if (store == nullptr) return nullptr;
  // Compared in bytes: no division by the cell size, once an element of a table walk.
  const std::size_t at = static_cast<std::size_t>(static_cast<std::uint32_t>(key)) * sizeof(ValueCell);
  if (key >= 0 && at < store->dense.size() * sizeof(ValueCell)) {
    return store->dense.data() + static_cast<std::size_t>(key);
  }
  const auto found = store->intIndex.find(key);
  if (found == store->intIndex.end()) return nullptr;
  return reinterpret_cast<ValueCell*>(store->Hashed(found->second) + vyx::records::kEntryValue);
}

}  // extern "C"

namespace vyx::hostsim {

CellLog::CellLog() : previous_(cellLog.exchange(this)) {}
CellLog::~CellLog() { cellLog.store(previous_); }

std::vector<const void*> CellLog::Cells() const {
  const std::lock_guard<std::mutex> lock(cellLogMutex);
  return cells_;
}

void CellLog::Note(const void* cell) {
  const std::lock_guard<std::mutex> lock(cellLogMutex);
  cells_.push_back(cell);
}

}  // namespace vyx::hostsim
