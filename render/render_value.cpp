// Kind dispatch, scalars and strings of the literal notation.
#include "render/render_value.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "host/host_services.h"
#include "render/quote.h"
#include "render/real_text.h"
#include "render/render_state.h"
#include "render/scalar_text.h"

namespace vyx {
bool AppendScalar(const ValueCell& cell, TextBuffer& buffer) {
  switch (KindOf(cell)) {
    case ValueKind::Int:
      AppendInteger(buffer, IntOf(cell), 0, 0);
      return true;
    case ValueKind::Int64:
      AppendInteger(buffer, Int64Of(cell), 'L', 0);
      return true;
    case ValueKind::Double: {
      char scratch[kNumberScratch];
      buffer.Append(scratch, FormatReal(DoubleOf(cell), scratch));
      return true;
    }
    case ValueKind::String:
    case ValueKind::BoxedString:
      AppendQuotedBytes(buffer, CharactersOf(cell), VYX_StringLen(&cell));
      return true;
    default:
      return false;
  }
}

template <typename Out>
bool Renderer<Out>::Value(const ValueCell& cell, bool withKeyword, int depth) {
  Out& buffer = buffer_;
  const ValueKind kind = KindOf(cell);
  if (depth >= kMaxRenderDepth) {
    buffer.Append(kDepthCutText);
    return false;
  }
  switch (kind) {
    case ValueKind::Int:
    case ValueKind::Int64:
    case ValueKind::Double:
    case ValueKind::String:
    case ValueKind::BoxedString:
      AppendScalar(cell, buffer);
      return false;
    case ValueKind::WideString:
      AppendQuotedWide(buffer, reinterpret_cast<const char16_t*>(PointerOf(cell)),
                       VYX_WStringLen(&cell));
      return false;
    case ValueKind::Binary: {
      // Length 0 is an empty block here, not a zero-terminated text.
      const std::int32_t length = BinaryLengthOf(cell);
      buffer.Append("binary(");
      AppendQuotedBytes(buffer, length > 0 ? reinterpret_cast<const char*>(PointerOf(cell)) : nullptr, length);
      buffer.PutChar(')');
      return false;
    }
    case ValueKind::Table:
      return Table(PointerOf(cell), withKeyword, depth + 1);
    case ValueKind::Graph:
      return Graph(PointerOf(cell), depth + 1);
    case ValueKind::GraphGroup:
      return GraphGroup(PointerOf(cell), depth + 1);
    case ValueKind::Matrix:
      return Matrix(PointerOf(cell), depth + 1);
    case ValueKind::Object:
      AppendObjectTag(buffer, PointerOf(cell));
      return false;
    case ValueKind::ClassFieldRef:
      return FieldRef(reinterpret_cast<const unsigned char*>(FieldRefOf(cell)), depth + 1);
    case ValueKind::Nil:
      buffer.Append("NIL");
      return false;
    case ValueKind::Self:
      buffer.Append("<self>");
      return false;
    case ValueKind::Closure:
      buffer.Append("<closure>");
      return false;
    case ValueKind::FuncPtr:
      buffer.Append("<funcptr>");
      return false;
    default:
      buffer.Append("\"N/A\"");
      return false;
  }
}

#ifndef VYX_BOUND_AFTER
#define VYX_BOUND_AFTER (std::uint64_t{4} << 20)
#endif

template <typename Out>
Renderer<Out>::Renderer(Out& buffer)
    : buffer_(buffer), startLength_(buffer.length()), nextBound_(VYX_BOUND_AFTER) {}

// A record held twice is written in full both times, so a value of a few records can
// stand for more text than a host length counts. Once the text passes VYX_BOUND_AFTER
// bytes, a bound on the whole is taken, and a text that cannot fit ends here rather than
// after gigabytes. Counting a record costs about what writing it does, so the count may
// take a piece for every eight bytes written: a value of more records is counted again
// at twice the length, and counting costs a share of the writing, whatever the value.
template <typename Out>
void Renderer<Out>::CheckLength() {
  if constexpr (!kMeasuring) {
    const std::uint64_t written = buffer_.length() - startLength_;
    if (written < nextBound_) return;
    const std::uint64_t room =
        kMaxTextLength - std::min<std::uint64_t>(startLength_, kMaxTextLength);
    const std::optional<std::uint64_t> bound =
        NotationLowerBoundWithin(*root_, rootKeyword_, room, written / 8);
    nextBound_ = bound ? std::numeric_limits<std::uint64_t>::max() : 2 * written;
    if (bound && *bound > room) throw std::length_error("notation longer than a host length can count");
  }
}

template <typename Out>
void Renderer<Out>::Run(const ValueCell& cell, bool withKeyword) {
  root_ = &cell;
  rootKeyword_ = withKeyword;
  Value(cell, withKeyword, 0);
  Steps();
}

template <typename Out>
void Renderer<Out>::RunRecord(RecordKind kind, const unsigned char* record, int depth) {
  counted_ = record;
  switch (kind) {
    case RecordKind::Table:
      Table(record, false, depth);
      break;
    case RecordKind::Graph:
      Graph(record, depth);
      break;
    case RecordKind::GraphGroup:
      GraphGroup(record, depth);
      break;
    case RecordKind::Matrix:
      Matrix(record, depth);
      break;
    case RecordKind::FieldRef:
      FieldRef(record, depth);
      break;
  }
  Steps();
  counted_ = nullptr;
}

template <typename Out>
void Renderer<Out>::Steps() {
  while (!frames_.empty()) {
    switch (frames_.back().kind) {
      case RenderFrame::Kind::Table:
        StepTable();
        break;
      case RenderFrame::Kind::Graph:
      case RenderFrame::Kind::GraphGroup:
        StepGraph();
        break;
      case RenderFrame::Kind::Matrix:
        StepMatrix();
        break;
      case RenderFrame::Kind::FieldRef:
        StepFieldRef();
        break;
    }
  }
}

// The members defined here; the tables' and the composites' files instantiate theirs.
template class Renderer<TextBuffer>;
template class Renderer<NotationMeasure>;

void RenderValue(const ValueCell& cell, bool withKeyword, TextBuffer& buffer) {
  Renderer<TextBuffer>(buffer).Run(cell, withKeyword);
}

HostBlock RenderToBlock(const ValueCell& cell, std::size_t* length) {
  TextBuffer buffer;
  RenderValue(cell, true, buffer);
  if (length != nullptr) *length = static_cast<std::size_t>(buffer.length());
  return buffer.TakeBlock();
}

}  // namespace vyx
