// Growable byte buffer in host memory.
#include "render/text_buffer.h"

namespace vyx {

void TextBuffer::Grow(std::uint64_t n) {
  const std::uint64_t need = length_ + n;
  if (need > capacity_) {
    // No host can give more than half the address space; doubling past it would wrap.
    if (need < length_ || need > (std::uint64_t{1} << 62)) throw kHostOutOfMemory;
    std::uint64_t grown = capacity_ == 0 ? 256 : capacity_;
    while (grown < need) grown *= 2;
    capacity_ = grown;
    // When a grow fails the host has already released the old block.
    data_ = static_cast<char*>(VYX_ReallocNoLeak(data_, capacity_));
  }
  if (data_ == nullptr) throw kHostOutOfMemory;
}

HostBlock TextBuffer::TakeBlock() {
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
