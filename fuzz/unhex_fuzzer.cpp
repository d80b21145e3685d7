// unhex of arbitrary text against a plain decoder, and hex followed by unhex.
#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostsim/host.h"
#include "plugin/script_functions.h"

namespace {

using vyx::ValueCell;
using vyx::hostsim::Host;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Fault { None, BadChar, OddLength };

// Pairs read in order; the first fault met ends the decoding.
Fault Decode(const std::string& text, std::string& bytes, char& bad) {
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = DigitValue(text[i]);
    if (high < 0) {
      bad = text[i];
      return Fault::BadChar;
    }
    if (i + 1 == text.size()) return Fault::OddLength;
    const int low = DigitValue(text[i + 1]);
    if (low < 0) {
      bad = text[i + 1];
      return Fault::BadChar;
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return Fault::None;
}

std::string Call(decltype(&vyx::plugin::hex) function, Host& host, const std::string& text) {
  ValueCell argument = host.Str(text);
  ValueCell result = Host::Nil();
  if (function(&host, &argument, 1, &result) != 1) std::abort();
  return Host::Text(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The host string keeps every byte, zero bytes included, and its length counts them all;
  // the module reads the text only up to the first zero byte.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.substr(0, input.find('\0'));
  Host host;

  std::string expected;
  char bad = 0;
  const Fault fault = Decode(text, expected, bad);
  try {
    const std::string decoded = Call(&vyx::plugin::unhex, host, input);
    // The store ends the value at the first decoded zero byte.
    if (fault != Fault::None || decoded != expected.substr(0, expected.find('\0'))) std::abort();
  } catch (const boost::algorithm::non_hex_input& error) {
    const char* carried = boost::get_error_info<boost::algorithm::bad_char>(error);
    if (fault != Fault::BadChar || carried == nullptr || *carried != bad) std::abort();
  } catch (const boost::algorithm::not_enough_input&) {
    if (fault != Fault::OddLength) std::abort();
  }

  const std::string digits = Call(&vyx::plugin::hex, host, input);
  if (digits.size() != 2 * text.size()) std::abort();
  if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) std::abort();
  if (Call(&vyx::plugin::unhex, host, digits) != text) std::abort();
  return 0;
}
