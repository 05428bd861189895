// The spectrum window's velocity commands offscreen: on a spectrum whose absorption line is shifted by a known
// velocity, "CCF with gaussian" of the velocity popup correlates it with a Gaussian template at the typed
// laboratory wavelength, shows the template width window and the CCF fit window, whose "Auto" fit gives the
// velocity of the shift; it becomes
// the program's last CCF velocity, which "Shift WaveScale for RV" offers with "put CCF". "Radial Velocity" with
// two clicks prepares the velocity match, "dRV (heliocentric)" opens the correction window, and the AddTo
// submenu "seen Part in Radial Velocity scale" adds the shown part in km/s to a Common window.
#include "specbench/velocity/widgets/spectrum_velocity_menu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"
#include "specbench/velocity/widgets/ccf_fit_window_widget.hpp"
#include "specbench/velocity/widgets/helio_window_widget.hpp"
#include "specbench/velocity/widgets/qt_url_fetcher.hpp"
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using testing::with_modal_windows;

constexpr double kC = 299792.458;

// One order of 2000 pixels, 5990 + 0.01 (i - 1) A, continuum 1 with a Gaussian absorption line (depth 0.5,
// sigma 0.1 A) at 6000 A shifted by v km/s (lambda = 6000 exp(v / c), the correlation's ln-wavelength shift),
// with uniform noise of +-0.01 (a fixed sequence) so that the fit has an error.
std::string shifted_line_spectrum(double v) {
  const int n = 2000;
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "1"), telk::testing::value_card("NAXIS1", std::to_string(n)),
       telk::testing::value_card("CRVAL1", "5990."), telk::testing::value_card("CDELT1", "0.01"),
       telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'SHIFTED'"});
  const double centre = 6000.0 * std::exp(v / kC);
  uint32_t seed = 12345;
  for (int k = 0; k < n; ++k) {
    const double lambda = 5990.0 + 0.01 * k, d = (lambda - centre) / 0.1;
    seed = seed * 1664525u + 1013904223u;
    const double noise = 0.02 * (seed / 4294967296.0 - 0.5);
    const auto f = static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * d * d) + noise);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

class VelocityMenuShown : public testing::ShownSpectrumWindow {
 protected:
  SpectrumWindowWidget* open(double v) {
    telk::testing::write_file(dir / "shifted.fits", shifted_line_spectrum(v));
    return open_file(dir / "shifted.fits");
  }
};

TEST_F(VelocityMenuShown, CcfWithGaussianMeasuresTheShiftAndTheWaveShiftsWindowOffersIt) {
  const double v = 37.5;
  SpectrumWindowWidget* w = open(v);
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const SpectrumRecord& r = records.record(w->logic().my100());
  ASSERT_EQ(r.PixelCount, 2000);

  // "Radial Velocity", then the right button: the velocity popup.
  w->action("mode:CALCRV")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r.Mode, "CALCRV");
  click(w, 1000, Qt::RightButton);
  auto* popup = w->findChild<QMenu*>("mnuPopupRV");
  ASSERT_NE(popup, nullptr);
  QAction* gauss = popup->findChild<QAction*>("mnuPopupRVccGauss");
  ASSERT_NE(gauss, nullptr);
  EXPECT_FALSE(popup->findChild<QAction*>("mnuPopupRVccfREFSPEC1")->isEnabled());  // no REFSPEC

  // "CCF with gaussian" at L0 = 6000 A: the width window, then the fit window with the first fit.
  dialogs.clear();
  dialogs.answer_text("6000");
  std::vector<std::string> windows;
  std::string report;
  int32_t first_fit = 0;
  with_modal_windows(
      [&](QWidget* m) {
        if (auto* fwhm = dynamic_cast<CcfFwhmWidget*>(m)) {
          windows.push_back("fwhm");
          fwhm->button("Accept && Close")->click();
        } else if (auto* fit = dynamic_cast<CcfFitWindowWidget*>(m)) {
          windows.push_back("fit");
          first_fit = state.Ccf.FitLast - state.Ccf.FitFirst + 1;
          fit->button("Command4")->click();  // "Auto": the peak's window narrowed
          report = fit->report()->toPlainText().toStdString();
          fit->close();
        }
      },
      [&] { gauss->trigger(); });
  popup->close();
  EXPECT_EQ(windows, (std::vector<std::string>{"fwhm", "fit"})) << dialogs.transcript();
  EXPECT_EQ(r.TemplateCentre, 6000.0);
  EXPECT_NEAR(r.TemplateFwhm, 0.1 * 2.354820045, 0.01);
  ASSERT_GT(state.Ccf.PointCount, 0);
  EXPECT_EQ(first_fit, state.Ccf.PointCount);  // the first fit spans the whole correlation
  ASSERT_TRUE(state.Ccf.FitValid) << report;
  EXPECT_NEAR(state.Ccf.Velocity, v, 0.5) << report;
  // The program's last CCF velocity took a valid fit of this run (it starts at 0).
  EXPECT_NEAR(state.LastCcfVelocity, v, 0.5);
  EXPECT_NE(report.find("Shift(km/s)+/-err"), std::string::npos) << report;
  EXPECT_GT(state.Ccf.VelocityError, 0.0);
  EXPECT_FALSE(state.ModalBusyFlag);

  // "Shift WaveScale for RV": the wavelength corrections window; "put CCF" takes the fit's velocity.
  std::string offered;
  with_modal_windows(
      [&](QWidget* m) {
        auto* shifts = dynamic_cast<WaveShiftsWidget*>(m);
        if (!shifts) return;
        for (QPushButton* b : shifts->findChildren<QPushButton*>()) {
          if (b->text() == "put CCF") b->click();
        }
        offered = shifts->value_box(1)->text().toStdString();
        shifts->reject();
      },
      [&] { w->findChild<QAction*>("menuCalcShiftForRV")->trigger(); });
  ASSERT_FALSE(offered.empty());
  EXPECT_NEAR(std::stod(offered), state.LastCcfVelocity, 1e-3);
}

TEST_F(VelocityMenuShown, TwoClicksPrepareTheMatchAndTheHelioWindowOpensOnce) {
  SpectrumWindowWidget* w = open(0.0);
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const SpectrumRecord& r = records.record(w->logic().my100());
  w->action("mode:CALCRV")->trigger();
  QApplication::processEvents();
  dialogs.clear();
  dialogs.answer_text("6000");
  click(w, 950, Qt::LeftButton);
  click(w, 1050, Qt::LeftButton);
  EXPECT_EQ(r.Mode, "CALCRVEXACT") << dialogs.transcript();
  // The mirror of the marked pixels at 4 points a pixel, and L0 in the window's box.
  auto* box = w->findChild<QLineEdit*>("Text1");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "6000");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Enter L0 (in AGSTROMS!"});

  // "dRV (heliocentric)": the correction window, modeless; a second opening while it is open only says so.
  w->findChild<QAction*>("menuCalcHelio")->trigger();
  QApplication::processEvents();
  HelioWindowWidget* helio = OpenHelioWindowWidget();
  ASSERT_NE(helio, nullptr);
  EXPECT_TRUE(state.Helio.HelioCorrectionWindowOpen);
  // Its object look-up goes through the program's one fetcher.
  EXPECT_TRUE(helio->logic().can_query());
  EXPECT_EQ(ProgramUrlFetcher(), ProgramUrlFetcher());
  dialogs.clear();
  w->findChild<QAction*>("menuCalcHelio")->trigger();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"HelioCorrection calcualtion in progress..."});
  helio->close();
  QApplication::processEvents();
  EXPECT_FALSE(state.Helio.HelioCorrectionWindowOpen);

  // Open again, then the spectrum window closes: the correction window goes with it.
  w->findChild<QAction*>("menuCalcHelio")->trigger();
  QApplication::processEvents();
  ASSERT_NE(OpenHelioWindowWidget(), nullptr);
  main_window->mdi()->closeAllSubWindows();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenHelioWindowWidget(), nullptr);
  EXPECT_FALSE(state.Helio.HelioCorrectionWindowOpen);
}

// With a line list, "Radial Velocity" asks for no L0: the write frame waits with "ok" at the list line nearest
// the middle of the marked range; ">" steps to the next line, whose wavelength becomes L0 on "ok".
TEST_F(VelocityMenuShown, TheLineChooserWaitsInTheWriteFrame) {
  SpectrumWindowWidget* w = open(0.0);
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  r.LineListFile = (dir / "lines.txt").string();
  r.LineListType = "SIMPLE";
  r.ListWavelengths = {5992.5, 6000.25, 6004.5};
  r.ListNames = {"Fe I", "Ca I", "Ni I"};
  w->action("mode:CALCRV")->trigger();
  QApplication::processEvents();
  dialogs.clear();
  click(w, 950, Qt::LeftButton);
  click(w, 1050, Qt::LeftButton);  // the middle pixel 1000 lies at 5999.99 A
  QApplication::processEvents();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();  // no input box
  auto* frame = w->findChild<QFrame*>("FrameWriteYN");
  auto* ok = w->findChild<QPushButton*>("cmdWriteEW");
  auto* combo = w->findChild<QComboBox*>("Combo1");
  auto* label2 = w->findChild<QPushButton*>("Label2");
  auto* next = w->findChild<QPushButton*>("cmdNext");
  auto* box = w->findChild<QLineEdit*>("Text1");
  ASSERT_TRUE(frame && ok && combo && label2 && next && box);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(ok->text().toStdString(), "ok");
  EXPECT_TRUE(combo->isHidden());
  EXPECT_TRUE(label2->text().isEmpty());
  EXPECT_FALSE(next->isHidden());
  EXPECT_FALSE(w->findChild<QPushButton*>("cmdPrev")->isHidden());
  EXPECT_EQ(r.SubState, "WAITING");
  EXPECT_EQ(r.CurrentListLine, 2);
  EXPECT_EQ(box->text().toStdString(), "6000.25");
  EXPECT_TRUE(w->logic().modes().work().result_label.empty());  // no readout before the answer

  next->click();
  EXPECT_EQ(r.CurrentListLine, 3);
  EXPECT_EQ(box->text().toStdString(), "6004.5");
  ok->click();
  QApplication::processEvents();
  EXPECT_EQ(r.Mode, "CALCRVEXACT");
  EXPECT_TRUE(r.SubState.empty());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(ok->text().toStdString(), "write");
  EXPECT_FALSE(combo->isHidden());
  EXPECT_EQ(box->text().toStdString(), "6004.5");
  EXPECT_EQ(r.CurrentListPlo, 0.0f);  // a list without oscillator strengths
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  // The chosen line's wavelength became the last laboratory wavelength: without the list the next
  // measurement's input box offers it.
  r.LineListFile.clear();
  dialogs.answer_text("");
  w->logic().input().actions.calc_rv(950, 1050);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter L0 (in AGSTROMS!");
  EXPECT_EQ(dialogs.records()[0].default_text, "6004.5");
}

// The heliocentric window writes the classic card set in the classic program only.
TEST_F(VelocityMenuShown, TheHelioWindowTakesTheEditionsCardSet) {
  for (Edition e : {Edition::Telk30, Edition::Classic}) {
    settings.edition = e;
    SpectrumWindowWidget* w = open(0.0);
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    w->findChild<QAction*>("menuCalcHelio")->trigger();
    QApplication::processEvents();
    HelioWindowWidget* helio = OpenHelioWindowWidget();
    ASSERT_NE(helio, nullptr);
    EXPECT_EQ(helio->logic().card_set(), e == Edition::Classic ? HelioCardSet::Classic : HelioCardSet::Standard);
    helio->close();
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(VelocityMenuShown, SeenPartInVelocityScaleGoesToACommonWindow) {
  SpectrumWindowWidget* w = open(0.0);
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  CommonWindowHost& commons = main_window->common_windows();
  const int16_t c1 = commons.create(true);
  QApplication::processEvents();
  QMenu* menu = w->export_menu("seen Part in Radial Velocity scale");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);  // "01 Comm_1", "ClipBoard"
  EXPECT_EQ(menu->actions()[0]->text().toStdString(), "01 Comm_1");
  ASSERT_TRUE(menu->actions()[0]->isEnabled());
  dialogs.clear();
  dialogs.answer_text("6000");
  int shown = 0;
  with_modal_windows(
      [&](QWidget* m) {
        if (auto* d = dynamic_cast<AddToInRVscaleDialog*>(m)) {
          ++shown;
          for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->text() == "OK") b->click();
          }
        }
      },
      [&] { menu->actions()[0]->trigger(); });
  EXPECT_EQ(shown, 1) << dialogs.transcript();
  const CommonWindowRecord& target = commons.records().record(c1);
  ASSERT_EQ(target.DatasetCount, 1) << dialogs.transcript();
  const CommonDataset& d = target.dataset(1);
  EXPECT_EQ(target.XTitle, "Radial Velocity (km/s)");
  ASSERT_EQ(d.XData.size(), 2000u);
  // Pixel 1 at 5990 A and pixel 2000 at 6009.99 A against L0 = 6000 A.
  EXPECT_NEAR(d.XData.front(), kC * (5990.0 - 6000.0) / 6000.0, 1e-6);
  EXPECT_NEAR(d.XData.back(), kC * (6009.99 - 6000.0) / 6000.0, 1e-6);
}

}  // namespace
}  // namespace telk::specbench
