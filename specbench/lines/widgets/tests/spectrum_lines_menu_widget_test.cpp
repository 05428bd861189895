// The spectrum window's EW and bisector commands offscreen: "Equivalent Width" and two clicks open the record
// prompt with the measured width, "write" records it; "Bisector" and two clicks, then the right-click menu's
// "Write Bisector in file"; "Energy Integral" refuses a normalised order.
#include "specbench/lines/widgets/spectrum_lines_menu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "common/number_text.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// One normalised order of 400 pixels, 6000 + 0.01 (i - 1) A, with a Gaussian absorption line (depth 0.5, sigma 3
// pixels) at pixel 200.
class LinesMenuShown : public testing::ShownSpectrumWindow {
 protected:
  SpectrumWindowWidget* open() {
    telk::testing::write_file(
        dir / "line.fits",
        telk::testing::float_image(
            400, 1, [](int k, int) { return static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * std::pow((k - 200) / 3.0, 2))); },
            {telk::testing::value_card("CRVAL1", "6000."), telk::testing::value_card("CDELT1", "0.01"),
             telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'LINE'"}));
    return open_file(dir / "line.fits");
  }
};

TEST_F(LinesMenuShown, TwoClicksOpenThePromptAndWriteRecordsTheWidth) {
  SpectrumWindowWidget* w = open();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  r.DividedFlags[1] = -1;  // divided by its continuum (level 1)
  r.ContinuumLevel = 1.0;
  QAction* mode = w->action("mode:CALCEW");
  ASSERT_NE(mode, nullptr);
  ASSERT_TRUE(mode->isEnabled());
  mode->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r.Mode, "CALCEW") << dialogs.transcript();
  click(w, 170, Qt::LeftButton);
  click(w, 230, Qt::LeftButton);
  auto* frame = w->findChild<QFrame*>("FrameWriteYN");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  auto* box = w->findChild<QLineEdit*>("Text1");
  ASSERT_NE(box, nullptr);
  // 0.5 x 3 x sqrt(2 pi) x 0.01 A = 0.0376 A.
  EXPECT_NEAR(text::leading_number(box->text().toStdString()), 0.5 * 3 * std::sqrt(2 * M_PI) * 0.01, 1e-4)
      << box->text().toStdString();
  // The width in the prompt's box is readable: dark text on a light box inside the black frame, and the box as
  // wide as its text.
  const QImage shown = box->grab().toImage();
  int light = 0, dark = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c.lightness() > 200) ++light;
      if (c.lightness() < 80) ++dark;
    }
  EXPECT_GT(light, shown.width() * shown.height() / 2);
  EXPECT_GT(dark, 0);
  EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
  w->window()->grab().save(QString::fromStdString((telk::testing::build_dir() / "ew_record_prompt.png").string()));
  // No list loaded: "<" and ">" stay hidden; Label2 shows the line's wavelength.
  auto* prev = frame->findChild<QPushButton*>("cmdPrev");
  ASSERT_NE(prev, nullptr);
  EXPECT_FALSE(prev->isVisible());
  QPushButton* write = nullptr;
  for (QPushButton* b : frame->findChildren<QPushButton*>())
    if (b->text() == "write") write = b;
  ASSERT_NE(write, nullptr);
  write->click();
  QApplication::processEvents();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(std::filesystem::exists(dir / "line.ew"));
  EXPECT_TRUE(std::filesystem::exists(dir / "line.ewR"));
  EXPECT_EQ(r.QualityWord, "BEST!");
}

TEST_F(LinesMenuShown, BisectorPopupWritesTheTableAndEnergyIntegralRefusesANormalisedOrder) {
  SpectrumWindowWidget* w = open();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  r.DividedFlags[1] = -1;
  r.ContinuumLevel = 1.0;
  w->action("mode:CALCBISECTOR")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r.Mode, "CALCBISECTOR");
  click(w, 185, Qt::LeftButton);
  click(w, 215, Qt::LeftButton);
  click(w, 200, Qt::RightButton);
  auto* popup = w->findChild<QMenu*>("mnuPopupEWHand");
  ASSERT_NE(popup, nullptr);
  QAction* write = popup->findChild<QAction*>("menuBisector_Write");
  ASSERT_NE(write, nullptr);
  write->trigger();
  const std::string bi = telk::testing::read_file(dir / "line.bi");
  EXPECT_EQ(bi.rfind("RI - relative intensity\r\n", 0), 0u) << bi;
  popup->close();

  dialogs.clear();
  QAction* energy = w->findChild<QAction*>("menuCalcEnergy");
  ASSERT_NE(energy, nullptr);
  energy->trigger();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"This operation can't be performed with normalized spectrum"});
}

}  // namespace
}  // namespace telk::specbench
