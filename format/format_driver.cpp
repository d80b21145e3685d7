// Formats a format string with a run of host cells.
//
// Every call gives what the library ({fmt} 9.1) gives for the Unicode form of the same
// call, back in GB18030 character by character, whichever {fmt} is built in: the module
// reads every format itself, once (ReadFormat), with the library's messages, and asks the
// library only to write a number under a spec already checked. What the reader returns
// chooses the way: no values, the format is the text; otherwise the leading plain pieces
// are written as they are read (PlainRun), and for the rest every field's text is made or
// measured, the whole length checked, and then written (WriteFormat).
#include "format/format_driver.h"

#include <boost/container/small_vector.hpp>
#include <fmt/compile.h>
#include <fmt/format.h>

#include "format/field_reader.h"
#include "format/field_writer.h"
#include "host/host_services.h"
#include "render/render_value.h"

namespace vyx {
namespace {

// Calls with up to this many values keep their arguments on the stack; longer ones on
// the heap.
constexpr std::int32_t kFixedArguments = 16;

using RenderedBlocks = boost::container::small_vector<HostBlock, 8>;

// A cell as the format language sees it; a value that is neither a number nor a string is
// rendered into a block kept in `rendered`. The one place the cell kinds are told apart.
Argument ArgumentOf(const ValueCell& cell, RenderedBlocks& rendered) {
  switch (KindOf(cell)) {
    case ValueKind::Int:
      return {Argument::Integer, IntOf(cell), 0, {}};
    case ValueKind::Int64:
      return {Argument::Integer, Int64Of(cell), 0, {}};
    case ValueKind::Double:
      return {Argument::Real, 0, DoubleOf(cell), {}};
    case ValueKind::String: {  // to its first zero byte
      const char* text = CharactersOf(cell);
      return {Argument::Text, 0, 0, text != nullptr ? fmt::string_view(text) : fmt::string_view()};
    }
    case ValueKind::BoxedString: {  // as long as the host counts it
      const std::int32_t length = VYX_StringLen(&cell);
      if (length <= 0) return {Argument::Text, 0, 0, {}};
      return {Argument::Text, 0, 0, {CharactersOf(cell), static_cast<std::size_t>(length)}};
    }
    default: {
      std::size_t length = 0;
      rendered.push_back(RenderToBlock(cell, &length));
      return {Argument::Text, 0, 0, {rendered.back().get(), length}};
    }
  }
}

void Append(FormattedText& out, fmt::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

}  // namespace

HostBlock PlainNotation(const char* format, const ValueCell* cells, std::int32_t count,
                        std::size_t* length) {
  if (count != 1 || IsNumberOrString(KindOf(cells[0]))) return nullptr;
  // The argument a notation would be, read without rendering it.
  const Argument notation{Argument::Text, 0, 0, {}};
  FormatPieces pieces;
  try {
    if (!ReadFormat(format, &notation, 1, pieces).plain || pieces.list.size() != 1 ||
        pieces.list[0].text != nullptr) {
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
  // Every cell is converted, and rendered where it must be, before the format is read;
  // the blocks stay alive until the text is written, and are freed once on every way out.
  RenderedBlocks rendered;
  boost::container::small_vector<Argument, kFixedArguments> arguments(
      static_cast<std::size_t>(count), boost::container::default_init);
  for (std::int32_t i = 0; i < count; ++i) arguments[static_cast<std::size_t>(i)] = ArgumentOf(cells[i], rendered);
  FormatPieces pieces;
  FormatShape shape;
  PlainRun run(out);
  try {
    shape = ReadFormat(formatText, arguments.data(), count, pieces, &run);
  } catch (const fmt::format_error& error) {
    fmt::format_to(fmt::appender(out), FMT_COMPILE("*** fmt {} error: {} ***"), formatText, error.what());
    return 1;
  }
  run.Commit();
  if (pieces.list.empty()) return 1;
  if (shape.plain) {
    WritePlainFormat(pieces, arguments.data(), shape.plainBound, out);
  } else {
    WriteFormat(pieces, arguments.data(), out);
  }
  return 1;
}

}  // namespace vyx
