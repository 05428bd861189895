// The extraction tools are attached to the main window of the program: their three commands are part of it, and
// so is the extraction engine.
#include <gtest/gtest.h>

#include <QApplication>

#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

TEST(ExtractionToolsSmoke, TheThreeCommandsHaveTheirTools) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  WorkbenchApp wb;
  for (const char* command : {"menuExtractUsingMask", "menuApNormalize", "menuToolsImageClean"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(wb.logic().available(command));
  }
  // "Extract" hands the images to the program's engine; the tilt keys sum the slits with the extraction's sums.
  EXPECT_NE(wb.logic().tools().extraction_engine, nullptr);
  EXPECT_TRUE(static_cast<bool>(wb.logic().tools().tilt.sum_vertical_slit));
  EXPECT_TRUE(static_cast<bool>(wb.logic().tools().tilt.sum_tilted_slit));
}

}  // namespace
}  // namespace telk::imagebench
