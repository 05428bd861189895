// The spectrum window's EW and bisector commands offscreen: "Equivalent Width" and two clicks open the record
// prompt with the measured width, "write" records it; "Bisector" and two clicks, then the right-click menu's
// "Write Bisector in file"; "Energy Integral" refuses a normalised order.
#include "specbench/lines/widgets/spectrum_lines_menu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/shell/widgets/telk_fits_app.hpp"
#include "specbench/window/widgets/spectrum_window_widget.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// One normalised order of 400 pixels, 6000 + 0.01 (i - 1) A, with a Gaussian absorption line (depth 0.5, sigma 3
// pixels) at pixel 200.
std::string line_spectrum() {
  const int n = 400;
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "1"), telk::testing::value_card("NAXIS1", std::to_string(n)),
       telk::testing::value_card("CRVAL1", "6000."), telk::testing::value_card("CDELT1", "0.01"),
       telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'LINE'"});
  for (int k = 1; k <= n; ++k) {
    const auto f = static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * std::pow((k - 200) / 3.0, 2)));
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

class LinesMenuShown : public ::testing::Test {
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
  SpectrumWindowWidget* open() {
    telk::testing::write_file(dir / "line.fits", line_spectrum());
    const int16_t slot = CommandDispatcher(state, settings, records, dialogs,
                                           DispatchServices{.start_program = {},
                                                            .open_spectrum_window =
                                                                [this](int16_t s) {
                                                                  return main_window->open_spectrum_window(s);
                                                                },
                                                            .yield = {},
                                                            .open_200_in_dialog = {},
                                                            .open_common_window = {},
                                                            .place_project_window = {}})
                             .OpenSpectrumFile(dir / "line.fits");
    QApplication::processEvents();
    return slot > 0 ? main_window->spectrum_window(slot) : nullptr;
  }
  void click(SpectrumWindowWidget* w, double x_pixel, Qt::MouseButton button) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y(0.8));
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
