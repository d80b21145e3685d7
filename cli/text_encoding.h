// Text between the terminal's encoding and host text, which is GB18030.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyx::cli {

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
  // Neither fails: a byte that does not convert is passed on as it is, so nothing the
  // module writes is lost and all it writes reads back.
  std::string ToHost(std::string_view text);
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
