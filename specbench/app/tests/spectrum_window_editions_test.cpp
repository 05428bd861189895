// The spectrum window where telk20t differs from telk-fits, driven through the real program of each build: keys
// (H, V, F4, X), the modes it offers, "Close" without a procedure, the zoom items, Save As and the Gaussian
// estimate's result.
#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "specbench/app/tests/program_window.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

class SpectrumWindowEditions : public testing::ProgramWindow, public ::testing::WithParamInterface<Edition> {
 protected:
  bool classic() const { return GetParam() == Edition::Classic; }
  SpectrumWindowWidget* open_spectrum(int n = 200) {
    return open({classic() ? write_200("vega", n) : write_fits("vega.fits", n)});
  }
};

// H shows the key help box and V starts cleaning in telk-fits; telk20t has neither key.
TEST_P(SpectrumWindowEditions, HelpAndCleaningKeys) {
  start(GetParam());
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  const std::size_t before = dialogs.records().size();
  press(Qt::Key_H);
  if (classic()) {
    EXPECT_EQ(dialogs.records().size(), before);
  } else {
    ASSERT_EQ(dialogs.records().size(), before + 1);
    EXPECT_EQ(dialogs.records().back().text.rfind("\r\n Tab - next order \r\n", 0), 0u);
  }
  press(Qt::Key_V);
  EXPECT_EQ(w->logic().record().Mode, classic() ? "" : "CLEAN");
}

// F4 cuts the order left of the cursor in telk-fits; telk20t shows the REFSPEC and cuts only in "Cut bad pixels".
TEST_P(SpectrumWindowEditions, F4ShowsTheRefspecOutsideCutBadInTelk20t) {
  start(GetParam());
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  int shown = 0;
  auto show = w->logic().input().actions.show_refspec;
  w->logic().input().actions.show_refspec = [&shown, show] {
    ++shown;
    if (show) show();
  };
  const SpectrumRecord& r = w->logic().record();
  const float left = r.Flux(10, 1), at = r.Flux(50, 1);
  hover(w, 50, at);
  press(Qt::Key_F4);
  EXPECT_EQ(shown, classic() ? 1 : 0);
  EXPECT_EQ(r.Flux(10, 1), classic() ? left : at);
  press(Qt::Key_B, Qt::ControlModifier);
  ASSERT_EQ(r.Mode, "CUTBAD");
  hover(w, 100, r.Flux(100, 1));
  const float cut = r.Flux(100, 1);
  press(Qt::Key_F4);
  EXPECT_EQ(r.Flux(60, 1), cut);
  EXPECT_EQ(shown, classic() ? 1 : 0);
}

// X shows the centre of gravity when released in telk-fits, when pressed in telk20t; it runs once, so the label
// cleared between press and release is written again only in telk-fits.
TEST_P(SpectrumWindowEditions, CentreOfGravityKeyPhase) {
  start(GetParam());
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  std::string& label = w->logic().modes().work().result_label;
  label.clear();
  QTest::keyPress(QApplication::focusWidget(), Qt::Key_X);
  QApplication::processEvents();
  const std::string pressed = label;
  label.clear();
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_X);
  QApplication::processEvents();
  const std::string released = label;
  EXPECT_EQ(pressed.rfind("Center of gravity  X(pix)= ", 0), classic() ? 0u : std::string::npos) << pressed;
  if (classic()) {
    EXPECT_EQ(released, "");
  } else {
    EXPECT_EQ(released.rfind("Center of gravity  X(pix)= ", 0), 0u) << released;
  }
}

// telk20t offers neither the polyline tool nor the simple and CCF-chunk masks; its "Close" with no procedure closes
// the window, telk-fits's does nothing.
TEST_P(SpectrumWindowEditions, ModesOfferedAndCloseWithoutAProcedure) {
  start(GetParam());
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  for (const char* name : {"mode:CONTI", "mode:MAKESIMPLEMASK", "mode:MAKECCFMASK"})
    EXPECT_EQ(w->action(name)->isVisible(), !classic()) << name;
  for (const char* name : {"mode:CUTBAD", "mode:MAKEPOLARMASK", "mode:MAKETAKEDAMASK"})
    EXPECT_TRUE(w->action(name)->isVisible()) << name;
  // "Close" ending a procedure keeps the window in both builds.
  w->action("mode:CUTBAD")->trigger();
  ASSERT_EQ(w->logic().record().Mode, "CUTBAD");
  w->action("Close")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(spectrum_windows().size(), 1u);
  EXPECT_EQ(w->logic().record().Mode, "");
  w->action("Close")->trigger();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(spectrum_windows().size(), classic() ? 0u : 1u);
  EXPECT_EQ(records.open_count(), classic() ? 0 : 1);
}

// The zoom items 3 and 4 of an order of 1004 pixels: 401 and 601 in telk-fits, 402 and 603 in telk20t.
TEST_P(SpectrumWindowEditions, ZoomItemsThreeAndFour) {
  start(GetParam());
  SpectrumWindowWidget* w = open_spectrum(1004);
  ASSERT_NE(w, nullptr);
  const SpectrumRecord& r = w->logic().record();
  w->action("Zoom3")->trigger();
  EXPECT_EQ(r.ViewFirstPixel, classic() ? 402.0 : 401.0);
  EXPECT_EQ(r.ViewLastPixel, classic() ? 653.0 : 652.0);
  w->action("Zoom4")->trigger();
  EXPECT_EQ(r.ViewFirstPixel, classic() ? 603.0 : 601.0);
  EXPECT_EQ(w->action("Zoom4")->text().toStdString(), "<4>");
}

INSTANTIATE_TEST_SUITE_P(Editions, SpectrumWindowEditions, ::testing::Values(Edition::Telk30, Edition::Classic),
                         [](const ::testing::TestParamInfo<Edition>& p) {
                           return p.param == Edition::Classic ? std::string("telk20t") : std::string("telkfits");
                         });

class Telk20tSpectrumWindow : public testing::ProgramWindow {};

// telk20t's "Save As ...": the .200 file with its FDS file, opened in a new window that shows the same orders.
TEST_F(Telk20tSpectrumWindow, SaveAsWritesA200FileAndOpensIt) {
  start(Edition::Classic);
  SpectrumWindowWidget* w = open({write_200("vega")});
  ASSERT_NE(w, nullptr);
  dialogs.answer_path(dir / "copy");
  w->action("SaveAs")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(std::filesystem::exists(dir / "copy.200"));
  ASSERT_TRUE(std::filesystem::exists(dir / "copy.fds"));
  const std::vector<SpectrumWindowWidget*> windows = spectrum_windows();
  ASSERT_EQ(windows.size(), 2u);
  SpectrumWindowWidget* copy = windows[0] == w ? windows[1] : windows[0];
  const SpectrumRecord& a = w->logic().record();
  const SpectrumRecord& b = copy->logic().record();
  EXPECT_EQ(b.FilePath, (dir / "copy.200").string());
  ASSERT_EQ(b.PixelCount, a.PixelCount);
  ASSERT_EQ(b.OrderCount, a.OrderCount);
  for (int o = 1; o <= 2; ++o)
    for (int k : {1, 77, 200}) {
      EXPECT_EQ(b.Flux(k, o), a.Flux(k, o));
      EXPECT_EQ(b.Wavelength(k, o), a.Wavelength(k, o));
    }
}

// telk20t's Gaussian estimate: after "write" the result text alone, no clipboard line, no .ewR record.
TEST_F(Telk20tSpectrumWindow, GaussianEstimateEndsWithTheResultTextAlone) {
  start(Edition::Classic);
  SpectrumWindowWidget* w = open({write_200("vega")});
  ASSERT_NE(w, nullptr);
  SpectrumRecord& r = w->logic().record();
  // An absorption line at pixel 100 on the continuum level of the build.
  const double level = r.ContinuumLevel;
  for (int k = 1; k <= r.PixelCount; ++k)
    r.Flux(k, 1) = static_cast<float>(level * (1.0 - 0.6 * std::exp(-0.5 * std::pow((k - 100) / 3.0, 2))));
  r.DividedFlags[1] = -1;
  w->repaint_plot();
  press(Qt::Key_W, Qt::ControlModifier);
  ASSERT_EQ(r.Mode, "CALCEW");
  press(Qt::Key_G);
  ASSERT_EQ(r.Mode, "CALCEWGAUSS");
  w->repaint_plot();
  // Dragged from the line's core (inside the plot's y range) to its half depth.
  ASSERT_LT(r.PlotYMin, level * 0.45);
  mouse(w, QEvent::MouseButtonPress, 100, level * 0.45, Qt::LeftButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, 100, level * 0.45, Qt::NoButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, 103.5, level * 0.7, Qt::NoButton, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, 103.5, level * 0.7, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(w->write_frame()->isVisible());
  w->write_frame()->findChild<QPushButton*>("cmdWriteEW")->click();
  QApplication::processEvents();
  const std::string label = w->logic().modes().work().result_label;
  EXPECT_EQ(label.rfind("E.W.(", 0), 0u) << label;
  EXPECT_EQ(label.substr(label.size() - 3), " A ") << label;
  EXPECT_EQ(label.find("+/-"), std::string::npos) << label;
  EXPECT_TRUE(std::filesystem::exists(dir / "vega.ew"));
  EXPECT_FALSE(std::filesystem::exists(dir / "vega.ewR"));
}

}  // namespace
}  // namespace telk::specbench
