// A length that the renderer's walk adds up in place of writing the notation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "host/host_services.h"
#include "host/value_cell.h"
#include "render/integer_text.h"
#include "render/quote.h"
#include "render/text_buffer.h"

namespace vyx {

// Stands where the renderer's TextBuffer stands: fixed words and separators count their
// length, and each leaf counts the shortest text it can have, so the total never exceeds
// the notation. It has no room to write into, so every leaf takes the counted way.
class NotationMeasure {
 public:
  void Append(std::string_view text) { Add(text.size()); }
  void Append(const char*, std::uint64_t n) { Add(n); }
  void PutChar(char) { Add(1); }
  void StepBack() { --length_; }
  void Add(std::uint64_t n) {
    length_ += n;
    ++pieces_;
  }
  TextBuffer::Room Claim(std::uint64_t) { return {nullptr, nullptr}; }
  void Commit(const char*) {}
  std::uint64_t length() const { return length_; }
  // How many pieces were counted: the walk's work, whatever the text's length.
  std::uint64_t pieces() const { return pieces_; }

 private:
  std::uint64_t length_ = 0;
  std::uint64_t pieces_ = 0;
};

// The quotes and the bytes: escapes only lengthen a literal.
inline void AppendQuotedBytes(NotationMeasure& measure, const char* bytes, std::int32_t count) {
  measure.Add(2 + ByteCount(bytes, count));
}
// L"": a conversion that fails writes no byte.
inline void AppendQuotedWide(NotationMeasure& measure, const char16_t*, std::int32_t) {
  measure.Add(3);
}

// Integers exactly, reals as their shortest ("1.0", "NAN"), strings as above.
inline bool AppendScalar(const ValueCell& cell, NotationMeasure& measure) {
  const auto integer = [](std::int64_t v) {
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : v;
    return static_cast<std::uint64_t>(DecimalDigits(magnitude) + (v < 0 ? 1 : 0));
  };
  switch (KindOf(cell)) {
    case ValueKind::Int:
      measure.Add(integer(IntOf(cell)));
      return true;
    case ValueKind::Int64:
      measure.Add(integer(Int64Of(cell)) + 1);
      return true;
    case ValueKind::Double:
      measure.Add(3);
      return true;
    case ValueKind::String:
    case ValueKind::BoxedString: {
      const unsigned char* p = PointerOf(cell);
      measure.Add(2 + (p == nullptr ? 0 : static_cast<std::uint64_t>(
                                                 std::max(VYX_StringLen(&cell), 0))));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vyx
