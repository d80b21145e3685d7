// The format language as the library's parser reads it, step for step, with GB18030
// characters where it reads UTF-8 ones: only a fill is ever more than one byte, and any
// other character beyond ASCII is a fault at the first byte in both encodings.
#include "format/field_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "format/datetime_text.h"
#include "host/text_limit.h"
#include "text/gb18030.h"

namespace vyx {
namespace {

// What the library sees an argument as: its own integers and strings, or the custom type
// of a real, whose formatter reads a date or a double.
enum class Target { Int, String, Double, Date };

[[noreturn]] void Fail(const char* message) { throw fmt::format_error(message); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_'; }
bool IsAlign(char c) { return c == '<' || c == '>' || c == '^'; }

bool IsPresentationType(char c) {
  return c != 0 && std::strchr("doxXbBaAeEfFgGcsp?", c) != nullptr;
}

// Digits as the library reads a width, a precision or an index: up to 9 digits, 10 that
// stay within INT_MAX, else `tooBig`.
int ReadNumber(const char*& p, const char* end, int tooBig) {
  const char* begin = p;
  unsigned long long value = 0;
  while (p != end && IsDigit(*p)) {
    if (value <= INT_MAX) value = value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  return p - begin <= 10 && value <= INT_MAX ? static_cast<int>(value) : tooBig;
}

std::uint32_t UnitLength(const char* p, const char* end) {
  return gb18030::NextUnit(reinterpret_cast<const unsigned char*>(p),
                           reinterpret_cast<const unsigned char*>(end)).length;
}

class Reader {
 public:
  Reader(const ValueCell* cells, std::int32_t count, const fmt::string_view* texts)
      : cells_(cells), count_(count), texts_(texts) {}

  // At the character after '{'; returns the position after the field's '}'.
  const char* ReadField(const char* p, const char* end, Field& field);

  // Bytes the fields will write at least, literal text apart.
  std::uint64_t least = 0;

 private:
  int NextId() {
    if (next_ < 0) Fail("cannot switch from manual to automatic argument indexing");
    return next_++;
  }
  void CheckId() {
    if (next_ > 0) Fail("cannot switch from automatic to manual argument indexing");
    next_ = -1;
  }
  // An index in digits ("0" alone, or digits without a leading zero), which must end the
  // id; from then on indices are manual.
  int ReadIndex(const char*& p, const char* end) {
    int index = 0;
    if (*p != '0') {
      index = ReadNumber(p, end, INT_MAX);
    } else {
      ++p;
    }
    if (p == end || (*p != '}' && *p != ':')) Fail("invalid format string");
    CheckId();
    return index;
  }
  void CheckArg(int id) const {
    if (id < 0 || id >= count_) Fail("argument not found");
  }
  Target TargetOf(int id) const {
    switch (KindOf(cells_[id])) {
      case ValueKind::Int:
      case ValueKind::Int64:
        return Target::Int;
      case ValueKind::Double:
        return Target::Double;
      default:
        return Target::String;
    }
  }
  // A width or precision from argument `id` (-1: a name, or none), as the library checks
  // one; `missing` is what it says when there is no such argument.
  int Dynamic(int id, bool width, const char* missing) const;

  const char* ReadSpec(const char* begin, const char* end, Target target, Field& field);
  // At the character after a nested '{'; the argument's id, -1 for a name.
  const char* ReadNestedId(const char* p, const char* end, Target target, bool width, int& id);
  void AddLeast(const Field& field, Target target, std::uint64_t textSize);

  const ValueCell* cells_;
  std::int32_t count_;
  const fmt::string_view* texts_;
  int next_ = 0;  // the next automatic index; -1 once an index was given
};

int Reader::Dynamic(int id, bool width, const char* missing) const {
  if (id < 0 || id >= count_) Fail(missing);
  const ValueCell& cell = cells_[id];
  long long value;
  switch (KindOf(cell)) {
    case ValueKind::Int:
      value = IntOf(cell);
      break;
    case ValueKind::Int64:
      value = Int64Of(cell);
      break;
    default:
      Fail(width ? "width is not integer" : "precision is not integer");
  }
  if (value < 0) Fail(width ? "negative width" : "negative precision");
  if (value > INT_MAX) Fail("number is too big");
  return static_cast<int>(value);
}

const char* Reader::ReadNestedId(const char* p, const char* end, Target target, bool width,
                                 int& id) {
  // The library's own arguments are looked up while the spec is read; a custom one's
  // when it is formatted, where a missing one is no integer.
  const bool now = target == Target::Int || target == Target::String;
  const auto take = [&](int found) {
    id = found;
    if (now) {
      if (found < 0) Fail("argument not found");
      Dynamic(found, width, "argument not found");
    }
  };
  if (*p == '}' || *p == ':') {
    take(NextId());
    return p;
  }
  if (IsDigit(*p)) {
    take(ReadIndex(p, end));
    return p;
  }
  if (!IsNameStart(*p)) Fail("invalid format string");
  do {
    ++p;
  } while (p != end && (IsNameStart(*p) || IsDigit(*p)));
  take(-1);
  return p;
}

const char* Reader::ReadSpec(const char* begin, const char* end, Target target, Field& field) {
  const bool numeric = target == Target::Int || target == Target::Double;
  const auto requireNumeric = [numeric] {
    if (!numeric) Fail("format specifier requires numeric argument");
  };
  int widthId = -2, precisionId = -2;  // -2: none
  if (end - begin > 1 && begin[1] == '}' && IsAsciiLetter(*begin) && *begin != 'L') {
    if (!IsPresentationType(*begin)) Fail("invalid type specifier");
    field.type = *begin++;
  } else if (begin != end) {
    // A fill is one character, and only ever before an alignment.
    const char* p = begin + UnitLength(begin, end);
    if (end - p <= 0) p = begin;
    for (;;) {
      if (IsAlign(*p)) {
        if (p != begin) {
          if (*begin == '{') Fail("invalid fill character '{'");
          field.fillSize = static_cast<unsigned>(p - begin);
          std::memcpy(field.fill, begin, field.fillSize);
          begin = p + 1;
        } else {
          ++begin;
        }
        field.align = *p;
        break;
      }
      if (p == begin) break;
      p = begin;
    }
    const auto done = [&] { return begin == end; };
    if (!done() && (*begin == '+' || *begin == '-' || *begin == ' ')) {
      requireNumeric();
      field.sign = *begin++;
    }
    if (!done() && *begin == '#') {
      requireNumeric();
      field.alt = true;
      ++begin;
    }
    if (!done() && *begin == '0') {
      requireNumeric();
      field.zero = true;
      ++begin;
    }
    if (!done() && IsDigit(*begin)) {
      field.width = ReadNumber(begin, end, -1);
      if (field.width < 0) Fail("number is too big");
    } else if (!done() && *begin == '{') {
      ++begin;
      if (begin != end) begin = ReadNestedId(begin, end, target, true, widthId);
      if (begin == end || *begin != '}') Fail("invalid format string");
      ++begin;
    }
    if (!done() && *begin == '.') {
      ++begin;
      const char c = begin != end ? *begin : '\0';
      if (IsDigit(c)) {
        field.precision = ReadNumber(begin, end, -1);
        if (field.precision < 0) Fail("number is too big");
      } else if (c == '{') {
        ++begin;
        if (begin != end) begin = ReadNestedId(begin, end, target, false, precisionId);
        if (begin == end || *begin++ != '}') Fail("invalid format string");
      } else {
        Fail("missing precision specifier");
      }
      if (target == Target::Int) Fail("precision not allowed for this argument type");
    }
    if (!done() && *begin == 'L') {
      requireNumeric();
      field.localized = true;
      ++begin;
    }
    if (!done() && *begin != '}') {
      if (!IsPresentationType(*begin)) Fail("invalid type specifier");
      field.type = *begin++;
    }
  }
  // What the library checks of a type when it reads the spec (a custom argument) or when
  // it writes the field (its own).
  const char t = field.type;
  const bool hex = t == 'a' || t == 'A';
  if (target == Target::Double) {
    if (t != 0 && std::strchr("aAeEfFgG", t) == nullptr) Fail("invalid type specifier");
  }
  if (target == Target::Date && t != 0 && t != 's') Fail("invalid type specifier");
  const bool custom = target == Target::Double || target == Target::Date;
  // The library writes a custom argument before it looks for the field's '}'; its own
  // arguments only after.
  if (!custom && (begin == end || *begin != '}')) Fail("missing '}' in format string");
  if (target == Target::Int && t != 0 && std::strchr("dxXbBoc", t) == nullptr) Fail("invalid type specifier");
  if (target == Target::String && t != 0 && t != 's' && t != '?') Fail("invalid type specifier");
  if (custom) {
    if (widthId != -2) field.width = Dynamic(widthId, true, "width is not integer");
    if (precisionId != -2) field.precision = Dynamic(precisionId, false, "precision is not integer");
    // The library would write nothing at all for a longer hexadecimal real; it only
    // reports precisions past INT_MAX.
    if (hex && field.precision > kMaxHexPrecision) Fail("number is too big");
    if (begin == end || *begin != '}') Fail("unknown format specifier");
  } else {
    if (widthId != -2) field.width = Dynamic(widthId, true, "argument not found");
    if (precisionId != -2) field.precision = Dynamic(precisionId, false, "argument not found");
  }
  return begin;
}

const char* Reader::ReadField(const char* p, const char* end, Field& field) {
  if (p == end) Fail("invalid format string");
  int id;
  if (*p == '}' || *p == ':') {
    id = NextId();
  } else if (IsDigit(*p)) {
    id = ReadIndex(p, end);
  } else {
    if (!IsNameStart(*p)) Fail("invalid format string");
    Fail("argument not found");  // the call has no named arguments
  }
  CheckArg(id);
  field.arg = id;
  Target target = TargetOf(id);
  if (*p == '}') {
    AddLeast(field, target, 0);
    return p + 1;
  }
  ++p;  // ':'
  if (target == Target::Double && IsDateSpec(p, end)) {
    field.date = true;
    target = Target::Date;
    ++p;
    if (p == end) Fail("unknown format specifier");
  }
  p = ReadSpec(p, end, target, field);
  AddLeast(field, target, target == Target::String ? texts_[id].size() : 0);
  return p + 1;
}

void Reader::AddLeast(const Field& field, Target target, std::uint64_t textSize) {
  const std::uint64_t width = static_cast<std::uint64_t>(field.width);
  const std::uint64_t fill = field.zero ? 1 : field.fillSize;
  // A field is as long as its width at least (a column is a byte or more), and a value
  // of at most `most` bytes leaves the rest of the width to the fill.
  const auto atLeast = [&](std::uint64_t most, std::uint64_t value) {
    const std::uint64_t padded = width > most ? (width - most) * fill : 0;
    return std::max({width, padded, value});
  };
  switch (target) {
    case Target::String:
      // An escaped text may take fewer bytes than the columns the library counts for it.
      if (field.type != '?') least += atLeast(textSize, field.precision < 0 ? textSize : 0);
      break;
    case Target::Date:
      least += atLeast(kDatetimeTextSize, 0);
      break;
    case Target::Int:
      least += atLeast(67, 1);  // a sign, a prefix and 64 binary digits
      break;
    case Target::Double: {
      // Fixed, exponent and hexadecimal forms write at least their precision in digits.
      const std::uint64_t digits =
          field.precision > 0 && field.type != 0 && std::strchr("fFeEaA", field.type) != nullptr
              ? static_cast<std::uint64_t>(field.precision)
              : 0;
      least += atLeast(digits + 400, digits);  // 400: more than any real's digits before the point
      break;
    }
  }
}

}  // namespace

void ReadFormat(fmt::string_view format, const ValueCell* cells, std::int32_t count,
                const fmt::string_view* texts, FormatPieces& pieces) {
  Reader reader(cells, count, texts);
  const char* p = format.data();
  const char* end = p + format.size();
  const char* text = p;
  std::uint64_t literal = 0;
  const auto flush = [&](const char* to) {
    if (to == text) return;
    pieces.push_back({text, static_cast<std::size_t>(to - text), {}});
    literal += static_cast<std::uint64_t>(to - text);
  };
  while (p < end) {
    const char c = *p;
    if (static_cast<unsigned char>(c) >= 0x80) {
      p += UnitLength(p, end);  // a brace inside a character is no brace
    } else if (c == '{') {
      flush(p);
      if (p + 1 < end && p[1] == '{') {
        text = p + 1;
        p += 2;
        continue;
      }
      pieces.push_back({nullptr, 0, {}});
      p = reader.ReadField(p + 1, end, pieces.back().field);
      text = p;
    } else if (c == '}') {
      if (p + 1 == end || p[1] != '}') Fail("unmatched '}' in format string");
      flush(p + 1);
      p += 2;
      text = p;
    } else {
      ++p;
    }
  }
  flush(end);
  if (literal + reader.least > kMaxTextLength) throw std::length_error("text longer than a host length can count");
}

bool ReadPlainFields(fmt::string_view format, std::int32_t count, PlainPieces& pieces) {
  const char* p = format.data();
  const char* const end = p + format.size();
  const char* text = p;
  const auto addText = [&](const char* to) {
    if (to != text) pieces.push_back({text, static_cast<std::size_t>(to - text), 0});
  };
  int nextArg = 0;
  bool automatic = false, manual = false;
  while (p != end) {
    const char c = *p;
    if (static_cast<unsigned char>(c) >= 0x80) {
      p += UnitLength(p, end);  // a brace inside a character is no brace
      continue;
    }
    if (c == '}') {
      if (p + 1 == end || p[1] != '}') return false;
      addText(p + 1);
      text = p += 2;
      continue;
    }
    if (c != '{') {
      ++p;
      continue;
    }
    addText(p);
    if (++p == end) return false;
    if (*p == '{') {  // the second brace starts the next text
      text = p++;
      continue;
    }
    int arg = 0;
    if (*p == '}') {
      if (manual) return false;
      automatic = true;
      arg = nextArg++;
    } else if (*p == '0') {
      if (automatic) return false;
      manual = true;
      ++p;
    } else if (IsDigit(*p)) {
      if (automatic) return false;
      manual = true;
      for (int digits = 0; p != end && IsDigit(*p); ++p) {
        if (++digits > 9) return false;
        arg = arg * 10 + (*p - '0');
      }
    } else {
      return false;
    }
    if (p == end || *p != '}' || arg >= count) return false;
    pieces.push_back({nullptr, 0, arg});
    text = ++p;
  }
  addText(end);
  return true;
}

bool HasBraceInCharacter(fmt::string_view format) {
  const char* p = format.data();
  const char* end = p + format.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const std::uint32_t n = UnitLength(p, end);
    if (n == 2 && (p[1] == '{' || p[1] == '}')) return true;
    p += n;
  }
  return false;
}

bool MayAskForLongText(fmt::string_view format) {
  enum { kText, kId, kSpec } state = kText;
  unsigned run = 0;
  std::uint64_t sum = 0, value = 0;
  const char* const begin = format.data();
  const char* const end = begin + format.size();
  for (const char* p = begin; p != end; ++p) {
    const char c = *p;
    if (IsDigit(c)) {
      if (++run >= 7) return true;
      value = value * 10 + static_cast<unsigned>(c - '0');
      continue;
    }
    sum += value;
    run = 0;
    value = 0;
    if (c == '{') {
      if (state == kSpec) return true;
      state = state == kId ? kText : kId;  // "{{" is a brace of the text
    } else if (c == '}') {
      // A spec may begin with '}' as its fill.
      const bool fill = state == kSpec && p[-1] == ':' && p + 1 != end && IsAlign(p[1]);
      if (!fill) state = kText;
    } else if (c == ':' && state == kId) {
      state = kSpec;
    }
  }
  return sum + value >= (1u << 24);
}

}  // namespace vyx
