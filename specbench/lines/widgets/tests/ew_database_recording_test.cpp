// Measurements reach the EW database offscreen: with the line tools joined to the main window, an equivalent width
// written from "Equivalent Width" and a Gaussian estimate written after a drag each land in the grid the database
// window shows (its row of the spectrum, the line's EW cell, the file name and path as they are), also while that
// window is closed: opened, it shows them. With no line list loaded each line keeps its own cells. The program's
// End with recorded widths not in the database file asks to save them, and each answer keeps its word on disk; two
// programs ending one after the other on one database keep both widths, and a damaged database stays as it was
// unless Overwrite is chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"
#include "platform/gui/clipboard.hpp"
#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/lines/ew_database_file.hpp"
#include "specbench/lines/ew_database_window.hpp"
#include "specbench/lines/widgets/ew_database_window_widget.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/lines/widgets/line_tool_windows.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench {
namespace {

// One normalised order of 400 pixels, 6000 + 0.01 (i - 1) A, with Gaussian absorption lines (sigma 5 pixels) of
// depth 0.5 at pixel 200 and 0.3 at pixel 320, in the window of a main window that has the line tools.
class EwDatabaseRecording : public testing::ShownSpectrumWindow {
 protected:
  void SetUp() override {
    testing::ShownSpectrumWindow::SetUp();
    platform::set_beside_program_dir_override(dir.path());
    tools = &AttachLineToolServices(*main_window, main_window->services(), main_window->common_windows(),
                                    main_window->edition(), state, records, dialogs, dir / "telk-fits.ini");
    telk::testing::write_file(
        dir / "line.fits",
        telk::testing::float_image(
            400, 1,
            [](int k, int) {
              return static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * std::pow((k - 200) / 5.0, 2)) -
                                        0.3 * std::exp(-0.5 * std::pow((k - 320) / 5.0, 2)));
            },
            {telk::testing::value_card("CRVAL1", "6000."), telk::testing::value_card("CDELT1", "0.01"),
             telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'LINE'"}));
    w = open_file(dir / "line.fits");
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    SpectrumRecord& r = records.record(w->logic().my100());
    r.DividedFlags[1] = -1;
    r.ContinuumLevel = 1.0;
  }
  void TearDown() override {
    if (tools->database_window()) tools->database_window()->hide();
    testing::ShownSpectrumWindow::TearDown();
    platform::set_beside_program_dir_override(std::nullopt);
  }
  void mouse(QEvent::Type type, double x_pixel, double y, Qt::MouseButton button, Qt::MouseButtons held) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y(y));
    QMouseEvent e(type, at, w->plot_view()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
  }
  // The EW [A] in the write frame's value box, then "write".
  double write() {
    auto* box = w->write_frame()->findChild<QLineEdit*>("Text1");
    EXPECT_NE(box, nullptr);
    EXPECT_TRUE(w->write_frame()->isVisible());
    const double ew = text::leading_number(box ? box->text().toStdString() : std::string());
    QPushButton* button = nullptr;
    for (QPushButton* b : w->write_frame()->findChildren<QPushButton*>())
      if (b->text() == "write") button = b;
    EXPECT_NE(button, nullptr);
    if (button) button->click();
    QApplication::processEvents();
    return ew;
  }
  // The line at pixel `centre` measured from 6 sigmas on its left to 6 on its right, and written.
  double measure_ew(double centre = 200) {
    QAction* mode = w->action("mode:CALCEW");
    EXPECT_NE(mode, nullptr);
    if (mode) mode->trigger();
    QApplication::processEvents();
    click(w, centre - 30, Qt::LeftButton);
    click(w, centre + 30, Qt::LeftButton);
    return write();
  }
  std::string shown(int row, int col) {
    auto* table = tools->database_window()->findChild<QTableWidget*>("GridEW");
    if (table == nullptr || table->item(row, col) == nullptr) return "(no cell)";
    return table->item(row, col)->text().toStdString();
  }
  // The grid's row 1 as the database window shows it, and as the grid holds it.
  void expect_row(double ew_A, int col) {
    const EwDatabaseGrid& g = tools->grid();
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.text(1, 1), "LINE");
    EXPECT_EQ(g.text(1, 2), "line.fits");
    EXPECT_EQ(g.text(1, 6), (dir / "line.fits").string());
    const std::string ew_text = text::format_pattern(ew_A * 1000.0, "#0.00");
    EXPECT_EQ(g.text(1, col), ew_text);
    EXPECT_EQ(g.IsSaved, 0);
    auto* table = tools->database_window()->findChild<QTableWidget*>("GridEW");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    ASSERT_GT(table->columnCount(), col);
    ASSERT_NE(table->item(0, col), nullptr);
    EXPECT_EQ(table->item(0, col)->text().toStdString(), ew_text);
    EXPECT_EQ(table->item(0, 1)->text().toStdString(), "LINE");
  }

  LineTools* tools = nullptr;
  SpectrumWindowWidget* w = nullptr;
};

TEST_F(EwDatabaseRecording, RecordedWidthsShowWhenTheWindowOpensEachLineInItsOwnCells) {
  // The database window closed: the measurement reaches the .ew report and the database in use (the new one
  // beside the program), which the window shows when opened.
  const double first = measure_ew(200);
  // 0.5 x 5 x sqrt(2 pi) x 0.01 A = 0.0627 A over the +-6 sigma band.
  EXPECT_NEAR(first, 0.5 * 5 * std::sqrt(2 * M_PI) * 0.01, 1e-3);
  EXPECT_TRUE(std::filesystem::exists(dir / "line.ew"));
  EXPECT_EQ(tools->database_window(), nullptr);
  EXPECT_EQ(tools->grid().rows(), 2);

  w->action("menuEWdatabase")->trigger();
  QApplication::processEvents();
  ASSERT_NE(tools->database_window(), nullptr);
  ASSERT_TRUE(tools->database_window()->isVisible());
  EXPECT_EQ(tools->database_window()->windowTitle().toStdString(),
            "EW database: " + (dir / "NewDatabase.ewd").string());
  // No line list loaded: the line's triple is titled with its own wavelength (the middle of the measured range).
  EXPECT_EQ(tools->grid().text(0, 7), "6001.99");
  EXPECT_EQ(tools->grid().text(0, 8), "err");
  expect_row(first, 7);

  // A second line: its own triple; the first line's width stays in its cell.
  const double second = measure_ew(320);
  EXPECT_NEAR(second, 0.3 * 5 * std::sqrt(2 * M_PI) * 0.01, 1e-3);
  QApplication::processEvents();
  ASSERT_EQ(tools->grid().cols(), 13);
  EXPECT_EQ(tools->grid().text(0, 10), "6003.19");
  expect_row(second, 10);
  EXPECT_EQ(shown(0, 7), text::format_pattern(first * 1000.0, "#0.00"));
  EXPECT_EQ(shown(0, 10), text::format_pattern(second * 1000.0, "#0.00"));
  EXPECT_EQ(shown(0, 2), "line.fits");
  EXPECT_EQ(shown(0, 6), (dir / "line.fits").string());

  // The first line measured again overwrites its own triple, with the old width kept for the restore.
  const double again = measure_ew(200);
  QApplication::processEvents();
  EXPECT_EQ(tools->grid().cols(), 13);
  EXPECT_EQ(tools->grid().RestoreColumn, 7);
  EXPECT_EQ(tools->grid().RestoreEw, text::format_pattern(first * 1000.0, "#0.00"));
  EXPECT_EQ(shown(0, 7), text::format_pattern(again * 1000.0, "#0.00"));
  EXPECT_EQ(shown(0, 10), text::format_pattern(second * 1000.0, "#0.00"));
}

TEST_F(EwDatabaseRecording, GaussianEstimateLandsInTheOpenDatabase) {
  main_window->services().show_ew_database(w->logic().my100());
  QApplication::processEvents();
  ASSERT_NE(tools->database_window(), nullptr);
  SpectrumRecord& r = w->logic().record();
  r.ViewFirstPixel = 150.0;
  r.ViewLastPixel = 250.0;
  r.Mode = "CALCEWGAUSS";
  w->repaint_plot();
  const double hwhm = 5.0 * std::sqrt(2.0 * std::log(2.0));
  mouse(QEvent::MouseButtonPress, 200.0, 0.55, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, 200.0, 0.55, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, 200.0 + hwhm, 0.55, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 200.0 + hwhm, 0.55, Qt::LeftButton, Qt::NoButton);
  const double ew = write();
  EXPECT_GT(ew, 0.0);
  EXPECT_NE(telk::testing::read_file(dir / "line.ew").find("GAUSS"), std::string::npos);
  expect_row(ew, 7);
}

// The database file in use as the next start finds it (its window's Load over a fresh grid).
EwDatabaseGrid DatabaseOnDisk(const std::filesystem::path& program_dir) {
  platform::ScriptedDialogs quiet;
  platform::MemoryClipboard clipboard;
  EwDatabaseGrid grid;
  std::filesystem::path path;
  EwDatabaseWindow w(grid, path, program_dir / "telk-fits.ini", quiet, clipboard);
  w.Load();
  return grid;
}

// The toolbar's End with two widths recorded while the database window was never opened: the question names the
// database; Cancel keeps the program, its windows and the widths (the file still without them); Save then ends it
// with both widths in the file.
TEST_F(EwDatabaseRecording, EndAnsweredCancelThenSaveKeepsTheRecordedWidths) {
  const double first = measure_ew(200), second = measure_ew(320);
  ASSERT_EQ(tools->database_window(), nullptr);
  QAction* end = main_window->findChild<QAction*>("EndProgram");
  ASSERT_NE(end, nullptr);
  const std::size_t before = dialogs.records().size();
  dialogs.answer_choice(3);
  end->trigger();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.records().size(), before + 1) << dialogs.transcript();
  EXPECT_EQ(dialogs.records().back().text, "Database is changed but not saved:\r\n" +
                                               (dir / "NewDatabase.ewd").string() +
                                               "\r\n\r\nSave it before the program ends?");
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(main_window->spectrum_windows().size(), 1u);
  EXPECT_EQ(tools->grid().IsSaved, 0);
  EXPECT_EQ(DatabaseOnDisk(dir.path()).rows(), 1);

  dialogs.answer_choice(1);
  end->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(main_window->isVisible());
  const EwDatabaseGrid disk = DatabaseOnDisk(dir.path());
  ASSERT_EQ(disk.rows(), 2);
  ASSERT_EQ(disk.cols(), 13);
  EXPECT_EQ(disk.text(1, 1), "LINE");
  EXPECT_EQ(disk.text(1, 6), (dir / "line.fits").string());
  EXPECT_EQ(disk.text(0, 7), "6001.99");
  EXPECT_EQ(disk.text(1, 7), text::general_text(text::leading_number(text::format_pattern(first * 1000.0, "#0.00"))));
  EXPECT_EQ(disk.text(0, 10), "6003.19");
  EXPECT_EQ(disk.text(1, 10), text::general_text(text::leading_number(text::format_pattern(second * 1000.0, "#0.00"))));
}

// Discard ends the program and leaves the file as it was; with the database window open, its close runs too and
// keeps the database in use for the next start.
TEST_F(EwDatabaseRecording, EndAnsweredDiscardLeavesTheFileAsItWas) {
  measure_ew(200);
  main_window->services().show_ew_database(w->logic().my100());
  QApplication::processEvents();
  ASSERT_NE(tools->database_window(), nullptr);
  dialogs.answer_choice(2);
  main_window->findChild<QAction*>("EndProgram")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(main_window->isVisible());
  EXPECT_FALSE(tools->database_window()->isVisible());
  EXPECT_EQ(DatabaseOnDisk(dir.path()).rows(), 1);
  EXPECT_EQ(platform::Profile::load(dir / "telk-fits.ini").get("EWdatabase", "FileName"),
            (dir / "NewDatabase.ewd").string());
  // Asked once: the window's own close found nothing left unsaved.
  std::size_t asked = 0;
  for (const auto& r : dialogs.records()) asked += r.text.find("not saved") != std::string::npos;
  EXPECT_EQ(asked, 1u) << dialogs.transcript();
}

// A second program beside the fixture's telk-fits on the same program folder (so the same NewDatabase.ewd): telk20t
// with one Common window, its line tools joined.
struct Telk20t {
  explicit Telk20t(const std::filesystem::path& dir) : window(dialogs, settings, dir / "telk20t.ini", Edition::Classic) {
    settings.SilentMode = false;
    settings.edition = Edition::Classic;
    window.attach(state, spectra);
    tools = &AttachLineToolServices(window, window.services(), window.common_windows(), Edition::Classic, state,
                                    spectra, dialogs, dir / "telk20t.ini");
    window.resize(1000, 600);
    window.show();
    window.open_first_common_window();
    QApplication::processEvents();
  }
  // A width recorded as the measurements record it (its database window never opened).
  void record(const std::filesystem::path& dir) {
    SpectrumRecord r;
    r.ObjectName = "STAR";
    r.FilePath = (dir / "star.200").string();
    r.JdObs = 2460325.0;
    r.CurrentListWavelength = 6562.8f;
    r.CurrentListName = "Halpha";
    r.SignalToNoise = 120.0f;
    ASSERT_NE(tools->measurement_grid(), nullptr);
    ASSERT_TRUE(StoreEwInDatabaseGrid(*tools->measurement_grid(), r, 10, 20, 0.12345, 0.002));
  }
  // Its last Common window closed ("Close this Window ?" Yes), and the database's question answered `button`.
  void end(int button) {
    dialogs.answer(platform::Answer::Yes);
    dialogs.answer_choice(button);
    window.mdi()->subWindowList()[0]->close();
    QApplication::processEvents();
    QApplication::processEvents();
  }
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  ProgramState state;
  SpectrumSlots spectra;
  TelkFitsMainWindow window;
  LineTools* tools = nullptr;
};

// Both widths of two programs that end one after the other, each saving the database at its end: the telk-fits
// width measured through its window and telk20t's recorded width, in the database file as the next start reads it.
void ExpectBothWidths(const std::filesystem::path& dir, double fits_ew) {
  const EwDatabaseGrid disk = DatabaseOnDisk(dir);
  ASSERT_EQ(disk.rows(), 3);
  ASSERT_EQ(disk.cols(), 13);
  EXPECT_EQ(disk.text(0, 7), "6001.99");
  EXPECT_EQ(disk.text(0, 10), "6562.8");
  int line = 0, star = 0;
  for (int r = 1; r < 3; ++r) (disk.text(r, 1) == "LINE" ? line : star) = r;
  ASSERT_NE(line, 0);
  ASSERT_NE(star, 0);
  EXPECT_EQ(disk.text(line, 7), text::general_text(text::leading_number(text::format_pattern(fits_ew * 1000.0, "#0.00"))));
  EXPECT_EQ(disk.text(line, 8) + "|" + disk.text(line, 9) + "|" + disk.text(line, 10), "-1|-1|-1");
  EXPECT_EQ(disk.text(star, 7) + "|" + disk.text(star, 10) + "|" + disk.text(star, 11) + "|" + disk.text(star, 12),
            "-1|123.45|2|120");
}

// telk20t saves first; telk-fits's End then finds the file saved by another program and says so, and its default
// answer, Reload and Add, keeps telk20t's width beside its own.
TEST_F(EwDatabaseRecording, TwoProgramsEndingOneAfterTheOtherKeepBothWidthsTelk20tFirst) {
  Telk20t other(dir.path());
  const double first = measure_ew(200);
  other.record(dir.path());
  other.end(1);
  ASSERT_FALSE(other.window.isVisible()) << other.dialogs.transcript();
  const std::size_t before = dialogs.records().size();
  dialogs.answer_choice(1);
  main_window->findChild<QAction*>("EndProgram")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.records().size(), before + 1) << dialogs.transcript();
  const platform::DialogRecord& asked = dialogs.records().back();
  EXPECT_EQ(asked.caption, "Exit Telk30 ?");
  EXPECT_NE(asked.text.find("Another program has saved this EW database since it was read here."), std::string::npos)
      << asked.text;
  EXPECT_EQ(asked.button_texts[static_cast<std::size_t>(asked.default_button - 1)], "Reload and Add");
  EXPECT_FALSE(main_window->isVisible());
  ExpectBothWidths(dir.path(), first);
}

// telk-fits saves first (its End's plain question, Save); telk20t's last Common window then asks about the changed
// file and adds its width to it.
TEST_F(EwDatabaseRecording, TwoProgramsEndingOneAfterTheOtherKeepBothWidthsTelkFitsFirst) {
  Telk20t other(dir.path());
  other.record(dir.path());
  const double first = measure_ew(200);
  dialogs.answer_choice(1);
  main_window->findChild<QAction*>("EndProgram")->trigger();
  QApplication::processEvents();
  ASSERT_FALSE(main_window->isVisible()) << dialogs.transcript();
  other.end(1);
  EXPECT_FALSE(other.window.isVisible());
  ASSERT_GE(other.dialogs.records().size(), 2u);
  const platform::DialogRecord& asked = other.dialogs.records().back();
  EXPECT_EQ(asked.button_texts,
            (std::vector<std::string>{"Reload and Add", "Overwrite", "Save As...", "Discard", "Cancel"}));
  EXPECT_EQ(asked.default_button, 1);
  ExpectBothWidths(dir.path(), first);
}

// A database file cut short before the program started: the End's question names it and what Overwrite would
// leave, its default answer (Save As, then the file dialog cancelled) keeps the program and the file; Discard ends
// the program with the file as it was.
TEST_F(EwDatabaseRecording, EndWithADamagedDatabaseKeepsItUnlessOverwriteIsChosen) {
  EwDatabaseGrid g;
  g.add_columns(3);
  g.add_row();
  g.set_text(1, 1, "OLD");
  const std::string damaged = EwDatabaseFile::Encode(g)->substr(0, 300);
  telk::testing::write_file(dir / "NewDatabase.ewd", damaged);
  measure_ew(200);
  EXPECT_NE(dialogs.transcript().find("Not an EW database: " + (dir / "NewDatabase.ewd").string()),
            std::string::npos)
      << dialogs.transcript();
  QAction* end = main_window->findChild<QAction*>("EndProgram");
  dialogs.answer_choice(1);
  dialogs.answer_cancel();
  end->trigger();
  QApplication::processEvents();
  const platform::DialogRecord asked = dialogs.records()[dialogs.records().size() - 2];
  EXPECT_EQ(asked.caption, "Exit Telk30 ?");
  EXPECT_EQ(asked.button_texts, (std::vector<std::string>{"Save As...", "Overwrite", "Discard", "Cancel"}));
  EXPECT_EQ(asked.default_button, 1);
  EXPECT_NE(asked.text.find("Overwrite: the file will hold this table alone (1 row); what it holds now is lost."),
            std::string::npos)
      << asked.text;
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(telk::testing::read_file(dir / "NewDatabase.ewd"), damaged);
  dialogs.answer_choice(3);
  end->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(main_window->isVisible());
  EXPECT_EQ(telk::testing::read_file(dir / "NewDatabase.ewd"), damaged);
}

// telk20t ends with its last Common window: the database's question comes after the window's own and before it
// closes; Cancel keeps the window and the program, Save ends both with the width in the file (asked once).
TEST(EwDatabaseAtProgramEnd, Telk20tsLastCommonWindowAsksBeforeItCloses) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  platform::set_beside_program_dir_override(dir.path());
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  settings.SilentMode = false;
  settings.edition = Edition::Classic;
  ProgramState state;
  SpectrumSlots spectra;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
  window.attach(state, spectra);
  LineTools& tools = AttachLineToolServices(window, window.services(), window.common_windows(), Edition::Classic,
                                            state, spectra, dialogs, dir / "telk20t.ini");
  window.resize(1000, 600);
  window.show();
  window.open_first_common_window();
  QApplication::processEvents();
  // A width recorded as the measurements record it, the database window never opened.
  SpectrumRecord r;
  r.ObjectName = "STAR";
  r.FilePath = (dir / "star.200").string();
  r.JdObs = 2460325.0;
  r.CurrentListWavelength = 6562.8f;
  r.CurrentListName = "Halpha";
  ASSERT_NE(tools.measurement_grid(), nullptr);
  ASSERT_TRUE(StoreEwInDatabaseGrid(*tools.measurement_grid(), r, 10, 20, 0.12345, 0.002));
  ASSERT_EQ(window.mdi()->subWindowList().size(), 1);
  QMdiSubWindow* sub = window.mdi()->subWindowList()[0];

  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_choice(3);
  sub->close();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[0].caption, "Close this Window ?");
  EXPECT_EQ(dialogs.records()[1].text.substr(0, 34), "Database is changed but not saved:");
  EXPECT_EQ(window.mdi()->subWindowList().size(), 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(DatabaseOnDisk(dir.path()).rows(), 1);

  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_choice(1);
  sub->close();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(window.mdi()->subWindowList().empty());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(dialogs.records().size(), 4u) << dialogs.transcript();
  const EwDatabaseGrid disk = DatabaseOnDisk(dir.path());
  ASSERT_EQ(disk.rows(), 2);
  EXPECT_EQ(disk.text(1, 1), "STAR");
  EXPECT_EQ(disk.text(1, 7), "123.45");
  platform::set_beside_program_dir_override(std::nullopt);
}

}  // namespace
}  // namespace telk::specbench
