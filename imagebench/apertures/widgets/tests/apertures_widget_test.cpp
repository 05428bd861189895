// Smoke tests of the two dialogs offscreen: "Prepare Data" runs the preparation, the fit-marks window passes its
// commands to the observing editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QTableWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "imagebench/apertures/widgets/fit_params_widget.hpp"
#include "imagebench/apertures/widgets/prepare_data_widget.hpp"
#include "imagebench/apertures/widgets/scatter_browser_widget.hpp"
#include "imagebench/apertures/widgets/workshop_window_widget.hpp"
#include "imagebench/apertures/tests/workshop_fixture.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

// The tests build the real windows over small synthetic frames and drive them by button clicks,
// triggered actions and key events sent straight to a widget. They then check both the visible
// texts and the data behind them. ScriptedDialogs takes the place of message boxes: answers are
// set beforehand and the boxes shown are read back from records(). A QApplication must exist
// before any widget, so each test starts with this call.
void ensure_app() { telk::testing::ensure_qt_application("apertures_widget_tests"); }

// Writes a picture only when TELK_SCREENSHOTS names a folder, so an ordinary run leaves no files.
// The result of save() is not checked, so a wrong folder does not fail a test.
void save_screenshot(QWidget& w, const std::string& name) {
  const char* folder = std::getenv("TELK_SCREENSHOTS");
  if (folder == nullptr) return;
  w.grab().save(QString::fromStdString(std::string(folder) + "/" + name));
}

// Writes a FITS image of w by h 32-bit floats, all 5.0, and returns the list entry that goes with
// it. The entry keeps the height in 16 bits, so h must not exceed 32767.
imagebench::ChosenFile image(const std::filesystem::path& path, int w, int h) {
  std::vector<float> data(static_cast<std::size_t>(w * h), 5.0f);
  telk::testing::write_file(path, synth::fits_image_bytes({synth::card_logical("SIMPLE", true),
                                                           synth::card_integer("BITPIX", -32),
                                                           synth::card_integer("NAXIS", 2),
                                                           synth::card_integer("NAXIS1", w),
                                                           synth::card_integer("NAXIS2", h)},
                                                          -32, data));
  return {path.string(), "NoName", 2880, w, static_cast<std::int16_t>(h), 0.0, 1.0, -32.0};
}

// Takes one dialog through OK with a damaged file among three, then a second one through Cancel.
TEST(PrepareDataDialog, OkPreparesAndCancelEmptiesTheList) {
  ensure_app();
  telk::testing::ScratchDir dir;
  imagebench::ChosenFiles chosen;
  chosen.files.push_back(image(dir / "a.fits", 10, 8));
  chosen.files.push_back(image(dir / "b.fits", 10, 8));
  chosen.files.push_back(image(dir / "c.fits", 10, 8));
  // Cut after its list entry was made: the entry still looks good, but 100 bytes are less than one
  // 2880-byte FITS block, so the reading itself has to fail.
  std::filesystem::resize_file(dir / "c.fits", 100);
  WorkshopGroup group;
  platform::ScriptedDialogs dialogs;
  // One answer is enough, because the damaged file leads to a single message box.
  dialogs.answer(platform::Answer::OK);
  PrepareDataDialog dialog(chosen, group, true, false, &dialogs);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Prepare Data for 3 images");
  EXPECT_TRUE(dialog.native_fits_box()->isChecked());
  EXPECT_FALSE(dialog.rotate_box()->isChecked());
  EXPECT_EQ(dialog.cross_cut_box()->text().toStdString(), "CENTER");
  dialog.show();
  save_screenshot(dialog, "prepare_data.png");
  dialog.cross_cut_box()->setText("3");
  dialog.ok_button()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The damaged file is gone from the chosen list as well as from the group, so the two counts
  // stay equal at 2.
  EXPECT_EQ(chosen.count(), 2);
  EXPECT_EQ(group.count(), 2);
  EXPECT_EQ(group.cross_cut_column, 3);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_NE(dialogs.records()[0].text.find("c.fits"), std::string::npos);

  imagebench::ChosenFiles again;
  again.files.push_back(image(dir / "a.fits", 10, 8));
  // Passes no dialogs, which the constructor allows, and the opposite flags, so the check boxes
  // are seen to follow the arguments.
  PrepareDataDialog cancelled(again, group, false, true, nullptr);
  EXPECT_TRUE(cancelled.rotate_box()->isChecked());
  cancelled.cancel_button()->click();
  EXPECT_EQ(again.count(), 0);
}

// A cross-cut column outside the images is refused with the range and the dialog stays open for another; the
// column of the rotated images is checked against their rows.
TEST(PrepareDataDialog, ACrossCutOutsideTheImagesIsRefusedWithTheRange) {
  ensure_app();
  telk::testing::ScratchDir dir;
  imagebench::ChosenFiles chosen;
  chosen.files.push_back(image(dir / "a.fits", 10, 8));
  WorkshopGroup group;
  platform::ScriptedDialogs dialogs;
  // A default answer is used because the test meets more than one refusal.
  dialogs.set_default_answer(platform::Answer::OK);
  PrepareDataDialog dialog(chosen, group, true, false, &dialogs);
  dialog.show();
  dialog.cross_cut_box()->setText("99999999");
  dialog.ok_button()->click();
  save_screenshot(dialog, "prepare_data_refused.png");
  ASSERT_EQ(dialogs.records().size(), 1u);
  // The images are 10 columns wide and the highest column allowed is 9, one less than the width.
  EXPECT_EQ(dialogs.records()[0].text, "Crosscut position must be in range 1-9");
  EXPECT_EQ(dialogs.records()[0].caption, "Prepare Data");
  EXPECT_TRUE(dialog.isVisible());
  // The refusal returns before the controls are disabled, so OK can be clicked again.
  EXPECT_TRUE(dialog.ok_button()->isEnabled());
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(group.count(), 0);  // nothing was read
  // Rotation turns the 8 rows into columns, so the limit falls from 9 to 7. The 9 typed next would
  // have passed without it, which shows that the check reads the box at the time of the click.
  dialog.rotate_box()->setChecked(true);
  dialog.cross_cut_box()->setText("9");
  dialog.ok_button()->click();
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[1].text, "Crosscut position must be in range 1-7");
  // The upper limit itself is accepted, and the count of message boxes stays at 2.
  dialog.cross_cut_box()->setText("7");
  dialog.ok_button()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(group.count(), 1);
  EXPECT_EQ(group.cross_cut_column, 7);
  EXPECT_EQ(dialogs.records().size(), 2u);
}

// Esc and the window's close button are Cancel: the list is emptied, so the caller does not open the workshop over
// images that were never prepared.
TEST(PrepareDataDialog, EscAndCloseDoWhatCancelDoes) {
  ensure_app();
  telk::testing::ScratchDir dir;
  // Each round builds its own list, group and dialog, so the second way out cannot pass on what
  // the first one left.
  for (const bool by_escape : {true, false}) {
    imagebench::ChosenFiles chosen;
    chosen.files.push_back(image(dir / "a.fits", 10, 8));
    WorkshopGroup group;
    PrepareDataDialog dialog(chosen, group, true, false, nullptr);
    // The dialog has to be visible: QDialog turns a close into reject() only while it is shown.
    dialog.show();
    if (by_escape) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&dialog, &press);
    } else {
      dialog.close();
    }
    // Rejected is also the result a new dialog starts with, so the proof lies in the hidden window
    // and the emptied list below.
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << (by_escape ? "Esc" : "close");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(chosen.count(), 0) << (by_escape ? "Esc" : "close");
    EXPECT_EQ(group.count(), 0);
  }
}

// Checks the starting values, then each control in turn, against a real FitMarksControl whose two
// callbacks only count.
TEST(FitParamsWindow, CommandsReachTheEditor) {
  ensure_app();
  QWidget editor;
  editor.setGeometry(200, 300, 600, 400);
  FitMarksControl control(3, true);
  int fits = 0, leaves = 0;
  control.on_fit = [&] { ++fits; };
  control.on_leave = [&] { ++leaves; };
  // Created with new because the window deletes itself when closed.
  auto* window = new FitParamsWindow(control, &editor);
  EXPECT_EQ(window->windowTitle().toStdString(), "Fit Marks (Deg=2 - linear fit)");
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt::Tool is made of several bits, some shared with other window types, so the masked value is
  // compared whole; a test for non-zero would also pass for a plain dialog.
  EXPECT_EQ((window->windowFlags() & Qt::Tool), Qt::Tool);
  EXPECT_EQ(window->degree_box()->text().toStdString(), "3");
  EXPECT_TRUE(window->residual_box()->isChecked());
  window->show();
  save_screenshot(*window, "fit_params.png");
  // A degree below the range comes back as 1, and the box shows the corrected text after the
  // click.
  window->degree_box()->setText("-3");
  window->fit_button()->click();
  EXPECT_EQ(window->degree_box()->text().toStdString(), "1");
  // The fraction is dropped, giving 2. The second click sends the text that the first one put
  // back, and each click counts as a fit, so with the one above the total is 3.
  window->degree_box()->setText("2.5");
  window->fit_button()->click();
  window->fit_button()->click();
  EXPECT_EQ(control.degree(), 2);
  EXPECT_EQ(fits, 3);
  // Changing the box from code emits toggled just as a click does, so the control is told without
  // "Fit".
  window->residual_box()->setChecked(false);
  EXPECT_FALSE(control.residual());
  // The click also closes the window and so leads to its deletion; from here on only the control
  // and the counters are read.
  window->leave_button()->click();
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(control.last_command(), FitMarksCommand::Leave);
}


// The captions of a menu's items in order, separators as "-", each followed by its shortcut when it has one.
std::vector<std::string> captions(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    std::string t = a->isSeparator() ? "-" : a->text().toStdString();
    if (!a->shortcut().isEmpty()) t += " [" + a->shortcut().toString().toStdString() + "]";
    out.push_back(t);
  }
  return out;
}

// Finds a menu by its exact title; null when the bar has none of that name.
QMenu* menu_named(QMainWindow& w, const char* title) {
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// One long session in a single window: each step starts from the active image, marks and edits
// left by the step before, so the order of the blocks matters.
TEST(WorkshopWindowWidget, ThreeImagesKeysReportAndClose) {
  ensure_app();
  telk::testing::ScratchDir dir;
  auto data = testing::make_workshop_frames(dir.path(), 3, 0.0, 256, 200, 5, "100", {3});
  imagebench::WorkshopSharedValues shared;
  platform::ScriptedDialogs dialogs;
  WorkshopContext c;
  c.group = &data.group;
  c.chosen = &data.chosen;
  c.shared = &shared;
  c.dialogs = &dialogs;
  c.ini_path = (dir / "telk.ini").string();
  // Moving the context moves only its pointers; the group, the chosen files, the shared values and
  // the dialogs stay in this function and must outlive the window.
  WorkshopWindowWidget w(std::move(c));
  int closed = 0;
  w.on_closed = [&] { ++closed; };
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.windowTitle().toStdString(), data.chosen.entry(1).path);
  // Grid rows count from 0 and images from 1, so row 1 below belongs to image 2.
  ASSERT_EQ(w.grid()->rowCount(), 3);
  EXPECT_EQ(w.grid()->horizontalHeaderItem(2)->text().toStdString(), "Exists");
  EXPECT_EQ(w.grid()->item(1, kColExists)->text().toStdString(), "5");
  EXPECT_EQ(w.panel(2)->text().toStdString(), "SINGLE");
  EXPECT_EQ(w.panel(3)->toolTip().toStdString(), "Active Order");
  EXPECT_EQ(w.ref_label()->text().toStdString(), "Ref:");
  EXPECT_FALSE(w.copy_button()->isEnabled());
  EXPECT_EQ(w.resize_frame()->title().toStdString(), "Resize Parameters");
  EXPECT_EQ(w.step_box()->text().toStdString(), ".01");
  QMenu* action = menu_named(w, "Action");
  ASSERT_NE(action, nullptr);
  const std::vector<std::string> expected{"Select All Files",
                                          "Unselect All Files",
                                          "-",
                                          "All orders [Ctrl+A]",
                                          "-",
                                          "Recenter [Ctrl+C]",
                                          "Recenter Selected Files",
                                          "-",
                                          "Resize [Ctrl+R]",
                                          "Resize Selected Files",
                                          "-",
                                          "Move Backgr Zones to the Middle [Ctrl+M]",
                                          "Move Backgr Zones to the Middle for Selected Files",
                                          "Move Backgr Zones to the Edges [Ctrl+N]",
                                          "Move Backgr Zones to the Edges for Selected Files",
                                          "Set Backgr Zones in TELK mode [Ctrl+D]",
                                          "Set Backgr Zones in TELK mode for Selected Files",
                                          "-",
                                          "Simple Extraction  [Ctrl+S]",
                                          "Extraction with Tilt Solution [Ctrl+Z]",
                                          "-",
                                          "Write Apertures of Selected Files [Ctrl+W]",
                                          "-",
                                          "Close"};
  EXPECT_EQ(captions(action), expected);
  EXPECT_EQ(captions(menu_named(w, "Mode")),
            (std::vector<std::string>{"Min Max", "0 -  Max", "-", "Do not move aperture (block \"4\" key)"}));
  EXPECT_TRUE(w.action("menuMinMax")->isChecked());
  EXPECT_FALSE(w.action("menuRecenter")->isEnabled());
  EXPECT_FALSE(w.action("menuExtractionWithTilt")->isEnabled());

  // Key 3 released over the picture with the mouse 6 rows below order 1's centre.
  auto& rec = data.group.image(1);
  const float l4 = rec.L(1, 4, 100);
  // The mouse position is written straight into the state, so the expected value does not depend
  // on the size of the window or on pixel rounding.
  w.logic().state().MouseX = l4 - 6.0f;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
  QApplication::sendEvent(w.picture_box(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, "3");
  QApplication::sendEvent(w.picture_box(), &release);
  EXPECT_NEAR(rec.L(1, 3, 100), l4 - 6.0f, 1e-4);
  EXPECT_TRUE(rec.changed);
  // Down acts on the press alone. The active image goes from 1 to 2 and the grid follows to row 1;
  // the call after it tests the other direction, where choosing row 0 makes image 1 active again.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(w.picture_box(), &down);
  EXPECT_EQ(w.logic().state().ActiveImage, 2);
  EXPECT_EQ(w.grid()->currentRow(), 1);
  w.grid()->setCurrentCell(0, 1);
  EXPECT_EQ(w.logic().state().ActiveImage, 1);
  QApplication::processEvents();
  save_screenshot(w, "workshop_window.png");

  // A shifted key held in the grid stays held through a release whose press went elsewhere (Enter closing a
  // dialog); the grid's own release of the key ends it.
  QKeyEvent shifted_press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  QApplication::sendEvent(w.grid(), &shifted_press);
  EXPECT_TRUE(w.logic().state().GridKeyDown);
  QKeyEvent stray_enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w.grid(), &stray_enter);
  EXPECT_TRUE(w.logic().state().GridKeyDown);
  // This release comes without Shift and with a small "a", as when Shift is let go first; it must
  // still end the key pressed as "A".
  QKeyEvent shifted_release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(w.grid(), &shifted_release);
  EXPECT_FALSE(w.logic().state().GridKeyDown);

  // Shift+1 starts the margin fit; the key pressed in the grid meanwhile only applies it.
  for (int o : {1, 2, 3}) w.logic().state().OrderMarks[std::size_t(o - 1)] = 1;
  // Queued before the key events, because a scripted answer has to be ready when the question
  // comes.
  dialogs.answer_text("2");
  QKeyEvent shift1_press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, "!");
  QApplication::sendEvent(w.picture_box(), &shift1_press);
  QKeyEvent shift1(QEvent::KeyRelease, Qt::Key_Exclam, Qt::ShiftModifier, "!");
  QApplication::sendEvent(w.picture_box(), &shift1);
  ASSERT_TRUE(w.logic().fit_waiting());
  QApplication::processEvents();
  save_screenshot(w, "workshop_margin_fit.png");
  // The same key moved to image 2 earlier; now it is used up by the waiting fit, so image 1 and
  // row 0 stay current.
  QKeyEvent grid_down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(w.grid(), &grid_down);
  EXPECT_FALSE(w.logic().fit_waiting());
  EXPECT_EQ(w.logic().state().ActiveImage, 1);
  EXPECT_EQ(w.grid()->currentRow(), 0);

  // The report takes the place of the grid and the resize frame until its OK button is clicked.
  w.action("menuWriteSelected")->trigger();
  EXPECT_TRUE(w.report()->isVisibleTo(&w));
  EXPECT_FALSE(w.grid()->isVisibleTo(&w));
  EXPECT_FALSE(w.resize_frame()->isVisibleTo(&w));
  // The 8 added to the path's length covers the tab, the six characters of "saved." and the space;
  // what follows in the report is not compared.
  EXPECT_EQ(w.report()->toPlainText().toStdString().substr(0, rec.database_path.size() + 8),
            rec.database_path + "\tsaved. ");
  QApplication::processEvents();
  save_screenshot(w, "workshop_report.png");
  w.report_ok_button()->click();
  EXPECT_FALSE(w.report()->isVisibleTo(&w));
  EXPECT_TRUE(w.grid()->isVisibleTo(&w));

  // An edit not written: No keeps the window open, Yes closes it.
  data.group.image(2).changed = true;
  // Each attempt to close uses one answer. The first goes through close() and the second through
  // the menu, so both ways are seen to ask, and on_closed is counted only when the window really
  // closes.
  dialogs.answer(platform::Answer::No);
  w.close();
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(w.isVisible());
  dialogs.answer(platform::Answer::Yes);
  w.action("menuClose")->trigger();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(w.isVisible());
}

// Opens the browser on a computed model, moves the cut by key, switches its direction and
// finishes.
TEST(ScatterBrowserWidget, OpensOnTheModelAndMovesTheCut) {
  ensure_app();
  telk::testing::ScratchDir dir;
  // Unequal sides, so that an exchange of x and y would show in the results.
  const int nx = 120, ny = 90;
  Matrix<float> image(nx, ny);
  std::vector<float> sky;
  // x runs fastest, which is the order of pixels in a FITS file, and both indexes of the matrix
  // start at 1.
  for (int y = 1; y <= ny; ++y)
    for (int x = 1; x <= nx; ++x) {
      image(std::size_t(x), std::size_t(y)) = float(100 + 50 * std::sin(y / 6.0) + x);
      // The model rises by 1 for each column and by 0.2 for each row, so a single value of a cut
      // tells where it was taken.
      sky.push_back(float(80 + x + y * 0.2));
    }
  telk::testing::write_file(dir / "img_sky.fits",
                            synth::fits_image_bytes({synth::card_logical("SIMPLE", true), synth::card_integer("BITPIX", -32),
                                                     synth::card_integer("NAXIS", 2), synth::card_integer("NAXIS1", nx),
                                                     synth::card_integer("NAXIS2", ny)},
                                                    -32, sky));
  imagebench::WorkshopSharedValues shared;
  platform::ScriptedDialogs dialogs;
  ScatterBrowserContext c;
  c.image = &image;
  c.shared = &shared;
  c.dialogs = &dialogs;
  c.workbench_mode = [] { return std::string(); };
  ScatterBrowserWidget w(c);
  // A missing model must make open() return false. A separate temporary window is used, so the one
  // under test stays untouched.
  EXPECT_FALSE(ScatterBrowserWidget(c).open((dir / "none_sky.fits").string()));
  ASSERT_TRUE(w.open((dir / "img_sky.fits").string()));
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.windowTitle().toStdString(), "Scattered Light Browser");
  // The first cut lies at half the width, 120 / 2 = 60. "Y-cut" is ticked although the label names
  // X, because a cut running along y is placed by its column.
  EXPECT_EQ(w.cut_label()->text().toStdString(), "CROSS CUT: X=60");
  EXPECT_TRUE(w.action("Y-cut")->isChecked());
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(w.picture_box(), &up);
  EXPECT_EQ(w.cut_label()->text().toStdString(), "CROSS CUT: X=61");
  // Index 9 is row 10, so at column 61 the model gives 80 + 61 + 2 = 143.
  EXPECT_FLOAT_EQ(w.logic().state().CutBackground[9], 80 + 61 + 10 * 0.2f);
  QApplication::processEvents();
  save_screenshot(w, "scatter_browser.png");
  w.action("X-cut")->trigger();
  // The cut in the other direction starts at half the height, 90 / 2 = 45.
  EXPECT_EQ(w.cut_label()->text().toStdString(), "CROSS CUT: Y=45");
  // The window lives on the stack and is only hidden by the close, so its logic can still be read;
  // the empty profile shows that the logic was told to finish.
  w.action("Finish")->trigger();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.logic().state().CutProfile.empty());
}

}  // namespace
}  // namespace telk::apertures
