// The Apertures WorkShop from end to end: three noiseless frames whose databases lie 2 rows off the orders are
// re-centred at column 100 and written back through the window's menus; the library reader then finds the
// truth at every column, and IRAF's apsum extracts through the written databases what the frame holds there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "imagebench/apertures/tests/workshop_fixture.hpp"
#include "imagebench/apertures/workshop_window.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

// Drives the window through its menus on synthetic frames, then judges only what reached the disk.
// The window works on the group through a pointer, so its changes show in the test's own data. The
// written databases are read back and compared with the frames' true traces, and IRAF then
// extracts through the same files for comparison with fluxes summed here. The order matters: load,
// lift the block, re-centre, write, and only then read.
TEST(WorkshopEndToEnd, RecenterSelectedThenWriteGivesTheTruthThatIrafReads) {
  telk::testing::ScratchDir dir;
  auto data = testing::make_workshop_frames(dir.path(), 3, 2.0, 256, 200, 5, "100");
  ASSERT_EQ(data.group.count(), 3);
  ASSERT_EQ(data.group.cross_cut_column, 100);
  imagebench::WorkshopSharedValues shared;
  platform::ScriptedDialogs dialogs;
  // A dialog that the test did not foresee counts as a failure, so a warning raised by the window
  // cannot pass unnoticed.
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  WorkshopContext c;
  c.group = &data.group;
  c.chosen = &data.chosen;
  c.shared = &shared;
  c.dialogs = &dialogs;
  c.ini_path = (dir / "telk.ini").string();
  WorkshopWindow window(std::move(c));
  window.load();
  ASSERT_TRUE(shared.Block4key);
  window.menu("menuResenterSelected");  // blocked
  EXPECT_FALSE(data.group.image(1).changed);
  // The menu entry toggles the block that is on after loading; without this step the re-centring
  // below would leave the records unchanged, as just checked.
  window.menu("menuBlock4key");
  window.menu("menuResenterSelected");
  window.menu("menuWriteSelected");
  // A line for each of the three frames is expected, in image order, so this also shows that they
  // were all selected after loading.
  std::string expected;
  for (int i = 1; i <= 3; ++i) expected += data.group.image(i).database_path + "\tsaved. \r\n";
  EXPECT_EQ(window.state().Text2, expected);

  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    // A fresh record makes the limits come from the file rather than from the window's memory. Its
    // column count is set by hand, since no image is read here.
    WorkshopImageRecord back;
    back.columns = 256;
    back.database_path = data.group.image(i).database_path;
    ASSERT_TRUE(ReadWorkshopLimits(back, false).ok());
    ASSERT_EQ(back.order_count, 5);
    double worst = 0;
    for (int o = 1; o <= 5; ++o)
      for (int x = 1; x <= 256; ++x)
        worst = std::max(worst, std::fabs(back.L(o, 4, x) - data.frames[std::size_t(i - 1)].geometry.centre_y(o, x)));
    // The databases hold the true trace shape moved by a constant 2 rows, so a shift found at
    // column 100 alone corrects the other columns too. Without it the worst error would be about
    // 2.
    EXPECT_LT(worst, 0.1);
  }

  // Placed after the library checks, so that those run before IRAF is asked for.
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::string stem = "frame" + std::to_string(i);
    // Finding, re-centring, resizing, editing and tracing are switched off so that apsum uses the
    // apertures exactly as written; without background or weights it gives plain sums. It runs in
    // the frames' folder, where the bare names and the database folder are found.
    auto run = telk::testing::run_iraf(
        "hedit (\"" + stem + "\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
        "noao\ntwodspec\napextract\n"
        "apsum (\"" + stem + "\", output=\"" + stem + "_ex\", apertures=\"\", format=\"echelle\", references=\"\", "
        "profiles=\"\", interactive=no, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, "
        "extract=yes, extras=no, review=no, background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n",
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto extracted = dir / (stem + "_ex.fits");
    ASSERT_TRUE(std::filesystem::exists(extracted)) << run.out << run.err;
    const Matrix<float> image = orders::testing::read_image(dir / (stem + ".fits"));
    const std::vector<double> iraf = orders::testing::row_sums(extracted);
    ASSERT_EQ(iraf.size(), 5u);
    const WorkshopImageRecord& rec = data.group.image(i);
    for (int o = 1; o <= 5; ++o) {
      double ours = 0;
      WorkshopImageRecord back;
      back.columns = 256;
      back.database_path = rec.database_path;
      ASSERT_TRUE(ReadWorkshopLimits(back, false).ok());
      // Our limits are the sum's first and last rows: its edges lie half a row outside them.
      for (int x = 1; x <= 256; ++x)
        ours += orders::testing::column_flux(image, x, back.L(o, 3, x) - 0.5, back.L(o, 5, x) + 0.5);
      // A ratio suits frames whose flux scale grows from 1 to 3: each order's total over the 256
      // columns must agree within 0.5 percent.
      EXPECT_NEAR(iraf[std::size_t(o - 1)] / ours, 1.0, 0.005) << "order " << o;
    }
  }
}

}  // namespace
}  // namespace telk::apertures
