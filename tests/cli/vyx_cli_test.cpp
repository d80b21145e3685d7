// The vyx binary end to end: what it prints, where, and its exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
  // The wait status is split here: status is set only when vyx exited, and signal only when a
  // signal ended it.
  int status = -1;  // exit status; -1 when vyx did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

// mkstemp fills in the XXXXXX and creates the file; the path comes back for the caller to unlink,
// or an empty string if no file could be made. Empty content skips the write.
std::string TempFile(const std::string& content) {
  char name[] = "/tmp/vyx_cli_test_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  if (!content.empty() && write(fd, content.data(), content.size()) < 0) ADD_FAILURE() << "write";
  close(fd);
  return name;
}

// Binary mode keeps bytes such as \r as vyx wrote them, since expected output is compared byte for
// byte.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where vyx's standard output goes; captured in a file unless told otherwise.
enum class Stdout { Captured, Full, Closed, ClosedPipe, ClosedPipeSignalIgnored };

// locale becomes LC_ALL in the child; a non-empty stdinPath replaces the input file as standard
// input, which lets a test hand vyx a directory.
struct VyxSetup {
  std::string input;                 // standard input, from a file
  std::string locale = "C.UTF-8";
  Stdout stdoutTo = Stdout::Captured;
  std::string stdinPath;             // standard input from this path instead
};

// Runs vyx with standard input from a file (never a terminal).
Ran Vyx(const std::vector<std::string>& args, const VyxSetup& setup) {
  // All three files are made even when stdinPath or stdoutTo means some go unused, so the cleanup
  // at the end can unlink the same three every time.
  const std::string in = TempFile(setup.input), out = TempFile(""), err = TempFile("");
  int pipeEnds[2] = {-1, -1};
  // Both pipe cases close the read end at once, so vyx's first write into the pipe meets a pipe
  // with no reader.
  if (setup.stdoutTo == Stdout::ClosedPipe || setup.stdoutTo == Stdout::ClosedPipeSignalIgnored) {
    if (pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
    close(pipeEnds[0]);  // nobody reads
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // argv[0] is the binary's path; execv takes non-const char pointers, but the strings are only
    // read.
    std::vector<char*> argv{const_cast<char*>(VYX_CLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Set after fork, in the child alone, so the test process's environment stays as it was.
    setenv("LC_ALL", setup.locale.c_str(), 1);
    const std::string& input = setup.stdinPath.empty() ? in : setup.stdinPath;
    int outFd = -1;
    // Stdout::Closed leaves outFd at -1, which the loop below turns into a closed descriptor 1.
    switch (setup.stdoutTo) {
      case Stdout::Captured: outFd = open(out.c_str(), O_WRONLY | O_TRUNC); break;
      case Stdout::Full: outFd = open("/dev/full", O_WRONLY); break;
      case Stdout::Closed: break;
      // A signal set to be ignored stays ignored across execv, so vyx starts with SIGPIPE ignored
      // and sees a failing write instead of being killed.
      case Stdout::ClosedPipeSignalIgnored: signal(SIGPIPE, SIG_IGN); [[fallthrough]];
      case Stdout::ClosedPipe: outFd = pipeEnds[1]; break;
    }
    const int fds[] = {open(input.c_str(), O_RDONLY), outFd,
                       open(err.c_str(), O_WRONLY | O_TRUNC)};
    // Slot i gets descriptor i: a failed open or -1 closes the slot; a descriptor already in its
    // slot is kept, since dup2 onto itself followed by close would close it.
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0) {
        close(i);
      } else if (fds[i] != i) {
        dup2(fds[i], i);
        close(fds[i]);
      }
    }
    execv(VYX_CLI_PATH, argv.data());
    // Reached only if execv fails; _exit ends the child without running the exit handlers and
    // flushes it shares with the test process.
    _exit(127);
  }
  // The parent drops its copy of the write end, so the child holds the only one.
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Ran ran;
  ran.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  ran.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  ran.out = Slurp(out);
  ran.err = Slurp(err);
  // Only the three files made here are removed; a stdinPath given by the test is left alone.
  for (const auto& path : {in, out, err}) unlink(path.c_str());
  return ran;
}

// For tests that set only input and locale: standard output is captured and standard input is that
// text.
Ran Vyx(const std::vector<std::string>& args, const std::string& input = "",
        const std::string& locale = "C.UTF-8") {
  VyxSetup setup;
  setup.input = input;
  setup.locale = locale;
  return Vyx(args, setup);
}

// A directory of its own for files a test writes, removed with what is in it.
class TempDir {
 public:
  // mkdtemp makes a new directory from the template; if it fails, the path falls back to /tmp.
  TempDir() {
    char name[] = "/tmp/vyx_cli_dir_XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  // Only files made through File are unlinked, and rmdir removes the directory only once it is
  // empty.
  ~TempDir() {
    for (const auto& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Writing a name again overwrites the file and adds a second entry, whose unlink in the
  // destructor finds nothing.
  std::string File(const std::string& name, const std::string& content) {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    files_.push_back(file);
    return file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // exact standard error
};

// Lets gtest name a failing parameter by its arguments, separated by spaces.
void PrintTo(const CliCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class VyxRuns : public ::testing::TestWithParam<CliCase> {};

// Each case runs with empty standard input and the C.UTF-8 locale, and all three results must
// match exactly.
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

// In these cases a call the module refuses gives 1, while a syntax error, an unknown function, an
// unhex fault or a failed allocation gives 2, and a run with both ends with the higher.
INSTANTIATE_TEST_SUITE_P(Failing, VyxRuns, ::testing::Values(
    CliCase{{"fmt()"}, 1, "", "vyx: fmt failed: called without arguments\n"},
    CliCase{{"print(array(1))", R"(println("ok"))"}, 1, "ok\n",
            "vyx: print failed: the first argument is a table, not a string\n"},
    CliCase{{"hex(1)", R"(unhex("x"))", "hex()"}, 2, "",  // the worst outcome is the status
            "vyx: hex failed: the first argument is an integer, not a string\n"
            "vyx: unhex: character 1 is not a hexadecimal digit: 'x'\n"
            "vyx: hex failed: called without arguments\n"},
    CliCase{{"--fail-allocation", "0", R"(fmt("{}", array(1)))"}, 2, "",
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
    CliCase{{"--fail-allocation", "0", R"(fmt("{}", array(1)))", R"(fmt("{}", 1))"}, 2, "1\n",
            "vyx: fmt: host memory exhausted (the module threw 255)\n"
            "vyx: fmt: --fail-allocation 0 failed nothing: the call made only 0 host allocations\n"}));

// Messages name what the reader or the module met, as it was typed and where it is.
INSTANTIATE_TEST_SUITE_P(Messages, VyxRuns, ::testing::Values(
    CliCase{{R"(vprintln(CreateMatrix(1,1,array("a"),1,2,3)))"}, 2, "",
            "vyx: syntax error at column 40: the matrix body needs 1 value (1 x 1), found 3\n"
            "  vprintln(CreateMatrix(1,1,array(\"a\"),1,2,3))\n"
            "                                         ^\n"},
    CliCase{{"vprintln(< self >, <self)"}, 2, "",
            "vyx: syntax error at column 10: unknown tag < self >: did you mean <self>?\n"
            "  vprintln(< self >, <self)\n"
            "           ^\n"},
    CliCase{{"vprintln(<self)"}, 2, "",
            "vyx: syntax error at column 10: unknown tag <self: did you mean <self>?\n"
            "  vprintln(<self)\n"
            "           ^\n"},
    // Characters as typed, not as the host's GB18030 bytes they became.
    CliCase{{"fmt(\"a\"，1)"}, 2, "",
            "vyx: syntax error at column 8: expected ',' or ')', found '，'\n"
            "  fmt(\"a\"，1)\n"
            "         ^\n"},
    CliCase{{"fmt(\"\\中\")"}, 2, "",
            "vyx: syntax error at column 6: unknown escape: \\ before '中'\n"
            "  fmt(\"\\中\")\n"
            "       ^\n"},
    CliCase{{"fmt(\"a\"\xEF\xBB\xBF)"}, 2, "",  // a character that shows nothing
            "vyx: syntax error at column 8: expected ',' or ')', found U+FEFF\n"
            "  fmt(\"a\"\xEF\xBB\xBF)\n"
            "         ^\n"},
    CliCase{{"--raw", "fmt(\"a\"，1)"}, 2, "",  // raw bytes are the locale's characters too
            "vyx: syntax error at column 8: expected ',' or ')', found '，'\n"
            "  fmt(\"a\"，1)\n"
            "         ^\n"},
    CliCase{{"unhex(\"41中1\")", R"(unhex("4G"))", R"(unhex("ABC"))", R"(unhex("4"))"}, 2, "",
            "vyx: unhex: character 3 is not a hexadecimal digit: '中'\n"
            "vyx: unhex: character 2 is not a hexadecimal digit: 'G'\n"
            "vyx: unhex: the 3 hexadecimal digits end inside a pair\n"
            "vyx: unhex: the 1 hexadecimal digit ends inside a pair\n"},
    CliCase{{"--raw", "unhex(\"41中1\")"}, 2, "",  // raw positions count bytes
            "vyx: unhex: character 3 is not a hexadecimal digit: '中'\n"},
    CliCase{{"--fail-allocation", "9", R"(fmt("{}", array(1)))"}, 0, "array(1)\n",
            "vyx: fmt: --fail-allocation 9 failed nothing: the call made only 1 host allocation\n"}));

// Control characters in the shown line are escaped, so a message cannot drive the
// terminal; the caret still stands under the column.
INSTANTIATE_TEST_SUITE_P(ControlCharacters, VyxRuns, ::testing::Values(
    CliCase{{"fmt(\"\x1b[2J\" 1)"}, 2, "",
            "vyx: syntax error at column 12: expected ',' or ')', found '1'\n"
            "  fmt(\"\\x1b[2J\" 1)\n"
            "                ^\n"},
    CliCase{{"fmt(\"a\"\x1b]0;x\x07)"}, 2, "",  // the one named is escaped in the message too
            "vyx: syntax error at column 8: expected ',' or ')', found byte 0x1B\n"
            "  fmt(\"a\"\\x1b]0;x\\x07)\n"
            "         ^\n"},
    CliCase{{"fmt(\"\xc2\x9b\x7f\" 1)"}, 2, "",  // C1 CSI as UTF-8, and DEL
            "vyx: syntax error at column 10: expected ',' or ')', found '1'\n"
            "  fmt(\"\\xc2\\x9b\\x7f\" 1)\n"
            "                     ^\n"},
    CliCase{{"--raw", "fmt(\"\x9b\" 1)"}, 2, "",  // a lone byte that is C1 CSI to 8-bit terminals
            "vyx: syntax error at column 9: expected ',' or ')', found '1'\n"
            "  fmt(\"\\x9b\" 1)\n"
            "             ^\n"},
    CliCase{{"fmt(\"\t\x1b\" 1)"}, 2, "",  // a tab stays a tab, for the caret line copies it
            "vyx: syntax error at column 10: expected ',' or ')', found '1'\n"
            "  fmt(\"\t\\x1b\" 1)\n"
            "       \t      ^\n"}));

// Every message about the options begins with "vyx:", on one line, and gives status 2.
INSTANTIATE_TEST_SUITE_P(Options, VyxRuns, ::testing::Values(
    CliCase{{"--no-such-option"}, 2, "",
            "vyx: unknown option '--no-such-option' (try 'vyx --help')\n"},
    CliCase{{"-x", "fmt(\"x\")"}, 2, "", "vyx: unknown option '-x' (try 'vyx --help')\n"},
    CliCase{{"-f"}, 2, "", "vyx: option '-f' needs an argument (try 'vyx --help')\n"},
    CliCase{{"--module"}, 2, "", "vyx: option '--module' needs an argument (try 'vyx --help')\n"},
    CliCase{{"--help=all"}, 2, "", "vyx: option '--help' takes no argument (try 'vyx --help')\n"},
    CliCase{{"--f", "x"}, 2, "",
            "vyx: option '--f' is ambiguous: --file, --fail-allocation (try 'vyx --help')\n"},
    CliCase{{"--fail-allocation", "x", "fmt(\"\")"}, 2, "",
            "vyx: --fail-allocation takes a count from 0 to 9223372036854775807, not 'x' (try "
            "'vyx --help')\n"},
    CliCase{{"--fail-allocation=9223372036854775808", "fmt(\"\")"}, 2, "",  // one past
            "vyx: --fail-allocation takes a count from 0 to 9223372036854775807, not "
            "'9223372036854775808' (try 'vyx --help')\n"},
    CliCase{{"--fail-allocation", "-1", "fmt(\"\")"}, 2, "",
            "vyx: --fail-allocation takes a count from 0 to 9223372036854775807, not '-1' (try "
            "'vyx --help')\n"},
    CliCase{{"--fail-allocation", " 5", "fmt(\"\")"}, 2, "",
            "vyx: --fail-allocation takes a count from 0 to 9223372036854775807, not ' 5' (try "
            "'vyx --help')\n"},
    // --version runs nothing else: a call or file beside it would be silently skipped.
    CliCase{{"--version", "extra"}, 2, "",
            "vyx: --version runs no calls, not 'extra' (try 'vyx --help')\n"},
    CliCase{{"fmt(\"x\")", "--version"}, 2, "",
            "vyx: --version runs no calls, not 'fmt(\"x\")' (try 'vyx --help')\n"},
    CliCase{{"--version", "-f", "calls.txt"}, 2, "",
            "vyx: --version reads no file, not 'calls.txt' (try 'vyx --help')\n"}));

// Host text is GB18030; the terminal's is the locale's.
INSTANTIATE_TEST_SUITE_P(Encoding, VyxRuns, ::testing::Values(
    CliCase{{"hex(\"中\")", "unhex(\"D6D0\")"}, 0, "D6D0\n中\n", ""},
    CliCase{{"println(\"{}\", array(\"中\", L\"中\", binary(\"中\")))"}, 0,
            "array(\"中\",L\"中\",binary(\"中\"))\n", ""},
    CliCase{{"--raw", "hex(\"中\")"}, 0, "E4B8AD\n", ""},
    // GB 18030-2022 both ways: U+20087 in four bytes, U+FE10 and U+9FB4 in the codes the
    // 2022 edition gave them, FE51 private use.
    CliCase{{"hex(\"\U00020087\uFE10\")", "unhex(\"FE51FE59\")"}, 0,
            "95329031A6D9\n\uE816\u9FB4\n", ""},
    CliCase{{"unhex(\"FF41\")"}, 0, "\xff" "A\n", ""},  // bytes with no character pass as they are
    CliCase{{"fmt(\"中\" 1)"}, 2, "",
            "vyx: syntax error at column 9: expected ',' or ')', found '1'\n"
            "  fmt(\"中\" 1)\n"
            "           ^\n"},
    CliCase{{"--raw", "fmt(\"中\" 1)"}, 2, "",  // raw columns count bytes
            "vyx: syntax error at column 11: expected ',' or ')', found '1'\n"
            "  fmt(\"中\" 1)\n"
            "           ^\n"},
    // A byte that is no character of the locale passes as it is, both ways.
    CliCase{{"hex(\"a\xff\")"}, 0, "61FF\n", ""}));

// The missing module's message is checked only as a prefix, since the system's reason may follow
// it.
TEST(VyxOptions, HelpAndAModuleThatDoesNotLoad) {
  const Ran help = Vyx({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(help.err, "");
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

// Argument calls run first, then each -f file in order; the missing file is reported and skipped,
// and the file given twice runs twice: "a" then "bc\n" twice makes "abc\nbc\n". With -f, standard
// input is not read, and "-f -" reads it.
TEST(VyxLines, FilesRunInOrderAfterTheArguments) {
  TempDir dir;
  const std::string file = dir.File("calls", "# calls\nprint(\"b\")\n\nprintln(\"c\")\n");
  const Ran ran = Vyx({"print(\"a\")", "-f", file, "-f", "/nonexistent/calls", "-f", file});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "abc\nbc\n");
  EXPECT_EQ(ran.err, "vyx: /nonexistent/calls: No such file or directory\n");
  const Ran fromFile = Vyx({"-f", file}, "println(\"not read\")\n");
  EXPECT_EQ(fromFile.out, "bc\n");
  EXPECT_EQ(Vyx({"-f", "-"}, "fmt(\"in\")\n").out, "in\n");
}

// A file that cannot be read runs nothing and names itself and the reason.
TEST(VyxLines, UnreadableFilesGiveTheSystemsReasonAndStatus2) {
  // Each case points vyx at a directory or a missing path, either with -f or as standard input.
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    std::string err;
  } cases[] = {
      {{"-f", dir.path()}, "", "vyx: " + dir.path() + ": Is a directory\n"},
      {{"-f", dir.path() + "/none"}, "", "vyx: " + dir.path() + "/none: No such file or directory\n"},
      {{"-f", dir.path() + "/none/calls"}, "",
       "vyx: " + dir.path() + "/none/calls: No such file or directory\n"},
      {{}, dir.path(), "vyx: standard input: Is a directory\n"},
      {{"-f", "-"}, dir.path(), "vyx: standard input: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    VyxSetup setup;
    setup.stdinPath = c.stdinPath;
    const Ran ran = Vyx(c.args, setup);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, c.err);
  }
}

// The same bytes from a file, from standard input and in the C locale all start with the mark and
// must run alike.
TEST(VyxLines, AByteOrderMarkStartingAFileIsSkipped) {
  TempDir dir;
  const std::string calls = "\xEF\xBB\xBFprintln(\"a\")\nprintln(\"b\")\n";
  const std::string file = dir.File("bom", calls);
  for (const Ran& ran : {Vyx({"-f", file}), Vyx({}, calls), Vyx({"-f", file}, "", "C")}) {
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "a\nb\n");
  }
}

struct ContinuedCase {
  const char* name;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

// A line that ends inside an unfinished call goes on with the next line.
TEST(VyxLines, CallsGoOnOverLinesThatEndInsideThem) {
  const ContinuedCase cases[] = {
      {"a matrix as the module writes it", "vprintln(CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2))\n",
       0, "CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1,2)\n", ""},
      {"blank and comment lines inside", "println(\"{}\",\n\n# the value\n  array(1,\n2))\nfmt(\"x\")\n",
       0, "array(1,2)\nx\n", ""},
      {"a field reference left open", "vprintln(<ClassFieldRef:\n5/>)\n", 0,
       "<ClassFieldRef:5/>\n", ""},
      {"a parenthesis inside a string", "println(\"(\")\nprintln(\"\\\"(\")\nprintln(\"\xD6\\(\")\n", 0,
       "(\n\"(\n\xD6\\(\n", ""},
      // A call that never closes ends where the next call begins; the error names the
      // file's line.
      {"an unclosed call before another", "println(\"a\",\n  1\nprintln(\"b\")\n", 2, "b\n",
       "vyx: <stdin>:2: syntax error at column 4: expected ',' or ')', found the end of the text\n"
       "    1\n"
       "     ^\n"},
      {"an unclosed call at the end", "println(\"a\")\nprintln(\"{}\", array(1,\n", 2, "a\n",
       "vyx: <stdin>:2: syntax error at column 23: expected a value, found the end of the text\n"
       "  println(\"{}\", array(1,\n"
       "                        ^\n"},
      {"a line ending inside a string is not continued", "println(\"(\n)\")\n", 2, "",
       "vyx: <stdin>:1: syntax error at column 9: unterminated string\n"
       "  println(\"(\n"
       "          ^\n"
       "vyx: <stdin>:2: syntax error at column 1: expected a function name, found ')'\n"
       "  )\")\n"
       "  ^\n"},
  };
  for (const ContinuedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The C locale passes bytes unchanged, so in the string case D6 and the backslash after it
    // reach the host as one two-byte character and the backslash escapes nothing.
    const Ran ran = Vyx({}, c.input, "C");
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
}

// What vyx writes as notation, pasted into a file of calls, reads back to the same text.
TEST(VyxLines, NotationWrittenReadsBackFromAFile) {
  // Reals at the ends of the double range, a nested matrix, escapes in every kind of string, table
  // keys, objects, INF and NAN.
  const char* values[] = {
      "array(1.797693134862316e+308,-1.797693134862316e+308,4.940656458412465e-324)",
      "CreateMatrix(2,2,array(\"a\",\"b\"),1,(2,3),<ClassFieldRef:\"x\"/>,CreateMatrix(1,1,array(1),2))",
      "array(\"中\\\"\\n\",L\"文\\t\",binary(\"\\0\\xff\"),encodeGraph(7,\"g\",(),(NIL)))",
      "array(1:(),\"k\":(1,(2,(3))),<object:P#0x1a>,-INF,NAN,5L,<self>)",
  };
  TempDir dir;
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const Ran first = Vyx({std::string("vprintln(") + value + ")"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The trailing newline is cut from what vyx wrote and the text is wrapped in vprintln( ); a
    // matrix's text holds a line break, so the file's call goes on over two lines.
    const std::string file = dir.File("calls", "vprintln(" + first.out.substr(0, first.out.size() - 1) + ")\n");
    const Ran again = Vyx({"-f", file});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
  }
}

struct WindowCase {
  const char* name;
  std::vector<std::string> options;
  std::string call;                   // one line of standard input
  std::string message, line, marker;  // the three lines on standard error, indent dropped
};

// A long line is shown as a window of about 80 columns around the fault.
TEST(VyxErrors, LongLinesShowAWindowAroundTheColumn) {
  // In the first case 'println("' is 9 columns and the a's end at 5000009, so the quote, the space
  // and '1' fall at 5000010 to 5000012; the window shows "..." and 38 a's, so the caret sits after
  // 3 + 38 + 2 = 43 columns.
  const std::string a(5000000, 'a'), b(5000000, 'b'), x(200, 'x');
  std::string han, hanWindow;
  for (int i = 0; i < 100; ++i) han += "中";
  for (int i = 0; i < 38; ++i) hanWindow += "中";
  // The Han cases count 100 characters as 100 columns in the message, 5 + 100 + 3 = 108, or 300
  // bytes with --raw, 308; in the window each takes two columns, so 38 of them fill 76 and the
  // caret stands after 3 + 76 + 2 = 81.
  const WindowCase cases[] = {
      {"10 MB, cut on both sides", {}, "println(\"" + a + "\" 1, \"" + b + "\")",
       "syntax error at column 5000012: expected ',' or ')', found '1'",
       "..." + a.substr(0, 38) + "\" 1, \"" + b.substr(0, 36) + "...",
       std::string(43, ' ') + "^"},
      {"the fault near the start", {}, "fmt(\"{}\" 1, \"" + x + "\")",
       "syntax error at column 10: expected ',' or ')', found '1'",
       "fmt(\"{}\" 1, \"" + x.substr(0, 67) + "...", std::string(9, ' ') + "^"},
      {"the fault near the end takes the room before it", {}, "fmt(\"" + x + "\" 1)",
       "syntax error at column 208: expected ',' or ')', found '1'",
       "..." + x.substr(0, 76) + "\" 1)", std::string(81, ' ') + "^"},
      {"a line of 80 columns is whole", {}, "fmt(\"" + x.substr(0, 71) + "\" 1)",
       "syntax error at column 79: expected ',' or ')', found '1'",
       "fmt(\"" + x.substr(0, 71) + "\" 1)", std::string(78, ' ') + "^"},
      {"wide characters, columns counted as shown", {}, "fmt(\"" + han + "\" 1)",
       "syntax error at column 108: expected ',' or ')', found '1'",
       "..." + hanWindow + "\" 1)", std::string(81, ' ') + "^"},
      {"raw bytes: columns count bytes, the window the locale's characters", {"--raw"},
       "fmt(\"" + han + "\" 1)", "syntax error at column 308: expected ',' or ')', found '1'",
       "..." + hanWindow + "\" 1)", std::string(81, ' ') + "^"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = Vyx(c.options, c.call + "\n");
    EXPECT_EQ(ran.status, 2);
    // Standard error holds the prefixed message, then the line and the caret, each indented by two
    // spaces.
    EXPECT_EQ(ran.err, "vyx: <stdin>:1: " + c.message + "\n  " + c.line + "\n  " + c.marker + "\n");
  }
}

// A write to standard output that fails is an error, said once; a closed pipe is not.
TEST(VyxOutput, FailedWritesGiveTheReasonOnceAndStatus2) {
  std::string many;
  // A hundred thousand lines give more output than a buffer holds, so a write fails while calls
  // are still running.
  for (int i = 0; i < 100000; ++i) many += "println(\"x\")\n";
  TempDir dir;
  const std::string file = dir.File("many", many);
  const struct {
    std::vector<std::string> args;
    Stdout to;
    std::string err;
  } cases[] = {
      {{"println(\"x\")"}, Stdout::Full, "vyx: standard output: No space left on device\n"},
      {{"fmt(\"x\")"}, Stdout::Full, "vyx: standard output: No space left on device\n"},
      {{"println(\"x\")", "fmt()"}, Stdout::Full,  // no call runs after a failed write
       "vyx: standard output: No space left on device\n"},
      {{"-f", file}, Stdout::Full, "vyx: standard output: No space left on device\n"},
      {{"--help"}, Stdout::Full, "vyx: standard output: No space left on device\n"},
      {{"println(\"x\")"}, Stdout::Closed, "vyx: standard output: Bad file descriptor\n"},
  };
  // Each case must end with status 2 and exactly one message on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    VyxSetup setup;
    setup.stdoutTo = c.to;
    const Ran ran = Vyx(c.args, setup);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, c.err);
  }
  VyxSetup quiet;  // nothing written, nothing to fail
  quiet.stdoutTo = Stdout::Full;
  // An empty print writes nothing, so /dev/full has no write to fail and the status stays 0.
  EXPECT_EQ(Vyx({"print(\"\")"}, quiet).status, 0);
}

TEST(VyxOutput, AClosedPipeStaysQuiet) {
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "println(\"x\")\n";
  VyxSetup setup;
  setup.input = many;
  setup.stdoutTo = Stdout::ClosedPipe;
  // With SIGPIPE at its default, the write into the readerless pipe kills vyx, and nothing reaches
  // standard error.
  const Ran killed = Vyx({}, setup);
  EXPECT_EQ(killed.signal, SIGPIPE);
  EXPECT_EQ(killed.err, "");
  setup.stdoutTo = Stdout::ClosedPipeSignalIgnored;  // as some parents leave it
  const Ran ignored = Vyx({}, setup);
  // With the signal ignored the write fails instead; vyx ends with status 2 and stays silent.
  EXPECT_EQ(ignored.status, 2);
  EXPECT_EQ(ignored.err, "");
}

TEST(VyxLines, AsciiLocalePassesBytesUnchanged) {
  // In the C locale the three UTF-8 bytes of 中 pass to the host as they are, and hex shows them.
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
  // The first line opens 200000 parentheses, enough to pass the reader's nesting limit; the 400
  // shuffled lines come from the fixed seed 7, so the input is the same on each run.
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
    // The deep first line must end in the nesting message in both locales.
    EXPECT_NE(ran.err.find("nested more than"), std::string::npos);
  }
}

}  // namespace
