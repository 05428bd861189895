// The tilt map window's Find&&Save, run from telk95's menus as a user runs it (the program started on the frame
// named on its command line, "Mask > make Tilt Map" clicked where its menu draws it, the mask named in the file
// dialog, the window's button pressed), after the frame's tilt map changed on disk since the window loaded it: another
// process rewrote it, a second program's window saved its own knots over it, or its bytes changed in place at the
// same size and time. The save refuses, naming the map, and leaves it byte for byte as the other change left it;
// with nothing changed it writes the window's knots.
#include <gtest/gtest.h>

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/spectrum_pair.hpp"
#include "imagebench/app/tests/program_on_a_frame.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/orders/tilt_map.hpp"
#include "imagebench/orders/widgets/tilt_map_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;

constexpr int kMapCols = 200;
constexpr int kMapRows = 60;

// The map as a user's editor left it (not in the program's own layout, so that a save shows).
const std::string kLoadedMap = " 2 200\r\n 1 80.0 .01\r\n";

// What happened to the map between the window's load and Find&&Save (each run to its end; no race).
enum class MapSince {
  nothing,
  another_process,       // a shell rewrote it
  second_program_window, // a second program's tilt map window saved its knots over it
  bytes_in_place         // the same size and time, other bytes
};

// Makes the change; "" when made, else why not.
std::string change_map_since(const fs::path& map, MapSince since) {
  switch (since) {
    case MapSince::nothing:
      return "";
    case MapSince::another_process: {
      const telk::testing::RunResult r =
          telk::testing::run({"/bin/sh", "-c", "printf ' 2 200\\r\\n 2 120.0 .03\\r\\n' > \"$0\"", map.string()});
      return r.exit_code == 0 ? "" : "the shell: " + r.err;
    }
    case MapSince::second_program_window: {
      FileVersion theirs_loaded;
      orders::TiltMapKnots theirs;
      if (Result r = orders::LoadTiltMapKnots(map.string(), theirs, &theirs_loaded); !r) return r.message();
      theirs.append({2, 150.0, 0.05});
      auto saved = orders::SaveTiltMap(theirs_loaded, 2, kMapCols, theirs);
      return saved ? "" : "the second window: " + saved.message();
    }
    case MapSince::bytes_in_place: {
      struct stat before {};
      if (::stat(map.c_str(), &before) != 0) return "no map";
      std::string bytes = read_file(map);
      bytes[bytes.find("80.0")] = '9';
      std::FILE* f = std::fopen(map.c_str(), "r+b");
      if (!f) return "cannot open the map";
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      std::fclose(f);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      if (!written || ::utimensat(AT_FDCWD, map.c_str(), times, 0) != 0) return "cannot rewrite the map";
      return "";
    }
  }
  return "no such change";
}

class TiltMapWriteBackThroughMenus : public ::testing::TestWithParam<MapSince> {
 protected:
  void TearDown() override { stop_program(app); }
  // telk95 started on frame.fits (two bright orders at rows 20 and 40) named on its command line, beside its mask
  // frame.msk and its tilt map frame.tilt-map.
  void start() {
    telk::testing::ensure_qt_application("wb_app_widget_tests");
    telk::testing::write_file(dir / "frame.fits",
                              telk::testing::float_image(kMapCols, kMapRows, [](int, int y) {
                                return (y >= 18 && y <= 22) || (y >= 38 && y <= 42) ? 1000.0f : 10.0f;
                              }));
    std::string marks1, marks2;
    for (int x : {10, 50, 100, 150, 190}) {
      marks1 += " " + std::to_string(x) + "  20 ";
      marks2 += " " + std::to_string(x) + "  40 ";
    }
    telk::testing::write_file(dir / "frame.msk",
                              "CENTRAL\r\n 2 \r\n 5  101 \r\n" + marks1 + "\r\n 5  102 \r\n" + marks2 + "\r\n");
    telk::testing::write_file(dir / "frame.tilt-map", kLoadedMap);
    (void)start_program_on_frame(app, dir.path());
  }
  telk::testing::ScratchDir dir;
  std::unique_ptr<WorkbenchApp> app;
};

TEST_P(TiltMapWriteBackThroughMenus, FindAndSaveOverAMapChangedSinceTheLoadIsRefusedByName) {
  const MapSince since = GetParam();
  const fs::path map = dir / "frame.tilt-map";
  start();
  std::vector<std::string> said;
  // Mask > make Tilt Map, the mask named in the file dialog; the tilt map window stays open.
  std::string e;
  telk::testing::WindowWatch(true).run(
      [&] { e = telk::testing::choose(app->window().menuBar(), "Mask > make Tilt Map"); },
      [&](QWidget* m) {
        if (auto* files = qobject_cast<QFileDialog*>(m)) {
          QLineEdit* name = files->findChild<QLineEdit*>("fileNameEdit");
          if (!name) return false;
          name->setText(QString::fromStdString((dir / "frame.msk").string()));
          QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
          return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(m)) said.push_back(box->text().toStdString());
        return false;
      });
  ASSERT_EQ(e, "");
  orders::TiltMapWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<orders::TiltMapWidget*>(w); t && t->isVisible()) window = t;
  ASSERT_NE(window, nullptr) << (said.empty() ? "" : said.front());
  ASSERT_NE(window->button("Find&&Save"), nullptr);
  ASSERT_EQ(read_file(map), kLoadedMap);

  ASSERT_EQ(change_map_since(map, since), "");
  const std::string changed = read_file(map);
  ASSERT_TRUE(since == MapSince::nothing || changed != kLoadedMap) << "the other change changed nothing";

  said.clear();
  telk::testing::WindowWatch(true).run([&] { window->button("Find&&Save")->click(); }, [&](QWidget* m) {
    if (auto* box = qobject_cast<QMessageBox*>(m)) said.push_back(box->text().toStdString());
    return false;
  });
  std::string all;
  for (const std::string& s : said) all += s + "\n";
  if (since == MapSince::nothing) {
    EXPECT_EQ(all, "");
    // Written in the program's own layout, the loaded knot kept.
    const std::string now = read_file(map);
    EXPECT_EQ(now.rfind(" 2             200 \r\n", 0), 0u) << now;
    EXPECT_NE(now.find(" 1            80.0000       0.0100\r\n"), std::string::npos) << now;
  } else {
    EXPECT_NE(all.find(changed_on_disk_text(map.string())), std::string::npos) << all;
    EXPECT_TRUE(read_file(map) == changed) << "the map changed since the load is not as it was left:\n"
                                           << read_file(map);
  }
}

std::string map_since_name(const ::testing::TestParamInfo<MapSince>& info) {
  static const char* const kMapSince[] = {"with_nothing_changed", "after_another_process",
                                       "after_a_second_program_s_window", "after_other_bytes_in_place"};
  return kMapSince[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Telk95, TiltMapWriteBackThroughMenus,
                         ::testing::Values(MapSince::nothing, MapSince::another_process, MapSince::second_program_window,
                                           MapSince::bytes_in_place),
                         map_since_name);

}  // namespace
}  // namespace telk::imagebench

#endif
