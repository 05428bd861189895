// telk20t's "Calculate RV (CCF method)" offscreen: the item shows only in telk20t; on two datasets (the second a
// copy of the first shifted by +15 km/s) it asks whether the template is first, opens the window "CCF" modally with
// the busy flag set, "Start" measures 15 km/s, shows the log, the caption and the curve, disables itself, and the
// spectrum dataset is shifted back; the mouse over the picture shows its coordinates.
#include "specbench/velocity/widgets/classic_ccf_window.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/gui/picture_file.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/common_window_tools.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Continuum 1 with three absorption lines, Doppler-shifted by v km/s, on 5000 + 0.02 (j - 1) A.
CommonDataset lines(double v, int n) {
  CommonDataset d;
  for (int j = 0; j < n; ++j) {
    const double x = 5000.0 + 0.02 * j;
    double y = 1.0;
    for (const double c : {5002.0, 5005.5, 5008.1}) y -= 0.5 * std::exp(-0.5 * std::pow((x - c * (1 + v / 299792.458)) / 0.08, 2));
    d.XData.push_back(x);
    d.YData.push_back(y);
  }
  d.PointCount = n;
  d.Saved = true;
  return d;
}

ClassicCcfDialog* open_ccf_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<ClassicCcfDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(ClassicCcfWindowWidget, MenuOnlyInTelk20tMeasuresTheShiftModally) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  for (const Edition edition : {Edition::Telk30, Edition::Classic}) {
    CommonHostSetUp setup(QSize(900, 600));
    auto& [mdi, dialogs, settings, open, host] = setup;
    AttachCommonWindowTools(host);
    host.edition = edition;
    host.ini = dir / "telk20t.ini";
    bool busy = false;
    double last_shift = 0;
    host.modal_busy = &busy;
    host.last_ccf_shift = &last_shift;
    ASSERT_EQ(host.create(true), 1);
    CommonWindowWidget* w = host.widget(1);
    QAction* item = w->action("menuProcessingCalculateCCF");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), "Calculate RV (CCF method)");
    EXPECT_EQ(item->isVisible(), edition == Edition::Classic);
    if (edition != Edition::Classic) continue;

    CommonWindowRecord& rec = host.records().record(1);
    AppendDataset(rec, lines(0, 500), false);
    AppendDataset(rec, lines(15, 500), true);
    dialogs.answer(platform::Answer::Yes);  // "TEMPLATE is First and SPECTRUM is second"
    bool seen = false;
    QTimer::singleShot(0, [&] {
      ClassicCcfDialog* d = open_ccf_window();
      ASSERT_NE(d, nullptr);
      seen = true;
      EXPECT_TRUE(busy);
      EXPECT_EQ(d->windowTitle().toStdString(), "CCF");
      EXPECT_TRUE(d->option(2)->isChecked());
      EXPECT_EQ(d->from_edit()->text().toStdString(), "-100");
      EXPECT_EQ(d->position_label()->text().toStdString(), "");
      d->from_edit()->setText("-40");
      d->to_edit()->setText("40");
      d->start_button()->click();
      EXPECT_FALSE(d->start_button()->isEnabled());
      EXPECT_EQ(d->windowTitle().toStdString(), "Shift: 15 km/s");
      const std::string log = d->log_box()->toPlainText().toStdString();
      EXPECT_NE(log.find("Max Value: "), std::string::npos) << log;
      // The curve is drawn: light red pixels in the picture.
      int red = 0;
      const QImage& img = d->picture().image();
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) red += img.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
      EXPECT_GT(red, 20);
      // The picture for a look by eye.
      EXPECT_TRUE(platform::save_canvas(d->picture(), telk::testing::build_dir() / "classic_ccf_window.png").ok());
      d->picture_mouse(d->picture().width() / 2, d->picture().height() / 2);
      EXPECT_NE(d->position_label()->text().toStdString().find(" : "), std::string::npos);
      d->findChild<QPushButton*>("Command1")->click();
    });
    item->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(busy);
    EXPECT_EQ(last_shift, 15.0);
    EXPECT_EQ(rec.dataset(2).ShiftX, -15.0);
    EXPECT_EQ(rec.XTitle, "Radial Velocity (km/s)");
    EXPECT_EQ(dialogs.unanswered_count(), 0u);
    // The window's settings were kept.
    EXPECT_NE(telk::testing::read_file(dir / "telk20t.ini").find("From=-40"), std::string::npos);
  }
}

}  // namespace
}  // namespace telk::specbench
