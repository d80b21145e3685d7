// GB18030 host text in fields, through the module's entry: a field writes what the
// library writes for the same text in Unicode, back in GB18030 character by character.
#include <random>

#include <fmt/format.h>

#include "format/double_or_datetime.h"
#include "tests/format/gb_text.h"
#include "tests/plugin/module_fixture.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;
using testing::Gb;
using testing::Utf8;

class HostTextTest : public testing::ModuleTest {
 protected:
  // fmt with a GB18030 format; the cells as given.
  std::string Fmt(std::string_view utf8Format, std::vector<ValueCell> values) {
    values.insert(values.begin(), host_.Str(Gb(utf8Format)));
    return Result("fmt", std::move(values));
  }
  ValueCell Text(std::string_view utf8) { return host_.Str(Gb(utf8)); }
};

struct Case {
  const char* format;  // UTF-8, given in GB18030
  std::vector<ValueCell> values;
  std::string expected;  // GB18030 bytes
};

TEST_F(HostTextTest, CharactersAreNeverCut) {
  const Case cases[] = {
      {"[{:.1}]", {Text("中文")}, Gb("[中]")},
      {"[{:>8}]", {Text("中文")}, Gb("[    中文]")},
      {"[{:>8}]", {Text("Привет")}, Gb("[  Привет]")},
      {"[{:>8}]", {Text("香蕉")}, Gb("[    香蕉]")},
      {"[{:─^7}]", {Text("ab")}, Gb("[──ab───]")},
      {"{:中>5}", {Host::Int(42)}, Gb("中中中42")},
      {"{:T─>22}", {Host::Double(44197.5)}, Gb("───2021-01-01 12:00:00")},
      {"{:*<6}", {host_.Wide(u"中")}, Gb("L\"中\"*")},
      {"[{:.1}|{:>3}]", {Text("😀a"), Text("😀")}, Gb("[😀| 😀]")},
      {"{:?}", {Text("中\t文")}, Gb("\"中\\t文\"")},
      {"[{:>4}]", {host_.Str("\x80\x81")}, "[  \x80\x81]"},
      {"恵{}|{:>3}", {Host::Int(1), Text("皚")}, Gb("恵1| 皚")},
      {"恵{}", {Host::Int(1)}, Gb("恵1")},
      {"{}皚", {Host::Int(1)}, Gb("1皚")},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.values), c.expected) << c.format;
}

// Second bytes that are '{', '}' or '\': 恵 90 7B, 皚 B0 7D, 乗 81 5C.
TEST_F(HostTextTest, SecondBytesAreNoBraces) {
  const Case cases[] = {
      {"{{恵}}{}", {Host::Int(1)}, Gb("{恵}1")},
      {"皚}}{:>2}", {Host::Int(1)}, Gb("皚} 1")},
      {"{:恵^5}|{:皚<3}", {Text("x"), Host::Int(7)}, Gb("恵恵x恵恵|7皚皚")},
      {"{:乗>3}", {Text("乗")}, Gb("乗乗")},  // 乗 is wide
      {"{0:{1}}|{0:.{1}}", {Text("恵皚乗"), Host::Int(2)}, Gb("恵皚乗|恵皚")},
      {"{:?}", {Text("乗\\\"")}, Gb("\"乗\\\\\\\"\"")},
      // A brace that is no second byte stays a brace, and errors name the format as given.
      {"恵}", {Host::Int(1)}, Gb("*** fmt 恵} error: unmatched '}' in format string ***")},
      {"{:恵>3", {Text("a")}, Gb("*** fmt {:恵>3 error: missing '}' in format string ***")},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.values), c.expected) << c.format;
  // 0x80 and 0xFF start no character: the brace after them is one.
  EXPECT_EQ(Result("fmt", {host_.Str("\x80{}\xff{}"), Host::Int(1), Host::Int(2)}), "\x80" "1\xff" "2");
}

// Bytes that are no character: one narrow unit each, written back unchanged.
TEST_F(HostTextTest, BytesThatAreNoCharacterStayBytes) {
  const std::string zhong = Gb("中");
  const struct {
    const char* format;
    std::string text;
    std::string expected;
  } cases[] = {
      {"[{:>3}]", "\x81", "[  \x81]"},                              // a lead byte at the end
      {"[{:<4}]", "\xff" + zhong, "[\xff" + zhong + " ]"},          // before a character
      {"[{:.2}]", zhong + "\x80" + zhong, "[" + zhong + "\x80]"},  // one unit of precision
      {"[{:.1}]", "\x81\x30\x81", "[\x81]"},                        // a four-byte start cut short
      {"[{:^5}]", "\x81\x20", "[ \x81\x20  ]"},                     // no valid second byte
      {"{:?}", "\x80" "a\xff", "\"\\x80a\\xff\""},
      {"{:?}", zhong + "\x81", "\"" + zhong + "\\x81\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Result("fmt", {host_.Str(c.format), host_.Str(c.text)}), c.expected) << c.format;
  }
  // Around a field in the format, and as a fill.
  EXPECT_EQ(Result("fmt", {host_.Str("\xff{:>3}\x81"), Host::Int(5)}), "\xff  5\x81");
  EXPECT_EQ(Result("fmt", {host_.Str("{:\x80>3}|{:\xff<3}"), Host::Int(5), host_.Str("a")}),
            "\x80\x80" "5|a\xff\xff");
}

TEST_F(HostTextTest, FillInEveryKindOfField) {
  const std::vector<ValueCell> values = {
      Text("字"), host_.Boxed(Gb("箱")), host_.Array({Host::Int(1)}), Host::Int(42),
      Host::Int64(-7), Host::Double(2.5), Host::Double(44197.0), host_.Wide(u"w")};
  EXPECT_EQ(Fmt("{:─^5}|{:─>3}|{:─<12}|{:─>4}|{:─^6}|{:─<6.2f}|{:T─>12}|{:─>6}", values),
            Gb("─字──|─箱|array(1)────|──42|──-7──|2.50──|──2021-01-01|──L\"w\""));
  // Sign, '#' and width from arguments after a wide fill; '0' pads with zeros as for any fill.
  EXPECT_EQ(Fmt("{:中>+6}|{:中<#{}x}|{:中>08}|{:中^{}.{}f}", {Host::Int(5), Host::Int(255), Host::Int(6),
                                                      Host::Int(3), Host::Double(1.0),
                                                      Host::Int(7), Host::Int(1)}),
            Gb("中中中中+5|0xff中中|00000003|中中1.0中中"));
  // The one byte of a "c" field is written as it is, next to a fill of two bytes.
  EXPECT_EQ(Fmt("{:中^3c}", {Host::Int(0xD6)}), Gb("中") + "\xD6" + Gb("中"));
}

TEST_F(HostTextTest, ErrorsAreTheLibrarysForTheSameSpec) {
  const Case cases[] = {
      {"{:中>+5}", {Text("a")}, Gb("*** fmt {:中>+5} error: format specifier requires numeric argument ***")},
      {"{:中>5d}", {Text("a")}, Gb("*** fmt {:中>5d} error: invalid type specifier ***")},
      {"{:中>5.}", {Host::Int(1)}, Gb("*** fmt {:中>5.} error: missing precision specifier ***")},
      {"{:中>5.1}", {Host::Int(1)}, Gb("*** fmt {:中>5.1} error: precision not allowed for this argument type ***")},
      {"{:中>{}}", {Text("a"), Text("b")}, Gb("*** fmt {:中>{}} error: width is not integer ***")},
      {"{:中>{}}", {Text("a"), Host::Int(-1)}, Gb("*** fmt {:中>{}} error: negative width ***")},
      {"{0:中>{5}}", {Text("a")}, Gb("*** fmt {0:中>{5}} error: argument not found ***")},
      {"{:中>{}}|{1}", {Text("a"), Host::Int(1)},
       Gb("*** fmt {:中>{}}|{1} error: cannot switch from automatic to manual argument indexing ***")},
      {"{:T中>5?}", {Host::Double(1.0)}, Gb("*** fmt {:T中>5?} error: invalid type specifier ***")},
      {"{:T中>5x}", {Host::Double(1.0)}, Gb("*** fmt {:T中>5x} error: invalid type specifier ***")},
      {"{:中>5s5}", {Host::Double(1.0)}, Gb("*** fmt {:中>5s5} error: invalid type specifier ***")},
      {"{:中>5x5}", {Host::Int(1)}, Gb("*** fmt {:中>5x5} error: missing '}' in format string ***")},
      {"{:中}", {Text("a")}, Gb("*** fmt {:中} error: invalid type specifier ***")},
      {"{中}", {Text("a")}, Gb("*** fmt {中} error: invalid format string ***")},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.values), c.expected) << c.format;
}

// ---- differential: the module on GB18030 against the library on the same text in UTF-8

// Characters of many shapes: ASCII, two-byte ones (wide and narrow, with '{', '}' and '\'
// as second bytes), four-byte ones (wide emoji, narrow), controls and quotes.
const char* const kPieces[] = {"a",  "Z",  "0",  " ",  "中", "文", "Я",  "é",  "─",  "恵", "皚",
                               "乗", "😀", "𠀀", "€",  "\t", "\n", "\"", "\\", "ǹ",  "ㄅ", "・"};
const char* const kFills[] = {"", "*", "中", "─", "恵", "皚", "😀", "é", "0"};
const char* const kAligns[] = {"", "<", ">", "^"};

struct Generator {
  std::mt19937 random{20261215};
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[random() % N];
  }
  int Below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  std::string Text(int maxPieces) {
    std::string s;
    for (int i = Below(maxPieces + 1); i > 0; --i) s += Pick(kPieces);
    return s;
  }
  // [[fill]align] then what the kind allows; `dynamic` counts the nested "{}" it adds.
  std::string Spec(char kind, int& dynamic) {
    std::string s;
    const std::string align = Pick(kAligns);
    if (!align.empty()) s += Pick(kFills) + align;
    if (kind == 'i' || kind == 'r') {
      if (Below(4) == 0) s += "+";
      if (kind == 'i' && Below(4) == 0) s += "#";
    }
    switch (Below(4)) {
      case 0: s += std::to_string(Below(12) + 1); break;
      case 1: s += "{}"; ++dynamic; break;
      default: break;
    }
    if (kind != 'i' && Below(2) == 0) {
      if (Below(3) == 0) {
        s += ".{}";
        ++dynamic;
      } else {
        s += "." + std::to_string(Below(6));
      }
    }
    const char* types[] = {"", "", "s", "?"};
    const char* intTypes[] = {"", "d", "x", "b", "X"};
    const char* realTypes[] = {"", "f", "e", "g", "a"};
    if (kind == 's') s += Pick(types);
    if (kind == 'i') s += Pick(intTypes);
    if (kind == 'r') s += Pick(realTypes);
    return s;
  }
};

// What the library writes for the UTF-8 form, back in GB18030.
std::string Reference(const std::string& utf8Format, const std::vector<fmt::basic_format_arg<fmt::format_context>>& args) {
  std::string text;
  try {
    text = fmt::vformat(utf8Format, fmt::format_args(args.data(), static_cast<int>(args.size())));
  } catch (const fmt::format_error& e) {
    text = fmt::format("*** fmt {} error: {} ***", utf8Format, e.what());
  }
  return Gb(text);
}

template <typename T>
fmt::basic_format_arg<fmt::format_context> Arg(const T& value) {
  return fmt::basic_format_args<fmt::format_context>(fmt::make_format_args(value)).get(0);
}

TEST_F(HostTextTest, SameBytesAsTheLibraryOnUnicode) {
  VYX_SKIP_UNLESS_FMT9();
  Generator g;
  int errors = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string format;
    std::vector<ValueCell> cells;
    // The reference's values: texts in UTF-8, numbers as they are.
    std::vector<std::string> utf8Texts;
    std::vector<int> ints;
    std::vector<DoubleOrDatetime> reals;
    utf8Texts.reserve(16);
    ints.reserve(16);
    reals.reserve(16);
    std::vector<fmt::basic_format_arg<fmt::format_context>> args;
    const int fields = 1 + g.Below(3);
    for (int f = 0; f < fields; ++f) {
      format += g.Text(2);
      const int kindPick = g.Below(4);
      const char kind = kindPick < 2 ? 's' : kindPick == 2 ? 'i' : 'r';
      int dynamic = 0;
      std::string spec;
      if (kind == 'r' && g.Below(3) == 0) {
        spec = "T" + g.Spec('s', dynamic);
        if (!spec.empty() && spec.back() == '?') spec.pop_back();
      } else {
        spec = g.Spec(kind, dynamic);
      }
      format += spec.empty() && g.Below(2) == 0 ? "{}" : "{:" + spec + "}";
      if (kind == 's') {
        utf8Texts.push_back(g.Text(5));
        cells.push_back(Text(utf8Texts.back()));
        args.push_back(Arg(fmt::string_view(utf8Texts.back())));
      } else if (kind == 'i') {
        ints.push_back(g.Below(2000) - 1000);
        cells.push_back(Host::Int(ints.back()));
        args.push_back(Arg(ints.back()));
      } else {
        reals.push_back({44197.0 + g.Below(1000) / 8.0});
        cells.push_back(Host::Double(reals.back().value));
        args.push_back(Arg(reals.back()));
      }
      for (int d = 0; d < dynamic; ++d) {
        ints.push_back(g.Below(10));
        cells.push_back(Host::Int(ints.back()));
        args.push_back(Arg(ints.back()));
      }
    }
    format += g.Text(2);
    const std::string expected = Reference(format, args);
    errors += expected.find("*** fmt ") == 0;
    ASSERT_EQ(Fmt(format, cells), expected) << format;
  }
  EXPECT_LT(errors, 1500);  // most rounds format, so the texts are compared, not only errors
}

}  // namespace
}  // namespace vyx
