// Hand marking of dispersion lines as a user reaches it in the main window, offscreen: "Create It" reads the
// current order's marks from the spectrum's .dcm, I adds a mark, Approach saves the marks to the .dcm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMdiArea>
#include <QPushButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/marks_transfer.hpp"
#include "specbench/processing/tests/transfer_template.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/app/dispersion_services.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Builds a 32-bit float FITS image in memory, one row per order. Each row is a level of 100 with a
// Gaussian of height 900 and sigma 2 at zero-based column 60, so the top value is 1000 and falls
// on pixel 61 when pixels are counted from 1, as the records do.
std::string lamp_spectrum_bytes(int orders, int pixels) {
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(pixels)),
       telk::testing::value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'LAMP'",
       telk::testing::value_card("CTYPE1", "'PIXEL'")});
  // The first axis runs fastest, so k % pixels is the column. With 200 pixels, k = 60 and k = 260
  // both give i = 60, and both orders get the same line.
  for (int k = 0; k < orders * pixels; ++k) {
    const int i = k % pixels;
    const float v = static_cast<float>(100.0 + 900.0 * std::exp(-0.5 * std::pow((i - 60) / 2.0, 2)));
    uint32_t u;
    std::memcpy(&u, &v, 4);
    // FITS data is big-endian, so the highest byte goes first whatever the host's byte order:
    // 1000.0f, bits 447A0000, is written as 44 7A 00 00.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
  }
  // FITS files are made of 2880-byte blocks. The sum rounds the size up and leaves an exact
  // multiple as it is; the two orders of 200 floats are 1600 bytes, so zeros fill the rest of
  // their block. This relies on the header ending on a block boundary.
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// Fixture with the main window shown and a two-order lamp spectrum open in it. SetUp puts known
// marks in the spectrum's .dcm; the tests then queue dialog answers, trigger menu actions or keys,
// and look at the record, the widgets and the .dcm read back. Answers must be queued before the
// step that asks, because the dialogs run inside that step.
class HandDispersionShown : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    // A question without a queued answer is a test failure, so an unexpected dialog cannot pass
    // unnoticed. ADD_FAILURE does not stop the test, and the transcript shows what was asked.
    dialogs.on_unanswered([this](const platform::DialogRecord&) { ADD_FAILURE() << dialogs.transcript(); });
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    main_window->attach(state, records);
    AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, dir / "telk-fits.ini");
    AttachDispersionServices(*main_window, records);
    main_window->resize(1200, 900);
    main_window->show();
    telk::testing::write_file(dir / "lamp.fits", lamp_spectrum_bytes(2, 200));
    slot = testing::OpenAsCommandLine(*main_window, state, settings, records, dialogs, dir / "lamp.fits",
                                      [] { QApplication::processEvents(); });
    w = main_window->spectrum_window(slot);
    ASSERT_NE(w, nullptr);
    // The path comes from the window itself, so the marks written below land in the file the
    // program reads and saves.
    dcm = w->logic().side_files().dcm;
    // Order 1 holds three marks, order 2 one.
    const std::vector<float> x1{20.5f, 60.25f, 150.0f}, y1{5001.0f, 5002.0f, 5003.0f};
    // These vectors count from 0 while the record's MarkX and MarkY are used from 1: x1[0] = 20.5
    // is later read as MarkX[1].
    ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 1, 3, x1, y1));
    const std::vector<float> x2{33.0f}, y2{6000.0f};
    ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 2, 1, x2, y2));
  }
  // Silent mode is set before the windows close, since a question raised here would have no answer
  // and would count as a failure. The windows are closed while the settings, records and dialogs
  // still exist. This runs even when an assertion in SetUp failed.
  void TearDown() override {
    settings.SilentMode = true;
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
  }
  // Feeds the key to the window's input logic directly instead of through Qt events, so the
  // widgets have to be brought up to date with show_mode_state afterwards.
  void key(int k) {
    w->logic().input().key_down(k, 0);
    w->logic().input().key_up(k, 0);
    w->show_mode_state();
  }
  SpectrumRecord& r() { return records.record(slot); }
  // The right button over the plot opens the hand-marking popup.
  QMenu* open_popup() {
    // sendEvent delivers the press before it returns, so the menu can be looked up at once. The
    // result is null when no such menu exists; the caller closes the popup.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &press);
    return w->findChild<QMenu*>("menuPopupDis");
  }
  // Members are destroyed in reverse order: main_window goes before the records, settings, state
  // and dialogs it was given, and the scratch directory goes last.
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> main_window;
  int16_t slot = 0;
  // Not owned: the window belongs to the main window, and the pointer is set only once the
  // spectrum has been opened.
  SpectrumWindowWidget* w = nullptr;
  std::string dcm;
};

// Follows one mark through the whole round: three marks are read from the file, a fourth is put in
// by hand, all four are saved and read back, and the other order's marks in the same file must
// survive the rewrite.
TEST_F(HandDispersionShown, CreateItReadsTheOrdersMarksAndApproachSavesTheAddedOne) {
  ASSERT_TRUE(w->action("mode:MAKEDISHAND")->isEnabled());
  dialogs.answer(platform::Answer::Yes);  // "Edit Old Dispersion Curve Marks? "
  w->action("mode:MAKEDISHAND")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r().Mode, "MAKEDISHAND");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "WARNING: Dispersion Curve Marks detected!");
  ASSERT_EQ(r().MarkCount, 3);
  EXPECT_EQ(r().MarkX[1], 20.5f);
  EXPECT_EQ(r().MarkX[2], 60.25f);
  EXPECT_EQ(r().MarkY[3], 5003.0f);
  // Marks are counted from 1, so 30 slots need 31 elements.
  EXPECT_GE(r().MarkX.size(), 31u) << "the 30 slots of a multi-order spectrum stay";
  EXPECT_TRUE(w->action("Approach")->isVisible());

  // I at pixel 100 without a line list asks the wavelength in the input box.
  w->logic().input().mouse_move(0, 0, 100.0, 500.0);
  dialogs.answer_text("5002.5");
  key('I');
  ASSERT_EQ(r().MarkCount, 4);
  // 100 lies between 60.25 and 150, so the new mark takes place 3 and the old third mark moves to
  // 4, together with its wavelength.
  EXPECT_EQ(r().MarkX[3], 100.0f) << "sorted in by X";
  EXPECT_EQ(r().MarkY[3], 5002.5f);

  // Approach: save the marks, then escape the fit.
  w->action("Approach")->trigger();
  ASSERT_TRUE(w->question_frame()->isVisibleTo(w));
  EXPECT_EQ(w->question_frame()->findChild<QPushButton*>("Command1")->text(), "save marks");
  // The frame reuses its buttons for two questions in turn. Command1 first saves the marks and
  // then reads "apprch"; a second click on it would start the fit, so the test leaves by Command2.
  w->question_frame()->findChild<QPushButton*>("Command1")->click();
  EXPECT_EQ(w->question_frame()->findChild<QPushButton*>("Command1")->text(), "apprch");
  w->question_frame()->findChild<QPushButton*>("Command2")->click();
  EXPECT_EQ(r().Mode, "MAKEDISHAND") << "Approach keeps the mode";
  const auto saved = ReadOrderMarksFile(dcm, 1);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value().x, (std::vector<float>{20.5f, 60.25f, 100.0f, 150.0f}));
  EXPECT_EQ(saved.value().y, (std::vector<float>{5001.0f, 5002.0f, 5002.5f, 5003.0f}));
  const auto other = ReadOrderMarksFile(dcm, 2);
  ASSERT_TRUE(other);
  EXPECT_EQ(other.value().x, (std::vector<float>{33.0f})) << "order 2 untouched";
}

// SetUp's three marks in order 1 raise the question and No discards them for this session only;
// order 2, with its single mark, loads without a question.
TEST_F(HandDispersionShown, AnsweringNoStartsWithoutMarksAndOrderTwoReadsItsOwn) {
  dialogs.answer(platform::Answer::No);
  w->action("mode:MAKEDISHAND")->trigger();
  EXPECT_EQ(r().Mode, "MAKEDISHAND");
  EXPECT_EQ(r().MarkCount, 0);
  // Close gets no queued answer here, so it has to run without asking.
  settings.SilentMode = true;
  w->action("Close")->trigger();
  EXPECT_EQ(r().Mode, "");
  // A single mark does not ask.
  r().CurrentOrder = 2;
  // Drops the record of the first start's question, so the check below sees only what the second
  // start asks.
  dialogs.clear();
  w->action("mode:MAKEDISHAND")->trigger();
  EXPECT_TRUE(dialogs.records().empty());
  ASSERT_EQ(r().MarkCount, 1);
  EXPECT_EQ(r().MarkX[1], 33.0f);
  EXPECT_EQ(r().MarkY[1], 6000.0f);
}

// Wavelengths are stored as whole ten-thousandths of an Angstrom: pixel 100 holds 50000000, which
// is 5000 A, and pixel 150 holds 50005000, which is 5000.5 A. The test adds a mark at each of
// these pixels and ends one wait with "ok" and the other with Esc.
TEST_F(HandDispersionShown, AMarkWaitsForItsWavelengthInTheWriteFrameAndStepsThroughTheList) {
  // Order 1 at 5000 A + 0.01 A per pixel from pixel 100, and a list of three lines.
  for (int32_t p = 1; p <= r().PixelCount; ++p) r().Wavelength(static_cast<std::size_t>(p), 1) = 50000000 + 100 * (p - 100);
  // No such file is written; the lines come from the two arrays set directly in the record, which
  // must stay parallel, a name for each wavelength.
  r().LineListFile = (dir / "lamp.lst").string();
  r().LineListType = "SIMPLE";
  r().ListWavelengths = {4999.5, 5002.25, 5005.0};
  r().ListNames = {"Fe I", "Ar II", "Th I"};
  dialogs.answer(platform::Answer::No);
  w->action("mode:MAKEDISHAND")->trigger();
  ASSERT_EQ(r().MarkCount, 0);

  w->logic().input().mouse_move(0, 0, 100.0, 500.0);
  key('I');
  QFrame* frame = w->findChild<QFrame*>("FrameWriteYN");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->isVisibleTo(w)) << "the mark waits in the record-writer frame, no input box";
  EXPECT_EQ(r().SubState, "WAITING");
  // The one dialog is the question asked when the mode started; a second would mean that the input
  // box had opened.
  EXPECT_TRUE(dialogs.records().size() == 1u) << dialogs.transcript();
  auto* box = frame->findChild<QLineEdit*>("Text1");
  QPushButton* ok = nullptr;
  // The button is picked by its caption; when none matches, ok stays null and the assertion below
  // stops the test before the click.
  for (QPushButton* b : frame->findChildren<QPushButton*>())
    if (b->text() == "ok") ok = b;
  ASSERT_NE(box, nullptr);
  ASSERT_NE(ok, nullptr) << "the write button reads \"ok\"";
  // 4999.5 is 0.5 A away and 5002.25 is 2.25 A away.
  EXPECT_EQ(box->text(), "4999.5") << "the list line nearest 5000 A";
  EXPECT_EQ(frame->findChild<QPushButton*>("Label2")->text(), "1: Fe I");
  EXPECT_TRUE(frame->findChild<QPushButton*>("cmdNext")->isVisibleTo(w));
  EXPECT_FALSE(frame->findChild<QWidget*>("Combo1")->isVisibleTo(w));
  frame->findChild<QPushButton*>("cmdNext")->click();
  EXPECT_EQ(box->text(), "5002.25");
  EXPECT_EQ(frame->findChild<QPushButton*>("Label2")->text(), "2: Ar II");
  ok->click();
  EXPECT_FALSE(frame->isVisibleTo(w));
  EXPECT_EQ(r().SubState, "");
  ASSERT_EQ(r().MarkCount, 1);
  EXPECT_EQ(r().MarkX[1], 100.0f);
  // Float equality is fair here: 5002.25 is a multiple of a quarter and is held exactly.
  EXPECT_EQ(r().MarkY[1], 5002.25f);
  // isHidden looks at the widget's own flag. isVisibleTo would be false here in either case,
  // because the frame around the box is already hidden.
  EXPECT_FALSE(frame->findChild<QWidget*>("Combo1")->isHidden()) << "the combo box comes back for other prompts";
  EXPECT_FALSE(frame->findChild<QPushButton*>("cmdNext")->isVisibleTo(w));

  // Esc ends the wait too; the mark keeps the number in Text1.
  w->logic().input().mouse_move(0, 0, 150.0, 500.0);
  key('I');
  ASSERT_TRUE(frame->isVisibleTo(w));
  EXPECT_EQ(box->text(), "4999.5") << "5000.5 A: the list is read while the distance does not grow";
  key(27);
  EXPECT_FALSE(frame->isVisibleTo(w));
  ASSERT_EQ(r().MarkCount, 2);
  EXPECT_EQ(r().MarkX[2], 150.0f);
  EXPECT_EQ(r().MarkY[2], 4999.5f);
}

// During the walk the marks keep their numbers: after mark 1 is rejected the tuning still goes on
// to 2 and 3. The rejected one is gone when the walk ends, with the last mark moved into its
// place, so the marks are then no longer in order of X.
TEST_F(HandDispersionShown, FineTuneWalksEveryMarkAndDRejectsOne) {
  dialogs.answer(platform::Answer::Yes);
  w->action("mode:MAKEDISHAND")->trigger();
  ASSERT_EQ(r().MarkCount, 3);
  // Kept because the tuning narrows the view around each mark, and the original limits must be
  // back when it ends.
  const double first = r().ViewFirstPixel, last = r().ViewLastPixel;
  QMenu* popup = open_popup();
  ASSERT_NE(popup, nullptr);
  QAction* fine = popup->findChild<QAction*>("menuPopupDisFineTune");
  ASSERT_NE(fine, nullptr);
  fine->trigger();
  popup->close();
  // Mark 1 is tuned in the exact mode: its range LineWidth either side, the write frame hidden.
  ASSERT_EQ(r().Mode, "MAKEDISHANDEXACT");
  EXPECT_EQ(r().SubState, "WAITING");
  EXPECT_FALSE(w->findChild<QFrame*>("FrameWriteYN")->isVisibleTo(w));
  EXPECT_EQ(w->logic().input().state().tuned_mark, 1);
  key('D');  // rejects mark 1 (20.5)
  ASSERT_EQ(r().Mode, "MAKEDISHANDEXACT");
  EXPECT_EQ(w->logic().input().state().tuned_mark, 2);
  key(27);  // keeps mark 2
  EXPECT_EQ(w->logic().input().state().tuned_mark, 3);
  key(27);  // keeps mark 3
  EXPECT_EQ(r().Mode, "MAKEDISHAND");
  EXPECT_EQ(r().SubState, "");
  ASSERT_EQ(r().MarkCount, 2) << "the rejected mark is removed";
  EXPECT_EQ(r().MarkY[1], 5003.0f) << "the last mark took the rejected one's place";
  EXPECT_EQ(r().MarkY[2], 5002.0f);
  EXPECT_EQ(r().ViewFirstPixel, first);
  EXPECT_EQ(r().ViewLastPixel, last);
  // D outside the fine tune's wait deletes the nearest mark as before.
  w->logic().input().mouse_move(0, 0, 61.0, 500.0);
  key('D');
  EXPECT_EQ(r().MarkCount, 1);
}

// The marks at 20.5, 60.25 and 150 start off by +1.5, -1.5 and +1.4 px. The flux is changed in the
// open record, not in the file, so the mode works on the new lines at once.
TEST_F(HandDispersionShown, FineTuneCentresEveryMarkOnItsLine) {
  // Order 1 becomes three emission lines, each 1.4 to 1.5 px away from its mark.
  const std::vector<double> centres{22.0, 58.75, 151.4};
  for (int32_t p = 1; p <= r().PixelCount; ++p) {
    double v = 100.0;
    for (double c : centres) v += 900.0 * std::exp(-0.5 * std::pow((p - c) / 2.0, 2));
    r().Flux(static_cast<std::size_t>(p), 1) = static_cast<float>(v);
  }
  // 16 px either side leaves room for a whole line of sigma 2 even when its mark is 1.5 px off.
  settings.LineWidth = 16;
  dialogs.answer(platform::Answer::Yes);
  w->action("mode:MAKEDISHAND")->trigger();
  ASSERT_EQ(r().MarkCount, 3);
  QMenu* popup = open_popup();
  ASSERT_NE(popup, nullptr);
  popup->findChild<QAction*>("menuPopupDisFineTune")->trigger();
  popup->close();
  for (int16_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(r().Mode, "MAKEDISHANDEXACT");
    EXPECT_EQ(w->logic().input().state().tuned_mark, i);
    const CutState& cut = w->logic().input().state().cut;
    ASSERT_TRUE(cut.active) << "the mirror view is open over the mark";
    // Untouched, the cut's centre is the middle of its window (the mark rounded into the window's pixels).
    EXPECT_NEAR(cut.e.Centre, r().MarkX[static_cast<std::size_t>(i)], 0.5);
    // Moves the cut's centre to where the profile best matches its mirror image; Esc then takes
    // that centre over as the mark's X and goes on to the next mark.
    key('A');  // the best mirror position
    EXPECT_NE(w->logic().modes().work().result_label.find(" R="), std::string::npos);
    key(27);  // keeps the mark at the centre found
  }
  ASSERT_EQ(r().Mode, "MAKEDISHAND");
  ASSERT_EQ(r().MarkCount, 3);
  // The tolerance of 0.1 px is far below the starting errors, so marks left where they were would
  // fail. The wavelengths checked below must not change with the positions.
  for (std::size_t i = 0; i < centres.size(); ++i) EXPECT_NEAR(r().MarkX[i + 1], centres[i], 0.1) << "mark " << i + 1;
  EXPECT_EQ(r().MarkY[1], 5001.0f);
  EXPECT_EQ(r().MarkY[3], 5003.0f);
}

TEST_F(HandDispersionShown, AutoLoadFromAnotherDcmMovesItsMarksByTheShiftFound) {
  // The other spectrum: lamp lines at irregular pixels in both orders; this one holds the same lamp 7 px further
  // right, and no marks of its own.
  const std::vector<double> lines{23, 41, 70, 88, 120, 139, 166, 181};
  // Uneven spacing and heights that grow with the pixel, about 1069 at 23 and 1543 at 181, make
  // the pattern match itself at one shift only.
  auto lamp = [&lines](double x) {
    double v = 20.0;
    for (double c : lines) v += (1000.0 + 3.0 * c) * std::exp(-0.5 * std::pow((x - c) / 1.6, 2));
    return v;
  };
  std::vector<float> x, y;
  for (double c : lines) {
    x.push_back(static_cast<float>(c));
    y.push_back(static_cast<float>(5000.0 + c / 10.0));
  }
  // A directory of its own keeps the other spectrum's files apart from those of the spectrum that
  // is open.
  std::filesystem::create_directory(dir / "other");
  const AutoLoadTemplate t = WriteTransferTemplate(
      dir / "other", 200, 2, [&lamp](int k, int) { return static_cast<float>(lamp(k)); }, x, y);
  // Removes the marks SetUp wrote, so the mode starts empty and without a question, and whatever
  // is found in the .dcm at the end came from the transfer.
  std::filesystem::remove(dcm);
  for (int16_t o = 1; o <= 2; ++o)
    for (int32_t p = 1; p <= 200; ++p) r().Flux(static_cast<std::size_t>(p), o) = static_cast<float>(lamp(p - 7.0));
  settings.LineWidth = 11;
  w->action("mode:MAKEDISHAND")->trigger();
  ASSERT_EQ(r().Mode, "MAKEDISHAND");
  ASSERT_EQ(r().MarkCount, 0);

  QMenu* popup = open_popup();
  ASSERT_NE(popup, nullptr);
  QAction* item = popup->findChild<QAction*>("menuPopUpDisAutoLoad");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  // Both answers are used by the one trigger below, first the file and then the order.
  dialogs.answer_path(t.marksPath);
  dialogs.answer_text("1");  // the other spectrum's order
  item->trigger();
  popup->close();
  QWidget* matching = w->findChild<QWidget*>("frmAutoLoadDis");
  ASSERT_NE(matching, nullptr) << dialogs.transcript();
  EXPECT_TRUE(matching->isVisible());
  EXPECT_EQ(dialogs.records()[0].caption, "Select a DCM/DIS file to apply");
  // rfind with position 0 tests only the start of the title, so the value after R= is left open.
  EXPECT_EQ(matching->windowTitle().toStdString().rfind("Auto Load Dispersion Curve Marks: S=0 R=", 0), 0u);

  // Its menus: F&REE waits for two clicks that narrow the plot (FULL and FREE hidden meanwhile); &FULL shows the
  // whole order again. &Close stays hidden while the matching runs.
  auto* plot = dynamic_cast<AutoLoadDisWidget*>(matching);
  ASSERT_NE(plot, nullptr);
  QAction* full = matching->findChild<QAction*>("mnuFULL");
  QAction* free = matching->findChild<QAction*>("mnuFREE");
  ASSERT_TRUE(full && free && matching->findChild<QAction*>("mnuInfo") && matching->findChild<QAction*>("mnuClose"));
  EXPECT_FALSE(matching->findChild<QAction*>("mnuClose")->isVisible());
  // A copy, so redrawing the canvas later does not change what the comparisons use.
  const QImage whole = plot->canvas().image();
  free->trigger();
  EXPECT_EQ(matching->windowTitle().toStdString(), "FREE mode: point the limits to plot");
  EXPECT_FALSE(full->isVisible());
  EXPECT_FALSE(free->isVisible());
  // Counted up from the window's lower edge to half the canvas height, so the clicks fall on the
  // plot and not on the menus above it.
  const int top = matching->height() - plot->canvas().height() / 2;
  for (int x : {matching->width() / 4, matching->width() / 2}) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(x, top), matching->mapToGlobal(QPointF(x, top)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(matching, &up);
  }
  EXPECT_TRUE(full->isVisible());
  EXPECT_TRUE(free->isVisible());
  EXPECT_NE(plot->canvas().image(), whole) << "the plot shows the part between the clicks";
  full->trigger();
  EXPECT_EQ(plot->canvas().image(), whole);
  EXPECT_EQ(matching->windowTitle().toStdString().rfind("1 Auto Load Dispersion Curve Marks: S=0 R=", 0), 0u)
      << "the shift is as it was";

  // Sent to the matching window itself, since key() drives the spectrum window. The search has to
  // take the shift from 0 to 7.
  QKeyEvent search(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(matching, &search);
  EXPECT_EQ(matching->windowTitle().toStdString().rfind("1 Auto Load Dispersion Curve Marks: S=7 R=", 0), 0u)
      << matching->windowTitle().toStdString();
  // Esc asks these three questions in this order; the No keeps the transfer to the current order.
  dialogs.answer(platform::Answer::Yes);  // "Is the spectrum of Emission type?"
  dialogs.answer(platform::Answer::No);   // "Continue for all orders?"
  dialogs.answer(platform::Answer::Yes);  // "Leave procedure? Are you sure?"
  QKeyEvent accept(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(matching, &accept);
  QApplication::processEvents();
  // processEvents alone does not deliver a deferred delete here, so it is sent explicitly before
  // checking that the window is gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w->findChild<QWidget*>("frmAutoLoadDis"), nullptr) << "the matching window is gone";
  EXPECT_EQ(r().Mode, "") << "the hand-marking mode is closed after the transfer";
  const auto texts = dialogs.texts();
  // Guards the step back by three from the end; the texts before these belong to earlier prompts.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Is the spectrum of Emission type?", "Continue for all orders?",
                                      "Leave procedure? Are you sure?"}));
  const auto stored = ReadOrderMarksFile(dcm, 1);
  ASSERT_TRUE(stored) << dialogs.transcript();
  ASSERT_EQ(stored.value().x.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line at 23 in the other spectrum must be stored near 30. Its wavelength, 5002.3, is taken
    // over unchanged, which is why y is compared exactly.
    EXPECT_NEAR(stored.value().x[i], lines[i] + 7.0, 0.1) << "mark " << i + 1;
    EXPECT_EQ(stored.value().y[i], y[i]);
  }
}

}  // namespace
}  // namespace telk::specbench
