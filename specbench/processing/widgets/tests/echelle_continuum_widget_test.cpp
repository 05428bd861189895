// Offscreen smoke test of telk20t's " Automatic continuum normalization" window reached from a spectrum window's
// Curve menu, and of telk-fits, whose Curve menu has no such item.
#include "specbench/processing/widgets/echelle_continuum_services.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/processing/widgets/echelle_continuum_window.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/shell/widgets/telk_fits_app.hpp"
#include "specbench/window/widgets/spectrum_window_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

class EchelleContinuumShown : public ::testing::TestWithParam<Edition> {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    settings.edition = GetParam();
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk20t.ini", GetParam());
    main_window->attach(state, records);
    AttachEchelleContinuumServices(*main_window, records, state, dialogs, dir / "telk20t.ini");
    main_window->resize(1200, 900);
    main_window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    dialogs.set_default_answer(platform::Answer::No);
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
  }
  // Three orders of 400 pixels: a curved continuum with a line every 50 pixels.
  int16_t open() {
    std::vector<float> values(1200);
    for (size_t i = 0; i < values.size(); ++i) {
      const double x = static_cast<double>(i % 400), u = (x - 200.0) / 200.0, k = static_cast<double>(i % 50) - 25.0;
      values[i] = static_cast<float>(std::nearbyint(5000.0 * (1.0 - 0.2 * u * u) * (1.0 - 0.4 * std::exp(-k * k / 8.0))));
    }
    const std::string cards = fixtures::Card("CRVAL1", "4100.") + fixtures::Card("CDELT1", "0.5") +
                              fixtures::Card("CRPIX1", "1.");
    fixtures::WriteFloatFits(dir / "star.fits", 400, 3, values, -32, cards);
    CommandDispatcher d(state, settings, records, dialogs,
                        DispatchServices{.start_program = {},
                                         .open_spectrum_window =
                                             [this](int16_t s) { return main_window->open_spectrum_window(s); },
                                         .yield = [] { QApplication::processEvents(); },
                                         .open_200_in_dialog = {},
                                         .open_common_window = {},
                                         .place_project_window = {}});
    const int16_t slot = d.OpenSpectrumFile(dir / "star.fits");
    QApplication::processEvents();
    return slot;
  }
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> main_window;
};

TEST_P(EchelleContinuumShown, ContinuumAutoRunsInItsModalWindow) {
  const int16_t slot = open();
  ASSERT_GT(slot, 0);
  SpectrumWindowWidget* w = main_window->spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  if (GetParam() == Edition::Telk30) {
    EXPECT_EQ(w->action("menuCurveContAuto"), nullptr);
    return;
  }
  ASSERT_NE(w->action("menuCurveContAuto"), nullptr);
  EXPECT_EQ(w->action("menuCurveContAuto")->text(), "Continuum - auto");
  const float before = records.record(slot).Flux(100, 2);
  bool busy_inside = false, checked = false;
  QTimer::singleShot(0, [&] {
    auto* window = main_window->findChild<EchelleContinuumDialog*>("frmContAuto");
    ASSERT_NE(window, nullptr);
    checked = true;
    busy_inside = state.ModalBusyFlag;
    EXPECT_EQ(window->windowTitle(), " Automatic continuum normalization");
    EXPECT_TRUE(window->log_box()->toPlainText().startsWith("WARNING !\nThe procedure is tested for BOES"));
    EXPECT_FALSE(window->advanced_button()->isVisible());
    EXPECT_EQ(window->cancel_button()->text(), "Cancel");
    window->box("TextLSQx1")->setText("50");
    window->start_button()->click();
    EXPECT_FALSE(window->start_button()->isVisible());
    EXPECT_EQ(window->cancel_button()->text(), "Close");
    EXPECT_TRUE(window->log_box()->toPlainText().endsWith(" Saving continuum marks...\n Done. \n"));
    EXPECT_EQ(window->box("TextLSQx2")->text(), "400");  // 3500 above N
    window->cancel_button()->click();
  });
  w->action("menuCurveContAuto")->trigger();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(busy_inside);
  EXPECT_FALSE(state.ModalBusyFlag);
  EXPECT_NE(records.record(slot).Flux(100, 2), before);
  EXPECT_EQ(records.record(slot).DividedFlags[2], -1);
  const auto marks = ReadOrderMarksFile(dir / "star.ccm", 2, 3);
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks.value().count, 30.0f);  // e = 380 / 30 = 12.67, s = 13: x = 10, 23, ... 387
}

INSTANTIATE_TEST_SUITE_P(Editions, EchelleContinuumShown, ::testing::Values(Edition::Telk30, Edition::Classic));

}  // namespace
}  // namespace telk::specbench
