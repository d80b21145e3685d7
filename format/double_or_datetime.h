// A host real as a formatting argument: the library's double, or a date after "T".
#pragma once

#include <string>
#include <type_traits>
#include <variant>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "format/datetime_text.h"
#include "format/field_reader.h"

namespace vyx {

struct DoubleOrDatetime {
  double value;
};

}  // namespace vyx

// "T" as the first character of a format spec switches to date mode; the rest is then
// a string format spec (fill, alignment, width, precision pad and cut the date text).
// Everything else is the library's own double formatting, options and messages included.
template <>
struct fmt::formatter<vyx::DoubleOrDatetime> {
  bool isDatetime = false;
  std::variant<formatter<double>, formatter<string_view>> inner;
  // No format spec at all: the library's shortest text, from a compiled "{}", which
  // gives the same bytes as its formatter with default options.
  bool plain = true;

  // The library's own reading of a real's field, with the date switch: the reference the
  // tests hold the module's reader and writer to.
  auto parse(format_parse_context& ctx) -> decltype(ctx.begin()) {
    if (vyx::IsDateSpec(ctx.begin(), ctx.end())) {
      isDatetime = true;
      inner.emplace<formatter<string_view>>();
      ctx.advance_to(ctx.begin() + 1);
    }
    if (ctx.begin() == ctx.end()) return ctx.begin();
    if (!isDatetime) {
      const auto end = std::get<formatter<double>>(inner).parse(ctx);
      plain = end == ctx.begin();
      return end;
    }
    const auto begin = ctx.begin();
    const auto end = std::get<formatter<string_view>>(inner).parse(ctx);
    // A date takes no type but "s"; the library's string check would also let "?" by.
    // A '?' can only be the last character consumed as the type: as a fill it is
    // followed by an alignment.
    if (end != begin && *(end - 1) == '?') throw format_error("invalid type specifier");
    return end;
  }

  template <typename FormatContext>
  auto format(const vyx::DoubleOrDatetime& real, FormatContext& ctx) const -> decltype(ctx.out()) {
    if (isDatetime) {
      char text[vyx::kDatetimeTextSize];
      const std::size_t length = vyx::DatetimeText(real.value, text);
      return std::get<formatter<string_view>>(inner).format(string_view(text, length), ctx);
    }
    if (plain) return fmt::format_to(ctx.out(), FMT_COMPILE("{}"), real.value);
    return std::get<formatter<double>>(inner).format(real.value, ctx);
  }
};
