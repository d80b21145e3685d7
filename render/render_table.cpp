// Host tables in array notation.
#include <cstdint>

#include "host/host_services.h"
#include "host/records.h"
#include "render/render_state.h"
#include "render/scalar_text.h"

namespace vyx {
namespace {

// Every element is followed by a comma; the last one is taken back at the end.
void RenderEntry(const unsigned char* entry, RenderState& state) {
  RenderValueIn(ReadAt<ValueCell>(entry, 0), true, state);
  state.buffer.PutChar(':');
  RenderValueIn(ReadAt<ValueCell>(entry, records::kEntryValue), false, state);
  state.buffer.PutChar(',');
}

// An element the cursor did not take, written the checked way that grows the buffer.
// Out of line, so the cursor loop stays small.
__attribute__((noinline)) void RenderElementChecked(const ValueCell* value, bool scalarsDirect,
                                                    RenderState& state) {
  // The host promises every key of a gap-free table; a missing one shows as nil.
  if (value == nullptr) {
    state.buffer.Append("NIL");
  } else if (!scalarsDirect || !AppendScalar(*value, state.buffer)) {
    RenderValueIn(*value, false, state);
  }
  state.buffer.PutChar(',');
}

}  // namespace

void RenderTable(const void* table, bool withKeyword, RenderState& state) {
  using namespace records;
  TextBuffer& buffer = state.buffer;
  if (table != nullptr && state.IsOpen(table)) {
    buffer.Append(kCycleText);
    return;
  }
  buffer.Append(withKeyword ? std::string_view("array(") : std::string_view("("));
  if (table == nullptr) {  // no record: an empty table
    buffer.PutChar(')');
    return;
  }
  OpenComposite open(state, table);
  const std::uint64_t start = buffer.length();
  void* record = const_cast<void*>(table);

  std::int32_t first = 0, second = 0;
  const std::int32_t n = VYX_HashGetIntIndex(record, &first, &second, -1);
  if (n > 0) {
    if (first == 0 && std::int64_t{n} == std::int64_t{second} + 1) {
      // Numbers and strings, the bulk of large tables, skip the dispatch unless the
      // depth limit would cut them, and are written at a cursor that is checked for
      // room once an element.
      const bool scalarsDirect = state.depth < kMaxRenderDepth;
      char* out = buffer.end();
      char* limit = out + buffer.room();
      for (std::int32_t i = 0; i < n; ++i) {
        const ValueCell* value = VYX_HashGetInt(record, i);
        if (scalarsDirect && value != nullptr) {
          if (char* end = WriteScalarInRoom(out, limit, *value)) {
            *end = ',';
            out = end + 1;
            continue;
          }
        }
        buffer.SetEnd(out);
        RenderElementChecked(value, scalarsDirect, state);
        out = buffer.end();
        limit = out + buffer.room();
      }
      buffer.SetEnd(out);
    } else {
      const auto* entries = ReadAt<const unsigned char*>(table, kTableHashedEntries);
      const std::int32_t count = ReadAt<std::int32_t>(table, kTableHashedCount);
      for (std::int32_t i = 0; entries != nullptr && i < count; ++i) {
        const unsigned char* entry = entries + std::size_t(i) * kHashedEntryStride;
        if (ReadAt<ValueKind>(entry, 0) == ValueKind::Int) RenderEntry(entry, state);
      }
    }
  }
  const auto* keyed = ReadAt<const unsigned char* const*>(table, kTableStringEntries);
  const std::int32_t keyedCount = ReadAt<std::int32_t>(table, kTableStringCount);
  for (std::int32_t i = 0; keyed != nullptr && i < keyedCount; ++i) {
    const unsigned char* entry = ReadAt<const unsigned char*>(keyed, std::size_t(i) * 8);
    if (entry != nullptr && ReadAt<ValueKind>(entry, 0) == ValueKind::BoxedString) {
      RenderEntry(entry, state);
    }
  }
  if (buffer.length() > start) buffer.StepBack();
  buffer.PutChar(')');
}

}  // namespace vyx
