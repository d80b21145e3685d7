// Each field writes what the library writes for the same value in Unicode, character by
// character back in GB18030.
#include "format/field_writer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "format/datetime_text.h"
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

void AppendFill(FormattedText& out, const Field& field, std::size_t count) {
  if (count == 0) return;
  const std::size_t at = out.size();
  out.resize(at + count * field.fillSize);
  char* p = out.data() + at;
  if (field.fillSize == 1) {
    std::memset(p, field.fill[0], count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, p += field.fillSize) std::memcpy(p, field.fill, field.fillSize);
}

// Text of `columns` columns padded to the field's width; `align` is the side a field
// without an alignment pads.
void AppendPadded(FormattedText& out, const Field& field, char align, std::size_t columns,
                  const char* text, std::size_t size) {
  const auto width = static_cast<std::size_t>(field.width);
  const std::size_t padding = width > columns ? width - columns : 0;
  if (field.align != 0) align = field.align;
  const std::size_t left = align == '>' ? padding : align == '^' ? padding / 2 : 0;
  out.reserve(out.size() + size + padding * field.fillSize);
  AppendFill(out, field, left);
  Append(out, text, size);
  AppendFill(out, field, padding - left);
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

// A string field: its width counts columns, its precision characters.
void WriteText(const Field& field, fmt::string_view text, FormattedText& out) {
  if (field.type == '?') {
    // Escaped into a side buffer first: its width decides the padding in front.
    FormattedText escaped;
    std::size_t columns = 0;
    AppendDebug(escaped, text, columns);
    AppendPadded(out, field, '<', columns, escaped.data(), escaped.size());
    return;
  }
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
  AppendPadded(out, field, '<', columns, text.data(), kept);
}

template <typename T>
bool IsFinite(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(value);
  } else {
    return true;
  }
}

// A number by the library from the spec without its fill. The '0' flag pads with zeros
// whatever the fill (the library would overwrite only a fill's first byte), so the library
// pads such a field itself; any other is padded here with the fill as it stands.
template <typename T>
void WriteNumber(const Field& field, T value, FormattedText& out);

// A double in hexadecimal has 13 digits after the point; past them the library's snprintf
// only adds zeros, and measures them byte by byte first (seconds for a billion). So it is
// asked for 13, and the zeros are written here before the exponent. False, with nothing
// written, for a text without an exponent (an infinity, a NaN).
bool WriteLongHexReal(const Field& field, double value, FormattedText& out) {
  constexpr int kHexDigits = 13;
  Field exact = field;
  exact.precision = kHexDigits;
  exact.width = 0;
  FormattedText text;
  WriteNumber(exact, value, text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* exponent = end;
  while (exponent != begin && exponent[-1] != 'p' && exponent[-1] != 'P') --exponent;
  if (exponent == begin) return false;
  --exponent;
  const auto zeros = static_cast<std::size_t>(field.precision - kHexDigits);
  const std::size_t size = text.size() + zeros;
  // Padded as the library pads it: with the '0' flag, zeros on the left.
  Field padded = field;
  if (field.zero) {
    padded.fill[0] = '0';
    padded.fillSize = 1;
    if (padded.align == 0) padded.align = '>';
  }
  const auto width = static_cast<std::size_t>(field.width);
  const std::size_t padding = width > size ? width - size : 0;
  const char align = padded.align != 0 ? padded.align : '>';
  const std::size_t left = align == '>' ? padding : align == '^' ? padding / 2 : 0;
  out.reserve(out.size() + size + padding * padded.fillSize);
  // The '0' flag without an alignment puts the zeros between the sign and the digits.
  if (field.zero && field.align == 0 && (*begin == '-' || *begin == '+' || *begin == ' ')) {
    out.push_back(*begin++);
  }
  AppendFill(out, padded, left);
  Append(out, begin, static_cast<std::size_t>(exponent - begin));
  const std::size_t at = out.size();
  out.resize(at + zeros);
  std::memset(out.data() + at, '0', zeros);
  Append(out, exponent, static_cast<std::size_t>(end - exponent));
  AppendFill(out, padded, padding - left);
  return true;
}

template <typename T>
void WriteNumber(const Field& field, T value, FormattedText& out) {
  if constexpr (std::is_floating_point_v<T>) {
    if ((field.type == 'a' || field.type == 'A') && field.precision > 13 &&
        WriteLongHexReal(field, value, out)) {
      return;
    }
  }
  fmt::basic_memory_buffer<char, 64> spec;
  const auto add = [&](char c) { spec.push_back(c); };
  const auto addNumber = [&](int n) {
    const fmt::format_int digits(n);
    Append(spec, digits.data(), digits.size());
  };
  add('{');
  add(':');
  if (field.zero && field.align != 0) add(field.align);
  if (field.sign != 0) add(field.sign);
  if (field.alt) add('#');
  if (field.zero) {
    add('0');
    if (field.width != 0) addNumber(field.width);
  }
  if (field.precision >= 0) {
    add('.');
    addNumber(field.precision);
  }
  if (field.localized) add('L');
  if (field.type != 0) add(field.type);
  add('}');
  const fmt::string_view format(spec.data(), spec.size());
  if (field.zero || field.width == 0) {
    fmt::format_to(fmt::appender(out), fmt::runtime(format), value);
    return;
  }
  fmt::basic_memory_buffer<char, 64> text;
  fmt::format_to(fmt::appender(text), fmt::runtime(format), value);
  // A character is one column (even a byte that is none); the library pads it, and an
  // infinity or a NaN, on the right, other numbers on the left.
  const bool character = field.type == 'c';
  if (!IsFinite(value)) {
    // The library pads an infinity or a NaN with blanks where the fill is '0'.
    Field blanks = field;
    if (field.fillSize == 1 && field.fill[0] == '0') blanks.fill[0] = ' ';
    AppendPadded(out, blanks, '<', text.size(), text.data(), text.size());
    return;
  }
  AppendPadded(out, field, character ? '<' : '>', character ? 1 : text.size(), text.data(),
               text.size());
}

}  // namespace

void WriteFormat(const FormatPieces& pieces, const ValueCell* cells, const fmt::string_view* texts,
                 FormattedText& out) {
  for (const FormatPiece& piece : pieces) {
    if (piece.text != nullptr) {
      Append(out, piece.text, piece.size);
      continue;
    }
    const Field& field = piece.field;
    const ValueCell& cell = cells[field.arg];
    switch (KindOf(cell)) {
      case ValueKind::Int:
        WriteNumber(field, IntOf(cell), out);
        break;
      case ValueKind::Int64:
        WriteNumber(field, static_cast<long long>(Int64Of(cell)), out);
        break;
      case ValueKind::Double:
        if (field.date) {
          char text[kDatetimeTextSize];
          WriteText(field, fmt::string_view(text, DatetimeText(DoubleOf(cell), text)), out);
        } else {
          WriteNumber(field, DoubleOf(cell), out);
        }
        break;
      default:
        WriteText(field, texts[field.arg], out);
        break;
    }
  }
}

}  // namespace vyx
