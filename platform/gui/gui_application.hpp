// The Qt application object that text drawing and font measuring need.
#pragma once

namespace telk::platform {

// Makes sure a QGuiApplication exists. The programs create their QApplication in main() and this does
// nothing then; tests and tools that draw text without one get a QGuiApplication created here once, on the
// "offscreen" platform when no display is named (QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY all unset).
// The object lives until the process ends. Returns false when the process already runs a QCoreApplication
// that is not a GUI application: fonts are unavailable then.
bool ensure_gui_application();

}  // namespace telk::platform
