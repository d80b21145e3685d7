// vyx: the command-line host. Loads the module and runs calls typed in the host's notation.
#include <getopt.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/call_runner.h"
#include "cli/text_encoding.h"
#include "hostsim/module.h"

namespace {

using vyx::cli::Outcome;

constexpr const char* kModuleFile = "fmt_corkrnl_plugin.so";
// Where an installation puts the module, seen from the folder that holds vyx.
constexpr const char* kInstalledModule = VYX_MODULE_FROM_BINDIR;

const char kHelp[] = R"(Usage: vyx [OPTION]... [CALL]...
Loads the fmt_corkrnl_plugin module and runs calls of its functions, written in the
host language's literal notation:
  fmt print println vprint vprintln hex unhex

Each CALL argument is one call. Without CALL or -f, calls are read from standard input,
one a line (blank lines and lines starting with # are skipped); at a terminal vyx
prompts, with line editing and history.

Options:
  -f, --file FILE        run the calls in FILE, one a line (- for standard input)
  -m, --module PATH      load the module from PATH (default: next to vyx)
  -q, --quiet            show script output only, not the strings fmt, hex and unhex return
      --raw              pass text bytes unchanged (default: convert between the
                         terminal's encoding and the host's GB18030)
      --fail-allocation N
                         make host allocation N of every call fail (0: the first),
                         to see how the module meets exhausted host memory
  -h, --help             show this help
      --version          show the versions of vyx, of the module it loads and of the
                         {fmt} compiled into the module

Values: 5  5L  1.0  1.0e+16  NAN  -INF  "text\n\x1b"  L"wide"  binary("\0\x01")  NIL
  array(1,2,3)  array(10,"key":20,(1,2))  encodeGraph(1,"g",array(),array())
  encodeGraphGroup(array(),array())  CreateMatrix(2,1,array("a","b"),1,2)
  <object:Point#0x1a2b>  <ClassFieldRef:5/>  <self>  <closure>  <funcptr>

Examples:
  vyx 'println("{} on {:T}", array(1,2), 44197.5)'
  vyx 'fmt("{:>8.3f}|{:<6}|", 3.14159, "ab")'
  vyx 'vprintln(1, 2L, "three", NIL, (4,5))'
  vyx 'hex("Hello")' 'unhex("48656C6C6F")'
  printf 'println("a")\n# a comment\nprintln("b")\n' | vyx

Exit status: 0 when every call succeeded, 1 when a function returned 0 (and nothing
worse happened), 2 for syntax errors, unknown functions, exceptions from the module,
and files or a module that cannot be opened.
)";

// The module next to vyx (a build tree), else where an installation of vyx puts it.
std::string DefaultModule() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return kModuleFile;
  const std::string self(path.data(), static_cast<std::size_t>(n));
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  const std::string next = folder + kModuleFile;
  if (access(next.c_str(), F_OK) == 0) return next;
  const std::string installed = folder + kInstalledModule;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(installed.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : installed;
}

int ShowVersions(const std::string& modulePath) {
  std::printf("vyx %s\n", VYX_VERSION);
  try {
    const vyx::hostsim::Module module(modulePath);
    const auto versions = module.ReadVersions();
    std::printf("module %s %s, {fmt} %s\n", modulePath.c_str(),
                versions.module.empty() ? "(no version recorded)" : versions.module.c_str(),
                versions.fmt.empty() ? "(not recorded)" : versions.fmt.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vyx: cannot load the module: %s\n", error.what());
    return 2;
  }
  return 0;
}

bool Skipped(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r\n\v\f");
  return first == std::string::npos || line[first] == '#';
}

Outcome Worse(Outcome a, Outcome b) { return std::max(a, b); }

Outcome RunLines(vyx::cli::CallRunner& runner, std::istream& in, const std::string& name) {
  Outcome outcome = Outcome::Ok;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    if (Skipped(line)) continue;
    outcome = Worse(outcome, runner.Run(line, name + ":" + std::to_string(number)));
  }
  return outcome;
}

Outcome RunInteractive(vyx::cli::CallRunner& runner) {
  Outcome outcome = Outcome::Ok;
  std::string historyFile;
  if (const char* home = std::getenv("HOME")) historyFile = std::string(home) + "/.vyx_history";
  if (!historyFile.empty()) read_history(historyFile.c_str());
  while (true) {
    std::unique_ptr<char, decltype(&std::free)> line(readline("vyx> "), &std::free);
    if (!line) break;
    const std::string text(line.get());
    if (Skipped(text)) continue;
    add_history(text.c_str());
    outcome = Worse(outcome, runner.Run(text));
  }
  std::printf("\n");
  if (!historyFile.empty()) {
    write_history(historyFile.c_str());
    history_truncate_file(historyFile.c_str(), 1000);
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::string modulePath;
  std::vector<std::string> files;
  bool raw = false;
  vyx::cli::RunSettings settings;

  bool version = false;
  enum { kRaw = 256, kFailAllocation, kVersion };
  const option options[] = {{"file", required_argument, nullptr, 'f'},
                            {"module", required_argument, nullptr, 'm'},
                            {"quiet", no_argument, nullptr, 'q'},
                            {"raw", no_argument, nullptr, kRaw},
                            {"fail-allocation", required_argument, nullptr, kFailAllocation},
                            {"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, kVersion},
                            {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "f:m:qh", options, nullptr)) != -1;) {
    switch (c) {
      case 'f': files.emplace_back(optarg); break;
      case 'm': modulePath = optarg; break;
      case 'q': settings.quiet = true; break;
      case kRaw: raw = true; break;
      case kFailAllocation: {
        char* end = nullptr;
        settings.failAllocation = std::strtoll(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || settings.failAllocation < 0) {
          std::fprintf(stderr, "vyx: --fail-allocation takes a count of 0 or more\n");
          return 2;
        }
        break;
      }
      case 'h': std::fputs(kHelp, stdout); return 0;
      case kVersion: version = true; break;
      default:
        std::fprintf(stderr, "Try 'vyx --help'.\n");
        return 2;
    }
  }
  if (modulePath.empty()) modulePath = DefaultModule();
  if (version) return ShowVersions(modulePath);

  std::unique_ptr<vyx::hostsim::Module> module;
  try {
    module = std::make_unique<vyx::hostsim::Module>(modulePath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vyx: cannot load the module: %s\n", error.what());
    return 2;
  }
  vyx::cli::TextCodec codec(raw ? std::string() : vyx::cli::TextCodec::LocaleEncoding());
  vyx::cli::CallRunner runner(*module, codec, settings, stdout, stderr);

  Outcome outcome = Outcome::Ok;
  for (int i = optind; i < argc; ++i) outcome = Worse(outcome, runner.Run(argv[i]));
  for (const std::string& file : files) {
    if (file == "-") {
      outcome = Worse(outcome, RunLines(runner, std::cin, "<stdin>"));
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vyx: cannot open %s\n", file.c_str());
      outcome = Outcome::Error;
      continue;
    }
    outcome = Worse(outcome, RunLines(runner, in, file));
  }
  if (optind == argc && files.empty()) {
    outcome = isatty(STDIN_FILENO) ? RunInteractive(runner)
                                   : RunLines(runner, std::cin, "<stdin>");
  }
  return static_cast<int>(outcome);
}
