// Identification labels of the Common window: every list layout, the strict range, the start index, the filter,
// the cache and cut files. The binary fixtures are read back with Python's struct as an independent check of
// their layout.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/gui/canvas.hpp"
#include "specbench/common_window/common_plot.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// A list file built record by record.
class Lin {
 public:
  Lin(int record_length, int records) : bytes_(static_cast<std::size_t>(record_length * records), '\0'), L_(record_length) {}
  void text(int record, int offset, const std::string& s) {
    std::memcpy(&bytes_[static_cast<std::size_t>((record - 1) * L_ + offset)], s.data(), s.size());
  }
  template <class T>
  void put(int record, int offset, T v) {
    std::memcpy(&bytes_[static_cast<std::size_t>((record - 1) * L_ + offset)], &v, sizeof(T));
  }
  void index(int entry_offset, int k, int32_t record) {  // entry k of the start index
    std::memcpy(&bytes_[static_cast<std::size_t>(entry_offset + 4 * k)], &record, 4);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
  int L_;
};

std::vector<std::string> labels_of(const std::string& path, double lo, double hi, const std::string& filter = "",
                                   CommonWindowRecord* keep = nullptr) {
  CommonWindowRecord local;
  CommonWindowRecord& w = keep ? *keep : local;
  w.LabelFile = path;
  w.LabelFilter = filter;
  w.ViewXMin = lo;
  w.ViewXMax = hi;
  w.ViewYMin = 0;
  w.ViewYMax = 1;
  platform::Canvas c(200, 100);
  c.set_scale(lo, 1, hi, 0);
  std::vector<PlotText> texts;
  DrawIdentificationLabels(c, w, &texts);
  std::vector<std::string> out;
  for (const PlotText& t : texts) out.push_back(t.text);
  return out;
}

class CommonLineLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // WIDTHNEW: 122-byte records, lines from record 2, the index entry k at byte 4 (k + 2).
    Lin wn(122, 9);
    wn.text(1, 0, "WIDTHNEW ");
    const double wave[] = {3990, 4450, 4500, 4520.5, 4560, 4580, 4600, 4650};
    const char* names[] = {"CaII", "MgI ", "FeI ", "FeI ", "TiII", "FE2 ", "CrI ", "NiI "};
    const float values[] = {0.1f, 0.2f, 0.3f, 0.5f, 0.25f, 0.75f, 0.125f, 1.5f};
    for (int i = 0; i < 8; ++i) {
      wn.put<double>(i + 2, 106, wave[i]);
      wn.put<float>(i + 2, 114, values[i]);
      wn.text(i + 2, 118, names[i]);
    }
    for (int k = 1; k <= 9; ++k) wn.index(8, k, 2);
    wn.index(8, 3, 8);  // wrong entries around the right one, so a wrong entry would lose the lines
    wn.index(8, 4, 3);  // k = 4 at byte 24: the first record above 4000 A
    wn.index(8, 5, 9);
    widthnew = (dir.path() / "a.lin").string();
    telk::testing::write_file(widthnew, wn.bytes());
  }
  telk::testing::ScratchDir dir;
  std::string widthnew;
};

TEST_F(CommonLineLists, WidthNewStrictRangeIndexAndFilter) {
  EXPECT_EQ(labels_of(widthnew, 4500, 4600),
            (std::vector<std::string>{"FeI  4520.5 0.5", "TiII 4560 0.25", "FE2  4580 0.75"}));
  EXPECT_EQ(labels_of(widthnew, 4500, 4600, "Fe"), (std::vector<std::string>{"FeI  4520.5 0.5"}));
  EXPECT_TRUE(labels_of(widthnew, 4700, 4800).empty());
  EXPECT_TRUE(labels_of(widthnew, 0, 4600).empty());  // a lower limit of 0 draws nothing
  CommonWindowRecord w;
  labels_of(widthnew, 4601, 4649, "", &w);
  EXPECT_EQ(w.RefreshLabels, -1);  // nothing in view: the cache stays unknown

  // The file read by Python's struct: record r from byte (r - 1) * 122, wavelength '<d' at 106, value '<f' at 114.
  TELK_REQUIRE_PYTHON_MODULE("struct");
  const telk::testing::RunResult py = telk::testing::run_python(
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "for r in range(2, len(b)//122+1):\n"
      "  o=(r-1)*122\n"
      "  print(repr(struct.unpack_from('<d',b,o+106)[0]), b[o+118:o+122].decode(), "
      "struct.unpack_from('<f',b,o+114)[0])\n"
      "print('k4', struct.unpack_from('<i', b, 24)[0])\n",
      {widthnew});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream lines(py.out);
  LineListReader reader(widthnew);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.type(), "WIDTHNEW");
  int32_t start = -1;
  std::vector<ListLine> all;
  reader.visit(start, 1, 1e9, [&](const ListLine& l) { all.push_back(l); });
  ASSERT_EQ(all.size(), 8u);
  for (const ListLine& l : all) {
    std::string line;
    std::getline(lines, line);
    // "<wavelength> <name of 4> <value>": the name may end in a blank.
    const std::size_t sp = line.find(' ');
    ASSERT_NE(sp, std::string::npos);
    EXPECT_EQ(l.wavelength, std::stod(line.substr(0, sp)));
    EXPECT_EQ(l.filter_name, line.substr(sp + 1, 4));
    EXPECT_EQ(static_cast<float>(std::stod(line.substr(sp + 6))), std::stof(l.label.substr(l.label.rfind(' ') + 1)));
  }
  std::string k4;
  int32_t entry = 0;
  lines >> k4 >> entry;
  EXPECT_EQ(k4, "k4");
  EXPECT_EQ(entry, 3);
}

TEST_F(CommonLineLists, TheCacheIsSearchedAgainForAViewFurtherLeft) {
  CommonWindowRecord w;
  EXPECT_EQ(labels_of(widthnew, 4500, 4600, "", &w).size(), 3u);
  EXPECT_EQ(w.RefreshLabels, 5);  // 4520.5
  // Alt+Left: the view moves half its width to the left; the line at 4500 comes back.
  EXPECT_EQ(labels_of(widthnew, 4450, 4550, "", &w),
            (std::vector<std::string>{"FeI  4500 0.3", "FeI  4520.5 0.5"}));
  EXPECT_EQ(w.RefreshLabels, 4);
  // Zooming into the view keeps the cache.
  EXPECT_EQ(labels_of(widthnew, 4510, 4530, "", &w), (std::vector<std::string>{"FeI  4520.5 0.5"}));
  EXPECT_EQ(w.RefreshLabels, 4);
}

TEST_F(CommonLineLists, EveryLayout) {
  struct Case {
    const char* name;
    std::string bytes;
    double lo, hi;
    std::vector<std::string> labels;
    std::vector<std::string> table_names;
  };
  std::vector<Case> cases;
  {
    Lin l(68, 4);  // WIDTH: int32 wavelength in 0.01 A at 58, name at 64
    l.text(1, 0, "ABUNDANCE");
    for (int k = 1; k <= 9; ++k) l.index(8, k, 2);
    l.put<int32_t>(2, 58, 500012);
    l.text(2, 64, "FeI ");
    l.put<int32_t>(3, 58, 510000);
    l.text(3, 64, "Ca I");
    l.put<int32_t>(4, 58, 520000);
    l.text(4, 64, "NaI ");
    cases.push_back({"WIDTH", l.bytes(), 4990, 5150, {"FeI  5000.12", "Ca I 5100"}, {"FeI ", "Ca I"}});
  }
  {
    Lin l(80, 3);  // ERMAK1: as WIDTH in 80-byte records
    l.text(1, 0, "ERMAK1   ");
    for (int k = 1; k <= 9; ++k) l.index(8, k, 2);
    l.put<int32_t>(2, 58, 600050);
    l.text(2, 64, "O I ");
    l.put<int32_t>(3, 58, 610000);
    l.text(3, 64, "N I ");
    cases.push_back({"ERMAK1", l.bytes(), 5999, 6050, {"O I  6000.5"}, {"O I "}});
  }
  {
    Lin l(8, 9);  // IDENTIFY: name then int32 in 0.0001 A; data from record 7, index at 4 (k + 1)
    l.text(1, 0, "IDENTIFY");
    for (int k = 1; k <= 9; ++k) l.index(4, k, 7);
    l.text(7, 0, "H I ");
    l.put<int32_t>(7, 4, 65628000);
    l.text(8, 0, "HeI ");
    l.put<int32_t>(8, 4, 66781517);
    l.text(9, 0, "Li I");
    l.put<int32_t>(9, 4, 67078000);
    cases.push_back({"IDENTIFY", l.bytes(), 6500, 6700, {"H I  6562.8", "HeI  6678.1517"}, {"H I ", "HeI "}});
  }
  for (const char* tag : {"RADIAL   ", "MAGNIT   "}) {
    Lin l(24, 3);  // RV and MAGNIT: double wavelength, two 8-character texts; the label takes the second
    l.text(1, 0, tag);
    l.put<double>(2, 0, 5889.951);
    l.text(2, 8, "abcdefgh");
    l.text(2, 16, "NaI D2  ");
    l.put<double>(3, 0, 5895.924);
    l.text(3, 8, "ijklmnop");
    l.text(3, 16, "NaI D1  ");
    cases.push_back({tag, l.bytes(), 5880, 5900, {"NaI D2   5889.951", "NaI D1   5895.924"}, {"NaI D2  ", "NaI D1  "}});
  }
  {
    Lin l(18, 5);  // DISPERS!: int32 in 0.0001 A, float value, 10-character name; data from record 4
    l.text(1, 0, "DISPERS!");
    l.put<int32_t>(4, 0, 40000000);
    l.put<float>(4, 4, 1.5f);
    l.text(4, 8, "ThAr      ");
    l.put<int32_t>(5, 0, 40100000);
    l.put<float>(5, 4, -2.0f);
    l.text(5, 8, "Ar II     ");
    cases.push_back({"DISPERS!", l.bytes(), 3999, 4020, {"ThAr      1.5 4000", "Ar II     -2 4010"},
                     {"ThAr       1.5", "Ar II     -2"}});
  }
  cases.push_back({"SIMPLE", "5889.951 NaI D2 strong\n  \"6562.8 H alpha\",  7000 X Y\n", 5000, 6600,
                   {"NaI D2 5889.951", "H alpha 6562.8"}, {"NaI D2", "H alpha"}});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / ("l" + std::to_string(++n) + ".lin")).string();
    telk::testing::write_file(path, c.bytes);
    EXPECT_EQ(labels_of(path, c.lo, c.hi), c.labels);
    CommonWindowRecord w;
    w.LabelFile = path;
    w.ViewXMin = c.lo;
    w.ViewXMax = c.hi;
    const std::vector<TemplateLineRow> rows = FillTemplateLineTable(w, 2, ".5", "1", true);
    ASSERT_EQ(rows.size(), c.table_names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].number, static_cast<int32_t>(3 + i));
      EXPECT_EQ(rows[i].name, c.table_names[i]);
      EXPECT_EQ(rows[i].intensity, ".5");
      EXPECT_EQ(rows[i].fwhm, "1");
      EXPECT_EQ(rows[i].sign, "-1");
    }
  }
}

TEST_F(CommonLineLists, OnlyWholeRecordsAreRead) {
  Lin l(68, 4);
  l.text(1, 0, "ABUNDANCE");
  for (int k = 1; k <= 9; ++k) l.index(8, k, 2);
  for (int r = 2; r <= 4; ++r) {
    l.put<int32_t>(r, 58, 500000 + 1000 * r);
    l.text(r, 64, "FeI ");
  }
  std::string bytes = l.bytes();
  bytes += std::string(60, '\x7f');  // a cut fifth record, most of a record long
  const std::string path = (dir.path() / "cut.lin").string();
  telk::testing::write_file(path, bytes);
  LineListReader reader(path);
  EXPECT_EQ(reader.record_count(), 4);
  EXPECT_EQ(labels_of(path, 4000, 9000), (std::vector<std::string>{"FeI  5020", "FeI  5030", "FeI  5040"}));
  // A list that no longer exists is dropped from the window.
  CommonWindowRecord w;
  labels_of((dir.path() / "gone.lin").string(), 4000, 9000, "", &w);
  EXPECT_EQ(w.LabelFile, "");
}

TEST(LineListIndex, EntryOfTheLowerLimit) {
  EXPECT_EQ(StartIndexEntry(4500), 4);
  EXPECT_EQ(StartIndexEntry(999.4), 1);
  EXPECT_EQ(StartIndexEntry(12000), 9);
  EXPECT_EQ(StartIndexEntry(3999.5), 4);  // rounded first: 4000
}

}  // namespace
}  // namespace telk::specbench
