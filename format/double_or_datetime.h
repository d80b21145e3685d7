// A host real as a formatting argument: the library's double, or a date after "T".
#pragma once

#include <string>
#include <type_traits>
#include <variant>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "format/datetime_text.h"

namespace vyx {

struct DoubleOrDatetime {
  double value;
};

// The precision of a hexadecimal real ("a", "A") in a valid format spec: the library
// writes it through snprintf, which cannot make a text over INT_MAX bytes, and then
// writes nothing at all. -1: no such precision; for one taken from an argument, its
// index in *argument. `probe` is a copy of the parse context the spec was read with,
// so that automatic indices come out as the library's parse took them.
int HexPrecision(fmt::string_view spec, fmt::format_parse_context probe, int* argument);
// Beyond this a hexadecimal real's text cannot be made.
constexpr int kMaxHexPrecision = 0x7FFFFFFF - 16;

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
  int hexPrecisionArgument = -1;

  auto parse(format_parse_context& ctx) -> decltype(ctx.begin()) {
    if (ctx.begin() != ctx.end() && *ctx.begin() == 'T') {
      isDatetime = true;
      inner.emplace<formatter<string_view>>();
      ctx.advance_to(ctx.begin() + 1);
    }
    if (ctx.begin() == ctx.end()) return ctx.begin();
    if (!isDatetime) {
      const format_parse_context probe = ctx;
      const auto end = std::get<formatter<double>>(inner).parse(ctx);
      plain = end == ctx.begin();
      if (!plain && (end[-1] == 'a' || end[-1] == 'A') &&
          vyx::HexPrecision(string_view(ctx.begin(), end - ctx.begin()), probe, &hexPrecisionArgument) >
              vyx::kMaxHexPrecision) {
        throw format_error("number is too big");
      }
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
    if (hexPrecisionArgument >= 0) {
      const auto arg = ctx.arg(hexPrecisionArgument);
      const bool tooBig = visit_format_arg(
          [](auto v) {
            using T = decltype(v);
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
              return v > 0 && static_cast<unsigned long long>(v) > vyx::kMaxHexPrecision;
            } else {
              return false;  // the library reports what else is wrong
            }
          },
          arg);
      if (tooBig) throw format_error("number is too big");
    }
    return std::get<formatter<double>>(inner).format(real.value, ctx);
  }
};
