// Day numbers as date text.
#include "format/datetime_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

namespace vyx {
namespace {

TEST(DatetimeToString, Table) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "1899-12-30"},
      {1.0, "1899-12-31"},
      {2.0, "1900-01-01"},
      {60.0, "1900-02-28"},
      {61.0, "1900-03-01"},  // no 29 February 1900
      {36526.0, "2000-01-01"},
      {36585.0, "2000-02-29"},
      {-1.0, "1899-12-29"},
      {-36522.0, "1800-01-01"},
      {0.25, "1899-12-30 06:00:00"},
      {-0.25, "1899-12-30 06:00:00"},
      {-0.5, "1899-12-30 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},
      {1.25, "1899-12-31 06:00:00"},
      {-1.5, "1899-12-29 12:00:00"},
      {44197.5, "2021-01-01 12:00:00"},
      {45000.123456, "2023-03-15 02:57:46.598"},
      {0.5000000578703704, "1899-12-30 12:00:00.005"},
      {0.5000005787037037, "1899-12-30 12:00:00.050"},
      {0.500005787037037, "1899-12-30 12:00:00.500"},
      {1.9999999999, "1900-01-01"},
      {-1.9999999999, "1899-12-28"},
      {2.5e-9, "1899-12-30"},
      {-693593.0, "0001-01-01"},
      {-693593.5, "0001-01-01 12:00:00"},
      {-693593.9999999999, "0000-12-31"},
      {-693594.0, "0000-00-00"},
      {-693594.5, "0000-00-00 12:00:00"},
      {-700000.0, "0000-00-00"},
      {2958465.0, "9999-12-31"},
      {2958465.5, "9999-12-31 12:00:00"},
      {2958465.99999999, "9999-12-31 23:59:59.999"},
      {2958466.0, "9999-12-31"},
      {3000000.25, "9999-12-31 06:00:00"},
      {454020.9999999942, "3143-01-23"},  // time rounds up to a day, the date does not
      // Out of any range: no conversion wraps.
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      // Millisecond counts of 2^63 and more: the time of day is the value's own fraction.
      {1.0e16, "9999-12-31"},
      {1.0e300, "9999-12-31"},
      {-1.0e300, "0000-00-00"},
      {1.7976931348623157e308, "9999-12-31"},
      {200000000000.5, "9999-12-31 12:00:00"},
      {-200000000000.25, "0000-00-00 06:00:00"},
      {106751991167.5, "9999-12-31 12:00:00"},  // 2^63 ms lies 0.3 days below
      {1152921504606846976.0, "9999-12-31"},  // 2^60 days
  };
  for (const auto& [value, text] : cases) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "%.17g", value);
    EXPECT_EQ(DatetimeToString(value), text) << trace;
  }
}

// Proleptic Gregorian civil date of a count of days since 1970-01-01, written from the
// era arithmetic rather than the March-based algorithm under test.
std::string CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", y, m, d);
  return text;
}

TEST(DatetimeToString, EveryDateAgreesWithAnIndependentCalendar) {
  constexpr long long kDay0 = -25569;  // 1899-12-30 counted from 1970-01-01
  for (long long day = -693593; day <= 2958465; day += (day > -1000 && day < 1000) ? 1 : 13) {
    ASSERT_EQ(DatetimeToString(static_cast<double>(day)), CivilFromDays(day + kDay0)) << day;
    if (day >= 0) {  // a positive value's time of day belongs to the same date
      ASSERT_EQ(DatetimeToString(static_cast<double>(day) + 0.75), CivilFromDays(day + kDay0) + " 18:00:00") << day;
    }
  }
}

TEST(DatetimeToString, EveryMillisecondOfADayKeepsItsDate) {
  for (long long ms = 0; ms < 86400000; ms += 997) {
    const double value = 44197 + static_cast<double>(ms) / 86400000.0;
    const std::string text = DatetimeToString(value);
    char expected[32];
    std::snprintf(expected, sizeof expected, "2021-01-01 %02lld:%02lld:%02lld.%03lld",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    std::string want = expected;
    if (ms % 1000 == 0) want.resize(19);
    if (ms == 0) want.resize(10);
    ASSERT_EQ(text, want) << ms;
  }
}

}  // namespace
}  // namespace vyx
