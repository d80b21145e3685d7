// Reads fuzz input as the host lays out its values: fixed-width fields copied out with
// memcpy, texts with a one-byte length. Past the end every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace vyx::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  template <typename T>
  T Read() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (size_ >= sizeof value) {
      std::memcpy(&value, data_, sizeof value);
      Skip(sizeof value);
    } else {
      Skip(size_);
    }
    return value;
  }

  std::string Bytes(std::size_t n) {
    if (n > size_) n = size_;
    std::string bytes(reinterpret_cast<const char*>(data_), n);
    Skip(n);
    return bytes;
  }

  // A text whose length is the next byte.
  std::string Text() { return Bytes(Read<std::uint8_t>()); }

  std::u16string Units() {
    const std::string bytes = Bytes(2 * std::size_t{Read<std::uint8_t>()});
    std::u16string units(bytes.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), 2 * units.size());
    return units;
  }

  std::string Rest() { return Bytes(size_); }

 private:
  void Skip(std::size_t n) {
    data_ += n;
    size_ -= n;
  }
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace vyx::fuzz
