// Smoke tests of the own message box, the wait window, the About box and the progress window offscreen. With
// TELK_KEEP_SCREENSHOT set to a folder, each window is saved there as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "platform/gui/widgets/msg_box_widget.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::platform {
namespace {

// Does nothing unless the variable is set. The folder must exist already, since saving a picture
// creates none; a failed save does not fail the test.
void keep(QWidget& w, const char* name) {
  if (const char* folder = std::getenv("TELK_KEEP_SCREENSHOT")) w.grab().save(QString(folder) + "/" + name);
}

TEST(SmallWindows, MsgBoxPlacesItsButtonsInCentredRows) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  ChoiceRequest r;
  r.text = "Wavelength solution problem: Pdeg=10 is not enough. See /data/star.fits.log file";
  r.caption = "Select a button";
  r.icon = MessageIcon::Question;
  r.default_button = 3;
  r.offer_dont_ask = true;
  // Ten long captions cannot share one row, which forces the layout to break them into several;
  // the check of L.rows below relies on this.
  for (int k = 1; k <= 10; ++k) r.buttons.push_back("Accept Current Solution number " + std::to_string(k));
  MsgBoxWidget box(r);
  box.show();
  // Lets the pending show and layout events run, so that the positions read below are the final
  // ones.
  QApplication::processEvents();
  const MsgBoxLayout& L = box.layout_twips();
  EXPECT_GT(L.rows, 1);
  EXPECT_EQ(L.row_of.front(), 0);
  EXPECT_TRUE(box.button(3)->isDefault());
  EXPECT_EQ(box.windowTitle(), "Select a button");
  EXPECT_EQ(box.dont_ask_box()->text(), "Don't ask me again");
  for (int k = 1; k <= 10; ++k) {
    EXPECT_TRUE(box.button(k)->isVisible());
    EXPECT_LE(box.button(k)->geometry().right(), box.width()) << k;  // inside the window
    EXPECT_GE(box.button(k)->x(), 0) << k;
  }
  // Button 10 is the last one, so a check box below it is below the last row of buttons.
  EXPECT_GT(box.dont_ask_box()->y(), box.button(10)->y());
  keep(box, "msgbox.png");
  // The box was shown without a blocking call, so the click is delivered at once and clicked() can
  // be read straight after it. The number counts from 1.
  box.button(2)->click();
  EXPECT_EQ(box.clicked(), 2);
}

TEST(SmallWindows, WaitAboutAndProgress) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  WaitWindow wait;
  wait.show();
  QApplication::processEvents();
  // The wait window must float above the others and have no frame.
  EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(wait.windowFlags() & Qt::FramelessWindowHint);
  keep(wait, "wait.png");

  AboutBox about("About... ", "telk-fits", "3.0.12", "Spectra processing program...");
  about.show();
  QApplication::processEvents();
  EXPECT_EQ(about.windowTitle(), "About... ");
  EXPECT_EQ(about.version_label()->text(), "Version 3.0.12");
  EXPECT_TRUE(about.ok_button()->isDefault());
  keep(about, "about.png");
  // Clicking OK ends the dialog as accepted even though it was opened with show() and not exec();
  // result() keeps the outcome.
  about.ok_button()->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);

  QtProgress progress;
  progress.begin("Reading Binary Spectrum...");
  progress.report(37, "order 12");
  QApplication::processEvents();
  EXPECT_EQ(progress.window()->windowTitle(), "Reading Binary Spectrum...");
  EXPECT_EQ(progress.percent(), 37);
  keep(*progress.window(), "progress.png");
  // Called last because the picture above needs the progress window still on screen.
  progress.end();
}

}  // namespace
}  // namespace telk::platform
