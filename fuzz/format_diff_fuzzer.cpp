// The module's fmt, called through the table PKG_Init registers, against {fmt} itself on
// the UTF-8 form of the same call: every difference in the text, in the error text or in
// a length error is a finding. Formats are built from pieces that reach the corners of
// the GB18030 form (braces as second bytes, fills of one, two and four bytes, the two-byte
// codes beyond U+FFFF, bytes that start no character) and of the format language (nested
// and explicit indices, huge widths, T, ?).
//
// The oracle finds where each GB18030 character ends on its own, so that it shares no
// reader with the module; the code points come from the module's GB 18030-2022 table,
// which tests/render/gb18030_table_test.cpp holds to the standard. A byte that starts no character is one narrow character of its own;
// raw inside UTF-8 it would not be one character to {fmt} (its precision skips bytes of
// 0x80-0xBF), so it travels as a stand-in code point U+10FF00 + byte, which {fmt} counts
// as one column and, not being printable, escapes under ? as \U0010ffHH: that is
// rewritten \xHH, the module's form.
// An input whose text holds a real U+10FFxx character is skipped: the oracle cannot tell
// it from a stand-in.
//
// Skipped by rule, as the module documents them as its own:
// - a field of a real that begins with T (the date switch): the oracle's real throws Skip
//   when it parses one;
// - the 0 flag after a multi-byte fill ({fmt} 9.1 overwrites the fill's first byte only);
// - a hexadecimal real's precision past INT_MAX - 16, where {fmt}'s snprintf cannot count
//   the text and it writes nothing: the module writes the text, or past the length limit
//   fails with a length error, as for any other text;
// - ? in a format whose texts hold a byte that starts no character: the module writes
//   and counts such a byte's escape as \xHH, 4 bytes, where the stand-in's escape counts
//   10 toward a debug field's width;
// - two or more c in one format: a byte that {:c} writes is raw in both texts, and two of
//   them may read as one UTF-8 character on the way back.
// Error first: a format with a number of five digits or more in it (or a dynamic width
// that may be one) is judged on a copy whose numbers are small, of the same class (too
// big for an int stays too big; eleven digits from a 0, which may or may not be the zero
// flag, are skipped). If the copy is an error, the module must give that
// error, under a heap cap of 64 MiB; if it is valid, the call asks for large text and is
// not compared, since running either side would take seconds.
//
// Golden texts: every input of the kept corpus also has the module's outcome recorded in
// fuzz/golden/format_diff.txt (its length and a hash of its text), made by a build with
// {fmt} 9.1, where the oracle above agrees with it. Replaying the corpus checks the
// module against that record whichever {fmt} it is built with, and with a {fmt} other
// than 9.1, where the oracle's texts differ, against the record alone.
// FORMAT_DIFF_GOLDEN_WRITE=<file> writes the record anew from the inputs replayed
// (`make golden`); a kept input without a record fails the replay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "fuzz/fuzz_input.h"
#include "host/host_services.h"
#include "hostsim/host.h"
#include "text/gb18030.h"
#include "tests/reliability/heap_control.h"

extern "C" std::int32_t PKG_Init(void* host, vyx::RegistrationCallback registerFunctions,
                                 void* unused, void* hostData);

namespace {

using vyx::ValueCell;
using vyx::hostsim::Host;

// --- GB18030 <-> UTF-8, character by character -------------------------------------

constexpr char32_t kStandIn = 0x10FF00;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of one GB18030 sequence of two or four bytes, 0 if the table maps none.
char32_t DecodeSequence(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const vyx::gb18030::Unit unit = vyx::gb18030::NextUnit(p, p + bytes.size());
  return unit.length == bytes.size() && unit.codePoint != vyx::gb18030::kNoCharacter ? unit.codePoint : 0;
}

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// False when the text holds a character the stand-ins would hide.
bool Gb18030ToUtf8(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t cp = 0;
    std::size_t length = 1;
    if (b < 0x80) {
      cp = b;
    } else if (InRange(b, 0x81, 0xFE) && i + 1 < in.size()) {
      const auto t = static_cast<unsigned char>(in[i + 1]);
      if (InRange(t, 0x40, 0x7E) || InRange(t, 0x80, 0xFE)) {
        length = 2;
      } else if (InRange(t, 0x30, 0x39) && i + 3 < in.size() &&
                 InRange(static_cast<unsigned char>(in[i + 2]), 0x81, 0xFE) &&
                 InRange(static_cast<unsigned char>(in[i + 3]), 0x30, 0x39)) {
        length = 4;
      }
      if (length > 1) cp = DecodeSequence(in.substr(i, length));
      if (cp == 0) length = 1;
    }
    if (cp >= kStandIn && cp <= kStandIn + 0xFF) return false;
    AppendUtf8(out, cp != 0 || b == 0 ? cp : kStandIn + b);
    i += length;
  }
  return true;
}

// One character of UTF-8 at `at`: its code point and length, or length 0 if the byte
// there starts none.
char32_t NextUtf8(std::string_view s, std::size_t at, std::size_t& length) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  int n = 0;
  const char32_t cp = vyx::gb18030::DecodeUtf8(p, p + (s.size() - at), n);
  length = static_cast<std::size_t>(n);
  return cp;
}

// Back to GB18030: stand-ins become their byte again, under ? too, and a byte that is no
// UTF-8 (one {:c} wrote) stays as it is.
std::string Utf8ToGb18030(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    if (in.substr(i, 8) == "\\U0010ff" && i + 10 <= in.size()) {
      out += "\\x";
      out += in.substr(i + 8, 2);
      i += 10;
      continue;
    }
    std::size_t length = 0;
    const char32_t cp = NextUtf8(in, i, length);
    if (length == 0) {
      out += in[i++];
      continue;
    }
    i += length;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp >= kStandIn && cp <= kStandIn + 0xFF) {
      out += static_cast<char>(cp - kStandIn);
    } else {
      unsigned char gb[4];
      const int n = vyx::gb18030::Encode(cp, gb);
      if (n == 0) std::abort();  // GB18030 encodes every code point
      out.append(reinterpret_cast<const char*>(gb), static_cast<std::size_t>(n));
    }
  }
  return out;
}

// --- the call ---------------------------------------------------------------------

struct Argument {
  enum Kind { Int, Int64, Double, String } kind;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // GB18030
};

// Pieces of GB18030 text: two-byte characters (90 7B and 81 7D end in a brace), codes
// whose meaning an edition changed (FE51, FE6C, FE91 are private use, narrow; A6D9 and
// FE59 became U+FE10 and U+9FB4, wide, in 2022), four-byte characters (U+0080, U+00A0,
// an emoji, U+10000, U+20087), and bytes or runs that start no character.
const char* const kCharacters[] = {
    "\xD6\xD0", "\xCE\xC4", "\x90\x7B", "\x81\x7D", "\xA1\xA1", "\xAA\xA1",
    "\xFE\x51", "\xA6\xD9", "\xFE\x59", "\xFE\x6C", "\x95\x32\x90\x31", "\xFE\x91",
    "\x81\x30\x81\x30", "\x81\x30\x84\x36", "\x94\x39\xDA\x33", "\x90\x30\x81\x30",
    "\x80", "\xFF", "\x81", "\xFE", "\x81\x30\x81", "\x81\x30", "\xA1\x7F",
    "a", "x", "\\", "\"", "\t", "\x1b", "'", " "};
constexpr std::size_t kCharacterCount = sizeof kCharacters / sizeof *kCharacters;

const char* const kHugeNumbers[] = {"1500000000", "2147483647", "2147483648", "99999",
                                    "4294967296", "1073741824", "00012345"};
const std::int64_t kIntegers[] = {0,     1,       -1,          2,        3,    5,
                                  42,    214,     -7,          65,       300,  0x4E2D,
                                  10000, 1000000, 2147483647,  -2147483648LL};
const std::int64_t kWideIntegers[] = {0, 5, -5, 2147483648LL, 1LL << 40, -(1LL << 40),
                                      std::numeric_limits<std::int64_t>::min(), 12};
const double kReals[] = {0.0, -0.0, 1.5, 0.1, 44197.5, -2.25, 1e300, 123456.789,
                         std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};

std::string Piece(vyx::fuzz::ByteReader& in) {
  const auto op = in.Read<std::uint8_t>();
  switch (op % 24) {
    case 0: case 1: return "{";
    case 2: case 3: return "}";
    case 4: case 5: return ":";
    case 6: return std::string(1, "<>^"[in.Read<std::uint8_t>() % 3]);
    case 7: return std::string(1, "+- #0."[in.Read<std::uint8_t>() % 6]);
    case 8: return std::to_string(in.Read<std::uint8_t>() % 10);
    case 9: return std::to_string(in.Read<std::uint8_t>());
    case 10: return kHugeNumbers[in.Read<std::uint8_t>() % 7];
    case 11: return std::string(1, "sdxXobBcaAeEfFgGpLyT?"[in.Read<std::uint8_t>() % 21]);
    case 12: return "T";
    case 13: return "?";
    case 14: return "{}";
    case 15: return "{" + std::to_string(in.Read<std::uint8_t>() % 6) + "}";
    case 16: return "{:";
    case 17: {  // a whole field with a fill and an alignment
      std::string field = "{:";
      field += kCharacters[in.Read<std::uint8_t>() % kCharacterCount];
      field += "<>^"[in.Read<std::uint8_t>() % 3];
      field += std::to_string(in.Read<std::uint8_t>() % 12);
      return field + "}";
    }
    case 18: {  // any byte but the zero that would end the text
      const auto byte = in.Read<std::uint8_t>();
      return std::string(1, byte != 0 ? static_cast<char>(byte) : 'z');
    }
    default: return kCharacters[in.Read<std::uint8_t>() % kCharacterCount];
  }
}

std::string Pieces(vyx::fuzz::ByteReader& in, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && !in.empty(); ++i) text += Piece(in);
  return text;
}

// A real that parses as {fmt}'s own double, and throws Skip at the date switch.
struct Skip {};
struct Real {
  double value;
};

}  // namespace

template <>
struct fmt::formatter<Real> : fmt::formatter<double> {
  auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    if (ctx.begin() != ctx.end() && *ctx.begin() == 'T') throw Skip{};
    return fmt::formatter<double>::parse(ctx);
  }
  auto format(Real real, fmt::format_context& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<double>::format(real.value, ctx);
  }
};

namespace {

struct Outcome {
  enum Kind { Text, Error, LengthError } kind;
  std::string text;  // the text, or the library's message
};

Outcome RunLibrary(const std::string& format, const std::vector<Argument>& arguments,
                   const std::vector<std::string>& texts) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& a = arguments[i];
    switch (a.kind) {
      case Argument::Int: store.push_back(static_cast<int>(a.integer)); break;
      case Argument::Int64: store.push_back(static_cast<long long>(a.integer)); break;
      case Argument::Double: store.push_back(Real{a.real}); break;
      case Argument::String: store.push_back(fmt::string_view(texts[i])); break;
    }
  }
  try {
    return {Outcome::Text, fmt::vformat(format, store)};
  } catch (const fmt::format_error& e) {
    return {Outcome::Error, e.what()};
  }
}

bool Huge(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first != std::string_view::npos && digits.size() - first >= 5;
}

// Numbers of five digits or more replaced by 7777 after their leading zeros; those too
// big for an int (more than 10 digits, leading zeros included, or past INT_MAX) kept, so
// that they stay an error.
std::string SmallNumbers(const std::string& format, bool& changed, bool& ambiguous) {
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] < '0' || format[i] > '9') {
      out += format[i++];
      continue;
    }
    std::size_t end = i;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
    const std::string digits = format.substr(i, end - i);
    const std::size_t first = digits.find_first_not_of('0');
    // Eleven digits from a '0' are too big, unless the '0' is the zero flag.
    if (digits.size() == 11 && digits[0] == '0') ambiguous = true;
    const bool tooBig = digits.size() - (digits[0] == '0' ? 1 : 0) > 10 ||
                        (first != std::string::npos &&
                         std::stoll(digits.substr(first)) > std::numeric_limits<int>::max());
    // A real's writer faults on precisions this near INT_MAX ("number is too big"): a
    // small copy would not, so such a call is not judged on one.
    if (!tooBig && first != std::string::npos &&
        std::stoll(digits.substr(first)) > std::numeric_limits<int>::max() - 400) {
      ambiguous = true;
    }
    if (Huge(digits) && !tooBig) {
      out += digits.substr(0, first) + "7777";
      changed = true;
    } else {
      out += digits;
    }
    i = end;
  }
  return out;
}

// Whether a hexadecimal real may be asked for a precision past INT_MAX - 16, where {fmt}
// would write the field as nothing at all.
bool MayAskForLongHexReal(const std::string& format, const std::vector<Argument>& arguments) {
  if (format.find_first_of("aA") == std::string::npos) return false;
  constexpr long long kLeast = std::numeric_limits<int>::max() - 16;
  constexpr long long kMost = std::numeric_limits<int>::max();
  for (const Argument& a : arguments) {
    const bool integer = a.kind == Argument::Int || a.kind == Argument::Int64;
    if (integer && a.integer > kLeast && a.integer <= kMost) return true;
  }
  for (std::size_t i = 0; i < format.size();) {
    std::size_t end = i;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
    if (end == i) {
      ++i;
      continue;
    }
    const std::size_t first = format.find_first_not_of('0', i);
    if (first < end && end - first <= 10) {
      const long long value = std::stoll(format.substr(first, end - first));
      if (value > kLeast && value <= kMost) return true;
    }
    i = end;
  }
  return false;
}

// The 0 flag right after a multi-byte fill and its alignment (a sign and # between).
bool ZeroAfterWideFill(std::string_view format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    std::size_t length = 0;
    NextUtf8(format, i, length);
    if (length < 2 || i + length >= format.size()) continue;
    std::size_t at = i + length;
    if (std::string_view("<>^").find(format[at]) == std::string_view::npos) continue;
    ++at;
    if (at < format.size() && (format[at] == '+' || format[at] == '-' || format[at] == ' ')) ++at;
    if (at < format.size() && format[at] == '#') ++at;
    if (at < format.size() && format[at] == '0') return true;
  }
  return false;
}

const char* Show(Outcome::Kind kind) {
  return kind == Outcome::Text ? "text" : kind == Outcome::Error ? "error" : "length error";
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      out += fmt::format("\\x{:02X}", b);
    }
  }
  return out;
}

void Finding(const std::string& format, const std::vector<Argument>& arguments,
             const Outcome& expected, const Outcome& got) {
  std::string call = "fmt(\"" + Hex(format) + "\"";
  for (const Argument& a : arguments) {
    switch (a.kind) {
      case Argument::Int: call += fmt::format(", {}", a.integer); break;
      case Argument::Int64: call += fmt::format(", {}L", a.integer); break;
      case Argument::Double: call += fmt::format(", {}", a.real); break;
      case Argument::String: call += ", \"" + Hex(a.text) + "\""; break;
    }
  }
  call += ")";
  std::fprintf(stderr, "DIFFERENCE %s\n  expected %s: %s\n  module   %s: %s\n", call.c_str(),
               Show(expected.kind), Hex(expected.text.substr(0, 300)).c_str(), Show(got.kind),
               Hex(got.text.substr(0, 300)).c_str());
  // FORMAT_DIFF_KEEP_GOING=1 lists the differences of a long run and goes on.
  static const bool keepGoing = std::getenv("FORMAT_DIFF_KEEP_GOING") != nullptr;
  if (!keepGoing) std::abort();
}

vyx::ScriptFunction ModuleFmt() {
  static vyx::ScriptFunction function = [] {
    vyx::ScriptFunction found = nullptr;
    const auto reg = [](void* host, std::int32_t count, const vyx::FunctionTableEntry* table,
                        void*) -> std::int32_t {
      for (std::int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, "fmt") == 0) {
          *static_cast<vyx::ScriptFunction*>(host) = table[i].function;
        }
      }
      return 1;
    };
    PKG_Init(&found, reg, nullptr, nullptr);
    if (found == nullptr) std::abort();
    return found;
  }();
  return function;
}

Outcome RunModule(const std::string& format, const std::vector<Argument>& arguments) {
  Host host;
  std::vector<ValueCell> cells = {host.Str(format)};
  for (const Argument& a : arguments) {
    switch (a.kind) {
      case Argument::Int: cells.push_back(Host::Int(static_cast<std::int32_t>(a.integer))); break;
      case Argument::Int64: cells.push_back(Host::Int64(a.integer)); break;
      case Argument::Double: cells.push_back(Host::Double(a.real)); break;
      case Argument::String: cells.push_back(host.Str(a.text)); break;
    }
  }
  ValueCell result = Host::Nil();
  try {
    vyx::reliability::HeapCap cap(vyx::reliability::LiveHeapBytes() + (std::int64_t{64} << 20));
    if (ModuleFmt()(&host, cells.data(), static_cast<std::int32_t>(cells.size()), &result) != 1) {
      std::abort();
    }
  } catch (const std::length_error&) {
    return {Outcome::LengthError, {}};
  } catch (const std::bad_alloc&) {
    // More than 64 MiB for a call whose text is small or an error: it built text it
    // should not have.
    return {Outcome::LengthError, "(heap cap of 64 MiB reached)"};
  }
  return {Outcome::Text, Host::Text(result)};
}

std::uint64_t Fnv64(const void* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<const unsigned char*>(data)[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// An outcome as the record keeps it: its kind, its text's length and hash.
std::string Recorded(const Outcome& outcome) {
  return fmt::format("{} {} {:016x}", outcome.kind == Outcome::Text ? 'T' : 'L',
                     outcome.text.size(), Fnv64(outcome.text.data(), outcome.text.size()));
}

// The record, by the hash of each input.
const std::unordered_map<std::uint64_t, std::string>& Golden() {
  static const auto golden = [] {
    std::unordered_map<std::uint64_t, std::string> map;
    std::ifstream file(VYX_FORMAT_DIFF_GOLDEN);
    std::string line;
    while (std::getline(file, line)) {
      if (line.size() > 17) map[std::stoull(line.substr(0, 16), nullptr, 16)] = line.substr(17);
    }
    return map;
  }();
  return golden;
}

// Checks, or with FORMAT_DIFF_GOLDEN_WRITE records, the module's outcome for one input.
// False where the input is in no record (a new input of a fuzzing run).
bool CheckGolden(std::uint64_t key, const Outcome& got, const std::string& format,
                 const std::vector<Argument>& arguments) {
  if (const char* path = std::getenv("FORMAT_DIFF_GOLDEN_WRITE")) {
    std::ofstream(path, std::ios::app) << fmt::format("{:016x} {}\n", key, Recorded(got));
    return true;
  }
  const auto found = Golden().find(key);
  if (found == Golden().end()) return false;
  if (found->second != Recorded(got)) {
    Finding(format, arguments, {Outcome::Text, "(recorded " + found->second + ")"},
            {got.kind, "(" + Recorded(got) + ") " + got.text.substr(0, 200)});
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vyx::fuzz::ByteReader in(data, size);
  const auto shape = in.Read<std::uint8_t>();
  std::vector<Argument> arguments(1 + shape % 4);
  for (Argument& a : arguments) {
    const auto kind = in.Read<std::uint8_t>();
    const auto pick = in.Read<std::uint8_t>();
    switch (kind % 4) {
      case 0: a = {Argument::Int, kIntegers[pick % 16], 0, {}}; break;
      case 1: a = {Argument::Int64, kWideIntegers[pick % 8], 0, {}}; break;
      case 2: a = {Argument::Double, 0, kReals[pick % 10], {}}; break;
      default:
        a.kind = Argument::String;
        a.text = Pieces(in, pick % 8);
        break;
    }
  }
  const std::string format = Pieces(in, 40);

  const Outcome module = RunModule(format, arguments);
  const bool recorded = CheckGolden(Fnv64(data, size), module, format, arguments);
#ifndef VYX_LIBFUZZER
  // A kept input without a record: the record was not made anew with the corpus.
  if (!recorded) {
    Finding(format, arguments, {Outcome::Text, "(an input with no recorded outcome)"}, module);
  }
#else
  (void)recorded;
#endif
#if FMT_VERSION / 10000 != 9
  return 0;  // the oracle is {fmt} 9.1's language: with another {fmt} only the record judges
#endif

  std::string utf8Format;
  std::vector<std::string> texts(arguments.size());
  if (!Gb18030ToUtf8(format, utf8Format)) return 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!Gb18030ToUtf8(arguments[i].text, texts[i])) return 0;
  }
  if (ZeroAfterWideFill(utf8Format)) return 0;
  if (MayAskForLongHexReal(utf8Format, arguments)) return 0;
  if (utf8Format.find('?') != std::string::npos) {
    for (const std::string& text : texts) {
      if (text.find("\xF4\x8F") != std::string::npos) return 0;  // U+10FC00 on: stand-ins among them
    }
  }
  if (utf8Format.find('c') != utf8Format.rfind('c')) return 0;

  // Error first: judged on small numbers, in the format and in what may be a dynamic width.
  bool changed = false, ambiguous = false;
  const std::string smallFormat = SmallNumbers(utf8Format, changed, ambiguous);
  if (ambiguous) return 0;
  std::vector<Argument> smallArguments = arguments;
  const auto colon = utf8Format.find(':');
  if (colon != std::string::npos && utf8Format.find('{', colon) != std::string::npos) {
    for (Argument& a : smallArguments) {
      const bool integer = a.kind == Argument::Int || a.kind == Argument::Int64;
      if (integer && a.integer > std::numeric_limits<int>::max() - 400 &&
          a.integer <= std::numeric_limits<int>::max()) {
        return 0;  // a precision where a real's writer may fault, as in SmallNumbers
      }
      if (integer && a.integer >= 10000 && a.integer <= std::numeric_limits<int>::max()) {
        a.integer = 7777;
        changed = true;
      } else if (integer && a.integer <= -10000 && a.integer >= std::numeric_limits<int>::min()) {
        a.integer = -7777;
        changed = true;
      }
    }
  }

  Outcome expected;
  try {
    expected = RunLibrary(smallFormat, smallArguments, texts);
    if (changed && expected.kind == Outcome::Text) return 0;
  } catch (const Skip&) {
    return 0;
  }
  if (expected.kind == Outcome::Text) {
    expected.text = Utf8ToGb18030(expected.text);
  } else {
    expected.text = "*** fmt " + format + " error: " + expected.text + " ***";
  }
  expected.kind = Outcome::Text;

  if (module.kind != expected.kind || module.text != expected.text) {
    Finding(format, arguments, expected, module);
  }
  return 0;
}
