// telk20t's own spectrum-window items offscreen: they exist only in telk20t; "Create *.TXT from current *.DIS"
// writes the knots file of a ".fits" spectrum and "Edit *.TXT file" opens that same file in the text window;
// "Cut edges..." replays a chosen cut file on the shown spectrum; "&Save as BMP" writes the window's picture.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/processing/widgets/continuum_smoothing_services.hpp"
#include "specbench/window/window_services.hpp"
#include "specbench/window/widgets/tests/shown_spectrum_window.hpp"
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

}  // namespace
}  // namespace telk::specbench
