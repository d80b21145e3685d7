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

fmt::string_view TextAt(const unsigned char* p, std::size_t offset, std::int32_t length) {
  if (p == nullptr || length <= 0) return {};
  return {reinterpret_cast<const char*>(p + offset), static_cast<std::size_t>(length)};
}

}  // namespace

int FormatCells(const char* format, const ValueCell* cells, std::int32_t count, std::string& out) {
  const fmt::string_view formatText(format);
  if (count <= 0) {
    out.append(formatText.data(), formatText.size());
    return 1;
  }
  // Rendered blocks stay alive until the library has read them; the vector frees each
  // once on every way out.
  boost::container::small_vector<HostBlock, 8> rendered;
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(static_cast<std::size_t>(count), 0);
  for (std::int32_t i = 0; i < count; ++i) {
    const ValueCell& cell = cells[i];
    switch (KindOf(cell)) {
      case ValueKind::Int:
        store.push_back(IntOf(cell));
        break;
      case ValueKind::Int64:
        store.push_back(Int64Of(cell));
        break;
      case ValueKind::Double:
        store.push_back(DoubleOrDatetime{DoubleOf(cell)});
        break;
      case ValueKind::String: {
        // string_view arguments are not copied into the store.
        const auto* text = reinterpret_cast<const char*>(PointerOf(cell));
        store.push_back(text != nullptr ? fmt::string_view(text) : fmt::string_view());
        break;
      }
      case ValueKind::BoxedString:
        store.push_back(TextAt(PointerOf(cell), kBoxedTextOffset, VYX_StringLen(&cell)));
        break;
      default: {
        std::size_t length = 0;
        rendered.push_back(RenderToBlock(cell, &length));
        store.push_back(fmt::string_view(rendered.back().get(), length));
        break;
      }
    }
  }
  try {
    out += fmt::vformat(formatText, store);
  } catch (const fmt::format_error& error) {
    out += fmt::format("*** fmt {} error: {} ***", formatText, error.what());
  }
  return 1;
}

}  // namespace vyx
