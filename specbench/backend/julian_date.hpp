// Julian dates of the spectrum workbench: the Julian Date of a UT calendar date and time, and the Gregorian
// leap-year rule. The calendar part is ERFA's (eraCal2jd), which holds for every Gregorian date.
#pragma once

#include <cstdint>

namespace telk::specbench {

// CalcJulianDate - the Julian Date of a UT date and time
// Returns false, with jd untouched, for a date that does not exist (month outside 1..12, day outside the month,
// year before -4799) or a time outside 0:00:00 .. 23:59:60.
bool CalcJulianDate(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                    double& jd);

// CalendarIsLeapYear - divisible by 4 and either not by 100 or by 400.
bool CalendarIsLeapYear(int16_t year);

}  // namespace telk::specbench
