// The program in a widget test, started as a user starts it: on frame.fits named on its command line, in the test's
// folder (also the folder beside the program, where the windows keep what they keep), its main window active with
// the focus on the picture; and stopped with its menus closed and its windows gone.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <memory>
#include <optional>

#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "platform/files.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {

// Starts `app` on `folder`/frame.fits, which the caller wrote; what the start gave.
inline StartupOutcome start_program_on_frame(std::unique_ptr<WorkbenchApp>& app, const std::filesystem::path& folder) {
  StartupEnvironment env;
  env.current_folder = folder;
  env.program_folder = telk::testing::build_dir() / "bin";
  env.beside_program_folder = folder;
  platform::set_beside_program_dir_override(folder);
  env.words = {"frame.fits"};
  app = std::make_unique<WorkbenchApp>();
  StartupOutcome outcome = StartupOutcome::quit;
  telk::testing::WindowWatch(true).run([&] { outcome = app->start(env); });
  MainWindowWidget& w = app->window();
  w.activateWindow();
  w.picture_canvas()->setFocus();
  QApplication::processEvents();
  return outcome;
}

// Stops `app` (if it runs): its menus closed, its windows deleted, the folder beside the program the real one again.
inline void stop_program(std::unique_ptr<WorkbenchApp>& app) {
  if (!app) return;
  telk::testing::close_menus();
  app->window().hide();
  app.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  platform::set_beside_program_dir_override(std::nullopt);
}

}  // namespace telk::imagebench
