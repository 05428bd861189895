// Every item of telk95's menus reached as a user reaches it, in the program as `main` starts it (WorkbenchApp::start
// with a frame named on the command line): the menu opened with a click on the menu bar, each submenu with a click
// on its item, the item clicked where its menu draws it, and what it did noted. The table gives each item's path and
// what it does; an item dropped from its menu, hidden, disabled or put under a disabled menu cannot be clicked and
// fails its row, and an item the menus show without a row fails too. Items with a shortcut are also run by their
// keys, pressed on the window as the keyboard delivers them, and must do the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QListWidget>
#include <QTableWidget>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cmath>

#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/app/tests/program_on_a_frame.hpp"
#ifdef TELK_HAVE_APERTURES
#include "imagebench/apertures/widgets/scatter_browser_widget.hpp"
#include "imagebench/apertures/widgets/workshop_window_widget.hpp"
#endif
#include "imagebench/maskedit/widgets/mask_editor_widget.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "imagebench/orders/tilt_files.hpp"
#include "imagebench/orders/widgets/graph_window_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "platform/files.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::choose;
using telk::testing::MenuRow;

class Telk95Menus : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }
  void stop() { stop_program(app); }
  // The program started on a 64 x 48 frame (a ramp) named on its command line, in a folder that holds only it.
  void start() {
    telk::testing::ensure_qt_application("wb_app_widget_tests");
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    // Each row starts with an empty clipboard: what an item copies is seen whatever the row before copied.
    QGuiApplication::clipboard()->clear();
    if (orders_frame_) {
      // 300 x 120: three orders along rows 30, 60 and 90 on a level of 10, brighter to the right (so that a curve
      // along an order reads differently from its two ends).
      telk::testing::write_file(dir / "frame.fits", telk::testing::float_image(300, 120, [](int c, int r) {
                                  float v = 10.0F;
                                  for (int centre : {30, 60, 90})
                                    v += 1000.0F * static_cast<float>(std::exp(-0.5 * (r - centre) * (r - centre) / 4.0)) *
                                         (1.0F + 0.002F * static_cast<float>(c));
                                  return v;
                                }, {"OBJECT  = 'Orders'"}));
    } else {
      telk::testing::write_file(dir / "frame.fits",
                                telk::testing::float_image(64, 48, [](int x, int y) { return static_cast<float>(x + 64 * y); },
                                                           {"OBJECT  = 'Vega'"}));
    }
    if (sky_image_) {
      // The frame's scattered light model beside it: a slope along the columns.
      telk::testing::write_file(dir / "frame_sky.fits", telk::testing::float_image(300, 120, [](int c, int) {
                                  return 5.0F + 0.01F * static_cast<float>(c);
                                }));
    }
    // What the windows keep beside the program (the nine frames' borders) lands in the folder the rows watch.
    outcome = start_program_on_frame(app, dir.path());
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
    // The main window hides while a window that stands in for it is open.
    s.running = w.isVisible() || main_hidden_;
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

  // Chooses "Main: <path>" through the menu bar of the main window.
  std::string choose_row(const std::string& row) {
    return telk::testing::choose(app->window().menuBar(), telk::testing::place_of(row).path);
  }

  // A step of WindowWatch::run that answers a file dialog as a user does: the name typed in its file name box and
  // Enter pressed.
  static std::function<bool(QWidget*)> type_file_name(const std::string& path) {
    return [path](QWidget* m) {
      auto* files = qobject_cast<QFileDialog*>(m);
      if (!files) return false;
      QLineEdit* name = files->findChild<QLineEdit*>("fileNameEdit");
      if (!name) return false;
      name->setText(QString::fromStdString(path));
      QTest::keyClick(name, Qt::Key_Return);
      QTimer::singleShot(300, files, [files] {
        if (files->isVisible()) files->reject();
      });
      return true;
    };
  }
  // The user's steps on the main window that are not menu items (rows "Step: <name>"): empty when taken, else why
  // not.
  std::string run_step(const std::string& name) {
    if (name == "a mask looked through") {
      // A mask of one order along row 24 of the frame, chosen in Mask > Look through's file dialog.
      std::vector<orders::StoredOrder> stored(1);
      for (int x : {4, 32, 60}) {
        stored[0].xs.push_back(static_cast<std::int16_t>(x));
        stored[0].ys.push_back(24);
      }
      const std::string mask = (dir / "frame.msk").string();
      if (Result r = orders::WriteMaskFile(mask, "CENTRAL", stored); !r) return r.message();
      // The watch the step runs under answers the dialog (step_answer_).
      step_answer_ = type_file_name(mask);
      const std::string e = choose_row("Main: Mask > Look through");
      step_answer_ = nullptr;
      return e;
    }
    if (name == "a box dragged on the frame") {
      QWidget* canvas = app->window().picture_canvas();
      const QPoint from(10, 8), to(40, 30);
      QTest::mouseMove(canvas, from);
      QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
      QTest::mouseMove(canvas, from + QPoint(1, 1));
      QTest::mouseMove(canvas, to);
      QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
      QApplication::processEvents();
      return {};
    }
    return "no step " + name;
  }
  std::string run(const std::string& row, bool by_keys, const char* after, QKeySequence* shortcut) {
    stop();
    start();
    if (outcome != StartupOutcome::run) return "the program did not start";
    for (const std::string& first : telk::testing::after_items(after)) {
      std::string e;
      telk::testing::WindowWatch().run(
          [&] { e = telk::testing::is_step(first) ? run_step(telk::testing::place_of(first).path) : choose_row(first); },
          [this](QWidget* m) { return step_answer_ && step_answer_(m); });
      if (!e.empty()) return "unreachable first: " + e;
      app->window().picture_canvas()->setFocus();
      QApplication::processEvents();
    }
    const std::string path = telk::testing::place_of(row).path;
    if (telk::testing::is_step(row)) {
      const Snapshot before = snapshot(nullptr);
      std::string e;
      std::vector<std::string> windows = telk::testing::WindowWatch().run([&] { e = run_step(path); });
      if (!e.empty()) return "unreachable: " + e;
      return effect(before, snapshot(nullptr), windows);
    }
    QPointer<QAction> item =
        telk::testing::find_shown_item(app->window().menuBar()->actions(), telk::testing::split_path(path));
    if (shortcut && item) *shortcut = item->shortcut();
    const Snapshot before = snapshot(item);
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (std::string e =
            telk::testing::run_item(watch, app->window().menuBar(), nullptr, path, item, by_keys, nullptr, windows);
        !e.empty())
      return e;
    return effect(before, snapshot(item.data()), windows);
  }

  std::vector<std::string> shown_rows() {
    stop();
    start();
    std::vector<std::string> out;
    for (const std::string& item : telk::testing::offered_items(app->window().menuBar())) out.push_back("Main: " + item);
    return out;
  }

  telk::testing::ScratchDir dir;
  // Message texts name the scratch folder "<dir>" before they are cut, wherever TMPDIR puts it.
  telk::testing::NamedFolders named_folders{{{dir.path().string(), "<dir>"}, {(telk::testing::build_dir() / "bin").string(), "<program>"}}};
  std::unique_ptr<WorkbenchApp> app;
  StartupOutcome outcome = StartupOutcome::quit;
  bool orders_frame_ = false;
  bool main_hidden_ = false;
  bool sky_image_ = false;
  // How a step answers the modal windows its items ask with, while it runs.
  std::function<bool(QWidget*)> step_answer_;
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
    // Exports the box drawn on the frame: none is drawn (the row after a box dragged offers the file).
    {"Main: Tools > Export ASCII Table", "nothing"},
    {"Main: Tools > Export ASCII Table", "window Save As", "Step: a box dragged on the frame"},
    // The statistics of the box drawn on the frame: none is drawn.
    {"Main: Tools > Statistical data", "nothing"},
    {"Main: Tools > Statistical data", "window Statistical data", "Step: a box dragged on the frame"},
    {"Step: a box dragged on the frame", "panel 1 \"X=41 (-23) Y=31 (-17)\" | panel 2 \"2025\" | picture drawn"},
    {"Main: Tools > Compute GAIN and RON", "window   Find gain"},
    {"Main: Tools > 3D plot", "window wb_app_widget_tests: Too small box"},
    {"Main: Tools > Apertures Workshop", "window Apertures Workshop: Select FITS files | window wb_app_widget_tests: At least 1 files must be selected | rewrites telk.ini"},
    // The details show only while a mask is edited or looked through: here the check mark alone changes; with a
    // mask looked through the picture is drawn anew (the frame's Log2 palette asks its zero level first).
    {"Main: View > Show details of Mask", "checked"},
    {"Main: View > Show details of Mask", "window LOG2 plot | checked | picture drawn", "Step: a mask looked through"},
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

// A window of telk95 with menus of its own, opened from the program's start through the main window's menus as a
// user opens it (`open_window`). Rows read "<place>: <path>" with the places "<name>" (the window's menu bar) and
// "<name> popup" (the popup of the right button in the middle of `popup_area`); effects are those of the main
// window's rows, then the window's own: its picture drawn anew ("<name> drawn"), its closing ("<name> closes").
class WindowMenus : public Telk95Menus {
 protected:
  std::string name_;
  std::function<QWidget*(std::string& why)> open_window;
  std::function<QWidget*(QWidget*)> popup_area;
  std::function<std::size_t(QWidget*)> picture_of;
  std::function<QWidget*(QWidget*)> picture_area;  // where the window's picture takes clicks
  // What the window's own data holds that its picture does not tell apart (the zones' places, the curve an
  // extraction made), a line each: each line noted after the item when it changed. Empty when not set.
  std::function<std::string()> data_of;
  // How a user answers the modal windows the items ask with (WindowWatch::run's step); others are dismissed.
  std::function<bool(QWidget*)> answer;
  // The window's own steps (rows "Step: <name>"): nothing when `name` is none of them, else empty when taken or why
  // not.
  std::function<std::optional<std::string>(QWidget*, const std::string& name)> window_step;

  static QWidget* shown_window(const std::function<bool(QWidget*)>& is) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && is(w)) return w;
    return nullptr;
  }
  static std::size_t image_hash(const QImage& i) {
    return qHashBits(i.constBits(), static_cast<std::size_t>(i.sizeInBytes()));
  }
  QMenu* right_click(QWidget* window) {
    telk::testing::close_menus();
    QWidget* area = popup_area(window);
    QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, area->rect().center());
    QApplication::processEvents();
    const std::vector<QMenu*> open = telk::testing::open_menus();
    return open.empty() ? nullptr : open.back();
  }
  // The menu bar or popup of a place; empty when reached, else why not.
  std::string open_place(QWidget* window, const std::string& where, QMenuBar*& bar, QMenu*& popup) {
    bar = nullptr;
    popup = nullptr;
    if (where == name_) {
      bar = window->findChild<QMenuBar*>();
      return bar ? std::string() : "no menu bar";
    }
    if (where == name_ + " popup") {
      popup = right_click(window);
      return popup ? std::string() : "no popup";
    }
    return "no place " + where;
  }

  // A modal window is worked on while it is up (`with_modal` opens it and runs the body on it), a modeless one
  // once `open_window` has shown it. Empty when the body ran, else why not.
  std::function<std::string(const std::function<void(QWidget*)>&)> with_modal;
  std::string with_window(const std::function<void(QWidget*)>& body) {
    if (with_modal) return with_modal(body);
    std::string why;
    QWidget* window = open_window(why);
    if (!window) return why;
    body(window);
    return {};
  }
  // Which items of the window's lists are selected or checked.
  static std::string selection_of(QWidget* window) {
    std::string out;
    if (!window) return out;
    for (const QListWidget* list : window->findChildren<QListWidget*>()) {
      for (int k = 0; k < list->count(); ++k)
        out += std::string(list->item(k)->isSelected() ? "s" : "-") +
               (list->item(k)->checkState() == Qt::Checked ? "c" : "-");
      out += "|";
    }
    return out;
  }
  // Which of the window's menu items are enabled, how many of its boxes are shown and what its labels read.
  static std::string controls_of(QWidget* window) {
    std::string out;
    if (!window) return out;
    if (const QMenuBar* bar = window->findChild<QMenuBar*>()) {
      const std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (const QAction* a : actions) {
          out += a->isVisible() && a->isEnabled() ? "1" : "0";
          if (a->menu()) walk(a->menu()->actions());
        }
      };
      walk(bar->actions());
    }
    int boxes = 0;
    for (const QFrame* f : window->findChildren<QFrame*>()) boxes += f->isVisible() ? 1 : 0;
    out += " " + std::to_string(boxes);
    for (const QLabel* l : window->findChildren<QLabel*>()) out += "\t" + l->text().toStdString();
    return out;
  }
  // The texts of the window's tables, row by row.
  static std::string tables_of(QWidget* window) {
    std::string out;
    if (!window) return out;
    for (const QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
      if (qobject_cast<const QListWidget*>(view) || !view->model()) continue;
      const QAbstractItemModel* m = view->model();
      for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) out += m->index(r, c).data().toString().toStdString() + "\t";
      out += "|";
    }
    return out;
  }
  std::string run_in(QWidget* opened, const std::string& row, bool by_keys, const char* after,
                     QKeySequence* shortcut) {
    QPointer<QWidget> window = opened;
    QMenuBar* bar = nullptr;
    QMenu* popup = nullptr;
    for (const std::string& step : telk::testing::after_items(after)) {
      const telk::testing::MenuPlace first = telk::testing::place_of(step);
      if (first.where == "Step") {
        if (std::string e = run_window_step(window, first.path); !e.empty()) return "unreachable first: " + e;
        continue;
      }
      if (std::string e = open_place(window, first.where, bar, popup); !e.empty()) return "unreachable first: " + e;
      std::string e;
      telk::testing::WindowWatch().run([&] { e = bar ? choose(bar, first.path) : choose(popup, first.path); });
      if (!e.empty()) return "unreachable first: " + e;
      if (!window) return "unreachable first: the window closed";
    }
    const telk::testing::MenuPlace p = telk::testing::place_of(row);
    if (std::string e = open_place(window, p.where, bar, popup); !e.empty()) return "unreachable: " + e;
    QPointer<QAction> item =
        telk::testing::find_shown_item(bar ? bar->actions() : popup->actions(), telk::testing::split_path(p.path));
    if (shortcut && item) *shortcut = item->shortcut();
    const Snapshot before = snapshot(item);
    const std::size_t picture_before = picture_of(window);
    const std::string selection_before = selection_of(window);
    const std::string tables_before = tables_of(window);
    const std::string controls_before = controls_of(window);
    const std::string data_before = data_of ? data_of() : std::string();
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (by_keys) {
      telk::testing::close_menus();
      window->activateWindow();
      QApplication::processEvents();
    }
    if (std::string e = telk::testing::run_item(watch, bar, popup, p.path, item, by_keys, window, windows, answer);
        !e.empty())
      return e;
    if (!window || !window->isVisible()) {
      windows.push_back(name_ + " closes");
    } else {
      if (picture_of(window) != picture_before) windows.push_back(name_ + " drawn");
      if (selection_of(window) != selection_before) windows.push_back("selection changed");
      if (tables_of(window) != tables_before) windows.push_back("table changed");
      if (controls_of(window) != controls_before) windows.push_back("controls changed");
    }
    if (data_of) {
      // Each line of the data that changed.
      const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t from = 0; from <= text.size();) {
          const std::size_t end = std::min(text.find('\n', from), text.size());
          out.push_back(text.substr(from, end - from));
          from = end + 1;
        }
        return out;
      };
      const std::vector<std::string> was = lines(data_before), now = lines(data_of());
      // A line that went empty (the data of a window that closed) is not noted.
      for (std::size_t k = 0; k < now.size(); ++k)
        if (!now[k].empty() && (k >= was.size() || was[k] != now[k])) windows.push_back(now[k]);
    }
    return effect(before, snapshot(item.data()), windows);
  }

  // The user's steps beside a window's menus (rows "Step: <name>"): empty when taken, else why not.
  std::string run_window_step(QWidget* window, const std::string& name) {
    if (name == "two clicks in the picture" || name == "two clicks in the upper left frame") {
      // The range FREE waits for: a click at a third of the picture's width and one at two thirds (of the upper
      // left ninth of it in the nine frames).
      QWidget* area = picture_area && window ? picture_area(window) : nullptr;
      if (!area) return "no picture";
      const int ninth = name == "two clicks in the picture" ? 1 : 3;
      const int width = area->width() / ninth, height = area->height() / ninth;
      for (const QPoint at : {QPoint(width / 3, height / 2), QPoint(2 * width / 3, height / 2)}) {
        QTest::mouseMove(area, at);
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
      }
      QApplication::processEvents();
      return {};
    }
    if (window_step) {
      if (std::optional<std::string> e = window_step(window, name)) return *e;
    }
    if (name == "other borders in Profile9.win") {
      // The nine frames' borders as Save Borders writes them, each frame 10..200.
      std::string text;
      for (int k = 1; k <= 9; ++k) text += "    10   200\r\n";
      telk::testing::write_file(dir / "Profile9.win", text);
      return {};
    }
    return "no step " + name;
  }
  std::vector<std::string> shown_window_rows() {
    std::vector<std::string> out;
    const std::string why = with_window([&](QWidget* window) {
      for (const std::string& item : telk::testing::offered_items(window->findChild<QMenuBar*>()))
        out.push_back(name_ + ": " + item);
      if (popup_area) {
        if (QMenu* popup = right_click(window))
          for (const std::string& item : telk::testing::shown_items(popup)) out.push_back(name_ + " popup: " + item);
        telk::testing::close_menus();
      }
    });
    if (!why.empty()) out.push_back("opening: " + why);
    return out;
  }
  // `every_item`: the table has a row for every item the window's menus show (else it holds some items' rows only).
  void check(const std::vector<MenuRow>& table, bool every_item = true) {
    const std::vector<std::string> shown = every_item ? shown_window_rows() : std::vector<std::string>{};
    telk::testing::check_window_table(
        table, shown, [this](const auto& body) { return with_window(body); },
        [this](QWidget* window, const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
          return run_in(window, item, by_keys, after, shortcut);
        });
  }
};

// The graph window ("Vector"): Extraction > Profile, four marks put along an order with the right button on the
// picture, and the profile window's button "2" (the trace of degree 2) plots the order's profile in it.
class VectorWindowMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Vector";
    orders_frame_ = true;
    open_window = [this](std::string& why) -> QWidget* {
      stop();
      start();
      if (outcome != StartupOutcome::run) return why = "the program did not start", nullptr;
      std::string e;
      telk::testing::WindowWatch(true).run([&] { e = choose_row("Main: Extraction > Profile"); });
      if (!e.empty()) return why = "Extraction > Profile: " + e, nullptr;
      QWidget* canvas = app->window().picture_canvas();
      for (int x : {20, 100, 200, 280}) {
        // The mark goes where the pointer is: moved there first, as a hand moves the mouse.
        QTest::mouseMove(canvas, QPoint(x, 90));
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(x, 90));
      }
      QWidget* tool = shown_window([](QWidget* w) { return w->windowTitle().startsWith("ExtProfile"); });
      if (!tool) return why = "no ExtProfile window", nullptr;
      QPushButton* two = nullptr;
      for (QPushButton* b : tool->findChildren<QPushButton*>())
        if (b->text() == "2" && b->isVisible() && b->isEnabled()) two = b;
      if (!two) return why = "no button 2", nullptr;
      const std::vector<std::string> shown =
          telk::testing::WindowWatch(true).run([&] { QTest::mouseClick(two, Qt::LeftButton); });
      QWidget* g = shown_window([](QWidget* w) { return dynamic_cast<orders::GraphWindowWidget*>(w) != nullptr; });
      if (!g) {
        const orders::MaskMarks& m = app->logic().data().marks;
        why = "no Vector window: " + telk::testing::joined(shown) + " marks";
        for (int k = 0; k < m.mark_count; ++k)
          why += " " + std::to_string(m.mark_x[std::size_t(k)]) + "," + std::to_string(m.mark_y[std::size_t(k)]);
        return nullptr;
      }
      g->activateWindow();
      QApplication::processEvents();
      return g;
    };
    popup_area = [](QWidget* w) { return w->findChild<QMenuBar*>() ? w->childAt(w->rect().center()) : w; };
    picture_area = [](QWidget* w) -> QWidget* {
      auto* g = dynamic_cast<orders::GraphWindowWidget*>(w);
      return g ? g->drawing_area() : nullptr;
    };
    picture_of = [](QWidget* w) {
      auto* g = dynamic_cast<orders::GraphWindowWidget*>(w);
      return g && g->logic() ? image_hash(g->logic()->graph_canvas().image()) : std::size_t{0};
    };
  }
};

const std::vector<MenuRow> kVectorItems = {
    // The whole curve is shown already.
    {"Vector: FULL", "nothing"},
    // After FREE and a range clicked, the whole curve again.
    {"Vector: FULL", "Vector drawn", "Vector: FREE then Step: two clicks in the picture"},
    {"Vector: FREE", "controls changed"},
    {"Vector: Over_Last_Vector", "Vector drawn"},
    {"Vector: Save > *.fits", "window Save As"},
    {"Vector: Save > *.txt", "window Save As"},
    {"Vector: Save > to Clipboard (the last curve only)", "clipboard"},
    {"Vector: Empty", "Vector drawn"},
    {"Vector: Close", "Vector closes"},
    {"Vector popup: Zoom Width (pixels)", "window Telk95:GraphWindow"},
};

TEST_F(VectorWindowMenus, ReachesEveryItem) { check(kVectorItems); }

// The mask editor ("Edit Mask"): Mask > Edit, the mask of the frame's three orders chosen in the file dialog.
class EditMaskMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Edit Mask";
    orders_frame_ = true;
    open_window = [this](std::string& why) -> QWidget* {
      stop();
      start();
      curve_seen_.clear();
      if (outcome != StartupOutcome::run) return why = "the program did not start", nullptr;
      std::vector<orders::StoredOrder> stored(3);
      for (int o = 0; o < 3; ++o)
        for (int x : {20, 100, 200, 280}) {
          stored[std::size_t(o)].xs.push_back(static_cast<std::int16_t>(x));
          stored[std::size_t(o)].ys.push_back(static_cast<std::int16_t>(30 * (o + 1)));
        }
      if (Result r = orders::WriteMaskFile((dir / "frame.msk").string(), "CENTRAL", stored); !r)
        return why = r.message(), nullptr;
      std::string e;
      const std::string mask = (dir / "frame.msk").string();
      const std::vector<std::string> shown = telk::testing::WindowWatch(true).run(
          [&] { e = choose_row("Main: Mask > Edit"); }, type_file_name(mask));
      if (!e.empty()) return why = "Mask > Edit: " + e, nullptr;
      QWidget* editor = shown_window([](QWidget* w) { return dynamic_cast<maskedit::MaskEditorWidget*>(w) != nullptr; });
      if (!editor) return why = "no Edit Mask window: " + telk::testing::joined(shown), nullptr;
      editor->activateWindow();
      QApplication::processEvents();
      return editor;
    };
    picture_area = [](QWidget* w) -> QWidget* {
      auto* m = dynamic_cast<maskedit::MaskEditorWidget*>(w);
      return m ? m->picture() : nullptr;
    };
    picture_of = [](QWidget* w) {
      auto* m = dynamic_cast<maskedit::MaskEditorWidget*>(w);
      return m && m->logic() ? image_hash(m->logic()->canvas().image()) : std::size_t{0};
    };
    // The width the zone commands ask for, typed as a user types it; the curve of a graph window the item opened,
    // read before the window is closed.
    answer = [this](QWidget* m) {
      if (auto* g = dynamic_cast<orders::GraphWindowWidget*>(m); g && g->logic()) {
        const std::string curve = g->logic()->clipboard_text();
        const std::size_t at = curve.find("\n150.0\t");
        if (at != std::string::npos) curve_seen_ = curve.substr(at + 7, curve.find('\r', at + 7) - at - 7);
        return false;
      }
      auto* input = qobject_cast<QInputDialog*>(m);
      if (!input || input->windowTitle() != "TELK95: Mask Edit") return false;
      input->setTextValue("3");
      input->accept();
      return true;
    };
    data_of = [this] { return zones_and_curve(); };
  }
  // The background zones of the three orders at column 150 (their lower and upper pair of limits, as rows), and the
  // value at that column of the last curve of a graph window the item opened.
  std::string curve_seen_;
  std::string zones_and_curve() {
    const orders::ApertureTable& t = app->logic().data().apertures;
    std::string out = "zones at column 150:";
    char text[96];
    for (int k = 1; k <= t.order_count() && t.width() >= 150; ++k) {
      std::snprintf(text, sizeof text, " %.1f..%.1f %.1f..%.1f", t.at(150, k, 1), t.at(150, k, 2), t.at(150, k, 6),
                    t.at(150, k, 7));
      out += text;
    }
    out += "\n";
    if (!curve_seen_.empty()) out += "curve at column 150: " + curve_seen_;
    return out;
  }
};

const std::vector<MenuRow> kEditMaskItems = {
    // The whole cut is shown already.
    {"Edit Mask: FULL", "nothing"},
    // After FREE and a range clicked, the whole cut again.
    {"Edit Mask: FULL", "Edit Mask drawn", "Edit Mask: FREE then Step: two clicks in the picture"},
    {"Edit Mask: FREE", "controls changed"},
    // The scale the editor draws with at first (neither item checked yet): chosen after "From 0" it draws anew.
    {"Edit Mask: Mode > MinMax", "checked"},
    {"Edit Mask: Mode > MinMax", "Edit Mask drawn | checked", "Edit Mask: Mode > From 0"},
    {"Edit Mask: Mode > From 0", "Edit Mask drawn | checked"},
    {"Edit Mask: Mode > Do not move aperture (block \"4\"  and \"M\" keys)", "controls changed | unchecked"},
    {"Edit Mask: Menu > Let \"Edit ALL Orders\"", "controls changed | checked"},
    {"Edit Mask: Menu > Set \"Polarimetric Mask\"", "controls changed | checked"},
    {"Edit Mask: Menu > Generate Marks (Find Maxima)", "Edit Mask drawn"},
    {"Edit Mask: Menu > Save Profile Coeffs", "window Save Profile Coeffs"},
    {"Edit Mask: Menu > Fit marks of the Active spectral order", "window Fit Marks (Deg=2 - linear fit) | Edit Mask drawn | controls changed"},
    {"Edit Mask: Menu > |   Fit Background (Crosscuts)", "controls changed"},
    {"Edit Mask: Menu > -- Fit Background (Over Crosscuts)", "Edit Mask drawn | controls changed | rewrites telk.ini"},
    {"Edit Mask: Menu > Resize Apertures", "window wb_app_widget_tests: Do the Background Fit at first!"},
    {"Edit Mask: Menu > Move Backgr Zones to the Middle", "window TELK95: Mask Edit | Edit Mask drawn | zones at column 150: 13.5..16.5 43.5..46.5 43.5..46.5 73.5..76.5 73.5..76.5 103.5..106.5"},
    {"Edit Mask: Menu > Move Backgr Zones to Edges", "window TELK95: Mask Edit | Edit Mask drawn | zones at column 150: 26.5..29.5 30.5..33.5 56.5..59.5 60.5..63.5 86.5..89.5 90.5..93.5"},
    {"Edit Mask: Menu > Set Backgr Zones in TELK mode", "Edit Mask drawn | zones at column 150: 0.5..29.5 30.5..59.5 30.5..59.5 60.5..89.5 60.5..89.5 90.5..119.5"},
    {"Edit Mask: Menu > Move Backgr Zones to Minima", "window TELK95: Mask Edit | Edit Mask drawn | zones at column 150: -0.5..2.5 42.5..45.5 42.5..45.5 72.5..75.5 72.5..75.5 102.5..105.5"},
    {"Edit Mask: Menu > Extract Spectral Order (Simple)", "window Vector | curve at column 150: 2531.1850"},
    {"Edit Mask: Menu > Extract Spectral Order (Gauss-fit)", "window Vector | curve at column 150: 0.0000"},
    {"Edit Mask: Menu > Spatial Profile", "window Select k*Sigma-type plot | window Vector | writes frame.chunks"},
    {"Edit Mask: Menu > Save as  IRAF-type mask", "Edit Mask drawn | controls changed"},
    {"Edit Mask: Menu > Finish", "Edit Mask closes | picture drawn | rewrites telk.ini"},
};

TEST_F(EditMaskMenus, ReachesEveryItem) { check(kEditMaskItems); }

// The graph window ("Vector") in the nine-frame kind: Extraction > Profile of 9 lines, four marks put along each of
// the three orders with the right button on the picture, each group taken with the tool's "App" button; the third
// shows the nine frames, whose popup has the rows' submenus and the borders' items.
class NineFrameVectorMenus : public VectorWindowMenus {
 protected:
  void SetUp() override {
    VectorWindowMenus::SetUp();
    open_window = [this](std::string& why) -> QWidget* {
      stop();
      start();
      if (outcome != StartupOutcome::run) return why = "the program did not start", nullptr;
      std::string e;
      telk::testing::WindowWatch(true).run([&] { e = choose_row("Main: Extraction > Profile of 9 lines"); });
      if (!e.empty()) return why = "Extraction > Profile of 9 lines: " + e, nullptr;
      QWidget* canvas = app->window().picture_canvas();
      std::vector<std::string> shown;
      for (int row : {30, 60, 90}) {
        for (int x : {20, 100, 200, 280}) {
          QTest::mouseMove(canvas, QPoint(x, row));
          QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(x, row));
        }
        QPushButton* take = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
          for (QPushButton* b : t->findChildren<QPushButton*>())
            if (b->text() == "App" && b->isVisible() && b->isEnabled()) take = b;
        if (!take) return why = "no App button", nullptr;
        for (const std::string& w :
             telk::testing::WindowWatch(true).run([&] { QTest::mouseClick(take, Qt::LeftButton); }))
          shown.push_back(w);
      }
      QWidget* g = shown_window([](QWidget* w) { return dynamic_cast<orders::GraphWindowWidget*>(w) != nullptr; });
      if (!g) return why = "no Vector window: " + telk::testing::joined(shown), nullptr;
      // The clipboard holds a text of its own, whatever the tests before left there.
      QGuiApplication::clipboard()->setText("before");
      g->activateWindow();
      QApplication::processEvents();
      return g;
    };
  }
};

const std::vector<MenuRow> kNineFrameVectorItems = {
    // The whole curve is shown already.
    {"Vector: FULL", "nothing"},
    // After FREE and a range clicked in the active frame (the upper row's left one), its whole curve again.
    {"Vector: FULL", "Vector drawn", "Vector: FREE then Step: two clicks in the upper left frame"},
    {"Vector: FREE", "controls changed"},
    {"Vector: Save > *.fits", "window Save As"},
    {"Vector: Save > *.txt", "window Save As"},
    {"Vector: Save > to Clipboard (the last curve only)", "clipboard"},
    {"Vector: Empty", "Vector drawn"},
    {"Vector: Close", "Vector closes"},
    // After CENTRAL it makes LEFT the active frame again.
    {"Vector popup: Upper Row > Set Active LEFT", "Vector drawn", "Vector popup: Upper Row > Set Active CENTRAL"},
    // LEFT is the active frame of the row already.
    {"Vector popup: Upper Row > Set Active LEFT", "nothing"},
    {"Vector popup: Upper Row > Set Active CENTRAL", "Vector drawn"},
    {"Vector popup: Upper Row > Set Active RIGHT", "Vector drawn"},
    {"Vector popup: Central Row > Set Active LEFT", "Vector drawn"},
    {"Vector popup: Central Row > Set Active CENTRAL", "Vector drawn"},
    {"Vector popup: Central Row > Set Active RIGHT", "Vector drawn"},
    {"Vector popup: Bottom Row > Set Active LEFT", "Vector drawn"},
    {"Vector popup: Bottom Row > Set Active CENTRAL", "Vector drawn"},
    {"Vector popup: Bottom Row > Set Active RIGHT", "Vector drawn"},
    // The borders file beside the program (the rows' folder).
    {"Vector popup: Save Borders", "writes Profile9.win"},
    {"Vector popup: Load Borders", "window wb_app_widget_tests: No saved borders..."},
    // Borders read back as Save Borders wrote them change nothing; other ones set the frames anew.
    {"Vector popup: Load Borders", "nothing", "Vector popup: Save Borders"},
    {"Vector popup: Load Borders", "Vector drawn", "Step: other borders in Profile9.win"},
    {"Vector popup: Zoom Width (pixels)", "window Telk95:GraphWindow"},
};

TEST_F(NineFrameVectorMenus, ReachesEveryItem) { check(kNineFrameVectorItems); }

#ifdef TELK_HAVE_APERTURES
// The Apertures WorkShop ("Apertures WorkShop"): Tools > Apertures Workshop, the frame picked in the workshop's own
// file-group window (selected in its file list, added with "=>", OK), "Prepare Data" answered with OK, then the
// frame's tilt solution taken by the "Tilt Solution:" label. The main window hides while the workshop is open.
class WorkshopMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Apertures WorkShop";
    orders_frame_ = true;
    main_hidden_ = true;
    open_window = [this](std::string& why) -> QWidget* {
      stop();
      start();
      if (outcome != StartupOutcome::run) return why = "the program did not start", nullptr;
      // With several frames, the others are copies of frame.fits beside it: frame2.fits, frame3.fits, ...
      std::vector<std::string> images = {"frame.fits"};
      for (int k = 2; k <= frames_; ++k) {
        images.push_back("frame" + std::to_string(k) + ".fits");
        std::filesystem::copy_file(dir / "frame.fits", dir / images.back());
      }
      // Each frame's aperture database: its three orders along rows 32, 62 and 92, straight (2 rows above the
      // orders themselves).
      for (std::string image : images) {
        const int width = 300, orders = 3;
        Array3<float> limits(width, orders, 7);
        Matrix<double> coefficients(3 + 3, orders);
        std::vector<float> refs;
        for (int k = 1; k <= orders; ++k) {
          const float centre = 30.0F * static_cast<float>(k) + 2.0F;  // 2 rows off the order, for Recenter
          const float offsets[7] = {-12, -8, -5, 0, 5, 8, 12};
          for (int x = 1; x <= width; ++x)
            for (int l = 1; l <= 7; ++l)
              limits(static_cast<std::size_t>(x), static_cast<std::size_t>(k), static_cast<std::size_t>(l)) =
                  centre + offsets[l - 1];
          coefficients(5, static_cast<std::size_t>(k)) = 1;
          coefficients(6, static_cast<std::size_t>(k)) = width;
          refs.push_back(centre);
        }
        int background = 1;
        if (Result r = orders::WriteIrafApertureDatabase(3, orders, width, refs, limits, coefficients,
                                                         orders::MakeApertureDatabasePath((dir / image).string()),
                                                         background, image, false);
            !r)
          return why = r.message(), nullptr;
      }
      std::string e;
      std::string picked;
      auto click_later = [](QPushButton* b) {
        QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
      };
      const std::vector<std::string> shown = telk::testing::WindowWatch(true).run(
          [&] { e = choose_row("Main: Tools > Apertures Workshop"); },
          [&](QWidget* m) {
            if (m->objectName() == "frmFilesGroup") {
              auto* files = m->findChild<QListWidget*>("List1_2");
              auto* add = m->findChild<QPushButton*>("Command6");
              auto* ok = m->findChild<QPushButton*>("Command3");
              if (!files || !add || !ok || files->count() == 0) return false;
              for (int k = 0; k < files->count(); ++k) picked += files->item(k)->text().toStdString() + " ";
              // Each frame in turn: selected in the list and added with "=>".
              for (const std::string& image : images)
                for (int k = 0; k < files->count(); ++k)
                  if (files->item(k)->text().toStdString() == image) {
                    QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier,
                                      files->visualItemRect(files->item(k)).center());
                    QTest::mouseClick(add, Qt::LeftButton);
                  }
              click_later(ok);
              return true;
            }
            if (m->windowTitle().startsWith("Prepare Data for")) {
              for (QPushButton* b : m->findChildren<QPushButton*>())
                if (b->text() == "OK") {
                  click_later(b);
                  return true;
                }
            }
            return false;
          });
      if (!e.empty()) return why = "Tools > Apertures Workshop: " + e, nullptr;
      QWidget* ws =
          shown_window([](QWidget* w) { return dynamic_cast<apertures::WorkshopWindowWidget*>(w) != nullptr; });
      if (!ws) return why = "no workshop window: " + telk::testing::joined(shown) + " files " + picked, nullptr;
      ws->activateWindow();
      QApplication::processEvents();
      // The frame's slit-tilt solution, as the tilt fit writes it beside the frame, taken by a click on the
      // "Tilt Solution:" label and its name typed in the file dialog.
      orders::TiltTable tilt;
      tilt.orders = 3;
      tilt.pixels = 300;
      tilt.values.assign(3 * 300, 500);  // a tilt of 0.05 everywhere
      if (Result r = orders::WriteTiltSolution((dir / "frame.tilt-fds").string(), (dir / "frame.tilt-rez").string(), tilt);
          !r)
        return why = r.message(), nullptr;
      QLabel* label = nullptr;
      for (QLabel* l : ws->findChildren<QLabel*>())
        if (l->text() == "Tilt Solution:" && l->isVisible()) label = l;
      if (!label) return why = "no Tilt Solution label", nullptr;
      const std::vector<std::string> tilt_shown = telk::testing::WindowWatch(true).run(
          [&] { QTest::mouseClick(label, Qt::LeftButton); }, type_file_name((dir / "frame.tilt-fds").string()));
      if (label->text() == "Tilt Solution:")
        return why = "the tilt solution was not taken: " + telk::testing::joined(tilt_shown), nullptr;
      ws->activateWindow();
      QApplication::processEvents();
      return ws;
    };
    picture_area = [](QWidget* w) -> QWidget* {
      auto* ws = dynamic_cast<apertures::WorkshopWindowWidget*>(w);
      return ws ? ws->picture_box() : nullptr;
    };
    picture_of = [](QWidget* w) {
      auto* ws = dynamic_cast<apertures::WorkshopWindowWidget*>(w);
      return ws ? image_hash(ws->picture_box()->grab().toImage()) : std::size_t{0};
    };
    // The minima width the zone commands ask for, typed as a user types it.
    answer = [](QWidget* m) {
      auto* input = qobject_cast<QInputDialog*>(m);
      if (!input || input->windowTitle() != "TELK95: Mask Edit") return false;
      input->setTextValue("3");
      input->accept();
      return true;
    };
    // The background zones of the shown frame's three orders at column 150 (their lower and upper pair of limits);
    // with several frames, each frame's apertures and zones at column 150, a line each.
    data_of = [this] {
      auto* ws = dynamic_cast<apertures::WorkshopWindowWidget*>(
          shown_window([](QWidget* w) { return dynamic_cast<apertures::WorkshopWindowWidget*>(w) != nullptr; }));
      if (!ws || ws->logic().group().count() == 0) return std::string();
      if (frames_ > 1) {
        std::string out;
        for (int n = 1; n <= ws->logic().group().count(); ++n) {
          const apertures::WorkshopImageRecord& r = ws->logic().group().image(n);
          out += (n > 1 ? "\n" : "") + std::filesystem::path(r.database_path).filename().string() + " at column 150:";
          char text[96];
          for (int k = 1; k <= r.order_count && r.columns >= 150; ++k) {
            std::snprintf(text, sizeof text, " %.1f..%.1f..%.1f", r.L(k, 3, 150), r.L(k, 4, 150), r.L(k, 5, 150));
            out += text;
          }
        }
        return out;
      }
      const apertures::WorkshopImageRecord& r = ws->logic().active();
      std::string out = "zones at column 150:";
      char text[96];
      for (int k = 1; k <= r.order_count && r.columns >= 150; ++k) {
        std::snprintf(text, sizeof text, " %.1f..%.1f %.1f..%.1f", r.L(k, 1, 150), r.L(k, 2, 150), r.L(k, 6, 150),
                      r.L(k, 7, 150));
        out += text;
      }
      return out;
    };
    // A click on the cell of the file list's column of marks in the row of frame N (rows "Step: frame N's mark
    // clicked"): a marked file is unmarked, an unmarked one marked.
    window_step = [](QWidget* w, const std::string& name) -> std::optional<std::string> {
      int n = 0;
      if (std::sscanf(name.c_str(), "frame %d's mark clicked", &n) != 1) return std::nullopt;
      auto* grid = w ? w->findChild<QTableWidget*>() : nullptr;
      if (!grid) return std::string("no file list");
      for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* number = grid->item(row, apertures::kColN);
        if (!number || number->text().trimmed().toInt() != n) continue;
        grid->scrollToItem(grid->item(row, apertures::kColSel));
        const QRect cell = grid->visualRect(grid->model()->index(row, apertures::kColSel));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QApplication::processEvents();
        return std::string();
      }
      return "no row of frame " + std::to_string(n);
    };
  }
  int frames_ = 1;  // the frames the workshop is opened on
};

const std::vector<MenuRow> kWorkshopItems = {
    // The whole cut is shown already.
    {"Apertures WorkShop: FULL", "nothing"},
    // After FREE and a range clicked, the whole cut again.
    {"Apertures WorkShop: FULL", "Apertures WorkShop drawn", "Apertures WorkShop: FREE then Step: two clicks in the picture"},
    {"Apertures WorkShop: FREE", "controls changed"},
    // The scale the workshop starts with: chosen again it changes nothing; chosen after "0 -  Max" it draws anew.
    {"Apertures WorkShop: Mode > Min Max", "nothing"},
    {"Apertures WorkShop: Mode > Min Max", "Apertures WorkShop drawn | checked", "Apertures WorkShop: Mode > 0 -  Max"},
    {"Apertures WorkShop: Mode > 0 -  Max", "Apertures WorkShop drawn | checked"},
    {"Apertures WorkShop: Mode > Do not move aperture (block \"4\" key)", "controls changed | unchecked"},
    // The one file is selected already (Unselect All Files shows the column).
    {"Apertures WorkShop: Action > Select All Files", "nothing"},
    {"Apertures WorkShop: Action > Select All Files", "table changed", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Unselect All Files", "table changed"},
    {"Apertures WorkShop: Action > All orders", "controls changed | checked"},
    {"Apertures WorkShop: Action > Recenter", "Apertures WorkShop drawn", "Apertures WorkShop: Mode > Do not move aperture (block \"4\" key)"},
    {"Apertures WorkShop: Action > Recenter Selected Files", "Apertures WorkShop drawn", "Apertures WorkShop: Mode > Do not move aperture (block \"4\" key)"},
    {"Apertures WorkShop: Action > Resize", "Apertures WorkShop drawn"},
    {"Apertures WorkShop: Action > Resize Selected Files", "Apertures WorkShop drawn"},
    // The minima width asked is 3: to the middle, each zone between two orders is centred in their gap (the
    // first order's lower zone and the last one's upper zone stay); to the edges, every zone touches its order.
    {"Apertures WorkShop: Action > Move Backgr Zones to the Middle", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 20.0..24.0 45.5..48.5 45.5..48.5 75.5..78.5 75.5..78.5 100.0..104.0"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Middle for Selected Files", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 20.0..24.0 45.5..48.5 45.5..48.5 75.5..78.5 75.5..78.5 100.0..104.0"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Edges", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 24.0..27.0 37.0..40.0 54.0..57.0 67.0..70.0 84.0..87.0 97.0..100.0"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Edges for Selected Files", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 24.0..27.0 37.0..40.0 54.0..57.0 67.0..70.0 84.0..87.0 97.0..100.0"},
    {"Apertures WorkShop: Action > Set Backgr Zones in TELK mode", "Apertures WorkShop drawn | zones at column 150: 7.0..27.0 37.0..57.0 37.0..57.0 67.0..87.0 67.0..87.0 97.0..117.0"},
    {"Apertures WorkShop: Action > Set Backgr Zones in TELK mode for Selected Files", "Apertures WorkShop drawn | zones at column 150: 7.0..27.0 37.0..57.0 37.0..57.0 67.0..87.0 67.0..87.0 97.0..117.0"},
    // With no file selected the commands for the selected files change no zone; the others work on the shown frame.
    {"Apertures WorkShop: Action > Move Backgr Zones to the Middle", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 20.0..24.0 45.5..48.5 45.5..48.5 75.5..78.5 75.5..78.5 100.0..104.0", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Middle for Selected Files", "window TELK95: Mask Edit", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Edges", "window TELK95: Mask Edit | Apertures WorkShop drawn | zones at column 150: 24.0..27.0 37.0..40.0 54.0..57.0 67.0..70.0 84.0..87.0 97.0..100.0", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Move Backgr Zones to the Edges for Selected Files", "window TELK95: Mask Edit", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Set Backgr Zones in TELK mode", "Apertures WorkShop drawn | zones at column 150: 7.0..27.0 37.0..57.0 37.0..57.0 67.0..87.0 67.0..87.0 97.0..117.0", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Set Backgr Zones in TELK mode for Selected Files", "nothing", "Apertures WorkShop: Action > Unselect All Files"},
    {"Apertures WorkShop: Action > Simple Extraction", "window Vector"},
    {"Apertures WorkShop: Action > Extraction with Tilt Solution", "window Vector"},
    {"Apertures WorkShop: Action > Write Apertures of Selected Files", "controls changed"},
    {"Apertures WorkShop: Action > Close", "window <dir>/frame.fits [Orders] | Apertures WorkShop closes | rewrites telk.ini"},
};

TEST_F(WorkshopMenus, ReachesEveryItem) { check(kWorkshopItems); }

// The commands for the shown frame and those for the marked files where they differ: three frames (frame.fits shown,
// frame2.fits and frame3.fits its copies with the same apertures, each with its database apframe, apframe2,
// apframe3), the shown one unmarked. Recenter and Resize change the shown frame alone, their "Selected Files" forms
// the two marked ones alone: Recenter moves each centre from 2 rows off its order onto it (32 to 30), Resize puts
// the aperture's limits about the order's profile (27..37 to 25..35).
const std::vector<MenuRow> kWorkshopSelectedFilesItems = {
    {"Apertures WorkShop: Action > Recenter", "Apertures WorkShop drawn | apframe at column 150: 27.0..30.0..37.0 57.0..60.0..67.0 87.0..90.0..97.0", "Step: frame 1's mark clicked then Apertures WorkShop: Mode > Do not move aperture (block \"4\" key)"},
    {"Apertures WorkShop: Action > Recenter Selected Files", "apframe2 at column 150: 27.0..30.0..37.0 57.0..60.0..67.0 87.0..90.0..97.0 | apframe3 at column 150: 27.0..30.0..37.0 57.0..60.0..67.0 87.0..90.0..97.0", "Step: frame 1's mark clicked then Apertures WorkShop: Mode > Do not move aperture (block \"4\" key)"},
    {"Apertures WorkShop: Action > Resize", "Apertures WorkShop drawn | apframe at column 150: 25.0..32.0..35.0 55.0..62.0..65.0 85.0..92.0..95.0", "Step: frame 1's mark clicked"},
    {"Apertures WorkShop: Action > Resize Selected Files", "apframe2 at column 150: 25.0..32.0..35.0 55.0..62.0..65.0 85.0..92.0..95.0 | apframe3 at column 150: 25.0..32.0..35.0 55.0..62.0..65.0 85.0..92.0..95.0", "Step: frame 1's mark clicked"},
};

TEST_F(WorkshopMenus, CommandsForTheMarkedFilesChangeThemAlone) {
  frames_ = 3;
  check(kWorkshopSelectedFilesItems, false);
}
// The scattered light browser ("Scattered Light Browser", modal): Tools > Show Scattered light, offered when the
// frame's scattered light model lies beside it.
class ScatterBrowserMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Scattered Light Browser";
    orders_frame_ = true;
    sky_image_ = true;
    with_modal = [this](const std::function<void(QWidget*)>& body) -> std::string {
      stop();
      start();
      if (outcome != StartupOutcome::run) return "the program did not start";
      std::string e;
      bool done = false;
      const std::vector<std::string> shown = telk::testing::WindowWatch(true).run(
          [&] { e = choose_row("Main: Tools > Show Scattered light"); },
          [&](QWidget* m) {
            if (done || !dynamic_cast<apertures::ScatterBrowserWidget*>(m)) return false;
            done = true;
            m->activateWindow();
            QApplication::processEvents();
            body(m);
            return false;
          });
      if (!e.empty()) return "Tools > Show Scattered light: " + e;
      return done ? std::string() : "no browser: " + telk::testing::joined(shown);
    };
    picture_area = [](QWidget* w) -> QWidget* {
      auto* b = dynamic_cast<apertures::ScatterBrowserWidget*>(w);
      return b ? b->picture_box() : nullptr;
    };
    picture_of = [](QWidget* w) {
      auto* b = dynamic_cast<apertures::ScatterBrowserWidget*>(w);
      return b ? image_hash(b->picture_box()->grab().toImage()) : std::size_t{0};
    };
  }
};

const std::vector<MenuRow> kScatterBrowserItems = {
    // The whole cut is shown already.
    {"Scattered Light Browser: FULL", "nothing"},
    // After FREE and a range clicked, the whole cut again.
    {"Scattered Light Browser: FULL", "Scattered Light Browser drawn", "Scattered Light Browser: FREE then Step: two clicks in the picture"},
    {"Scattered Light Browser: FREE", "controls changed"},
    // The cut the browser starts with; the row after X-cut shows it.
    {"Scattered Light Browser: Menu > Y-cut", "nothing"},
    {"Scattered Light Browser: Menu > X-cut", "Scattered Light Browser drawn | controls changed | checked"},
    {"Scattered Light Browser: Menu > Y-cut", "Scattered Light Browser drawn | controls changed | checked", "Scattered Light Browser: Menu > X-cut"},
    {"Scattered Light Browser: Menu > Finish", "Scattered Light Browser closes"},
};

TEST_F(ScatterBrowserMenus, ReachesEveryItem) { check(kScatterBrowserItems); }
#endif

}  // namespace
}  // namespace telk::imagebench
