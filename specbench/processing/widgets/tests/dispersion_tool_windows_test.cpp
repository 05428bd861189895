// Smoke tests of the dispersion tools' windows offscreen: each shows what its logic holds and passes clicks and keys
// on to it.
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// A QApplication must exist before any widget is created; the fixture does nothing else.
class DispersionWindows : public ::testing::Test {
 protected:
  void SetUp() override { telk::testing::ensure_qt_application("telk-fits"); }
};

TEST_F(DispersionWindows, GlobalFitWindowFitsAndShowsOrderButtons) {
  telk::testing::ScratchDir dir;
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  SpectrumRecord& r = records.record(slot);
  r.OrderCount = 3;
  r.PixelCount = 200;
  r.FilePath = (dir / "w.fits").string();
  // Three orders with seven positions each (10 to 190 in steps of 30) give the 21 knots named in
  // the status line. Each line holds order, pixel and wavelength; order 1 at pixel 10 has 300200 /
  // 40 = 7505.
  std::string knots;
  for (int k = 1; k <= 3; ++k)
    for (int x = 10; x <= 190; x += 30)
      knots += std::to_string(k) + ",\"" + std::to_string(x) + "\",\"" +
               std::to_string((300000.0 + 20.0 * x) / (41 - k)) + "\"\r\n";
  telk::testing::write_file(dir / "w.txt", knots);
  platform::ScriptedDialogs dialogs;
  int16_t byX = 2, byOrder = 2;
  GlobalFitWindow logic(records, slot, dialogs, byX, byOrder);
  logic.load();
  GlobalFitWidget w(logic, 3);
  EXPECT_EQ(w.by_x()->text(), "2");
  EXPECT_EQ(w.status()->text().toStdString(), (dir / "w.txt").string() + " :21 knots");
  w.by_x()->setText("1");
  // The degree is set in the logic as well as in the box, so both agree when the fit starts.
  logic.Text4 = "1";
  w.fit_button()->click();
  // One button for each of the three orders plus the closing "ok" at index 3.
  EXPECT_EQ(w.order_buttons().size(), 4u) << dialogs.transcript();
  EXPECT_TRUE(w.result()->toPlainText().contains("ByX=1  ByOr=2"));
  // The mouse over the middle of each residual plot: the caption gives the position in that plot's scale (the
  // knots span pixels 10..190 and orders 1..3, so the middle is pixel 100 and order 2).
  std::vector<std::string> captions;
  for (int k = 0; k < 3; ++k) {
    const QPointF middle(w.plot_canvas(k).width() / 2.0, w.plot_canvas(k).height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, middle, w.plot(k)->mapToGlobal(middle), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers at once, so the caption can be read right after it.
    QApplication::sendEvent(w.plot(k), &move);
    captions.push_back(w.windowTitle().toStdString());
  }
  ASSERT_EQ(captions[0].rfind("By Pixel Position (X=", 0), 0u) << captions[0];
  // The text before the number is 21 characters long, and stod stops at the first character that
  // is not part of the number.
  EXPECT_NEAR(std::stod(captions[0].substr(21)), 100.0, 2.0) << captions[0];
  EXPECT_EQ(captions[1].rfind("Order =2 Y=", 0), 0u) << captions[1];
  ASSERT_EQ(captions[2].rfind("Wavelength (X=", 0), 0u) << captions[2];
  EXPECT_EQ(captions[0].back(), ')');
  // Ends the choice of orders: the buttons go and the caption returns to its plain form.
  w.order_buttons()[3]->click();  // "ok"
  EXPECT_TRUE(w.order_buttons().empty());
  EXPECT_EQ(logic.Caption, "Global Fit");
}

TEST_F(DispersionWindows, ContInfoButtonsAnswerTheOrder) {
  ContInfo info;
  // Entry k belongs to order k + 1, so order 2 has three and order 11 has one. Eleven entries give
  // eleven buttons.
  info.counts = {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  int32_t chosen = 0;
  ContInfoWidget w(info, chosen);
  ASSERT_EQ(w.buttons().size(), 11u);
  EXPECT_EQ(w.buttons()[10]->text(), "11");
  // Button index 1 stands for order 2, and the click writes that number into the caller's
  // variable.
  w.buttons()[1]->click();
  EXPECT_EQ(chosen, 2);
}

TEST_F(DispersionWindows, LoadLinMarksWindowShowsItsDefaults) {
  telk::testing::ScratchDir dir;
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  platform::ScriptedDialogs dialogs;
  // The two callbacks stay empty, as the test only looks at captions and default values and loads
  // nothing.
  LoadLinMarksWindow logic(records, slot, dir / "t.ini", (dir / "s.dcm").string(), dialogs, 10, {}, {});
  LoadLinMarksWidget w(logic);
  EXPECT_EQ(w.windowTitle(), "Load Disp.curve  marks");
  EXPECT_EQ(w.adjust_button()->toolTip(), "Adjust by Grav.Center");
  EXPECT_EQ(logic.Boxes.separation, "2");
}

TEST_F(DispersionWindows, AutoLoadWindowPassesKeys) {
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  platform::ScriptedDialogs dialogs;
  AutoLoadDispersion logic(records, slot, dialogs, "/nonexistent/x.dcm");
  AutoLoadDisWidget w(logic, records.record(slot));
  // Not started: keys do nothing and nothing is drawn.
  QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier);
  QApplication::sendEvent(&w, &three);
  // The step is still at its first value, so the key was ignored.
  EXPECT_EQ(logic.step(), 1);
  bool done = false;
  // The frame reports its ok button through the callback given here, which lets it be tested
  // without a spectrum window.
  AlienContTuneFrame frame([&] { done = true; });
  frame.ok_button()->click();
  EXPECT_TRUE(done);
  EXPECT_FALSE(frame.rotate());
}

}  // namespace
}  // namespace telk::specbench
