// Graphs, graph groups, matrices, objects and field references as constructor calls and tags.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "host/records.h"
#include "render/quote.h"
#include "render/render_state.h"

namespace vyx {
namespace {

// A null record of these kinds is written as nil; a record already open as a cycle.
bool WrittenAsLeaf(const unsigned char* record, RenderState& state) {
  if (record == nullptr) {
    state.buffer.Append("NIL");
    return true;
  }
  if (state.IsOpen(record)) {
    state.buffer.Append(kCycleText);
    return true;
  }
  return false;
}

const ValueCell& CellAt(const unsigned char* cells, std::int64_t i) {
  return *reinterpret_cast<const ValueCell*>(cells + i * std::int64_t{sizeof(ValueCell)});
}

}  // namespace

void RenderGraph(const unsigned char* record, RenderState& state) {
  using namespace records;
  if (WrittenAsLeaf(record, state)) return;
  OpenComposite open(state, record);
  TextBuffer& buffer = state.buffer;
  char scratch[32];
  const int n = std::snprintf(scratch, sizeof scratch, "encodeGraph(%d,",
                              ReadAt<std::int32_t>(record, kGraphNumber));
  buffer.Append(scratch, static_cast<std::uint64_t>(n));
  // The text field ends where the table pointers begin, terminated or not.
  const char* text = reinterpret_cast<const char*>(record + kGraphText);
  AppendQuotedBytes(buffer, text,
                    static_cast<std::int32_t>(strnlen(text, kGraphLastTable - kGraphText)));
  buffer.PutChar(',');
  RenderTable(ReadAt<const void*>(record, kGraphFirstTable), true, state);
  buffer.PutChar(',');
  RenderTable(ReadAt<const void*>(record, kGraphLastTable), true, state);
  buffer.PutChar(')');
}

void RenderGraphGroup(const unsigned char* record, RenderState& state) {
  using namespace records;
  if (WrittenAsLeaf(record, state)) return;
  OpenComposite open(state, record);
  state.buffer.Append("encodeGraphGroup(");
  RenderTable(ReadAt<const void*>(record, kGroupFirstTable), true, state);
  state.buffer.PutChar(',');
  RenderTable(ReadAt<const void*>(record, kGroupLastTable), true, state);
  state.buffer.PutChar(')');
}

void RenderMatrix(const unsigned char* record, RenderState& state) {
  using namespace records;
  if (WrittenAsLeaf(record, state)) return;
  OpenComposite open(state, record);
  TextBuffer& buffer = state.buffer;
  const std::int32_t header = ReadAt<std::int32_t>(record, kMatrixHeader);
  const std::int32_t second = ReadAt<std::int32_t>(record, kMatrixSecond);
  const auto* cells = ReadAt<const unsigned char*>(record, kMatrixCells);
  char scratch[64];  // two 32-bit numbers: at most 37 characters
  const int n = std::snprintf(scratch, sizeof scratch, "CreateMatrix(%d,%d,", header, second);
  buffer.Append(scratch, static_cast<std::uint64_t>(n));
  buffer.Append("array(");
  const std::int64_t headerCells = cells != nullptr && header > 0 ? header : 0;
  for (std::int64_t i = 0; i < headerCells; ++i) {
    if (i > 0) buffer.PutChar(',');
    RenderValueIn(CellAt(cells, i), true, state);
  }
  buffer.PutChar(')');
  // 64-bit: the product of two positive 32-bit dimensions cannot wrap.
  const std::int64_t bodyCells = second > 0 ? headerCells * second : 0;
  for (std::int64_t i = 0; i < bodyCells; ++i) {
    buffer.Append(i == 0 ? std::string_view(",\r\n") : std::string_view(","));
    RenderValueIn(CellAt(cells, headerCells + i), true, state);
  }
  buffer.PutChar(')');
}

void RenderObject(const unsigned char* record, RenderState& state) {
  using namespace records;
  if (record == nullptr) {
    state.buffer.Append("<object:null>");
    return;
  }
  const auto* classRecord = ReadAt<const unsigned char*>(record, kObjectClass);
  const char* name = classRecord != nullptr ? ReadAt<const char*>(classRecord, 0) : nullptr;
  const auto* identity = ReadAt<const void*>(record, kObjectIdentity);
  fmt::memory_buffer tag;
  fmt::format_to(std::back_inserter(tag), "<object:{}#{}>", name != nullptr ? name : "", identity);
  state.buffer.Append(tag.data(), tag.size());
}

void RenderFieldRef(const ValueCell& cell, RenderState& state) {
  const ValueCell* target = FieldRefOf(cell);
  if (target != nullptr && state.IsOpen(target)) {
    state.buffer.Append(kCycleText);
    return;
  }
  state.buffer.Append("<ClassFieldRef:");
  if (target != nullptr) {
    OpenComposite open(state, target);
    RenderValueIn(*target, true, state);
  }
  state.buffer.Append("/>");
}

}  // namespace vyx
