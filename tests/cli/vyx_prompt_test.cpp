// vyx at a terminal: the greeting, help, quit, Ctrl-C and calls over several lines.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// vyx on a pseudo terminal of its own, typed at as a person would. Reads wait for the
// text expected; the limit only keeps a broken vyx from hanging the suite.
class Terminal {
 public:
  Terminal() {
    char home[] = "/tmp/vyx_prompt_home_XXXXXX";
    home_ = mkdtemp(home) != nullptr ? home : "/tmp";
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("HOME", home_.c_str(), 1);  // the history file goes there
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("TERM", "dumb", 1);
      execl(VYX_CLI_PATH, VYX_CLI_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    unlink((home_ + "/.vyx_history").c_str());
    rmdir(home_.c_str());
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Everything vyx shows up to and with the first `text` after what earlier calls read.
  std::string Until(const std::string& text) {
    constexpr int kLimitMs = 20000;
    std::string seen;
    while (seen.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, kLimitMs) <= 0) {
        ADD_FAILURE() << "no '" << text << "' from vyx; it showed: " << seen;
        return seen;
      }
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) {
        ADD_FAILURE() << "vyx left before '" << text << "'; it showed: " << seen;
        return seen;
      }
      pending_.append(chunk, static_cast<std::size_t>(n));
      seen = pending_;
    }
    const std::size_t end = seen.find(text) + text.size();
    pending_ = seen.substr(end);
    return seen.substr(0, end);
  }

  // The exit status, after reading what is left (a full terminal would block vyx).
  const std::string& home() const { return home_; }

  int Status() {
    char chunk[4096];
    while (read(master_, chunk, sizeof chunk) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string home_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string pending_;
};

constexpr const char* kPrompt = "vyx> ";
constexpr const char* kMore = "...> ";

TEST(VyxPrompt, GreetsTellsHowToGetHelpAndQuits) {
  Terminal terminal;
  const std::string greeting = terminal.Until(kPrompt);
  EXPECT_NE(greeting.find("help"), std::string::npos) << greeting;
  EXPECT_NE(greeting.find("Ctrl-D"), std::string::npos) << greeting;
  terminal.Type("help\r");
  EXPECT_NE(terminal.Until(kPrompt).find("The functions: fmt print println"), std::string::npos);
  terminal.Type("println(\"{}\", 5)\r");
  EXPECT_NE(terminal.Until(kPrompt).find("5\r\n"), std::string::npos);
  terminal.Type("quit\r");
  EXPECT_EQ(terminal.Status(), 0);
}

TEST(VyxPrompt, CtrlCDropsTheLineBeingTyped) {
  Terminal terminal;
  terminal.Until(kPrompt);
  terminal.Type("println(\"dropped");
  terminal.Until("dropped");
  terminal.Type("\x03");
  EXPECT_NE(terminal.Until(kPrompt).find("^C"), std::string::npos);
  // Were the line kept, this would finish it and print "dropped".
  terminal.Type("\")\r");
  const std::string shown = terminal.Until(kPrompt);
  EXPECT_NE(shown.find("syntax error"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("dropped"), std::string::npos) << shown;
  terminal.Type("exit\r");
  EXPECT_EQ(terminal.Status(), 2);  // the worst call's status, as for a file
}

TEST(VyxPrompt, AnUnfinishedCallGoesOnAtTheContinuationPrompt) {
  Terminal terminal;
  terminal.Until(kPrompt);
  terminal.Type("println(\"{}\",\r");
  terminal.Until(kMore);
  terminal.Type("  array(1,\r");
  terminal.Until(kMore);
  terminal.Type("2))\r");
  EXPECT_NE(terminal.Until(kPrompt).find("array(1,2)\r\n"), std::string::npos);
  // Ctrl-C drops every line of the unfinished call.
  terminal.Type("println(\"lost\",\r");
  terminal.Until(kMore);
  terminal.Type("\x03");
  terminal.Until(kPrompt);
  terminal.Type("fmt(\"kept\")\r");
  const std::string shown = terminal.Until(kPrompt);
  EXPECT_NE(shown.find("kept\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("lost"), std::string::npos) << shown;
  terminal.Type("\x04");  // Ctrl-D
  EXPECT_EQ(terminal.Status(), 0);
}

// A call typed over several lines is one history entry: Up recalls it whole, not its
// last fragment, and the history file keeps it as one line.
TEST(VyxPrompt, HistoryKeepsACallOfSeveralLinesWhole) {
  Terminal terminal;
  terminal.Until(kPrompt);
  terminal.Type("println(\"{}|{}\",\r");
  terminal.Until(kMore);
  terminal.Type("  # a comment inside the call\r");
  terminal.Until(kMore);
  terminal.Type("  array(1,\r");
  terminal.Until(kMore);
  terminal.Type("  2), \"a  b\")\r");
  EXPECT_NE(terminal.Until(kPrompt).find("array(1,2)|a  b\r\n"), std::string::npos);
  terminal.Type("\x1b[A\r");  // Up, Enter
  const std::string again = terminal.Until(kPrompt);
  EXPECT_NE(again.find("array(1,2)|a  b\r\n"), std::string::npos) << again;
  EXPECT_EQ(again.find("syntax error"), std::string::npos) << again;
  terminal.Type("quit\r");
  EXPECT_EQ(terminal.Status(), 0);
  std::stringstream history;
  history << std::ifstream(terminal.home() + "/.vyx_history").rdbuf();
  const std::string call = "println(\"{}|{}\", array(1, 2), \"a  b\")\n";
  EXPECT_EQ(history.str(), call + call + "quit\n");
}

TEST(VyxPrompt, CtrlDEndsAndReportsAnUnfinishedCall) {
  Terminal terminal;
  terminal.Until(kPrompt);
  terminal.Type("fmt()\r");
  terminal.Until(kPrompt);
  terminal.Type("println(\"a\",\r");
  terminal.Until(kMore);
  terminal.Type("\x04");
  EXPECT_NE(terminal.Until("found the end of the text").find("syntax error"), std::string::npos);
  EXPECT_EQ(terminal.Status(), 2);
}

}  // namespace
