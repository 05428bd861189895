// Offscreen smoke test of the order-tracing windows in the program: "Create" opens the mask tool, a degree
// button stores an order and the end item writes the mask; "&Profile" plots a profile in the graph window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
// 300 x 120 big-endian floats: three orders along rows 30, 60 and 90 on a level of 10.
void write_orders_frame(const std::string& path) {
  std::string header;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                  -32",
                        "NAXIS   =                    2", "NAXIS1  =                  300",
                        "NAXIS2  =                  120", "OBJECT  = 'Orders'", "END"}) {
    std::string card = c;
    // A FITS header card is exactly 80 bytes with no line terminator, so each string is padded
    // with blanks.
    card.resize(80, ' ');
    header += card;
  }
  // The seven cards take 560 bytes; blanks fill the rest of the 2880-byte block, because the data
  // must start on a block boundary.
  header.resize(2880, ' ');
  std::string data;
  // Columns run in the inner loop because FITS stores the NAXIS1 axis fastest.
  for (int r = 1; r <= 120; ++r)
    for (int c = 1; c <= 300; ++c) {
      float v = 10.0F;
      // Each order is a Gaussian across the rows with a sigma of 2: row 30 holds about 1010, row
      // 32 about 617, and midway between orders only the level of 10 is left.
      for (int centre : {30, 60, 90}) v += 1000.0F * static_cast<float>(std::exp(-0.5 * (r - centre) * (r - centre) / 4.0));
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      // The most significant byte goes first (shift 24, then 16, 8, 0), whatever the byte order of
      // the host.
      for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
  // Rounds up to whole 2880-byte blocks; 300 x 120 x 4 = 144000 bytes are already 50 blocks, so
  // this frame gains no padding.
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  write_file(path, header + data);
}

TEST(OrderTracingToolsSmoke, CreateStoresOrdersAndProfilePlots) {
  // Qt needs the application object before any widget is constructed, so this precedes
  // WorkbenchApp.
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  write_orders_frame((dir / "orders.fits").string());
  WorkbenchApp wb;
  StartupEnvironment env;
  env.current_folder = dir.path();
  env.program_folder = telk::testing::build_dir() / "bin";
  env.beside_program_folder = dir.path();
  env.words = {"orders.fits"};
  ASSERT_EQ(wb.start(env), StartupOutcome::run);
  MainWindowLogic& logic = wb.logic();
  ASSERT_TRUE(logic.enabled("menuMaskCreate"));

  ASSERT_TRUE(logic.run("menuMaskCreate"));
  ASSERT_TRUE(logic.tools().mask_tool->is_open());
  // The kind "m" (manual): every order is stored by hand.
  QWidget* tool = nullptr;
  // The tool window is found by its exact caption, which differs between mask creation and profile
  // extraction.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "MakeMask: W-grav.center I-as is") tool = w;
  ASSERT_NE(tool, nullptr);
  for (QRadioButton* r : tool->findChildren<QRadioButton*>())
    if (r->text() == "m") r->click();
  EXPECT_EQ(logic.data().apertures.mask_type, "MANUAL");
  for (int row : {30, 60}) {
    // The marks go straight into the shared data instead of through mouse clicks; the degree
    // button then turns the four pending marks into one order, so two rows give two orders.
    for (float x : {20.0F, 100.0F, 200.0F, 280.0F}) logic.data().marks.append(x, static_cast<float>(row));
    for (QPushButton* b : tool->findChildren<QPushButton*>())
      if (b->text() == "1") b->click();
  }
  EXPECT_EQ(logic.data().marks.order_count, 2);
  if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) wb.window().grab().save(QString(keep) + "/create_mask.png");
  ASSERT_TRUE(logic.run("menuEnd"));
  EXPECT_FALSE(logic.tools().mask_tool->is_open());
  // The 14 characters cover the kind line (7 + CR LF) and the order count line (3 + CR LF); the
  // stored orders after them are not compared.
  EXPECT_EQ(read_file(dir / "orders.msk").substr(0, 14), "CENTRAL\r\n 2 \r\n");

  ASSERT_TRUE(logic.run("menuExtractProfile"));
  ASSERT_TRUE(logic.tools().mask_tool->is_open());
  for (float x : {20.0F, 100.0F, 200.0F, 280.0F}) logic.data().marks.append(x, 90.0F);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "ExtProfile: W-grav.center I-as is")
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == "2") b->click();
  // The loop above passes silently if the window or its button is not found; this assertion is
  // what catches that.
  ASSERT_TRUE(logic.tools().graph_window->is_open());
  QWidget* graph = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().startsWith("Vector")) graph = w;
  ASSERT_NE(graph, nullptr);
  if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) graph->grab().save(QString(keep) + "/profile.png");
  ASSERT_TRUE(logic.run("menuEnd"));
  // The graph window outlives the tool's end item and is expected to close with the main window.
  wb.window().close();
  EXPECT_FALSE(logic.tools().graph_window->is_open());
}
#endif

}  // namespace
}  // namespace telk::imagebench
