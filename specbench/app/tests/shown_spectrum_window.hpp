// The fixture of the offscreen tests of a spectrum window's commands: a shown main window in silent mode whose
// message boxes answer OK, a spectrum file opened as the command line opens it, and mouse clicks on the plot.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::testing {

// Runs `step` on every modal window that comes up while `action` runs (the step closes it).
inline void with_modal_windows(const std::function<void(QWidget*)>& step, const std::function<void()>& action) {
  QTimer timer;
  QWidget* last = nullptr;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m != last && m->isVisible()) {
      last = m;
      step(m);
    }
  });
  timer.start(20);
  action();
  timer.stop();
}

// OpenAsCommandLine - `path` opened by the program's dispatcher as a command line opens it, in a spectrum window of
// `main`; `yield` (may be empty) is what the dispatcher runs while it waits. Returns the window's slot, 0 when
// none opened.
inline int16_t OpenAsCommandLine(TelkFitsMainWindow& main, ProgramState& state, SpectrumSettings& settings,
                                 SpectrumSlots& records, platform::Dialogs& dialogs, const std::filesystem::path& path,
                                 std::function<void()> yield = {}) {
  auto open_window = [&main](int16_t s) { return main.open_spectrum_window(s); };
  const int16_t slot = CommandDispatcher(state, settings, records, dialogs,
                                         DispatchServices{.start_program = {},
                                                          .open_spectrum_window = open_window,
                                                          .yield = std::move(yield),
                                                          .open_200_in_dialog = {},
                                                          .open_common_window = {},
                                                          .place_project_window = {}})
                           .OpenSpectrumFile(path);
  QApplication::processEvents();
  return slot;
}

class ShownSpectrumWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    settings.SilentMode = true;
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    main_window->attach(state, records);
    main_window->resize(1200, 800);
    main_window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The spectrum window of a file opened as from the command line; null when it did not open.
  SpectrumWindowWidget* open_file(const std::filesystem::path& path) {
    const int16_t slot = OpenAsCommandLine(*main_window, state, settings, records, dialogs, path);
    return slot > 0 ? main_window->spectrum_window(slot) : nullptr;
  }
  // A press and release of `button` at pixel x, flux y of the plot.
  void click(SpectrumWindowWidget* w, double x_pixel, Qt::MouseButton button, double y = 0.8) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y(y));
    QMouseEvent press(QEvent::MouseButtonPress, at, w->plot_view()->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->plot_view()->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &release);
    QApplication::processEvents();
  }

  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> main_window;
};

}  // namespace telk::specbench::testing
