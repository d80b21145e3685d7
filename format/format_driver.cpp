// Formats a format string with a run of host cells.
//
// Every call gives what the library gives for the Unicode form of the same call, back in
// GB18030 character by character. The routes, from the cheapest:
//  1. No values: the format is the text; the library is not asked.
//  2. Fields without a spec ("{}", "{1}"): each value's own text, where the library would
//     only copy it (the commonest calls: vprint's "{}" with one value, lists of values);
//     ReadPlainFields takes only valid formats, and leaves the rest to the routes below.
//  3. One real under one short ASCII field: its formatter alone, without the library's
//     scan of the format and its argument list.
//  4. The library's own call, where it reads the format exactly as the rule does: ASCII
//     format and texts (or no spec, where a field only copies its text, and no brace
//     inside a character), and no width that could ask for a long text before an error
//     further on is found.
//  5. Everything else: ReadFormat reads and checks every field by GB18030 characters,
//     with the library's messages, and the length the fields ask for, before anything is
//     written; WriteFormat then writes.
#include "format/format_driver.h"

#include <cstring>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "format/datetime_text.h"
#include "format/double_or_datetime.h"
#include "format/field_reader.h"
#include "format/field_writer.h"
#include "host/host_services.h"
#include "render/render_value.h"
#include "text/gb18030.h"

namespace vyx {
namespace {

// Calls with up to this many values pass them to the library from the stack; longer
// ones from the heap.
constexpr std::int32_t kFixedArguments = 16;

using FormatArg = fmt::basic_format_arg<fmt::format_context>;

fmt::string_view TextAt(const unsigned char* p, std::size_t offset, std::int32_t length) {
  if (p == nullptr || length <= 0) return {};
  return {reinterpret_cast<const char*>(p + offset), static_cast<std::size_t>(length)};
}

fmt::string_view StringText(const ValueCell& cell) {
  const auto* text = reinterpret_cast<const char*>(PointerOf(cell));
  return text != nullptr ? fmt::string_view(text) : fmt::string_view();
}

// Hands each cell to `add` as what the library should see: an integer, a real, a string
// view of host characters or of a rendered block (kept alive in `rendered`).
template <typename Add>
void ConvertCells(const ValueCell* cells, std::int32_t count,
                  boost::container::small_vector<HostBlock, 8>& rendered, Add add) {
  for (std::int32_t i = 0; i < count; ++i) {
    const ValueCell& cell = cells[i];
    switch (KindOf(cell)) {
      case ValueKind::Int:
        add(IntOf(cell));
        break;
      case ValueKind::Int64:
        add(Int64Of(cell));
        break;
      case ValueKind::Double:
        add(DoubleOrDatetime{DoubleOf(cell)});
        break;
      case ValueKind::String:
        add(StringText(cell));
        break;
      case ValueKind::BoxedString:
        add(TextAt(PointerOf(cell), kBoxedTextOffset, VYX_StringLen(&cell)));
        break;
      default: {
        std::size_t length = 0;
        rendered.push_back(RenderToBlock(cell, &length));
        add(fmt::string_view(rendered.back().get(), length));
        break;
      }
    }
  }
}

// One argument as the library's own argument list holds it; a custom value or a string
// is referred to, not copied, so `value` must outlive the formatting.
template <typename T>
FormatArg MakeArg(const T& value) {
  return fmt::basic_format_args<fmt::format_context>(fmt::make_format_args(value)).get(0);
}

void Append(FormattedText& out, fmt::string_view text) {
  const std::size_t size = out.size();
  // The pieces between fields are mostly a few bytes: copied in place, without a call.
  const std::size_t n = text.size();
  if (n <= 16 && out.capacity() - size >= 16) {
    char* to = out.data() + size;
    const char* from = text.data();
    if (n >= 8) {  // two overlapping words
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    out.resize(size + n);
    return;
  }
  out.append(text.data(), text.data() + text.size());
}

// Runs format(), which writes straight into out; a format error takes back what was
// written and appends the error text, naming formatText, instead; any other exception
// takes it back and passes.
template <typename Format>
void FormatInto(fmt::string_view formatText, FormattedText& out, Format format) {
  struct TakeBack {
    FormattedText& out;
    const std::size_t size;
    bool keep = false;
    ~TakeBack() {
      if (!keep) out.resize(size);
    }
  } takeBack{out, out.size()};
  try {
    format();
  } catch (const fmt::format_error& error) {
    out.resize(takeBack.size);
    fmt::format_to(fmt::appender(out), "*** fmt {} error: {} ***", formatText, error.what());
  }
  takeBack.keep = true;
}

// The format spec of a format that is one field for the first argument and nothing
// else ("{:T}", "{0:.2f}"), running to the closing brace; false for any other format.
bool SingleFieldSpec(fmt::string_view format, fmt::string_view& spec) {
  const char* p = format.data();
  const std::size_t n = format.size();
  if (n < 3 || p[0] != '{' || p[n - 1] != '}') return false;
  std::size_t i = 1;
  if (p[i] == '0') ++i;
  if (p[i] != ':') return false;
  ++i;
  for (std::size_t k = i; k + 1 < n; ++k) {
    if (p[k] == '{' || p[k] == '}') return false;  // nested fields, escapes: the library's
    if (static_cast<unsigned char>(p[k]) >= 0x80) return false;  // fills read by characters
  }
  spec = fmt::string_view(p + i, n - i);
  return !MayAskForLongText(format);
}

// One real under one field: its formatter is run as the library runs it for a custom
// argument (parse, format, then the closing brace is required), without the library's
// scan of the format string and its argument list.
void FormatSingleReal(fmt::string_view formatText, fmt::string_view spec, double value,
                      FormattedText& out) {
  if (spec.size() == 2 && IsDateSpec(spec.begin(), spec.end()) && spec[1] == '}') {  // a bare date: its text as is
    char text[kDatetimeTextSize];
    out.append(text, text + DatetimeText(value, text));
    return;
  }
  FormatInto(formatText, out, [&] {
    fmt::format_parse_context parseContext(spec);
    fmt::format_context context(fmt::appender(out), {});
    fmt::formatter<DoubleOrDatetime> formatter;
    parseContext.advance_to(formatter.parse(parseContext));
    context.advance_to(formatter.format(DoubleOrDatetime{value}, context));
    if (parseContext.begin() == parseContext.end() || *parseContext.begin() != '}') {
      throw fmt::format_error("unknown format specifier");
    }
  });
}

// "{}" with one value is the value's own text: the library is asked only for reals,
// and a rendered text is appended straight from its block.
void AppendPlain(const ValueCell& cell, FormattedText& out) {
  switch (KindOf(cell)) {
    case ValueKind::Int: {
      const fmt::format_int text(IntOf(cell));
      Append(out, {text.data(), text.size()});
      break;
    }
    case ValueKind::Int64: {
      const fmt::format_int text(Int64Of(cell));
      Append(out, {text.data(), text.size()});
      break;
    }
    case ValueKind::Double:
      fmt::format_to(fmt::appender(out), FMT_COMPILE("{}"), DoubleOf(cell));
      break;
    case ValueKind::String:
      Append(out, StringText(cell));
      break;
    case ValueKind::BoxedString:
      Append(out, TextAt(PointerOf(cell), kBoxedTextOffset, VYX_StringLen(&cell)));
      break;
    default: {
      std::size_t length = 0;
      const HostBlock block = RenderToBlock(cell, &length);
      Append(out, {block.get(), length});
      break;
    }
  }
}

bool IsPlainField(const char* format) { return std::strcmp(format, "{}") == 0; }

}  // namespace

HostBlock PlainNotation(const char* format, const ValueCell* cells, std::int32_t count,
                        std::size_t* length) {
  if (count != 1 || !IsPlainField(format)) return nullptr;
  switch (KindOf(cells[0])) {
    case ValueKind::Int:
    case ValueKind::Int64:
    case ValueKind::Double:
    case ValueKind::String:
    case ValueKind::BoxedString:
      return nullptr;
    default:
      return RenderToBlock(cells[0], length);
  }
}

int FormatCells(const char* format, const ValueCell* cells, std::int32_t count,
                FormattedText& out) {
  const fmt::string_view formatText(format);
  if (count <= 0) {
    Append(out, formatText);
    return 1;
  }
  if (count == 1 && IsPlainField(format)) {
    AppendPlain(cells[0], out);
    return 1;
  }
  if (PlainPieces pieces; ReadPlainFields(formatText, count, pieces)) {
    FormatInto(formatText, out, [&] {
      for (const PlainPiece& piece : pieces) {
        if (piece.text != nullptr) {
          Append(out, {piece.text, piece.size});
        } else {
          AppendPlain(cells[piece.arg], out);
        }
      }
    });
    return 1;
  }
  fmt::string_view spec;
  if (count == 1 && KindOf(cells[0]) == ValueKind::Double && SingleFieldSpec(formatText, spec)) {
    FormatSingleReal(formatText, spec, DoubleOf(cells[0]), out);
    return 1;
  }
  const bool hasSpec = std::memchr(formatText.data(), ':', formatText.size()) != nullptr;
  // Rendered blocks stay alive until the text is written; the vector frees each once on
  // every way out.
  boost::container::small_vector<HostBlock, 8> rendered;
  // The library keeps pointers to custom values and to texts, so the reals and the
  // views of the texts live here, and never move: room for all is made first.
  const auto n = static_cast<std::size_t>(count);
  boost::container::small_vector<FormatArg, kFixedArguments> args(n, boost::container::default_init);
  boost::container::small_vector<DoubleOrDatetime, kFixedArguments> reals(n, boost::container::default_init);
  boost::container::small_vector<fmt::string_view, kFixedArguments> texts(n, boost::container::default_init);
  bool textIsAscii = true;
  std::int32_t i = 0;
  ConvertCells(cells, count, rendered, [&](auto value) {
    using T = decltype(value);
    if constexpr (std::is_same_v<T, DoubleOrDatetime>) {
      // With no ':' no field has a spec, so no real can be a date and each is the
      // library's plain double text: it may go to the library as a double.
      reals[i] = value;
      args[i] = hasSpec ? MakeArg(reals[i]) : MakeArg(value.value);
    } else if constexpr (std::is_same_v<T, fmt::string_view>) {
      texts[i] = value;
      args[i] = MakeArg(value);
      if (hasSpec && textIsAscii) textIsAscii = !gb18030::HasHighByte(value.data(), value.size());
    } else {
      args[i] = MakeArg(value);
    }
    ++i;
  });
  // Without a spec a field copies its text, so only braces inside characters need the
  // reader; with one, widths and precisions count characters.
  const bool formatIsAscii = !gb18030::HasHighByte(formatText.data(), formatText.size());
  const bool libraryReads = hasSpec ? textIsAscii && formatIsAscii && !MayAskForLongText(formatText)
                                    : formatIsAscii || !HasBraceInCharacter(formatText);
  if (libraryReads) {
    const fmt::format_args plain(args.data(), count);
    FormatInto(formatText, out, [&] { fmt::vformat_to(fmt::appender(out), formatText, plain); });
    return 1;
  }
  FormatInto(formatText, out, [&] {
    FormatPieces pieces;
    ReadFormat(formatText, cells, count, texts.data(), pieces);
    WriteFormat(pieces, cells, texts.data(), out);
  });
  return 1;
}

}  // namespace vyx
