// Reader of the host's literal notation: call text into value cells.
#include "cli/notation_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "cli/text_encoding.h"
#include "text/gb18030.h"

namespace vyx::cli {
namespace {

using hostsim::Host;

// The string rule of the module's quoting: a GB18030 lead byte takes the next byte with
// it when that byte can be a second byte, so a 0x5C there is not an escape.
using gb18030::IsLead;
using gb18030::IsTrail;
constexpr bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
constexpr bool IsNameStart(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}
constexpr bool IsNameChar(unsigned char b) { return IsNameStart(b) || IsDigit(b); }
constexpr bool IsBlank(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\v' || b == '\f';
}
int HexValue(unsigned char b) {
  if (IsDigit(b)) return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// The graph record keeps its text in 36 bytes, the last one its terminator.
constexpr std::size_t kMaxGraphText = 35;

std::string Shown(unsigned char b) {
  if (b > 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", b);
  return text;
}

// A name as a message quotes it: a line may hold a name of megabytes.
std::string Cut(std::string_view name) {
  constexpr std::size_t kShown = 40;
  return name.size() <= kShown ? std::string(name) : std::string(name.substr(0, kShown)) + "...";
}

// Edits (insert, delete, replace, case aside) that turn a into b.
std::size_t Distance(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The readable tag closest to a tag name that did not read, if one is close.
const char* MeantTag(std::string_view name) {
  struct Known {
    const char* name;
    const char* tag;
  };
  static constexpr Known kTags[] = {{"self", "<self>"},
                                    {"closure", "<closure>"},
                                    {"funcptr", "<funcptr>"},
                                    {"object", "<object:Name#0x1a2b>"},
                                    {"ClassFieldRef", "<ClassFieldRef:value/>"}};
  if (name.empty() || name.size() > 20) return nullptr;
  const Known* best = nullptr;
  std::size_t bestDistance = 3;  // more edits than two is another word
  for (const Known& known : kTags) {
    const std::size_t d = Distance(name, known.name);
    if (d < bestDistance && d < std::string_view(known.name).size()) {
      best = &known;
      bestDistance = d;
    }
  }
  return best != nullptr ? best->tag : nullptr;
}

std::string Values(std::int64_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

struct TableText {
  std::vector<std::pair<ValueCell, ValueCell>> entries;
  bool plain = true;  // no element was written with a key
};

// The module's quoting makes one byte sequence ambiguous: a lead byte, a backslash and a
// double quote is a character whose second byte is a backslash, then the closing quote;
// or a lone lead byte and an escaped quote (only text that is not GB18030 gives that).
// The reader takes the first, and the caller retries with the second at the points in
// escapeAt when the first reading leads to an error.
class Reader {
 public:
  Reader(std::string_view text, Host& host, const std::set<std::size_t>& escapeAt)
      : text_(text), host_(host), escapeAt_(escapeAt) {}

  // Offsets of the backslashes read as second bytes before a double quote.
  const std::vector<std::size_t>& ambiguous() const { return ambiguous_; }

  CallText Call() {
    SkipBlanks();
    CallText call;
    call.nameOffset = pos_;
    if (AtEnd() || !IsNameStart(Peek())) Expected("a function name");
    call.name = std::string(Name());
    Expect('(');
    if (!Accept(')')) {
      for (;;) {
        call.arguments.push_back(Value());
        if (Accept(',')) continue;
        if (Accept(')')) break;
        Expected("',' or ')'");
      }
    }
    SkipBlanks();
    if (!AtEnd()) FailFound(pos_, "unexpected ", " after the call");
    return call;
  }

  ValueCell WholeValue() {
    const ValueCell value = Value();
    SkipBlanks();
    if (!AtEnd()) FailFound(pos_, "unexpected ", " after the value");
    return value;
  }

 private:
  struct Deeper {
    explicit Deeper(int& depth) : depth_(depth) { ++depth_; }
    ~Deeper() { --depth_; }
    int& depth_;
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  unsigned char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
  }
  bool LookingAt(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }
  // Fails at `at` with a message that names what stands at the reading position.
  [[noreturn, gnu::noinline]] void FailFound(std::size_t at, const std::string& before,
                                             const std::string& after) const {
    if (AtEnd()) throw SyntaxError(at, before + "the end of the text" + after);
    throw SyntaxError(at, before, pos_, Shown(Peek()), after);
  }

  [[noreturn, gnu::noinline]] void Fail(std::size_t at, const std::string& message) const {
    throw SyntaxError(at, message);
  }
  // Messages are built out of line, so the frames that recursion repeats stay small.
  [[noreturn, gnu::noinline]] void Fail(std::size_t at, const char* message) const {
    throw SyntaxError(at, message);
  }
  [[noreturn, gnu::noinline]] void Expected(const char* what) const {
    FailFound(pos_, "expected " + std::string(what) + ", found ", "");
  }
  void Expect(char c) {
    if (!Accept(c)) ExpectedChar(c);
  }
  [[noreturn, gnu::noinline]] void ExpectedChar(char c) const {
    Expected(("'" + std::string(1, c) + "'").c_str());
  }
  bool Accept(char c) {
    SkipBlanks();
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  std::string_view Name() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsNameChar(Peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Kept small, with every branch out of line: it is the frame that nesting repeats.
  ValueCell Value() {
    SkipBlanks();
    if (depth_ >= kMaxReadDepth) TooDeep();
    Deeper deeper(depth_);
    if (AtEnd()) Expected("a value");
    const unsigned char c = Peek();
    if (c == '"') return String();
    if (c == 'L' && Peek(1) == '"') return Wide();
    if (c == '(') {
      ++pos_;
      return Table();
    }
    if (c == '<') return Tag();
    if (c == '-' || IsDigit(c)) return Number();
    if (!IsNameStart(c)) Expected("a value");
    return Named();
  }

  [[noreturn, gnu::noinline]] void TooDeep() const {
    Fail(pos_, "values nested more than " + std::to_string(kMaxReadDepth) + " deep");
  }

  [[gnu::noinline]] ValueCell String() { return host_.Str(StringBytes()); }

  [[gnu::noinline]] ValueCell Table() { return host_.Table(Elements().entries); }

  [[gnu::noinline]] ValueCell Named() {
    const std::size_t start = pos_;
    const std::string_view name = Name();
    if (name == "NIL") return Host::Nil();
    if (name == "NAN") return Host::Double(std::numeric_limits<double>::quiet_NaN());
    if (name == "INF") return Host::Double(std::numeric_limits<double>::infinity());
    if (name == "array") {
      Expect('(');
      return Table();
    }
    if (name == "binary") {
      Expect('(');
      SkipBlanks();
      if (Peek() != '"' || AtEnd()) Expected("a string");
      const std::string bytes = StringBytes();
      Expect(')');
      return host_.Binary(bytes);
    }
    if (name == "encodeGraph") return Graph();
    if (name == "encodeGraphGroup") return GraphGroup();
    if (name == "CreateMatrix") return Matrix();
    Fail(start, "unknown name '" + Cut(name) + "'");
  }

  [[gnu::noinline]] ValueCell Number() {
    const std::size_t start = pos_;
    if (Peek() == '-') {
      ++pos_;
      if (LookingAt("INF") && !IsNameChar(Peek(3))) {
        pos_ += 3;
        return Host::Double(-std::numeric_limits<double>::infinity());
      }
      if (!IsDigit(Peek())) Expected("a digit or INF after '-'");
    }
    while (IsDigit(Peek())) ++pos_;
    bool real = false;
    if (Peek() == '.') {
      real = true;
      ++pos_;
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      real = true;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) Expected("a digit of the exponent");
      while (IsDigit(Peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    ValueCell cell;
    if (real) {
      if (Peek() == 'L') Fail(pos_, "a real takes no L suffix");
      cell = Host::Double(Real(start, first, last));
    } else {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(first, last, value);
      const bool wide = Peek() == 'L';
      if (error != std::errc() || end != last) Fail(start, "integer out of the 64-bit range");
      if (wide) {
        ++pos_;
        cell = Host::Int64(value);
      } else if (value < std::numeric_limits<std::int32_t>::min() ||
                 value > std::numeric_limits<std::int32_t>::max()) {
        Fail(start, "integer out of the 32-bit range (a 64-bit integer ends in L)");
      } else {
        cell = Host::Int(static_cast<std::int32_t>(value));
      }
    }
    if (IsNameChar(Peek()) || Peek() == '.') FailFound(pos_, "unexpected ", " in a number");
    return cell;
  }

  // The module writes 16 significant digits, and the largest finite double rounds up to
  // 1.797693134862316e+308, past it: such a real reads as the largest of its sign.
  double Real(std::size_t start, const char* first, const char* last) const {
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) return value;
    long double wide = 0;
    const auto [wideEnd, wideError] = std::from_chars(first, last, wide);
    constexpr long double kLargestWritten = 1.797693134862316e+308L;
    if (wideError == std::errc() && wideEnd == last && std::fabs(wide) > 1 &&
        std::fabs(wide) <= kLargestWritten) {
      return std::copysign(std::numeric_limits<double>::max(), static_cast<double>(wide));
    }
    const std::string_view digits(first, static_cast<std::size_t>(last - first));
    const bool tiny = wideError == std::errc() ? std::fabs(wide) < 1
                                               : digits.find("e-") != std::string_view::npos ||
                                                     digits.find("E-") != std::string_view::npos;
    Fail(start, tiny ? "real too close to zero for a double (the smallest is 4.9e-324)"
                     : "real out of range (the largest is 1.7976931348623157e+308)");
  }

  // At the opening quote; returns the bytes the literal stands for. shortest reads a lead
  // byte before an escape of a control byte as two bytes, not as a character and the
  // escape's letters: the module writes both alike, and a graph text has little room.
  std::string StringBytes(bool shortest = false) {
    const std::size_t open = pos_++;
    std::string bytes;
    for (;;) {
      if (AtEnd()) Fail(open, "unterminated string");
      const unsigned char b = Peek();
      if (b == '"') {
        ++pos_;
        return bytes;
      }
      if (b == '\\') {
        bytes.push_back(Escape(open));
        continue;
      }
      if (IsLead(b) && IsTrail(Peek(1)) && !LoneLead(shortest)) {
        bytes.append(text_.substr(pos_, 2));
        pos_ += 2;
        continue;
      }
      bytes.push_back(static_cast<char>(b));
      ++pos_;
    }
  }

  // At a lead byte before a second byte: whether the second byte starts an escape after all.
  bool LoneLead(bool shortest) {
    if (Peek(1) != '\\') return false;
    // After a character the module never writes a bare single quote: it escapes it.
    if (Peek(2) == '\'') return true;
    if (shortest) {
      const unsigned char e = Peek(2);
      if (std::string_view("abtnvfr").find(static_cast<char>(e)) != std::string_view::npos) return true;
      const int high = HexValue(Peek(3));
      if (e == 'x' && (high == 0 || high == 1) && HexValue(Peek(4)) >= 0) return true;
    }
    if (Peek(2) != '"') return false;
    if (escapeAt_.count(pos_ + 1) != 0) return true;
    ambiguous_.push_back(pos_ + 1);
    return false;
  }

  char Escape(std::size_t open) {
    const std::size_t at = pos_;
    if (pos_ + 1 >= text_.size()) Fail(open, "unterminated string");
    const unsigned char e = Peek(1);
    pos_ += 2;
    switch (e) {
      case '0': return '\0';
      case 'a': return '\a';
      case 'b': return '\b';
      case 't': return '\t';
      case 'n': return '\n';
      case 'v': return '\v';
      case 'f': return '\f';
      case 'r': return '\r';
      case '"': return '"';
      case '\'': return '\'';
      case '\\': return '\\';
      case 'x': {
        const int high = HexValue(Peek()), low = HexValue(Peek(1));
        if (high < 0 || low < 0 || pos_ + 1 >= text_.size()) {
          Fail(at, "\\x takes two hexadecimal digits");
        }
        pos_ += 2;
        return static_cast<char>(high * 16 + low);
      }
      default:
        if (e > 0x20 && e < 0x7F) Fail(at, "unknown escape \\" + std::string(1, static_cast<char>(e)));
        throw SyntaxError(at, "unknown escape: \\ before ", at + 1, Shown(e), "");
    }
  }

  // At L, before the quote.
  [[gnu::noinline]] ValueCell Wide() {
    const std::size_t start = pos_++;
    const std::string bytes = StringBytes();
    std::u16string units;
    if (!Gb18030ToUtf16(bytes, units)) Fail(start, "the wide string is not GB18030 text");
    return host_.Wide(units);
  }

  // After the opening parenthesis; reads up to and with the closing one.
  TableText Elements() {
    TableText table;
    std::int32_t nextPlain = 0;
    if (Accept(')')) return table;
    for (;;) {
      SkipBlanks();
      const std::size_t start = pos_;
      const ValueCell first = Value();
      if (Accept(':')) {
        const ValueKind kind = KindOf(first);
        if (kind != ValueKind::Int && kind != ValueKind::String) {
          Fail(start, "a table key is a 32-bit integer or a string");
        }
        table.entries.emplace_back(first, Value());
        table.plain = false;
      } else {
        table.entries.emplace_back(Host::Int(nextPlain++), first);
      }
      if (Accept(',')) continue;
      if (Accept(')')) return table;
      Expected("',' or ')'");
    }
  }

  template <typename Check>
  ValueCell Argument(ValueKind kind, const char* what, Check check) {
    SkipBlanks();
    const std::size_t start = pos_;
    const ValueCell value = Value();
    if (KindOf(value) != kind || !check(value)) Fail(start, std::string("expected ") + what);
    return value;
  }
  std::int32_t IntArgument(const char* what) {
    return IntOf(Argument(ValueKind::Int, what, [](const ValueCell&) { return true; }));
  }
  ValueCell TableArgument() {
    return Argument(ValueKind::Table, "a table", [](const ValueCell&) { return true; });
  }

  [[gnu::noinline]] ValueCell Graph() {
    Expect('(');
    const std::int32_t number = IntArgument("the graph number, a 32-bit integer");
    Expect(',');
    SkipBlanks();
    const std::size_t textAt = pos_;
    std::string text;
    if (Peek() == '"' && !AtEnd()) text = StringBytes(true);
    if (textAt == pos_ || text.size() > kMaxGraphText || text.find('\0') != std::string::npos) {
      Fail(textAt, "expected the graph text, a string of at most 35 bytes without \\0");
    }
    Expect(',');
    const ValueCell first = TableArgument();
    Expect(',');
    const ValueCell last = TableArgument();
    Expect(')');
    return host_.Graph(number, text, first, last);
  }

  [[gnu::noinline]] ValueCell GraphGroup() {
    Expect('(');
    const ValueCell first = TableArgument();
    Expect(',');
    const ValueCell last = TableArgument();
    Expect(')');
    return host_.GraphGroup(first, last);
  }

  [[gnu::noinline]] ValueCell Matrix() {
    Expect('(');
    SkipBlanks();
    const std::size_t headerAt = pos_;
    const std::int32_t header = IntArgument("the header count, a 32-bit integer");
    Expect(',');
    SkipBlanks();
    const std::size_t secondAt = pos_;
    const std::int32_t second = IntArgument("the second dimension, a 32-bit integer");
    if (header < 0) Fail(headerAt, "a matrix dimension cannot be negative");
    if (second < 0) Fail(secondAt, "a matrix dimension cannot be negative");
    Expect(',');
    SkipBlanks();
    const std::size_t listAt = pos_;
    if (LookingAt("array")) pos_ += 5;
    Expect('(');
    TableText list = Elements();
    if (!list.plain) Fail(listAt, "the matrix header is a list of values without keys");
    if (list.entries.size() != static_cast<std::size_t>(header)) {
      Fail(listAt, "the matrix header needs " + Values(header) + ", found " +
                       std::to_string(list.entries.size()));
    }
    std::vector<ValueCell> cells;
    for (const auto& entry : list.entries) cells.push_back(entry.second);
    const std::int64_t body = std::int64_t{header} * second;
    const std::string needs = "the matrix body needs " + Values(body) + " (" +
                              std::to_string(header) + " x " + std::to_string(second) +
                              "), found ";
    for (std::int64_t i = 0; i < body; ++i) {
      if (!Accept(',')) Fail(pos_, needs + std::to_string(i));
      cells.push_back(Value());
    }
    if (Accept(',')) {
      // Count the rest, so the message says how many there are.
      SkipBlanks();
      const std::size_t extraAt = pos_;
      std::int64_t found = body;
      try {
        do {
          Value();
          ++found;
        } while (Accept(','));
      } catch (const SyntaxError&) {
        Fail(extraAt, needs + "more");
      }
      Fail(extraAt, needs + std::to_string(found));
    }
    Expect(')');
    return host_.Matrix(header, second, cells);
  }

  [[gnu::noinline]] ValueCell Tag() {
    const std::size_t start = pos_++;
    if (LookingAt("...>")) {
      Fail(start, "<...> stands for a value nested too deep to be written; it cannot be read");
    }
    const std::size_t nameAt = pos_;
    SkipBlanks();
    const bool blankBefore = pos_ != nameAt;
    const std::string_view name = Name();
    const std::size_t nameEnd = pos_;
    SkipBlanks();
    const bool blanks = blankBefore || pos_ != nameEnd;
    const unsigned char after = Peek();
    if (!blanks && after == '>') {
      if (name == "cycle") {
        Fail(start, "<cycle> stands for a value that contains itself; it cannot be read");
      }
      ++pos_;
      if (name == "self") return Host::Self();
      if (name == "closure") return Host::Closure();
      if (name == "funcptr") return Host::FuncPtr();
      --pos_;
    } else if (!blanks && after == ':' && name == "object") {
      ++pos_;
      return Object(start);
    } else if (!blanks && after == ':' && name == "ClassFieldRef") {
      ++pos_;
      return FieldRef();
    }
    UnknownTag(start, nameEnd, name, after);
  }

  // The tag as written, up to its '>' or ':', and the tag that was likely meant.
  [[noreturn, gnu::noinline]] void UnknownTag(std::size_t start, std::size_t nameEnd,
                                              std::string_view name, unsigned char after) const {
    const bool closed = !AtEnd() && (after == '>' || after == ':');
    std::string written(text_.substr(start, (closed ? pos_ + 1 : nameEnd) - start));
    for (char& c : written) c = IsBlank(static_cast<unsigned char>(c)) ? ' ' : c;
    std::string message = "unknown tag " + Cut(written);
    if (const char* meant = MeantTag(name)) {
      message += std::string(": did you mean ") + meant + "?";
    } else {
      message += " (the tags are <self>, <closure>, <funcptr>, <object:...>, <ClassFieldRef:.../>)";
    }
    Fail(start, message);
  }

  // After "<object:": "null>" or the class name as written, '#', the identity in hex, '>'.
  [[gnu::noinline]] ValueCell Object(std::size_t start) {
    if (LookingAt("null>")) {
      pos_ += 5;
      return Host::WithPointer(ValueKind::Object, nullptr);
    }
    for (std::size_t hash = text_.find('#', pos_); hash != std::string_view::npos;
         hash = text_.find('#', hash + 1)) {
      std::size_t p = hash + 1;
      if (text_.substr(p, 2) != "0x") continue;
      p += 2;
      std::uint64_t identity = 0;
      std::size_t digits = 0;
      for (; p < text_.size() && HexValue(static_cast<unsigned char>(text_[p])) >= 0; ++p) {
        identity = identity * 16 + static_cast<std::uint64_t>(HexValue(static_cast<unsigned char>(text_[p])));
        ++digits;
      }
      if (digits == 0 || p >= text_.size() || text_[p] != '>') continue;
      if (digits > 16) Fail(hash + 1, "object identity wider than 64 bits");
      const std::string name(text_.substr(pos_, hash - pos_));
      if (name.find('\0') != std::string::npos) Fail(start, "a class name holds no zero byte");
      pos_ = p + 1;
      return host_.Object(name.c_str(), static_cast<std::uintptr_t>(identity));
    }
    Fail(start, "an object tag reads <object:Name#0x1a2b> or <object:null>");
  }

  // After "<ClassFieldRef:": nothing (a null reference) or one value, then "/>".
  [[gnu::noinline]] ValueCell FieldRef() {
    SkipBlanks();
    if (LookingAt("/>")) {
      pos_ += 2;
      return Host::FieldRefTo(nullptr);
    }
    const ValueCell target = Value();
    SkipBlanks();
    if (!LookingAt("/>")) Expected("'/>'");
    pos_ += 2;
    return host_.FieldRef(target);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Host& host_;
  int depth_ = 0;
  const std::set<std::size_t>& escapeAt_;
  std::vector<std::size_t> ambiguous_;
};

// Each retry reads one more ambiguous point the other way: the last one before the
// error. The first error is the one reported when no reading works.
constexpr int kMaxRetries = 64;

template <typename Read>
auto ReadWithRetries(std::string_view text, Host& host, Read read) {
  std::set<std::size_t> escapeAt;
  std::optional<SyntaxError> first;
  for (int attempt = 0;; ++attempt) {
    Reader reader(text, host, escapeAt);
    try {
      return read(reader);
    } catch (const SyntaxError& error) {
      if (!first) first = error;
      std::optional<std::size_t> flip;
      for (std::size_t at : reader.ambiguous()) {
        if (at < error.offset() && escapeAt.count(at) == 0) flip = at;
      }
      if (!flip || attempt == kMaxRetries) throw *first;
      escapeAt.insert(*flip);
    }
  }
}

}  // namespace

CallText ReadCall(std::string_view text, hostsim::Host& host) {
  return ReadWithRetries(text, host, [](Reader& reader) { return reader.Call(); });
}

ValueCell ReadValue(std::string_view text, hostsim::Host& host) {
  return ReadWithRetries(text, host, [](Reader& reader) { return reader.WholeValue(); });
}

}  // namespace vyx::cli
