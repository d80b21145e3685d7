// A set of ASCII characters, tested with a mask instead of a scan of its string: the
// reader and the writer ask about a spec's type letters on every field.
#pragma once

#include <cstdint>

namespace vyx {

class CharSet {
 public:
  constexpr explicit CharSet(const char* members) {
    for (; *members != 0; ++members) {
      const auto c = static_cast<unsigned char>(*members);
      bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }
  // The zero byte (no type) is in no set.
  constexpr bool Has(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && ((bits_[u >> 6] >> (u & 63)) & 1) != 0;
  }

 private:
  std::uint64_t bits_[2] = {0, 0};
};

}  // namespace vyx
