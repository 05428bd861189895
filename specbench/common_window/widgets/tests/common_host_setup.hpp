// The set-up of the offscreen tests of Common windows: a host over an MDI area, with scripted dialogs, settings at
// their defaults and its own count of open windows. The host only keeps the settings, so a test may change them
// until its first window is made.
#pragma once

#include <cstdint>

#include <QMdiArea>
#include <QSize>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

struct CommonHostSetUp {
  // The MDI area shown at `shown` (a valid size), else neither sized nor shown. The Qt application must exist.
  explicit CommonHostSetUp(QSize shown = {}) {
    if (shown.isValid()) {
      mdi.resize(shown);
      mdi.show();
    }
    host.open_window_count = &open;
  }
  CommonHostSetUp(const CommonHostSetUp&) = delete;
  CommonHostSetUp& operator=(const CommonHostSetUp&) = delete;

  QMdiArea mdi;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  uint8_t open = 0;  // Common windows open
  CommonWindowHost host{&mdi, dialogs, settings};
};

}  // namespace telk::specbench
