// A host day number as date text.
#include "format/datetime_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/integer_text.h"

namespace vyx {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr std::uint64_t kMillisecondsPerDayInt = 86400000;
constexpr double kHalfMillisecondInDays = 5.787037037037037e-9;  // 1 / 172800000
constexpr double kLowerBound = -693594.0;                        // the day before 0001-01-01
constexpr double kUpperClamp = 2958465.99999999;                 // within 9999-12-31
constexpr std::uint32_t kDayOffset = 2775599;                    // 4 * 693900 - 1

struct Fields {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

void SplitTime(std::uint64_t n, Fields& f) {
  const auto ms = static_cast<std::uint32_t>(n);  // below 86400000
  f.hour = ms / 3600000;
  f.minute = ms % 3600000 / 60000;
  f.second = ms % 60000 / 1000;
  f.millisecond = ms % 1000;
}

// Halves away from zero; time of day from the absolute millisecond count. A count of
// 2^63 or more has lost the time of day to rounding: it is taken from the value's own
// fraction, which is 0 from 2^52 days on.
void TimeOfDay(double days, Fields& f) {
  double t = days * kMillisecondsPerDay;
  if (!(std::fabs(t) < 9223372036854775808.0)) t = (days - std::trunc(days)) * kMillisecondsPerDay;
  const auto rounded = static_cast<std::int64_t>(t < 0 ? t - 0.5 : t + 0.5);
  SplitTime(static_cast<std::uint64_t>(rounded < 0 ? -rounded : rounded) % kMillisecondsPerDayInt, f);
}

// March-based calendar arithmetic (ACM Algorithm 199), unsigned 32-bit throughout.
void Date(double days, Fields& f) {
  if (days <= kLowerBound) return;  // 0000-00-00
  double shifted = days > 0 ? days + kHalfMillisecondInDays : days - kHalfMillisecondInDays;
  if (shifted > kUpperClamp) shifted = kUpperClamp;
  const auto d = static_cast<std::int32_t>(shifted);
  std::uint32_t j = 4 * static_cast<std::uint32_t>(d) + kDayOffset;
  const std::uint32_t c = j / 146097;
  j = j % 146097;
  j &= ~std::uint32_t{3};
  const std::uint32_t y = (j + 3) / 1461;
  const std::uint32_t r = (j + 7 - 1461 * y) / 4;
  const std::uint32_t m = (5 * r - 3) / 153;
  f.day = (5 * r + 2 - 153 * m) / 5;
  f.year = 100 * c + y;
  if (m < 10) {
    f.month = m + 3;
  } else {
    f.month = m - 9;
    f.year += 1;
  }
}

// Fields are below 10000 (the year), 1000 (milliseconds) or 100 (the rest).
char* Two(char* out, unsigned value) {
  integer_text::Two(out, value);
  return out + 2;
}

char* Digits(char* out, unsigned value, int width) {
  if (width == 4) return Two(Two(out, value / 100), value % 100);
  if (width == 3) {
    *out = static_cast<char>('0' + value / 100);
    return Two(out + 1, value % 100);
  }
  return Two(out, value);
}

}  // namespace

std::size_t DatetimeText(double days, char (&text)[kDatetimeTextSize]) {
  if (!std::isfinite(days)) {
    const char* word = std::isnan(days) ? "NAN" : (days < 0 ? "-INF" : "INF");
    const std::size_t n = std::strlen(word);
    std::memcpy(text, word, n);
    return n;
  }
  Fields f;
  TimeOfDay(days, f);
  Date(days, f);
  char* p = Digits(text, f.year, 4);
  *p++ = '-';
  p = Digits(p, f.month, 2);
  *p++ = '-';
  p = Digits(p, f.day, 2);
  if (f.hour != 0 || f.minute != 0 || f.second != 0 || f.millisecond != 0) {
    *p++ = ' ';
    p = Digits(p, f.hour, 2);
    *p++ = ':';
    p = Digits(p, f.minute, 2);
    *p++ = ':';
    p = Digits(p, f.second, 2);
    if (f.millisecond != 0) {
      *p++ = '.';
      p = Digits(p, f.millisecond, 3);
    }
  }
  return static_cast<std::size_t>(p - text);
}

std::string DatetimeToString(double days) {
  char text[kDatetimeTextSize];
  return std::string(text, DatetimeText(days, text));
}

}  // namespace vyx
