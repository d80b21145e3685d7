// Growable byte buffer in host memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "host/host_block.h"
#include "host/text_limit.h"

namespace vyx {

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
    if (length_ == 0) throw std::logic_error("text buffer: no byte to take back");
    --length_;
  }

  // Free bytes at the end of the text: from begin, where the text ends, to limit.
  struct Room {
    char* begin;
    char* limit;
  };
  // The one way to write in place. Claim makes room for at least n more bytes (0: what
  // there is) and says where; the bytes are written there without a check each, and
  // Commit(end) makes the text run up to end. Commit checks in every build that end lies
  // in the room of the last claim and that nothing changed the buffer in between, and
  // throws std::logic_error otherwise; it ends the claim.
  Room Claim(std::uint64_t n) {
    Reserve(n);
    claimed_ = data_ + length_;
    return {claimed_, data_ + capacity_};
  }
  void Commit(const char* end) {
    const auto at = reinterpret_cast<std::uintptr_t>(end);
    if (claimed_ != data_ + length_ || at < reinterpret_cast<std::uintptr_t>(claimed_) ||
        at > reinterpret_cast<std::uintptr_t>(data_ + capacity_)) {
      throw std::logic_error("text buffer: commit outside the claimed room");
    }
    length_ = static_cast<std::uint64_t>(end - data_);
    claimed_ = nullptr;
  }
  // Free bytes in the block: a claim of at most this many does not grow it.
  std::uint64_t Spare() const { return capacity_ - length_; }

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
  char* claimed_ = nullptr;  // where the last claim began; null once committed
};

}  // namespace vyx
