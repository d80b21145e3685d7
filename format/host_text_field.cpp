// Fields over GB18030 host text: each writes what the library writes for the same text in
// Unicode, character by character back in GB18030.
#include "format/host_text_field.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "format/datetime_text.h"
#include "format/double_or_datetime.h"
#include "text/gb18030.h"
#include "format/spec_shape.h"

namespace vyx {
namespace {

using gb18030::kNoCharacter;
using gb18030::NextUnit;
using gb18030::Unit;

// What the library reads in place of a byte that is no character: one character, so that
// a fill of such a byte is one character too.
constexpr std::uint32_t kStandIn = 0xFFFD;
constexpr std::uint32_t kNumberFill = 0xA0;

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

bool IsAlign(char c) { return c == '<' || c == '>' || c == '^'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <typename Buffer>
void Append(Buffer& out, const char* p, std::size_t n) {
  out.append(p, p + n);
}

template <typename Buffer>
void AppendIndex(Buffer& out, int index) {
  const fmt::format_int text(index);
  Append(out, text.data(), text.size());
}

// A nested index in digits, read as the library reads one: "0" alone or digits without
// a leading zero, too large ones as the largest int. False for anything else.
bool ReadIndex(const char* p, const char* end, int& index, const char*& after) {
  if (p == end || !IsDigit(*p)) return false;
  if (*p == '0') {
    index = 0;
    after = p + 1;
    return true;
  }
  long long value = 0;
  for (; p != end && IsDigit(*p); ++p) {
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  }
  index = value > INT_MAX ? INT_MAX : static_cast<int>(value);
  after = p;
  return true;
}

// A dynamic width or precision as the library resolves one from the plain arguments.
int Resolve(const HostTextCall& call, int index, int value, bool isWidth) {
  if (index == -1) return value;
  const auto arg = index >= 0 ? call.plain.get(index) : fmt::basic_format_arg<fmt::format_context>();
  if (!arg) throw fmt::format_error("argument not found");
  const unsigned long long resolved = fmt::visit_format_arg(
      [isWidth](auto v) -> unsigned long long {
        using T = decltype(v);
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
          if constexpr (std::is_signed_v<T>) {
            if (v < 0) throw fmt::format_error(isWidth ? "negative width" : "negative precision");
          }
          return static_cast<unsigned long long>(v);
        } else {
          throw fmt::format_error(isWidth ? "width is not integer" : "precision is not integer");
        }
      },
      arg);
  if (resolved > static_cast<unsigned long long>(INT_MAX)) throw fmt::format_error("number is too big");
  return static_cast<int>(resolved);
}

void AppendFill(FormattedText& out, const HostFieldSpec::TextSpec& spec, std::size_t count) {
  if (count == 0) return;
  const std::size_t at = out.size();
  out.resize(at + count * spec.fillSize);
  char* p = out.data() + at;
  if (spec.fillSize == 1) {
    std::memset(p, spec.fill[0], count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, p += spec.fillSize) std::memcpy(p, spec.fill, spec.fillSize);
}

// Text of `columns` columns, padded to `width` as the library pads a string: to the left
// unless aligned otherwise.
void AppendPadded(FormattedText& out, const HostFieldSpec::TextSpec& spec, std::size_t width,
                  std::size_t columns, const char* text, std::size_t size) {
  const std::size_t padding = width > columns ? width - columns : 0;
  const std::size_t left = spec.align == fmt::align::right    ? padding
                           : spec.align == fmt::align::center ? padding / 2
                                                              : 0;
  out.reserve(out.size() + size + padding * spec.fillSize);
  AppendFill(out, spec, left);
  Append(out, text, size);
  AppendFill(out, spec, padding - left);
}

// The text as the library's debug type writes its Unicode form, back in GB18030: the
// library escapes the UTF-8 form (a byte that is no character stays a byte, which it
// escapes as \xHH), and each character is then either copied or one escape.
void AppendDebug(FormattedText& out, fmt::string_view text, std::size_t& columns) {
  const unsigned char* p = Bytes(text.data());
  const unsigned char* end = p + text.size();
  fmt::memory_buffer utf8;
  utf8.reserve(text.size() * 2);
  for (const unsigned char* q = p; q < end;) {
    const Unit u = NextUnit(q, end);
    char bytes[4];
    if (u.codePoint == kNoCharacter) {
      utf8.push_back(static_cast<char>(*q));
    } else {
      Append(utf8, bytes, static_cast<std::size_t>(gb18030::EncodeUtf8(u.codePoint, bytes)));
    }
    q += u.length;
  }
  fmt::memory_buffer escaped;
  fmt::format_to(fmt::appender(escaped), "{:?}", fmt::string_view(utf8.data(), utf8.size()));
  columns = escaped.size();  // the library counts an escaped text's width in bytes
  const char* e = escaped.data() + 1;  // past the opening quote
  out.push_back('"');
  for (; p < end;) {
    const Unit u = NextUnit(p, end);
    if (*e == '\\') {
      const char kind = e[1];
      const std::size_t n = kind == 'x' ? 4 : kind == 'u' ? 6 : kind == 'U' ? 10 : 2;
      Append(out, e, n);
      e += n;
    } else {
      Append(out, reinterpret_cast<const char*>(p), u.length);
      char bytes[4];
      e += u.codePoint == kNoCharacter ? 1 : gb18030::EncodeUtf8(u.codePoint, bytes);
    }
    p += u.length;
  }
  out.push_back('"');
}

}  // namespace

namespace {

// Calls brace(p) for each character of the format whose second byte p is '{' or '}'.
template <typename Brace>
void ForEachTrailBrace(fmt::string_view format, Brace brace) {
  const unsigned char* p = Bytes(format.data());
  const unsigned char* end = p + format.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Unit u = NextUnit(p, end);
    if (u.length == 2 && (p[1] == '{' || p[1] == '}')) brace(reinterpret_cast<const char*>(p + 1));
    p += u.length;
  }
}

}  // namespace

void DoubleTrailBraces(fmt::string_view format, FormattedText& out) {
  out.reserve(format.size() + 8);
  const char* copied = format.data();
  ForEachTrailBrace(format, [&](const char* brace) {
    Append(out, copied, static_cast<std::size_t>(brace + 1 - copied));
    copied = brace;  // the brace once more
  });
  Append(out, copied, static_cast<std::size_t>(format.data() + format.size() - copied));
}

bool HasTrailBrace(fmt::string_view format) {
  bool found = false;
  ForEachTrailBrace(format, [&](const char*) { found = true; });
  return found;
}

const char* HostFieldSpec::Parse(fmt::format_parse_context& ctx, Kind kind) {
  // A field without a spec ("{}") gives the formatter an empty range.
  if (ctx.begin() == ctx.end()) return ctx.begin();
  // The spec runs to the first '}' outside a nested "{...}". Its characters are given to
  // the library in UTF-8, and nested automatic indices are taken from ctx now, in order,
  // as the library would take them.
  const char* p = ctx.begin();
  const char* end = ctx.end();
  bool nested = false;
  bool first = true;
  while (p < end) {
    const char c = *p;
    if (static_cast<unsigned char>(c) < 0x80) {
      if (first) {
        firstGb_[0] = firstUtf8_[0] = c;
        firstGbSize_ = firstUtf8Size_ = 1;
        first = false;
      }
      if (nested) {
        nested = c != '}';
      } else if (c == '}') {
        terminated_ = true;
        break;
      } else if (c == '{') {
        if (p + 1 < end && p[1] == '}') {
          rewritten_.push_back('{');
          AppendIndex(rewritten_, ctx.next_arg_id());
          rewritten_.push_back('}');
          p += 2;
          continue;
        }
        int index;
        const char* after;
        if (ReadIndex(p + 1, end, index, after) && after < end && (*after == '}' || *after == ':')) {
          ctx.check_arg_id(index);
        }
        nested = true;
      }
      rewritten_.push_back(c);
      ++p;
      continue;
    }
    const Unit u = NextUnit(Bytes(p), Bytes(end));
    // A number's text has no character beyond ASCII, so any one stands for its fill;
    // one of two bytes keeps the library's text no longer than the GB18030 result.
    const bool number = kind == Kind::Integer || kind == Kind::Real;
    char utf8[4];
    const unsigned n = static_cast<unsigned>(gb18030::EncodeUtf8(
        number ? kNumberFill : u.codePoint == kNoCharacter ? kStandIn : u.codePoint, utf8));
    if (first) {
      std::memcpy(firstGb_, p, u.length);
      firstGbSize_ = u.length;
      std::memcpy(firstUtf8_, utf8, n);
      firstUtf8Size_ = n;
      first = false;
    }
    Append(rewritten_, utf8, n);
    p += u.length;
    // The scanner's copy of a brace that is a second byte (see DoubleTrailBraces).
    if (u.length == 2 && (p[-1] == '{' || p[-1] == '}') && p < end && *p == p[-1]) ++p;
  }

  const bool number = kind == Kind::Integer || kind == Kind::Real;
  if (number && firstUtf8Size_ > 1 && rewritten_.size() > firstUtf8Size_ &&
      IsAlign(rewritten_[firstUtf8Size_])) {
    // The library's '0' flag overwrites the fill's first byte only; a fill of several
    // bytes would be left as a broken character. It pads with zeros, as for any fill.
    std::size_t at = firstUtf8Size_ + 1;
    const auto is = [&](char c) { return at < rewritten_.size() && rewritten_[at] == c; };
    if (is('+') || is('-') || is(' ')) ++at;
    if (is('#')) ++at;
    if (is('0')) {
      rewritten_[0] = ' ';
      std::memmove(rewritten_.data() + 1, rewritten_.data() + firstUtf8Size_,
                   rewritten_.size() - firstUtf8Size_);
      rewritten_.resize(rewritten_.size() - (firstUtf8Size_ - 1));
      firstUtf8Size_ = 1;
    }
  }

  // The library checks the spec as it checks one for the same kind of argument.
  const std::size_t size = rewritten_.size();
  if (terminated_) rewritten_.push_back('}');
  fmt::format_parse_context check(fmt::string_view(rewritten_.data(), rewritten_.size()));
  const char* stop = nullptr;
  switch (kind) {
    case Kind::Text:
      stop = fmt::formatter<fmt::string_view>().parse(check);
      break;
    case Kind::Date: {
      stop = fmt::formatter<fmt::string_view>().parse(check);
      // A date takes no type but "s" (see DoubleOrDatetime).
      if (stop != rewritten_.data() && stop[-1] == '?') throw fmt::format_error("invalid type specifier");
      break;
    }
    case Kind::Integer:
      stop = fmt::formatter<int>().parse(check);
      break;
    case Kind::Real:
      stop = fmt::formatter<double>().parse(check);
      break;
  }
  specSize_ = static_cast<std::size_t>(stop - rewritten_.data());
  const bool complete = terminated_ && specSize_ == size;
  if (kind == Kind::Text || kind == Kind::Date) {
    const char* s = rewritten_.data();
    const char* e = s + specSize_;
    const SpecShape shape = ReadSpecShape(s, e, s != e ? Utf8Length(*s) : 1);
    if (shape.fill != nullptr) {  // the first character, in GB18030
      std::memcpy(text_.fill, firstGb_, firstGbSize_);
      text_.fillSize = firstGbSize_;
    }
    if (shape.align != 0) {
      text_.align = shape.align == '<'   ? fmt::align::left
                    : shape.align == '>' ? fmt::align::right
                                         : fmt::align::center;
    }
    // The spec is valid: digits fit an int, and a nested field is an index or a name.
    const auto take = [](const SpecAmount& amount, int& value, int& index) {
      if (amount.kind == SpecAmount::Kind::Digits) value = static_cast<int>(amount.value);
      if (amount.kind == SpecAmount::Kind::Index) index = static_cast<int>(amount.value);
      if (amount.kind == SpecAmount::Kind::Unknown) index = -2;
    };
    take(shape.width, text_.width, text_.widthIndex);
    take(shape.precision, text_.precision, text_.precisionIndex);
    text_.debug = shape.rest != e && *shape.rest == '?';
  }
  if (complete) return p;
  // A string or an integer is the library's own argument, whose spec must end at its
  // brace; a real is a custom one, for which the library says so after formatting.
  if (kind == Kind::Text || kind == Kind::Integer) throw fmt::format_error("missing '}' in format string");
  return terminated_ ? ctx.begin() : end;
}

void HostFieldSpec::FormatText(fmt::string_view text, const HostTextCall& call) const {
  FormattedText& out = *call.out;
  const int width = Resolve(call, text_.widthIndex, text_.width, true);
  const int precision = Resolve(call, text_.precisionIndex, text_.precision, false);
  if (text_.debug) {
    // Escaped into a side buffer first: its width decides the padding in front.
    FormattedText escaped;
    std::size_t columns = 0;
    AppendDebug(escaped, text, columns);
    AppendPadded(out, text_, static_cast<std::size_t>(width), columns, escaped.data(), escaped.size());
    return;
  }
  const unsigned char* p = Bytes(text.data());
  const unsigned char* end = p + text.size();
  std::size_t kept = text.size();
  std::size_t columns = 0;
  if (width != 0 || (precision >= 0 && static_cast<std::size_t>(precision) < text.size())) {
    const unsigned char* q = p;
    std::size_t units = 0;
    const std::size_t limit = precision >= 0 ? static_cast<std::size_t>(precision) : SIZE_MAX;
    for (; q < end && units < limit; ++units) {
      const Unit u = NextUnit(q, end);
      columns += static_cast<std::size_t>(gb18030::Columns(u.codePoint));
      q += u.length;
    }
    kept = static_cast<std::size_t>(q - p);
  }
  AppendPadded(out, text_, static_cast<std::size_t>(width), columns, text.data(), kept);
}

void HostFieldSpec::FormatNumber(int index, const HostTextCall& call) const {
  fmt::basic_memory_buffer<char, 64> format;
  format.push_back('{');
  AppendIndex(format, index);
  format.push_back(':');
  Append(format, rewritten_.data(), specSize_);
  format.push_back('}');
  FormattedText text;
  fmt::vformat_to(fmt::appender(text), fmt::string_view(format.data(), format.size()), call.plain);
  FormattedText& out = *call.out;
  if (firstUtf8Size_ < 2) {
    Append(out, text.data(), text.size());
    return;
  }
  // A number's own text is ASCII, but for the one byte of a "c" field, which is no
  // character and stays as it is; every copy of the fill's stand-in becomes the fill.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (static_cast<std::size_t>(end - p) >= firstUtf8Size_ && std::memcmp(p, firstUtf8_, firstUtf8Size_) == 0) {
      Append(out, firstGb_, firstGbSize_);
      p += firstUtf8Size_;
    } else {
      out.push_back(*p++);
    }
  }
}

}  // namespace vyx

auto fmt::formatter<vyx::HostReal>::format(const vyx::HostReal& value, format_context& ctx) const
    -> decltype(ctx.out()) {
  if (isDatetime) {
    char text[vyx::kDatetimeTextSize];
    spec.FormatText(fmt::string_view(text, vyx::DatetimeText(value.value, text)), *value.call);
  } else {
    spec.FormatNumber(value.index, *value.call);
  }
  return ctx.out();
}
