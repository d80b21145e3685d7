// The peers the module is measured against, and the data both sides write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vyx::bench {

// A plain lookup-table hexadecimal codec: one table entry per byte value.
struct LutHex {
  std::array<std::array<char, 2>, 256> encode{};
  std::array<signed char, 256> decode{};
  LutHex() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) encode[b] = {kDigits[b >> 4], kDigits[b & 15]};
    decode.fill(-1);
    for (int d = 0; d < 10; ++d) decode['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      decode['A' + d] = decode['a' + d] = static_cast<signed char>(10 + d);
    }
  }
  std::string Hex(std::string_view bytes) const {
    std::string out(2 * bytes.size(), '\0');
    char* p = out.data();
    for (unsigned char b : bytes) {
      *p++ = encode[b][0];
      *p++ = encode[b][1];
    }
    return out;
  }
  // Empty on a bad digit or an odd count.
  std::string Unhex(std::string_view digits) const {
    if (digits.size() % 2 != 0) return {};
    std::string out(digits.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int hi = decode[static_cast<unsigned char>(digits[2 * i])];
      const int lo = decode[static_cast<unsigned char>(digits[2 * i + 1])];
      if ((hi | lo) < 0) return {};
      out[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
  }
};

// RapidJSON's Writer over the values a table holds, as a JSON array: the notation's
// peer. Returns the text's length; the buffer starts empty, as the module's does.
template <typename T>
std::size_t JsonArray(const std::vector<T>& values) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const T& v : values) {
    if constexpr (std::is_same_v<T, std::string>) {
      writer.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    } else if constexpr (std::is_same_v<T, double>) {
      writer.Double(v);
    } else {
      writer.Int(v);
    }
  }
  writer.EndArray();
  return buffer.GetSize();
}

}  // namespace vyx::bench
