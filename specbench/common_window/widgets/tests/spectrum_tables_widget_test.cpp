// The spectrum window's two tables offscreen: "All orders Wave Info..." of the dispersion workshop shows the
// per-order table of the spectrum; "Divisor Info..." shows the records of the spectrum's ".div" file, or names
// the file when it is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <QAction>
#include <QTableWidget>
#include <QTimer>

#include "specbench/backend/telluric_division.hpp"
#include "specbench/app/dataset_table_services.hpp"
#include "specbench/common_window/widgets/dataset_table_window.hpp"
#include "specbench/app/processing_services.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

class SpectrumTablesShown : public testing::ShownSpectrumWindow {
 protected:
  SpectrumWindowWidget* open() {
    AttachDatasetTableServices(*main_window, state, records);
    AttachProcessingServices(*main_window, records, state, settings, dialogs, dir / "telk-fits.ini");
    telk::testing::write_file(
        dir / "flat.fits",
        telk::testing::float_image(200, 1, [](int, int) { return 1.0f; },
                                   {telk::testing::value_card("CRVAL1", "6000."),
                                    telk::testing::value_card("CDELT1", "0.05"),
                                    telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'FLAT'"}));
    return open_file(dir / "flat.fits");
  }
  // Triggers the window's item and reads the modal table it shows (row count, the first data row's texts).
  struct Seen {
    bool shown = false;
    int rows = 0;
    std::string first_row;
    std::string cut;  // the texts their columns are too narrow for
  };
  Seen run_item(SpectrumWindowWidget* w, const char* item) {
    Seen seen;
    QTimer::singleShot(0, [&seen, item] {
      auto* table = dynamic_cast<DatasetTableWindow*>(QApplication::activeModalWidget());
      if (table == nullptr) return;
      seen.shown = true;
      QTableWidget* grid = table->grid();
      seen.rows = grid->rowCount();
      for (int c = 0; c < grid->columnCount() && grid->rowCount() > 0; ++c) {
        if (QTableWidgetItem* cell = grid->item(0, c)) seen.first_row += cell->text().toStdString() + "|";
      }
      for (int c = 0; c < grid->columnCount(); ++c) {
        QStringList texts;
        if (QTableWidgetItem* h = grid->horizontalHeaderItem(c)) texts << h->text();
        for (int r = 0; r < grid->rowCount(); ++r)
          if (QTableWidgetItem* cell = grid->item(r, c)) texts << cell->text();
        for (const QString& t : texts)
          if (grid->fontMetrics().horizontalAdvance(t) > grid->columnWidth(c)) seen.cut += t.toStdString() + "|";
      }
      table->grab().save(QString::fromStdString((telk::testing::build_dir() / (std::string(item) + ".png")).string()));
      table->reject();
    });
    QAction* a = w->findChild<QAction*>(item);
    EXPECT_NE(a, nullptr) << item;
    if (a != nullptr) {
      EXPECT_TRUE(a->isEnabled()) << item;
      a->trigger();
    }
    QApplication::processEvents();
    return seen;
  }
};

TEST_F(SpectrumTablesShown, WaveInfoAndDivisorInfoShowTheirTables) {
  SpectrumWindowWidget* w = open();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const Seen wave = run_item(w, "menuCurveAllWave");
  EXPECT_TRUE(wave.shown);
  EXPECT_EQ(wave.rows, 1);  // the one order (the titles are the grid's header)
  EXPECT_NE(wave.first_row.find("6000"), std::string::npos) << wave.first_row;
  EXPECT_EQ(wave.cut, "");  // every number and title whole

  // Without a ".div" file the item names the file it looked for.
  dialogs.clear();
  const Seen none = run_item(w, "menuCurveDivisorInfo");
  EXPECT_FALSE(none.shown);
  const std::filesystem::path div = DivisorRecordPath((dir / "flat.fits").string());
  ASSERT_FALSE(dialogs.texts().empty());
  EXPECT_NE(dialogs.texts().back().find(div.filename().string()), std::string::npos) << dialogs.transcript();

  // One 272-byte record per order (ratio, shift, divisor name): the table shows the order's row.
  std::string record;
  for (double v : {1.25, -0.5}) {
    char b[8];
    std::memcpy(b, &v, 8);  // little-endian on the machines the suite builds for
    record.append(b, 8);
  }
  std::string name = "vega.fits";
  name.resize(256, '\0');
  telk::testing::write_file(div, record + name);
  const Seen records_seen = run_item(w, "menuCurveDivisorInfo");
  EXPECT_TRUE(records_seen.shown) << dialogs.transcript();
  EXPECT_EQ(records_seen.rows, 1);
  EXPECT_EQ(records_seen.first_row.rfind("1|vega.fits|", 0), 0u) << records_seen.first_row;
}

}  // namespace
}  // namespace telk::specbench
