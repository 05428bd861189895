// The wavelength corrections window, the template builder and the template width window offscreen: their
// controls show the logic and pass the user's actions on.
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

TEST(VelocityToolWidgets, WaveShiftsRowsReachTheLogic) {
  tt::ensure_qt_application("specbench_widget_tests");
  tt::ScratchDir dir;
  std::string bytes = tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                  tt::value_card("NAXIS", "2"), tt::value_card("NAXIS1", "4"),
                                  tt::value_card("NAXIS2", "1"), "TELK-INS-SHIFT= 1.5"});
  // Four 32-bit pixels need 16 bytes; the zeros fill one whole 2880-byte FITS block.
  bytes += std::string(2880, '\0');
  tt::write_file(dir / "s.fits", bytes);
  SpectrumSlots records;
  records.append_slot();
  int16_t slot = -1;
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, dir / "s.fits", SpectrumLoadContext{}));
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});
  WaveShiftsWindow logic(records, slot, dialogs, [] { return 2.5; });
  logic.load();
  WaveShiftsWidget w(logic);
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.value_box(3)->text(), "0");
  // A click on "set" goes straight to the logic, without the text boxes being read.
  w.set_button(1)->click();
  EXPECT_EQ(logic.chosen(), 1);
  // These texts sit only in the widgets until "Apply" copies all rows into the logic. Row 2 is the
  // chosen one by then, so its value 4 and its note end up in the record.
  w.value_box(2)->setText("4");
  w.note_box(2)->setText("typed");
  w.set_button(2)->click();
  w.apply_button()->click();
  EXPECT_EQ(records.record(slot).StoredRvShift, 4);
  EXPECT_EQ(records.record(slot).RefRvShift, "typed");
}

TEST(VelocityToolWidgets, TemplateBuilderAndWidthWindow) {
  tt::ensure_qt_application("specbench_widget_tests");
  tt::ScratchDir dir;
  tt::write_file(dir / "l.lin", "5005.0 Fe I\n");
  CommonWindowRecord window;
  window.LabelFile = (dir / "l.lin").string();
  window.ViewXMin = 5000;
  window.ViewXMax = 5010;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  RvTemplateBuilder builder(window, settings, dir / "telk-fits.ini", dialogs, dir.path(), {});
  builder.load();
  {
    RvTemplateWidget w(builder);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.box(4)->text(), "5000");
    // The end box starts one above the window's upper limit: 5010 gives 5011, while the start box
    // takes the lower limit 5000 as it is.
    EXPECT_EQ(w.box(5)->text(), "5011");
    w.button("load")->click();
    EXPECT_EQ(w.table()->rowCount(), 1);
    EXPECT_EQ(w.table()->item(0, 5)->text().left(4), "Fe I");
    w.box(3)->setText("0.5");
    // The answer is queued before the click because the click runs create() to its end before it
    // returns.
    dialogs.answer_text("T");
    w.button("Create")->click();
    ASSERT_EQ(window.Datasets.size(), 1u);
    EXPECT_EQ(window.dataset(1).PointCount, 23);
  }

  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  records.record(slot).TemplateFwhm = 0.5;
  platform::Profile profile;
  // Counts the runs of the callback from load() to the end of the test, which come to two in all.
  int calls = 0;
  CcfFwhmWindow logic(
      records, slot, dialogs, profile, [&](SpectrumSlots&, int16_t) { ++calls; },
      [] { return CcfPlotArrays{{1, 2, 3}, {1, 0.5, 1}, {1, 0.6, 1}, false}; });
  logic.load();
  CcfFwhmWidget w(logic);
  w.show();
  QApplication::processEvents();
  // The logic writes numbers below one without the leading zero, so 0.5 reads ".5".
  EXPECT_EQ(w.width_box()->text(), ".5");
  EXPECT_FALSE(w.plot()->pixmap().isNull());
  w.width_box()->setText("0.9");
  // The typed width reaches the record only through this button; setText alone changes nothing
  // there.
  w.button("Modify Profile")->click();
  EXPECT_EQ(records.record(slot).TemplateFwhm, 0.9);
  // Restore goes back to the width the window was loaded with, 0.5, and not to the 0.9 just
  // stored.
  w.button("Restore")->click();
  EXPECT_EQ(w.width_box()->text(), ".5");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace telk::specbench
