// The wall clock as the local calendar time, for stamps written into files and logs. Callers that must be testable
// take a clock function and default it to this one.
#pragma once

#include <ctime>

namespace telk {

inline std::tm local_time_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace telk
