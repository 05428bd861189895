// The fixture of offscreen tests that drive the program as it starts: the main window of telk-fits or telk20t
// with every service main attaches (AttachProgramServices), shown and active, spectra opened as a command line
// opens them, keys pressed as the keyboard delivers them (shortcut first, then the key press to the focus).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/files/byte_order.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::testing {

class ProgramWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (main_window) {
      settings.SilentMode = true;
      main_window->mdi()->closeAllSubWindows();
      QApplication::processEvents();
      main_window.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    platform::set_beside_program_dir_override(std::nullopt);
  }
  // The program of `edition` in silent mode; unanswered dialogs take `answer`.
  void start(Edition edition, platform::Answer answer = platform::Answer::OK) {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    dialogs.set_default_answer(answer);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    // What the program keeps beside itself (the EW database it starts with) goes to the test's folder, not into
    // the build's bin folder that every test program shares.
    platform::set_beside_program_dir_override(dir.path());
    settings.SilentMode = true;
    settings.edition = edition;
    ini = dir / NamesOf(edition).settings_file;
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, ini, edition);
    AttachProgramServices(*main_window, state, records, settings, dialogs, ini);
    main_window->open_first_common_window();
    main_window->open_spectrum_file = [this](const std::filesystem::path& p) { return open({p}) != nullptr; };
    main_window->resize(1400, 900);
    main_window->show();
    main_window->activateWindow();
    QApplication::processEvents();
  }
  // Opens files as the command line of the program names them; the spectrum window of the last one (null when it
  // did not open).
  SpectrumWindowWidget* open(const std::vector<std::filesystem::path>& files) {
    CommandDispatcher d(state, settings, records, dialogs,
                        DispatchServices{.start_program = {},
                                         .open_spectrum_window =
                                             [this](int16_t s) { return main_window->open_spectrum_window(s); },
                                         .yield = [] { QApplication::processEvents(); },
                                         .open_200_in_dialog = {},
                                         .open_common_window = {},
                                         .place_project_window = {}});
    if (main_window->edition() == Edition::Classic) d.set_classic([] {});
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    d.DispatchCommandLine(dir.path(), args);
    QApplication::processEvents();
    auto* sub = main_window->mdi()->activeSubWindow();
    auto* w = sub ? dynamic_cast<SpectrumWindowWidget*>(sub->widget()) : nullptr;
    if (w) focus(w);
    return w;
  }
  // The open spectrum windows (the Common windows are sub-windows too).
  std::vector<SpectrumWindowWidget*> spectrum_windows() const {
    std::vector<SpectrumWindowWidget*> out;
    for (QMdiSubWindow* sub : main_window->mdi()->subWindowList())
      if (auto* w = dynamic_cast<SpectrumWindowWidget*>(sub->widget())) out.push_back(w);
    return out;
  }
  void close_spectrum_windows() {
    for (SpectrumWindowWidget* w : spectrum_windows()) w->sub_window()->close();
    QApplication::processEvents();
  }
  void focus(SpectrumWindowWidget* w) {
    main_window->mdi()->setActiveSubWindow(w->sub_window());
    main_window->activateWindow();
    w->setFocus();
    QApplication::processEvents();
  }
  // A key pressed and released on the window with the keyboard focus, as the keyboard delivers it.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
    QApplication::processEvents();
  }
  // A mouse event at pixel x, flux y of the window's plot; hover: the cursor moved there without buttons.
  void mouse(SpectrumWindowWidget* w, QEvent::Type type, double x, double y, Qt::MouseButton button,
             Qt::MouseButtons buttons) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x), c.to_px_y(y));
    QMouseEvent e(type, at, w->plot_view()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
  }
  void hover(SpectrumWindowWidget* w, double x, double y) {
    mouse(w, QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
  }
  // Two orders of `n` pixels (flux = 1000 + pixel) from 5000 A by 0.05 A, as a FITS file or as a .200 file with
  // its FDS file.
  std::filesystem::path write_fits(const std::string& name, int n = 200) {
    const std::string bytes = telk::testing::float_image(
        n, 2, [](int k, int) { return static_cast<float>(1000 + k); },
        {telk::testing::value_card("CRVAL1", "5000."), telk::testing::value_card("CDELT1", "0.05"),
         telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"});
    telk::testing::write_file(dir / name, bytes);
    return dir / name;
  }
  std::filesystem::path write_200(const std::string& stem, int n = 200) {
    std::string bytes = telk::testing::header(
        {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
         telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(n)),
         telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'", "TELK-RVSHIFT = 0.0",
         "TELK-REFRVSHIFT = '0'"});
    std::string fds;
    for (int o = 1; o <= 2; ++o)
      for (int k = 1; k <= n; ++k) {
        append_le_int32(bytes, 10000 + 10 * k + o);
        append_le_int32(fds, 50000000 + 500 * (k - 1) + 100000 * (o - 1));
      }
    telk::testing::write_file(dir / (stem + ".200"), bytes);
    telk::testing::write_file(dir / (stem + ".fds"), fds);
    return dir / (stem + ".200");
  }

  telk::testing::ScratchDir dir;
  std::filesystem::path ini;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> main_window;
};

}  // namespace telk::specbench::testing
