// The table window's rows, the ".wave" and ".div" files, and ProcessDataSets with its copy and move batches.
#include "specbench/common_window/dataset_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Checks the texts and tables made from spectra, divisor files and windows, and the operations
// that carry datasets from one Common window to another. The first tests compare file bytes and
// table cells directly. The Table fixture then holds a source and a target window, and its process
// helper sends one request from the active dataset of the first to the second. The batch tests go
// through the same requests for several positions. The polygonal chain operation also depends on a
// node file that outlives a single request.
CommonDataset table_dataset(const std::string& header, std::vector<double> x, std::vector<double> y,
                            double shift = 0.0) {
  CommonDataset d = testing::MakeDataset(header, std::move(x), std::move(y), shift);
  d.HeaderRows = 4;
  d.MultCoeff = 1;
  return d;
}

// Wavelengths are integers in units of 0.0001 A, so 45000500 stands for 4500.05. Pixel and order
// both count from 1 in the matrix.
SpectrumRecord two_orders() {
  SpectrumRecord s;
  s.OrderCount = 2;
  s.PixelCount = 4;
  // The folder name has a dot too, so a path cut at the wrong dot would show in the derived file
  // name.
  s.FilePath = "/data/night.1/vega.fits";
  s.Wavelength = Matrix<int32_t>(4, 2);
  // The second order has the same wavelength at each pixel, which gives a step of zero and tests
  // the division in the resolving power.
  const int32_t w[2][4] = {{45000000, 45000500, 45001000, 45001500}, {46000000, 46000000, 46000000, 46000000}};
  for (int o = 0; o < 2; ++o)
    for (int p = 0; p < 4; ++p) s.Wavelength(p + 1, o + 1) = w[o][p];
  return s;
}

TEST(DatasetTable, WaveFileBytesAndRows) {
  const SpectrumRecord s = two_orders();
  EXPECT_EQ(WaveFilePath(s.FilePath), std::filesystem::path("/data/night.1/vega.wave"));
  // The number of orders and the number of pixels come first, then one line for each order with
  // its number, first and last wavelength.
  EXPECT_EQ(WaveFileText(s), "2\r\n4\r\n1,4500,4500.15\r\n2,4600,4600\r\n");
  const TableContent t = WaveInfoTable(s);
  EXPECT_EQ(t.caption, "Dispersion Curve info...");
  ASSERT_EQ(t.rows.size(), 2u);
  // D = round(1500 / 4) / 10000 = .0375 A; L/dL = 4500.05 / .075 = 60000.67 -> 60001.
  EXPECT_EQ(t.rows[0].cells, (std::vector<std::string>{"1", "4500", "4500.15", ".15", ".0375", "60001"}));
  EXPECT_EQ(t.rows[1].cells[5], "");  // a zero step has no resolving power
  ScratchDir dir;
  SpectrumRecord on_disk = s;
  on_disk.FilePath = (dir / "v.b.fits").string();
  write_file(dir / "v.b.wave", std::string(200, 'x'));  // a longer old file leaves no tail
  ASSERT_TRUE(SaveWaveFile(on_disk));
  EXPECT_EQ(read_file(dir / "v.b.wave"), WaveFileText(s));
}

// Builds one record of 272 bytes: the ratio at byte 0, the shift at byte 8 and the name from byte
// 16, filled up with blanks. The name must fit in the remaining 256 bytes, as nothing here checks
// its length.
std::string div_record(double ratio, double shift, const std::string& name) {
  std::string b(272, ' ');
  std::memcpy(b.data(), &ratio, 8);
  std::memcpy(b.data() + 8, &shift, 8);
  std::memcpy(b.data() + 16, name.data(), name.size());
  return b;
}

TEST(DatasetTable, DivisorFileCheckedAgainstItsLength) {
  ScratchDir dir;
  // The blanks around the first name test the trimming, and the empty name in the middle tests
  // that the rows after it keep their record number.
  write_file(dir / "s.div", div_record(1.25, -0.5, "  tell.fits ") + div_record(1, 0, "") + div_record(0.5, 2, "b.fits"));
  const ResultOf<TableContent> t = DivisorTable(dir / "s.div", 3);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value().caption, "Div. info:s.div");
  ASSERT_EQ(t.value().rows.size(), 2u);  // the blank name gives no row
  EXPECT_EQ(t.value().rows[0].cells, (std::vector<std::string>{"1", "tell.fits", "-.5", "1.25"}));
  // The row is numbered 3 after its record, not 2 after its place in the table. The shift comes
  // before the ratio here, the reverse of their order in the file.
  EXPECT_EQ(t.value().rows[1].cells, (std::vector<std::string>{"3", "b.fits", "2", ".5"}));
  // Four records would need 4 * 272 = 1088 bytes and the file has 816, so the whole table is
  // refused instead of being shown with three.
  const ResultOf<TableContent> shortfile = DivisorTable(dir / "s.div", 4);
  ASSERT_FALSE(shortfile.ok());
  EXPECT_EQ(shortfile.message(), "File " + (dir / "s.div").string() + " holds fewer than 4 divisor records");
  EXPECT_FALSE(DivisorTable(dir / "none.div", 1).ok());
}

// Window s1 is the source and s2 the target throughout. No handler for unanswered dialogs is set
// here, so tests read a message from the records without queuing an answer for it.
class Table : public ::testing::Test {
 protected:
  platform::ScriptedDialogs dialogs;
  CommonWindowRecords windows;
  uint8_t open = 0;
  int16_t s1 = 0, s2 = 0;
  ScratchDir dir;
  // The node file lies in the test's own scratch folder, so no chain left by another test can be
  // picked up.
  std::filesystem::path chain() const { return dir / "telk-fits.cxy"; }
  Table() {
    s1 = CreateCommonWindow(windows, open);
    s2 = CreateCommonWindow(windows, open);
  }
  void hold(int16_t slot, CommonDataset d) {
    CommonWindowRecord& w = windows.record(slot);
    w.Datasets.push_back(std::move(d));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
  }
  // Returns the new dataset's position in the target window, or 0 when nothing was added, so
  // successive calls in a test expect 1, 2, 3 and so on.
  int16_t process(const std::string& op, const std::string& t1 = "0.0") {
    ProcessRequest r;
    r.operation = op;
    r.text1 = t1;
    return ProcessDataSets(windows, s1, s2, r, chain(), dialogs);
  }
};

TEST_F(Table, RowsOfDataAndWindows) {
  hold(s1, table_dataset("Vega", {1, 2, 3}, {1, 2, 3}, 0.5));
  const TableContent d = DataInfoTable(windows, s1);
  EXPECT_EQ(d.titles.back(), "Copy/Move");
  ASSERT_EQ(d.rows.size(), 1u);
  // The second cell joins the header and the point count, and the shift is written without a zero
  // before the point.
  EXPECT_EQ(d.rows[0].cells, (std::vector<std::string>{"1", "Vega |   3", "Vega.txt", ".5", ""}));
  SpectrumSlots spectra;
  const int16_t sp = spectra.append_slot();
  spectra.record(sp).ObjectName = "HD 1234   ";
  spectra.record(sp).FilePath = "/d/x.fits";
  spectra.record(sp).CurrentOrder = 3;
  spectra.record(sp).OrderCount = 45;
  spectra.record(sp).PixelCount = 4096;
  const TableContent w = WindowsInfoTable(windows, spectra);
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_EQ(w.rows[0].cells, (std::vector<std::string>{"1", "01 Comm_1", "01 Comm_1[]", "1 dataset(s)"}));
  // The spectrum window's row follows the two Common windows but its number starts again at 1. The
  // trailing blanks of the object name are kept.
  EXPECT_EQ(w.rows[2].cells, (std::vector<std::string>{"1", "HD 1234   ", "/d/x.fits", "3 (45) : 4096"}));
  EXPECT_TRUE(w.rows[2].spectrum_window);
  dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(AskActivateWindow(w.rows[2], spectra, dialogs));
  EXPECT_EQ(dialogs.records().back().text, "Set Window #1 /d/x.fits as active?");
  EXPECT_EQ(dialogs.records().back().caption, " Set as active");
  EXPECT_EQ(dialogs.records().back().default_button, 2);
  // The row is copied because the table is const, while the call takes the row to be edited.
  TableRow row = d.rows[0];
  dialogs.answer_text("Altair");
  AskDatasetHeader(windows.record(s1), row, dialogs);
  EXPECT_EQ(dialogs.records().back().text, "Change Window #1 header");
  // The prompt offers the whole cell, point count included, yet the answer "Altair" becomes the
  // header just as it was typed.
  EXPECT_EQ(dialogs.records().back().default_text, "Vega |   3");
  EXPECT_EQ(windows.record(s1).dataset(1).Header, "Altair");
}

TEST_F(Table, ConversionsAndTheirRefusals) {
  constexpr double c = 299792.458;
  // With the shift of 0.5 the three points lie at 0, 1 and 2, so the conversions meet a zero
  // wavelength.
  hold(s1, table_dataset("v", {-0.5, 0.5, 1.5}, {10, 20, 30}, 0.5));
  windows.record(s1).XStep = 0.01;
  // Wavenumbers: x + s = 0 gives 1e28; the first point carries the last flux.
  dialogs.answer(platform::Answer::Yes);
  ASSERT_EQ(process("to cm^-1 scale"), 1);
  const CommonDataset& k = windows.record(s2).dataset(1);
  // Wavenumbers fall as wavelengths rise, so the order is reversed to keep X ascending: 2 A gives
  // 1 / 2e-8 = 5e7 first, and the zero, replaced by 1e-20, comes last.
  EXPECT_EQ(k.XData, (std::vector<double>{1.0 / 2e-8, 1.0 / 1e-8, 1.0 / (1e-20 * 1e-8)}));
  EXPECT_EQ(k.YData, (std::vector<double>{30, 20, 10}));
  EXPECT_EQ(k.ShiftX, 0.0);
  EXPECT_EQ(windows.record(s2).XTitle, " Wavenumber (cm^-1)");
  EXPECT_EQ(windows.record(s2).XStep, 0.01);
  // RV about 0: nothing, silently; Angstrom about 0: a message, nothing.
  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  // The one record is the question asked because the first X is below 800. After the Yes the zero
  // reference ends the operation without a message.
  EXPECT_EQ(process("to RV scale", "0.0"), 0);
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(process("to Angstrom scale", "0"), 0);
  EXPECT_EQ(dialogs.records().back().text, "The reference wavelength can't be 0: nothing is converted.");
  EXPECT_EQ(windows.record(s2).ListCount, 1);
  // Angstrom about 5000 (x(1) below 800 asks nothing); the shift is folded in.
  ASSERT_EQ(process("to Angstrom scale", "5000"), 2);
  // The last point is 1.5 + 0.5 = 2 km/s, which moves 5000 by 2 * 5000 / c, about 0.033 A.
  EXPECT_NEAR(windows.record(s2).dataset(2).XData[2], 5000 + 2.0 * 5000 / c, 1e-9);
  // A plain copy keeps the shift.
  ASSERT_EQ(process("no conversion"), 3);
  EXPECT_EQ(windows.record(s2).dataset(3).ShiftX, 0.5);
  EXPECT_EQ(windows.record(s2).dataset(3).HeaderRows, 4);
  // The question refused: nothing.
  windows.record(s1).dataset(1).XData = {900, 901, 902};
  dialogs.clear();
  dialogs.answer(platform::Answer::No);
  // The question about the RV scale is asked the other way round from the wavelength one: here a
  // first X of 900 is too large for a velocity.
  EXPECT_EQ(process("to Angstrom scale", "5000"), 0);
  EXPECT_EQ(dialogs.records().back().text, "Convert RV scale to Angstrom scale - ARE YOU SURE?");
  // x(1) of 800 exactly asks nothing.
  windows.record(s1).dataset(1).XData = {800, 801, 802};
  dialogs.clear();
  ASSERT_EQ(process("to RV scale", "801"), 4);
  EXPECT_TRUE(dialogs.records().empty());
  // The shift counts before the conversion: 800 + 0.5 lies 0.5 below the reference 801, which is
  // about -187 km/s.
  EXPECT_NEAR(windows.record(s2).dataset(4).XData[0], c * (800.5 - 801) / 801, 1e-9);
}

TEST_F(Table, SmoothedCurves) {
  std::vector<double> x, y;
  for (int i = 0; i < 30; ++i) {
    x.push_back(6000 + i);
    y.push_back(5.0 + std::sin(i * 0.4));
  }
  hold(s1, table_dataset("s", x, y));
  ASSERT_EQ(process("divide by Smoothed Curve", "2"), 1);
  const CommonDataset& d = windows.record(s2).dataset(1);
  EXPECT_EQ(d.Header, "s_smn2");
  // The quotient is scaled so that its largest value is 1, whatever the level of the curve it was
  // divided by.
  EXPECT_DOUBLE_EQ(*std::max_element(d.YData.begin(), d.YData.end()), 1.0);
  ASSERT_EQ(process("make Smoothed Curve", "0.0"), 2);
  const CommonDataset& m = windows.record(s2).dataset(2);
  EXPECT_EQ(m.Header.rfind("s_sm1_Koe:", 0), 0u) << m.Header;
  // Half width 1, scaled: m(5) = R * mean(y4..y6).
  const double r = std::stod(m.Header.substr(10));
  EXPECT_NEAR(m.YData[4], r * (y[3] + y[4] + y[5]) / 3, 1e-9 * r);
  windows.record(s1).dataset(1).XData.resize(5);
  windows.record(s1).dataset(1).YData.resize(5);
  windows.record(s1).dataset(1).PointCount = 5;
  // The smoothing that worked on 30 points with the same half width 2 is refused for 5, and the
  // target keeps its two datasets.
  EXPECT_EQ(process("divide by Smoothed Curve", "2"), 0);
  EXPECT_EQ(dialogs.records().back().text, "Too large number of points");
  EXPECT_EQ(windows.record(s2).ListCount, 2);
}

TEST_F(Table, PolygonalChainSharedThroughTheNodeFile) {
  // A continuum 2 + 0.01 i with two absorption dips; the chain lies on the continuum.
  auto curve = [](double x0) {
    std::vector<double> x, y;
    for (int i = 1; i <= 200; ++i) {
      x.push_back(x0 + i);
      double v = 2.0 + 0.01 * i;
      v -= 0.8 * std::exp(-std::pow((i - 60) / 4.0, 2)) + 0.6 * std::exp(-std::pow((i - 140) / 5.0, 2));
      y.push_back(v);
    }
    return std::make_pair(x, y);
  };
  auto [x, y] = curve(5000);
  hold(s1, table_dataset("a", x, y));
  auto [x2, y2] = curve(5000.4);
  hold(s1, table_dataset("b", x2, y2));
  ProcessRequest r;
  r.operation = "divide by Polygonal chain";
  r.text1 = "30";
  // The batch runs both positions with the same node file: the first dataset creates the nodes and
  // the second reuses them, so the order of the positions matters.
  const int added = AddToBatch(windows, s1, "02 Comm_2", {1, 2}, r, chain(), dialogs);
  ASSERT_EQ(added, 2);
  EXPECT_FALSE(std::filesystem::exists(chain()));  // removed at the end of the batch
  const CommonDataset& d = windows.record(s2).dataset(1);
  EXPECT_EQ(d.Header.rfind("a_smn", 0), 0u);
  // Away from the dips the divided curve is 1.
  for (int i : {5, 30, 100, 190}) EXPECT_NEAR(d.YData[static_cast<std::size_t>(i - 1)], 1.0, 5e-3) << i;
  // At i = 60 the continuum is 2.6 and the dip takes 0.8 from it, so the quotient is 1.8 / 2.6 =
  // 0.69. The chain must therefore pass over the dip and not follow it.
  EXPECT_LT(d.YData[59], 0.7);
  // The second dataset took the first one's nodes at its nearest pixels; the first node (5001) lies left of its
  // X range (5001.4 ..) and is skipped.
  const int nodes = std::stoi(d.Header.substr(5));
  EXPECT_EQ(windows.record(s2).dataset(2).Header, "b_smn" + std::to_string(nodes - 1));
  EXPECT_EQ(windows.record(s1).ActiveDataset, 1);
  // A node file whose X values all lie outside the dataset: fewer than 2 nodes, refused.
  std::string bytes = {2, 0};
  for (double v : {100.0, 200.0}) bytes.append(reinterpret_cast<const char*>(&v), 8);
  write_file(chain(), bytes);
  dialogs.clear();
  // The single request works on the active dataset, so it is set to "a", whose X values start at
  // 5001, far from the nodes at 100 and 200.
  windows.record(s1).ActiveDataset = 1;
  EXPECT_EQ(ProcessDataSets(windows, s1, s2, r, chain(), dialogs), 0);
  EXPECT_EQ(dialogs.records().back().text,
            "The polygonal chain needs at least 2 nodes inside the dataset: nothing is divided.");
  EXPECT_EQ(windows.record(s2).ListCount, 2);
  // "null" for Add.
  EXPECT_EQ(AddToBatch(windows, s1, "null", {1}, r, chain(), dialogs), 0);
  EXPECT_EQ(dialogs.records().back().text, "Can't COPY to NULL. MOVE is valid only");
}

TEST_F(Table, MoveDeletesOnlyWhatWasCopied) {
  hold(s1, table_dataset("a", {1000, 1001, 1002}, {1, 2, 3}));
  hold(s1, table_dataset("b", {10, 11, 12}, {1, 2, 3}));
  hold(s1, table_dataset("c", {1000, 1001, 1002}, {1, 2, 3}));
  ProcessRequest r;
  r.operation = "to RV scale";
  r.text1 = "1001";
  // Dataset 2 (below 800) asks, and the answer is No: it is not copied and stays.
  dialogs.answer(platform::Answer::No);
  // Only b asks, as its first X is 10 while a and c start at 1000, so one queued No is enough. The
  // return value 2 counts the datasets that were moved.
  EXPECT_EQ(MoveToBatch(windows, s1, "02 Comm_2", {3, 2, 1}, r, chain(), dialogs), 2);
  ASSERT_EQ(windows.record(s1).ListCount, 1);
  EXPECT_EQ(windows.record(s1).dataset(1).Header, "b");
  EXPECT_EQ(windows.record(s2).ListCount, 2);
  // "null": every marked dataset goes.
  EXPECT_EQ(MoveToBatch(windows, s1, "null", {1}, r, chain(), dialogs), 1);
  EXPECT_EQ(windows.record(s1).ListCount, 0);
}

}  // namespace
}  // namespace telk::specbench
