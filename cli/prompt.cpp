// The session at a terminal: line editing, history, Ctrl-C, calls over several lines.
#include "cli/prompt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/call_lines.h"

namespace vyx::cli {
namespace {

constexpr const char* kPrompt = "vyx> ";
constexpr const char* kMorePrompt = "...> ";
constexpr int kHistoryLines = 1000;

constexpr const char kGreeting[] =
    "vyx: type a call such as println(\"{}\", 42); help for help; Ctrl-D or quit to end.\n";

constexpr const char kPromptHelp[] =
    R"(Type one call of a module function, in the host language's notation:
  println("{} on {:T}", array(1,2), 44197.5)
  fmt("{:>8.3f}|{:<6}|", 3.14159, "ab")
  vprintln(1, 2L, "three", NIL, (4,5))
  hex("Hello")    unhex("48656C6C6F")
The functions: fmt print println vprint vprintln hex unhex.
A line that ends inside an unfinished call goes on after the ...> prompt.
Ctrl-C drops what is being typed; Ctrl-D, quit or exit ends the session.
Up and down recall earlier calls, each whole. vyx --help tells the values and options.
)";

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

// readline's line callback carries no pointer of ours.
struct Session {
  CallRunner& runner;
  CallLines lines;
  Outcome outcome = Outcome::Ok;
  long number = 0;
  bool done = false;
  sigset_t waiting{};  // the signal mask while waiting for a key: SIGINT let through
};
Session* session = nullptr;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A call as one line of history, so that Up recalls it whole and the history file keeps
// one entry a line. Its lines are joined by a blank, each trimmed where it meets another;
// no line break stands inside a string, so the joined call reads the same.
std::string HistoryEntry(const std::string& callText) {
  std::string entry;
  std::size_t start = 0;
  for (std::size_t end; start <= callText.size(); start = end + 1) {
    end = std::min(callText.find('\n', start), callText.size());
    std::string line = callText.substr(start, end - start);
    if (end < callText.size()) line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
    if (start > 0) line = line.substr(std::min(line.find_first_not_of(" \t\r"), line.size()));
    if (line.empty()) continue;  // a blank or comment line inside the call
    entry += (entry.empty() ? "" : " ") + line;
  }
  return entry;
}

void Remember(const GatheredCall& call) {
  const std::string entry = HistoryEntry(call.text);
  if (!entry.empty()) add_history(entry.c_str());
}

// Ctrl-C during a call ends vyx, as it would any program that is busy; only the wait for
// a key turns it into a fresh prompt.
void RunCall(const GatheredCall& call) {
  struct sigaction busy {}, waiting {};
  busy.sa_handler = SIG_DFL;
  sigemptyset(&busy.sa_mask);
  sigaction(SIGINT, &busy, &waiting);
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, &session->waiting, &blocked);
  const Outcome outcome = session->runner.Run(call.text);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  sigaction(SIGINT, &waiting, nullptr);
  session->outcome = std::max(session->outcome, outcome);
  if (session->runner.OutputError() != 0) session->done = true;
}

void HandleLine(char* raw);

// Removing the handler inside it keeps readline from drawing one more prompt.
void OnLine(char* raw) {
  HandleLine(raw);
  if (session->done) rl_callback_handler_remove();
}

void HandleLine(char* raw) {
  std::unique_ptr<char, decltype(&std::free)> line(raw, &std::free);
  if (!line) {  // Ctrl-D
    std::fputc('\n', rl_outstream);
    if (const auto unfinished = session->lines.Finish()) {
      Remember(*unfinished);
      RunCall(*unfinished);
    }
    session->done = true;
    return;
  }
  const std::string text(line.get());
  if (!session->lines.Pending()) {
    const std::string word = Trimmed(text);
    if (word == "quit" || word == "exit" || word == "quit()" || word == "exit()") {
      add_history(text.c_str());
      session->done = true;
      return;
    }
    if (word == "help" || word == "help()") {
      add_history(text.c_str());
      std::fputs(kPromptHelp, stdout);
      std::fflush(stdout);
      return;
    }
  }
  for (const GatheredCall& call : session->lines.Add(text, ++session->number)) {
    Remember(call);
    RunCall(call);
    if (session->done) return;
  }
  rl_set_prompt(session->lines.Pending() ? kMorePrompt : kPrompt);
}

// Drops the line being typed and any lines of an unfinished call, for a fresh prompt.
void Interrupt() {
  rl_echo_signal_char(SIGINT);
  // The lines of a dropped call stay in the history, as one entry, to be fixed and run.
  if (const auto dropped = session->lines.Finish()) Remember(*dropped);
  rl_callback_sigcleanup();
  rl_replace_line("", 0);
  rl_point = rl_mark = 0;
  rl_crlf();
  rl_set_prompt(kPrompt);
  rl_on_new_line();
  rl_redisplay();
}

}  // namespace

Outcome RunPrompt(CallRunner& runner, TextCodec& codec) {
  // Prompts and editing go to standard error, so `vyx > file` keeps only the results.
  rl_outstream = stderr;
  rl_catch_signals = 0;
  std::fputs(kGreeting, stderr);

  std::string historyFile;
  if (const char* home = std::getenv("HOME")) historyFile = std::string(home) + "/.vyx_history";
  if (!historyFile.empty()) read_history(historyFile.c_str());

  Session state{runner, CallLines(codec), Outcome::Ok, 0, false, {}};
  session = &state;
  // SIGINT stays blocked but for the wait in ppoll, so it can only end that wait.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &interrupt, &before);
  state.waiting = before;
  sigdelset(&state.waiting, SIGINT);
  struct sigaction onInterrupt {}, previous {};
  onInterrupt.sa_handler = OnInterrupt;
  sigemptyset(&onInterrupt.sa_mask);
  sigaction(SIGINT, &onInterrupt, &previous);

  rl_callback_handler_install(kPrompt, OnLine);
  while (!state.done) {
    pollfd input{fileno(rl_instream), POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &state.waiting) < 0) {
      if (errno != EINTR) break;
      if (interrupted) {
        interrupted = 0;
        Interrupt();
      }
      continue;
    }
    rl_callback_read_char();
  }
  if (!state.done) rl_callback_handler_remove();

  sigaction(SIGINT, &previous, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  session = nullptr;
  if (!historyFile.empty()) {
    write_history(historyFile.c_str());
    history_truncate_file(historyFile.c_str(), kHistoryLines);
  }
  return state.outcome;
}

}  // namespace vyx::cli
