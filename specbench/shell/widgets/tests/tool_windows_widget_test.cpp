// Smoke tests of telk-fits's general windows offscreen: each is built over its logic, shows what the logic holds
// and passes the user's actions on. With TELK_KEEP_SCREENSHOT_DIR set, each window is saved there as a PNG.
#include "specbench/shell/widgets/tool_windows.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

#include <QTimer>
#include <QToolBar>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::header;
using telk::testing::value_card;
using telk::testing::write_file;

// Pending events are run first so that layout and painting are up to date before the grab. With
// the variable unset the call still does that much, so tests may rely on it to settle a window.
void keep(QWidget& w, const char* name) {
  QApplication::processEvents();
  if (const char* folder = std::getenv("TELK_KEEP_SCREENSHOT_DIR")) w.grab().save(QString(folder) + "/" + name);
}

// Builds a FITS file with a chosen star name. BITPIX -32 means 4-byte floats, so 4 x 2 values need
// 32 bytes of data, and one 2880-byte block of zeros holds them with the padding FITS asks for.
std::string spectrum_bytes(const std::string& object) {
  return header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                 value_card("NAXIS1", "4"), value_card("NAXIS2", "2"), value_card("EXPTIME", "900"),
                 "OBJECT  = '" + object + "'"}) +
         std::string(2880, '\0');
}

// The XDG folders of the association tests pointed into `dir` while it lives, restored afterwards.
class ScopedXdgFolders {
 public:
  explicit ScopedXdgFolders(const std::filesystem::path& dir) {
    // The bindings are references into saved_, so assigning to old and set fills the array that
    // the destructor reads. Both variables are recorded before either is overwritten.
    for (auto& [name, old, set] : saved_) {
      const char* v = std::getenv(name);
      set = v != nullptr;
      old = v ? v : "";
    }
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~ScopedXdgFolders() {
    for (auto& [name, old, set] : saved_) {
      // A variable that did not exist is removed again, not left behind as an empty string,
      // because programs may treat the two differently.
      if (set) ::setenv(name, old.c_str(), 1);
      else ::unsetenv(name);
    }
  }

 private:
  // Name, old value and whether the variable was set at all. getenv's pointer may go stale after a
  // later setenv, hence the copy in a std::string.
  std::tuple<const char*, std::string, bool> saved_[2] = {{"XDG_CONFIG_HOME", "", false},
                                                           {"XDG_DATA_HOME", "", false}};
};

class ToolWindows : public ::testing::Test {
 protected:
  // The application object has to exist before a test builds its first widget. The folder then
  // holds two spectra and one .fds file with the same stem as vega.fits, which the open dialog
  // test expects to be paired with it.
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    write_file(dir / "vega.fits", spectrum_bytes("VEGA"));
    write_file(dir / "deneb.fits", spectrum_bytes("DENEB"));
    write_file(dir / "vega.fds", "x");
  }
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
};

// Follows one spectrum from the list through the preview to OK. The window callback refuses, and
// the dialog must still close and leave a message that names the file.
TEST_F(ToolWindows, OpenDialogListsPreviewsAndRefusesToShowWindows) {
  SpectrumSettings settings;
  settings.Default100Dir = dir.path().string();
  SpectrumSlots records;
  OpenDialogServices s;
  s.dialogs = &dialogs;
  s.settings = &settings;
  s.ini_path = dir / "telk-fits.ini";
  s.records = &records;
  s.log_path = dir / "telk-fits.log";
  s.current_folder = dir.path();
  s.home = dir.path();
  // Stands for the program's spectrum window; false tells the logic that the window did not open.
  s.show_spectrum_window = [](int16_t) { return false; };
  OpenDialogLogic logic("", 0, s);
  logic.load();
  OpenDialogWidget w(logic);
  w.show();
  QApplication::processEvents();
  // Two entries, deneb.fits in row 0 and vega.fits in row 1: vega.fds is not listed among the
  // spectra.
  ASSERT_EQ(w.spectrum_list()->count(), 2);
  w.spectrum_list()->setCurrentRow(1);  // vega.fits
  QApplication::processEvents();
  EXPECT_EQ(w.info_label()->text(), "VEGA\n4 x 2");
  EXPECT_EQ(logic.chosen_fds(), "vega.fds");
  EXPECT_EQ(w.windowTitle().toStdString(), (dir / "vega.fits").string());
  keep(w, "open_dialog.png");
  // OK sends the selected rows, not the current one, so the selection is set explicitly after the
  // refresh has rebuilt the list.
  w.spectrum_list()->item(1)->setSelected(true);
  w.ok_button()->click();
  QApplication::processEvents();
  EXPECT_EQ(logic.stage(), OpenDialogLogic::Stage::Closed);
  EXPECT_FALSE(w.isVisible());
  ASSERT_FALSE(dialogs.texts().empty());
  EXPECT_NE(dialogs.texts().back().find((dir / "vega.fits").string()), std::string::npos);
}

// Both windows work on the same GroupFileTable: the picker's OK leaves the two files in it, and
// the divide dialog builds its tree from it. The order of the two halves therefore matters.
TEST_F(ToolWindows, GroupPickerAndDivideDialog) {
  GroupFileTable table;
  GroupPickerMemory memory;
  GroupPickerLogic picker(kPickForDivide, table, memory, dialogs, dir / "telk-fits.ini", dir.path(), dir.path());
  picker.load();
  GroupPickerWidget p(picker);
  p.show();
  QApplication::processEvents();
  EXPECT_EQ(p.windowTitle(), kPickForDivide);
  ASSERT_EQ(p.folder_list()->count(), 3);
  p.folder_list()->item(0)->setSelected(true);
  p.folder_list()->item(2)->setSelected(true);  // deneb.fits and vega.fits (vega.fds lies between)
  p.add_button()->click();
  EXPECT_EQ(p.chosen_list()->count(), 2);
  // Positions in the chosen list count from 1 here, so this is the first file. The call goes
  // straight to the logic, past the widget's own handler, which is why refresh() has to be called
  // by hand.
  picker.click_chosen(1);
  p.refresh();
  EXPECT_TRUE(p.header_box()->toPlainText().startsWith("SIMPLE  ="));
  keep(p, "group_picker.png");
  p.ok_button()->click();
  EXPECT_EQ(p.result(), QDialog::Accepted);

  DivideDialogLogic divide(kDivideJob, table, dialogs, dir.path());
  DivideDialogWidget d(divide);
  d.show();
  // Takes the place of a click on the red label, which would ask for a file. The widget learns of
  // it only through the refresh() that follows.
  divide.use_file(dir / "deneb.fits");
  d.refresh();
  EXPECT_EQ(d.tree()->topLevelItemCount(), 2);
  EXPECT_EQ(d.tree()->topLevelItem(0)->child(0)->text(0), "Object: DENEB");
  // A click on a disabled button does nothing, so going on would only produce a misleading failure
  // in the report check.
  ASSERT_TRUE(d.run_button()->isEnabled());
  d.run_button()->click();
  // The whole job runs inside the click handler, so the report is complete as soon as click()
  // returns.
  EXPECT_TRUE(d.report()->toPlainText().contains("All done")) << d.report()->toPlainText().toStdString();
  keep(d, "divide_dialog.png");
}

// Closing with unsaved text asks first. Yes followed by a cancelled file choice must keep the
// window open with its text, while No lets it close and store its placement.
TEST_F(ToolWindows, TextWindowKeepsItsTextWhenSaveIsCancelled) {
  platform::Profile ini = platform::Profile::parse("", dir / "telk-fits.ini");
  TextWindowLogic logic(dialogs, nullptr, 0);
  TextWindowWidget w(logic, ini);
  w.show();
  // setPlainText raises textChanged, whose handler hands the text to the logic. That is what makes
  // it count as unsaved.
  w.editor()->setPlainText("7 c\n5 a\n");
  EXPECT_FALSE(logic.saved());
  // The two answers are used in this order: Yes to saving, then a cancel when the file name is
  // asked for.
  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_cancel();
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  keep(w, "text_window.png");
  dialogs.answer(platform::Answer::No);
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(ini.find("Windowing", "txWidth").has_value());
}

// "Sort by first column" is telk-fits's only.
TEST_F(ToolWindows, ClassicTextWindowHasNoSortItem) {
  platform::Profile ini = platform::Profile::parse("", dir / "telk20t.ini");
  for (const Edition e : {Edition::Telk30, Edition::Classic}) {
    TextWindowLogic logic(dialogs, nullptr, 0);
    // The menu is built in the widget's constructor, so the edition must be set before the widget
    // exists.
    logic.edition = e;
    TextWindowWidget w(logic, ini);
    bool sort = false;
    for (QAction* a : w.findChildren<QAction*>()) sort = sort || a->text() == "Sort by first column";
    EXPECT_EQ(sort, e == Edition::Telk30);
  }
}

TEST_F(ToolWindows, JournalGridAndJulianDateCalculator) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "j.db").c_str(), &db), SQLITE_OK);
  std::string cols = "N INTEGER";
  // N and C1 to C19 make 20 columns, the least for which right_click() does anything.
  for (int c = 1; c < 20; ++c) cols += ", C" + std::to_string(c) + " TEXT";
  ASSERT_EQ(sqlite3_exec(db, ("CREATE TABLE JURNAL_ALL (" + cols + ");"
                              "INSERT INTO JURNAL_ALL (N, C1, C2, C7) VALUES (2, '240315', 'Vega', '22:10'),"
                              "(1, '050101', 'Deneb', '01:30');").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The set-up connection is closed before the journal logic opens the same file.
  sqlite3_close(db);
  platform::Profile ini = platform::Profile::parse("[Database]\nFile=" + (dir / "j.db").string() + "\n",
                                                   dir / "telk-fits.ini");
  JournalLogic logic(ini, dialogs, dir.path());
  ASSERT_TRUE(logic.load());
  JournalWidget w(logic, dialogs);
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.windowTitle(), "Observed Stars Database");
  EXPECT_EQ(w.grid()->model()->rowCount(), 2);
  // Column 2 is C2. Deneb, with N = 1, comes out in row 0 although Vega was inserted before it.
  EXPECT_EQ(w.grid()->model()->index(0, 2).data().toString(), "Deneb");
  keep(w, "journal.png");
  // No correction window is attached, so the click falls through to the calculator, which is
  // created at this first use.
  w.right_click(0);
  ASSERT_NE(w.calculator(), nullptr);
  EXPECT_TRUE(w.calculator()->isVisible());
  // The date 050101 and the time 01:30 give 2005/01/01 01:30. That day starts at JD 2453371.5, and
  // 1.5 h / 24 h = 0.0625 brings it to 2453371.5625.
  w.calculator()->calculate(logic.row_texts(0));
  EXPECT_EQ(w.calculator()->log()->toPlainText().toStdString(), "Deneb,   ,,2005/01/01|01:30:0 JD=2453371.56250\n");
  keep(*w.calculator(), "jd_calculator.png");
  EXPECT_TRUE(w.grid()->model()->setData(w.grid()->model()->index(0, 2), "Deneb B"));
  w.close();
  EXPECT_EQ(ini.get("DataBase", "File"), (dir / "j.db").string());
}

TEST_F(ToolWindows, OptionsDialogBoxes) {
  SpectrumSettings s;
  s.LSQsigmas = 3;
  s.LineWidth = 7;
  s.ZoomPercent = 10;
  std::string title;
  // Held in an optional so that the environment can be restored in the middle of the test, by
  // reset(), before the final check.
  std::optional<ScopedXdgFolders> xdg(dir.path());
  OptionsLogic logic(s, title, "/opt/telk/telk", "/opt/telk/telk-fits");
  logic.load();
  int helped = 0;
  OptionsWidget w(logic, [&] { ++helped; });
  w.show();
  QApplication::processEvents();
  QLineEdit* sigmas = w.box(OptionsLogic::Box::FitSigmas);
  sigmas->clear();

  // setText() does not raise textEdited, so the signal is emitted by hand to imitate typing key by
  // key. The middle step "2." is an unfinished number and must not be rewritten, or "2.5" could
  // not be typed.
  for (const char* t : {"2", "2.", "2.5"}) {
    sigmas->setText(t);
    emit sigmas->textEdited(t);
  }
  EXPECT_EQ(sigmas->text(), "2.5");
  // The setting has already changed here, while the dialog is still open and OK has not been
  // pressed.
  EXPECT_EQ(s.LSQsigmas, 2.5f);
  QLineEdit* width = w.box(OptionsLogic::Box::LineWidth);
  width->setText("75");
  emit width->textEdited("75");
  // The logic answers 75 with 51, and the box shows the corrected text at once.
  EXPECT_EQ(width->text(), "51");
  EXPECT_FALSE(w.fits_box()->isChecked());
  keep(w, "options.png");
  w.reject();
  xdg.reset();
  // The association boxes were not clicked, so nothing may have been written under the redirected
  // configuration folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

// telk20t's picker has a fixed size and adds files without its progress bar.
TEST_F(ToolWindows, ClassicGroupPickerHasAFixedSize) {
  GroupFileTable table;
  GroupPickerMemory memory;
  for (const Edition e : {Edition::Telk30, Edition::Classic}) {
    GroupPickerLogic picker(kPickForDivide, table, memory, dialogs, dir / "telk20t.ini", dir.path(), dir.path());
    // The picker's widget reads the edition while it is built, so it is set before that.
    picker.edition = e;
    picker.load();
    GroupPickerWidget p(picker);
    p.show();
    QApplication::processEvents();
    // A fixed size shows in Qt as equal minimum and maximum sizes; a resizable window has
    // different ones.
    EXPECT_EQ(p.minimumSize() == p.maximumSize(), e == Edition::Classic);
    p.folder_list()->item(0)->setSelected(true);
    p.add_button()->click();
    EXPECT_EQ(p.chosen_list()->count(), 1);
    p.reject();
  }
}

// telk20t's options: no mask-width, LSQ-sigma or clipboard boxes, the "*.200" association box, and the zoom unit
// chosen by two option buttons.
TEST_F(ToolWindows, ClassicOptionsDialogBoxes) {
  SpectrumSettings s;
  s.edition = Edition::Classic;
  std::string title;
  const ScopedXdgFolders xdg(dir.path());
  OptionsLogic logic(s, title, "/opt/telk/telk", "/opt/telk/telk20t", Edition::Classic);
  logic.load();
  // An empty help function is allowed: the Help button tests it before calling.
  OptionsWidget w(logic, {});
  w.show();
  QApplication::processEvents();
  // box() gives null for a box that this edition does not have.
  EXPECT_EQ(w.box(OptionsLogic::Box::FitSigmas), nullptr);
  EXPECT_EQ(w.box(OptionsLogic::Box::MaskWidth), nullptr);
  EXPECT_NE(w.box(OptionsLogic::Box::LineWidth), nullptr);
  EXPECT_EQ(w.fits_box()->text(), "*.200");
  std::vector<std::string> checks, options;
  for (auto* c : w.findChildren<QCheckBox*>()) checks.push_back(c->text().toStdString());
  // The caption is compared exactly, so the trailing space has to match the one in the dialog.
  EXPECT_EQ(std::count(checks.begin(), checks.end(), "Extended Info to Clipboard "), 0);
  QRadioButton* angstroms = nullptr;
  for (auto* r : w.findChildren<QRadioButton*>())
    if (r->text() == "Angstroms (100-windows only)") angstroms = r;
  ASSERT_NE(angstroms, nullptr);
  // The dialog listens to the Percent button alone. Choosing Angstroms unchecks Percent, and that
  // change is what clears the flag.
  angstroms->click();
  EXPECT_FALSE(logic.zoom_in_percent);
  w.reject();
}

// The toolbar's LoadFits and CCFchunks open their modal dialogs with ModalBusyFlag set meanwhile.
TEST_F(ToolWindows, ToolbarOpensTheOpenDialogAndThePicker) {
  SpectrumSettings settings;
  settings.Default100Dir = dir.path().string();
  ProgramState state;
  state.LogPath = dir / "telk-fits.log";
  SpectrumSlots records;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk-fits.ini");
  window.attach(state, records);
  window.show();
  auto* toolbar = window.findChild<QToolBar*>("Toolbar1");
  ASSERT_NE(toolbar, nullptr);
  std::vector<std::string> seen;
  // A modal dialog blocks inside trigger(), so whatever should happen to it is prepared
  // beforehand: a timer, run by the dialog's own event loop, looks for the visible modal window
  // and passes it to the handler.
  auto answer = [&](auto handle) {
    auto* timer = new QTimer(&window);
    // The handler is captured by value because the parameter is gone by the time the timer fires;
    // the other captures outlive the timer's use.
    QObject::connect(timer, &QTimer::timeout, [&, timer, handle] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      // Stopped before the handler runs, so one answer serves one dialog and does not catch the
      // next.
      timer->stop();
      seen.push_back(modal->windowTitle().toStdString());
      EXPECT_TRUE(state.ModalBusyFlag);
      handle(modal);
    });
    timer->start(10);
  };
  answer([&](QWidget* modal) {
    auto* open = dynamic_cast<OpenDialogWidget*>(modal);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->spectrum_list()->count(), 2);
    keep(*open, "load_fits.png");
    open->cancel_button()->click();
  });
  // Returns after the armed handler has cancelled the dialog. The second answer is armed only
  // then, or it could meet the first window.
  toolbar->actions()[1]->trigger();
  answer([&](QWidget* modal) {
    auto* picker = dynamic_cast<GroupPickerWidget*>(modal);
    ASSERT_NE(picker, nullptr);
    picker->reject();
  });
  toolbar->actions()[5]->trigger();
  EXPECT_EQ(seen, (std::vector<std::string>{"Select a spectrum to load", kPickForChunks}));
  EXPECT_FALSE(state.ModalBusyFlag);
  EXPECT_TRUE(dialogs.records().empty());  // nothing chosen, nothing said
}

}  // namespace
}  // namespace telk::specbench
