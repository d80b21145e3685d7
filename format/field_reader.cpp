// The format language as the library's parser reads it, step for step, with GB18030
// characters where it reads UTF-8 ones: only a fill is ever more than one byte, and any
// other character beyond ASCII is a fault at the first byte in both encodings.
#include "format/field_reader.h"

#include <climits>
#include <cstring>

#include "format/char_set.h"
#include "format/field_writer.h"
#include "text/gb18030.h"

namespace vyx {
namespace {

// What the library sees an argument as: its own integers and strings, or the custom type
// of a real, whose formatter reads a date or a double.
enum class Target { Int, String, Double, Date };

// The arguments a spec takes its width and precision from: -1 for a name, kNoId for none.
constexpr int kNoId = -2;
struct NestedIds {
  int width = kNoId;
  int precision = kNoId;
};

[[noreturn]] void Fail(const char* message) { throw fmt::format_error(message); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_'; }
bool IsAlign(char c) { return c == '<' || c == '>' || c == '^'; }

constexpr CharSet kPresentationTypes("doxXbBaAeEfFgGcsp?");
constexpr CharSet kIntegerTypes("dxXbBoc");
constexpr CharSet kTextTypes("s?");
constexpr CharSet kRealTypes("aAeEfFgG");
constexpr CharSet kDateTypes("s");

bool IsPresentationType(char c) { return kPresentationTypes.Has(c); }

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
  Reader(const Argument* arguments, std::int32_t count) : arguments_(arguments), count_(count) {}

  // At the character after '{'; returns the position after the field's '}'. A spec that
  // is not empty goes to `specs`.
  const char* ReadField(const char* p, const char* end, FormatPiece& piece,
                        boost::container::small_vector<Field, 4>& specs);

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
    const Argument::Kind kind = arguments_[id].kind;
    return kind == Argument::Integer ? Target::Int : kind == Argument::Real ? Target::Double : Target::String;
  }
  // A width or precision from argument `id` (-1: a name, or none), as the library checks
  // one; `missing` is what it says when there is no such argument.
  int Dynamic(int id, bool width, const char* missing) const;

  // Reads a spec's syntax into `field`, up to its end or the first character it cannot
  // take; the faults the library finds while reading (an option a text cannot take, a
  // nested argument of its own types) come as they are met.
  const char* ReadSpec(const char* begin, const char* end, Target target, Field& field,
                       NestedIds& ids);
  // What the library checks once the spec is read, in its order: the type, the closing
  // brace at `begin`, the nested arguments, and a real's faults in writing.
  void CheckSpec(const char* begin, const char* end, Target target, Field& field,
                 const NestedIds& ids) const;
  // At the character after a nested '{'; the argument's id, -1 for a name.
  const char* ReadNestedId(const char* p, const char* end, Target target, bool width, int& id);

  const Argument* arguments_;
  std::int32_t count_;
  int next_ = 0;  // the next automatic index; -1 once an index was given
};

int Reader::Dynamic(int id, bool width, const char* missing) const {
  if (id < 0 || id >= count_) Fail(missing);
  const Argument& argument = arguments_[id];
  if (argument.kind != Argument::Integer) Fail(width ? "width is not integer" : "precision is not integer");
  if (argument.integer < 0) Fail(width ? "negative width" : "negative precision");
  if (argument.integer > INT_MAX) Fail("number is too big");
  return static_cast<int>(argument.integer);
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

const char* Reader::ReadSpec(const char* begin, const char* end, Target target, Field& field,
                             NestedIds& ids) {
  const auto option = [target] {
    if (target == Target::String || target == Target::Date) {
      Fail("format specifier requires numeric argument");
    }
  };
  if (end - begin > 1 && begin[1] == '}' && IsAsciiLetter(*begin) && *begin != 'L') {
    if (!IsPresentationType(*begin)) Fail("invalid type specifier");
    field.type = *begin++;
    return begin;
  }
  if (begin == end) return begin;
  // A fill is one character, and only ever before an alignment.
  const char* p = begin + UnitLength(begin, end);
  if (end - p <= 0) p = begin;
  for (;;) {
    if (IsAlign(*p)) {
      if (p != begin) {
        if (*begin == '{') Fail("invalid fill character '{'");
        field.fillSize = static_cast<unsigned char>(p - begin);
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
    option();
    field.sign = *begin++;
  }
  if (!done() && *begin == '#') {
    option();
    field.alt = true;
    ++begin;
  }
  if (!done() && *begin == '0') {
    option();
    field.zero = true;
    ++begin;
  }
  if (!done() && IsDigit(*begin)) {
    field.width = ReadNumber(begin, end, -1);
    if (field.width < 0) Fail("number is too big");
  } else if (!done() && *begin == '{') {
    ++begin;
    if (begin != end) begin = ReadNestedId(begin, end, target, true, ids.width);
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
      if (begin != end) begin = ReadNestedId(begin, end, target, false, ids.precision);
      if (begin == end || *begin++ != '}') Fail("invalid format string");
    } else {
      Fail("missing precision specifier");
    }
    if (target == Target::Int) Fail("precision not allowed for this argument type");
  }
  if (!done() && *begin == 'L') {
    option();
    field.localized = true;
    ++begin;
  }
  if (!done() && *begin != '}') {
    if (!IsPresentationType(*begin)) Fail("invalid type specifier");
    field.type = *begin++;
  }
  return begin;
}

void Reader::CheckSpec(const char* begin, const char* end, Target target, Field& field,
                       const NestedIds& ids) const {
  const char t = field.type;
  // The library's own arguments: the type and the closing brace when the field is
  // written, the nested arguments already looked up.
  if (target == Target::Int || target == Target::String) {
    if (begin == end || *begin != '}') Fail("missing '}' in format string");
    const CharSet& types = target == Target::Int ? kIntegerTypes : kTextTypes;
    if (t != 0 && !types.Has(t)) Fail("invalid type specifier");
    if (ids.width != kNoId) field.width = Dynamic(ids.width, true, "argument not found");
    if (ids.precision != kNoId) field.precision = Dynamic(ids.precision, false, "argument not found");
    return;
  }
  // A real's formatter checks its type as it reads the spec, takes its nested arguments
  // and writes (where the writer's own faults arise) before the library looks for '}'.
  const CharSet& types = target == Target::Double ? kRealTypes : kDateTypes;
  if (t != 0 && !types.Has(t)) Fail("invalid type specifier");
  if (ids.width != kNoId) field.width = Dynamic(ids.width, true, "width is not integer");
  if (ids.precision != kNoId) field.precision = Dynamic(ids.precision, false, "precision is not integer");
  if (target == Target::Double) {
    if (const char* fault = RealWriteFault(field, arguments_[field.arg].real)) Fail(fault);
  }
  if (begin == end || *begin != '}') Fail("unknown format specifier");
}

const char* Reader::ReadField(const char* p, const char* end, FormatPiece& piece,
                              boost::container::small_vector<Field, 4>& specs) {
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
  piece.arg = id;
  if (*p == '}') return p + 1;
  ++p;  // ':'
  Field& field = specs.emplace_back();
  field.arg = id;
  Target target = TargetOf(id);
  if (target == Target::Double && IsDateSpec(p, end)) {
    field.date = true;
    target = Target::Date;
    ++p;
    if (p == end) Fail("unknown format specifier");
  }
  NestedIds ids;
  const char* close = ReadSpec(p, end, target, field, ids);
  CheckSpec(close, end, target, field, ids);
  if (!field.date && close == p) {
    specs.pop_back();  // "{:}": the value's own text
  } else {
    piece.spec = static_cast<int>(specs.size()) - 1;
  }
  return close + 1;
}

}  // namespace

FormatShape ReadFormat(fmt::string_view format, const Argument* arguments, std::int32_t count,
                       FormatPieces& pieces, PlainRun* run) {
  Reader reader(arguments, count);
  const char* p = format.data();
  const char* end = p + format.size();
  const char* text = p;
  FormatShape shape;
  // Once a piece is listed, every later one is too: the run holds only leading pieces.
  const auto flush = [&](const char* to) {
    if (to == text) return;
    const auto size = static_cast<std::size_t>(to - text);
    if (run != nullptr && run->Text(text, size)) return;
    run = nullptr;
    FormatPiece& piece = pieces.list.emplace_back();
    piece.text = text;
    piece.size = size;
    shape.plainBound += size;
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
      FormatPiece field;
      p = reader.ReadField(p + 1, end, field, pieces.specs);
      text = p;
      const Argument& argument = arguments[field.arg];
      if (run != nullptr) {
        if (field.spec < 0) {
          if (run->Value(argument)) continue;
        } else if (const Field& spec = pieces.specs.back();
                   spec.date && spec.width == 0 && spec.precision < 0) {  // "{:T}", "{:Ts}"
          if (run->Date(argument.real)) {
            pieces.specs.pop_back();  // written: the last one read
            continue;
          }
        }
        run = nullptr;
      }
      pieces.list.push_back(field);
      shape.plainBound += argument.kind == Argument::Text ? argument.text.size() : kPlainNumberRoom;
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
  shape.plain = pieces.specs.empty();
  return shape;
}

}  // namespace vyx
