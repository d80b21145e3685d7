// The notation's length counted without writing it: the count of one record's own text,
// and a lower bound on the whole notation of a value built from those counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host_services.h"
#include "host/value_cell.h"
#include "render/integer_text.h"
#include "render/quote.h"
#include "render/text_buffer.h"

namespace vyx {

// The records the notation opens: while one is being written, meeting it again is a cycle.
enum class RecordKind : std::uint8_t { Table, Graph, GraphGroup, Matrix, FieldRef };

// A record met inside the one being counted, at the depth its frame would have.
struct NestedRecord {
  const unsigned char* record;
  RecordKind kind;
  bool keyword;  // a table written with "array"
  std::int32_t depth;
};

// Stands where the renderer's TextBuffer stands: fixed words and separators count their
// length, and each leaf counts the shortest text it can have, so the total never exceeds
// the text. It has no room to write into, so every leaf takes the counted way. A record
// met inside the counted one is not entered but noted, for the bound to count once.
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
  // How many pieces were counted since the measure was made: its work.
  std::uint64_t pieces() const { return pieces_; }

  void Refer(const NestedRecord& reference) { references_.push_back(reference); }
  const std::vector<NestedRecord>& references() const { return references_; }
  void Clear() {
    length_ = 0;
    references_.clear();
  }

 private:
  std::uint64_t length_ = 0;
  std::uint64_t pieces_ = 0;
  std::vector<NestedRecord> references_;
};

// The quotes and the bytes: escapes only lengthen a literal.
inline void AppendQuotedBytes(NotationMeasure& measure, const char* bytes, std::int32_t count) {
  measure.Add(2 + ByteCount(bytes, count));
}
// L"": a conversion that fails writes no byte.
inline void AppendQuotedWide(NotationMeasure& measure, const char16_t*, std::int32_t) {
  measure.Add(3);
}
// "<object:null>" and "<object:#0x0>" are the shortest tags.
inline void AppendObjectTag(NotationMeasure& measure, const unsigned char*) { measure.Add(13); }

// Integers exactly, reals as their shortest ("1.0", "NAN"), strings as above.
inline bool AppendScalar(const ValueCell& cell, NotationMeasure& measure) {
  const auto integer = [](std::int64_t v) {
    return static_cast<std::uint64_t>(DecimalDigits(Magnitude(v)) + (v < 0 ? 1 : 0));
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

// A lower bound on the length of the notation of `cell`, or a number past `enough` once
// the bound passes it. Its work is linear in the records and references the value holds.
std::uint64_t NotationLowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t enough);
// The same, or nothing once counting the records has taken more than `work` pieces.
std::optional<std::uint64_t> NotationLowerBoundWithin(const ValueCell& cell, bool withKeyword,
                                                      std::uint64_t enough, std::uint64_t work);

}  // namespace vyx
