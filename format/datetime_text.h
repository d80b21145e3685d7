// A host day number (days since 1899-12-30, time as the fraction) as date text.
#pragma once

#include <cstddef>
#include <string>

namespace vyx {

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD hh:mm:ss.mmm", whichever the time
// of day needs. Dates before 0001-01-01 show 0000-00-00, after 9999-12-31 that day.
// NaN and infinities show "NAN", "INF" and "-INF".
std::string DatetimeToString(double days);

// The same text written into `text`, without allocating; returns its length.
constexpr std::size_t kDatetimeTextSize = 23;
std::size_t DatetimeText(double days, char (&text)[kDatetimeTextSize]);

}  // namespace vyx
