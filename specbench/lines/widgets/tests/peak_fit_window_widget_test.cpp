// The PeakFit window offscreen: a peak dragged on the plot lands in the QTableWidget grid, the menu "Fit" fits it,
// the model menu retitles the grid, and the spectrum window's deblending action opens the window modally with the
// request's hand-over.
#include "specbench/lines/widgets/peak_fit_window_widget.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include "platform/gui/colours.hpp"
#include "specbench/lines/tests/peak_fit_fixtures.hpp"
#include "specbench/window/spectrum_input.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using namespace peak_fit_fixtures;

void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

bool HasColour(const platform::Canvas& c, int index) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.pixel(x, y) == platform::kStandardPalette[static_cast<std::size_t>(index)]) return true;
  return false;
}

TEST(PeakFitWindowWidget, DraggedPeakFillsTheGridAndFitRuns) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  Bench b(Blend("GAUSS", {{0.5, 5003.0, 0.12, 0}}, 300, 21));
  PeakFitWindowWidget w(*b.window);
  w.show();
  w.load();
  QApplication::processEvents();
  w.sync();
  EXPECT_EQ(w.windowTitle(), "PeakFit GAUSS");
  ASSERT_EQ(w.grid()->columnCount(), 16);
  EXPECT_EQ(w.grid()->rowCount(), 0);
  EXPECT_EQ(w.grid()->horizontalHeaderItem(0)->text(), "N:");
  EXPECT_EQ(w.grid()->horizontalHeaderItem(15)->text(), "R");
  EXPECT_TRUE(HasColour(w.canvas(), 12));  // the data in light red
  // Drag from the line core to half a width out.
  const platform::Canvas& c = w.canvas();
  const QPointF start(c.to_px_x(5003.0), c.to_px_y(0.5)), end(c.to_px_x(5003.12), c.to_px_y(0.5));
  QWidget* plot = reinterpret_cast<QWidget*>(w.plot());
  Mouse(plot, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  Mouse(plot, QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(HasColour(w.canvas(), 0));
  Mouse(plot, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(HasColour(w.canvas(), 0));  // the dragged profile and its guides in black
  Mouse(plot, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(w.grid()->rowCount(), 1);
  EXPECT_FALSE(HasColour(w.canvas(), 0));  // the drag's drawing is gone with the release
  EXPECT_EQ(w.grid()->item(0, 0)->text(), "1");
  EXPECT_NEAR(w.grid()->item(0, 4)->text().toDouble(), 5003.0, 0.01);
  w.action("menuFit")->trigger();
  // The first Fit leaves the peak where it was: the status bar says so, whole on the window maximized at 1366x768.
  auto* panel1 = w.findChild<QLabel*>("Panel1");
  ASSERT_NE(panel1, nullptr);
  EXPECT_NE(panel1->text().indexOf("Fit again"), -1);
  w.resize(1366, 740);
  QApplication::processEvents();
  EXPECT_GE(panel1->width(), panel1->fontMetrics().horizontalAdvance(panel1->text())) << panel1->text().toStdString();
  EXPECT_EQ(panel1->toolTip(), panel1->text());
  w.grab().save(QString::fromStdString((telk::testing::build_dir() / "peak_fit_first_fit.png").string()));
  w.action("menuFit")->trigger();
  EXPECT_TRUE(HasColour(w.canvas(), 9));  // the model in light blue
  w.grab().save(QString::fromStdString((telk::testing::build_dir() / "peak_fit_after_fit.png").string()));
  EXPECT_NEAR(w.grid()->item(0, 1)->text().toDouble(), 0.5, 0.02);
  EXPECT_NEAR(w.grid()->item(0, 7)->text().toDouble(), 0.24, 0.01);
  w.action("menuFunctionColDens")->trigger();
  EXPECT_EQ(w.windowTitle(), "PeakFit COLDENS");
  EXPECT_EQ(w.grid()->horizontalHeaderItem(1)->text(), "tau0");
}

TEST(PeakFitWindowWidget, DeblendingActionOpensTheWindowWithTheRequest) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  Bench b(Blend("GAUSS", {{0.5, 5003.0, 0.12, 0}}, 300, 22));
  SpectrumActions actions;
  platform::MemoryClipboard clipboard;
  JoinPeakFitKey(actions, [&] {
    PeakFitServices s{&b.dialogs, &clipboard, &b.spectra, nullptr, {}, {}, nullptr};
    return PeakFitKeyTarget{&b.shared, s, false, "", nullptr};
  });
  ASSERT_TRUE(bool(actions.deblending));
  DeblendingRequest q;
  q.slot = b.shared.handover.slot;
  q.first_pixel = 21;
  q.last_pixel = 80;
  q.signal_to_noise = 250;
  std::string title;
  int rows = -1;
  QTimer::singleShot(0, [&] {
    auto* shown = dynamic_cast<PeakFitWindowWidget*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    title = shown->windowTitle().toStdString();
    rows = shown->grid()->rowCount();
    shown->action("menuQuit")->trigger();
  });
  actions.deblending(q);
  EXPECT_EQ(title, "PeakFit GAUSS");
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(b.shared.data.size(), 60u);  // pixels 21..80
  EXPECT_EQ(b.shared.handover.signal_to_noise, 250.0);
  EXPECT_NEAR(b.shared.data.x.front(), 5001.0, 1e-9);
}

}  // namespace
}  // namespace telk::specbench
