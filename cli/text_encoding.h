// Text between the terminal's encoding and host text, which is GB18030.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vyx::cli {

// Call text that is not valid in the terminal's encoding; offset is its first bad byte.
class EncodingError : public std::runtime_error {
 public:
  EncodingError(std::size_t offset, const std::string& message)
      : std::runtime_error(message), offset_(offset) {}
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// Converts both ways between one encoding and GB18030. With no encoding, or with one
// that GB18030 already contains (ASCII, GB18030 itself), bytes pass unchanged.
class TextCodec {
 public:
  explicit TextCodec(const std::string& encoding);
  ~TextCodec();
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

  // The codec of the current locale (LC_CTYPE); raw passes bytes unchanged.
  static std::string LocaleEncoding();

  bool Converts() const { return toHost_ != nullptr; }
  const std::string& Encoding() const { return encoding_; }
  // Throws EncodingError at the first byte that is not text of the encoding.
  std::string ToHost(std::string_view text);
  // Never fails: a byte that does not convert is passed on as it is, so nothing the
  // module writes is lost.
  std::string FromHost(std::string_view text);

 private:
  std::string encoding_;
  void* toHost_ = nullptr;
  void* fromHost_ = nullptr;
};

// GB18030 bytes to UTF-16 code units; false when the bytes are not GB18030 text.
bool Gb18030ToUtf16(std::string_view bytes, std::u16string& units);

// The bytes of the GB18030 character text starts with: 1, 2 or 4 (0 for no text); a
// byte that starts no valid form stands alone.
std::size_t Gb18030Length(std::string_view text);

// The number of GB18030 characters in text (two- and four-byte forms count once; a
// byte that starts no valid form counts alone).
std::size_t Gb18030Characters(std::string_view text);

}  // namespace vyx::cli
