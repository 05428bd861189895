// The wall clock as the local calendar time, for stamps written into files and logs. Callers that must be testable
// take a clock function and default it to this one.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace telk {

inline std::tm local_time_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// The date and time a program writes into the HISTORY card of a file it made: "MM-DD-YYYY HH:MM"
// ("03-04-2026 09:05"), the month first, no seconds.
inline std::string history_date_time(const std::tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return text;
}

}  // namespace telk
