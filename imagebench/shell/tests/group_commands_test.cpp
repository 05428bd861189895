// The commands of the main window that run a tool window: on the loaded image, after the file-group picker, or
// on a chosen file.
#include <gtest/gtest.h>

#include "platform/profile.hpp"
#include "imagebench/shell/tests/workbench_fixture.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::write_file;

// Sets the path alone; the other fields keep their defaults, which is enough because the hooks
// here read no more than the path and the count.
ChosenFile file_at(const char* path) {
  ChosenFile f;
  f.path = path;
  return f;
}

// Each command fills in its job, calls pick_files and opens its tool only if files were chosen.
// The hooks hold picked, prepared and shown by reference, so changing a variable between runs
// changes how the next command ends.
TEST(GroupCommands, PickerJobsAndWhatACancelledPickerLeaves) {
  testing::Workbench wb;
  std::vector<std::string> jobs;
  int picked = 1;  // files the stand-in picker chooses
  bool prepared = true;  // the stand-in "Prepare Data" ends by OK (true) or by Cancel or Esc (false)
  std::vector<std::string> shown;
  WorkbenchTools& t = wb.window.tools();
  t.pick_files = [&](ChosenFiles& c) {
    jobs.push_back(c.job);
    // With picked at 0 the list is empty, which is how a cancelled picker looks to the command.
    c.files.assign(static_cast<std::size_t>(picked), file_at("/d/a.fits"));
  };
  t.bintable_to_fits = [&](const ChosenFiles&) { shown.push_back("frmBINTABLE"); };
  t.espadons_to_fits = [&](const ChosenFiles&) { shown.push_back("frmESPADONS"); };
  t.keck_tbl_to_fits = [&](const ChosenFiles&) { shown.push_back("frmKECKTBL"); };
  t.group_statistics = [&](const ChosenFiles& c) { shown.push_back("frmStatInImageGroup " + c.entry(1).path); };
  t.average_vectors = [&](const ChosenFiles& c) { shown.push_back("formAveVectors " + std::to_string(c.count())); };
  // Drops every file on both paths, so the workshop does not open in this test; the return value
  // alone decides between a message and silence.
  t.prepare_workshop_data = [&](ChosenFiles& c) {
    c.files.clear();
    return prepared;
  };
  t.workshop = [&](const ChosenFiles&, std::function<void()>) { shown.push_back("FormApertures"); };
  // Without an image the group commands work.
  for (const char* c : {"menuBINTABLE2FITS", "menuESPADONS", "menuKeckTBL", "menuToolsStatInImageGroup"})
    ASSERT_TRUE(wb.window.run(c));
  EXPECT_EQ(jobs, (std::vector<std::string>{"Select BINTABLE File(s) to Transform",
                                            "Select ESPADONS File(s) to Transform",
                                            "Select KECKTBL File(s) to Transform", "Select File(s) to get Statistic"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"frmBINTABLE", "frmESPADONS", "frmKECKTBL",
                                             "frmStatInImageGroup /d/a.fits"}));
  // Cancel: no tool, or the command's own message.
  picked = 0;
  shown.clear();
  // Four commands give two messages: the BINTABLE and statistics commands end silently, then the
  // workshop says "files" and the averaging "file", in the order run.
  for (const char* c : {"menuBINTABLE2FITS", "menuToolsStatInImageGroup", "menuMaskAperturesWorkShop",
                        "menuToolsAverageVectors"})
    ASSERT_TRUE(wb.window.run(c));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(wb.dialogs.texts(),
            (std::vector<std::string>{"At least 1 files must be selected", "At least 1 file must be selected"}));
  // The workshop's preparation may drop every file: that selection was bad.
  picked = 2;
  wb.dialogs.clear();
  ASSERT_TRUE(wb.window.run("menuMaskAperturesWorkShop"));
  EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{"No (or bad) selection was made"});
  EXPECT_TRUE(shown.empty());
  // Cancel or Esc in "Prepare Data" is the user's choice: nothing is shown and nothing is said.
  prepared = false;
  wb.dialogs.clear();
  ASSERT_TRUE(wb.window.run("menuMaskAperturesWorkShop"));
  EXPECT_TRUE(wb.dialogs.texts().empty());
  EXPECT_TRUE(shown.empty());
}

// The workshop and the averaging start from patterns of their own, and the shared one in
// data().chosen must come through their runs unchanged for the other commands.
TEST(GroupCommands, TheWorkshopAndTheAveragingKeepTheirOwnPatterns) {
  testing::Workbench wb;
  std::vector<std::string> started_with;
  std::string typed;
  WorkbenchTools& t = wb.window.tools();
  t.pick_files = [&](ChosenFiles& c) {
    started_with.push_back(c.pattern);
    // An empty typed leaves the pattern as the command set it, like a user who does not touch the
    // box.
    if (!typed.empty()) c.pattern = typed;
    c.files.assign(1, file_at("/d/a.fits"));
  };
  t.prepare_workshop_data = [](ChosenFiles&) { return true; };
  bool hidden = false;
  wb.window.on_hide_window = [&](bool h) { hidden = h; };
  std::function<void()> close_workshop;
  // The main window stays hidden until this callback is called, so the test keeps it to end the
  // workshop itself.
  t.workshop = [&](const ChosenFiles&, std::function<void()> closed) { close_workshop = std::move(closed); };
  t.average_vectors = [](const ChosenFiles&) {};
  t.group_statistics = [](const ChosenFiles&) {};
  wb.window.data().chosen.pattern = "*.fts";
  ASSERT_TRUE(wb.window.run("menuMaskAperturesWorkShop"));
  EXPECT_TRUE(hidden);
  close_workshop();
  EXPECT_FALSE(hidden);
  typed = "*_f.fits";
  ASSERT_TRUE(wb.window.run("menuMaskAperturesWorkShop"));
  typed.clear();
  ASSERT_TRUE(wb.window.run("menuMaskAperturesWorkShop"));
  ASSERT_TRUE(wb.window.run("menuToolsAverageVectors"));
  ASSERT_TRUE(wb.window.run("menuToolsStatInImageGroup"));
  // Run by run: the workshop starts with *.fits twice, since the new pattern is typed during the
  // second run, and with *_f.fits the third time; the averaging has *ec.*, and the statistics
  // still find the *.fts set above.
  EXPECT_EQ(started_with, (std::vector<std::string>{"*.fits", "*.fits", "*_f.fits", "*ec.*", "*.fts"}));
  const platform::Profile ini = platform::Profile::load(wb.settings.ini_path);
  EXPECT_EQ(ini.get("AperturesWorkShop", "AperturesWorkShopPattern"), "*_f.fits");
  EXPECT_EQ(ini.get("AverageVectors", "AveVectorsPattern"), "*ec.*");
}

TEST(GroupCommands, CommandsOnTheLoadedImageAndTheTiltSurface) {
  testing::Workbench wb;
  std::vector<std::string> shown;
  WorkbenchTools& t = wb.window.tools();
  t.arithmetic = [&] { shown.push_back("formArith"); };
  t.header_editor = [&] { shown.push_back("FITSedit"); };
  std::vector<std::string> fits;
  t.tilt.global_fit = [&](const std::filesystem::path& map, const std::filesystem::path& surface) {
    fits.push_back(map.string() + " -> " + surface.string());
  };
  for (const char* c : {"menuEditArith", "menuToolsFITSedit", "menuMaskSolveTiltSurface"}) ASSERT_TRUE(wb.window.run(c));
  // The first two commands stop for want of an image. The tilt command looks for a map file
  // instead, and without an image its name is empty, hence the two blanks.
  EXPECT_EQ(wb.dialogs.texts(),
            (std::vector<std::string>{"No Image loaded", "No Image loaded", "File  not found."}));
  wb.load(10, 10, [](int, int) { return 1.0F; });
  wb.dialogs.clear();
  // A header length of 0 marks an image without a FITS header: the header editor refuses it and
  // opens once the length is 2880.
  wb.session.image().header_length = 0;
  ASSERT_TRUE(wb.window.run("menuToolsFITSedit"));
  EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{"File has no FITS header"});
  wb.session.image().header_length = 2880;
  ASSERT_TRUE(wb.window.run("menuToolsFITSedit"));
  ASSERT_TRUE(wb.window.run("menuEditArith"));
  EXPECT_EQ(shown, (std::vector<std::string>{"FITSedit", "formArith"}));
  // The surface path is the map path with .tilt-map replaced by .tilt-glb. One byte of content
  // will do, as the hook only records the two paths.
  write_file(wb.dir / "frame.tilt-map", "x");
  ASSERT_TRUE(wb.window.run("menuMaskSolveTiltSurface"));
  EXPECT_EQ(fits, std::vector<std::string>{(wb.dir / "frame.tilt-map").string() + " -> " +
                                           (wb.dir / "frame.tilt-glb").string()});
}

}  // namespace
}  // namespace telk::imagebench
