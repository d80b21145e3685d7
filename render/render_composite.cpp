// Graphs, graph groups, matrices, objects and field references as constructor calls and tags.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "host/records.h"
#include "render/quote.h"
#include "render/render_state.h"

namespace vyx {
namespace {

// Writes graphs, graph groups, matrices and class field references as their constructor call or
// tag, plus the object tag. Each opener writes its leading text and pushes a frame, and the
// matching Step method writes the rest when Steps reaches it. A step returns as soon as a nested
// Value or Table opens a frame of its own. It picks up again from the phase and index it saved
// before that call, once the inner frame is popped. The members are instantiated for both
// TextBuffer and NotationMeasure.
const ValueCell& CellAt(const unsigned char* cells, std::int64_t i) {
  return *reinterpret_cast<const ValueCell*>(cells + i * std::int64_t{sizeof(ValueCell)});
}

}  // namespace

// True means the caller is done and opens no frame: a null record has been written as "NIL", or
// Settled has written "<cycle>" or, when measuring, a reference.
template <typename Out>
bool Renderer<Out>::NilOrSettled(const unsigned char* record, RenderFrame::Kind kind, int depth) {
  if (record == nullptr) {
    buffer_.Append("NIL");
    return true;
  }
  return Settled(record, kind, false, depth);
}

template <typename Out>
bool Renderer<Out>::Graph(const unsigned char* record, int depth) {
  using namespace records;
  if (NilOrSettled(record, RenderFrame::Kind::Graph, depth)) return false;
  Out& buffer = buffer_;
  char scratch[32];
  // "encodeGraph(" takes 12 characters and a 32-bit number at most 11, so with the comma and
  // terminator the text fits 32 bytes.
  const int n = std::snprintf(scratch, sizeof scratch, "encodeGraph(%d,",
                              ReadAt<std::int32_t>(record, kGraphNumber));
  buffer.Append(scratch, static_cast<std::uint64_t>(n));
  // The text field ends where the table pointers begin, terminated or not.
  const char* text = reinterpret_cast<const char*>(record + kGraphText);
  AppendQuotedBytes(buffer, text,
                    static_cast<std::int32_t>(strnlen(text, kGraphLastTable - kGraphText)));
  buffer.PutChar(',');
  // Both tables are written later by StepGraph, after this quoted text and its comma.
  Push(RenderFrame::Kind::Graph, record, depth);
  return true;
}

template <typename Out>
bool Renderer<Out>::GraphGroup(const unsigned char* record, int depth) {
  if (NilOrSettled(record, RenderFrame::Kind::GraphGroup, depth)) return false;
  buffer_.Append("encodeGraphGroup(");
  Push(RenderFrame::Kind::GraphGroup, record, depth);
  return true;
}

// Both write their first table, a comma, their last table and ")".
template <typename Out>
void Renderer<Out>::StepGraph() {
  using namespace records;
  RenderFrame& frame = frames_.back();
  const bool graph = frame.kind == RenderFrame::Kind::Graph;
  const unsigned char* record = frame.record;
  const int depth = frame.depth;
  // Each phase is stored before its Table call, so a table that opens a frame makes this step
  // return. When the frame pops, the step resumes at the comma or at the closing parenthesis.
  switch (frame.phase) {
    case 0:
      frame.phase = 1;
      if (Table(ReadAt<const void*>(record, graph ? kGraphFirstTable : kGroupFirstTable), true,
                depth)) {
        return;
      }
      [[fallthrough]];
    case 1:
      buffer_.PutChar(',');
      frames_.back().phase = 2;
      if (Table(ReadAt<const void*>(record, graph ? kGraphLastTable : kGroupLastTable), true,
                depth)) {
        return;
      }
      [[fallthrough]];
    // This case is reached in phase 2, or by falling through once both tables were written without
    // a frame.
    default:
      buffer_.PutChar(')');
      Pop();
  }
}

template <typename Out>
bool Renderer<Out>::Matrix(const unsigned char* record, int depth) {
  using namespace records;
  if (NilOrSettled(record, RenderFrame::Kind::Matrix, depth)) return false;
  Out& buffer = buffer_;
  const std::int32_t header = ReadAt<std::int32_t>(record, kMatrixHeader);
  const std::int32_t second = ReadAt<std::int32_t>(record, kMatrixSecond);
  const auto* cells = ReadAt<const unsigned char*>(record, kMatrixCells);
  char scratch[64];  // two 32-bit numbers: at most 37 characters
  const int n = std::snprintf(scratch, sizeof scratch, "CreateMatrix(%d,%d,", header, second);
  buffer.Append(scratch, static_cast<std::uint64_t>(n));
  buffer.Append("array(");
  // With no cells or a header of 0 or below, there are no header cells and the product is 0. For
  // header 3 and second 4, cells 0–2 are the header and 12 body cells follow.
  const std::int64_t headerCells = cells != nullptr && header > 0 ? header : 0;
  // A body count that no signed 32-bit count holds has no body: the host could not
  // have made that many cells.
  const std::int64_t product = headerCells * std::int64_t{second};
  RenderFrame& frame = Push(RenderFrame::Kind::Matrix, record, depth);
  frame.items = cells;
  frame.count = headerCells;
  // A negative second gives a negative count, so no body cell is written.
  frame.bodyCount = product <= std::numeric_limits<std::int32_t>::max() ? product : 0;
  return true;
}

// The header cells in "array(...)", then the body cells after a line break.
template <typename Out>
void Renderer<Out>::StepMatrix() {
  RenderFrame* frame = &frames_.back();
  const int depth = frame->depth;
  if (frame->phase == 0) {
    // The index is saved before Value, so a cell that opens a frame is not written twice when this
    // step resumes.
    for (std::int64_t i = frame->index; i < frame->count; ++i) {
      if (i > 0) buffer_.PutChar(',');
      frame->index = i + 1;
      if (Value(CellAt(frame->items, i), true, depth)) return;
    }
    buffer_.PutChar(')');
    frame->phase = 1;
    frame->index = 0;
  }
  for (std::int64_t i = frame->index; i < frame->bodyCount; ++i) {
    // For header 2 and second 1 the text is "CreateMatrix(2,1,array(a,b),\r\nc,d)".
    buffer_.Append(i == 0 ? std::string_view(",\r\n") : std::string_view(","));
    frame->index = i + 1;
    // The body cells sit in the same array right after the header cells.
    if (Value(CellAt(frame->items, frame->count + i), true, depth)) return;
  }
  buffer_.PutChar(')');
  Pop();
}

void AppendObjectTag(TextBuffer& buffer, const unsigned char* record) {
  using namespace records;
  if (record == nullptr) {
    buffer.Append("<object:null>");
    return;
  }
  const auto* classRecord = ReadAt<const unsigned char*>(record, kObjectClass);
  // The class record's first field is read as the name. A missing class or name leaves the name
  // empty.
  const char* name = classRecord != nullptr ? ReadAt<const char*>(classRecord, 0) : nullptr;
  const auto* identity = ReadAt<const void*>(record, kObjectIdentity);
  fmt::memory_buffer tag;
  // fmt writes the identity pointer in hexadecimal with a 0x prefix.
  fmt::format_to(std::back_inserter(tag), FMT_COMPILE("<object:{}#{}>"), name != nullptr ? name : "", identity);
  buffer.Append(tag.data(), tag.size());
}

template <typename Out>
bool Renderer<Out>::FieldRef(const unsigned char* target, int depth) {
  // Only a non-null target can be a cycle or a reference. A null target is written as
  // "<ClassFieldRef:/>" with no frame.
  if (target != nullptr && Settled(target, RenderFrame::Kind::FieldRef, false, depth)) {
    return false;
  }
  buffer_.Append("<ClassFieldRef:");
  if (target == nullptr) {
    buffer_.Append("/>");
    return false;
  }
  Push(RenderFrame::Kind::FieldRef, target, depth);
  return true;
}

template <typename Out>
void Renderer<Out>::StepFieldRef() {
  RenderFrame& frame = frames_.back();
  if (frame.phase == 0) {
    frame.phase = 1;
    // The target is itself a cell, so its one value goes between the tag's opening and "/>".
    if (Value(*reinterpret_cast<const ValueCell*>(frame.record), true, frame.depth)) return;
  }
  buffer_.Append("/>");
  Pop();
}

// The definitions live in this file, so each member is instantiated here for both outputs the
// renderer uses.
#define VYX_INSTANTIATE(Out)                                                                \
  template bool Renderer<Out>::NilOrSettled(const unsigned char*, RenderFrame::Kind, int); \
  template bool Renderer<Out>::Graph(const unsigned char*, int);                            \
  template bool Renderer<Out>::GraphGroup(const unsigned char*, int);                       \
  template void Renderer<Out>::StepGraph();                                                 \
  template bool Renderer<Out>::Matrix(const unsigned char*, int);                           \
  template void Renderer<Out>::StepMatrix();                                                \
  template bool Renderer<Out>::FieldRef(const unsigned char*, int);                         \
  template void Renderer<Out>::StepFieldRef();
VYX_INSTANTIATE(TextBuffer)
VYX_INSTANTIATE(NotationMeasure)
#undef VYX_INSTANTIATE

}  // namespace vyx
