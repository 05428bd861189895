// The order finder's "Accept" on the program's image view: the dead-zone bands are switched off while the orders
// are traced and written, and come back in their places afterwards.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <vector>

#include "imagebench/shell/tests/workbench_fixture.hpp"
#include "imagebench/shell/widgets/order_tracing_tools.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::imagebench {
namespace {

// Scripted dialogs that note, at every message box, whether the image view showed its bands.
class BandWatchingDialogs : public platform::ScriptedDialogs {
 public:
  explicit BandWatchingDialogs(const ImageView& view) : view_(view) {}
  platform::Answer message(const platform::MessageRequest& request) override {
    bands_shown.push_back(view_.shapes_visible());
    return ScriptedDialogs::message(request);
  }
  using ScriptedDialogs::message;
  std::vector<bool> bands_shown;

 private:
  const ImageView& view_;
};

QPushButton* button(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST(OrderFinderBands, AcceptHidesTheDeadZoneBandsWhileItTraces) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  testing::Workbench wb;
  BandWatchingDialogs dialogs(wb.display.view());
  OrderTracingTools tools(wb.window, wb.settings, wb.display, nullptr, dialogs, nullptr);
  // Three orders along rows 30, 60 and 90 of a 300 x 120 frame.
  wb.load(300, 120, [](int, int r) {
    float v = 10.0F;
    for (int centre : {30, 60, 90}) v += 1000.0F * static_cast<float>(std::exp(-0.5 * (r - centre) * (r - centre) / 4.0));
    return v;
  });
  LoadedImage& image = wb.display.image();
  image.log_path = wb.dir / "frame.log";
  image.aperture_database_path = wb.dir / "database" / "apframe";
  // Traced every 10 columns.
  telk::testing::write_file(wb.settings.ini_path, "[MaskCreate]\r\nFindingStep=10\r\n");
  wb.window.data().margin_top = 12;
  wb.window.data().margin_bottom = 15;
  ASSERT_TRUE(wb.window.run("menuMaskCreate")) << dialogs.transcript();
  const ImageView& view = wb.display.view();
  ASSERT_TRUE(view.shapes().top_band.has_value());
  ASSERT_TRUE(view.shapes().bottom_band.has_value());
  ASSERT_TRUE(view.shapes_visible());

  tools.open_order_finder();
  orders::OrderFinderWidget& finder = tools.finder_widget();
  ASSERT_TRUE(finder.is_open());
  // A smoothing window of about one order spacing.
  ASSERT_EQ(finder.findChildren<QLineEdit*>().size(), 1);
  finder.findChildren<QLineEdit*>().front()->setText("40");
  ASSERT_NE(button(finder, "find"), nullptr);
  button(finder, "find")->click();
  dialogs.bands_shown.clear();
  dialogs.answer(platform::Answer::OK);
  ASSERT_NE(button(finder, "Accept"), nullptr);
  button(finder, "Accept")->click();

  // The one message of a good Accept, "3 orders found and saved to ...", comes while the bands are off.
  ASSERT_EQ(dialogs.bands_shown, std::vector<bool>{false}) << dialogs.transcript();
  EXPECT_EQ(dialogs.texts().back().substr(0, 27), "3 orders found and saved to") << dialogs.transcript();
  EXPECT_TRUE(view.shapes_visible());
  ASSERT_TRUE(view.shapes().top_band.has_value());
  EXPECT_DOUBLE_EQ(view.shapes().top_band->height, 12.0);
  ASSERT_TRUE(view.shapes().bottom_band.has_value());
  EXPECT_DOUBLE_EQ(view.shapes().bottom_band->top, 105.0);
  EXPECT_FALSE(finder.is_open());
}

}  // namespace
}  // namespace telk::imagebench
