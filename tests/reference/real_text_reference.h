// The real text by the printf conversions that define it: the oracle for FormatReal.
#pragma once

#include "render/real_text.h"

namespace vyx::reference {

std::size_t FormatReal(double value, char (&scratch)[kNumberScratch]);

}  // namespace vyx::reference
