// Lines of a file or of the prompt gathered into whole calls.
#include "cli/call_lines.h"

namespace vyx::cli {
namespace {

constexpr bool IsBlank(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\v' || b == '\f';
}
constexpr bool IsNameChar(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || (b >= '0' && b <= '9');
}

struct LineScan {
  long depth = 0;         // parentheses and field references opened less those closed
  bool inString = false;  // the line ends inside a string literal
};

// Scans host text as the reader would, strings aside: a GB18030 character inside a string
// takes its second byte with it, so a 0x5C there escapes nothing.
LineScan Scan(std::string_view text) {
  constexpr std::string_view kFieldRef = "<ClassFieldRef:";
  LineScan scan;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (scan.inString) {
      if (b == '\\') {
        ++i;
      } else if (b == '"') {
        scan.inString = false;
      } else if (b >= 0x81) {
        i += Gb18030Length(text.substr(i)) - 1;
      }
      continue;
    }
    if (b == '"') {
      scan.inString = true;
    } else if (b == '(') {
      ++scan.depth;
    } else if (b == ')') {
      --scan.depth;
    } else if (b == '<' && text.substr(i, kFieldRef.size()) == kFieldRef) {
      ++scan.depth;
      i += kFieldRef.size() - 1;
    } else if (b == '/' && i + 1 < text.size() && text[i + 1] == '>') {
      --scan.depth;
      ++i;
    }
  }
  return scan;
}

// Whether a line begins as a call does: a name that no value has, then '('.
bool StartsCall(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(static_cast<unsigned char>(line[i]))) ++i;
  const std::size_t start = i;
  while (i < line.size() && IsNameChar(static_cast<unsigned char>(line[i]))) ++i;
  const std::string_view name = line.substr(start, i - start);
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (std::string_view value : {"array", "binary", "encodeGraph", "encodeGraphGroup",
                                 "CreateMatrix", "NIL", "NAN", "INF", "L"}) {
    if (name == value) return false;
  }
  while (i < line.size() && IsBlank(static_cast<unsigned char>(line[i]))) ++i;
  return i < line.size() && line[i] == '(';
}

}  // namespace

bool SkippedLine(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r\n\v\f");
  return first == std::string_view::npos || line[first] == '#';
}

std::vector<GatheredCall> CallLines::Add(std::string_view line, long number) {
  std::vector<GatheredCall> calls;
  if (Pending()) {
    if (SkippedLine(line)) {
      pending_.text += '\n';  // kept as a blank line, so line numbers still count
      return calls;
    }
    if (!StartsCall(line)) {
      pending_.text += '\n';
      pending_.text += line;
    } else {
      calls.push_back(pending_);
      Discard();
    }
  }
  if (!Pending()) {
    if (SkippedLine(line)) return calls;
    pending_ = GatheredCall{std::string(line), number};
    depth_ = 0;
  }
  const LineScan scan = Scan(codec_.ToHost(line));
  depth_ += scan.depth;
  // A string is written on one line, so a line that ends inside one is not continued.
  if (depth_ <= 0 || scan.inString) {
    calls.push_back(pending_);
    Discard();
  }
  return calls;
}

std::optional<GatheredCall> CallLines::Finish() {
  if (!Pending()) return std::nullopt;
  GatheredCall call = pending_;
  Discard();
  return call;
}

void CallLines::Discard() {
  pending_ = GatheredCall{};
  depth_ = 0;
}

}  // namespace vyx::cli
