// Each field writes what the library writes for the same value in Unicode, character by
// character back in GB18030.
#include "format/field_writer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/container/small_vector.hpp>
#include <fmt/compile.h>

#include "format/char_set.h"
#include "format/datetime_text.h"
#include "host/text_limit.h"
#include "render/integer_text.h"
#include "render/real_text.h"
#include "text/gb18030.h"

namespace vyx {
namespace {

using gb18030::kNoCharacter;
using gb18030::NextUnit;
using gb18030::Unit;

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

template <typename Buffer>
void Append(Buffer& out, const char* p, std::size_t n) {
  out.append(p, p + n);
}

// The text as the library's debug type writes its Unicode form, back in GB18030: the
// library escapes the UTF-8 form (a byte that is no character stays a byte, which it
// escapes as \xHH; every two-byte code is a character, so such a byte never joins the
// next into a UTF-8 sequence), and each character is then either copied or one escape.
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
  fmt::format_to(fmt::appender(escaped), FMT_COMPILE("{:?}"), fmt::string_view(utf8.data(), utf8.size()));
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

// '0's that a field's text takes inside it: the '0' flag's padding after a sign or
// prefix, and the digits of a precision past a real's own, before its exponent.
struct Zeros {
  std::size_t at = 0;
  std::size_t count = 0;
};

// What one piece writes: `left` fills, its text with the zeros let in, `right` fills.
struct Layout {
  const char* text = nullptr;  // null: the text is in the scratch buffer at `offset`
  std::size_t offset = 0;
  std::size_t size = 0;
  const char* fill = nullptr;
  std::size_t fillSize = 0;
  std::size_t left = 0;
  std::size_t right = 0;
  Zeros zeros[2];

  std::uint64_t Length() const {
    return (std::uint64_t{left} + right) * fillSize + size + zeros[0].count + zeros[1].count;
  }
};

// A text taken as it stands; an empty one may have no data at all.
const char* HostText(fmt::string_view text) { return text.data() != nullptr ? text.data() : ""; }

constexpr char kZeroFill[] = "0";
constexpr char kBlankFill[] = " ";

// A field's text made in `scratch` from here on.
void Begin(Layout& layout, const FormattedText& scratch) { layout.offset = scratch.size(); }
void End(Layout& layout, const FormattedText& scratch) { layout.size = scratch.size() - layout.offset; }

// Padding to the field's width for a text of `columns` columns, on the side `align` says.
void Pad(Layout& layout, const Field& field, std::size_t columns, char align, const char* fill,
         std::size_t fillSize) {
  const auto width = static_cast<std::size_t>(field.width);
  if (width <= columns) return;
  const std::size_t padding = width - columns;
  layout.fill = fill;
  layout.fillSize = fillSize;
  layout.left = align == '>' ? padding : align == '^' ? padding / 2 : 0;
  layout.right = padding - layout.left;
}

void PadText(Layout& layout, const Field& field, std::size_t columns) {
  Pad(layout, field, columns, field.align != 0 ? field.align : '<', field.fill, field.fillSize);
}

enum class Number { Finite, NonFinite, Character };

// A number padded as the library pads it. The '0' flag fills with zeros whatever the fill
// (the library would overwrite only a fill's first byte) and, without an alignment, puts
// them after the sign and prefix, the first `prefix` bytes. An infinity or a NaN takes
// blanks for a zero fill. Characters and non-finite numbers go left unless aligned.
void PadNumber(Layout& layout, const Field& field, std::size_t columns, Number kind,
               std::size_t prefix) {
  const char* fill = field.zero ? kZeroFill : field.fill;
  std::size_t fillSize = field.zero ? 1 : field.fillSize;
  if (kind == Number::NonFinite && fillSize == 1 && fill[0] == '0') fill = kBlankFill;
  char align = field.align;
  if (align == 0 && field.zero) {
    if (kind == Number::Finite) {
      const auto width = static_cast<std::size_t>(field.width);
      if (width > columns) layout.zeros[0] = {prefix, width - columns};
      return;
    }
    align = '>';
  }
  if (align == 0) align = kind == Number::Finite ? '>' : '<';
  Pad(layout, field, columns, align, fill, fillSize);
}

// A number as the library writes it under the field's spec without its width: the
// library's own formatter for the type, given only the spec to read rather than a format
// around it.
template <typename T>
void WriteBySpec(const Field& field, int precision, T value, FormattedText& out) {
  char spec[24];  // sign, '#', '.', 10 digits, 'L', type, '}'
  char* p = spec;
  if (field.sign != 0) *p++ = field.sign;
  if (field.alt) *p++ = '#';
  if (precision >= 0) {
    *p++ = '.';
    p = fmt::format_to(p, FMT_COMPILE("{}"), precision);
  }
  if (field.localized) *p++ = 'L';
  if (field.type != 0) *p++ = field.type;
  *p++ = '}';
  fmt::format_parse_context parse(fmt::string_view(spec, static_cast<std::size_t>(p - spec)));
  fmt::formatter<T> formatter;
  formatter.parse(parse);
  fmt::format_context context(fmt::appender(out), {});
  formatter.format(value, context);
}

constexpr CharSet kPrefixedTypes("xXbB");   // "#" writes a base prefix
constexpr CharSet kZeroKeepingTypes("aAeEfF");  // a precision's zeros stay without "#"

// An integer as the library writes it without a width; returns the bytes of its sign
// and base prefix, where the '0' flag's zeros go.
std::size_t IntegerText(const Field& field, long long value, FormattedText& out) {
  using Unsigned = unsigned long long;
  const char t = field.type;
  const bool negative = value < 0;
  const Unsigned magnitude = negative ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
  const std::size_t signSize = negative || field.sign == '+' || field.sign == ' ' ? 1 : 0;
  const std::size_t basePrefix = field.alt && kPrefixedTypes.Has(t) ? 2 : 0;
  if (field.localized) {  // digits grouped by the locale: the library's own
    WriteBySpec(field, -1, value, out);
    // Its localized decimals pad as a whole: the '0' flag's zeros go before the sign.
    return t == 0 || t == 'd' ? 0 : signSize + basePrefix;
  }
  if (t == 'c') {  // the library writes the magnitude's low byte, without a sign
    out.push_back(static_cast<char>(magnitude));
    return 0;
  }
  if (signSize != 0) out.push_back(negative ? '-' : field.sign);
  if (t == 0 || t == 'd') {
    char digits[20];
    out.append(digits, PutDecimal(digits, magnitude));
    return signSize;
  }
  const unsigned shift = t == 'x' || t == 'X' ? 4 : t == 'o' ? 3 : 1;
  const char* digitChars = t == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (basePrefix != 0) {
    out.push_back('0');
    out.push_back(t);
  } else if (t == 'o' && field.alt && magnitude != 0) {
    out.push_back('0');
  }
  char digits[64];
  char* end = digits + sizeof digits;
  char* p = end;
  Unsigned rest = magnitude;
  do {
    *--p = digitChars[rest & ((1u << shift) - 1)];
    rest >>= shift;
  } while (rest != 0);
  out.append(p, end);
  return signSize + basePrefix;
}

// Past these precisions a double's text gains only zeros, if anything: it has at most 767
// significant decimal digits (where the library stops) and 1074 after the point, and 13
// hexadecimal digits after the point.
constexpr int kDecimalDigits = 1100;
constexpr int kHexDigits = 13;

// A hexadecimal real as the library writes it: its sign, then the C library's "%a" of
// the magnitude (later versions of the library write a zero's exponent otherwise).
void HexRealText(const Field& field, double value, int precision, FormattedText& out) {
  if (std::signbit(value)) {
    out.push_back('-');
  } else if (field.sign == '+' || field.sign == ' ') {
    out.push_back(field.sign);
  }
  char format[8] = "%";
  char* f = format + 1;
  if (field.alt) *f++ = '#';
  if (precision >= 0) {
    *f++ = '.';
    *f++ = '*';
  }
  *f = field.type;
  // At most 13 digits after the point: the text is a few dozen bytes.
  char text[64];
  const int n = precision >= 0 ? std::snprintf(text, sizeof text, format, precision, std::fabs(value))
                               : std::snprintf(text, sizeof text, format, std::fabs(value));
  out.append(text, text + n);
}

// A decimal real as the library writes it without a width.
void WriteReal(const Field& field, double value, int precision, FormattedText& out) {
  const std::size_t start = out.size();
  WriteBySpec(field, precision, value, out);
  // The general form under '#' ends a number without an exponent with a digit after the
  // point, as the library's version 9 writes it ("1.0", where "1.e+21" keeps its form);
  // later versions may end at the point.
  const char t = field.type;
  if (field.alt && (t == 0 || t == 'g' || t == 'G') && out.size() > start &&
      out.data()[out.size() - 1] == '.') {
    out.push_back('0');
  }
}

// The fixed form without '#' or 'L' ("{:.3f}", "{:f}") where its digits fit in 64 bits,
// written from the exact rounding the library also makes; false for any other.
__attribute__((noinline)) bool FixedRealText(const Field& field, double value, FormattedText& out) {
  const char t = field.type;
  if ((t != 'f' && t != 'F') || field.alt || field.localized) return false;
  const int precision = field.precision >= 0 ? field.precision : 6;
  std::uint64_t scaled;
  if (!ScaledMagnitude(value, precision, scaled)) return false;
  // Written at out's end with room for whole-word copies: a sign, zeros up to one before
  // the point, 20 digits, then the fraction copied one place on for the point. Fixed
  // sizes, so that no copy is a call.
  constexpr std::size_t kRoom = 48;
  const std::size_t at = out.size();
  if (at > kMaxTextLength - kRoom) return false;  // the room itself must not pass the limit
  out.resize(at + kRoom);
  char* p = out.data() + at;
  if (std::signbit(value)) {
    *p++ = '-';
  } else if (field.sign == '+' || field.sign == ' ') {
    *p++ = field.sign;
  }
  std::memset(p, '0', 24);
  char digits[20];
  const auto count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, scaled).ptr - digits);
  const int total = std::max(count, precision + 1);
  std::memcpy(p + total - count, digits, sizeof digits);  // past the digits: garbage
  if (precision > 0) {
    const int whole = total - precision;
    char fraction[24];
    std::memcpy(fraction, p + whole, sizeof fraction);
    p[whole] = '.';
    std::memcpy(p + whole + 1, fraction, sizeof fraction);
    ++p;
  }
  out.resize(static_cast<std::size_t>(p + total - out.data()));
  return true;
}

// A real as the library writes it without a width. A precision past the double's own
// digits adds only zeros, which are counted in `zeros` instead of written.
Number RealText(const Field& field, double value, FormattedText& out, Zeros& zeros,
                std::size_t offset) {
  if (!std::isfinite(value)) {
    WriteBySpec(field, -1, value, out);
    return Number::NonFinite;
  }
  const char t = field.type;
  const bool hex = t == 'a' || t == 'A';
  const int digits = hex ? kHexDigits : kDecimalDigits;
  const int precision = std::min(field.precision, digits);
  if (hex) {
    HexRealText(field, value, precision, out);
  } else if (!FixedRealText(field, value, out)) {
    WriteReal(field, value, precision, out);
  }
  // Past the double's digits only zeros follow, before the exponent, where the text
  // grows with the precision at all: the general forms drop them unless '#' keeps them,
  // and the library writes a fixed form below 1 to its 767th digit only. Whether it grows
  // is asked of the writer itself, one digit further.
  if (field.precision > digits && (field.alt || kZeroKeepingTypes.Has(t))) {
    bool grows = hex;
    if (!hex) {
      FormattedText further;
      WriteReal(field, value, digits + 1, further);
      grows = further.size() != out.size() - offset;
    }
    if (grows) {
      std::size_t at = out.size();
      for (std::size_t i = offset; i < out.size(); ++i) {
        const char c = out.data()[i];
        if (c == 'e' || c == 'E' || c == 'p' || c == 'P') at = i;
      }
      zeros = {at - offset, static_cast<std::size_t>(field.precision - digits)};
    }
  }
  return Number::Finite;
}

// A text field's layout: its width counts columns, its precision characters.
void LayOutText(const Field& field, fmt::string_view text, Layout& layout) {
  std::size_t kept = text.size();
  std::size_t columns = 0;
  if (field.width != 0 || (field.precision >= 0 && static_cast<std::size_t>(field.precision) < text.size())) {
    const unsigned char* p = Bytes(text.data());
    const unsigned char* end = p + text.size();
    const unsigned char* q = p;
    const std::size_t limit = field.precision >= 0 ? static_cast<std::size_t>(field.precision) : SIZE_MAX;
    for (std::size_t units = 0; q < end && units < limit; ++units) {
      const Unit u = NextUnit(q, end);
      columns += static_cast<std::size_t>(gb18030::Columns(u.codePoint));
      q += u.length;
    }
    kept = static_cast<std::size_t>(q - p);
  }
  layout.size = kept;
  PadText(layout, field, columns);
}

// A field with a spec, its text in `scratch` unless it is a host text taken as it stands.
void LayOutField(const Field& field, const Argument& argument, FormattedText& scratch,
                 Layout& layout) {
  Begin(layout, scratch);
  if (argument.kind == Argument::Integer) {
    const std::size_t prefix = IntegerText(field, argument.integer, scratch);
    End(layout, scratch);
    const bool character = field.type == 'c';
    PadNumber(layout, field, character ? 1 : layout.size,
              character ? Number::Character : Number::Finite, prefix);
  } else if (argument.kind == Argument::Real && field.date) {
    char date[kDatetimeTextSize];
    const std::size_t size = DatetimeText(argument.real, date);
    scratch.append(date, date + size);
    LayOutText(field, {scratch.data() + layout.offset, size}, layout);
  } else if (argument.kind == Argument::Real) {
    const double value = argument.real;
    const Number kind = RealText(field, value, scratch, layout.zeros[1], layout.offset);
    End(layout, scratch);
    const bool sign = std::signbit(value) || field.sign == '+' || field.sign == ' ';
    PadNumber(layout, field, layout.size + layout.zeros[1].count, kind, sign);
  } else if (field.type == '?') {
    std::size_t columns = 0;
    AppendDebug(scratch, argument.text, columns);
    End(layout, scratch);
    PadText(layout, field, columns);
  } else {
    layout.text = HostText(argument.text);
    LayOutText(field, argument.text, layout);
  }
}

// A number's own text, as a field without a spec writes it, at `to`; returns its end.
char* PlainNumber(const Argument& argument, char* to) {
  if (argument.kind == Argument::Integer) {
    const long long value = argument.integer;
    to = PutSign(to, value < 0);
    return PutDecimal(to, Magnitude(value));
  }
  return fmt::format_to(to, FMT_COMPILE("{}"), argument.real);
}

// A field without a spec: the value's own text.
void LayOutPlain(const Argument& argument, FormattedText& scratch, Layout& layout) {
  if (argument.kind == Argument::Text) {
    layout.text = HostText(argument.text);
    layout.size = argument.text.size();
    return;
  }
  Begin(layout, scratch);
  scratch.resize(layout.offset + kPlainNumberRoom);
  char* end = PlainNumber(argument, scratch.data() + layout.offset);
  scratch.resize(static_cast<std::size_t>(end - scratch.data()));
  End(layout, scratch);
}

char* PutFill(char* p, const Layout& layout, std::size_t count) {
  if (count == 0) return p;
  if (layout.fillSize == 1) {
    if (count <= 16) {  // a field's few fills without a call
      char run[16];
      std::memset(run, layout.fill[0], sizeof run);
      CopyShort(p, run, count);
    } else {
      std::memset(p, layout.fill[0], count);
    }
    return p + count;
  }
  // A character of several bytes: one copy, then the written run copied onto its end.
  const std::size_t size = count * layout.fillSize;
  std::memcpy(p, layout.fill, layout.fillSize);
  for (std::size_t done = layout.fillSize; done < size;) {
    const std::size_t n = std::min(done, size - done);
    std::memcpy(p + done, p, n);
    done += n;
  }
  return p + size;
}

char* Put(char* p, const Layout& layout, const char* text) {
  if ((layout.left | layout.right | layout.zeros[0].count | layout.zeros[1].count) == 0) {
    CopyShort(p, text, layout.size);
    return p + layout.size;
  }
  p = PutFill(p, layout, layout.left);
  std::size_t from = 0;
  for (const Zeros& zeros : layout.zeros) {
    if (zeros.count == 0) continue;
    CopyShort(p, text + from, zeros.at - from);
    p += zeros.at - from;
    std::memset(p, '0', zeros.count);
    p += zeros.count;
    from = zeros.at;
  }
  CopyShort(p, text + from, layout.size - from);
  p += layout.size - from;
  return PutFill(p, layout, layout.right);
}

}  // namespace

const char* RealWriteFault(const Field& field, double value) {
  const int precision = field.precision;
  // A double has at most max_exponent10 + 1 digits before the point: below that margin
  // no precision can overflow the count.
  constexpr int kMostIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;
  if (field.date || precision < INT_MAX - kMostIntegerDigits || !std::isfinite(value)) return nullptr;
  const char t = field.type;
  // The exponent form counts its digits as the precision plus one.
  if ((t == 'e' || t == 'E') && precision == INT_MAX) return "number is too big";
  if (t != 'f' && t != 'F') return nullptr;
  // The fixed form counts the digits before the point with those after it.
  const double magnitude = std::fabs(value);
  if (magnitude < 1) return nullptr;  // zeros after the point do not count
  char digits[32];  // the C library's exponent of the value's 17 digits
  std::snprintf(digits, sizeof digits, "%.16e", magnitude);
  const int integerDigits = std::atoi(std::strchr(digits, 'e') + 1) + 1;
  return precision > INT_MAX - integerDigits ? "number is too big" : nullptr;
}

namespace {

// A plain format's exact length: its numbers' texts made and measured.
std::uint64_t PlainLength(const FormatPieces& pieces, const Argument* arguments) {
  std::uint64_t length = 0;
  for (const FormatPiece& piece : pieces.list) {
    if (piece.text != nullptr) {
      length += piece.size;
      continue;
    }
    const Argument& argument = arguments[piece.arg];
    if (argument.kind == Argument::Text) {
      length += argument.text.size();
    } else {
      char number[kPlainNumberRoom];
      length += static_cast<std::size_t>(PlainNumber(argument, number) - number);
    }
  }
  return length;
}

}  // namespace

void WritePlainFormat(const FormatPieces& pieces, const Argument* arguments,
                      std::uint64_t bound, FormattedText& out) {
  // One pass straight into `out` wherever the numbers at their longest still fit; only a
  // text near the limit has its numbers made twice.
  const std::size_t at = out.size();
  std::uint64_t length = at + bound;
  if (length > kMaxTextLength) {
    length = at + PlainLength(pieces, arguments);
    if (length > kMaxTextLength) throw std::length_error("text longer than a host length can count");
  }
  out.resize(static_cast<std::size_t>(length));
  char* p = out.data() + at;
  for (const FormatPiece& piece : pieces.list) {
    if (piece.text != nullptr) {
      CopyShort(p, piece.text, piece.size);
      p += piece.size;
      continue;
    }
    const Argument& argument = arguments[piece.arg];
    if (argument.kind == Argument::Text) {
      CopyShort(p, HostText(argument.text), argument.text.size());
      p += argument.text.size();
    } else {
      p = PlainNumber(argument, p);
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

bool PlainRun::Value(const Argument& argument) {
  if (argument.kind == Argument::Text) return Text(HostText(argument.text), argument.text.size());
  if (static_cast<std::size_t>(limit_ - cursor_) < kPlainNumberRoom) return false;
  cursor_ = PlainNumber(argument, cursor_);
  return true;
}

bool PlainRun::Date(double days) {
  char date[kDatetimeTextSize];
  return Text(date, DatetimeText(days, date));
}

void WriteFormat(const FormatPieces& pieces, const Argument* arguments, FormattedText& out) {
  // Layouts for the fields only: literal text is copied as it stands.
  alignas(64) FormattedText scratch;  // on a cache line, as the call's own text
  boost::container::small_vector<Layout, 4> layouts;
  std::uint64_t length = out.size();
  for (const FormatPiece& piece : pieces.list) {
    if (piece.text != nullptr) {
      length += piece.size;
      continue;
    }
    Layout& layout = layouts.emplace_back();
    if (piece.spec < 0) {
      LayOutPlain(arguments[piece.arg], scratch, layout);
    } else {
      LayOutField(pieces.specs[static_cast<std::size_t>(piece.spec)], arguments[piece.arg], scratch, layout);
    }
    length += layout.Length();
  }
  if (length > kMaxTextLength) throw std::length_error("text longer than a host length can count");
  const std::size_t at = out.size();
  out.resize(static_cast<std::size_t>(length));
  char* p = out.data() + at;
  const Layout* layout = layouts.data();
  for (const FormatPiece& piece : pieces.list) {
    if (piece.text != nullptr) {
      CopyShort(p, piece.text, piece.size);
      p += piece.size;
    } else {
      p = Put(p, *layout, layout->text != nullptr ? layout->text : scratch.data() + layout->offset);
      ++layout;
    }
  }
}

}  // namespace vyx
