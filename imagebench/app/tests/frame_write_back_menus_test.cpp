// "Save Image as..." over the frame's own file, run from telk95's menus as a user runs it (the program started on
// the frame named on its command line, the frame doubled through "Arithmetics", the item clicked where its menu
// draws it, the file named in the file dialog and its replacement confirmed), after the file changed on disk since
// the program read it: a console tool (Plusk) added to every pixel, or a second program saved its own pixels over
// it. The save refuses, naming the file, and leaves the file byte for byte as the other change left it; with
// nothing changed it writes the doubled frame.
#include <gtest/gtest.h>

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/app/tests/program_on_a_frame.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "platform/files.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;

constexpr int kCols = 64;
constexpr int kRows = 48;
constexpr int kTrials = 20;

float loaded_pixel(int x, int y) { return static_cast<float>(x + 64 * y); }

// What happened to the frame between the program's read and the save (each run to its end; no race).
enum class Since {
  nothing,
  console_tool,   // Plusk added 1000 to every pixel and said done
  second_program  // a second program saved its frame (9000 + x + y) over the file
};

// "" when the file is a FITS frame of kCols x kRows floats (either byte order, as the save's setting writes them)
// holding want(x, y), else the first place it does not.
std::string expect_frame(const fs::path& file, const std::function<float(int, int)>& want) {
  const std::string bytes = read_file(file);
  const fits::HeaderCards h = fits::read_header(file);
  if (!h.ok()) return file.filename().string() + " has no FITS header";
  const auto at = static_cast<size_t>(h.header_length());
  if (bytes.size() < at + 4u * kCols * kRows) return file.filename().string() + " is short";
  std::string first_miss;
  for (const bool big : {true, false}) {
    first_miss.clear();
    for (int y = 1; y <= kRows && first_miss.empty(); ++y)
      for (int x = 1; x <= kCols; ++x) {
        const size_t i = static_cast<size_t>((y - 1) * kCols + x - 1);
        if (const float got = telk::testing::get_float(bytes, at + 4 * i, big); got != want(x, y)) {
          first_miss = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " + std::to_string(got) +
                       ", not " + std::to_string(want(x, y));
          break;
        }
      }
    if (first_miss.empty()) return "";
  }
  return first_miss;
}

class FrameWriteBackThroughMenus : public ::testing::TestWithParam<Since> {
 protected:
  void TearDown() override { stop(); }
  void stop() { stop_program(app); }
  // telk95 started on frame.fits (64 x 48 floats loaded_pixel) named on its command line, in a folder that holds
  // only it.
  void start() {
    telk::testing::ensure_qt_application("wb_app_widget_tests");
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    telk::testing::write_file(dir / "frame.fits", telk::testing::float_image(kCols, kRows, loaded_pixel, {"OBJECT  = 'Vega'"}));
    (void)start_program_on_frame(app, dir.path());
  }
  std::string choose(const std::string& path, const std::function<bool(QWidget*)>& step) {
    std::string e;
    telk::testing::WindowWatch().run([&] { e = telk::testing::choose(app->window().menuBar(), path); }, step);
    return e;
  }
  telk::testing::ScratchDir dir;
  std::unique_ptr<WorkbenchApp> app;
};

// Makes the change; "" when made, else why not.
std::string change_since(const fs::path& dir, Since since) {
  switch (since) {
    case Since::nothing:
      return "";
    case Since::console_tool: {
      const telk::testing::RunResult r =
          telk::testing::run({telk::testing::built_program("Plusk").string(), "1000", "frame.fits"}, dir);
      return r.exit_code == 0 ? "" : "the console tool: " + r.out + r.err;
    }
    case Since::second_program: {
      const fs::path frame = dir / "frame.fits";
      const std::string bytes = telk::testing::float_image(
          kCols, kRows, [](int x, int y) { return 9000.0f + static_cast<float>(x + y); }, {"OBJECT  = 'Vega'"});
      const Result w = write_output(PairRewrite(frame), frame, bytes, ReplacedFds::kept_aside);
      return w ? "" : "the second program: " + w.message();
    }
  }
  return "no such change";
}

TEST_P(FrameWriteBackThroughMenus, SaveImageAsOverTheFrameChangedSinceTheReadIsRefusedByName) {
  const Since since = GetParam();
  const fs::path frame = dir / "frame.fits";
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    start();
    ASSERT_EQ(expect_frame(frame, loaded_pixel), "");
    // The frame doubled in memory: Tools > Arithmetics, "*" by 2.
    bool doubled = false;
    ASSERT_EQ(choose("Tools > Arithmetics", [&](QWidget* d) {
                if (d->objectName() != "formArith") return false;
                d->findChild<QRadioButton*>("Option1_1")->setChecked(true);
                d->findChild<QLineEdit*>("Text1")->setText("2");
                d->findChild<QPushButton*>("OKButton")->click();
                doubled = true;
                return true;
              }),
              "");
    ASSERT_TRUE(doubled);
    const std::string loaded = read_file(frame);
    ASSERT_EQ(change_since(dir.path(), since), "");
    const std::string changed = read_file(frame);
    ASSERT_TRUE(since == Since::nothing || changed != loaded) << "the other change changed nothing";

    // File > Save Image as..., the frame's own name typed, its replacement confirmed; what the program says kept.
    std::vector<std::string> said;
    ASSERT_EQ(choose("File > Save Image as...", [&](QWidget* m) {
                if (auto* files = qobject_cast<QFileDialog*>(m)) {
                  QLineEdit* name = files->findChild<QLineEdit*>("fileNameEdit");
                  if (!name) return false;
                  name->setText(QString::fromStdString(frame.string()));
                  // Pressed once the poll returns: the dialog's "replace?" question is a nested modal box, which
                  // the poll (a timer that does not fire inside its own slot) must be free to answer.
                  QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
                  return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(m)) {
                  said.push_back(box->text().toStdString());
                  if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                    return true;
                  }
                  return false;
                }
                return false;
              }),
              "");
    std::string all;
    for (const std::string& s : said) all += s + "\n";
    if (since == Since::nothing) {
      EXPECT_EQ(expect_frame(frame, [](int x, int y) { return 2.0f * loaded_pixel(x, y); }), "") << all;
      EXPECT_EQ(all.find("changed on disk"), std::string::npos) << all;
    } else {
      EXPECT_NE(all.find(changed_on_disk_text(frame.string())), std::string::npos) << all;
      EXPECT_TRUE(read_file(frame) == changed) << "the frame changed since the read is not as it was left: "
                                               << expect_frame(frame, [](int, int) { return 0.0f; });
    }
    stop();
    if (HasFailure()) return;
  }
}

std::string since_name(const ::testing::TestParamInfo<Since>& info) {
  static const char* const kSince[] = {"with_nothing_changed", "after_a_console_tool", "after_a_second_program_s_save"};
  return kSince[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Telk95, FrameWriteBackThroughMenus,
                         ::testing::Values(Since::nothing, Since::console_tool, Since::second_program), since_name);

}  // namespace
}  // namespace telk::imagebench

#endif
