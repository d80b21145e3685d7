// Lines of a file or of the prompt gathered into whole calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/text_encoding.h"

namespace vyx::cli {

struct GatheredCall {
  std::string text;  // its lines joined by line feeds
  long line = 0;     // the number of its first line
};

// A line that ends inside an unfinished call (a parenthesis or a field reference left
// open) goes on with the next line, as the notation of a matrix does. Blank lines and
// lines starting with '#' are skipped between calls and are blank inside one. A call
// that never closes ends where a line begins with another call, so one missing ')'
// costs one call, not the rest of the file.
class CallLines {
 public:
  explicit CallLines(TextCodec& codec) : codec_(codec) {}

  // Takes line `number` (without its line feed) and returns the calls it completes, in
  // order: none while a call goes on, at most two when it cut off an unfinished one.
  std::vector<GatheredCall> Add(std::string_view line, long number);
  // True while lines of an unfinished call wait for the rest.
  bool Pending() const { return !pending_.text.empty(); }
  // The unfinished call at the end of the input, if any: running it reports what it lacks.
  std::optional<GatheredCall> Finish();
  void Discard();

 private:
  GatheredCall pending_;
  long depth_ = 0;
  TextCodec& codec_;
};

// True for a line with nothing to run: blanks only, or a '#' comment.
bool SkippedLine(std::string_view line);

}  // namespace vyx::cli
