// Offscreen smoke test of telk20t's " Automatic continuum normalization" window reached from a spectrum window's
// Curve menu, and of telk-fits, whose Curve menu has no such item.
#include "specbench/app/echelle_continuum_services.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/processing/widgets/echelle_continuum_window.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"

namespace telk::specbench {
namespace {

// The shown main window of the spectrum-window tests, rebuilt as telk20t's unless the test asks for telk-fits.
class EchelleContinuumShown : public testing::ShownSpectrumWindow {
 protected:
  // Sets the edition first, since the classic window is built from these settings. The services
  // are attached for both editions, so the telk-fits test does not pass merely because they were
  // left out.
  void start(Edition edition) {
    settings.edition = edition;
    if (edition == Edition::Classic) {
      main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk20t.ini", edition);
      main_window->attach(state, records);
      main_window->resize(1200, 800);
      main_window->show();
    }
    AttachEchelleContinuumServices(*main_window, records, state, dialogs, dir / "telk20t.ini");
    QApplication::processEvents();
  }
  // Three orders of 400 pixels: a curved continuum with a line every 50 pixels.
  SpectrumWindowWidget* open() {
    std::vector<float> values(1200);
    for (size_t i = 0; i < values.size(); ++i) {
      const double x = static_cast<double>(i % 400), u = (x - 200.0) / 200.0, k = static_cast<double>(i % 50) - 25.0;
      values[i] = static_cast<float>(std::nearbyint(5000.0 * (1.0 - 0.2 * u * u) * (1.0 - 0.4 * std::exp(-k * k / 8.0))));
    }
    // A linear scale of 0.5 per pixel from 4100 at pixel 1, so pixel 400 lies at 4299.5.
    const std::string cards = fixtures::Card("CRVAL1", "4100.") + fixtures::Card("CDELT1", "0.5") +
                              fixtures::Card("CRPIX1", "1.");
    fixtures::WriteFloatFits(dir / "star.fits", 400, 3, values, -32, cards);
    return open_file(dir / "star.fits");
  }
};

TEST_F(EchelleContinuumShown, TelkFitsHasNoSuchItem) {
  start(Edition::Telk30);
  SpectrumWindowWidget* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->action("menuCurveContAuto"), nullptr);
}

TEST_F(EchelleContinuumShown, Telk20tRunsContinuumAutoInItsModalWindow) {
  start(Edition::Classic);
  SpectrumWindowWidget* w = open();
  ASSERT_NE(w, nullptr);
  const int16_t slot = w->logic().my100();
  ASSERT_NE(w->action("menuCurveContAuto"), nullptr);
  EXPECT_EQ(w->action("menuCurveContAuto")->text(), "Continuum - auto");
  const float before = records.record(slot).Flux(100, 2);
  // Set inside the lambda and tested after the trigger, so that a window that never opened fails
  // the test instead of skipping its checks.
  bool busy_inside = false, checked = false;
  // Queued before the trigger because that call blocks while the modal window is open; the
  // window's event loop then runs this lambda.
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
    // The click runs its handler before it returns, so the finished state can be checked on the
    // next lines.
    window->start_button()->click();
    EXPECT_FALSE(window->start_button()->isVisible());
    EXPECT_EQ(window->cancel_button()->text(), "Close");
    EXPECT_TRUE(window->log_box()->toPlainText().endsWith(" Saving continuum marks...\n Done. \n"));
    EXPECT_EQ(window->box("TextLSQx2")->text(), "400");  // 3500 above N
    // Ends the modal loop, which lets trigger() below return.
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
  // Marks at 10 + 13n reach 387 at n = 29, which makes 30; one more step would land on 400, the
  // last pixel.
  EXPECT_EQ(marks.value().count, 30.0f);  // e = 380 / 30 = 12.67, s = 13: x = 10, 23, ... 387
}

}  // namespace
}  // namespace telk::specbench
