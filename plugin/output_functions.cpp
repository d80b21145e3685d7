// fmt, print, println, vprint and vprintln.
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "format/format_driver.h"
#include "host/text_limit.h"
#include "plugin/script_functions.h"

namespace vyx::plugin {
namespace {

// A longer text must not reach the host wrapped.
std::int32_t HostLength(std::size_t length) {
  if (length > kMaxTextLength) {
    throw std::length_error("text longer than a host length can count");
  }
  return static_cast<std::int32_t>(length);
}

// The whole text goes to the host in one write and one flush.
void WriteAndFlush(const FormattedText& text) {
  VyxCgiWrite(text.data(), HostLength(text.size()));
  VyxCgiWrite(nullptr, 0);
}

const char* FormatText(const ValueCell& cell) {
  const char* format = VYX_AsString(&cell);
  return format != nullptr ? format : "";
}

// Formats the first cell's text with the rest; false when the host rejects the first cell.
bool FormatArguments(const ValueCell* arguments, std::int32_t count, FormattedText& text) {
  if (!VYX_StringCheckCompatible(&arguments[0])) return false;
  FormatCells(FormatText(arguments[0]), arguments + 1, count - 1, text);
  return true;
}

// Each value on its own under "{}", so braces inside strings come out as they are.
void JoinValues(const ValueCell* arguments, std::int32_t count, FormattedText& text) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(' ');
    FormatCells("{}", arguments + i, 1, text);
  }
}

}  // namespace

std::int32_t fmt(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result) {
  if (count < 1) return 0;
  if (!VYX_StringCheckCompatible(&arguments[0])) return 0;
  const char* format = FormatText(arguments[0]);
  // A lone rendered value goes to the host from its block, without a copy: large tables.
  std::size_t length = 0;
  if (const HostBlock block = PlainNotation(format, arguments + 1, count - 1, &length)) {
    VYX_SetStringEx(context, result, block.get(), HostLength(length));
    return 1;
  }
  // Each call's text starts on a cache line, as the format writer's field texts do: left
  // to where the stack falls, a call with specs took 0.84 or 1.04 of native {fmt} from
  // one process to the next.
  alignas(64) FormattedText text;
  FormatCells(format, arguments + 1, count - 1, text);
  VYX_SetStringEx(context, result, text.data(), HostLength(text.size()));
  return 1;
}

std::int32_t print(HostContext, ValueCell* arguments, std::int32_t count, ValueCell*) {
  if (count < 1) return 1;
  alignas(64) FormattedText text;
  if (!FormatArguments(arguments, count, text)) return 0;
  WriteAndFlush(text);
  return 1;
}

std::int32_t println(HostContext, ValueCell* arguments, std::int32_t count, ValueCell*) {
  alignas(64) FormattedText text;
  if (count >= 1 && !FormatArguments(arguments, count, text)) return 0;
  text.push_back('\n');
  WriteAndFlush(text);
  return 1;
}

std::int32_t vprint(HostContext, ValueCell* arguments, std::int32_t count, ValueCell*) {
  if (count < 1) return 1;
  alignas(64) FormattedText text;
  JoinValues(arguments, count, text);
  WriteAndFlush(text);
  return 1;
}

std::int32_t vprintln(HostContext, ValueCell* arguments, std::int32_t count, ValueCell*) {
  alignas(64) FormattedText text;
  JoinValues(arguments, count, text);
  text.push_back('\n');
  WriteAndFlush(text);
  return 1;
}

}  // namespace vyx::plugin
