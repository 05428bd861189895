// The dispersion graph window offscreen: its report, its two pictures, the caption of a mouse move and OK.
#include "specbench/processing/widgets/dispersion_graph_window.hpp"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "tools/testsupport/qt_test_app.hpp"

namespace telk::specbench {
namespace {

DispersionGraph sample_graph() {
  DispersionGraph g;
  g.pixelCount = 100;
  g.degree = 2;
  g.x = {10, 50, 90};
  g.y = {5000.5, 5002.5, 5004.55};
  g.residual = {0.01, -0.02, 0.01};
  g.flagged = {false, true, false};
  for (int p = 1; p <= 100; ++p) g.curve.push_back(5000 + 0.05 * p + 1e-5 * p * p);
  g.sigma = 0.015;
  g.report = "Degree=2\r\nRepers: 3\r\n";
  return g;
}

TEST(DispersionGraphWindow, ShowsReportPlotsAndCoordinates) {
  telk::testing::ensure_qt_application("dispersion_graph_window_test");
  DispersionGraphWindow w(sample_graph());
  EXPECT_EQ(w.windowTitle().toStdString(), "Dispersion curve approach");
  auto* text = w.findChild<QTextEdit*>("Text1");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText().toStdString(), "Degree=2\nRepers: 3\n");
  ASSERT_NE(w.findChild<QWidget*>("Picture1"), nullptr);
  ASSERT_NE(w.findChild<QWidget*>("Picture2"), nullptr);
  // The residual picture runs from -F to F with F = 0.02 + 0.001: its middle row is the yellow zero line.
  const platform::Canvas& lower = w.lower();
  EXPECT_EQ(lower.pixel(5, lower.pixel_y(0.0)), (platform::Rgb{255, 255, 0}));
  w.mouse_moved(2, lower.pixel_x(50.0), lower.pixel_y(0.0));
  const std::string caption = w.windowTitle().toStdString();
  EXPECT_EQ(caption.rfind(" X=", 0), 0u) << caption;
  const double x = std::stod(caption.substr(3));
  EXPECT_NEAR(x, 50.0, 101.0 / 560);

  // OK closes the modal window.
  QTimer::singleShot(0, [&w] { w.findChild<QPushButton*>("Command1")->click(); });
  EXPECT_EQ(w.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace telk::specbench
