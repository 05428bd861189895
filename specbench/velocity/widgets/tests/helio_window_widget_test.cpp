// The velocity-correction window offscreen: built over its logic, it shows the boxes, passes list clicks and
// buttons on, and marks itself open for the journal until it closes.
#include "specbench/velocity/widgets/helio_window_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/journal.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

TEST(HelioWindowWidget, ShowsTheLogicAndPassesActionsOn) {
  tt::ensure_qt_application("specbench_widget_tests");
  tt::ScratchDir dir;
  // The header declares 4 x 2 pixels of 32-bit floats, 32 bytes in all; the 2880 zero bytes are
  // one full FITS block holding them with padding.
  tt::write_file(dir / "s.fits", tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                             tt::value_card("NAXIS", "2"), tt::value_card("NAXIS1", "4"),
                                             tt::value_card("NAXIS2", "2"), "DATE-OBS= '2021-04-12T03:15:30'",
                                             "RA      = '13:25:11.579'", "DEC     = '-11:09:40.75'",
                                             "OBJECT  = 'Spica'"}) +
                                     std::string(2880, '\0'));
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  SpectrumRecord& r = records.record(slot);
  r.FilePath = (dir / "s.fits").string();
  // The length is measured from the file, so the file must be written and FilePath set first.
  r.HeaderBytes = FitsHeaderLength(r.FilePath);
  r.ObjectName = "Spica     ";
  platform::ScriptedDialogs dialogs;
  platform::Profile settings = platform::Profile::parse("", dir / "telk-fits.ini");
  HelioSharedState shared;
  HelioWindow logic(records, slot, settings, dialogs, shared);
  logic.load();
  {
    HelioWindowWidget w(logic);
    w.show();
    QApplication::processEvents();
    // The open window is found through this function, which must give null again once the widget
    // is gone.
    EXPECT_EQ(OpenHelioWindowWidget(), &w);
    EXPECT_EQ(w.box("txtYear")->text(), "2021");
    EXPECT_EQ(w.box("txtHour")->text(), "03");
    // The declination is -11:09:40.75, but the degree box holds 11 without the sign.
    EXPECT_EQ(w.box("txtDECdeg")->text(), "11");
    EXPECT_EQ(w.observatories()->count(), 16);
    EXPECT_EQ(w.observatories()->item(15)->text(), "Last entry");
    // Setting the current row does not emit itemClicked, so the signal is sent by hand to run the
    // click handler.
    w.observatories()->setCurrentRow(4);
    emit w.observatories()->itemClicked(w.observatories()->item(4));
    EXPECT_EQ(w.box("txtObservatory")->text(), "ESO-VLT2 (8m) Chile");
    w.box("txtSec")->setText("30");  // typed boxes are read before the action
    w.button("Calc")->click();
    EXPECT_TRUE(logic.CalculatePressed());
    // The report writes the date and time without leading zeros, 4 and 3h, while the hour box
    // keeps "03".
    EXPECT_TRUE(w.report()->toPlainText().startsWith("Input Data: \n2021/4/12 3h15m30s\n"));
    EXPECT_NE(w.box("txtVa")->text(), "0");
    // A journal row while the window is open.
    std::vector<std::string> row(20);
    // The row carries the date, time, right ascension and declination as packed text in these
    // columns: 20210413 must put 13 in the day box, and 01:02 must put 02 in the minutes box.
    row[1] = "20210413";
    row[7] = "01:02";
    row[12] = "132511";
    row[13] = "-110940";
    w.take_journal(*VelocityHandOverOf(row));
    EXPECT_EQ(w.box("txtDay")->text(), "13");
    EXPECT_EQ(w.box("txtMinutes")->text(), "02");
    // Although Calc was pressed before, Cancel must leave the shared result at kDialogResultNotSet
    // and clear the open flag.
    w.button("Cancel")->click();
    EXPECT_FALSE(shared.HelioCorrectionWindowOpen);
    EXPECT_EQ(shared.DialogResultValue, kDialogResultNotSet);
  }
  EXPECT_EQ(OpenHelioWindowWidget(), nullptr);
}

}  // namespace
}  // namespace telk::specbench
