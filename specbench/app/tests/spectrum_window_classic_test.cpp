// telk20t's own spectrum-window items offscreen: they exist only in telk20t; "Create *.TXT from current *.DIS"
// writes the knots file of a ".fits" spectrum and "Edit *.TXT file" opens that same file in the text window;
// "Cut edges..." replays a chosen cut file on the shown spectrum; "&Save as BMP" writes the window's picture.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/window/window_services.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench {
namespace {

// Two orders of 40 pixels, flux = pixel number (big-endian floats).
std::string two_orders() {
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "40"),
       telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'"});
  for (int k = 0; k < 80; ++k) telk::testing::put_float(bytes, static_cast<float>(k % 40 + 1));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

class SpectrumWindowClassic : public testing::ShownSpectrumWindow {
 protected:
  void classic() {
    main_window.reset();
    settings.edition = Edition::Classic;
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
    main_window->attach(state, records);
    main_window->resize(1200, 800);
    main_window->show();
    QApplication::processEvents();
  }
};

TEST_F(SpectrumWindowClassic, ItemsOfTelk20tOnly) {
  telk::testing::write_file(dir / "vega.fits", two_orders());
  SpectrumWindowWidget* w = open_file(dir / "vega.fits");
  ASSERT_NE(w, nullptr);
  for (const char* name : {"mnuMakeTXTfromDIS", "mnuEditTXTfile", "menuCurveSaveAsBMP"})
    EXPECT_EQ(w->action(name), nullptr) << name;
}

TEST_F(SpectrumWindowClassic, KnotsFileCutEdgesAndBmp) {
  classic();
  std::string opened;
  main_window->services().open_mask_text = [&](int16_t, const std::string& path) { opened = path; };
  telk::testing::write_file(dir / "vega.fits", two_orders());
  SpectrumWindowWidget* w = open_file(dir / "vega.fits");
  ASSERT_NE(w, nullptr);

  // The dispersion marks file of the window: order 2 holds one mark.
  std::string dcm;
  append_le_int32(dcm, 2);
  for (float c : {0.0f, 1.0f}) append_le_int32(dcm, std::bit_cast<int32_t>(c));
  dcm.resize(4 + 8 + 16 * 2, '\0');
  std::string mark;
  append_le_int32(mark, std::bit_cast<int32_t>(12.0f));
  append_le_int32(mark, std::bit_cast<int32_t>(5001.5f));
  dcm.replace(4 + 8 + 8, 8, mark);
  telk::testing::write_file(dir / "vega.dcm", dcm);
  QAction* create = w->action("mnuMakeTXTfromDIS");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->text().toStdString(), "Create *.TXT from current *.DIS");
  const std::size_t before = dialogs.records().size();
  create->trigger();
  ASSERT_GT(dialogs.records().size(), before);
  EXPECT_EQ(dialogs.records().back().text, (dir / "vega.txt").string() + " was made");
  EXPECT_EQ(telk::testing::read_file(dir / "vega.txt"), "2,\"12\",\"5001.5\"\r\n");
  w->action("mnuEditTXTfile")->trigger();
  EXPECT_EQ(opened, (dir / "vega.txt").string());

  // "Cut edges...": order 1 from pixel 30 to its end takes the flux of pixel 30.
  telk::testing::write_file(dir / "a.cut", "1,30,\"x\"\r\n");
  dialogs.answer_path(dir / "a.cut");
  w->action("MenuCurveCutEdges")->trigger();
  EXPECT_EQ(dialogs.records().back().caption, "Select a CUT file to apply");
  EXPECT_EQ(w->logic().record().Flux(40, 1), 30.0f);
  EXPECT_EQ(w->logic().record().Flux(29, 1), 29.0f);

  // "&Save as BMP": the window's picture as a BMP file of its size.
  dialogs.answer_path(dir / "shot.bmp");
  QAction* bmp = w->action("menuCurveSaveAsBMP");
  ASSERT_NE(bmp, nullptr);
  bmp->trigger();
  EXPECT_EQ(dialogs.records().back().caption, "Enter BMP file name to save");
  const std::string bytes = telk::testing::read_file(dir / "shot.bmp");
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  int32_t width = 0;
  std::memcpy(&width, bytes.data() + 18, 4);
  EXPECT_EQ(width, w->canvas().width());
}

// "Allow Linearization of "Seen Part" only" of the main popup exists in telk20t only and is ticked and cleared by
// its trigger.
TEST_F(SpectrumWindowClassic, SeenPartLinearizationSwitch) {
  auto popup_item = [this](SpectrumWindowWidget* w) -> QAction* {
    const SpectrumRecord& r = w->logic().record();
    const double level = (r.PlotYMax + r.PlotYMin) / 2.0;
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(20.0), c.to_px_y(level));
    QMouseEvent press(QEvent::MouseButtonPress, at, w->plot_view()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->plot_view()->mapToGlobal(at), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &release);
    QApplication::processEvents();
    const QList<QMenu*> menus = w->findChildren<QMenu*>("mnuPopup");
    if (menus.isEmpty()) {
      ADD_FAILURE() << "no popup";
      return nullptr;
    }
    for (QAction* a : menus.back()->actions())
      if (a->objectName() == "menuPopupAllowFragmtLinear") return a;
    return nullptr;
  };
  telk::testing::write_file(dir / "vega.fits", two_orders());
  SpectrumWindowWidget* w = open_file(dir / "vega.fits");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(popup_item(w), nullptr);

  classic();
  AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, dir / "telk20t.ini");
  w = open_file(dir / "vega.fits");
  ASSERT_NE(w, nullptr);
  QAction* seen = popup_item(w);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->text().toStdString(), "Allow Linearization of \"Seen Part\" only");
  EXPECT_TRUE(seen->isCheckable());
  EXPECT_FALSE(seen->isChecked());
  seen->trigger();
  EXPECT_TRUE(w->seen_part_only());

  // Ticked, "Convolution with Gauss profile" over pixels 11..30 shown asks "Process the seen fragment only?"; Yes
  // convolves those pixels alone.
  SpectrumRecord& r = w->logic().record();
  r.CurrentOrder = 1;
  r.LinearizedFlags[1] = -1;
  r.ViewFirstPixel = 11;
  r.ViewLastPixel = 30;
  SpectrumRecord expected = r;
  // A width of 3 pixels on the pixel-number scale: R = lambda(20) / 3 A.
  ASSERT_TRUE(ConvolveOrderWithGaussian(expected, 11, 30, r.Wavelength(20, 1) / 1e4 / 3.0));
  dialogs.clear();
  dialogs.answer_text("-3");
  dialogs.answer(platform::Answer::Yes);
  w->action("ConvGauss")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[1].text, "Process the seen fragment only?");
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(r.Flux(i, 1), expected.Flux(i, 1)) << i;
  EXPECT_EQ(r.Flux(10, 1), 10.0f);
  EXPECT_EQ(r.Flux(31, 1), 31.0f);

  seen = popup_item(w);
  ASSERT_NE(seen, nullptr);
  EXPECT_TRUE(seen->isChecked());
  seen->trigger();
  EXPECT_FALSE(w->seen_part_only());

}

// The tuning bar of telk20t: "Up" and "Dn" move the factor of curve 1 (the curve tuned unless curve 2 was taken)
// by the step, "O" and "o" the step that Label3 shows.
TEST_F(SpectrumWindowClassic, TuningBarButtons) {
  classic();
  telk::testing::write_file(dir / "vega.fits", two_orders());
  SpectrumWindowWidget* w = open_file(dir / "vega.fits");
  ASSERT_NE(w, nullptr);
  QPushButton* up = w->findChild<QPushButton*>("cmdACT_UP");
  QPushButton* dn = w->findChild<QPushButton*>("cmdACT_Down");
  QPushButton* hi = w->findChild<QPushButton*>("cmdACT_hiStep");
  QPushButton* lo = w->findChild<QPushButton*>("cmdACT_loStep");
  QLabel* step = w->findChild<QLabel*>("Label3");
  ASSERT_TRUE(up && dn && hi && lo && step);
  EXPECT_EQ(step->text().toStdString(), "0.1");
  EXPECT_EQ(hi->toolTip().toStdString(), "increase step");

  up->click();
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor1, 1.1);
  dn->click();
  dn->click();
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor1, 1.1 - 0.1 - 0.1);
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor2, 1.0);
  hi->click();
  EXPECT_EQ(step->text().toStdString(), "1");
  for (int k = 0; k < 4; ++k) lo->click();
  EXPECT_EQ(step->text().toStdString(), "0.001");
}

// The borrowed curves through the continuum popup. Order 2's marks (5, 1), (20, 2), (35, 1) are symmetric about
// pixel 20, so the spline peaks there at 2; order 1's largest flux 40 makes the factor 20, and the curve passes
// the outer marks at 20 (colour 10, light green, on the canvas).
class BorrowedCurvesThroughThePopup : public SpectrumWindowClassic {
 protected:
  SpectrumWindowWidget* w = nullptr;

  void open_in_continuum_mode() {
    AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, dir / "telk-fits.ini");
    telk::testing::write_file(dir / "vega.fits", two_orders());
    w = open_file(dir / "vega.fits");
    ASSERT_NE(w, nullptr);
    const float x[] = {5, 20, 35}, y[] = {1, 2, 1};
    ASSERT_TRUE(WriteOrderMarksFile(w->logic().record().CcmPath, records, w->logic().my100(), 2, 3, x, y));
    QAction* make = w->action("mode:MAKECONTINUUM");
    ASSERT_TRUE(make && make->isEnabled());
    make->trigger();
    ASSERT_EQ(w->logic().record().Mode, "MAKECONTINUUM");
  }
  // The continuum popup's item `name` (null when it offers none).
  QAction* popup_item(const char* name) {
    click(w, 10.0, Qt::RightButton, (w->logic().record().PlotYMax + w->logic().record().PlotYMin) / 2.0);
    const QList<QMenu*> menus = w->findChildren<QMenu*>("mnuPopupCont");
    if (menus.isEmpty()) {
      ADD_FAILURE() << "no continuum popup";
      return nullptr;
    }
    QAction* found = nullptr;
    for (QAction* a : menus.back()->actions())
      if (a->objectName() == name) found = a;
    return found;
  }
  bool green_at(double pixel, double value) {
    const platform::Canvas& c = w->canvas();
    const QColor colour = c.image().pixelColor(c.pixel_x(pixel), c.pixel_y(value));
    return colour == QColor(0, 255, 0);
  }
  QPushButton* button(const char* name) { return w->findChild<QPushButton*>(name); }
  // The window acts on a key when it is released.
  void press_key(Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  }
  QWidget* frame() { return w->findChild<QWidget*>("frmAlienContTune"); }
  // Takes a curve through the popup item `name`, naming order 2.
  void take(const char* name, const char* caption) {
    QAction* item = popup_item(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->text().toStdString(), caption);
    dialogs.answer_text("2");
    item->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs.records().back().text, "Get marks from Order #");
    ASSERT_TRUE(frame()->isVisible()) << "the window waits on the tuning frame";
    EXPECT_FALSE(w->action("Approach")->isEnabled());
    EXPECT_FALSE(w->action("Close")->isEnabled());
  }
  void ok() {
    ASSERT_NE(button("cmdACT_OK"), nullptr);
    button("cmdACT_OK")->click();
    QApplication::processEvents();
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_FALSE(w->logic().modes().frames().tuning);
    EXPECT_TRUE(w->action("Approach")->isEnabled());
  }
};

TEST_F(BorrowedCurvesThroughThePopup, Telk20tCurve2TunedByTheBar) {
  classic();
  open_in_continuum_mode();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(popup_item("menuPopupContGetMarks2"), nullptr) << "telk20t names its item menuPopupContGetMark2";
  EXPECT_FALSE(popup_item("menuPopupReplotCurve2")->isEnabled()) << "no curve 2 yet";
  EXPECT_FALSE(green_at(5.0, 20.0));
  take("menuPopupContGetMark2", "Get Another Cont. Marks (2)");
  EXPECT_EQ(w->classic_tuning().factor2, 20.0);
  EXPECT_EQ(w->classic_tuning().mode, 3);
  EXPECT_EQ(w->findChild<QLabel*>("Label3")->text().toStdString(), "0.01");
  EXPECT_TRUE(green_at(5.0, 20.0));
  EXPECT_TRUE(green_at(35.0, 20.0));
  EXPECT_TRUE(green_at(20.0, 40.0));

  // Step 10, then "Up": the factor 30, the curve wiped at 20 and drawn at 30; "Dn" brings it back.
  for (int k = 0; k < 3; ++k) button("cmdACT_hiStep")->click();
  EXPECT_EQ(w->findChild<QLabel*>("Label3")->text().toStdString(), "10");
  button("cmdACT_UP")->click();
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor2, 30.0);
  EXPECT_TRUE(green_at(5.0, 30.0));
  EXPECT_FALSE(green_at(5.0, 20.0));
  button("cmdACT_Down")->click();
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor2, 20.0);
  EXPECT_TRUE(green_at(5.0, 20.0));
  EXPECT_FALSE(green_at(5.0, 30.0));
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor1, 1.0) << "curve 1 is not tuned";
  ok();

  // "rePlot Curve 2 (F3)" and F3 draw it again with its factor after a redraw wiped it.
  button("cmdACT_UP")->click();  // the bar's buttons act on the factor outside the wait as well
  ASSERT_DOUBLE_EQ(w->classic_tuning().factor2, 30.0);
  w->repaint_plot();
  EXPECT_FALSE(green_at(5.0, 30.0));
  QAction* replot = popup_item("menuPopupReplotCurve2");
  ASSERT_NE(replot, nullptr);
  EXPECT_EQ(replot->text().toStdString(), "rePlot Curve 2 (F3)");
  ASSERT_TRUE(replot->isEnabled());
  replot->trigger();
  EXPECT_TRUE(green_at(5.0, 30.0));
  EXPECT_FALSE(green_at(5.0, 20.0));
  w->repaint_plot();
  press_key(Qt::Key_F3);
  EXPECT_TRUE(green_at(5.0, 30.0));
}

TEST_F(BorrowedCurvesThroughThePopup, Telk20tCurve1TunedByTheBar) {
  classic();
  open_in_continuum_mode();
  ASSERT_NE(w, nullptr);
  take("menuPopupContGetMarks1", "Get Another Cont. Marks (1)");
  EXPECT_EQ(w->classic_tuning().mode, 2);
  EXPECT_EQ(w->classic_tuning().factor1, 20.0);
  EXPECT_TRUE(green_at(5.0, 20.0));
  for (int k = 0; k < 3; ++k) button("cmdACT_hiStep")->click();
  button("cmdACT_Down")->click();
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor1, 10.0);
  EXPECT_TRUE(green_at(5.0, 10.0));
  EXPECT_FALSE(green_at(5.0, 20.0));
  EXPECT_DOUBLE_EQ(w->classic_tuning().factor2, 1.0);
  ok();
  w->repaint_plot();
  press_key(Qt::Key_F2);
  EXPECT_TRUE(green_at(5.0, 10.0)) << "F2 draws curve 1 with its factor";
  EXPECT_TRUE(popup_item("menuPopupReplotCurve1")->isEnabled());
}

// telk-fits offers both items under the names of its control array and draws the curve as it keeps it (scaled):
// "mult" with the second click at twice the height of the first doubles it.
TEST_F(BorrowedCurvesThroughThePopup, TelkFitsCurvesAndTheirTwoClickTuning) {
  open_in_continuum_mode();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(popup_item("menuPopupContGetMark2"), nullptr);
  EXPECT_EQ(button("cmdACT_UP"), nullptr) << "no tuning bar";
  take("menuPopupContGetMarks2", "Get Another Cont. Marks (2)");
  EXPECT_TRUE(green_at(5.0, 20.0));
  ASSERT_NE(w->findChild<QRadioButton*>("optMult"), nullptr);
  EXPECT_TRUE(w->findChild<QRadioButton*>("optMult")->isChecked());
  click(w, 30.0, Qt::LeftButton, 10.0);
  click(w, 30.0, Qt::LeftButton, 20.0);
  EXPECT_FLOAT_EQ(w->logic().borrowed_curve2[5], 40.0f);
  EXPECT_TRUE(green_at(5.0, 40.0));
  EXPECT_EQ(w->logic().modes().work().cont_count, 0) << "the clicks tuned the curve and placed no mark";
  // "rot" with the first click at pixel 30 (nearer the right end of 1..40): the ramp is 1 at pixel 1 and 2 at 30.
  const std::vector<float> before = w->logic().borrowed_curve2;
  w->findChild<QRadioButton*>("optRot")->click();
  EXPECT_FALSE(w->logic().input().state().tune_multiply);
  click(w, 30.0, Qt::LeftButton, 10.0);
  click(w, 30.0, Qt::LeftButton, 20.0);
  EXPECT_NEAR(w->logic().borrowed_curve2[1], before[1], 1e-4f * before[1]);
  EXPECT_NEAR(w->logic().borrowed_curve2[30], 2.0f * before[30], 1e-4f * before[30]);
  EXPECT_NEAR(w->logic().borrowed_curve2[16], (1.0f + 15.0f / 29.0f) * before[16], 1e-4f * before[16]);
  ok();
  take("menuPopupContGetMarks1", "Get Another Cont. Marks (1)");
  EXPECT_EQ(w->logic().input().state().tuned_curve, 2);
  EXPECT_FLOAT_EQ(w->logic().borrowed_curve1[35], 20.0f);
  ok();
}

}  // namespace
}  // namespace telk::specbench
