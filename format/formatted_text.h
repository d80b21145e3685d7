// The buffer a call formats into: it never holds more than a host length can count.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "host/text_limit.h"

namespace vyx {

// Blocks of at most kMaxTextLength bytes. The library grows its buffer no further than
// max_size() unless the text itself needs more, and then the request fails at once.
struct TextAllocator {
  using value_type = char;
  std::size_t max_size() const noexcept { return kMaxTextLength; }
  char* allocate(std::size_t n) {
    if (n > kMaxTextLength) throw std::length_error("text longer than a host length can count");
    return std::allocator<char>().allocate(n);
  }
  void deallocate(char* p, std::size_t n) noexcept { std::allocator<char>().deallocate(p, n); }
  bool operator==(const TextAllocator&) const noexcept { return true; }
  bool operator!=(const TextAllocator&) const noexcept { return false; }
};

using FormattedText = fmt::basic_memory_buffer<char, fmt::inline_buffer_size, TextAllocator>;

}  // namespace vyx
