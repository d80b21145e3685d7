// Formats a format string with a run of host cells.
#include "format/format_driver.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "format/datetime_text.h"
#include "format/double_or_datetime.h"
#include "text/gb18030.h"
#include "format/host_text_field.h"
#include "format/spec_shape.h"
#include "host/host_services.h"
#include "render/render_value.h"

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

// A width of a field: digits, or a nested field naming an integer argument (an automatic
// index taken from `next`). 0 when it cannot be told here.
std::uint64_t Width(const SpecAmount& amount, const ValueCell* cells, std::int32_t count,
                    std::int32_t& next) {
  long long index = -1;
  switch (amount.kind) {
    case SpecAmount::Kind::Digits:
      return amount.value <= INT_MAX ? static_cast<std::uint64_t>(amount.value) : 0;  // larger: the library's error
    case SpecAmount::Kind::Automatic:
      index = next++;
      break;
    case SpecAmount::Kind::Index:
      index = amount.value;
      break;
    default:
      return 0;
  }
  if (index >= count) return 0;
  const ValueCell& cell = cells[index];
  const std::int64_t value = KindOf(cell) == ValueKind::Int     ? IntOf(cell)
                             : KindOf(cell) == ValueKind::Int64 ? Int64Of(cell)
                                                                : 0;
  return value > 0 && value <= INT_MAX ? static_cast<std::uint64_t>(value) : 0;
}

// A formatted text is at least as long as its literal bytes and the widths its fields
// ask for (a byte is never more than one column), so a call whose widths alone pass the
// host's limit fails before gigabytes are written. Debug fields, whose width the library
// counts in UTF-8 bytes, are left out.
void CheckWidths(fmt::string_view format, const ValueCell* cells, std::int32_t count) {
  std::uint64_t least = 0;
  std::int32_t next = 0;
  const char* p = format.data();
  const char* end = p + format.size();
  const auto unitLength = [&](const char* q) {
    return gb18030::NextUnit(reinterpret_cast<const unsigned char*>(q),
                             reinterpret_cast<const unsigned char*>(end)).length;
  };
  while (p < end) {
    if ((*p == '{' || *p == '}') && p + 1 < end && p[1] == *p) {  // an escaped brace
      least += 1;
      p += 2;
      continue;
    }
    if (*p != '{') {
      const std::size_t n = unitLength(p);
      least += n;
      p += n;
      continue;
    }
    ++p;
    const char* field = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p == field && p < end && (*p == ':' || *p == '}')) ++next;
    if (p < end && *p == ':') {
      ++p;
      const char* spec = p;
      const char* close = spec;
      while (close < end && *close != '}' && *close != '?') close += *close == '{' ? 1 : unitLength(close);
      if (close < end && *close == '?') {
        p = close;
      } else {
        if (p < end && *p == 'T') ++p;
        const SpecShape shape = ReadSpecShape(p, end, p < end ? unitLength(p) : 1);
        least += Width(shape.width, cells, count, next);
        Width(shape.precision, cells, count, next);  // takes the automatic index of "{}"
        p = shape.rest;
      }
    }
    while (p < end && *p != '}') ++p;
    if (p < end) ++p;
  }
  if (least > kMaxTextLength) throw std::length_error("text longer than a host length can count");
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
  return true;
}

// One real under one field: its formatter is run as the library runs it for a custom
// argument (parse, format, then the closing brace is required), without the library's
// scan of the format string and its argument list.
void FormatSingleReal(fmt::string_view formatText, fmt::string_view spec, double value,
                      FormattedText& out) {
  if (spec.size() == 2 && spec[0] == 'T' && spec[1] == '}') {  // a bare date: its text as is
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
      fmt::format_to(fmt::appender(out), FMT_STRING("{}"), DoubleOf(cell));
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

// A call whose format or texts hold bytes from 0x80 up, read as GB18030 characters: texts
// go to the library as HostText, and numbers too when the format may give them a fill of
// such characters; the library's scanner gets the format with its second-byte braces
// doubled. The plain arguments still give the numbers and the dynamic widths.
void FormatHostText(fmt::string_view formatText, const ValueCell* cells, std::int32_t count,
                    bool numbersArePlain, const fmt::string_view* texts, fmt::format_args plain,
                    FormattedText& out) {
  const HostTextCall call{plain, &out};
  FormattedText doubled;
  fmt::string_view libraryFormat = formatText;
  if (HasTrailBrace(formatText)) {
    DoubleTrailBraces(formatText, doubled);
    libraryFormat = fmt::string_view(doubled.data(), doubled.size());
  }
  const auto n = static_cast<std::size_t>(count);
  boost::container::small_vector<FormatArg, kFixedArguments> args;
  boost::container::small_vector<HostText, kFixedArguments> hostTexts;
  boost::container::small_vector<HostNumber, kFixedArguments> numbers;
  boost::container::small_vector<HostReal, kFixedArguments> reals;
  args.reserve(n);
  hostTexts.reserve(n);
  numbers.reserve(n);
  reals.reserve(n);
  for (std::int32_t i = 0; i < count; ++i) {
    switch (KindOf(cells[i])) {
      case ValueKind::Int:
      case ValueKind::Int64:
        if (numbersArePlain) {
          args.push_back(plain.get(i));
        } else {
          numbers.push_back({&call, i});
          args.push_back(MakeArg(numbers.back()));
        }
        break;
      case ValueKind::Double:
        if (numbersArePlain) {
          args.push_back(plain.get(i));
        } else {
          reals.push_back({&call, i, DoubleOf(cells[i])});
          args.push_back(MakeArg(reals.back()));
        }
        break;
      default:
        hostTexts.push_back({&call, texts[i]});
        args.push_back(MakeArg(hostTexts.back()));
        break;
    }
  }
  FormatInto(formatText, out, [&] {
    fmt::vformat_to(fmt::appender(out), libraryFormat, fmt::format_args(args.data(), count));
  });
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
  fmt::string_view spec;
  if (count == 1 && KindOf(cells[0]) == ValueKind::Double && SingleFieldSpec(formatText, spec)) {
    FormatSingleReal(formatText, spec, DoubleOf(cells[0]), out);
    return 1;
  }
  const bool hasSpec = std::memchr(formatText.data(), ':', formatText.size()) != nullptr;
  if (hasSpec) CheckWidths(formatText, cells, count);
  // Rendered blocks stay alive until the library has read them; the vector frees each
  // once on every way out.
  boost::container::small_vector<HostBlock, 8> rendered;
  // The library keeps pointers to custom values and to texts, so the reals and the
  // views of the texts live here, and never move: room for all is made first.
  const auto n = static_cast<std::size_t>(count);
  boost::container::small_vector<FormatArg, kFixedArguments> args;
  boost::container::small_vector<DoubleOrDatetime, kFixedArguments> reals;
  boost::container::small_vector<fmt::string_view, kFixedArguments> texts;
  args.reserve(n);
  reals.reserve(n);
  texts.reserve(n);
  bool textIsAscii = true;
  ConvertCells(cells, count, rendered, [&](auto value) {
    using T = decltype(value);
    if constexpr (std::is_same_v<T, DoubleOrDatetime>) {
      // With no ':' no field has a spec, so no real can be a date and each is the
      // library's plain double text: it may go to the library as a double.
      reals.push_back(value);
      args.push_back(hasSpec ? MakeArg(reals.back()) : MakeArg(value.value));
      texts.emplace_back();
    } else if constexpr (std::is_same_v<T, fmt::string_view>) {
      texts.push_back(value);
      args.push_back(MakeArg(texts.back()));
      if (hasSpec && textIsAscii) textIsAscii = !gb18030::HasHighByte(value.data(), value.size());
    } else {
      args.push_back(MakeArg(value));
      texts.emplace_back();
    }
  });
  const fmt::format_args plain(args.data(), count);
  const bool formatIsAscii = !gb18030::HasHighByte(formatText.data(), formatText.size());
  // Without a spec a field copies its text; only braces inside characters need care then.
  const bool formatIsPlain = formatIsAscii || (!hasSpec && !HasTrailBrace(formatText));
  if (formatIsPlain && textIsAscii) {
    FormatInto(formatText, out, [&] { fmt::vformat_to(fmt::appender(out), formatText, plain); });
    return 1;
  }
  FormatHostText(formatText, cells, count, formatIsAscii || !hasSpec, texts.data(), plain, out);
  return 1;
}

}  // namespace vyx
