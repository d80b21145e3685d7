// Writes a format that ReadFormat has read: literal text as it stands, texts padded and
// cut by GB18030 characters, numbers by the library with the fill written back.
#pragma once

#include "format/field_reader.h"
#include "format/formatted_text.h"

namespace vyx {

void WriteFormat(const FormatPieces& pieces, const ValueCell* cells, const fmt::string_view* texts,
                 FormattedText& out);

}  // namespace vyx
