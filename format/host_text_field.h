// Fields of a call whose host text holds characters of more than one byte: the format,
// its fills and the texts are read as GB18030 characters, never half a character.
#pragma once

#include <cstdint>

#include <fmt/format.h>

#include "format/formatted_text.h"

namespace vyx {

// What the fields of one such call share: the arguments as the library sees them in a
// call of plain ASCII text (they give the numbers and the dynamic widths), and the
// buffer the call writes into.
struct HostTextCall {
  fmt::format_args plain;
  FormattedText* out;
};

// A host string or a rendered notation.
struct HostText {
  const HostTextCall* call;
  fmt::string_view text;
};
// An integer or a real of a format that holds characters of more than one byte, where
// a field may have such a fill; `index` is its place among the plain arguments.
struct HostNumber {
  const HostTextCall* call;
  int index;
};
struct HostReal {
  const HostTextCall* call;
  int index;
  double value;
};

// The format as the library's scanner must see it: a '{' or '}' that is the second byte
// of a two-byte character is doubled, so that the scanner writes it back as literal
// text instead of taking it for a brace.
void DoubleTrailBraces(fmt::string_view format, FormattedText& out);
bool HasTrailBrace(fmt::string_view format);

// A field's format spec, read by characters up to the field's closing brace.
class HostFieldSpec {
 public:
  // What to do with a text: fill, alignment, width, precision, debug.
  struct TextSpec {
    char fill[4] = {' '};
    unsigned fillSize = 1;
    fmt::align_t align = fmt::align::none;
    int width = 0;
    int widthIndex = -1;  // a width given by an argument; -2: by a name
    int precision = -1;
    int precisionIndex = -1;
    bool debug = false;
  };
  enum class Kind { Text, Date, Integer, Real };

  // Reads the spec at ctx.begin(), asks the parse context for the indices of nested
  // automatic fields, checks the spec as the library checks one for `kind`, and returns
  // where the library's parse would have stopped. Throws the library's format errors.
  const char* Parse(fmt::format_parse_context& ctx, Kind kind);

  // The text of a string or date field, padded and cut by the spec.
  void FormatText(fmt::string_view text, const HostTextCall& call) const;
  // A number by the library with this spec (its fill in UTF-8), the fill written back.
  void FormatNumber(int index, const HostTextCall& call) const;

 private:
  // The spec as the library reads it: characters in UTF-8, nested automatic indices
  // made explicit, and the closing brace if the spec has one.
  fmt::basic_memory_buffer<char, 48> rewritten_;
  std::size_t specSize_ = 0;  // how much of rewritten_ the library's parse took
  bool terminated_ = false;
  // The first character of the spec, which is the fill when one is given.
  char firstGb_[4] = {};
  unsigned firstGbSize_ = 0;
  char firstUtf8_[4] = {};
  unsigned firstUtf8Size_ = 0;
  TextSpec text_;
};

}  // namespace vyx

template <>
struct fmt::formatter<vyx::HostText> {
  vyx::HostFieldSpec spec;
  auto parse(format_parse_context& ctx) -> const char* {
    return spec.Parse(ctx, vyx::HostFieldSpec::Kind::Text);
  }
  auto format(const vyx::HostText& value, format_context& ctx) const -> decltype(ctx.out()) {
    spec.FormatText(value.text, *value.call);
    return ctx.out();
  }
};

template <>
struct fmt::formatter<vyx::HostNumber> {
  vyx::HostFieldSpec spec;
  auto parse(format_parse_context& ctx) -> const char* {
    return spec.Parse(ctx, vyx::HostFieldSpec::Kind::Integer);
  }
  auto format(const vyx::HostNumber& value, format_context& ctx) const -> decltype(ctx.out()) {
    spec.FormatNumber(value.index, *value.call);
    return ctx.out();
  }
};

// "T" first switches to a date, as for the reals of other calls.
template <>
struct fmt::formatter<vyx::HostReal> {
  vyx::HostFieldSpec spec;
  bool isDatetime = false;
  auto parse(format_parse_context& ctx) -> const char* {
    if (ctx.begin() != ctx.end() && *ctx.begin() == 'T') {
      isDatetime = true;
      ctx.advance_to(ctx.begin() + 1);
    }
    return spec.Parse(ctx, isDatetime ? vyx::HostFieldSpec::Kind::Date : vyx::HostFieldSpec::Kind::Real);
  }
  auto format(const vyx::HostReal& value, format_context& ctx) const -> decltype(ctx.out());
};
