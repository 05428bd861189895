// The chunk cross-correlation window offscreen: it shows the pairing and the mask, runs a small group on its worker
// thread to the scatter plot, keeps the settings on Close; and the toolbar's CCFchunks opens it only for an even
// group of at least four files.
#include "specbench/velocity/widgets/chunk_window_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/velocity/tests/chunk_group_files.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// Both arrays are indexed by spectrum, s1 first and then s2. The run reports differences against
// s1, so the expected results are 6.0 - 0.0 = 6.0 for the star and 0.5 - 0.0 = 0.5 for the drift.
constexpr double kVelocity[2] = {0.0, 6.0};
constexpr double kDrift[2] = {0.0, 0.5};

TEST(ChunkWindowWidget, RunsASmallGroupToTheScatterPlot) {
  tt::ensure_qt_application("specbench_widget_tests");
  tt::ScratchDir dir;
  chunk_test::WriteSmallChunkGroup(dir.path(), kVelocity, kDrift);
  GroupFileTable table;
  // The files go in out of order on purpose: s1 is followed by s2 and not by its lamp, yet row 0
  // of the pairing grid must show s1 beside s1_ThAr.
  for (const char* name : {"s2_ThAr.fits", "s1.fits", "s2.fits", "s1_ThAr.fits"})
    table.append(chunk_test::group_row(dir / name));
  platform::ScriptedDialogs dialogs;
  ChunkWindow logic(table, dialogs, dir / "telk-fits.ini");
  logic.load();
  {
    // The widget works on `logic`, which is declared outside this block and so outlives it. The
    // block ends before the settings file is read back.
    ChunkWindowWidget w(logic);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "CCF of group of files");
    ASSERT_EQ(w.pairing_grid()->rowCount(), 2);
    EXPECT_EQ(w.pairing_grid()->item(0, 1)->text(), "s1");
    EXPECT_EQ(w.pairing_grid()->item(0, 2)->text(), "s1_ThAr");
    EXPECT_EQ(w.pairing_grid()->item(0, 3)->text(), "x");
    EXPECT_EQ(w.mask_grid()->rowCount(), 4);
    // Grid rows count from 0, so row 2 is chunk 3 of the mask.
    EXPECT_EQ(w.mask_grid()->item(2, 1)->text(), "5102");
    EXPECT_TRUE(w.check("Check2")->isChecked());
    // This box is the one read back at the end: unchecked here, it must be stored as WriteCCFTAB
    // "0".
    w.check("Check1")->setChecked(false);        // no CCF tables
    w.check("Check5")->setChecked(false);        // lamp lines are no spikes
    w.check("Check3")->setChecked(false);
    w.check("Check7")->setChecked(false);
    w.check("Check6")->setChecked(false);
    w.check("Check8")->setChecked(false);
    w.check("Check9")->setChecked(false);
    w.button("Start")->click();
    // The click only starts the run and returns, so the window must report itself as running at
    // once.
    EXPECT_TRUE(w.running());
    EXPECT_FALSE(w.close());  // no close while the run is in progress
    // With the clock a run that never finishes ends in the failed assertion after the loop and not
    // in an endless test.
    QElapsedTimer clock;
    clock.start();
    // Until the run ends (at most five minutes, against a hang).
    while (w.running() && clock.elapsed() < 300000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_FALSE(w.running());
    // The text is streamed only when the expectation fails, that is when the list holds a message,
    // so front() is never called on an empty list.
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
    // Two pairs give one result, because s1 serves as the reference and only s2 is measured
    // against it. The size is asserted since element 0 is read next.
    ASSERT_EQ(logic.results().size(), 1u);
    EXPECT_NEAR(logic.results()[0].table[11], kVelocity[1] - kVelocity[0], 0.1);
    EXPECT_NEAR(logic.results()[0].table[9], kDrift[1] - kDrift[0], 0.1);
    EXPECT_TRUE(w.plot_frame()->isVisible());
    EXPECT_FALSE(w.picture()->pixmap().isNull());
    // Row 1 is s2, the measured pair; its column 4 must show the same count of clean chunks as the
    // result holds.
    EXPECT_EQ(w.pairing_grid()->item(1, 4)->text().toStdString(),
              std::to_string(logic.results()[0].spectrum.clean_chunks.size()));
    EXPECT_NE(w.report_box()->toPlainText().toStdString().find("        Star  900 s2"), std::string::npos);
    EXPECT_EQ(w.mask_grid()->item(2, 3)->text(), "2");  // the reference order of chunk 3
    EXPECT_TRUE(std::filesystem::exists(dir / "rez_vs_s1" / "summary-group.txt"));
    w.button("ok")->click();
    EXPECT_TRUE(w.button("Show Plot")->isVisible());
    // The same window that refused to close during the run must accept it now that the run has
    // ended.
    w.button("Close")->click();
    EXPECT_FALSE(w.isVisible());
  }
  // The profile is loaded anew from disk, so these values pass only if the window really wrote
  // them to the file.
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("CCFchunks", "WriteCCFTAB"), "0");
  EXPECT_EQ(ini.get("CCFchunks", "MaskFile"), (dir / "group.ccfm").string());
}

// CCFchunks: 3 files give the "At least 4" message, 5 the pairing message, 4 the window.
TEST(ChunkWindowWidget, ToolbarCountsThePickedFiles) {
  tt::ensure_qt_application("specbench_widget_tests");
  tt::ScratchDir dir;
  chunk_test::WriteSmallChunkGroup(dir.path(), kVelocity, kDrift);
  // `messages` is the full list of dialog texts expected, in order, and `window` tells whether the
  // chunk window must open.
  struct Case {
    std::vector<const char*> files;
    std::vector<std::string> messages;
    bool window;
  } cases[] = {
      {{"s1.fits", "s1_ThAr.fits", "s2.fits"}, {"ERROR: At least 4 spectra needed (including ThAr)."}, false},
      {{"s1.fits", "s1_ThAr.fits", "s2.fits", "s2_ThAr.fits", "x.fits"},
       {"ERROR: All spectra must be paired with corresponding ThAr. \r\nExample: \r\n     spectrum.fits "
        "spectrum_ThAr.fits"},
       false},
      {{"s1.fits", "s1_ThAr.fits", "s2.fits", "s2_ThAr.fits"}, {}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    // Each case gets a folder of its own, because the picker below selects everything it lists;
    // leftovers of another case would change the count.
    const std::filesystem::path folder = dir / ("g" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    for (const char* f : c.files) {
      // x.fits is not among the group's files, so s1.fits is copied under that name to make a
      // fifth spectrum without a lamp.
      const std::filesystem::path from = dir / (std::string(f) == "x.fits" ? "s1.fits" : f);
      std::filesystem::copy_file(from, folder / f);
    }
    tt::write_file(dir / "telk-fits.ini", "[Windowing]\r\nCCFchuncksDefaultDir=" + folder.string() + "\r\n");
    platform::ScriptedDialogs dialogs;
    SpectrumSettings settings;
    ProgramState state;
    state.LogPath = dir / "telk-fits.log";
    SpectrumSlots records;
    TelkFitsMainWindow window(dialogs, settings, dir / "telk-fits.ini");
    window.attach(state, records);
    window.show();
    auto* toolbar = window.findChild<QToolBar*>("Toolbar1");
    ASSERT_NE(toolbar, nullptr);
    // findChild sees only actions that are children of the toolbar. One that was merely added to
    // it has another parent, and the loop over actions() finds that one.
    auto* chunks = toolbar->findChild<QAction*>("CCFchunks");
    if (chunks == nullptr)
      for (QAction* a : toolbar->actions())
        if (a->objectName() == "CCFchunks") chunks = a;
    ASSERT_NE(chunks, nullptr);
    // -1 stays when the chunk window never opens; four files make two pairs and so 2 rows.
    int pairing_rows = -1;
    bool busy_while_open = false;
    // trigger() does not return while a modal window is open, so the windows have to be worked
    // from a timer that fires inside their event loops.
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // Between the picker and the next window there may be no visible modal widget; this tick is
      // then skipped and a later one tries again.
      if (!modal || !modal->isVisible()) return;
      if (auto* picker = dynamic_cast<GroupPickerWidget*>(modal)) {
        picker->folder_list()->selectAll();
        picker->add_button()->click();
        picker->ok_button()->click();
      } else if (auto* w = dynamic_cast<ChunkWindowWidget*>(modal)) {
        pairing_rows = w->pairing_grid()->rowCount();
        // The flag is sampled while the window is open, and the check after trigger() makes sure
        // it was cleared again.
        busy_while_open = state.ModalBusyFlag;
        w->button("Close")->click();
      }
    });
    timer->start(10);
    chunks->trigger();
    timer->stop();
    EXPECT_EQ(dialogs.texts(), c.messages);
    EXPECT_EQ(pairing_rows, c.window ? 2 : -1);
    EXPECT_EQ(busy_while_open, c.window);
    EXPECT_FALSE(state.ModalBusyFlag);
  }
}

}  // namespace
}  // namespace telk::specbench
