// Items of the spectrum window reached as a user reaches them, in the program's main window built as `main` builds
// it (every tool room's procedures attached): keys, menus, popups and the windows they open. Each test checks what
// the item did to the files, the record or the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/files.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/widgets/menu_help_contexts.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "specbench/lines/widgets/ew_database_window_widget.hpp"
#include "specbench/lines/widgets/peak_fit_window_widget.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using testing::with_modal_windows;

using telk::testing::value_card;

// One order of n pixels from lambda0 by step A, continuum 1 with a Gaussian absorption line of depth 0.5 and
// sigma 0.1 A at `line` (none when 0); `extra` cards in the header.
std::string one_order(int n, double lambda0, double step, double line, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {value_card("CRVAL1", std::to_string(lambda0)),
                                    value_card("CDELT1", std::to_string(step)), value_card("CRPIX1", "1."),
                                    "OBJECT  = 'REACH'"};
  cards.insert(cards.end(), extra.begin(), extra.end());
  return telk::testing::float_image(n, 1, [&](int k, int) {
    if (line == 0.0) return 1.0f;
    const double d = (lambda0 + step * (k - 1) - line) / 0.1;
    return static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * d * d));
  }, cards);
}

// A key pressed and released in window `w` as the keyboard delivers it: the shortcuts first, then the window.
void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  w->activateWindow();
  w->setFocus();
  QTest::keyClick(w, k, mods);
  QApplication::processEvents();
}

// Chooses an item of the window's menu bar by its path, as a user clicks through the menus.
void choose(SpectrumWindowWidget* w, const std::string& path) {
  EXPECT_EQ(telk::testing::choose(w->findChild<QMenuBar*>(), path), "") << path;
}

// Clicks an item of the open popup where the popup draws it.
void click_in_popup(QAction* item) {
  ASSERT_NE(item, nullptr);
  QMenu* popup = nullptr;
  for (QObject* o : item->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o); m && m->isVisible()) popup = m;
  ASSERT_NE(popup, nullptr) << item->text().toStdString();
  EXPECT_EQ(telk::testing::choose(popup, telk::testing::caption_of(item)), "");
}

int pixels_of(const platform::Canvas& c, platform::Rgb colour) {
  int n = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) == colour;
  return n;
}

std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

class ReachableItems : public testing::ShownSpectrumWindow {
 protected:
  void SetUp() override {
    // What the program keeps beside itself (the EW database the popup opens) goes to the scratch folder.
    platform::set_beside_program_dir_override(dir.path());
    ShownSpectrumWindow::SetUp();
    AttachProgramServices(*main_window, state, records, settings, dialogs, dir / "telk-fits.ini");
  }
  void TearDown() override {
    ShownSpectrumWindow::TearDown();
    platform::set_beside_program_dir_override(std::nullopt);
  }
  SpectrumWindowWidget* open_rv_spectrum() {
    telk::testing::write_file(dir / "line.fits", one_order(2000, 5990.0, 0.01, 6000.0));
    SpectrumWindowWidget* w = open_file(dir / "line.fits");
    if (w) records.record(w->logic().my100()).ContinuumLevel = 1.0;
    return w;
  }
  // "Radial Velocity" and two clicks around the line at 6000 A, L0 typed: the exact velocity mode.
  void enter_exact_rv(SpectrumWindowWidget* w) {
    if (w->logic().record().Mode != "CALCRV") choose(w, "Calc > Radial Velocity");
    dialogs.answer_text("6000");
    click(w, 950, Qt::LeftButton);
    click(w, 1050, Qt::LeftButton);
  }
};

// B in "CALCRVEXACT" asks the corrections question before PeakFit opens; "Apply" with "Apply Heliocorr" hands
// the record's heliocentric correction to PeakFit, "No" hands 0.
TEST_F(ReachableItems, BInExactVelocityModeAsksTheCorrectionsFirst) {
  SpectrumWindowWidget* w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  r.HelioCorrection = 12.5;
  r.LsrCorrection = -3.25;
  enter_exact_rv(w);
  ASSERT_EQ(r.Mode, "CALCRVEXACT") << dialogs.transcript();
  struct Case {
    const char* answer;  // "helio", "lsr", "none" with Apply; "no" for No
    double expected;
  } cases[] = {{"helio", 12.5}, {"lsr", -3.25}, {"none", 0.0}, {"no", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    state.PeakFit.handover.velocity_correction = 99.0;
    std::vector<std::string> seen;
    with_modal_windows(
        [&](QWidget* m) {
          if (auto* q = dynamic_cast<AddToInRVscaleDialog*>(m)) {
            seen.push_back(q->windowTitle().toStdString() + "|" + q->ok_button()->text().toStdString() + "|" +
                           q->cancel_button()->text().toStdString() + (q->header()->isVisible() ? "|header" : ""));
            if (std::string(c.answer) == "no") {
              q->cancel_button()->click();
              return;
            }
            if (q->apply_helio()->isChecked() != (std::string(c.answer) == "helio")) q->apply_helio()->click();
            if (q->apply_lsr()->isChecked() != (std::string(c.answer) == "lsr")) q->apply_lsr()->click();
            q->ok_button()->click();
          } else if (auto* fit = dynamic_cast<PeakFitWindowWidget*>(m)) {
            seen.push_back("PeakFit");
            fit->reject();
          }
        },
        [&] { key(w, Qt::Key_B); });
    EXPECT_EQ(seen, (std::vector<std::string>{"Apply Corrections.|Apply|No", "PeakFit"}));
    EXPECT_EQ(state.PeakFit.handover.velocity_correction, c.expected);
    EXPECT_EQ(state.PeakFit.handover.caller_mode, "CALCRVEXACT");
  }
}

// "Close" in "CALCRVEXACT" shows the write frame; "write" appends the measurement to the spectrum's ".rv" file
// (title, rule, one line), "esc" appends nothing.
TEST_F(ReachableItems, CloseWithWriteAppendsTheVelocityToTheRvFile) {
  SpectrumWindowWidget* w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  const std::filesystem::path rv = dir / "line.rv";
  for (const char* button : {"esc", "write", "write"}) {
    SCOPED_TRACE(button);
    enter_exact_rv(w);
    ASSERT_EQ(r.Mode, "CALCRVEXACT") << dialogs.transcript();
    // A moves the mirrored profile onto its best match: the readout of the line's centre.
    key(w, Qt::Key_A);
    choose(w, "Exit");  // "Close" reads "Exit" in the measuring modes
    QApplication::processEvents();
    ASSERT_TRUE(w->write_frame()->isVisible());
    // The quality box keeps the record's word against typing; a choice from its list stays.
    auto* quality = w->write_frame()->findChild<QComboBox*>("Combo1");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->currentText().toStdString(), "BEST!");
    quality->setEditText("typed");
    EXPECT_EQ(quality->currentText().toStdString(), "BEST!");
    if (quality->count() > 1) {
      quality->setCurrentIndex(1);
      EXPECT_EQ(quality->currentText(), quality->itemText(1));
      quality->setCurrentIndex(0);
    }
    for (QPushButton* b : w->write_frame()->findChildren<QPushButton*>()) {
      if (b->text() == button) b->click();
    }
    QApplication::processEvents();
    EXPECT_EQ(r.Mode, "CALCRV");
  }
  const std::vector<std::string> lines = lines_of(rv);
  ASSERT_EQ(lines.size(), 4u) << dialogs.transcript();
  EXPECT_EQ(lines[0].substr(0, 18), "  X(pix)  Lambda(A");
  EXPECT_EQ(lines[1], std::string(157, '-'));
  // X, Lambda, Lambda0, dLambda, Rv, Intens: the mirrored line centre at 6000 A (pixel 1001), depth 0.5.
  for (std::size_t k = 2; k < 4; ++k) {
    std::istringstream in(lines[k]);
    double x, lambda, lambda0, dlambda, rv_kms, depth;
    in >> x >> lambda >> lambda0 >> dlambda >> rv_kms >> depth;
    EXPECT_NEAR(x, 1001.0, 0.1) << lines[k];
    EXPECT_NEAR(lambda, 6000.0, 0.001) << lines[k];
    EXPECT_EQ(lambda0, 6000.0) << lines[k];
    EXPECT_NEAR(rv_kms, 0.0, 0.1) << lines[k];
    EXPECT_EQ(depth, 0.5) << lines[k];
  }
}

// F7 draws the loaded synthetic spectrum again after a redraw wiped it; before one is loaded it draws nothing.
TEST_F(ReachableItems, F7DrawsTheSyntheticSpectrumAgain) {
  telk::testing::write_file(dir / "flat.fits", one_order(401, 4990.0, 0.05, 0.0));
  SpectrumWindowWidget* w = open_file(dir / "flat.fits");
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  records.record(w->logic().my100()).ContinuumLevel = 1.0;
  // star.syn: 100 points from 4995 A by 0.1 A (little-endian pairs: index, value per mille of the continuum);
  // star.idn: its 324-byte header (Teff, log g, Vturb, then Lambda1, step, Lambda2) and one identification.
  std::string syn;
  for (int k = 0; k < 100; ++k) {
    telk::testing::put16(syn, static_cast<int16_t>(-k), false);
    telk::testing::put16(syn, static_cast<int16_t>(600 + (37 * k) % 400), false);
  }
  std::string idn;
  for (float v : {5777.4f, 4.4378f, 1.25f}) telk::testing::put_float(idn, v, false);
  idn += std::string(296, 'x');
  for (float v : {4995.0f, 0.1f, 4995.0f + 0.1f * 99, 2.0f}) telk::testing::put_float(idn, v, false);
  idn += std::string(60, 'y');
  telk::testing::put_float(idn, 5000.25f, false);
  idn += "Ca 1 zz";
  telk::testing::put16(idn, 7, false);
  idn += "qqqq";
  telk::testing::write_file(dir / "star.syn", syn);
  telk::testing::write_file(dir / "star.idn", idn);
  const platform::Rgb green = platform::kStandardPalette[10];

  w->repaint_plot();
  const int plain = pixels_of(w->canvas(), green);
  key(w, Qt::Key_F7);
  EXPECT_EQ(pixels_of(w->canvas(), green), plain);  // nothing loaded yet

  dialogs.answer_path(dir / "star.syn");
  choose(w, "Help > Load *.SYN(*.GAU)");
  QApplication::processEvents();
  const int loaded = pixels_of(w->canvas(), green);
  ASSERT_GT(loaded, plain + 50) << dialogs.transcript();
  w->repaint_plot();
  EXPECT_EQ(pixels_of(w->canvas(), green), plain);
  dialogs.clear();
  key(w, Qt::Key_F7);
  EXPECT_EQ(pixels_of(w->canvas(), green), loaded);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();  // the report only the first time
}

// The open dialog is gone before a stored velocity shift is applied to the spectrum it loads: at the moment it
// hides, no spectrum window is open yet; a spectrum without a shift opens its window while the dialog still stands.
TEST_F(ReachableItems, TheOpenDialogClosesBeforeAStoredShiftIsApplied) {
  settings.AutoRVshift = true;
  settings.Default100Dir = dir.path().string() + "/";
  telk::testing::write_file(dir / "shifted.fits",
                            one_order(200, 6000.0, 0.05, 0.0, {"TELK-RVSHIFT = 12.5"}));
  telk::testing::write_file(dir / "plain.fits", one_order(200, 6000.0, 0.05, 0.0));
  for (const char* name : {"shifted.fits", "plain.fits"}) {
    SCOPED_TRACE(name);
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
    int windows_at_hide = -1;
    struct HideSpy : QObject {
      std::function<void()> on_hide;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide && on_hide) on_hide();
        return false;
      }
    } spy;
    spy.on_hide = [&] {
      if (windows_at_hide < 0) windows_at_hide = static_cast<int>(main_window->spectrum_windows().size());
    };
    with_modal_windows(
        [&](QWidget* m) {
          auto* open = dynamic_cast<OpenDialogWidget*>(m);
          if (!open) return;
          open->installEventFilter(&spy);
          for (QCheckBox* box : open->findChildren<QCheckBox*>()) {
            if (box->text() == "Auto RV-Shift" && !box->isChecked()) box->click();
          }
          QListWidget* list = open->findChildren<QListWidget*>().front();
          const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchFixedString);
          ASSERT_EQ(found.size(), 1);
          list->setCurrentItem(found.front());
          // The list is filled again on every click: the item is looked up anew.
          list->clearSelection();
          list->findItems(name, Qt::MatchFixedString).front()->setSelected(true);
          for (QPushButton* b : open->findChildren<QPushButton*>()) {
            if (b->text() == "OK" && b->isVisible()) {
              b->click();
              break;
            }
          }
        },
        [&] { main_window->open_spectra(""); });
    ASSERT_EQ(main_window->spectrum_windows().size(), 1u) << dialogs.transcript();
    const SpectrumRecord& r = main_window->spectrum_windows().front()->logic().record();
    const bool shifted = std::string(name) == "shifted.fits";
    EXPECT_EQ(windows_at_hide, shifted ? 0 : 1);
    // 6000 A moved to the rest frame of 12.5 km/s: 6000 (1 - 12.5 / c), in 1e-4 A.
    EXPECT_EQ(r.Wavelength(1, 1), shifted ? 59997498 : 60000000);
  }
}

// The submenu path of an item of the window's menu bar: "Curve > Continuum from REFSPEC > All Orders".
std::string menu_path(SpectrumWindowWidget* w, const QAction* item) {
  std::function<std::string(const QMenu*)> find = [&](const QMenu* m) -> std::string {
    for (QAction* a : m->actions()) {
      const std::string text = a->text().toStdString();
      if (a == item) return text;
      if (a->menu()) {
        if (std::string inner = find(a->menu()); !inner.empty()) return text + " > " + inner;
      }
    }
    return {};
  };
  for (QMenuBar* bar : w->findChildren<QMenuBar*>()) {
    for (QAction* a : bar->actions()) {
      if (a == item) return a->text().toStdString();
      if (a->menu()) {
        if (std::string inner = find(a->menu()); !inner.empty()) return a->text().toStdString() + " > " + inner;
      }
    }
  }
  return {};
}

class ReachableContinuumTools : public ReachableItems {
 protected:
  QAction* popup_item(const char* popup, const char* name, std::vector<std::string>* captions = nullptr) {
    const SpectrumRecord& r = w->logic().record();
    click(w, 100.0, Qt::RightButton, (r.PlotYMax + r.PlotYMin) / 2.0);
    const QList<QMenu*> menus = w->findChildren<QMenu*>(popup);
    if (menus.isEmpty()) return nullptr;
    QAction* found = nullptr;
    for (QAction* a : menus.back()->actions()) {
      if (captions && !a->isSeparator()) captions->push_back(a->text().toStdString());
      if (a->objectName() == name) found = a;
    }
    return found;
  }
  void close_popups() {
    for (QMenu* m : w->findChildren<QMenu*>()) {
      if (m->objectName().startsWith("mnuPopup")) m->close();
    }
    QApplication::processEvents();
  }
  SpectrumWindowWidget* w = nullptr;
};

// "Continuum from REFSPEC" (Curve menu) writes REFSPEC's marks into the ".ccm" file, after "Set As REFSPEC" of the
// main popup; "Contnuum Info..." shows one button per order and goes to the order clicked.
TEST_F(ReachableContinuumTools, ContinuumFromRefspecAndContinuumInfoThroughTheCurveMenu) {
  telk::testing::write_file(dir / "two.fits", telk::testing::float_image(400, 2, [](int k, int o) {
    return static_cast<float>(1.0 + 0.001 * k + 0.1 * o);
  }, {value_card("CRVAL1", "5000."), value_card("CDELT1", "0.05"), value_card("CRPIX1", "1.")}));
  w = open_file(dir / "two.fits");
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  QAction* current = w->action("menuCurveContinuumMakeFromREFSPEC");
  QAction* all = w->action("menuCurveContinuumMakeFromREFSPECALL");
  QAction* info = w->action("menuCurveContinuumInfo");
  ASSERT_TRUE(current && all && info);
  EXPECT_EQ(menu_path(w, current), "Curve > Continuum from REFSPEC > Current order");
  EXPECT_EQ(menu_path(w, all), "Curve > Continuum from REFSPEC > All Orders");
  EXPECT_EQ(menu_path(w, info), "Curve > Contnuum Info...");

  // Without a reference, and without marks.
  dialogs.clear();
  choose(w, "Curve > Continuum from REFSPEC > Current order");
  choose(w, "Curve > Contnuum Info...");
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"REFSPEC is not created",
                                                         "Continuum file is empty: " + r.CcmPath}));

  QAction* set = popup_item("mnuPopup", "SetAsRefspec");
  ASSERT_NE(set, nullptr);
  click_in_popup(set);
  close_popups();
  ASSERT_EQ(state.Refspec.PointCount, 400);
  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  choose(w, "Curve > Continuum from REFSPEC > All Orders");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Existing continuum will be lost. Continue anyway?"});
  const ContInfo written = MakeContInfo(r, false);
  ASSERT_EQ(written.counts.size(), 2u);
  EXPECT_GT(written.counts[0], 3);
  EXPECT_EQ(written.counts[1], written.counts[0]);  // both orders share one wavelength scale

  std::vector<std::string> captions;
  with_modal_windows(
      [&](QWidget* m) {
        auto* picker = dynamic_cast<ContInfoWidget*>(m);
        if (!picker) return;
        for (QPushButton* b : picker->buttons()) captions.push_back(b->text().toStdString());
        picker->buttons()[1]->click();
      },
      [&] { choose(w, "Curve > Contnuum Info..."); });
  EXPECT_EQ(captions, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.CurrentOrder, 2);
  EXPECT_EQ(main_window->panel_text(3), "Order: 2 (2)");
}

// The continuum popup of "MAKECONTINUUM" offers the marks tools between its own items: "Generate ContLevel marks"
// puts GenerateContmarks marks on the continuum level, "Generate marks (SYNTH -> Memory)" one mark in the middle of
// the line-free run before the line (the run to the order's end makes none), "Put Marks from Memory" matches it and
// reports 1, "Copy Continuum to ClipBoard" refuses while no continuum is calculated.
TEST_F(ReachableContinuumTools, TheContinuumPopupOffersTheMarksTools) {
  settings.GenerateContmarks = 5;
  w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  choose(w, "Curve > Continuum Make");
  ASSERT_EQ(w->logic().record().Mode, "MAKECONTINUUM");
  ModeWorkState& work = w->logic().modes().work();
  std::vector<std::string> captions;
  ASSERT_NE(popup_item("mnuPopupCont", "mnuPopupContGenerateContLevel", &captions), nullptr);
  close_popups();
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Approach", "Initialize", "Show REFSPEC( F6)", "Copy Continuum to ClipBoard",
                          "Get Another Cont. Marks (1)", "Get Another Cont. Marks (2)", "Put Marks from Memory",
                          "rePlot Curve 1 (F2)", "rePlot Curve 2 (F3)", "Generate ContLevel marks",
                          "Generate marks (SYNTH -> Memory)"}));

  dialogs.clear();
  click_in_popup(popup_item("mnuPopupCont", "mnuPopupContGenerateContLevel"));
  close_popups();
  ASSERT_EQ(work.cont_count, 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FLOAT_EQ(work.cont_x[static_cast<std::size_t>(i)], 2000.0f / 6 * i);
    EXPECT_EQ(work.cont_y[static_cast<std::size_t>(i)], 1.0f);
  }
  click_in_popup(popup_item("mnuPopupCont", "mnuPopupContCopyContinuum"));
  close_popups();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Continuum is not calculated yet!"});

  // The line at 6000 A (pixel 1001, sigma 10 px): the flux is exactly 1 up to some 60 px before it.
  click_in_popup(popup_item("mnuPopupCont", "Initialize"));
  close_popups();
  ASSERT_EQ(work.cont_count, 0);
  dialogs.clear();
  click_in_popup(popup_item("mnuPopupCont", "mnuPopupContGenerateSynth"));
  close_popups();
  ASSERT_EQ(work.cont_count, 1) << dialogs.transcript();
  const SpectrumRecord& r = w->logic().record();
  int32_t run = 0;
  while (r.Flux(run + 1, 1) == 1.0f) ++run;
  EXPECT_EQ(work.cont_x[1], static_cast<float>(run + 1 - (run + 1) / 2));
  click_in_popup(popup_item("mnuPopupCont", "mnuPopupContPutMarks"));
  close_popups();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"1 marks generated", "1 marks generated"}));
  EXPECT_EQ(work.cont_count, 1);  // one match places nothing
}

// Ctrl with the two clicks of a range gives the Fourier S/N estimate, which asks its smoothing range: 20 at first,
// then the last answer; a stretch of 25 pixels takes up to 23.
TEST_F(ReachableItems, TheFourierSignalToNoiseAsksItsSmoothingRange) {
  SpectrumWindowWidget* w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  auto ctrl_range = [&](double first, double last, const char* answer) {
    dialogs.clear();
    dialogs.answer_text(answer);
    for (double x : {first, last}) {
      const platform::Canvas& c = w->canvas();
      const QPointF at(c.to_px_x(x), c.to_px_y(0.9));
      QMouseEvent press(QEvent::MouseButtonPress, at, w->plot_view()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::ControlModifier);
      QApplication::sendEvent(w->plot_view(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, w->plot_view()->mapToGlobal(at), Qt::LeftButton,
                          Qt::NoButton, Qt::ControlModifier);
      QApplication::sendEvent(w->plot_view(), &release);
    }
    QApplication::processEvents();
    std::vector<std::string> seen;
    for (const platform::DialogRecord& d : dialogs.records())
      seen.push_back(d.default_text.empty() ? d.text : d.text + " [" + d.default_text + "]");
    return seen;
  };
  const std::string ask = "Enter the smoothing-range (SR) in pixels (>2)";
  EXPECT_EQ(ctrl_range(100, 124, "2"), (std::vector<std::string>{ask + " [20]", "Too small SR (must be >2) "}));
  EXPECT_EQ(ctrl_range(100, 124, "0"), (std::vector<std::string>{ask + " [2]", "Too small SR (must be >2) "}));
  EXPECT_EQ(ctrl_range(100, 124, "24"),
            (std::vector<std::string>{ask + " [20]", "The selected fragment is too small for the given SR=24"}));
  EXPECT_EQ(dialogs.records()[0].caption, "Telk30: Use Fourier Smoothing for S/N estimation");
  r.SignalToNoise = 0.0f;
  EXPECT_EQ(ctrl_range(100, 124, "23"), std::vector<std::string>{ask + " [24]"});
  EXPECT_EQ(state.FourierSnRange, 23);
  // The stretch is flat (flux 1), which a Fourier smoothing keeps flat: no scatter, so no estimate either way; a
  // stretch of 24 pixels is refused before any question.
  EXPECT_EQ(ctrl_range(100, 123, "23"), std::vector<std::string>{"Too small fragment of spectrum"});
}

// The main popup holds "Write Current Order", "Restore Current Order from disc", "Some info about this stuff..."
// and "Set LinesMask Line Width (km/s)": each does what its menu item does.
TEST_F(ReachableItems, TheMainPopupReachesTheOrderAndMaskWidthItems) {
  SpectrumWindowWidget* w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = records.record(w->logic().my100());
  auto popup = [&](const char* name) -> QAction* {
    click(w, 1000.0, Qt::RightButton, 0.8);
    const QList<QMenu*> menus = w->findChildren<QMenu*>("mnuPopup");
    if (menus.isEmpty()) return nullptr;
    for (QAction* a : menus.back()->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  };
  auto close_popups = [&] {
    for (QMenu* m : w->findChildren<QMenu*>("mnuPopup")) m->close();
    QApplication::processEvents();
  };
  const std::string file = telk::testing::read_file(dir / "line.fits");
  // Write: the order in memory, changed, reaches the file; Restore brings the file's order back after a change.
  r.Flux(10, 1) = 7.0f;
  QAction* write = popup("PopupWriteOrder");
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->text().toStdString(), "Write Current Order");
  click_in_popup(write);
  close_popups();
  const std::string written = telk::testing::read_file(dir / "line.fits");
  ASSERT_EQ(written.size(), file.size());
  EXPECT_EQ(telk::testing::get_float(written, 2880 + 9 * 4), 7.0f) << dialogs.transcript();
  r.Flux(10, 1) = 3.0f;
  QAction* restore = popup("PopupRestoreOrder");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->text().toStdString(), "Restore Current Order from disc");
  click_in_popup(restore);
  close_popups();
  EXPECT_EQ(r.Flux(10, 1), 7.0f);
  // The line mask width of the shown range: 5990..6009.99 A, half of it in km/s from the middle.
  w->logic().input().full();
  QAction* width = popup("popupLinesMaskLineWidth");
  ASSERT_NE(width, nullptr);
  dialogs.clear();
  click_in_popup(width);
  close_popups();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0].rfind("Total Line width set to ", 0), 0u) << dialogs.texts()[0];
  QAction* info = popup("PopupSpectrumInfo");
  ASSERT_NE(info, nullptr);
  click_in_popup(info);
  close_popups();
  QWidget* shown = w->findChild<QWidget*>("frmSpectrumInfo");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  shown->close();
  // "EW database": the database window, not modal.
  EXPECT_NE(popup("menuPopupEWclipboardOptions"), nullptr);
  close_popups();
  QAction* database = popup("menuPopupShowEWdatabase");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->text().toStdString(), "EW database");
  click_in_popup(database);
  close_popups();
  EwDatabaseWindowWidget* grid = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* g = dynamic_cast<EwDatabaseWindowWidget*>(top); g && g->isVisible()) grid = g;
  }
  ASSERT_NE(grid, nullptr) << dialogs.transcript();
  grid->close();
}

// "Pixels" and "Angstroms" of the Mode menu are offered only during telluric removal; "&Window" lists the open
// windows, the active one checked, and a choice activates it.
TEST_F(ReachableItems, ModeUnitsAreHiddenAndTheWindowMenuListsTheWindows) {
  SpectrumWindowWidget* w = open_rv_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  telk::testing::write_file(dir / "flat.fits", one_order(401, 4990.0, 0.05, 0.0));
  SpectrumWindowWidget* other = open_file(dir / "flat.fits");
  ASSERT_NE(other, nullptr);
  for (const char* name : {"Pixels", "Angstroms"}) EXPECT_FALSE(w->action(name)->isVisible()) << name;
  EXPECT_TRUE(w->action("AutoMax")->isVisible());

  main_window->mdi()->setActiveSubWindow(w->sub_window());
  QMenu* window = w->findChild<QMenu*>("Window");
  ASSERT_NE(window, nullptr);
  emit window->aboutToShow();
  std::vector<std::string> listed;
  QAction* to_other = nullptr;
  for (QAction* a : window->actions()) {
    if (!a->property("windowListEntry").toBool() || a->isSeparator()) continue;
    listed.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    if (a->text().endsWith(other->sub_window()->windowTitle())) to_other = a;
  }
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "&1 " + w->sub_window()->windowTitle().toStdString() + " *");
  EXPECT_EQ(listed[1], "&2 " + other->sub_window()->windowTitle().toStdString());
  ASSERT_NE(to_other, nullptr);
  to_other->trigger();
  EXPECT_EQ(main_window->mdi()->activeSubWindow(), other->sub_window());
  // Shown again, the list follows: still two entries, not four.
  emit window->aboutToShow();
  int entries = 0;
  for (QAction* a : window->actions()) entries += a->property("windowListEntry").toBool() && !a->isSeparator();
  EXPECT_EQ(entries, 2);

  // A window closed while the menu is shown: its entry, clicked afterwards, does nothing.
  QAction* to_closed = nullptr;
  for (QAction* a : window->actions())
    if (a->property("windowListEntry").toBool() && a->text().endsWith(other->sub_window()->windowTitle())) to_closed = a;
  ASSERT_NE(to_closed, nullptr);
  QPointer<QMdiSubWindow> closed = other->sub_window();
  closed->close();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(closed.isNull());
  main_window->mdi()->setActiveSubWindow(w->sub_window());
  to_closed->trigger();
  EXPECT_EQ(main_window->mdi()->activeSubWindow(), w->sub_window());
}

// telk20t's open dialog: Shift pressed in the list of .200 files and a file then clicked asks about renaming its
// object; Ctrl+Shift, or a key without Shift, does not.
TEST_F(ReachableItems, ShiftClickInTheClassicListAsksToRenameTheObject) {
  settings.edition = Edition::Classic;
  settings.Default100Dir = dir.path().string() + "/";
  TelkFitsMainWindow classic(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
  classic.attach(state, records);
  telk::testing::write_file(dir / "a.200", one_order(100, 5000.0, 0.05, 0.0));
  telk::testing::write_file(dir / "b.200", one_order(100, 5000.0, 0.05, 0.0));
  const std::string question = "Do you want to change STAR_NAME in this file? ";
  struct Case {
    Qt::KeyboardModifiers keys;
    bool asks;
  } cases[] = {{Qt::ShiftModifier, true}, {Qt::ShiftModifier | Qt::ControlModifier, false},
               {Qt::NoModifier, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keys));
    dialogs.clear();
    dialogs.answer(platform::Answer::No);
    with_modal_windows(
        [&](QWidget* m) {
          auto* open = dynamic_cast<OpenDialogWidget*>(m);
          if (!open) return;
          QListWidget* list = open->findChildren<QListWidget*>().front();
          ASSERT_EQ(list->count(), 2) << open->windowTitle().toStdString();
          list->setCurrentRow(0);
          QKeyEvent press(QEvent::KeyPress, c.keys & Qt::ShiftModifier ? Qt::Key_Shift : Qt::Key_Down, c.keys);
          QApplication::sendEvent(list, &press);
          list->setCurrentRow(1);  // the click on b.200
          for (QPushButton* b : open->findChildren<QPushButton*>()) {
            if (b->text() == "Cancel") b->click();
          }
        },
        [&] { classic.open_spectra(""); });
    std::vector<std::string> texts = dialogs.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), question), c.asks ? 1 : 0) << dialogs.transcript();
  }
  classic.mdi()->closeAllSubWindows();
}

// F1 on a Common window's "Options > Grid" opens the help page at topic 1030 through the desktop's opener, and
// "F&REE" carries topic 1020. Without the opener installed the message says so and names the page.
TEST_F(ReachableItems, F1OnTheCommonWindowsFreeAndGridOpensTheirTopics) {
  std::vector<std::string> started;
  std::error_code answer;
  main_window->help_starter = [&](const std::string& program, const std::vector<std::string>& args) {
    started.push_back(program + " " + args.at(0));
    return answer;
  };
  main_window->open_first_common_window();
  QApplication::processEvents();
  CommonWindowWidget* common = main_window->common_windows().widget(1);
  ASSERT_NE(common, nullptr);
  QAction* free = common->findChild<QAction*>("menuFree");
  QAction* grid = common->findChild<QAction*>("menuOptionsGrid");
  ASSERT_TRUE(free && grid);
  EXPECT_EQ(platform::HelpContextOf(*free), 1020);
  EXPECT_EQ(platform::HelpContextOf(*grid), 1030);
  QMenu* options = nullptr;
  for (QObject* o : grid->associatedObjects()) options = options ? options : qobject_cast<QMenu*>(o);
  ASSERT_NE(options, nullptr);
  options->popup(QPoint(0, 0));
  options->setActiveAction(grid);
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(options, &f1);
  const std::filesystem::path page = platform::program_dir() / "telk30.html";
  ASSERT_EQ(started, std::vector<std::string>{"xdg-open file://" + page.lexically_normal().string() + "#context-1030"})
      << dialogs.transcript();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();

  // No opener: the program search finds no xdg-open.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);
  answer = std::make_error_code(std::errc::no_such_file_or_directory);
  QApplication::sendEvent(options, &f1);
  setenv("PATH", path.c_str(), 1);
  options->close();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"No program to open the help file " + page.string() +
                                                      " was found: the desktop's opener xdg-open (package xdg-utils) "
                                                      "is not installed."});
}

}  // namespace
}  // namespace telk::specbench
