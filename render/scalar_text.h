// Number and string texts of the notation, written straight into the buffer.
#pragma once

#include "host/host_services.h"
#include "host/value_cell.h"
#include "render/integer_text.h"
#include "render/quote.h"
#include "render/real_text.h"
#include "render/text_buffer.h"

namespace vyx {

// "-", the digits, then the suffix and the separator when given (0: none), reserved
// exactly and written in place.
template <typename Signed>
inline void AppendInteger(TextBuffer& buffer, Signed value, char suffix, char separator) {
  const bool negative = value < 0;
  const auto magnitude = Magnitude(value);
  const int digits = DecimalDigits(magnitude);
  const auto length = static_cast<std::uint64_t>(digits + (negative ? 1 : 0) +
                                                 (suffix != 0 ? 1 : 0) + (separator != 0 ? 1 : 0));
  char* p = buffer.Claim(length).begin;
  if (negative) *p++ = '-';
  WriteDecimal(p, magnitude, digits);
  p += digits;
  if (suffix != 0) *p++ = suffix;
  if (separator != 0) *p++ = separator;
  buffer.Commit(p);
}

// Room WriteElementInRoom wants for every cell, checked once before its kind is read: a
// number's longest text with whole-word stores, or a text of up to 16 bytes; only a
// longer text asks for more.
constexpr std::size_t kShortText = 16;
constexpr std::uint64_t kScalarRoom = QuotedRoom(kShortText);
static_assert(kScalarRoom >= kNumberScratch);

// How WriteElementInRoom writes strings and Int values, each with the comma after it, on
// any processor: the quoting that QuotedWriter() gives, the SSE2 digits. A table asks for its
// writers once.
struct PortableTexts {
  static constexpr bool kIntPairs = false;  // no writer of two Int values at once
  QuoteWriter quote = QuotedWriter();
  char* QuotedThenComma(char* out, const char* bytes, std::size_t n) const {
    out = quote(out, bytes, n);
    *out = ',';
    return out + 1;
  }
  static char* IntThenComma(char* out, std::int32_t value) {
    out = WriteDecimal32Unbounded(PutSign(out, value < 0), Magnitude(value));
    *out = ',';
    return out + 1;
  }
};

// Where the next element's text may start, given the room before limit: a cursor before
// it has kScalarRoom, so that each element's room check is one compare.
inline const char* ElementStop(const char* out, const char* limit) {
  return static_cast<std::uint64_t>(limit - out) < kScalarRoom ? out : limit - (kScalarRoom - 1);
}
// The room before limit at a cursor short of its ElementStop.
inline std::uint64_t RoomBeforeLimit(const char* out, const char* stop) {
  return static_cast<std::uint64_t>(stop - out) + (kScalarRoom - 1);
}

// The text of a number or string cell and a comma after it, written at out when what
// they may touch fits before the limit that `stop` (ElementStop) stands for; returns the
// end after the comma, or null with nothing written when they do not fit or the cell is
// of another kind. Strings and Int values are written by `texts`, PortableTexts or one
// for this processor.
template <typename Texts>
VYX_ALWAYS_INLINE char* WriteElementInRoom(char* out, const char* stop, const ValueCell& cell,
                                           const Texts& texts) {
  if (out >= stop) return nullptr;
  const ValueKind kind = KindOf(cell);
  if (kind == ValueKind::Int) {  // the commonest element, ahead of the dispatch
    return texts.IntThenComma(out, IntOf(cell));
  }
  // String (2) and BoxedString (6), the next commonest, in one test, and laid out as the
  // straight path: a table of strings then takes no jump before its quoting, and one of
  // Int values has left already.
  if (VYX_LIKELY((static_cast<unsigned>(kind) | 4u) == 6u)) {
    // The cell (its kind too) and the room are read after the host's call, not kept
    // across it: fewer registers to save, and the table's record stays in one.
    const std::int32_t count = VYX_StringLen(&cell);
    const unsigned char* record = PointerOf(cell);
    // Bit 2 of the kind tells a BoxedString (6) from a String (2): arithmetic, not a
    // choice, so that a table mixing the two kinds costs no missed branch.
    static_assert(static_cast<unsigned>(ValueKind::BoxedString) == 6 &&
                  static_cast<unsigned>(ValueKind::String) == 2 && kBoxedTextOffset % 4 == 0);
    const std::size_t offset =
        (static_cast<unsigned>(KindOf(cell)) & 4u) * (kBoxedTextOffset / 4);
    const auto* text = record == nullptr ? nullptr : reinterpret_cast<const char*>(record + offset);
    // A text of exactly kShortText bytes, the commonest length of keys and names, asks
    // one compare before its quoting instead of the sign, the size and then the length.
    if (VYX_LIKELY(count == static_cast<std::int32_t>(kShortText) && text != nullptr)) {
      return texts.QuotedThenComma(out, text, kShortText);
    }
    // A positive count, the usual one, is the length; the rules take the rest.
    const std::size_t n = count > 0 && text != nullptr ? static_cast<std::uint32_t>(count)
                                                       : ByteCount(text, count);
    // Short of room the caller asks again, on the path that grows the buffer.
    if (n > kShortText && RoomBeforeLimit(out, stop) < QuotedRoom(n)) return nullptr;
    return texts.QuotedThenComma(out, text, n);
  }
  switch (kind) {
    case ValueKind::Int64: {
      const std::int64_t value = Int64Of(cell);
      out = PutDecimal(PutSign(out, value < 0), Magnitude(value));
      out[0] = 'L';
      out[1] = ',';
      return out + 2;
    }
    case ValueKind::Double:
      out += FormatReal(DoubleOf(cell), out);
      *out = ',';
      return out + 1;
    default:
      return nullptr;
  }
}

}  // namespace vyx
