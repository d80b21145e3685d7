// Formats a format string with a run of host cells.
#include "format/format_driver.h"

#include <cstring>

#include <boost/container/small_vector.hpp>
#include <fmt/args.h>
#include <fmt/format.h>

#include "format/double_or_datetime.h"
#include "host/host_services.h"
#include "render/render_value.h"

namespace vyx {
namespace {

// Calls with up to this many values pass them to the library from the stack; longer
// ones go through its dynamic argument store.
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

void FormatInto(fmt::string_view formatText, fmt::format_args args, std::string& out) {
  fmt::memory_buffer text;
  try {
    fmt::vformat_to(fmt::appender(text), formatText, args);
  } catch (const fmt::format_error& error) {
    out += fmt::format("*** fmt {} error: {} ***", formatText, error.what());
    return;
  }
  out.append(text.data(), text.size());
}

// "{}" with one value is the value's own text: the library is asked only for reals,
// and a rendered text is appended straight from its block.
void AppendPlain(const ValueCell& cell, std::string& out) {
  switch (KindOf(cell)) {
    case ValueKind::Int:
      out += fmt::format_int(IntOf(cell)).c_str();
      break;
    case ValueKind::Int64:
      out += fmt::format_int(Int64Of(cell)).c_str();
      break;
    case ValueKind::Double:
      fmt::format_to(std::back_inserter(out), FMT_STRING("{}"), DoubleOf(cell));
      break;
    case ValueKind::String: {
      const fmt::string_view text = StringText(cell);
      out.append(text.data(), text.size());
      break;
    }
    case ValueKind::BoxedString: {
      const fmt::string_view text = TextAt(PointerOf(cell), kBoxedTextOffset, VYX_StringLen(&cell));
      out.append(text.data(), text.size());
      break;
    }
    default: {
      std::size_t length = 0;
      const HostBlock block = RenderToBlock(cell, &length);
      out.append(block.get(), length);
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

int FormatCells(const char* format, const ValueCell* cells, std::int32_t count, std::string& out) {
  const fmt::string_view formatText(format);
  if (count <= 0) {
    out.append(formatText.data(), formatText.size());
    return 1;
  }
  if (count == 1 && IsPlainField(format)) {
    AppendPlain(cells[0], out);
    return 1;
  }
  // Rendered blocks stay alive until the library has read them; the vector frees each
  // once on every way out.
  boost::container::small_vector<HostBlock, 8> rendered;
  if (count <= kFixedArguments) {
    // The library keeps pointers to custom values: the reals must outlive the call.
    DoubleOrDatetime reals[kFixedArguments];
    FormatArg args[kFixedArguments];
    int n = 0;
    ConvertCells(cells, count, rendered, [&](auto value) {
      if constexpr (std::is_same_v<decltype(value), DoubleOrDatetime>) {
        reals[n] = value;
        args[n] = fmt::detail::make_arg<fmt::format_context>(reals[n]);
      } else {
        args[n] = fmt::detail::make_arg<fmt::format_context>(value);
      }
      ++n;
    });
    FormatInto(formatText, fmt::format_args(args, n), out);
    return 1;
  }
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(static_cast<std::size_t>(count), 0);
  ConvertCells(cells, count, rendered, [&](auto value) { store.push_back(value); });
  FormatInto(formatText, store, out);
  return 1;
}

}  // namespace vyx
