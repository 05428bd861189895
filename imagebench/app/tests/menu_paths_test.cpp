// Every item of telk95's menus reached as a user reaches it, in the program as `main` starts it (WorkbenchApp::start
// with a frame named on the command line): the menu opened with a click on the menu bar, each submenu with a click
// on its item, the item clicked where its menu draws it, and what it did noted. The table gives each item's path and
// what it does; an item dropped from its menu, hidden, disabled or put under a disabled menu cannot be clicked and
// fails its row, and an item the menus show without a row fails too. Items with a shortcut are also run by their
// keys, pressed on the window as the keyboard delivers them, and must do the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "platform/files.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::MenuRow;

class Telk95Menus : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }
  void stop() {
    if (!app) return;
    telk::testing::close_menus();
    app->window().hide();
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The program started on a 64 x 48 frame (a ramp) named on its command line, in a folder that holds only it.
  void start() {
    telk::testing::ensure_qt_application("wb_app_widget_tests");
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    telk::testing::write_file(dir / "frame.fits",
                              telk::testing::float_image(64, 48, [](int x, int y) { return static_cast<float>(x + 64 * y); },
                                                         {"OBJECT  = 'Vega'"}));
    StartupEnvironment env;
    env.current_folder = dir.path();
    env.program_folder = telk::testing::build_dir() / "bin";
    env.beside_program_folder = dir.path();
    env.words = {"frame.fits"};
    app = std::make_unique<WorkbenchApp>();
    telk::testing::WindowWatch(true).run([&] { outcome = app->start(env); });
    MainWindowWidget& w = app->window();
    w.activateWindow();
    w.picture_canvas()->setFocus();
    QApplication::processEvents();
  }

  struct Snapshot {
    bool running = true;
    std::string caption;
    std::vector<std::string> panels;
    int repainted = 0;
    std::map<std::string, std::filesystem::file_time_type> files;
    std::string clipboard;
    bool checked = false;
  };
  Snapshot snapshot(QAction* item) {
    Snapshot s;
    MainWindowWidget& w = app->window();
    s.running = w.isVisible();
    s.caption = w.windowTitle().toStdString();
    for (int k = 0; k < 5; ++k) s.panels.push_back(w.panel(k)->text().toStdString());
    s.repainted = w.picture_canvas()->repainted_pixels();
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) s.files[e.path().lexically_relative(dir.path()).string()] = e.last_write_time();
    s.clipboard = QGuiApplication::clipboard()->text().toStdString();
    s.checked = item && item->isChecked();
    return s;
  }
  // What an item did: the windows it showed (message boxes with their text), the program's end, the caption, the
  // panels, a check mark, the picture drawn anew, the files written or removed, the clipboard.
  std::string effect(const Snapshot& a, const Snapshot& b, std::vector<std::string> parts) const {
    if (!b.running) {
      parts.push_back("program ends");
    } else {
      if (a.caption != b.caption) parts.push_back("caption \"" + b.caption + "\"");
      for (std::size_t k = 0; k < a.panels.size(); ++k)
        if (a.panels[k] != b.panels[k]) parts.push_back("panel " + std::to_string(k + 1) + " \"" + b.panels[k] + "\"");
      if (a.checked != b.checked) parts.push_back(b.checked ? "checked" : "unchecked");
      if (a.repainted != b.repainted) parts.push_back("picture drawn");
    }
    for (const auto& [name, time] : b.files) {
      const auto before = a.files.find(name);
      if (before == a.files.end()) parts.push_back("writes " + name);
      else if (before->second != time) parts.push_back("rewrites " + name);
    }
    for (const auto& [name, time] : a.files)
      if (!b.files.count(name)) parts.push_back("removes " + name);
    if (a.clipboard != b.clipboard) parts.push_back("clipboard");
    std::string out = parts.empty() ? "nothing" : telk::testing::joined(parts);
    for (const auto& [folder, name] : {std::pair{dir.path().string(), "<dir>"},
                                       std::pair{(telk::testing::build_dir() / "bin").string(), "<program>"}})
      for (std::size_t at; (at = out.find(folder)) != std::string::npos;) out.replace(at, folder.size(), name);
    return out;
  }

  static QAction* find_item(const QList<QAction*>& actions, const std::vector<std::string>& steps, std::size_t k = 0) {
    for (QAction* a : actions) {
      if (a->isSeparator() || !a->isVisible() || telk::testing::caption_of(a) != steps[k]) continue;
      if (k + 1 == steps.size()) return a;
      if (a->menu()) return find_item(a->menu()->actions(), steps, k + 1);
    }
    return nullptr;
  }
  // Chooses "Main: <path>" through the menu bar of the main window.
  std::string choose_row(const std::string& row) {
    return telk::testing::choose(app->window().menuBar(), telk::testing::place_of(row).path);
  }

  std::string run(const std::string& row, bool by_keys, const char* after, QKeySequence* shortcut) {
    stop();
    start();
    if (outcome != StartupOutcome::run) return "the program did not start";
    if (after) {
      std::string e;
      telk::testing::WindowWatch().run([&] { e = choose_row(after); });
      if (!e.empty()) return "unreachable first: " + e;
      app->window().picture_canvas()->setFocus();
      QApplication::processEvents();
    }
    QPointer<QAction> item =
        find_item(app->window().menuBar()->actions(), telk::testing::split_path(telk::testing::place_of(row).path));
    if (shortcut && item) *shortcut = item->shortcut();
    const Snapshot before = snapshot(item);
    std::string failed;
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (by_keys) {
      if (!item || item->shortcut().isEmpty()) return "no shortcut";
      const QKeyCombination k = item->shortcut()[0];
      QWidget* target = QApplication::focusWidget();
      if (!target) return "no focus";
      windows = watch.run([&] { QTest::keyClick(target, k.key(), k.keyboardModifiers()); });
    } else {
      windows = watch.run([&] { failed = choose_row(row); });
    }
    telk::testing::close_menus();
    if (!failed.empty()) return "unreachable: " + failed;
    return effect(before, snapshot(item.data()), windows);
  }

  std::vector<std::string> shown_rows() {
    stop();
    start();
    std::vector<std::string> out;
    for (QAction* a : app->window().menuBar()->actions())
      if (!a->isSeparator() && a->isVisible() && a->isEnabled() && a->menu()) emit a->menu()->aboutToShow();
    for (const std::string& item : telk::testing::shown_items(app->window().menuBar())) out.push_back("Main: " + item);
    return out;
  }

  telk::testing::ScratchDir dir;
  std::unique_ptr<WorkbenchApp> app;
  StartupOutcome outcome = StartupOutcome::quit;
};

const std::vector<MenuRow> kTelk95Items = {
    {"Main: File > Load Image", "window Select File to Load"},
    {"Main: File > reRead", "picture drawn"},
    {"Main: File > Save as *.BMP", "window Save as *.BMP"},
    {"Main: File > Save Image as...", "window Save As"},
    {"Main: File > Save Config", "window Save As"},
    {"Main: File > Load Config", "window Open"},
    {"Main: File > Exit", "program ends | rewrites telk.ini"},
    {"Main: Replot", "window LOG2 plot | picture drawn"},
    {"Main: Mask > Create", "window MakeMask: W-grav.center I-as is | rewrites telk.ini"},
    {"Main: Mask > Edit", "window Open"},
    {"Main: Mask > Normalize Apertures (Apnormalize)", "window Open | window LOG2 plot | picture drawn"},
    {"Main: Mask > make Tilt Map", "window Open"},
    {"Main: Mask > solve Tilt surface", "window wb_app_widget_tests: File <dir>/frame.tilt-map not found."},
    {"Main: Mask > Look through", "window Open"},
    {"Main: Extraction > Profile", "window ExtProfile: W-grav.center I-as is | rewrites telk.ini"},
    {"Main: Extraction > Profile of 9 lines", "window profile9"},
    {"Main: Extraction > Using Mask...", "window Extraction options"},
    {"Main: Tools > Clean - Remove Cosmic Rays Hits", "window Open"},
    {"Main: Tools > BINTABLE to FITS", "window Select BINTABLE File(s) to Transform | rewrites telk.ini"},
    {"Main: Tools > ESPADONS to Regular Fits", "window Select ESPADONS File(s) to Transform | rewrites telk.ini"},
    {"Main: Tools > KECK TBL to FITS", "window Select KECKTBL File(s) to Transform | rewrites telk.ini"},
    {"Main: Tools > Statistic info in Image(s)", "window Select File(s) to get Statistic | rewrites telk.ini"},
    {"Main: Tools > Average(clean) vectors...", "window Select Extracted Spectra to Average | window wb_app_widget_tests: At least 1 file must be selected | rewrites telk.ini"},
    {"Main: Tools > Make List", "window Make  a List for Average&Clean Vectors procedure | rewrites telk.ini"},
    {"Main: Tools > Average(clean) vectors by list", "window Select File"},
    {"Main: Tools > Edit Fits Header", "window <dir>/frame.fits | window wb_app_widget_tests: Discard changes. Are you sure?"},
    {"Main: Tools > Arithmetics", "window Arithmetics"},
    {"Main: Tools > Move a section", "window Move Section(s)"},
    {"Main: Tools > Erase in Rectangle", "window Write in the image!"},
    {"Main: Tools > Export ASCII Table", "nothing"},
    {"Main: Tools > Statistical data", "nothing"},
    {"Main: Tools > Compute GAIN and RON", "window   Find gain"},
    {"Main: Tools > 3D plot", "window wb_app_widget_tests: Too small box"},
    {"Main: Tools > Apertures Workshop", "window Apertures Workshop: Select FITS files | window wb_app_widget_tests: At least 1 files must be selected | rewrites telk.ini"},
    {"Main: View > Show details of Mask", "checked"},
    {"Main: View > Palette Gray (256 colors)", "panel 5 \"96 ; 3104 ; 11.75\" | checked | picture drawn"},
    {"Main: View > Palette Inverse Gray (256 colors)", "panel 5 \"96 ; 3104 ; 11.75\" | checked | picture drawn"},
    {"Main: View > Palette Log2 (16 colors)", "window LOG2 plot | panel 5 \"-1\" | checked | picture drawn", "Main: View > Palette Gray (256 colors)"},
    {"Main: Window > Set Step", "window Set Image Step"},
    {"Main: Window > Rename", "window TELK95"},
    {"Main: Window > Magnifier", "window 100x100 | checked"},
    {"Main: About", "window About TELK95 0.1.0"},
};

TEST_F(Telk95Menus, ReachesEveryItem) {
  telk::testing::check_menu_table(
      kTelk95Items,
      [this](const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
        return run(item, by_keys, after, shortcut);
      },
      shown_rows());
}

}  // namespace
}  // namespace telk::imagebench
