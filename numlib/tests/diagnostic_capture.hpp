// Collects the library's diagnostic lines during one test; its failure record is cleared before and after.
#pragma once

#include <string>
#include <vector>

#include "numlib/include/telk95.h"

namespace telk::testing {

class DiagnosticCapture {
 public:
  DiagnosticCapture() {
    current() = &lines;
    telk95_set_diagnostic_sink([](const char* line) { current()->push_back(line); });
    telk95_clear_failure();
  }
  ~DiagnosticCapture() {
    telk95_set_diagnostic_sink(nullptr);
    current() = nullptr;
    telk95_clear_failure();
  }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  std::vector<std::string> lines;

 private:
  // The lines of the capture in force, which the sink (a plain function) appends to.
  static std::vector<std::string>*& current() {
    static std::vector<std::string>* in_force = nullptr;
    return in_force;
  }
};

}  // namespace telk::testing
