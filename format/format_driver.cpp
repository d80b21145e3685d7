// Formats a format string with a run of host cells.
//
// Every call gives what the library ({fmt} 9.1) gives for the Unicode form of the same
// call, back in GB18030 character by character, whichever {fmt} is built in: the module
// reads every format itself, once (ReadFormat), with the library's messages, and asks the
// library only to write a number under a spec already checked. What the reader returns
// chooses the way: no values, the format is the text; otherwise every field's text is made
// or measured, the whole length checked, and then written (WriteFormat).
#include "format/format_driver.h"

#include <cstring>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "format/field_reader.h"
#include "format/field_writer.h"
#include "host/host_services.h"
#include "render/render_value.h"

namespace vyx {
namespace {

// Calls with up to this many values keep their texts on the stack; longer ones on the heap.
constexpr std::int32_t kFixedArguments = 16;

fmt::string_view TextAt(const unsigned char* p, std::size_t offset, std::int32_t length) {
  if (p == nullptr || length <= 0) return {};
  return {reinterpret_cast<const char*>(p + offset), static_cast<std::size_t>(length)};
}

// The text a cell shows as: a host string's characters, or the literal notation of any
// value that is neither a number nor a string (rendered into a block kept in `rendered`).
// Numbers have none.
fmt::string_view TextOf(const ValueCell& cell, boost::container::small_vector<HostBlock, 8>& rendered) {
  switch (KindOf(cell)) {
    case ValueKind::Int:
    case ValueKind::Int64:
    case ValueKind::Double:
      return {};
    case ValueKind::String: {
      const auto* text = reinterpret_cast<const char*>(PointerOf(cell));
      return text != nullptr ? fmt::string_view(text) : fmt::string_view();
    }
    case ValueKind::BoxedString:
      return TextAt(PointerOf(cell), kBoxedTextOffset, VYX_StringLen(&cell));
    default: {
      std::size_t length = 0;
      rendered.push_back(RenderToBlock(cell, &length));
      return {rendered.back().get(), length};
    }
  }
}

void Append(FormattedText& out, fmt::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

}  // namespace

HostBlock PlainNotation(const char* format, const ValueCell* cells, std::int32_t count,
                        std::size_t* length) {
  if (count != 1) return nullptr;
  switch (KindOf(cells[0])) {
    case ValueKind::Int:
    case ValueKind::Int64:
    case ValueKind::Double:
    case ValueKind::String:
    case ValueKind::BoxedString:
      return nullptr;
    default:
      break;
  }
  FormatPieces pieces;
  try {
    if (!ReadFormat(format, cells, count, pieces) || pieces.size() != 1 || pieces[0].text != nullptr) {
      return nullptr;
    }
  } catch (const fmt::format_error&) {
    return nullptr;  // FormatCells writes the error text
  }
  return RenderToBlock(cells[0], length);
}

int FormatCells(const char* format, const ValueCell* cells, std::int32_t count,
                FormattedText& out) {
  const fmt::string_view formatText(format);
  if (count <= 0) {
    Append(out, formatText);
    return 1;
  }
  // Rendered blocks stay alive until the text is written; the vector frees each once on
  // every way out. Cells are rendered before the format is read, as the library is given
  // its arguments before it reads.
  boost::container::small_vector<HostBlock, 8> rendered;
  boost::container::small_vector<fmt::string_view, kFixedArguments> texts(
      static_cast<std::size_t>(count), boost::container::default_init);
  for (std::int32_t i = 0; i < count; ++i) texts[static_cast<std::size_t>(i)] = TextOf(cells[i], rendered);
  FormatPieces pieces;
  try {
    ReadFormat(formatText, cells, count, pieces);
  } catch (const fmt::format_error& error) {
    fmt::format_to(fmt::appender(out), "*** fmt {} error: {} ***", formatText, error.what());
    return 1;
  }
  WriteFormat(pieces, cells, texts.data(), out);
  return 1;
}

}  // namespace vyx
