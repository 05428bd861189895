// A clock that never moves, for the writers that stamp the date and time of writing into what they write.
#pragma once

#include <ctime>
#include <functional>

namespace telk::testing {

// The local time `year`-`month`-`day` `hour`:`minute`:`second` (month 1 to 12), every other field 0.
inline std::tm calendar_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// A clock that always says calendar_time(year, month, day, hour, minute, second).
inline std::function<std::tm()> fixed_clock(int year, int month, int day, int hour = 0, int minute = 0,
                                            int second = 0) {
  const std::tm t = calendar_time(year, month, day, hour, minute, second);
  return [t] { return t; };
}

}  // namespace telk::testing
