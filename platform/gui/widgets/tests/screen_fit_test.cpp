// Windows kept on small screens: placements fitted into the available geometry, placements that fit kept as they
// are, and real windows fitted when they are shown (offscreen, with the available geometry of a 1366x768 and a
// 1024x600 screen whose panel takes the top 32 pixels).
#include "platform/gui/widgets/screen_fit.hpp"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>

#include "tools/testsupport/qt_test_app.hpp"

namespace telk::platform {
namespace {

const QRect kLaptop(0, 32, 1366, 736);   // 1366x768 less a top panel
const QRect kNetbook(0, 32, 1024, 568);  // 1024x600 less a top panel

TEST(ScreenFit, PlacementsAreMovedAndShrunkOnlyAsFarAsNeeded) {
  const struct {
    QRect frame, available, expected;
  } cases[] = {
      // The image workbench's default 1440x900 at (160, 100): too wide and too high for both screens.
      {{160, 100, 1440, 900}, kLaptop, {0, 32, 1366, 736}},
      {{160, 100, 1440, 900}, kNetbook, {0, 32, 1024, 568}},
      // A window that fits in size but sticks out on the right and at the bottom is moved, not shrunk.
      {{1300, 700, 200, 150}, kLaptop, {1166, 618, 200, 150}},
      {{900, 500, 300, 200}, kNetbook, {724, 400, 300, 200}},
      // Left of and above the screen: moved in.
      {{-50, 0, 400, 300}, kLaptop, {0, 32, 400, 300}},
      // Too wide only: the width is cut, the top kept.
      {{10, 100, 2000, 300}, kNetbook, {0, 100, 1024, 300}},
      // A placement that fits is kept exactly.
      {{100, 60, 800, 500}, kLaptop, {100, 60, 800, 500}},
      {{0, 32, 1024, 568}, kNetbook, {0, 32, 1024, 568}},
      // No screen known: the placement stays.
      {{160, 100, 1440, 900}, QRect(), {160, 100, 1440, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x"
                                    << c.frame.height());
    EXPECT_EQ(fit_into(c.frame, c.available), c.expected);
  }
}

TEST(ScreenFitWidgets, WindowsAreFittedWhenShown) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  for (const QRect& screen : {kLaptop, kNetbook}) {
    SCOPED_TRACE(::testing::Message() << screen.width() << "x" << screen.height());
    QObject* watcher = keep_windows_on_screen(*qApp, [screen](const QWidget&) { return screen; });

    QMainWindow main;
    main.setGeometry(160, 100, 1440, 900);
    main.show();
    EXPECT_TRUE(screen.contains(main.frameGeometry())) << main.frameGeometry().x() << "," << main.frameGeometry().y();
    EXPECT_EQ(main.frameGeometry().size(), screen.size());

    // A tool window beside the main window's right edge, as the magnifier opens.
    QWidget tool(&main, Qt::Tool);
    tool.setGeometry(screen.right() - 100, screen.bottom() - 100, 240, 240);
    tool.show();
    EXPECT_TRUE(screen.contains(tool.frameGeometry()));
    EXPECT_EQ(tool.size(), QSize(240, 240));

    QDialog dialog(&main);
    dialog.setGeometry(200, 80, 500, 300);  // fits: kept
    dialog.show();
    EXPECT_EQ(dialog.geometry(), QRect(200, 80, 500, 300));

    delete watcher;
    // Without the watcher a window keeps whatever it is given.
    QWidget free_window;
    free_window.setGeometry(160, 100, 1440, 900);
    free_window.show();
    EXPECT_EQ(free_window.geometry(), QRect(160, 100, 1440, 900));
  }
}

}  // namespace
}  // namespace telk::platform
