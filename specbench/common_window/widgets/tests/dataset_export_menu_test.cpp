// The Common window's File items that write files, run offscreen: "Save active dataset as FITS and load it",
// "Save Project" and "Concatenate FITS files" reach their commands with the host's log, settings and hooks; a
// Processing item changes the window's record.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(CommonWindowFileItems, ExportAndSaveProjectThroughTheMenu) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  CommonHostSetUp setup(QSize(800, 600));
  auto& [mdi, dialogs, settings, open, host] = setup;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text << r.caption; });
  settings.DefaultDir = "/start";
  settings.Default100PrgDir = "/projects";
  host.log_path = dir / "telk-fits.log";
  std::vector<std::filesystem::path> opened, projects;
  host.open_spectrum_file = [&](const std::filesystem::path& p) {
    opened.push_back(p);
    return true;
  };
  host.save_project = [&](const std::filesystem::path& p) {
    projects.push_back(p);
    telk::testing::write_file(p, "[100_files_Project]\r\n");
    return Result::success();
  };
  ASSERT_EQ(host.create(true), 1);
  CommonWindowWidget* w = host.widget(1);
  ASSERT_NE(w, nullptr);
  for (const char* item : {"menuFileLoAcDa100W", "menuSave100Project", "menuFileConcatenateFiles"})
    ASSERT_NE(w->action(item), nullptr) << item;
  EXPECT_EQ(w->action("menuFileLoAcDa100W")->text(), "Save active dataset as FITS and load it");
  EXPECT_EQ(w->action("menuFileConcatenateFiles")->text(), "Concatenate FITS files");
  EXPECT_EQ(w->action("menuSave100Project")->text(), "Save Project");

  CommonDataset d;
  d.XData = {4000.0, 4000.25, 4000.5};
  d.YData = {1.0, 0.5, 1.0};
  d.PointCount = 3;
  d.Header = "line";
  d.FileName = "/data/line.txt";
  AppendCommonDataset(host.records().record(1), d);
  dialogs.answer_path(dir / "line");
  w->action("menuFileLoAcDa100W")->trigger();
  EXPECT_EQ(dialogs.records().back().folder, std::filesystem::path("/start"));
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{dir / "line.fits"});
  EXPECT_EQ(settings.DefaultDir, dir.path().string());
  EXPECT_EQ(std::filesystem::file_size(dir / "line.fits"), 5760u);

  // The processing items act on the window's record: Smooth 3 pts adds the smoothed copy and draws it.
  settings.HeaderRows = 1;
  w->action("menuProcessingSm3")->trigger();
  ASSERT_EQ(host.records().record(1).ListCount, 2);
  EXPECT_EQ(host.records().record(1).dataset(2).Header, "line_Sm3");
  EXPECT_EQ(host.records().record(1).dataset(2).HeaderRows, 1);

  dialogs.answer_path(dir / "night.p20");
  w->action("menuSave100Project")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(projects, std::vector<std::filesystem::path>{dir / "night.p20"});
  EXPECT_EQ(settings.Default100PrgDir, dir.path().string());
  // The next save proposes the name chosen last in this window.
  dialogs.answer_cancel();
  w->action("menuSave100Project")->trigger();
  EXPECT_EQ(dialogs.records().back().default_text, "night.p20");

  const std::string log = telk::testing::read_file(dir / "telk-fits.log");
  EXPECT_NE(log.find("\"" + (dir / "line.fits").string() + "\",\"WRITE\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + (dir / "night.p20").string() + "\",\"WRITE\""), std::string::npos) << log;

  dialogs.answer_cancel();
  w->action("menuFileConcatenateFiles")->trigger();
  EXPECT_EQ(dialogs.records().back().caption, "Select a File with the FileNames list (Use Hdrpeek to make it)");
  EXPECT_EQ(dialogs.pending_answers(), 0u);
}

}  // namespace
}  // namespace telk::specbench
