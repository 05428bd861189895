// "Rebinned (WIII)" run from the Common window's menu: the table is written and each rebinned curve is drawn over
// the window's picture in the highlight colour.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>

#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

int highlight_pixels(const QImage& image) {
  const platform::Rgb h = platform::kStandardPalette[12];
  const QRgb wanted = qRgb(h.r, h.g, h.b);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xffffffu) == (wanted & 0xffffffu)) ++n;
  return n;
}

TEST(CommonWindowRebinnedTable, CurvesDrawnInTheHighlightColour) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  CommonHostSetUp setup(QSize(800, 600));
  auto& [mdi, dialogs, settings, open, host] = setup;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text << r.caption; });
  ASSERT_EQ(host.create(true), 1);
  CommonWindowWidget* w = host.widget(1);
  ASSERT_NE(w, nullptr);
  w->resize(600, 400);
  QApplication::processEvents();

  // A curve whose points do not lie on the 0.5 grid, drawn (by the window) in the dataset colour.
  CommonDataset d;
  for (int k = 0; k < 41; ++k) {
    d.XData.push_back(6500.03 + 0.73 * k);
    d.YData.push_back(1.0 - 0.5 * std::exp(-0.5 * std::pow((k - 20) / 4.0, 2)));
  }
  d.PointCount = 41;
  d.Header = "curve";
  d.FileName = "/data/curve.txt";
  AppendCommonDataset(host.records().record(1), d);
  // A second curve, lower down: whichever of the two the window marks as active, the other is drawn in its own
  // colour, so its rebinned copy adds highlight pixels.
  for (double& y : d.YData) y -= 0.8;
  d.Header = "lower";
  d.FileName = "/data/lower.txt";
  AppendCommonDataset(host.records().record(1), d);
  w->datasets_loaded();
  QApplication::processEvents();
  const int before = highlight_pixels(w->picture().image());

  dialogs.answer_path(dir / "rebinned.tab");
  dialogs.answer_text("0.5");
  dialogs.answer(platform::Answer::OK);
  w->action("menuFileMakeDAT")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(std::filesystem::exists(dir / "rebinned.tab"));
  // A line through the grid values spans the plot: far more highlight pixels than before.
  EXPECT_GT(highlight_pixels(w->picture().image()), before + 200);
}

}  // namespace
}  // namespace telk::specbench
