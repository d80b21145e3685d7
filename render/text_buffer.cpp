// Growable byte buffer in host memory.
#include "render/text_buffer.h"

#include <stdexcept>

namespace vyx {

void TextBuffer::Grow(std::uint64_t n) {
  // Compared as differences: length_ + n could wrap for an n near 2^64.
  if (n > capacity_ - length_) {
    // The block may hold one byte more than the longest text: its terminating zero. With
    // capacities of 256 * 2^k the largest block is then 2^31 bytes.
    if (n > kMaxTextLength + 1 - length_) {
      throw std::length_error("text longer than a host length can count");
    }
    const std::uint64_t need = length_ + n;
    std::uint64_t grown = capacity_ == 0 ? 256 : capacity_;
    while (grown < need) grown *= 2;
    capacity_ = grown;
    // When a grow fails the host has already released the old block.
    data_ = static_cast<char*>(VYX_ReallocNoLeak(data_, capacity_));
  }
  if (data_ == nullptr) throw kHostOutOfMemory;
}

HostBlock TextBuffer::TakeBlock() {
  // Writes in place may fill a block of 2^31 bytes; the zero needs one of them.
  if (length_ > kMaxTextLength) throw std::length_error("text longer than a host length can count");
  Reserve(1);
  data_[length_] = '\0';
  HostBlock block(data_);
  data_ = nullptr;
  length_ = capacity_ = 0;
  return block;
}

void TextBuffer::Release() {
  if (data_ != nullptr) VYX_Free(data_);
  data_ = nullptr;
  length_ = capacity_ = 0;
}

}  // namespace vyx
