#pragma once
// The QApplication of a widget test program (header only: the widget test programs already link Qt).

#include <QApplication>
#include <string>

namespace telk::testing {

// Makes the program's one QApplication on first use, whichever test runs first; `program` becomes its argv[0]
// (and so its application name). Later calls find the application made.
inline void ensure_qt_application(const char* program) {
  static int argc = 1;
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace telk::testing
