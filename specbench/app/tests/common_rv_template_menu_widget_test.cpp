// The Common window's "Make RV Template" offscreen: a dataset that looks like a velocity scale is taken only
// when the user confirms; the window enters its template mode with "&File" and "Processing" hidden while the
// template builder is open beside it, a created template becomes a dataset of the window, and closing the
// builder ends the mode.
#include "specbench/app/common_window_velocity_menus.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/velocity/rv_template_builder.hpp"
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"
#include "specbench/app/common_window_tools.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

CommonDataset ramp(double x0, const std::string& header) {
  CommonDataset d;
  for (int j = 0; j <= 200; ++j) {
    d.XData.push_back(x0 + 0.1 * j);
    d.YData.push_back(1.0);
  }
  d.PointCount = 201;
  d.Header = header;
  d.FileName = "/data/" + header + ".txt";
  return d;
}

RvTemplateWidget* OpenBuilder(QWidget* owner) { return owner->findChild<RvTemplateWidget*>("frmRVtemplate"); }

TEST(CommonRvTemplateMenu, VelocityScaleWarningModeAndBuilder) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  CommonHostSetUp setup(QSize(1000, 700));
  auto& [mdi, dialogs, settings, open, host] = setup;
  AttachCommonWindowTools(host);
  ASSERT_EQ(host.create(true), 1);
  CommonWindowWidget* w = host.widget(1);
  ASSERT_NE(w, nullptr);
  CommonWindowRecord& rec = host.records().record(1);
  QAction* item = w->action("menuMakeRVtemplate");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "Make RV Template");

  // Empty window: nothing happens.
  item->trigger();
  EXPECT_TRUE(rec.Mode.empty());
  EXPECT_TRUE(dialogs.records().empty());

  // A dataset starting at X = 950 (below 1000): the warning; No keeps the window as it was.
  AppendCommonDataset(rec, ramp(950.0, "velocities"));
  w->replot();
  dialogs.answer(platform::Answer::No);
  item->trigger();
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "DataSet looks as in Radial velocity scale\r\nAre you sure to continue with it?");
  EXPECT_EQ(dialogs.records()[0].caption, "Warning");
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(dialogs.records()[0].default_button, 2);
  EXPECT_TRUE(rec.Mode.empty());
  EXPECT_EQ(OpenBuilder(w), nullptr);

  // A wavelength dataset (6550..6570 A) is taken without a question: the mode, the caption, the menus hidden.
  int16_t first = 1;
  DeleteCommonDataset(rec, first);
  AppendCommonDataset(rec, ramp(6550.0, "star"));
  w->replot();
  QApplication::processEvents();
  dialogs.clear();
  telk::testing::write_file(dir / "lines.lin", "6555.5 Fe I\n6561.0 Ha\n6580.0 beyond\n");
  rec.LabelFile = (dir / "lines.lin").string();
  item->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(rec.Mode, "MAKERVTEMPLATE");
  EXPECT_EQ(host.records().CurrentWindowNumber, 1);
  EXPECT_NE(w->parentWidget()->windowTitle().toStdString().find("[MAKERVTEMPLATE]"), std::string::npos);
  EXPECT_FALSE(w->action("menuFile")->isVisible());
  EXPECT_FALSE(w->action("menuProcessing")->isVisible());
  RvTemplateWidget* builder = OpenBuilder(w);
  ASSERT_NE(builder, nullptr);
  EXPECT_TRUE(builder->isVisible());
  EXPECT_FALSE(builder->isModal());

  // "load" takes the list's two lines inside the shown range, "Create" adds the template as dataset 2.
  builder->button("load")->click();
  ASSERT_EQ(builder->table()->rowCount(), 2);
  dialogs.answer_text("Template_A");
  builder->button("Create")->click();
  ASSERT_EQ(rec.DatasetCount, 2) << dialogs.transcript();
  const CommonDataset& t = rec.dataset(2);
  EXPECT_EQ(t.Header, "Template_A");
  ASSERT_FALSE(t.XData.empty());
  // At a line centre the template dips by the depth .5 (a grid point lies within 0.05 A of it, the 1/e half
  // width is 0.5 A); between the lines it is the continuum.
  auto nearest = [&t](double x) {
    std::size_t best = 0;
    for (std::size_t j = 1; j < t.XData.size(); ++j)
      if (std::fabs(t.XData[j] - x) < std::fabs(t.XData[best] - x)) best = j;
    return t.YData[best];
  };
  EXPECT_NEAR(nearest(6561.0), 0.5, 0.006);
  EXPECT_NEAR(nearest(6555.5), 0.5, 0.006);
  EXPECT_NEAR(nearest(6558.2), 1.0, 1e-6);

  // "Close": the mode ends and the menus come back.
  builder->button("Close")->click();
  QApplication::processEvents();
  EXPECT_TRUE(rec.Mode.empty());
  EXPECT_TRUE(w->action("menuFile")->isVisible());
  EXPECT_TRUE(w->action("menuProcessing")->isVisible());
  EXPECT_EQ(w->parentWidget()->windowTitle().toStdString().find("MAKERVTEMPLATE"), std::string::npos);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenBuilder(w), nullptr);

  // Its close box ends the mode too.
  item->trigger();
  ASSERT_EQ(rec.Mode, "MAKERVTEMPLATE");
  OpenBuilder(w)->close();
  QApplication::processEvents();
  EXPECT_TRUE(rec.Mode.empty());
  EXPECT_TRUE(w->action("menuFile")->isVisible());
}

}  // namespace
}  // namespace telk::specbench
