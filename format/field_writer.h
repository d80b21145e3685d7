// Writes a format that ReadFormat has read: literal text as it stands, texts padded and
// cut by GB18030 characters, numbers as the library writes them unpadded, then padded
// here by its rules.
#pragma once

#include "format/field_reader.h"
#include "format/formatted_text.h"

namespace vyx {

// Every field's text is made first (or, for a precision past a real's digits, measured),
// so the whole length is known before a byte reaches out: a text that would pass
// kMaxTextLength throws std::length_error with out unchanged.
void WriteFormat(const FormatPieces& pieces, const Argument* arguments, FormattedText& out);

// The same for a format whose every field is plain ("{}", "{1}", "{:}"), in one light
// pass over the pieces: each value's own text. `bound` is its FormatShape's plainBound.
void WritePlainFormat(const FormatPieces& pieces, const Argument* arguments,
                      std::uint64_t bound, FormattedText& out);

// The fault the library's writer reports for a real under `field` (its digits would not
// fit the int it counts them in), or null.
const char* RealWriteFault(const Field& field, double value);

}  // namespace vyx
