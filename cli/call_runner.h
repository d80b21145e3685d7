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

// Where a call came from, for messages: a file's name and the line the call starts on
// ("calls.txt:3"), or nothing for a call given whole.
struct Origin {
  std::string name;
  long line = 0;
};

class CallRunner {
 public:
  CallRunner(const hostsim::Module& module, TextCodec& codec, RunSettings settings,
             std::FILE* out, std::FILE* err);

  // text is one call in the terminal's encoding.
  Outcome Run(std::string_view text, const Origin& origin = {});

  // The errno of the first write or flush of out that failed; 0 while all went out.
  int OutputError() const { return outputError_; }

 private:
  void Report(const std::string& where, const std::string& message);
  void ShowAt(const Origin& origin, std::string_view text, const std::string& hostText,
              std::size_t offset, const char* what, const std::string& message);
  void WriteOut(std::string_view hostText);
  void Flush();
  // The character of host text at offset as it was typed, quoted for a message.
  std::string Typed(std::string_view hostText, std::size_t offset);
  std::string DescribeHexError(std::exception_ptr error, const ValueCell& digits);

  const hostsim::Module& module_;
  TextCodec& codec_;
  RunSettings settings_;
  std::FILE* out_;
  std::FILE* err_;
  int outputError_ = 0;
};

// The one-line description of an exception that left a script function.
std::string DescribeException(std::exception_ptr error);

// A character for a message: 'c' when it prints, U+XXXX when it is a character that does
// not, the first byte in hexadecimal when it is no character of the locale.
std::string DescribeCharacter(std::string_view typed);

// What a reader sees before the caret: the line and column (1-based, in characters of
// the line as typed), a window of about 80 columns of the line around the column ("..."
// where cut), and the caret line, blanks and tabs up to the mark, then '^'.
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
