// Kind dispatch, scalars and strings of the literal notation.
#include "render/render_value.h"

#include "host/host_services.h"
#include "render/quote.h"
#include "render/real_text.h"
#include "render/render_state.h"
#include "render/scalar_text.h"

namespace vyx {
namespace {

const char* TextOf(const ValueCell& cell, std::size_t offset) {
  const unsigned char* p = PointerOf(cell);
  return p == nullptr ? nullptr : reinterpret_cast<const char*>(p + offset);
}

}  // namespace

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
      AppendQuotedBytes(buffer, TextOf(cell, 0), VYX_StringLen(&cell));
      return true;
    case ValueKind::BoxedString:
      AppendQuotedBytes(buffer, TextOf(cell, kBoxedTextOffset), VYX_StringLen(&cell));
      return true;
    default:
      return false;
  }
}

void RenderValueIn(const ValueCell& cell, bool withKeyword, RenderState& state) {
  TextBuffer& buffer = state.buffer;
  if (state.depth >= kMaxRenderDepth) {
    buffer.Append("<...>");
    return;
  }
  ++state.depth;
  switch (KindOf(cell)) {
    case ValueKind::Int:
    case ValueKind::Int64:
    case ValueKind::Double:
    case ValueKind::String:
    case ValueKind::BoxedString:
      AppendScalar(cell, buffer);
      break;
    case ValueKind::WideString:
      AppendQuotedWide(buffer, reinterpret_cast<const char16_t*>(PointerOf(cell)),
                       VYX_WStringLen(&cell));
      break;
    case ValueKind::Binary: {
      // Length 0 is an empty block here, not a zero-terminated text.
      const std::int32_t length = BinaryLengthOf(cell);
      buffer.Append("binary(");
      AppendQuotedBytes(buffer, length > 0 ? TextOf(cell, 0) : nullptr, length);
      buffer.PutChar(')');
      break;
    }
    case ValueKind::Table:
      RenderTable(PointerOf(cell), withKeyword, state);
      break;
    case ValueKind::Graph:
      RenderGraph(PointerOf(cell), state);
      break;
    case ValueKind::GraphGroup:
      RenderGraphGroup(PointerOf(cell), state);
      break;
    case ValueKind::Matrix:
      RenderMatrix(PointerOf(cell), state);
      break;
    case ValueKind::Object:
      RenderObject(PointerOf(cell), state);
      break;
    case ValueKind::ClassFieldRef:
      RenderFieldRef(cell, state);
      break;
    case ValueKind::Nil:
      buffer.Append("NIL");
      break;
    case ValueKind::Self:
      buffer.Append("<self>");
      break;
    case ValueKind::Closure:
      buffer.Append("<closure>");
      break;
    case ValueKind::FuncPtr:
      buffer.Append("<funcptr>");
      break;
    default:
      buffer.Append("\"N/A\"");
      break;
  }
  --state.depth;
}

void RenderValue(const ValueCell& cell, bool withKeyword, TextBuffer& buffer) {
  RenderState state(buffer);
  RenderValueIn(cell, withKeyword, state);
}

HostBlock RenderToBlock(const ValueCell& cell, std::size_t* length) {
  TextBuffer buffer;
  RenderValue(cell, true, buffer);
  if (length != nullptr) *length = static_cast<std::size_t>(buffer.length());
  return buffer.TakeBlock();
}

}  // namespace vyx
