#include "platform/gui/gui_application.hpp"

#include <cstdlib>

#include <QGuiApplication>

namespace telk::platform {

bool ensure_gui_application() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  // Qt keeps references to argc and argv for the application's lifetime, so both are static.
  static int argc = 1;
  static char name[] = "telk";
  static char* argv[] = {name, nullptr};
  // Kept for the rest of the process: destroying it among static destructors would race Qt's own globals.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app != nullptr;
}

}  // namespace telk::platform
