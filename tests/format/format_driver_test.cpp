// FormatCells: arguments by kind, the date switch, format errors, block ownership.
#include "format/format_driver.h"
#include "tests/format/format_cells_string.h"

#include <stdexcept>

#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

#include "format/field_writer.h"
#include "host/text_limit.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using hostsim::Host;

std::string Format(const char* format, const std::vector<ValueCell>& cells,
                   std::string out = {}) {
  FormatCells(format, cells.data(), static_cast<std::int32_t>(cells.size()), out);
  return out;
}

// A plain format's bound (every number at its longest) only chooses the way: past the
// limit the text is measured exactly, made if it fits and refused, untouched, if not.
TEST(WritePlainFormat, BoundPastTheLimitIsMeasured) {
  const Argument small[] = {{Argument::Integer, -42, 0, {}}, {Argument::Text, 0, 0, "ab"}};
  FormatPieces pieces;
  ASSERT_TRUE(ReadFormat("{}|{}", small, 2, pieces).plain);
  FormattedText out;
  WritePlainFormat(pieces, small, kMaxTextLength + 1, out);
  EXPECT_EQ(std::string_view(out.data(), out.size()), "-42|ab");

  const char byte = 'x';  // a text as long as the limit, never read
  const Argument huge[] = {{Argument::Integer, 7, 0, {}},
                           {Argument::Text, 0, 0, {&byte, kMaxTextLength}}};
  FormatPieces hugePieces;
  const FormatShape shape = ReadFormat("{}{}", huge, 2, hugePieces);
  FormattedText refused;
  refused.push_back('<');
  EXPECT_THROW(WritePlainFormat(hugePieces, huge, shape.plainBound, refused), std::length_error);
  EXPECT_EQ(std::string_view(refused.data(), refused.size()), "<");
}

struct FieldCase {
  const char* format;
  const char* text;
};

TEST(DoubleOrDatetimeFormatter, Fields) {
  const FieldCase cases[] = {
      {"{}", "44197.5"},
      {"{:}", "44197.5"},
      {"{:.2f}", "44197.50"},
      {"{:e}", "4.419750e+04"},
      {"{:+010.1f}", "+0044197.5"},
      {"{:T}", "2021-01-01 12:00:00"},
      {"{:Ts}", "2021-01-01 12:00:00"},
      {"{0:T}", "2021-01-01 12:00:00"},
      {"{:T>22}", "   2021-01-01 12:00:00"},  // the rest pads the date like a string
      {"{:T*<21}", "2021-01-01 12:00:00**"},
      {"{:T.10}", "2021-01-01"},              // precision cuts it
      {"{:T^{}}", "2021-01-01 12:00:00"},     // dynamic width from the next argument: 0
      {"{:t}", "*** fmt {:t} error: invalid type specifier ***"},
      {"{:>12T}", "*** fmt {:>12T} error: invalid type specifier ***"},
      {"{:Tf}", "*** fmt {:Tf} error: invalid type specifier ***"},
      {"{:T?}", "*** fmt {:T?} error: invalid type specifier ***"},
      {"{:T+}", "*** fmt {:T+} error: format specifier requires numeric argument ***"},
      {"{:T^12.2f}", "*** fmt {:T^12.2f} error: invalid type specifier ***"},
  };
  // With a spare argument the library reads the field; alone, the real takes the
  // driver's single-real shortcut, which must give the same texts.
  for (const FieldCase& c : cases) {
    EXPECT_EQ(Format(c.format, {Host::Double(44197.5), Host::Int(0)}), c.text) << c.format;
    if (std::string_view(c.format).find("{}") != std::string_view::npos) continue;
    EXPECT_EQ(Format(c.format, {Host::Double(44197.5)}), c.text) << c.format << " alone";
  }
  EXPECT_EQ(Format("{:T}", {Host::Double(44197.0)}), "2021-01-01");
  EXPECT_EQ(Format("{:T}|{:T}", {Host::Double(std::nan("")), Host::Double(-1.0 / 0.0)}),
            "NAN|-INF");
}

TEST(FormatCellsArguments, EachKindAsTheLibrarySeesIt) {
  Host h;
  const FieldCase cases[] = {
      {"[{}]", "[NIL]"},
      {"{:>6}", "   NIL"},  // a string format spec applies to rendered values
      {"{:?}", R"("NIL")"},  // the debug type too
      {"{:d}", "*** fmt {:d} error: invalid type specifier ***"},
      {"{:T}", "*** fmt {:T} error: invalid type specifier ***"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(Format(c.format, {Host::Nil()}), c.text) << c.format;

  EXPECT_EQ(Format("{} {}", {h.Array({Host::Int(1), h.Str("a")}), h.Wide(u"w")}),
            R"(array(1,"a") L"w")");
  EXPECT_EQ(Format("{}|{:>4}|{:.2}", {h.Str("plain"), h.Boxed("bx"), h.Str("cut")}),
            "plain|  bx|cu");  // strings print bare, without quotes
  EXPECT_EQ(Format("{}", {h.Boxed(std::string("a\0b", 3))}), std::string("a\0b", 3));
  EXPECT_EQ(Format("{}", {h.Str(std::string("a\0b", 3))}), "a");  // up to its zero byte
  EXPECT_EQ(Format("{1}{0}", {Host::Int(1), Host::Int(2)}), "21");
  EXPECT_EQ(Format("{}", {Host::Int(1), Host::Int(2)}), "1");  // unused arguments: fine
  EXPECT_EQ(Format("", {h.Array({})}), "");
}

TEST(FormatCellsArguments, IntAndInt64PrintAlikeUnderEveryFormatSpec) {
  const char* specs[] = {"{}", "{:d}", "{:x}", "{:#X}", "{:b}", "{:o}", "{:+}", "{: }",
                         "{:08}", "{:<8}", "{:^9}", "{:*>7}", "{:#010x}", "{:c}", "{:L}"};
  for (std::int32_t value : {0, 1, -1, 65, 2147483647, -2147483647 - 1}) {
    for (const char* spec : specs) {
      EXPECT_EQ(Format(spec, {Host::Int(value)}), Format(spec, {Host::Int64(value)}))
          << spec << " " << value;
    }
  }
  EXPECT_EQ(Format("{}", {Host::Int64(-9223372036854775807 - 1)}), "-9223372036854775808");
}

TEST(FormatCellsErrors, ErrorTextNamesTheFormatVerbatim) {
  const FieldCase cases[] = {
      {"{} {}", "*** fmt {} {} error: argument not found ***"},
      {"{name}", "*** fmt {name} error: argument not found ***"},
      {"{", "*** fmt { error: invalid format string ***"},
      {"}", "*** fmt } error: unmatched '}' in format string ***"},
      {"{0}{}", "*** fmt {0}{} error: cannot switch from manual to automatic argument indexing ***"},
      {"{}{0}", "*** fmt {}{0} error: cannot switch from automatic to manual argument indexing ***"},
      {"{:s}", "*** fmt {:s} error: invalid type specifier ***"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(Format(c.format, {Host::Int(1)}), c.text);
}

// The texts where later versions of {fmt} write otherwise: the module gives 9.1's
// whichever version it is built with.
TEST(FormatCellsLanguage, VersionNineTextsWhateverTheLibrary) {
  Host h;
  struct Case {
    const char* format;
    std::vector<ValueCell> cells;
    const char* text;
  };
  const Case cases[] = {
      {"{:d}", {h.Str("x")}, "*** fmt {:d} error: invalid type specifier ***"},
      {"{:s}", {Host::Int(1)}, "*** fmt {:s} error: invalid type specifier ***"},
      {"{:e}", {Host::Int(1)}, "*** fmt {:e} error: invalid type specifier ***"},
      {"{:%}", {Host::Double(1)}, "*** fmt {:%} error: invalid type specifier ***"},
      {"{:?}", {Host::Int(1)}, "*** fmt {:?} error: invalid type specifier ***"},
      {"{:+}", {h.Str("x")}, "*** fmt {:+} error: format specifier requires numeric argument ***"},
      {"{:#}", {h.Str("x")}, "*** fmt {:#} error: format specifier requires numeric argument ***"},
      {"{:.2}", {Host::Int(1)}, "*** fmt {:.2} error: precision not allowed for this argument type ***"},
      {"{:}<5}", {h.Str("x")}, "x}}}}"},
      {"{:<08}", {Host::Int(3)}, "30000000"},
      {"{:*>08}", {Host::Int(3)}, "00000003"},
      {"{:^08.1f}", {Host::Double(2.5)}, "002.5000"},
      {"\xd6\xd0[{:*>08}]", {Host::Int(3)}, "\xd6\xd0[00000003]"},
      {"{:05L}|{:+08x}|{:#08b}", {Host::Int(-5), Host::Int(-5), Host::Int(5)}, "000-5|-0000005|0b000101"},
      {"{:#}|{:#.0}|{:#g}|{:#.0e}", {Host::Double(1), Host::Double(1.5), Host::Double(1e21), Host::Double(2)},
       "1.0|2.0|1.00000e+21|2.e+00"},
      {"{:a}|{:+.0A}|{:#a}", {Host::Double(0), Host::Double(-0.0), Host::Double(1)}, "0x0p+0|-0X0P+0|0x1.p+0"},
      {"{:08}|{:+08}|{:<08}", {Host::Double(-1.0 / 0.0), Host::Double(std::nan("")), Host::Double(1.0 / 0.0)},
       "    -inf|    +nan|inf     "},
      {"{:06c}|{:<3c}", {Host::Int(65), Host::Int(-66)}, "00000A|B  "},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.cells), c.text) << c.format;
}

TEST(FormatCellsOutput, AppendsAndNeverReplaces) {
  EXPECT_EQ(Format("a{{b}}", {}), "a{{b}}");  // without values the format is copied
  EXPECT_EQ(Format("{}", {}, "keep:"), "keep:{}");
  EXPECT_EQ(Format("a{{b}}", {Host::Int(1)}), "a{b}");
  EXPECT_EQ(Format("{}", {Host::Int(7)}, "keep:"), "keep:7");
  EXPECT_EQ(Format("{} {}", {Host::Int(7)}, "keep:"),
            "keep:*** fmt {} {} error: argument not found ***");
}

// Leading plain pieces go straight into the buffer's spare room while the format is
// read; whatever stops them (the room running out at any byte, a spec, a long text, a
// fault further on) must leave the buffer as a two-pass write would.
TEST(FormatCellsOutput, PiecesWrittenWhileReadingStopAnywhereWithoutATrace) {
  Host host;
  const std::string longText(600, 'L');
  const std::vector<ValueCell> cells = {Host::Int64(-1234567890123), host.Str("xy"),
                                        Host::Double(0.1), host.Str(longText.c_str()), Host::Int(5),
                                        Host::Double(44197.5)};
  struct Case {
    const char* format;
    std::string text;
  };
  const Case cases[] = {
      {"ab{}cd{}{}{{}}", "ab-1234567890123cdxy0.1{}"},
      {"<{0}|{1:>4}|{2}>", "<-1234567890123|  xy|0.1>"},
      {"{3}{0}", longText + "-1234567890123"},
      {"{5:T}{5:Ts}{5:T>20}|{0}", "2021-01-01 12:00:002021-01-01 12:00:00 2021-01-01 12:00:00|-1234567890123"},
      {"{1:*>600}{0:+}", std::string(598, '*') + "xy-1234567890123"},
      {"{3:?}{1:d}", "*** fmt {3:?}{1:d} error: invalid type specifier ***"},
      {"{1:?}{2:x}", "*** fmt {1:?}{2:x} error: invalid type specifier ***"},
      {"{0}{1}{4}{}", "*** fmt {0}{1}{4}{} error: cannot switch from manual to automatic argument indexing ***"},
      {"{}{}{:d}", "*** fmt {}{}{:d} error: invalid type specifier ***"},
  };
  FormattedText empty;
  const std::size_t room = empty.capacity();
  for (const Case& c : cases) {
    for (std::size_t kept : {std::size_t{0}, room - 40, room - 17, room - 16, room - 3, room - 1, room}) {
      FormattedText out;
      const std::string before(kept, 'k');
      out.append(before.data(), before.data() + kept);
      FormatCells(c.format, cells.data(), static_cast<std::int32_t>(cells.size()), out);
      EXPECT_EQ(std::string_view(out.data(), out.size()), before + c.text) << c.format << " after " << kept;
    }
  }
}

TEST(FormatCellsOwnership, RenderedBlocksLiveWhileReadAndAreFreedAfter) {
  Host h;
  for (const char* format : {"{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}{10}", "{:d}", ""}) {
    SCOPED_TRACE(format);
    std::vector<ValueCell> cells;
    std::string expected;
    for (int i = 0; i < 11; ++i) {  // more than the list keeps without allocating
      cells.push_back(h.Array({Host::Int(i)}));
      expected += "array(" + std::to_string(i) + ")";
    }
    const auto before = hostsim::Allocator();
    const std::string text = Format(format, cells);
    const auto after = hostsim::Allocator();
    if (format[0] == '{' && format[1] == '0') {
      EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    // Every block freed exactly once: every value is rendered before the format is read,
    // used or not.
    EXPECT_EQ(after.frees - before.frees, 11u);
    EXPECT_EQ(after.badFrees, 0u);
  }
}

TEST(FormatCellsOwnership, HostMemoryExhaustionPassesWithEveryBlockFreed) {
  Host h;
  std::vector<ValueCell> cells;
  for (int i = 0; i < 10; ++i) cells.push_back(h.Array({h.Str(std::string(300, 'x'))}));
  const std::string expected = Format("{}{}{}{}{}{}{}{}{}{}", cells);
  int failures = 0;
  const int points = testing::SweepHostAllocations(
      [&] {
        std::string out = "before";
        try {
          FormatCells("{}{}{}{}{}{}{}{}{}{}", cells.data(), 10, out);
        } catch (...) {
          EXPECT_EQ(out, "before");  // nothing appended
          throw;
        }
        EXPECT_EQ(out, "before" + expected);
      },
      [&](int) { ++failures; });
  EXPECT_EQ(points, 20);  // a block and one growth for each cell
  EXPECT_EQ(failures, 20);
}

}  // namespace
}  // namespace vyx
