// Storing a measurement in the EW database grid: the store cases as whole grids (new row, overwrite with its
// restore texts, an OBJECT with "_" matching a blank, a triple inserted between two others, no list line), the
// profile files beside the spectrum, a profile that cannot be written, and a confirmed measurement entering the grid
// between its report line and its result record.
#include "specbench/backend/ew_database_grid.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/gui/canvas.hpp"
#include "specbench/backend/ew_measurement.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// The grid as text: one line per row, cells joined by "|".
std::string dump(const EwDatabaseGrid& g) {
  std::ostringstream s;
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) s << (c ? "|" : "") << g.text(r, c);
    s << "\n";
  }
  return s.str();
}

// A grid filled from text lines as dump() writes them (the title row first).
EwDatabaseGrid grid_of(const std::vector<std::string>& rows) {
  EwDatabaseGrid g;
  std::vector<std::vector<std::string>> cells;
  for (const std::string& line : rows) {
    std::vector<std::string> row;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '|')) row.push_back(cell);
    if (!line.empty() && line.back() == '|') row.push_back("");
    cells.push_back(row);
  }
  g.add_columns(static_cast<int>(cells[0].size()) - g.cols());
  for (std::size_t r = 1; r < cells.size(); ++r) g.add_row();
  for (std::size_t r = 0; r < cells.size(); ++r)
    for (std::size_t c = 0; c < cells[r].size(); ++c) g.set_text(static_cast<int>(r), static_cast<int>(c), cells[r][c]);
  g.visible = true;
  return g;
}

SpectrumRecord measured(const std::string& folder) {
  SpectrumRecord r;
  r.ObjectName = "hd_12345  ";
  r.FilePath = folder + "/n1.x/Star.fits";
  r.JdObs = 2460000.25;
  r.DateObs = 20261213;
  r.TimeObs = "23:01:05";
  r.CurrentListWavelength = 5000.1228f;  // 5000.123 after rounding
  r.CurrentListName = "Fe 1";
  r.LineListFile = "/data/lines.lst";
  r.SignalToNoise = 100.04f;
  return r;
}

std::tm clock_2026_12_13() { return telk::testing::calendar_time(2026, 12, 13, 23, 1, 5); }

TEST(EwDatabaseGrid, StoreCases) {
  const std::string head = "N|OBJECT|File|Date|Time|MJD|Path";
  const std::string path = "/data/n1.x/Star.fits";
  const std::string old_path = "/DATA/N1.X/STAR.FITS";  // a row an earlier version stored upper-cased
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::function<void(SpectrumRecord&)> change;
    std::string after;
    int row, column;
    std::string status;
    int restore_row;
    std::string restored;  // the overwritten texts, "ew|error|snr"
  };
  const std::vector<Case> cases{
      {"new row in an empty database: the file name and the path as they are",
       {head}, nullptr,
       head + "|5000.123|Fe 1|s/n\n1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path +
           "|123.40|5.60|100.0\n",
       1, 7, "123.40+/-5.60 SNR=100.0", 0, ""},
      {"overwrite: the OBJECT's \"_\" matches a blank, letter case and MJD to 1e-8",
       {head + "|5000.123|Fe 1|s/n",
        "1|Hd 12345 |STAR.FITS|20261213|23:01:05|59999.75000000|" + old_path + "|1.00|2.00|3.0"},
       nullptr,
       head + "|5000.123|Fe 1|s/n\n1|Hd 12345 |STAR.FITS|20261213|23:01:05|59999.75000000|" + old_path +
           "|123.40|5.60|100.0\n",
       1, 7, "123.40 (1.00) +/- 5.60 (2.00) SNR: 100.0 (3.0)", 1, "1.00|2.00|3.0"},
      {"another MJD: a new row with -1 in every line cell, the line's -1 then overwritten",
       {head + "|5000.123|Fe 1|s/n", "1|HD 12345|Star.fits|20261213|23:01:05|59999.749999|" + path + "|1.00|2.00|3.0"},
       nullptr,
       head + "|5000.123|Fe 1|s/n\n1|HD 12345|Star.fits|20261213|23:01:05|59999.749999|" + path +
           "|1.00|2.00|3.0\n2|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path + "|123.40|5.60|100.0\n",
       2, 7, "123.40 (-1) +/- 5.60 (-1) SNR: 100.0 (-1)", 2, "-1|-1|-1"},
      {"a line between two triples: the other spectrum's cells of the new line read -1, as the file will hold them",
       {head + "|4000.5|Ti 1|s/n|6000|Ca 1|s/n",
        "1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path + "|1.00|2.00|3.0|4.00|5.00|6.0",
        "2|VEGA|VEGA.FITS|20261212|01:00:00|59998.000000|/V.FITS|7.00|8.00|9.0|-1|-1|-1"},
       nullptr,
       head + "|4000.5|Ti 1|s/n|5000.123|Fe 1|s/n|6000|Ca 1|s/n\n"
              "1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path +
           "|1.00|2.00|3.0|123.40|5.60|100.0|4.00|5.00|6.0\n"
           "2|VEGA|VEGA.FITS|20261212|01:00:00|59998.000000|/V.FITS|7.00|8.00|9.0|-1|-1|-1|-1|-1|-1\n",
       1, 10, "123.40+/-5.60 SNR=100.0", 0, ""},
      {"a list loaded but no list line chosen: titled 0 and err, before every other line",
       {head + "|4000.5|Ti 1|s/n"}, [](SpectrumRecord& r) {
         r.CurrentListWavelength = 0.0f;
         r.CurrentListName.clear();
       },
       head + "|0|err|s/n|4000.5|Ti 1|s/n\n1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path +
           "|123.40|5.60|100.0|-1|-1|-1\n",
       1, 7, "123.40+/-5.60 SNR=100.0", 0, ""},
      {"a spectrum without S/N: neither error nor S/N is known, both read -1",
       {head}, [](SpectrumRecord& r) { r.SignalToNoise = 0.0f; },
       head + "|5000.123|Fe 1|s/n\n1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path + "|123.40|-1|-1\n",
       1, 7, "123.40+/--1 SNR=-1", 0, ""},
      {"no line list loaded: the measured line's own wavelength, beside another unlisted line",
       {head + "|4000.5|err|s/n", "1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path + "|1.00|2.00|3.0"},
       [](SpectrumRecord& r) {
         r.LineListFile.clear();
         r.CurrentListWavelength = 0.0f;
         r.CurrentListName.clear();
       },
       head + "|4000.5|err|s/n|5000.246|err|s/n\n1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|" + path +
           "|1.00|2.00|3.0|123.40|5.60|100.0\n",
       1, 10, "123.40+/-5.60 SNR=100.0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EwDatabaseGrid g = grid_of(c.before);
    g.RestoreRow = 9;  // a stale undo: cleared by a new row or triple
    SpectrumRecord r = measured("/data");
    if (c.change) c.change(r);
    // The measurement's own line wavelength counts only while no line list is loaded.
    ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 20, 20, 0.1234, 0.0056, EwStoreContext{nullptr, {}, 5000.2464}).ok());
    EXPECT_EQ(dump(g), c.after);
    EXPECT_EQ(g.LastCellRow, c.row);
    EXPECT_EQ(g.LastCellColumn, c.column);
    EXPECT_EQ(g.status[3], c.status);
    EXPECT_EQ(g.status[0], std::to_string(c.row) + ": HD 12345");
    EXPECT_EQ(g.RestoreRow, c.restore_row);
    EXPECT_EQ(g.IsSaved, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.back_colour(c.row, c.column + k), (platform::Rgb{255, 200, 200}));
    EXPECT_EQ(g.fore_colour(c.row, c.column), (platform::Rgb{0, 0, 0}));
    if (c.restore_row) {
      EXPECT_EQ(g.RestoreColumn, c.column);
      EXPECT_EQ(g.RestoreEw + "|" + g.RestoreEwError + "|" + g.RestoreSnr, c.restored);
    }
  }
}

TEST(EwDatabaseGrid, MarkMovesAndScrollFollows) {
  EwDatabaseGrid g = grid_of({"N|OBJECT|File|Date|Time|MJD|Path|4000.5|Ti 1|s/n"});
  SpectrumRecord r = measured("/data");
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 1, 1, 0.1, 0.0).ok());
  EXPECT_EQ(g.LastCellColumn, 10);
  g.shown_columns = 4;  // columns 1..4 show: the triple 10..12 is out of sight
  r.CurrentListWavelength = 3000.0f;
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 1, 1, 0.2, 0.0).ok());
  // The old mark (10..12) was painted white before the new triple went in front of it (it is at 13 now).
  EXPECT_EQ(g.LastCellColumn, 7);
  EXPECT_EQ(g.back_colour(1, 13), (platform::Rgb{255, 255, 255}));
  EXPECT_EQ(g.back_colour(1, 7), (platform::Rgb{255, 200, 200}));
  EXPECT_EQ(g.first_shown_column, 6);  // columns 6..9 show the triple 7..9
  // A hidden window's grid takes the measurement all the same: the window shows it when opened.
  g.visible = false;
  EXPECT_TRUE(StoreEwInDatabaseGrid(g, r, 1, 1, 0.3, 0.0).ok());
  EXPECT_EQ(g.text(1, 7), "300.00");
}

SpectrumRecord with_order(const std::string& folder) {
  SpectrumRecord r = measured(folder);
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.PixelCount = 6;
  r.Flux = Matrix<float>(6, 1);
  r.Wavelength = Matrix<int32_t>(6, 1);
  for (int i = 1; i <= 6; ++i) {
    r.Wavelength(i, 1) = 50000000 + 2500 * i;
    r.Flux(i, 1) = 1.0f - 0.125f * static_cast<float>(i == 4);
  }
  return r;
}

// With no line list loaded each line measured keeps its own triple, titled with its own wavelength; measured again
// (other clicks, a range holding the triple's wavelength) it overwrites that triple.
TEST(EwDatabaseGrid, UnlistedLinesKeepTheirOwnCells) {
  EwDatabaseGrid g = grid_of({"N|OBJECT|File|Date|Time|MJD|Path"});
  SpectrumRecord r = with_order("/data");  // pixel i at 5000 + 0.25 i A
  r.LineListFile.clear();
  r.CurrentListWavelength = 0.0f;
  r.CurrentListName.clear();
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 2, 4, 0.358, 0.01, EwStoreContext{nullptr, {}, 5000.75}).ok());
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 5, 6, 0.26224, 0.01, EwStoreContext{nullptr, {}, 5001.375}).ok());
  EXPECT_EQ(dump(g), "N|OBJECT|File|Date|Time|MJD|Path|5000.75|err|s/n|5001.375|err|s/n\n"
                     "1|HD 12345|Star.fits|20261213|23:01:05|59999.750000|/data/n1.x/Star.fits|358.00|10.00|100.0|"
                     "262.24|10.00|100.0\n");
  EXPECT_EQ(g.RestoreRow, 0);
  // The first line again, clicked a little to the left (its middle now 5000.625 A, its range 5000.5..5000.875 A).
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 2, 3.5, 0.3, 0.01, EwStoreContext{nullptr, {}, 5000.625}).ok());
  EXPECT_EQ(g.cols(), 13);
  EXPECT_EQ(g.text(1, 7), "300.00");
  EXPECT_EQ(g.text(1, 10), "262.24");
  EXPECT_EQ(g.RestoreColumn, 7);
  EXPECT_EQ(g.RestoreEw, "358.00");
  EXPECT_EQ(g.status[3], "300.00 (358.00) +/- 10.00 (10.00) SNR: 100.0 (100.0)");
  // A list loaded: its line's wavelength titles the triple, whatever the measurement found.
  r.LineListFile = "/data/lines.lst";
  r.CurrentListWavelength = 5001.0f;
  r.CurrentListName = "Fe 1";
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 2, 6, 0.1, 0.01, EwStoreContext{nullptr, {}, 5000.75}).ok());
  EXPECT_EQ(g.text(0, 10), "5001");
  EXPECT_EQ(g.text(0, 11), "Fe 1");
  EXPECT_EQ(g.text(1, 10), "100.00");
}

TEST(EwDatabaseGrid, ProfileFilesBesideTheSpectrum) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "n1.x");
  EwDatabaseGrid g = grid_of({"N|OBJECT|File|Date|Time|MJD|Path"});
  g.write_profile = true;
  SpectrumRecord r = with_order(dir.path().string());
  platform::Canvas canvas(40, 30, {0, 0, 128});
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 5.2, 2.6, 0.1234, 0.0056, EwStoreContext{&canvas, clock_2026_12_13}).ok());
  const auto base = dir / "n1.x" / "profiles" / "Star_5000.123_12-13-2026T23-01-05";
  EXPECT_EQ(read_file(base.string() + ".dat"),
            "WII  ID=5000.123_EW=123.40+/-5.60_SNR=100.0\r\n"
            "5000.75\t1\r\n5001\t.875\r\n5001.25\t1\r\n");
  const std::string jpg = read_file(base.string() + ".jpg");
  ASSERT_GE(jpg.size(), 3u);
  EXPECT_EQ(jpg.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(g.fore_colour(1, 7), (platform::Rgb{0, 0, 255}));
  // A name without an extension keeps the whole name; a profile that cannot be written is named, and the
  // measurement is entered all the same.
  r.FilePath = (dir / "n1.x" / "plain").string();
  std::filesystem::create_directories(dir / "n1.x" / "profiles" / "plain_5000.123_12-13-2026T23-01-05.dat");
  const Result failed = StoreEwInDatabaseGrid(g, r, 2, 5, 0.2, 0.01, EwStoreContext{nullptr, clock_2026_12_13});
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("plain_5000.123_12-13-2026T23-01-05.dat"), std::string::npos) << failed.message();
  EXPECT_EQ(g.rows(), 3);
  EXPECT_EQ(g.text(2, 2), "plain");
  // Unchecked, or one pixel: no folder, no file.
  ScratchDir other;
  g.write_profile = false;
  r.FilePath = (other / "a.fits").string();
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 2, 5, 0.2, 0.01).ok());
  g.write_profile = true;
  ASSERT_TRUE(StoreEwInDatabaseGrid(g, r, 3, 3, 0.2, 0.01).ok());
  EXPECT_FALSE(std::filesystem::exists(other / "profiles"));
}

TEST(EwDatabaseGrid, ConfirmedMeasurementEntersTheGridBeforeItsResultRecord) {
  ScratchDir dir;
  SpectrumRecord r = with_order(dir.path().string());
  r.FilePath = (dir / "star.fits").string();
  r.ContinuumLevel = 1.0;
  r.DividedFlags = {0, -1};
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 6;
  EwDatabaseGrid g;
  g.visible = true;
  g.write_profile = true;
  write_file(dir / "profiles", "a file where the folder should be");
  double x1 = 2, x2 = 6;
  const EwBegin b = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
  ASSERT_TRUE(b.pending.has_value());
  EwFinishFiles files;
  files.database = &g;
  files.now = clock_2026_12_13;
  const EwFinished f = FinishMeasureEw(r, nullptr, *b.pending, "YES", "0.25", EwClipboardOptions{}, files);
  EXPECT_NE(f.message.find("profiles"), std::string::npos) << f.message;
  EXPECT_EQ(read_file((dir / "star.ewR").string()).size(), 219u);
  ASSERT_EQ(g.rows(), 2);
  EXPECT_EQ(g.text(1, 7), "250.00");
  EXPECT_EQ(g.text(1, 8), f.record.err.value_or("?"));
  // Another answer leaves the grid alone.
  const EwFinished no = FinishMeasureEw(r, nullptr, *b.pending, "NO", "0.5", EwClipboardOptions{}, files);
  EXPECT_TRUE(no.message.empty());
  EXPECT_EQ(g.text(1, 7), "250.00");
  EXPECT_EQ(g.rows(), 2);
}

}  // namespace
}  // namespace telk::specbench
