// Every item of Lumisift's menu reached as a user reaches it, in the program as `main` starts it (LumisiftProgram):
// the menu opened with a click on the menu bar and the item clicked where the menu draws it, with the folder and
// the names typed into the window's boxes first. The table gives each item's path and what it does; an item dropped
// from the menu, hidden, disabled or under a disabled menu fails its row, and an item without a row fails too. Items
// with a shortcut are also run by their keys, pressed on the window, and must do the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

#include "companions/Lumisift/lumisift_widget.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::lumisift {
namespace {

using telk::testing::MenuRow;

class LumisiftMenus : public ::testing::Test {
 protected:
  void TearDown() override { program.reset(); }
  // The program started with its settings in a folder that holds two spectra in a tree; the tree's folder and the
  // name "Vega" typed into the boxes.
  void start() {
    telk::testing::ensure_qt_application("lumisift_widget_tests");
    program.reset();
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directories(dir / "data" / "night1");
    using telk::testing::value_card;
    telk::testing::write_file(dir / "data" / "night1" / "vega.fits",
                              telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                                     value_card("NAXIS", "1"), value_card("NAXIS1", "4"),
                                                     "OBJECT  = 'Vega'"}));
    telk::testing::write_file(dir / "data" / "deneb.fits",
                              telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                                     value_card("NAXIS", "1"), value_card("NAXIS1", "4"),
                                                     "OBJECT  = 'Deneb'"}));
    dialogs.clear();
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    started.clear();
    program = std::make_unique<LumisiftProgram>(
        dialogs, dir / "Lumisift.ini", [this](const std::string& name, const std::vector<std::string>& arguments) {
          started.push_back(name + (arguments.empty() ? "" : " " + arguments.front()));
          return std::error_code();
        });
    program->start();
    program->window.path_box()->setText(QString::fromStdString((dir / "data").string()));
    program->window.names_box()->setPlainText("Vega");
    program->window.activateWindow();
    program->window.path_box()->setFocus();
    QApplication::processEvents();
  }

  struct Snapshot {
    bool running = true;
    std::size_t dialogs = 0, started = 0;
    std::string summary, list_label;
    int paths = 0;
    std::map<std::string, std::filesystem::file_time_type> files;
  };
  Snapshot snapshot() {
    Snapshot s;
    LumisiftWidget& w = program->window;
    s.running = w.isVisible();
    s.dialogs = dialogs.records().size();
    s.started = started.size();
    s.summary = w.summary()->text().toStdString();
    s.list_label = w.list_label()->text().toStdString();
    s.paths = w.paths()->count();
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) s.files[e.path().lexically_relative(dir.path()).string()] = e.last_write_time();
    return s;
  }
  // What an item did: the dialogs it showed, the windows it opened, the programs it started, the labels and the
  // list of paths it filled, the files it wrote, the end of the program.
  std::string effect(const Snapshot& a, const Snapshot& b, std::vector<std::string> windows) {
    std::vector<std::string> parts;
    for (std::size_t k = a.dialogs; k < dialogs.records().size(); ++k) {
      const platform::DialogRecord& r = dialogs.records()[k];
      std::string text = r.text.empty() ? r.caption : r.text;
      text = text.substr(0, text.find_first_of("\r\n"));
      parts.push_back(std::string(platform::dialog_kind_name(r.kind)) + " \"" + text + "\"");
    }
    parts.insert(parts.end(), windows.begin(), windows.end());
    for (std::size_t k = a.started; k < started.size(); ++k) parts.push_back("starts " + started[k]);
    if (!b.running) parts.push_back("program ends");
    if (a.summary != b.summary) parts.push_back("summary \"" + b.summary + "\"");
    if (a.list_label != b.list_label) parts.push_back("list label \"" + b.list_label + "\"");
    if (a.paths != b.paths) parts.push_back(std::to_string(b.paths) + " paths listed");
    for (const auto& [name, time] : b.files) {
      const auto before = a.files.find(name);
      if (before == a.files.end()) parts.push_back("writes " + name);
      else if (before->second != time) parts.push_back("rewrites " + name);
    }
    std::string out = parts.empty() ? "nothing" : telk::testing::joined(parts);
    for (std::size_t at; (at = out.find(dir.path().string())) != std::string::npos;)
      out.replace(at, dir.path().string().size(), "<dir>");
    return out;
  }

  std::string run(const std::string& row, bool by_keys, const char* after, QKeySequence* shortcut) {
    start();
    QMenuBar* bar = program->window.menuBar();
    if (after) {
      std::string e;
      telk::testing::WindowWatch().run([&] { e = telk::testing::choose(bar, telk::testing::place_of(after).path); });
      if (!e.empty()) return "unreachable first: " + e;
    }
    const std::vector<std::string> steps = telk::testing::split_path(telk::testing::place_of(row).path);
    QPointer<QAction> item;
    for (QAction* a : program->window.file_menu()->actions())
      if (steps.size() == 2 && steps[0] == "File" && telk::testing::caption_of(a) == steps[1] && a->isVisible()) item = a;
    if (shortcut && item) *shortcut = item->shortcut();
    const Snapshot before = snapshot();
    std::string failed;
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (by_keys) {
      if (!item || item->shortcut().isEmpty()) return "no shortcut";
      const QKeyCombination k = item->shortcut()[0];
      QWidget* target = QApplication::focusWidget();
      if (!target) return "no focus";
      const telk::testing::DeadItemBlock dead(item.data(), telk::testing::place_of(row).path);
      windows = watch.run([&] { QTest::keyClick(target, k.key(), k.keyboardModifiers()); });
    } else {
      windows = watch.run([&] { failed = telk::testing::choose(bar, telk::testing::place_of(row).path); });
    }
    telk::testing::close_menus();
    if (!failed.empty()) return "unreachable: " + failed;
    return effect(before, snapshot(), windows);
  }

  std::vector<std::string> shown_rows() {
    start();
    std::vector<std::string> out;
    for (const std::string& item : telk::testing::shown_items(program->window.menuBar())) out.push_back("Main: " + item);
    return out;
  }

  telk::testing::ScratchDir dir;
  // Message texts name the scratch folder "<dir>" before they are cut, wherever TMPDIR puts it.
  telk::testing::NamedFolders named_folders{{{dir.path().string(), "<dir>"}}};
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> started;
  std::unique_ptr<LumisiftProgram> program;
};

const std::vector<MenuRow> kLumisiftItems = {
    {"Main: File > Make list of All spectra", "summary \"2 Files found in 2 Directories\" | writes Lumisift.ini | writes data/all-spectra.txt"},
    {"Main: File > Find *.fits  in Disc (slow)", "summary \"2 Files found in 2 Directories\" | 1 paths listed | writes Lumisift.ini"},
    {"Main: File > Find in List", "open file \"Select files list\""},
    {"Main: File > Save findings in *.p20", "save file \"Save Compact FITS project\"", "Main: File > Find *.fits  in Disc (slow)"},
    // The item has no command.
    {"Main: File > Load all files", "nothing", nullptr, "the item has no command"},
    {"Main: File > Exit", "program ends"},
};

TEST_F(LumisiftMenus, ReachesEveryItem) {
  telk::testing::check_menu_table(
      kLumisiftItems,
      [this](const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
        return run(item, by_keys, after, shortcut);
      },
      shown_rows());
}

}  // namespace
}  // namespace telk::lumisift
