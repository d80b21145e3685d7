// One call of the command-line host: read it, run it, show what it gave.
#include "cli/call_runner.h"

#include <cwchar>
#include <new>
#include <stdexcept>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>

#include "cli/notation_reader.h"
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

// Blanks as wide as line[0, bytes) shows, tabs kept, so '^' lands under the mark.
std::string Marker(std::string_view line, std::size_t bytes) {
  std::mbstate_t state{};
  std::string marker;
  std::size_t at = 0;
  while (at < bytes && at < line.size()) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, line.data() + at, line.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      state = {};
      marker += line[at] == '\t' ? '\t' : ' ';
      ++at;
      continue;
    }
    at += n;
    if (wc == L'\t') {
      marker += '\t';
    } else {
      const int width = ::wcwidth(wc);
      marker.append(static_cast<std::size_t>(width < 0 ? 1 : width), ' ');
    }
  }
  return marker + '^';
}

}  // namespace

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
  caret.marker = Marker(line, bytes);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  caret.lineText = std::string(line);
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
  std::fflush(out_);  // what the call wrote comes before what went wrong
  std::fprintf(err_, "vyx: %s%s%s\n", where.c_str(), where.empty() ? "" : ": ", message.c_str());
  std::fflush(err_);
}

void CallRunner::ShowAt(const std::string& where, std::string_view text,
                        const std::string& hostText, std::size_t offset, const char* what,
                        const std::string& message) {
  const Caret caret = PlaceCaret(text, hostText, offset, codec_.Converts());
  const bool lines = text.find('\n') != std::string_view::npos;
  const std::string at = lines ? "line " + std::to_string(caret.line) + ", column " : "column ";
  Report(where, what + (" at " + at) + std::to_string(caret.column) + ": " + message);
  std::fprintf(err_, "  %s\n  %s\n", caret.lineText.c_str(), caret.marker.c_str());
  std::fflush(err_);
}

void CallRunner::WriteOut(std::string_view hostText) {
  const std::string text = codec_.FromHost(hostText);
  std::fwrite(text.data(), 1, text.size(), out_);
}

Outcome CallRunner::Run(std::string_view text, const std::string& where) {
  std::string hostText;
  try {
    hostText = codec_.ToHost(text);
  } catch (const EncodingError& e) {
    const Caret caret = PlaceCaret(text, text, e.offset(), false);
    Report(where, e.what());
    std::fprintf(err_, "  %s\n  %s\n", caret.lineText.c_str(), caret.marker.c_str());
    return Outcome::Error;
  }
  hostsim::Host host;
  CallText call;
  try {
    call = ReadCall(hostText, host);
  } catch (const SyntaxError& e) {
    ShowAt(where, text, hostText, e.offset(), "syntax error", e.what());
    return Outcome::Error;
  }
  if (module_.Find(call.name) == nullptr) {
    ShowAt(where, text, hostText, call.nameOffset, "unknown function",
           "'" + call.name + "' (the module has " + FunctionNames(module_) + ")");
    return Outcome::Error;
  }

  // Script output goes out as the module flushes it, whole texts converted at once.
  std::string pending;
  hostsim::OutputCapture capture([&](const hostsim::OutputEvent& event) {
    pending += event.text;
    if (event.flush) {
      WriteOut(pending);
      pending.clear();
      std::fflush(out_);
    }
  });
  hostsim::CallResult result;
  std::exception_ptr error;
  hostsim::FailAllocation(settings_.failAllocation);
  try {
    result = module_.Call(host, call.name, call.arguments);
  } catch (...) {
    error = std::current_exception();
  }
  hostsim::FailAllocation(-1);
  WriteOut(pending);

  if (error) {
    Report(where, call.name + ": " + DescribeException(error));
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
    WriteOut(hostsim::Host::Text(result.result));
    std::fputc('\n', out_);
  }
  std::fflush(out_);
  return Outcome::Ok;
}

}  // namespace vyx::cli
