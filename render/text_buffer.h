// Growable byte buffer in host memory.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/host_block.h"

namespace vyx {

// Host lengths are signed 32-bit: no text the module makes is longer.
constexpr std::uint64_t kMaxTextLength = 0x7FFFFFFF;

// Owns its block until TakeBlock hands it over; the destructor releases it, so every
// exception that passes a buffer being filled frees it.
class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer() { Release(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Room for n more bytes: 256 bytes first, then doubling. Throws kHostOutOfMemory when
  // the host allocator returns null (the host has then released the old block), and
  // std::length_error, before asking, for a text beyond kMaxTextLength.
  void Reserve(std::uint64_t n) {
    if (n != 0 && (n > capacity_ - length_ || data_ == nullptr)) Grow(n);
  }
  void Append(const char* bytes, std::uint64_t n) {
    if (n == 0) return;
    Reserve(n);
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void PutChar(char c) {
    Reserve(1);
    data_[length_++] = c;
  }
  // Takes back the last byte; the next write overwrites it.
  void StepBack() {
    assert(length_ > 0);
    --length_;
  }
  // Room for n bytes to be written in place; Commit says how many were.
  char* Extend(std::uint64_t n) {
    Reserve(n);
    return data_ + length_;
  }
  void Commit(std::uint64_t n) { length_ += n; }
  // Writing in place without a check per write: room() bytes are free at end(), and
  // SetEnd takes the text up to where the writing stopped. Nothing grows here.
  char* end() { return data_ + length_; }
  std::uint64_t room() const { return capacity_ - length_; }
  void SetEnd(const char* end) {
    assert(end >= data_ && static_cast<std::uint64_t>(end - data_) <= capacity_);
    length_ = static_cast<std::uint64_t>(end - data_);
  }

  // The text, zero-terminated, as a block the caller frees with VYX_Free. The buffer is
  // empty afterwards. Throws std::length_error for a text beyond kMaxTextLength.
  HostBlock TakeBlock();
  void Release();

  std::uint64_t length() const { return length_; }
  std::uint64_t capacity() const { return capacity_; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_, static_cast<std::size_t>(length_)}; }

 private:
  void Grow(std::uint64_t n);

  char* data_ = nullptr;
  std::uint64_t length_ = 0;
  std::uint64_t capacity_ = 0;
};

}  // namespace vyx
