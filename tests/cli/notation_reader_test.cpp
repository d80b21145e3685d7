// The reader against the module's own notation, its table keys and its errors.
#include "cli/notation_reader.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_services.h"
#include "host/records.h"
#include "hostsim/module.h"

namespace {

using vyx::ValueCell;
using vyx::ValueKind;
using vyx::cli::ReadValue;
using vyx::hostsim::Host;
using vyx::hostsim::Module;

// One Module shared by every test in the file, loaded from the default path on first use. The
// function-local static makes that load happen once.
const Module& TheModule() {
  static const Module module(Module::DefaultPath());
  return module;
}

// The module's notation of a cell: inside a field reference every kind, strings and
// numbers too, is written as it would be inside a table, keyword included.
std::string Notation(Host& host, const ValueCell& cell) {
  // fmt with "{}" and a field reference makes the module write the cell wrapped in the
  // field-reference tag, which is stripped below.
  const auto call = TheModule().Call(host, "fmt", {host.Str("{}"), host.FieldRef(cell)});
  const std::string text = Host::Text(call.result);
  const std::string open = "<ClassFieldRef:", close = "/>";
  // Output that does not start with the tag, or is too short to hold both ends, comes back
  // prefixed with '?'. It then can never equal an expected notation, and the mismatch shows the
  // raw text.
  if (text.rfind(open, 0) != 0 || text.size() < open.size() + close.size()) return "?" + text;
  // For "<ClassFieldRef:5/>" (18 chars) the opening tag is 15 chars and the closing one 2, so
  // substr(15, 1) gives "5".
  return text.substr(open.size(), text.size() - open.size() - close.size());
}

struct NotationCase {
  // Text handed to ReadValue.
  const char* input;
  const char* written;  // what the module writes for the value read
};

class ReadValueNotation : public ::testing::TestWithParam<NotationCase> {};

// Reads the input, then has the module write it. The expected text is the module's form, which may
// differ from the input, as when "1e3" is written "1000.0" or "()" is written "array()".
TEST_P(ReadValueNotation, ModuleWritesWhatWasRead) {
  Host host;
  EXPECT_EQ(Notation(host, ReadValue(GetParam().input, host)), GetParam().written);
}

// Integer minimums, the L suffix for 64-bit values, signed zero and exponent forms, keywords,
// placeholder tags, every string escape, wide and binary strings, and leading and trailing
// whitespace.
INSTANTIATE_TEST_SUITE_P(Scalars, ReadValueNotation, ::testing::Values(
    NotationCase{"5", "5"}, NotationCase{"-2147483648", "-2147483648"},
    NotationCase{"5L", "5L"}, NotationCase{"-9223372036854775808L", "-9223372036854775808L"},
    NotationCase{"1.0", "1.0"}, NotationCase{"0.5", "0.5"}, NotationCase{"-0.25", "-0.25"},
    NotationCase{"1.0e+16", "1.0e+16"}, NotationCase{"1e3", "1000.0"},
    NotationCase{"1.5E-300", "1.5e-300"}, NotationCase{"-0.0", "-0.0"},
    NotationCase{"NAN", "NAN"}, NotationCase{"INF", "INF"}, NotationCase{"-INF", "-INF"},
    NotationCase{"NIL", "NIL"}, NotationCase{"<self>", "<self>"},
    NotationCase{"<closure>", "<closure>"}, NotationCase{"<funcptr>", "<funcptr>"},
    NotationCase{R"("N/A")", R"("N/A")"},  // an unknown kind reads back as this string
    NotationCase{R"("")", R"("")"},
    NotationCase{R"("\0\a\b\t\n\v\f\r\"\'\\\x1b\x7f")",
                 "\"\\0\\a\\b\\t\\n\\v\\f\\r\\\"\\'\\\\\\x1b\x7f\""},
    NotationCase{R"("\x41\xFF")", "\"A\xff\""},  // either case of hex digit
    NotationCase{"L\"w\\n\"", "L\"w\\n\""}, NotationCase{"L\"\"", "L\"\""},
    NotationCase{"L\"\xd6\xd0\"", "L\"\xd6\xd0\""},
    NotationCase{R"(binary("\0A\n"))", R"(binary("\0A\n"))"},
    NotationCase{R"(binary(""))", R"(binary(""))"},
    NotationCase{" \t\r\n5 \n", "5"}));

// Inside a table, nested tables are written without the array keyword; only the outermost keeps
// it, as "array((1,2),(3,4))" shows.
INSTANTIATE_TEST_SUITE_P(Tables, ReadValueNotation, ::testing::Values(
    NotationCase{"array()", "array()"}, NotationCase{"()", "array()"},
    NotationCase{"array ( 1 ,\n\t2 )", "array(1,2)"},
    NotationCase{"array(1:10,2:20)", "array(1:10,2:20)"},
    NotationCase{"array(2:5,0:1)", "array(2:5,0:1)"},      // keys with a gap keep their order
    NotationCase{"array(1:6,0:5)", "array(5,6)"},          // gap-free keys are a list
    NotationCase{R"(array(10,20,"a":30))", R"(array(10,20,"a":30))"},
    NotationCase{R"(array("a":30,10))", R"(array(10,"a":30))"},  // integer keys come first
    NotationCase{R"(array("k\"":1))", R"(array("k\"":1))"},
    NotationCase{R"(array(1:"x",1:"y"))", R"(array(1:"y"))"},  // a key set twice keeps the last
    NotationCase{"array((1,2),(3,4))", "array((1,2),(3,4))"},
    NotationCase{"array(array(array()))", "array((()))"},
    NotationCase{"array(-3:NIL,7:(1))", "array(-3:NIL,7:(1))"}));

// The module always puts "\r\n" between a matrix header table and its body, writes object
// identities in lower-case hex, and writes each table argument of a composite with the array
// keyword.
INSTANTIATE_TEST_SUITE_P(Composites, ReadValueNotation, ::testing::Values(
    NotationCase{R"(encodeGraph(7,"ab",array(),array()))", R"(encodeGraph(7,"ab",array(),array()))"},
    NotationCase{R"(encodeGraph(-1,"",(1),("x":(2))))",
                 R"(encodeGraph(-1,"",array(1),array("x":(2))))"},  // first table written first
    NotationCase{"encodeGraphGroup((1),(2))", "encodeGraphGroup(array(1),array(2))"},
    NotationCase{"CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2)",
                 "CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2)"},
    NotationCase{"CreateMatrix(2,1,array(\"a\",\"b\"),1,2)",
                 "CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2)"},
    NotationCase{"CreateMatrix(1,2,((1)),(2),3)", "CreateMatrix(1,2,array(array(1)),\r\narray(2),3)"},
    NotationCase{"CreateMatrix(2,0,array(1,2))", "CreateMatrix(2,0,array(1,2))"},
    NotationCase{"CreateMatrix(0,5,array())", "CreateMatrix(0,5,array())"},
    NotationCase{"<object:Point#0x1a2b>", "<object:Point#0x1a2b>"},
    NotationCase{"<object:null>", "<object:null>"},
    NotationCase{"<object:#0x0>", "<object:#0x0>"},
    NotationCase{"<object:a#b>#0xFF>", "<object:a#b>#0xff>"},  // the name is everything before #0x..>
    NotationCase{"<object:null#0x1>", "<object:null#0x1>"},
    NotationCase{R"(<ClassFieldRef:"x"/>)", R"(<ClassFieldRef:"x"/>)"},
    NotationCase{"<ClassFieldRef:/>", "<ClassFieldRef:/>"},
    NotationCase{"<ClassFieldRef: (1) />", "<ClassFieldRef:array(1)/>"},
    NotationCase{"array(<ClassFieldRef:<ClassFieldRef:/>/>,<object:P#0x1>,CreateMatrix(0,0,()))",
                 "array(<ClassFieldRef:<ClassFieldRef:/>/>,<object:P#0x1>,CreateMatrix(0,0,array()))"}));

// The expected string is built with an explicit length of 12 so the embedded NUL is kept.
TEST(ReadValueBytes, StringsHoldExactlyTheBytesTheEscapesName) {
  Host host;
  EXPECT_EQ(Host::Text(ReadValue(R"("\0\a\b\t\n\v\f\r\"\'\\\x1b")", host)),
            std::string("\0\a\b\t\n\v\f\r\"'\\\x1b", 12));
  // A GB18030 second byte 0x5C belongs to its character, as the module's quoting has it;
  // after a byte that cannot be a second byte it escapes.
  EXPECT_EQ(Host::Text(ReadValue("\"\xb0\\\"", host)), "\xb0\\");
  // The pair's backslash is literal, and the backslash-n that follows is an escape for a newline.
  EXPECT_EQ(Host::Text(ReadValue("\"\xb0\\\\n\"", host)), "\xb0\\\n");
  // With 0xff before it, the backslash starts an escape and the result holds a newline.
  EXPECT_EQ(Host::Text(ReadValue("\"\xff\\n\"", host)), "\xff\n");
  // A binary value carries its own length, so a NUL and a high byte both survive; BinaryLengthOf,
  // not a terminator, gives the 2.
  const ValueCell binary = ReadValue(R"(binary("\0\xff"))", host);
  ASSERT_EQ(vyx::KindOf(binary), ValueKind::Binary);
  EXPECT_EQ(vyx::BinaryLengthOf(binary), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vyx::PointerOf(binary)), 2),
            std::string("\0\xff", 2));
}

// Each case is written by the module as a string, a binary and the same string again, then read
// back. If the reader misplaced the end of an ambiguous string, the third element would not come
// back as the original bytes.
TEST(ReadValueBytes, ALeadByteBeforeAnEscapedQuoteReadsAsTheModuleWroteIt) {
  Host host;
  // {0x81, '"'} is written 0x81 \" and {0x81, '\\'} 0x81 \: both look alike up to the quote.
  struct Case {
    std::string bytes;
  } cases[] = {{"\x81\""}, {"\x81\\"}, {"\x81'"}, {"\x81\"\x82\"x"}, {"\x81\",\x82\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ValueCell written = host.Array({host.Str(c.bytes), host.Binary(c.bytes), host.Str(c.bytes)});
    const std::string text = Notation(host, written);
    const ValueCell read = ReadValue(text, host);
    // Writing what was read must reproduce the module's text exactly.
    EXPECT_EQ(Notation(host, read), text);
    // Key 2 is the third element, the second plain string. const_cast is needed because
    // VYX_HashGetInt takes a non-const record.
    EXPECT_EQ(Host::Text(*VYX_HashGetInt(const_cast<unsigned char*>(vyx::PointerOf(read)), 2)), c.bytes);
  }
}

// WideText compares UTF-16 code units, so the supplementary character is a surrogate pair in the
// expected string, and the \0 escape gives a zero unit.
TEST(ReadValueBytes, WideStringsAreGb18030TextAsUtf16) {
  Host host;
  // U+4E2D in two bytes, U+1F600 in the four-byte form, and a zero unit inside.
  EXPECT_EQ(Host::WideText(ReadValue("L\"\xd6\xd0\x94\x39\xfc\x36\\0a\"", host)),
            std::u16string(u"\u4e2d\U0001F600") + u'\0' + u"a");
  // GB 18030-2022: 95 32 90 31 is U+20087, FE 51 the private-use U+E816.
  EXPECT_EQ(Host::WideText(ReadValue("L\"\x95\x32\x90\x31\xfe\x51\"", host)), u"\U00020087\ue816");
}

// In this table, the plain values 7 and 8 take keys 0 and 1, and 5:9 adds key 5, giving 3 hashed
// entries. "a" and "b" go to the string-key list in written order, giving 2.
TEST(ReadValueKeys, IntegerKeysAreHashedAndStringKeysListed) {
  Host host;
  using namespace vyx::records;
  const ValueCell table = ReadValue(R"(array(7,8,"a":1,5:9,"b":2))", host);
  ASSERT_EQ(vyx::KindOf(table), ValueKind::Table);
  const unsigned char* record = vyx::PointerOf(table);
  EXPECT_EQ(vyx::ReadAt<std::int32_t>(record, kTableHashedCount), 3);
  EXPECT_EQ(vyx::ReadAt<std::int32_t>(record, kTableStringCount), 2);
  // The string-key list is an array of entry records, each starting with its key cell; keyed[1] is
  // the second string key, "b".
  const auto* keyed = vyx::ReadAt<const unsigned char* const*>(record, kTableStringEntries);
  EXPECT_EQ(vyx::KindOf(vyx::ReadAt<ValueCell>(keyed[1], 0)), ValueKind::BoxedString);
  EXPECT_EQ(Host::Text(vyx::ReadAt<ValueCell>(keyed[1], 0)), "b");
  // Plain values are keys 0, 1, ... in the order written.
  std::int32_t first = -1, second = -1;
  EXPECT_EQ(VYX_HashGetIntIndex(const_cast<unsigned char*>(record), &first, &second, -1), 3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 5);
  // Key 1 holds the second plain value, 8.
  EXPECT_EQ(vyx::IntOf(*VYX_HashGetInt(const_cast<unsigned char*>(record), 1)), 8);
}

// The suffix decides the width: digits alone give Int, an L gives Int64, and a point gives Double.
// INT64_MAX is accepted with L.
TEST(ReadValueKinds, NumbersKeepTheirWidth) {
  Host host;
  EXPECT_EQ(vyx::KindOf(ReadValue("5", host)), ValueKind::Int);
  EXPECT_EQ(vyx::KindOf(ReadValue("5L", host)), ValueKind::Int64);
  EXPECT_EQ(vyx::KindOf(ReadValue("5.0", host)), ValueKind::Double);
  EXPECT_EQ(vyx::Int64Of(ReadValue("9223372036854775807L", host)), INT64_MAX);
}

// The module writes 16 significant digits, and its text for the largest double parses slightly
// above it. The reader accepts such text as the largest double, while the error list shows that a
// value just past that rounding is still refused.
TEST(ReadValueKinds, RealsAtTheEdgesOfTheDoubleRange) {
  Host host;
  constexpr double kLargest = std::numeric_limits<double>::max();
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.797693134862316e+308", kLargest},  // the module's 16 digits round past it
      {"-1.797693134862316e+308", -kLargest},
      {"1.7976931348623157e308", kLargest},
      {"1.79769313486231e308", 1.79769313486231e308},  // below it: read as written
      {"4.940656458412465e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ValueCell cell = ReadValue(c.text, host);
    ASSERT_EQ(vyx::KindOf(cell), ValueKind::Double);
    // Exact equality: each text must produce precisely this double, the smallest denormal
    // included.
    EXPECT_EQ(vyx::DoubleOf(cell), c.value);
  }
}

// Whitespace and newlines around the name, parentheses and commas are skipped. nameOffset is 2,
// the index after the two leading spaces, and the argument (2) reads as a table.
TEST(ReadCall, NameAndArgumentsInOrder) {
  Host host;
  const auto call = vyx::cli::ReadCall("  println ( \"{} {}\" , 1 ,\n (2) ) ", host);
  EXPECT_EQ(call.name, "println");
  EXPECT_EQ(call.nameOffset, 2u);
  ASSERT_EQ(call.arguments.size(), 3u);
  EXPECT_EQ(Host::Text(call.arguments[0]), "{} {}");
  EXPECT_EQ(vyx::KindOf(call.arguments[2]), ValueKind::Table);
  // Empty parentheses give zero arguments.
  EXPECT_TRUE(vyx::cli::ReadCall("fmt()", host).arguments.empty());
}

struct ErrorCase {
  std::string input;
  const char* message;  // a part of the message
  // Byte index into the input at which the error is reported.
  std::size_t offset;
  bool call = false;    // read as a call, not as a value
};

class ReadErrors : public ::testing::TestWithParam<ErrorCase> {};

// Reading without an error fails through ADD_FAILURE. Any exception other than SyntaxError escapes
// the try and also fails the test. The message is matched by substring.
TEST_P(ReadErrors, NameTheFaultAndWhereItIs) {
  Host host;
  const ErrorCase& c = GetParam();
  try {
    if (c.call) {
      vyx::cli::ReadCall(c.input, host);
    } else {
      ReadValue(c.input, host);
    }
    ADD_FAILURE() << "read without error: " << c.input;
  } catch (const vyx::cli::SyntaxError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    EXPECT_EQ(e.offset(), c.offset) << e.what();
  }
}

// Offsets point at the offending byte: the '2' of "array(1 2)" at 8, the backslash of an escape,
// the opening quote of an unterminated string, the first byte of an out-of-range number, and the L
// of "1.5L" at 3.
INSTANTIATE_TEST_SUITE_P(Values, ReadErrors, ::testing::Values(
    ErrorCase{"", "expected a value, found the end of the text", 0},
    ErrorCase{"  )", "expected a value, found ')'", 2},
    ErrorCase{"array(1 2)", "expected ',' or ')', found '2'", 8},
    ErrorCase{"array(1,)", "expected a value, found ')'", 8},
    ErrorCase{"array(1", "expected ',' or ')', found the end of the text", 7},
    ErrorCase{"5 6", "unexpected '6' after the value", 2},
    ErrorCase{"\"abc", "unterminated string", 0},
    ErrorCase{"(\"ab\\", "unterminated string", 1},
    ErrorCase{"\"a\\q\"", "unknown escape \\q", 2},
    ErrorCase{"\"\\x4\"", "\\x takes two hexadecimal digits", 1},
    ErrorCase{"\"\\x", "\\x takes two hexadecimal digits", 1},
    ErrorCase{"2147483648", "out of the 32-bit range", 0},
    ErrorCase{"99999999999999999999L", "out of the 64-bit range", 0},
    ErrorCase{"1e999", "real out of range", 0},
    ErrorCase{"-1.7976931348623161e308", "real out of range", 0},  // past the 16-digit rounding
    ErrorCase{"1e-400", "real too close to zero", 0},
    ErrorCase{"1.5L", "a real takes no L suffix", 3},
    ErrorCase{"12abc", "unexpected 'a' in a number", 2},
    ErrorCase{"1e+", "expected a digit of the exponent", 3},
    ErrorCase{"-x", "expected a digit or INF after '-'", 1},
    ErrorCase{"nil", "unknown name 'nil'", 0},
    ErrorCase{"L'a'", "unknown name 'L'", 0},
    ErrorCase{"\x01", "expected a value, found byte 0x01", 0},
    ErrorCase{"L\"\xff\"", "the wide string is not GB18030 text", 0},
    ErrorCase{"binary(5)", "expected a string, found '5'", 7},
    ErrorCase{"array(1.5:2)", "a table key is a 32-bit integer or a string", 6},
    ErrorCase{"(5L:2)", "a table key is a 32-bit integer or a string", 1}));

// <cycle> and <...> are refused because they stand for nothing that can be rebuilt. For an
// identity, offset 10 is the first byte after "<object:P#", and the 17 hex digits there exceed 64
// bits.
INSTANTIATE_TEST_SUITE_P(Tags, ReadErrors, ::testing::Values(
    ErrorCase{"array(1,<cycle>)", "<cycle> stands for a value that contains itself", 8},
    ErrorCase{"(<...>)", "<...> stands for a value nested too deep", 1},
    ErrorCase{"<thing>", "unknown tag <thing> (the tags are <self>, <closure>", 0},
    // A tag that is close names the one meant.
    ErrorCase{"<self", "unknown tag <self: did you mean <self>?", 0},
    ErrorCase{"< self >", "unknown tag < self >: did you mean <self>?", 0},
    ErrorCase{"(<Closure>)", "unknown tag <Closure>: did you mean <closure>?", 1},
    ErrorCase{"<funcpt>", "unknown tag <funcpt>: did you mean <funcptr>?", 0},
    ErrorCase{"<object Point#0x1>", "unknown tag <object: did you mean <object:Name#0x1a2b>?", 0},
    ErrorCase{"<ClassFieldRef 1/>", "did you mean <ClassFieldRef:value/>?", 0},
    ErrorCase{"<object:Point>", "an object tag reads <object:Name#0x1a2b>", 0},
    ErrorCase{"<object:P#0x11112222333344445>", "object identity wider than 64 bits", 10},
    ErrorCase{"<ClassFieldRef:1", "expected '/>', found the end of the text", 16},
    ErrorCase{"<ClassFieldRef:1 2/>", "expected '/>', found '2'", 17}));

// Offset 14 is the graph text's opening quote. In "CreateMatrix(1,2,array(1),1)" offset 27 is the
// ')' where a second body value was due. In the two cases with too many body values, offset 28 is
// the first extra value. Negative dimensions are reported at their minus sign.
INSTANTIATE_TEST_SUITE_P(Composites, ReadErrors, ::testing::Values(
    ErrorCase{"encodeGraph(1,\"0123456789012345678901234567890123456\",(),())",
              "the graph text, a string of at most 35 bytes", 14},
    ErrorCase{"encodeGraph(1,\"a\\0b\",(),())", "without \\0", 14},
    ErrorCase{"encodeGraph(1L,\"g\",(),())", "expected the graph number", 12},
    ErrorCase{"encodeGraph(1,\"g\",5,())", "expected a table", 18},
    ErrorCase{"encodeGraph(1,\"g\",())", "expected ',', found ')'", 20},
    ErrorCase{"encodeGraphGroup((),NIL)", "expected a table", 20},
    ErrorCase{"CreateMatrix(2,1,array(1),1,2)", "the matrix header needs 2 values, found 1", 17},
    ErrorCase{"CreateMatrix(1,0,array(0:1))", "a list of values without keys", 17},
    ErrorCase{"CreateMatrix(1,2,array(1),1)", "the matrix body needs 2 values (1 x 2), found 1", 27},
    ErrorCase{"CreateMatrix(1,1,array(1),1,2,(3,4))", "the matrix body needs 1 value (1 x 1), found 3", 28},
    // Values past the count that do not read are still too many.
    ErrorCase{"CreateMatrix(1,1,array(1),1,2,<x>)", "the matrix body needs 1 value (1 x 1), found more", 28},
    ErrorCase{"CreateMatrix(-1,0,array())", "a matrix dimension cannot be negative", 13},
    ErrorCase{"CreateMatrix(0,-1,array())", "a matrix dimension cannot be negative", 15},
    ErrorCase{"CreateMatrix(0,0,array()", "expected ')', found the end of the text", 24}));

// A call needs a name first, then '(', and nothing but whitespace after the closing ')'.
INSTANTIATE_TEST_SUITE_P(Calls, ReadErrors, ::testing::Values(
    ErrorCase{"", "expected a function name, found the end of the text", 0, true},
    ErrorCase{"(1)", "expected a function name, found '('", 0, true},
    ErrorCase{"fmt 1", "expected '(', found '1'", 4, true},
    ErrorCase{"fmt(", "expected a value, found the end of the text", 4, true},
    ErrorCase{"fmt(1) x", "unexpected 'x' after the call", 7, true},
    ErrorCase{"fmt(1);", "unexpected ';' after the call", 6, true}));

// Unbounded recursion over 100000 open parentheses could overflow the stack. Since each '(' is one
// byte, the first refused level starts at index kMaxReadDepth.
TEST(ReadErrorsDepth, DeepNestingIsRefusedNotOverflowed) {
  Host host;
  const std::string deep(100000, '(');
  try {
    ReadValue(deep, host);
    ADD_FAILURE() << "read without error";
  } catch (const vyx::cli::SyntaxError& e) {
    EXPECT_NE(std::string(e.what()).find("nested more than"), std::string::npos);
    EXPECT_EQ(e.offset(), static_cast<std::size_t>(vyx::cli::kMaxReadDepth));
  }
  // Nesting the module writes in full reads back.
  const std::string fine = std::string(999, '(') + std::string(999, ')');
  EXPECT_EQ(vyx::KindOf(ReadValue(fine, host)), ValueKind::Table);
}

}  // namespace
