// A host day number (days since 1899-12-30, time as the fraction) as date text.
#pragma once

#include <string>

namespace vyx {

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD hh:mm:ss.mmm", whichever the time
// of day needs. Dates before 0001-01-01 show 0000-00-00, after 9999-12-31 that day.
// NaN and infinities show "NAN", "INF" and "-INF".
std::string DatetimeToString(double days);

}  // namespace vyx
