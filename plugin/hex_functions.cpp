// hex and unhex: a string's bytes and upper-case hexadecimal digits.
#include <cstring>
#include <iterator>
#include <string>

#include <boost/algorithm/hex.hpp>

#include "plugin/script_functions.h"

namespace vyx::plugin {
namespace {

const char* AsText(const ValueCell& cell) {
  const char* text = VYX_AsString(&cell);
  return text != nullptr ? text : "";
}

}  // namespace

std::int32_t hex(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  const char* text = AsText(arguments[0]);
  const std::size_t n = std::strlen(text);
  std::string digits(2 * n, '\0');
  boost::algorithm::hex(text, text + n, digits.begin());
  VYX_SetString(context, result, digits.c_str());
  return 1;
}

// Decoding errors leave as Boost's exceptions (non_hex_input carrying the character,
// not_enough_input), with nothing stored.
std::int32_t unhex(HostContext context, ValueCell* arguments, std::int32_t count,
                   ValueCell* result) {
  if (count < 1 || !VYX_StringCheckAll(&arguments[0])) return 0;
  const char* text = AsText(arguments[0]);
  const std::size_t n = std::strlen(text);
  std::string bytes;
  bytes.reserve(n / 2);
  boost::algorithm::unhex(text, text + n, std::back_inserter(bytes));
  // The store reads up to the first zero byte, so a decoded zero ends the value.
  VYX_SetString(context, result, bytes.c_str());
  return 1;
}

}  // namespace vyx::plugin
