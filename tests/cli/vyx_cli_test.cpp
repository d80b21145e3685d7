// The vyx binary end to end: what it prints, where, and its exit status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Ran {
  int status = -1;  // exit status; -1 when vyx did not exit normally
  std::string out, err;
};

std::string TempFile(const std::string& content) {
  char name[] = "/tmp/vyx_cli_test_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  if (!content.empty() && write(fd, content.data(), content.size()) < 0) ADD_FAILURE() << "write";
  close(fd);
  return name;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs vyx with standard input from a file (never a terminal) under the given locale.
Ran Vyx(const std::vector<std::string>& args, const std::string& input = "",
        const std::string& locale = "C.UTF-8") {
  const std::string in = TempFile(input), out = TempFile(""), err = TempFile("");
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(VYX_CLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", locale.c_str(), 1);
    const int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_TRUNC),
                       open(err.c_str(), O_WRONLY | O_TRUNC)};
    for (int i = 0; i < 3; ++i) dup2(fds[i], i);
    execv(VYX_CLI_PATH, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Ran ran;
  ran.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  ran.out = Slurp(out);
  ran.err = Slurp(err);
  for (const auto& path : {in, out, err}) unlink(path.c_str());
  return ran;
}

struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // exact standard error
};

void PrintTo(const CliCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class VyxRuns : public ::testing::TestWithParam<CliCase> {};

TEST_P(VyxRuns, OutputMessagesAndStatus) {
  const Ran ran = Vyx(GetParam().args);
  EXPECT_EQ(ran.status, GetParam().status);
  EXPECT_EQ(ran.out, GetParam().out);
  EXPECT_EQ(ran.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Succeeding, VyxRuns, ::testing::Values(
    CliCase{{R"(println("{} on {:T}", array(1,2), 44197.5))"}, 0,
            "array(1,2) on 2021-01-01 12:00:00\n", ""},
    CliCase{{R"(fmt("{:>6}|", NIL))", R"(hex("AB"))", R"(unhex("4142"))"}, 0,
            "   NIL|\n4142\nAB\n", ""},
    CliCase{{R"(vprint(1, 2L, "x"))", R"(print("!"))", "vprintln()"}, 0, "1 2 x!\n", ""},
    // A faulty format is the module's text, not a failure.
    CliCase{{R"(fmt("{} {}", 1))"}, 0, "*** fmt {} {} error: argument not found ***\n", ""},
    CliCase{{"-q", R"(fmt("x"))", R"(println("y"))", R"(hex("z"))"}, 0, "y\n", ""},
    CliCase{{R"(vprintln(CreateMatrix(1,1,array("h"),2)))"}, 0,
            "CreateMatrix(1,1,array(\"h\"),\r\n2)\n", ""}));

INSTANTIATE_TEST_SUITE_P(Failing, VyxRuns, ::testing::Values(
    CliCase{{"fmt()"}, 1, "", "vyx: fmt failed: called without arguments\n"},
    CliCase{{"print(array(1))", R"(println("ok"))"}, 1, "ok\n",
            "vyx: print failed: the first argument is a table, not a string\n"},
    CliCase{{R"(unhex("4G"))"}, 2, "", "vyx: unhex: not a hexadecimal digit: 'G'\n"},
    CliCase{{R"(unhex("ABC"))"}, 2, "", "vyx: unhex: the hexadecimal digits end inside a pair\n"},
    CliCase{{"hex(1)", R"(unhex("x"))", "hex()"}, 2, "",  // the worst outcome is the status
            "vyx: hex failed: the first argument is an integer, not a string\n"
            "vyx: unhex: not a hexadecimal digit: 'x'\n"
            "vyx: hex failed: called without arguments\n"},
    CliCase{{"--fail-allocation", "0", R"(fmt("{}", array(1)))", R"(fmt("{}", 1))"}, 2, "1\n",
            "vyx: fmt: host memory exhausted (the module threw 255)\n"},
    CliCase{{R"(fmt("{}" 1))"}, 2, "",
            "vyx: syntax error at column 10: expected ',' or ')', found '1'\n"
            "  fmt(\"{}\" 1)\n"
            "           ^\n"},
    CliCase{{"fmt(\"{}\",\n\tarray(<cycle>))"}, 2, "",
            "vyx: syntax error at line 2, column 8: <cycle> stands for a value that contains "
            "itself; it cannot be read\n"
            "  \tarray(<cycle>))\n"
            "  \t      ^\n"},
    CliCase{{"nope(1)"}, 2, "",
            "vyx: unknown function at column 1: 'nope' (the module has fmt, print, println, hex, "
            "unhex, vprint, vprintln)\n"
            "  nope(1)\n"
            "  ^\n"},
    CliCase{{"--fail-allocation", "x", "fmt(\"\")"}, 2, "",
            "vyx: --fail-allocation takes a count of 0 or more\n"}));

// Host text is GB18030; the terminal's is the locale's.
INSTANTIATE_TEST_SUITE_P(Encoding, VyxRuns, ::testing::Values(
    CliCase{{"hex(\"中\")", "unhex(\"D6D0\")"}, 0, "D6D0\n中\n", ""},
    CliCase{{"println(\"{}\", array(\"中\", L\"中\", binary(\"中\")))"}, 0,
            "array(\"中\",L\"中\",binary(\"中\"))\n", ""},
    CliCase{{"--raw", "hex(\"中\")"}, 0, "E4B8AD\n", ""},
    CliCase{{"unhex(\"FF41\")"}, 0, "\xff" "A\n", ""},  // bytes with no character pass as they are
    CliCase{{"fmt(\"中\" 1)"}, 2, "",
            "vyx: syntax error at column 9: expected ',' or ')', found '1'\n"
            "  fmt(\"中\" 1)\n"
            "           ^\n"},
    CliCase{{"--raw", "fmt(\"中\" 1)"}, 2, "",  // raw columns count bytes
            "vyx: syntax error at column 11: expected ',' or ')', found '1'\n"
            "  fmt(\"中\" 1)\n"
            "           ^\n"},
    CliCase{{"hex(\"a\xff\")"}, 2, "",
            "vyx: the text is not valid UTF-8 at byte 7 (--raw passes bytes unchanged)\n"
            "  hex(\"a\xff\")\n"
            "        ^\n"}));

TEST(VyxOptions, HelpAndBadOptions) {
  const Ran help = Vyx({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(Vyx({"--no-such-option"}).status, 2);
  const Ran missing = Vyx({"--module", "/nonexistent/module.so", "fmt(\"x\")"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("vyx: cannot load the module: /nonexistent/module.so", 0), 0u)
      << missing.err;
}

TEST(VyxLines, StandardInputRunsOneCallALineAndNamesTheLine) {
  const Ran ran = Vyx({}, "println(\"a\")\r\n\n   # a note\nfmt(\"{}\", 5)\nfmt(\"x\" 1)\nfmt()\n");
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "a\n5\n");
  EXPECT_EQ(ran.err,
            "vyx: <stdin>:5: syntax error at column 9: expected ',' or ')', found '1'\n"
            "  fmt(\"x\" 1)\n"
            "          ^\n"
            "vyx: <stdin>:6: fmt failed: called without arguments\n");
}

TEST(VyxLines, FilesRunInOrderAfterTheArguments) {
  const std::string file = TempFile("# calls\nprint(\"b\")\n\nprintln(\"c\")\n");
  const Ran ran = Vyx({"print(\"a\")", "-f", file, "-f", "/nonexistent/calls"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "abc\n");
  EXPECT_EQ(ran.err, "vyx: cannot open /nonexistent/calls\n");
  const Ran fromFile = Vyx({"-f", file}, "println(\"not read\")\n");
  EXPECT_EQ(fromFile.out, "bc\n");
  EXPECT_EQ(Vyx({"-f", "-"}, "fmt(\"in\")\n").out, "in\n");
  unlink(file.c_str());
}

TEST(VyxLines, AsciiLocalePassesBytesUnchanged) {
  EXPECT_EQ(Vyx({"hex(\"中\")"}, "", "C").out, "E4B8AD\n");
}

TEST(VyxRobustness, HostileLinesEndInMessagesNotCrashes) {
  // Fragments of the notation, cut and shuffled, plus raw bytes.
  const std::vector<std::string> pieces = {
      "fmt(", "println(", "hex(", "unhex(", "\"", "\\", "\\x", "L\"", "binary(", "array(",
      "(", ")", ",", ":", "<object:", "#0x", ">", "<ClassFieldRef:", "/>", "encodeGraph(",
      "encodeGraphGroup(", "CreateMatrix(", "-", "1", "2147483648", "5L", ".", "e", "NAN",
      "INF", "NIL", "<cycle>", "<...>", "{}", "{:T}", "\x81", "\xff", "\xd6\xd0", " ", "\t"};
  std::mt19937 random(7);
  std::string input = "fmt(\"{}\"," + std::string(200000, '(') + "\n";
  for (int line = 0; line < 400; ++line) {
    for (int n = std::uniform_int_distribution<int>(1, 25)(random); n > 0; --n) {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    input += '\n';
  }
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const Ran ran = Vyx({}, input, locale);
    EXPECT_EQ(ran.status, 2);  // exited, and with the status of errors
    EXPECT_NE(ran.err.find("nested more than"), std::string::npos);
  }
}

}  // namespace
