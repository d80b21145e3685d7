// vyx: the command-line host. Loads the module and runs calls typed in the host's notation.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/call_lines.h"
#include "cli/call_runner.h"
#include "cli/prompt.h"
#include "cli/text_encoding.h"
#include "hostsim/module.h"

namespace {

using vyx::cli::Outcome;

// Used as the module's file name next to the vyx binary, and returned bare when vyx cannot read
// its own path.
constexpr const char* kModuleFile = "fmt_corkrnl_plugin.so";
// Where an installation puts the module, seen from the folder that holds vyx.
constexpr const char* kInstalledModule = VYX_MODULE_FROM_BINDIR;

// Printed unchanged by -h; the exit statuses it lists are the values of Outcome that main returns.
const char kHelp[] = R"(Usage: vyx [OPTION]... [CALL]...
Loads the fmt_corkrnl_plugin module and runs calls of its functions, written in the
host language's literal notation:
  fmt print println vprint vprintln hex unhex

Each CALL argument is one call. Without CALL or -f, calls are read from standard input,
one a line: blank lines and lines starting with # are skipped, and a line that ends
inside an unfinished call (an open parenthesis) goes on with the next. At a terminal vyx
prompts, with line editing and history; Ctrl-C drops the line, Ctrl-D or quit ends.

Options:
  -f, --file FILE        run the calls in FILE, one a line (- for standard input)
  -m, --module PATH      load the module from PATH (default: next to vyx)
  -q, --quiet            show script output only, not the strings fmt, hex and unhex return
      --raw              pass text bytes unchanged (default: convert between the
                         locale's encoding and the host's GB18030)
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
  Values nest up to 4096 deep. A real beyond the largest double by its last digit
  (1.797693134862316e+308, as the module writes it) reads as the largest double.

Formats: the {fmt} replacement-field language; {:T} shows a real as a date, counting
  days from 1899-12-30. Days after 9999-12-31 show that day with their own time of day.
  A format without values is returned unchanged, braces and all: fmt("{{}}") gives {{}}
  and println("100% {{done}}") prints 100% {{done}}; with values, {{ gives {.

Text: calls are converted from the locale's encoding to the host's GB18030 and output
  back, so hex("中") gives D6D0 under a UTF-8 locale; under C, or with --raw, bytes pass
  as they are and it gives E4B8AD, the UTF-8 bytes.

Examples:
  vyx 'println("{} on {:T}", array(1,2), 44197.5)'
  vyx 'fmt("{:>8.3f}|{:<6}|", 3.14159, "ab")'
  vyx 'vprintln(1, 2L, "three", NIL, (4,5))'
  vyx 'hex("Hello")' 'unhex("48656C6C6F")'
  printf 'println("a")\n# a comment\nprintln("b")\n' | vyx

Exit status:
  0  every call succeeded; print() and vprint() without arguments write nothing and
     succeed, println() and vprintln() write a line feed
  1  a function returned 0, and nothing worse happened: fmt(), hex() and unhex()
     without arguments, or a first argument that is not a string
  2  a syntax error, an unknown function, an exception from the module, a file or
     module that cannot be read, a failed write to standard output, or a bad option
)";

// The module next to vyx (a build tree), else where an installation of vyx puts it.
std::string DefaultModule() {
  // readlink writes no terminating zero, so the string is built from the length it returns; one
  // byte of the buffer is kept spare.
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  // A failed or empty readlink falls back to the bare file name.
  if (n <= 0) return kModuleFile;
  const std::string self(path.data(), static_cast<std::size_t>(n));
  // The folder keeps its trailing '/': "/opt/vyx/bin/vyx" gives "/opt/vyx/bin/". With no '/' at
  // all, rfind gives npos, npos + 1 wraps to 0, and the folder is empty.
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  const std::string next = folder + kModuleFile;
  if (access(next.c_str(), F_OK) == 0) return next;
  // kInstalledModule is relative to the binary's folder. realpath resolves any ".." in it; when it
  // fails, for instance because the file does not exist, the unresolved path is returned so the
  // load error still names where vyx looked.
  const std::string installed = folder + kInstalledModule;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(installed.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : installed;
}

// The vyx version is printed before the module is loaded, so it appears even when loading fails
// and the status is 2.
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

// Relies on Outcome being ordered by severity; std::max compares a scoped enum's underlying
// values, so Worse(Returned0, Error) gives Error.
Outcome Worse(Outcome a, Outcome b) { return std::max(a, b); }

// Runs the calls of a file, or of standard input when path is "-". Reading stops at the
// first write to standard output that fails.
Outcome RunFile(vyx::cli::CallRunner& runner, vyx::cli::TextCodec& codec, const std::string& path) {
  // "-" means standard input, which is neither opened nor closed here.
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? "standard input" : path;
  std::FILE* in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "vyx: %s: %s\n", shown.c_str(), std::strerror(errno));
    return Outcome::Error;
  }
  // Origin uses this name, so messages read "<stdin>:3" or "calls.txt:3".
  const std::string name = standardInput ? "<stdin>" : path;
  vyx::cli::CallLines lines(codec);
  Outcome outcome = Outcome::Ok;
  auto run = [&](const vyx::cli::GatheredCall& call) {
    outcome = Worse(outcome, runner.Run(call.text, {name, call.line}));
  };
  // getline grows its own malloc block; the holder frees it on every way out.
  struct Buffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    ~Buffer() { std::free(data); }
  } buffer;
  // errno is cleared before each getline so that after the loop ferror is paired with getline's
  // errno, not one left behind by running a call.
  errno = 0;
  // number counts every line, skipped ones included, so reported lines match the file. The loop
  // also stops once a write to standard output has failed.
  for (long number = 1; runner.OutputError() == 0; ++number) {
    const ssize_t n = getline(&buffer.data, &buffer.capacity, in);
    // getline gives -1 both at end of file and on a read error; ferror tells them apart after the
    // loop.
    if (n < 0) break;
    std::string_view line(buffer.data, static_cast<std::size_t>(n));
    // Only the '\n' is removed. A '\r' from CRLF files stays in the line; the caret display drops
    // it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Editors that save UTF-8 may start the file with a byte-order mark.
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    // Add may return two calls: one cut off by a new call, then the new call itself.
    for (const auto& call : lines.Add(line, number)) run(call);
    errno = 0;
  }
  const int readError = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  // The unfinished last call is run only while output still works; running it reports what it
  // lacks.
  if (runner.OutputError() == 0) {
    if (const auto unfinished = lines.Finish()) run(*unfinished);
  }
  if (!standardInput) std::fclose(in);
  // A read error is reported after the calls already read have run, and it raises the outcome to
  // Error.
  if (readError != 0) {
    std::fprintf(stderr, "vyx: %s: %s\n", shown.c_str(), std::strerror(readError));
    outcome = Outcome::Error;
  }
  return outcome;
}

// Standard output as it stands at exit: a failed or short write gives status 2 and one
// message, except a closed pipe, which is the reader's choice and stays quiet.
int Finish(int status, int outputError) {
  errno = 0;
  // Closing stdout flushes whatever is still buffered, so a failure that shows only at this point
  // still counts. After an earlier failure the close is skipped.
  if (outputError == 0 && std::fclose(stdout) != 0) outputError = errno != 0 ? errno : EIO;
  if (outputError == 0) return status;
  // EPIPE gets no message but still gives status 2.
  if (outputError != EPIPE) std::fprintf(stderr, "vyx: standard output: %s\n", std::strerror(outputError));
  return static_cast<int>(Outcome::Error);
}

int BadOption(const std::string& message) {
  std::fprintf(stderr, "vyx: %s (try 'vyx --help')\n", message.c_str());
  return static_cast<int>(Outcome::Error);
}

// What went wrong with the option argv[index] that getopt_long refused.
std::string OptionFault(const char* arg, int shortOption, bool missingArgument,
                        const option* options) {
  // A null arg is read as empty and falls through to the short-option message.
  const std::string_view text(arg != nullptr ? arg : "");
  if (text.substr(0, 2) == "--") {
    // The name runs from after "--" up to '=' or the end: "--fail=3" gives "fail". A npos from
    // find makes the count huge, and substr clamps it.
    const std::string_view name = text.substr(2, text.find('=') - 2);
    std::vector<std::string> matches;
    for (const option* o = options; o->name != nullptr; ++o) {
      const std::string_view full(o->name);
      // An exact name means getopt refused a known option, so only its argument can be wrong.
      if (full == name) return missingArgument ? "option '--" + std::string(name) + "' needs an argument"
                                               : "option '--" + std::string(name) + "' takes no argument";
      // Prefixes are collected because getopt_long accepts abbreviations: "--f" matches both file
      // and fail-allocation, so it is reported as ambiguous.
      if (full.substr(0, name.size()) == name) matches.emplace_back(full);
    }
    if (matches.size() > 1) {
      std::string list;
      for (const auto& m : matches) list += (list.empty() ? "--" : ", --") + m;
      return "option '" + std::string(text) + "' is ambiguous: " + list;
    }
    // A lone prefix match missing its argument names the full option: "--fi" gives "option
    // '--file' needs an argument".
    if (matches.size() == 1 && missingArgument) return "option '--" + matches[0] + "' needs an argument";
    return "unknown option '" + std::string(text.substr(0, text.find('='))) + "'";
  }
  const std::string letter(1, static_cast<char>(shortOption));
  return missingArgument ? "option '-" + letter + "' needs an argument"
                         : "unknown option '-" + letter + "'";
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the codec and any mbrtowc or wcwidth call, since all of them read the user's
  // locale.
  std::setlocale(LC_ALL, "");
  std::string modulePath;
  std::vector<std::string> files;
  bool raw = false;
  vyx::cli::RunSettings settings;

  bool version = false;
  // Long-only codes start at 256 so they can never equal a short option's character.
  enum { kRaw = 256, kFailAllocation, kVersion };
  const option options[] = {{"file", required_argument, nullptr, 'f'},
                            {"module", required_argument, nullptr, 'm'},
                            {"quiet", no_argument, nullptr, 'q'},
                            {"raw", no_argument, nullptr, kRaw},
                            {"fail-allocation", required_argument, nullptr, kFailAllocation},
                            {"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, kVersion},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;  // our own messages, which begin with "vyx:"
  // The leading ':' makes getopt_long return ':' for a missing argument instead of '?'.
  // OptionFault relies on this to tell the two faults apart.
  for (int c; (c = getopt_long(argc, argv, ":f:m:qh", options, nullptr)) != -1;) {
    switch (c) {
      case 'f': files.emplace_back(optarg); break;
      case 'm': modulePath = optarg; break;
      case 'q': settings.quiet = true; break;
      case kRaw: raw = true; break;
      case kFailAllocation: {
        const std::string_view count(optarg);
        // Only digits are allowed, so "-1", "+3" and " 5" are refused even though strtoll would
        // accept them.
        const bool digits = !count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos;
        errno = 0;
        settings.failAllocation = digits ? std::strtoll(optarg, nullptr, 10) : -1;
        // ERANGE is set when the count exceeds the largest int64_t.
        if (!digits || errno == ERANGE) {
          return BadOption("--fail-allocation takes a count from 0 to 9223372036854775807, not '" +
                           std::string(count) + "'");
        }
        break;
      }
      case 'h':
        std::fputs(kHelp, stdout);
        // Help exits with 0 unless writing it to stdout already failed.
        return Finish(0, std::ferror(stdout) ? EIO : 0);
      case kVersion: version = true; break;
      default:
        // argv[optind - 1] is the argument getopt_long refused, and optopt holds the short letter.
        return BadOption(OptionFault(argv[optind - 1], optopt, c == ':', options));
    }
  }
  // The default path is only looked up after parsing, so -m takes precedence over it.
  if (modulePath.empty()) modulePath = DefaultModule();
  if (version) {
    // Calls or files beside --version would be silently skipped: refuse them instead.
    if (optind < argc) return BadOption("--version runs no calls, not '" + std::string(argv[optind]) + "'");
    if (!files.empty()) return BadOption("--version reads no file, not '" + files.front() + "'");
    return ShowVersions(modulePath);
  }

  std::unique_ptr<vyx::hostsim::Module> module;
  try {
    module = std::make_unique<vyx::hostsim::Module>(modulePath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vyx: cannot load the module: %s\n", error.what());
    return 2;
  }
  // --raw gives the codec an empty encoding in place of the locale's.
  vyx::cli::TextCodec codec(raw ? std::string() : vyx::cli::TextCodec::LocaleEncoding());
  vyx::cli::CallRunner runner(*module, codec, settings, stdout, stderr);

  Outcome outcome = Outcome::Ok;
  // CALL arguments run first, in order, then each -f file. Both stop as soon as standard output
  // has failed.
  for (int i = optind; i < argc && runner.OutputError() == 0; ++i) {
    outcome = Worse(outcome, runner.Run(argv[i]));
  }
  for (const std::string& file : files) {
    if (runner.OutputError() != 0) break;
    outcome = Worse(outcome, RunFile(runner, codec, file));
  }
  // Only when there are neither calls nor files: a terminal gets the prompt, and anything else is
  // read like a file from standard input.
  if (optind == argc && files.empty()) {
    outcome = isatty(STDIN_FILENO) ? vyx::cli::RunPrompt(runner, codec) : RunFile(runner, codec, "-");
  }
  // The worst outcome becomes the exit status, unless standard output failed, which forces 2.
  return Finish(static_cast<int>(outcome), runner.OutputError());
}
