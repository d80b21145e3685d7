// One call of the command-line host: read it, run it, show what it gave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "cli/text_encoding.h"
#include "hostsim/module.h"

namespace vyx::cli {

// Ordered by severity: a run reports the worst outcome of its calls as its exit status.
enum class Outcome { Ok = 0, Returned0 = 1, Error = 2 };

struct RunSettings {
  bool quiet = false;                // script output only, no returned strings
  std::int64_t failAllocation = -1;  // fail this host allocation of each call (0: the first)
};

class CallRunner {
 public:
  CallRunner(const hostsim::Module& module, TextCodec& codec, RunSettings settings,
             std::FILE* out, std::FILE* err);

  // text is one call in the terminal's encoding; where ("calls.txt:3") prefixes messages.
  Outcome Run(std::string_view text, const std::string& where = {});

 private:
  void Report(const std::string& where, const std::string& message);
  void ShowAt(const std::string& where, std::string_view text, const std::string& hostText,
              std::size_t offset, const char* what, const std::string& message);
  void WriteOut(std::string_view hostText);

  const hostsim::Module& module_;
  TextCodec& codec_;
  RunSettings settings_;
  std::FILE* out_;
  std::FILE* err_;
};

// The one-line description of an exception that left a script function.
std::string DescribeException(std::exception_ptr error);

// What a reader sees before the caret: the column (1-based, in characters of the line
// as typed) and the caret line, blanks and tabs up to the mark, then '^'.
struct Caret {
  std::size_t line = 1;
  std::size_t column = 1;
  std::string lineText;
  std::string marker;
};
// hostOffset is a byte offset into hostText; text is what was typed, hostText the same
// after conversion (or the same bytes when nothing converts).
Caret PlaceCaret(std::string_view text, std::string_view hostText, std::size_t hostOffset,
                 bool converted);

}  // namespace vyx::cli
