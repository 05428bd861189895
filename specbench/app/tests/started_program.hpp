// The end of a program a test started as its command line starts it (start_telk_fits): silent, its windows closed,
// the program gone with every deferred deletion done, and what it kept beside itself pointed back at the program's
// folder.
#pragma once

#include <memory>
#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>

#include "platform/files.hpp"
#include "specbench/app/telk_fits_app.hpp"

namespace telk::specbench::testing {

inline void stop_started_program(std::unique_ptr<TelkFitsProgram>& program) {
  if (!program) return;
  program->settings.SilentMode = true;
  program->window->mdi()->closeAllSubWindows();
  QApplication::processEvents();
  program.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  platform::set_beside_program_dir_override(std::nullopt);
}

}  // namespace telk::specbench::testing
