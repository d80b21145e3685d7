// One call of the command-line host: read it, run it, show what it gave.
#include "cli/call_runner.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <new>
#include <stdexcept>
#include <vector>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>

#include "cli/notation_reader.h"
#include "host/host_services.h"
#include "hostsim/control.h"

namespace vyx::cli {
namespace {

std::string ShownByte(unsigned char b) {
  if (b > 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", b);
  return text;
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Int: return "an integer";
    case ValueKind::Double: return "a real";
    case ValueKind::Table: return "a table";
    case ValueKind::Graph: return "a graph";
    case ValueKind::GraphGroup: return "a graph group";
    case ValueKind::Nil: return "NIL";
    case ValueKind::Binary: return "a binary block";
    case ValueKind::Object: return "an object";
    case ValueKind::Matrix: return "a matrix";
    case ValueKind::Int64: return "a 64-bit integer";
    case ValueKind::ClassFieldRef: return "a class field reference";
    case ValueKind::Self: return "<self>";
    case ValueKind::WideString: return "a wide string (L\"...\")";
    case ValueKind::Closure: return "a closure";
    case ValueKind::FuncPtr: return "a function pointer";
    default: return "a string";
  }
}

std::string FunctionNames(const hostsim::Module& module) {
  std::string names;
  for (const auto& entry : module.Functions()) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

// Bytes of the first `characters` multi-byte characters of line, as far as it goes.
std::size_t BytesOfCharacters(std::string_view line, std::size_t characters) {
  std::mbstate_t state{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < characters && at < line.size(); ++k) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, line.data() + at, line.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      state = {};
      ++at;
    } else {
      at += n;
    }
  }
  return at;
}

// One character of a line as a terminal shows it.
struct Shown {
  std::size_t at = 0, size = 0;
  std::size_t width = 0;
  bool tab = false;
  bool escaped = false;  // shown as \xHH a byte
};

// Each byte of an escaped character takes this many columns: \xHH.
constexpr std::size_t kEscapeColumns = 4;

// Reads the line's characters in the locale's encoding; a byte that starts none is one
// column wide, as terminals draw a replacement for it. Control characters (ESC, C1 CSI
// and the like) would drive the terminal that shows the message, so they are escaped as
// the notation escapes them; so is a lone byte 0x80 to 0x9F, a C1 control to a terminal
// of 8-bit characters. A tab stays, for the caret line copies it.
class ShownCharacters {
 public:
  explicit ShownCharacters(std::string_view line, std::size_t from = 0) : line_(line), at_(from) {}
  bool Next(Shown& c) {
    if (at_ >= line_.size()) return false;
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, line_.data() + at_, line_.size() - at_, &state_);
    const auto first = static_cast<unsigned char>(line_[at_]);
    c = Shown{at_, 1, 1, first == '\t', false};
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      state_ = {};
      c.escaped = first < 0x20 ? first != '\t' : (first == 0x7F || (first >= 0x80 && first < 0xA0));
    } else if (wc != L'\t') {
      c.size = n;
      c.escaped = std::iswcntrl(static_cast<std::wint_t>(wc)) != 0;
      const int width = ::wcwidth(wc);
      c.width = width < 0 ? 1 : static_cast<std::size_t>(width);
    }
    if (c.escaped) c.width = kEscapeColumns * c.size;
    at_ += c.size;
    return true;
  }

 private:
  std::string_view line_;
  std::size_t at_;
  std::mbstate_t state_{};
};

// The window of a long line shown around the caret: this many columns in all, about
// half of them before the caret when the line goes on after it.
constexpr std::size_t kWindowColumns = 80;
constexpr std::size_t kColumnsBefore = 40;
// Zero-width characters take no column; this many of them still end a window.
constexpr std::size_t kMostCharacters = 2 * kWindowColumns;

// Fills lineText and marker with the window of line around byte offset caretAt.
void ShowWindow(std::string_view line, std::size_t caretAt, Caret& caret) {
  // Up to a window's worth of characters before the caret and after it; a line of
  // megabytes is read once and never held whole.
  std::deque<Shown> before;
  std::size_t beforeWidth = 0;
  bool moreBefore = false;
  ShownCharacters characters(line);
  Shown c;
  while (characters.Next(c)) {
    if (c.at >= caretAt) break;
    before.push_back(c);
    beforeWidth += c.width;
    while (beforeWidth > kWindowColumns || before.size() > kMostCharacters) {
      beforeWidth -= before.front().width;
      before.pop_front();
      moreBefore = true;
    }
    c = Shown{};
  }
  std::vector<Shown> after;
  std::size_t afterWidth = 0;
  bool moreAfter = false;
  for (bool have = c.size != 0; have; have = characters.Next(c)) {
    if (afterWidth + c.width > kWindowColumns || after.size() == kMostCharacters) {
      moreAfter = true;
      break;
    }
    after.push_back(c);
    afterWidth += c.width;
  }
  // Room the end of the line leaves goes to what stands before the caret.
  const std::size_t wantBefore =
      moreAfter ? kColumnsBefore : kWindowColumns - std::min(afterWidth, kColumnsBefore);
  std::size_t keepBefore = 0, keptWidth = 0;
  while (keepBefore < before.size() &&
         keptWidth + before[before.size() - 1 - keepBefore].width <= wantBefore) {
    keptWidth += before[before.size() - 1 - keepBefore].width;
    ++keepBefore;
  }
  moreBefore = moreBefore || keepBefore < before.size();
  std::size_t keepAfter = 0, afterKept = 0;
  while (keepAfter < after.size() && keptWidth + afterKept + after[keepAfter].width <= kWindowColumns) {
    afterKept += after[keepAfter].width;
    ++keepAfter;
  }
  moreAfter = moreAfter || keepAfter < after.size();

  caret.lineText = moreBefore ? "..." : "";
  auto show = [&](const Shown& k) {
    if (!k.escaped) {
      caret.lineText += line.substr(k.at, k.size);
      return;
    }
    for (std::size_t i = 0; i < k.size; ++i) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(line[k.at + i]));
      caret.lineText += escape;
    }
  };
  for (std::size_t i = before.size() - keepBefore; i < before.size(); ++i) show(before[i]);
  for (std::size_t i = 0; i < keepAfter; ++i) show(after[i]);
  if (moreAfter) caret.lineText += "...";
  caret.marker = moreBefore ? "   " : "";
  for (std::size_t i = before.size() - keepBefore; i < before.size(); ++i) {
    caret.marker += before[i].tab ? std::string(1, '\t') : std::string(before[i].width, ' ');
  }
  caret.marker += '^';
}

}  // namespace

std::string DescribeCharacter(std::string_view typed) {
  char text[32];
  if (typed.empty()) return "nothing";
  const auto first = static_cast<unsigned char>(typed[0]);
  if (typed.size() == 1 && first > 0x20 && first < 0x7F) return "'" + std::string(typed) + "'";
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = typed.size() > 1 ? std::mbrtowc(&wc, typed.data(), typed.size(), &state) : 0;
  if (n == typed.size()) {
    if (::wcwidth(wc) > 0) return "'" + std::string(typed) + "'";
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(wc));
    return text;
  }
  std::snprintf(text, sizeof text, "byte 0x%02X", first);
  return text;
}

Caret PlaceCaret(std::string_view text, std::string_view hostText, std::size_t hostOffset,
                 bool converted) {
  if (hostOffset > hostText.size()) hostOffset = hostText.size();
  Caret caret;
  const std::string_view before = hostText.substr(0, hostOffset);
  const std::size_t hostLineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  for (char c : before) caret.line += c == '\n' ? 1 : 0;
  // Line feeds survive every conversion, so line n of the host text is line n as typed.
  std::size_t lineStart = 0;
  for (std::size_t n = 1; n < caret.line; ++n) lineStart = text.find('\n', lineStart) + 1;
  std::string_view line = text.substr(lineStart);
  line = line.substr(0, line.find('\n'));
  const std::string_view hostPart = hostText.substr(hostLineStart, hostOffset - hostLineStart);
  std::size_t bytes = hostPart.size();
  caret.column = hostPart.size() + 1;
  if (converted) {
    const std::size_t characters = Gb18030Characters(hostPart);
    caret.column = characters + 1;
    bytes = BytesOfCharacters(line, characters);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ShowWindow(line, bytes, caret);
  return caret;
}

std::string DescribeException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (int code) {
    if (code == 255) return "host memory exhausted (the module threw 255)";
    return "the module threw the integer " + std::to_string(code);
  } catch (const boost::algorithm::non_hex_input& e) {
    const char* bad = boost::get_error_info<boost::algorithm::bad_char>(e);
    return "not a hexadecimal digit: " +
           (bad != nullptr ? ShownByte(static_cast<unsigned char>(*bad)) : std::string("?"));
  } catch (const boost::algorithm::not_enough_input&) {
    return "the hexadecimal digits end inside a pair";
  } catch (const boost::algorithm::hex_decode_error&) {
    return "hexadecimal decoding failed";
  } catch (const std::length_error& e) {
    return std::string("text too long for the host (") + e.what() + ")";
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  } catch (...) {
    return "unknown exception";
  }
}

CallRunner::CallRunner(const hostsim::Module& module, TextCodec& codec, RunSettings settings,
                       std::FILE* out, std::FILE* err)
    : module_(module), codec_(codec), settings_(settings), out_(out), err_(err) {}

void CallRunner::Report(const std::string& where, const std::string& message) {
  Flush();  // what the call wrote comes before what went wrong
  std::fprintf(err_, "vyx: %s%s%s\n", where.c_str(), where.empty() ? "" : ": ", message.c_str());
  std::fflush(err_);
}

void CallRunner::ShowAt(const Origin& origin, std::string_view text,
                        const std::string& hostText, std::size_t offset, const char* what,
                        const std::string& message) {
  const Caret caret = PlaceCaret(text, hostText, offset, codec_.Converts());
  std::string where, at = "column ";
  if (!origin.name.empty()) {
    // A call of several lines in a file: the file's line of the fault.
    where = origin.name + ":" + std::to_string(origin.line + static_cast<long>(caret.line) - 1);
  } else if (text.find('\n') != std::string_view::npos) {
    at = "line " + std::to_string(caret.line) + ", column ";
  }
  Report(where, what + (" at " + at) + std::to_string(caret.column) + ": " + message);
  std::fprintf(err_, "  %s\n  %s\n", caret.lineText.c_str(), caret.marker.c_str());
  std::fflush(err_);
}

void CallRunner::WriteOut(std::string_view hostText) {
  const std::string text = codec_.FromHost(hostText);
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() && outputError_ == 0) {
    outputError_ = errno != 0 ? errno : EIO;
  }
}

void CallRunner::Flush() {
  errno = 0;
  if ((std::fflush(out_) != 0 || std::ferror(out_)) && outputError_ == 0) {
    outputError_ = errno != 0 ? errno : EIO;
  }
}

std::string CallRunner::Typed(std::string_view hostText, std::size_t offset) {
  const std::string_view rest = hostText.substr(std::min(offset, hostText.size()));
  if (codec_.Converts()) return DescribeCharacter(codec_.FromHost(rest.substr(0, Gb18030Length(rest))));
  std::mbstate_t state{};
  std::size_t n = std::mbrlen(rest.data(), rest.size(), &state);
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) n = 1;
  return DescribeCharacter(rest.substr(0, n));
}

// The module decodes up to the text's first zero byte and fails at the first character
// that is no digit, or else on an odd count.
std::string CallRunner::DescribeHexError(std::exception_ptr error, const ValueCell& digits) {
  const char* text = KindOf(digits) == ValueKind::String || KindOf(digits) == ValueKind::BoxedString
                         ? VYX_AsString(&digits)
                         : nullptr;
  if (text == nullptr) return {};
  const std::string_view all(text);
  try {
    std::rethrow_exception(error);
  } catch (const boost::algorithm::non_hex_input&) {
    const std::size_t bad = all.find_first_not_of("0123456789abcdefABCDEF");
    if (bad == std::string_view::npos) return {};
    const std::size_t position =
        (codec_.Converts() ? Gb18030Characters(all.substr(0, bad)) : bad) + 1;
    return "character " + std::to_string(position) + " is not a hexadecimal digit: " +
           Typed(all, bad);
  } catch (const boost::algorithm::not_enough_input&) {
    // Only an odd count ends inside a pair, so 1 is the one singular.
    return all.size() == 1 ? "the 1 hexadecimal digit ends inside a pair"
                           : "the " + std::to_string(all.size()) + " hexadecimal digits end inside a pair";
  } catch (...) {
  }
  return {};
}

Outcome CallRunner::Run(std::string_view text, const Origin& origin) {
  const std::string where =
      origin.name.empty() ? std::string() : origin.name + ":" + std::to_string(origin.line);
  const std::string hostText = codec_.ToHost(text);
  hostsim::Host host;
  CallText call;
  try {
    call = ReadCall(hostText, host);
  } catch (const SyntaxError& e) {
    ShowAt(origin, text, hostText, e.offset(), "syntax error",
           e.Message([&](std::size_t at) { return Typed(hostText, at); }));
    return Outcome::Error;
  }
  if (module_.Find(call.name) == nullptr) {
    ShowAt(origin, text, hostText, call.nameOffset, "unknown function",
           "'" + (call.name.size() > 40 ? call.name.substr(0, 40) + "..." : call.name) +
               "' (the module has " + FunctionNames(module_) + ")");
    return Outcome::Error;
  }

  // Script output goes out as the module flushes it, whole texts converted at once.
  std::string pending;
  hostsim::OutputCapture capture([&](const hostsim::OutputEvent& event) {
    pending += event.text;
    if (event.flush) {
      WriteOut(pending);
      pending.clear();
      Flush();
    }
  });
  hostsim::CallResult result;
  std::exception_ptr error;
  const std::uint64_t allocationsBefore = hostsim::Allocator().allocations;
  hostsim::FailAllocation(settings_.failAllocation);
  try {
    result = module_.Call(host, call.name, call.arguments);
  } catch (...) {
    error = std::current_exception();
  }
  hostsim::FailAllocation(-1);
  const std::uint64_t allocations = hostsim::Allocator().allocations - allocationsBefore;
  WriteOut(pending);

  if (settings_.failAllocation >= 0 &&
      allocations <= static_cast<std::uint64_t>(settings_.failAllocation)) {
    Report(where, call.name + ": --fail-allocation " + std::to_string(settings_.failAllocation) +
                      " failed nothing: the call made only " + std::to_string(allocations) +
                      (allocations == 1 ? " host allocation" : " host allocations"));
  }
  if (error) {
    std::string why;
    if (!call.arguments.empty()) why = DescribeHexError(error, call.arguments[0]);
    Report(where, call.name + ": " + (why.empty() ? DescribeException(error) : why));
    return Outcome::Error;
  }
  if (result.code == 0) {
    const std::string why =
        call.arguments.empty()
            ? "called without arguments"
            : KindOf(call.arguments[0]) == ValueKind::String
                  ? "returned 0"
                  : std::string("the first argument is ") + KindName(KindOf(call.arguments[0])) +
                        ", not a string";
    Report(where, call.name + " failed: " + why);
    return Outcome::Returned0;
  }
  if (!settings_.quiet && result.stored() && KindOf(result.result) == ValueKind::String) {
    WriteOut(hostsim::Host::Text(result.result) + '\n');
  }
  Flush();
  return Outcome::Ok;
}

}  // namespace vyx::cli
