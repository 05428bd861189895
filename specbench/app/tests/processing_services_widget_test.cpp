// Offscreen smoke tests of the processing procedures joined to a real main window: the cleaning tool in "CLEAN",
// Curve commands from the window's menu, the CCF mask's text window, and the polarimetry windows.
#include "specbench/app/processing_services.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/processing/widgets/cleaning_window_widget.hpp"
#include "specbench/app/line_list_chooser_services.hpp"
#include "specbench/processing/widgets/polarimetry_window_widgets.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Shared fixture: a main window wired to one set of records, settings and scripted dialogs. A test
// opens a spectrum through the window, drives a menu action, mode or tool, then checks the same
// records the window works on. Dialog answers have to be queued before the action that raises the
// dialog, because the action does not return until it has been answered.
class ProcessingShown : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    // A dialog that a test did not script fails that test with the dialog's text, so an unexpected
    // question cannot go unnoticed.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    main().attach(state, records);
    AttachProcessingServices(main(), records, state, settings, dialogs, dir / "telk-fits.ini");
    AttachLineListChooserServices(main(), dir / "telk-fits.ini");
    main().resize(1200, 900);
    main().show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Closing the windows may raise questions that no test has scripted. Silent mode, a default of
    // No and an empty handler let the teardown finish without turning such questions into
    // failures.
    settings.SilentMode = true;
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    dialogs.set_default_answer(platform::Answer::No);
    main().mdi()->closeAllSubWindows();
    QApplication::processEvents();
  }
  // A two-order spectrum of 150 pixels opened as the command line opens one.
  int16_t open(const std::string& name) {
    // 300 values are 150 pixels for each of two orders. The ramp restarts with i % 150, so both
    // orders run from about 1000 to about 1150, with a sine ripple of at most 4 on top.
    std::vector<float> values(300);
    // A ramp with a little deterministic noise.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(1000 + (i % 150) + 4 * std::sin(i * 2.7));
    // Pixel p lies at 5000 + 0.05 * (p - 1), so the spectrum covers 5000 to 5007.45. The
    // wavelengths used in the line lists and masks below fall inside that range.
    const std::string cards = fixtures::Card("CRVAL1", "5000.") + fixtures::Card("CDELT1", "0.05") +
                              fixtures::Card("CRPIX1", "1.");
    fixtures::WriteFloatFits(dir / name, 150, 2, values, -32, cards);
    return open_existing(name);
  }
  // A spectrum file already written, opened as the command line opens one.
  int16_t open_existing(const std::string& name) {
    return testing::OpenAsCommandLine(main(), state, settings, records, dialogs, dir / name,
                                      [] { QApplication::processEvents(); });
  }
  // Members are destroyed in reverse order, so main_window goes first, while the records,
  // settings, state, dialogs and scratch folder it was given still exist. Keep it declared after
  // them.
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  // Held by pointer because a widget needs the QApplication, which SetUp creates first. A direct
  // member would be constructed before SetUp runs.
  std::unique_ptr<TelkFitsMainWindow> main_window;
  TelkFitsMainWindow& main() { return *main_window; }
};

// Entering the mode opens the tool, Command1 cleans a planted spike, and Command2 ends the mode
// and removes the tool.
TEST_F(ProcessingShown, CleaningToolRunsAndEndsTheMode) {
  const int16_t slot = open("a.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->logic().modes().enter("CLEAN"));
  QApplication::processEvents();
  auto* tool = main().findChild<CleaningWindowWidget*>("FormClean");
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->isVisible());
  EXPECT_TRUE(tool->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(tool->windowFlags() & Qt::Tool);
  EXPECT_EQ(tool->findChild<QLineEdit*>("Text1")->text(), "21");
  EXPECT_FALSE(tool->findChild<QCheckBox*>("Check7")->isEnabled());
  // Flux takes the pixel and the order, both counted from 1. The ramp gives about 1069 at pixel
  // 70, so 9000 stands out by a factor of eight. A result below 2000 shows that the spike was
  // replaced, without fixing the exact value the cleaning puts there.
  records.record(slot).Flux(70, 1) = 9000.0f;
  tool->findChild<QPushButton*>("Command1")->click();
  EXPECT_LT(records.record(slot).Flux(70, 1), 2000.0f);
  EXPECT_EQ(records.record(slot).SavedFlags[1], 0);
  EXPECT_NE(telk::testing::read_file(dir / "telk-fits.ini").find("[FormClean]"), std::string::npos);
  tool->findChild<QPushButton*>("Command2")->click();  // End
  QApplication::processEvents();
  // processEvents does not carry out deleteLater requests made outside a running event loop, so
  // they are delivered explicitly here. Without this the findChild below could still find a tool
  // that is closed but not yet deleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(records.record(slot).Mode, "");
  EXPECT_EQ(main().findChild<CleaningWindowWidget*>("FormClean"), nullptr);
}

TEST_F(ProcessingShown, CurveCommandsFromTheMenu) {
  const int16_t slot = open("b.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  for (const char* item : {"menuCurveOverAll", "MenuCurveMultConstant", "menuCurvePolarMeasure",
                           "menuCurveRemoveTeLinQUICK", "popupLinesMaskLineWidth"}) {
    // Checked up front because triggering a disabled action does nothing, and the later checks
    // would then fail without showing why.
    ASSERT_NE(w->action(item), nullptr) << item;
    EXPECT_TRUE(w->action(item)->isEnabled()) << item;
  }
  // Both ends are read before the command reverses the order. They differ clearly (1000 against
  // about 1149.7), so the swapped values checked below cannot match by chance.
  const float first = records.record(slot).Flux(1, 1), last = records.record(slot).Flux(150, 1);
  dialogs.answer(platform::Answer::No);  // not to disk
  dialogs.answer(platform::Answer::No);  // nor the scale
  w->action("menuCurveOverAll")->trigger();
  EXPECT_EQ(records.record(slot).Flux(1, 1), last);
  EXPECT_EQ(records.record(slot).Flux(150, 1), first);
  dialogs.answer_text("2");
  w->action("MenuCurveMultConstant")->trigger();
  // Pixel 1 already holds the former last value after the reversal, so doubling gives 2 * last,
  // about 2299.4, and not 2 * first. This check depends on the commands running in this sequence.
  EXPECT_EQ(records.record(slot).Flux(1, 1), 2 * last);
  dialogs.answer(platform::Answer::OK);
  // Only one spectrum is open, so the command stops at its minimum of four and reports it in the
  // dialog answered above.
  w->action("menuCurvePolarMeasure")->trigger();
  EXPECT_EQ(dialogs.texts().back(), "ERROR: At least 4 spectra should be loaded");
  dialogs.answer(platform::Answer::OK);
  w->action("popupLinesMaskLineWidth")->trigger();
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // width that follows open.
  EXPECT_EQ(dialogs.texts().back().rfind("Total Line width set to ", 0), 0u) << dialogs.texts().back();
  EXPECT_GT(settings.LineMaskWidthKMS, 255);
}

// "Make EW list (Takeda)" (Shift+F7, in "Masks && etc") without a Takeda list: the list chooser opens on the Takeda
// folder with the *.tki pattern; the chosen list loads and the text window shows the spectrum's .obs list. Cancel
// in the chooser of "Load Identification" leaves the record's list as it was.
TEST_F(ProcessingShown, TakedaEwListChoosesItsListAndShowsTheObsFile) {
  std::filesystem::create_directories(dir / "lists");
  // The list is read by column, so the fields are written over an 80-character blank line. Each
  // replacement is as long as the text it replaces: 5 characters from index 1 and 8 from index 7.
  // The line therefore keeps its length and the wavelength its place.
  std::string line(80, ' ');
  line.replace(1, 5, "26.00");
  line.replace(7, 8, "5003.000");
  telk::testing::write_file(dir / "lists" / "fe.tki", "header\n" + line + "\n");
  // This file does not match *.tki and must not appear among the files offered by the chooser.
  telk::testing::write_file(dir / "lists" / "other.lin", "x");
  // Written after the fixture attached the chooser services, so the test also relies on the folder
  // being looked up when the chooser opens and not when it is attached.
  platform::write_profile_string(dir / "telk-fits.ini", "Path", "DefaultTakedaDir", (dir / "lists").string() + "/");
  telk::testing::write_file(dir / "t.obs", "earlier record\r\n");
  const int16_t slot = open("t.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  QAction* item = w->action("menuCurveTakedaEWlist");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "Make EW list (Takeda)");
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F7));
  // The action's parent is the menu it belongs to. The doubled ampersand in the title is Qt's
  // escape for a literal one, and title() returns it unreduced.
  auto* masks = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(masks, nullptr);
  EXPECT_EQ(masks->title().toStdString(), "Masks && etc");
  ASSERT_TRUE(item->isEnabled());

  std::string title, pattern;
  std::vector<std::string> files;
  // The chooser is modal, so trigger() blocks until it closes. The timer is set beforehand and
  // fires inside the chooser's own event loop, where the lambda can inspect and close it. The
  // findings go into locals and are checked after trigger() returns.
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr || chooser->objectName() != "frmLoadLin") {
      ADD_FAILURE() << "no list chooser";
      return;
    }
    title = chooser->windowTitle().toStdString();
    pattern = chooser->findChild<QLineEdit*>()->text().toStdString();
    QListWidget* list = chooser->findChildren<QListWidget*>().at(0);
    for (int i = 0; i < list->count(); ++i) files.push_back(list->item(i)->text().toStdString());
    // Selecting an item from code does not emit itemClicked, so the signal is emitted by hand to
    // reach whatever the chooser does on a real click.
    if (list->count() > 0) emit list->itemClicked(list->item(0));
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  item->trigger();
  QApplication::processEvents();
  EXPECT_EQ(title, "Select a TKI file to load");
  EXPECT_EQ(pattern, "*.tki");
  EXPECT_EQ(files, (std::vector<std::string>{"fe.tki"}));
  SpectrumRecord& r = records.record(slot);
  EXPECT_EQ(r.LineListFile, (dir / "lists" / "fe.tki").string());
  EXPECT_EQ(r.LineListType, "TAKEDA");
  EXPECT_EQ(r.ListWavelengths, (std::vector<double>{5003.0}));
  EXPECT_EQ(r.Mode, "MAKETAKEDAMASK");
  TextWindowWidget* text = nullptr;
  for (TextWindowWidget* t : main().findChildren<TextWindowWidget*>())
    if (t->windowTitle().toStdString() == (dir / "t.obs").string()) text = t;
  ASSERT_NE(text, nullptr);
  // The file ends its line with CR LF, while the editor's plain text uses a single newline.
  EXPECT_EQ(text->editor()->toPlainText().toStdString(), "earlier record\n");
  w->logic().modes().menuClose_Click();
  QApplication::processEvents();

  // Help's "Load Identification" with the chooser cancelled: the list stays the one loaded.
  QAction* load = w->action("LoadIdentification");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->isEnabled());
  // Records that the chooser really opened. Without it, the unchanged list at the end would also
  // pass if the command had done nothing.
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    shown = chooser != nullptr && chooser->objectName() == "frmLoadLin";
    if (chooser) chooser->reject();
  });
  dialogs.set_default_answer(platform::Answer::OK);
  load->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(r.LineListFile, (dir / "lists" / "fe.tki").string());
}

TEST_F(ProcessingShown, CcfMaskModeShowsTheSortedFile) {
  // The mask shares the spectrum's base name, and its ranges are written in descending order, so
  // the ascending text expected below can only come from sorting.
  telk::testing::write_file(dir / "c.ccfm", "TELK CCF CHUNKS\r\n5003 5004\r\n5001 5002\r\n");
  const int16_t slot = open("c.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->logic().modes().enter("MAKECCFMASK"));
  QApplication::processEvents();
  EXPECT_EQ(records.record(slot).MaskEntryCount, 2);
  QTextEdit* shown = nullptr;
  for (QTextEdit* e : main().findChildren<QTextEdit*>()) {
    if (e->toPlainText().startsWith("TELK CCF CHUNKS")) shown = e;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->toPlainText().toStdString(), "TELK CCF CHUNKS\n5001 5002\n5003 5004\n");
}

TEST_F(ProcessingShown, SimpleMaskRecordsTheGaussianFit) {
  // One order with an absorption line centred at pixel 15.25 (5000.7125 A): the window's Gaussian fit over pixels
  // 5..26 adds its centre to the mask and its line to the mask's text window.
  std::vector<float> values(300, 1000.0f);
  for (int p = 1; p <= 150; ++p)
    values[static_cast<size_t>(p - 1)] = static_cast<float>(1000.0 - 500.0 * std::exp(-0.5 * std::pow((p - 15.25) / 2.0, 2)));
  fixtures::WriteFloatFits(dir / "m.fits", 150, 2, values, -32,
                           fixtures::Card("CRVAL1", "5000.") + fixtures::Card("CDELT1", "0.05") +
                               fixtures::Card("CRPIX1", "1."));
  const int16_t slot = open_existing("m.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->logic().modes().enter("MAKESIMPLEMASK"));
  QApplication::processEvents();
  ASSERT_TRUE(w->logic().input().actions.fit_gauss_profile);
  // The centre must come from the fit to pass: the middle of 5..26 is pixel 15.5 (5000.725) and
  // the deepest pixel is 15 (5000.70), each 0.0125 away from 5000.7125 and far outside the
  // tolerance of 0.001.
  w->logic().input().actions.fit_gauss_profile(5, 26);
  ASSERT_EQ(records.record(slot).MaskEntryCount, 1);
  EXPECT_NEAR(records.record(slot).MaskLambda1[1], 5000.7125, 1e-3);
  bool shown = false;
  for (QTextEdit* e : main().findChildren<QTextEdit*>()) shown |= e->toPlainText().startsWith("5000.71");
  EXPECT_TRUE(shown);
}

TEST_F(ProcessingShown, MeasurementWindowCalculatesIntoItsBox) {
  // These slots carry only file names and belong to this test, not to the main window. They and
  // the shared data are declared before the windows that use them, so they outlive those windows.
  SpectrumSlots four;
  for (const char* f : {"/d/1.fits", "/d/2.fits", "/d/3.fits", "/d/4.fits"}) {
    const int16_t s = four.append_slot();
    four.record(s).FilePath = f;
  }
  PolarimetryShared shared;
  PolarimetryWindowWidget measure(PolarimetryKind::Measure, four, shared, dialogs);
  EXPECT_EQ(measure.mask_label()->text().toStdString(), kNoMaskCaption);
  dialogs.answer(platform::Answer::OK);
  measure.calculate();
  EXPECT_EQ(dialogs.texts().back(), "ERROR: Mask File is not set");
  // The file is never created. Choosing it still sets the label, and its absence is reported only
  // when calculating.
  dialogs.answer_path(dir / "none.pol");
  measure.choose_mask();
  EXPECT_EQ(measure.mask_label()->text().toStdString(), (dir / "none.pol").string());
  dialogs.answer(platform::Answer::OK);
  measure.calculate();
  EXPECT_EQ(dialogs.texts().back(), "Mask file " + (dir / "none.pol").string() + " not found");
  PolarimetryWindowWidget linear(PolarimetryKind::Linear, four, shared, dialogs);
  EXPECT_EQ(linear.findChildren<QComboBox*>().size(), 8);
  dialogs.answer_path(dir / "lin.p20");
  linear.save_project();
  EXPECT_EQ(platform::read_profile_string(dir / "lin.p20", "100_files_Project", "Items"), "8");
  // Eight items are filled from four spectra by starting over after the fourth: item 6 is (6 - 1)
  // % 4 = 1 counted from zero, the second file.
  EXPECT_EQ(platform::read_profile_string(dir / "lin.p20", "Item6", "File"), "/d/2.fits");
}

// Save Results named over an existing spectrum: the results replace the spectrum through the pair's write path, and
// an FDS file the spectrum names beside it is kept aside whole (star.fds.old), not left beside a text file; a spectrum
// naming no FDS file, or an FDS file that is not there, keeps nothing aside.
TEST_F(ProcessingShown, MeasurementResultsOverASpectrumKeepItsFdsFileAside) {
  int n = 0;
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    // Each case gets its own folder, so a file kept aside in one cannot satisfy or disturb the
    // checks of the next.
    const std::filesystem::path folder = dir / ("case" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    const telk::testing::SpectrumNamingFds star(folder, c);
    SpectrumSlots four;
    PolarimetryShared shared;
    PolarimetryWindowWidget measure(PolarimetryKind::Measure, four, shared, dialogs);
    // The text is put in directly, so saving is tested without a mask or a calculation.
    measure.results()->setPlainText("Bz = 12 G");
    dialogs.answer_path(star.spectrum());
    measure.save_results();
    EXPECT_EQ(telk::testing::read_file(star.spectrum()), "Bz = 12 G");
    star.expect_kept_aside("text file");
  }
}

// The Common window's "prepare Project" items: disabled without a spectrum window; with one, the circular project
// window opens modally (busy flag up meanwhile) and saves its project of the chosen beams.
TEST_F(ProcessingShown, CommonWindowPreparesPolarimetryProjects) {
  main().open_first_common_window();
  QApplication::processEvents();
  CommonWindowWidget* common = main().common_windows().widget(1);
  ASSERT_NE(common, nullptr);
  // The items are refreshed before each pair of checks, so they reflect the number of spectrum
  // windows open at that moment: none here, two further down.
  common->enable_polarimetry_items();
  EXPECT_FALSE(common->action("menuPrepareCircular")->isEnabled());
  EXPECT_FALSE(common->action("menuPrepareLinear")->isEnabled());
  ASSERT_GT(open("a.fits"), 0);
  ASSERT_GT(open("b.fits"), 0);
  common->enable_polarimetry_items();
  ASSERT_TRUE(common->action("menuPrepareCircular")->isEnabled());
  EXPECT_TRUE(common->action("menuPrepareLinear")->isEnabled());
  for (const bool linear : {false, true}) {
    SCOPED_TRACE(linear);
    const std::filesystem::path project = dir / (linear ? "lin.p20" : "circ.p20");
    std::string caption;
    int combos = 0;
    bool busy = false;
    // Runs inside the project window's modal loop, the only time the busy flag can be seen set.
    // The path is queued just before saving, and reject() ends the loop so that trigger() returns.
    QTimer::singleShot(0, [&] {
      auto* window = dynamic_cast<PolarimetryWindowWidget*>(QApplication::activeModalWidget());
      if (window == nullptr) {
        ADD_FAILURE() << "no modal project window";
        return;
      }
      caption = window->windowTitle().toStdString();
      combos = static_cast<int>(window->findChildren<QComboBox*>().size());
      busy = state.ModalBusyFlag;
      dialogs.answer_path(project);
      window->save_project();
      window->reject();
    });
    common->action(linear ? "menuPrepareLinear" : "menuPrepareCircular")->trigger();
    EXPECT_EQ(caption, linear ? "Arrange a Project files for Measurements of Linear Polarization"
                              : "Arrange a Project files for Measurements of Circular Polarization");
    EXPECT_EQ(combos, linear ? 8 : 4);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(state.ModalBusyFlag);
    ASSERT_TRUE(std::filesystem::exists(project)) << dialogs.transcript();
    // Beams wrap over the two spectra: a, b, a, b ...
    EXPECT_EQ(platform::read_profile_string(project, "Item2", "File"), (dir / "b.fits").string());
    // With two spectra, item 3 is (3 - 1) % 2 = 0 counted from zero, which is the first file
    // again.
    EXPECT_EQ(platform::read_profile_string(project, "Item3", "File"), (dir / "a.fits").string());
  }
  // The linear project lists the open Common window too.
  EXPECT_EQ(platform::read_profile_string(dir / "lin.p20", "100_files_Project", "Common_Windows"), "1");
  EXPECT_FALSE(platform::read_profile_string(dir / "lin.p20", "CommonWin1", "Caption").empty());
}

}  // namespace
}  // namespace telk::specbench
