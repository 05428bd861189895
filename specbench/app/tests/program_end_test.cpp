// The program's end closes every window: two spectrum windows and the Common window close without a question
// (silent mode), their slots are freed, each spectrum window's placement and the settings are written.
#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QToolBar>

#include "platform/profile.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench {
namespace {

class ProgramEnd : public testing::ShownSpectrumWindow {};

TEST_F(ProgramEnd, ClosesEveryWindowAndKeepsThePlacements) {
  for (const char* name : {"a.fits", "b.fits"}) {
    telk::testing::write_file(dir / name,
                              telk::testing::float_image(100, 2, [](int k, int o) { return float(1.0 + 0.01 * k + o); },
                                                         {telk::testing::value_card("CRVAL1", "5000."),
                                                          telk::testing::value_card("CDELT1", "0.1"),
                                                          telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'STAR'"}));
    ASSERT_NE(open_file(dir / name), nullptr) << dialogs.transcript();
  }
  main_window->open_first_common_window();
  QApplication::processEvents();
  ASSERT_EQ(records.open_count(), 2);
  ASSERT_EQ(main_window->mdi()->subWindowList().size(), 3u);
  dialogs.clear();

  QToolBar* toolbar = main_window->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  QAction* end = nullptr;
  for (QAction* a : toolbar->actions())
    if (a->objectName() == "EndProgram") end = a;
  ASSERT_NE(end, nullptr);
  end->trigger();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_TRUE(main_window->mdi()->subWindowList().empty());
  EXPECT_EQ(records.open_count(), 0);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();  // silent: no question from any window
  EXPECT_FALSE(main_window->isVisible());
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_FALSE(ini.get("Windowing", "100Width").empty());
}

}  // namespace
}  // namespace telk::specbench
