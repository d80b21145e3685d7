// Writes a format that ReadFormat has read: literal text as it stands, texts padded and
// cut by GB18030 characters, numbers as the library writes them unpadded, then padded
// here by its rules.
#pragma once

#include <cstring>

#include "format/field_reader.h"
#include "format/formatted_text.h"

namespace vyx {

// Short texts, the pieces between fields most of all, copied without a call.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {  // two overlapping words
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// Every field's text is made first (or, for a precision past a real's digits, measured),
// so the whole length is known before a byte reaches out: a text that would pass
// kMaxTextLength throws std::length_error with out unchanged.
void WriteFormat(const FormatPieces& pieces, const Argument* arguments, FormattedText& out);

// The same for a format whose every field is plain ("{}", "{1}", "{:}"), in one light
// pass over the pieces: each value's own text. `bound` is its FormatShape's plainBound.
void WritePlainFormat(const FormatPieces& pieces, const Argument* arguments,
                      std::uint64_t bound, FormattedText& out);

// Writes the leading plain pieces of a format (literal text, fields without a spec) into
// the spare room of `out` while its reader reads them, so that a short plain call needs
// no list of pieces; the first piece that has a spec or does not fit ends the run, and
// the reader lists the rest. The text is out's only after Commit, once the whole format
// has been read without a fault: no byte counts before every length is known, and the
// room is out's own, so nothing is ever written past the limit.
class PlainRun {
 public:
  explicit PlainRun(FormattedText& out)
      : out_(out), cursor_(out.data() + out.size()), limit_(out.data() + out.capacity()) {}
  // Each returns false, with nothing written, when the piece does not fit.
  bool Text(const char* text, std::size_t size) {
    if (size > static_cast<std::size_t>(limit_ - cursor_)) return false;
    CopyShort(cursor_, text, size);
    cursor_ += size;
    return true;
  }
  bool Value(const Argument& argument);
  // A field that only switches a real to a date ("{:T}"): the date's own text.
  bool Date(double days);
  void Commit() { out_.resize(static_cast<std::size_t>(cursor_ - out_.data())); }

 private:
  FormattedText& out_;
  char* cursor_;
  char* limit_;
};

// The fault the library's writer reports for a real under `field` (its digits would not
// fit the int it counts them in), or null.
const char* RealWriteFault(const Field& field, double value);

}  // namespace vyx
