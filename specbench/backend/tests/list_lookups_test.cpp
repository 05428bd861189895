// Nearest-index searches checked against Python's bisect on IRAF's thorium-argon list, the fractional pixel of a
// wavelength, and the write/skip block of list lines between two marks.
#include "specbench/backend/list_lookups.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::LittleEndianBytes;

// The nearest list line (numbered from 1; the later one on a tie) of 1000 random wavelengths, of every
// midpoint between neighbours, of every line itself and of values beyond both ends, by bisect.
const char* const kBisect = R"PY(
import bisect, random, sys
w = [0.0] + [float(l) for l in open(sys.argv[1]).read().split('\n')[1:] if l.strip()]
assert all(a < b for a, b in zip(w, w[1:]))
rng = random.Random(34)
xs = [rng.uniform(-10.0, w[-1] + 10.0) for _ in range(1000)]
xs += [(a + b) / 2 for a, b in zip(w, w[1:])] + w + [-5.0, 1e6]
for x in xs:
    i = bisect.bisect_left(w, x)
    if i == len(w): k = len(w) - 1
    elif w[i] == x or i == 0: k = i
    else: k = i if w[i] - x <= x - w[i - 1] else i - 1
    print(repr(x), k + 1)
)PY";

// The script prints pairs of a wavelength and its expected index, and the loop at the end feeds
// each wavelength to FindNearestListIndex on the list that LoadLineList read from the same file.
// The script skips the file's first text line and puts 0.0 in front of the numbers it reads, so
// its indices agree only if the loaded list also counts one entry ahead of the file's lines.
TEST(ListLookups, NearestListLineMatchesPythonBisectOnIrafList) {
  TELK_REQUIRE(std::filesystem::exists(fixtures::kIrafTharList), "IRAF line list missing: " << fixtures::kIrafTharList);
  platform::ScriptedDialogs dialogs;
  SpectrumRecord r;
  r.LineListFile = fixtures::kIrafTharList;
  LoadLineList(r, dialogs);
  // The script's w has the same length: the 0.0 it adds plus 3056 wavelengths read from the file.
  // A different length here would shift the expected indices.
  ASSERT_EQ(r.ListWavelengths.size(), 3057u);
  auto py = telk::testing::run_python(kBisect, {fixtures::kIrafTharList});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  std::string x;
  int32_t expected = 0;
  int checked = 0;
  // The wavelength is read as text and converted by strtod. Python's repr gives digits that
  // convert back to the identical double, so both sides judge the same number, which matters at
  // the midpoints where one unit in the last place decides the tie.
  while (in >> x >> expected) {
    ASSERT_EQ(FindNearestListIndex(r, std::strtod(x.c_str(), nullptr)), expected) << x;
    ++checked;
  }
  // The loop also ends when a pair fails to parse, so shortened output would pass unnoticed
  // without this count. The terms are the random values, the midpoints of neighbours, the lines
  // themselves and the two values beyond the ends, 7115 in all.
  EXPECT_EQ(checked, 1000 + 3056 + 3057 + 2);
}

TEST(ListLookups, NearestIndexBothDirectionsAndEmptyList) {
  struct Case {
    std::vector<double> scale;
    double value;
    int32_t index;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, 15, 2},  // halfway: the later one
      {{10, 20, 30, 40}, 14.9, 1},
      {{10, 20, 30, 40}, 30, 3},
      {{10, 20, 30, 40}, 5, 1},
      {{10, 20, 30, 40}, 99, 4},
      {{40, 30, 20, 10}, 15, 4},  // descending: halfway between lines 3 and 4 gives 4
      {{40, 30, 20, 10}, 26, 2},
      {{40, 30, 20, 10}, 99, 1},
      {{40, 30, 20, 10}, -1, 4},
      {{7}, 3, 1},
  };
  for (const Case& c : cases) {
    SpectrumRecord r;
    r.ListWavelengths = c.scale;
    EXPECT_EQ(FindNearestListIndex(r, c.value), c.index) << c.value << " in " << c.scale.front() << "..";
  }
  EXPECT_EQ(FindNearestListIndex(SpectrumRecord{}, 5000.0), 0);  // an empty list selects nothing
}

// One order of five pixels at 5000.0, 5000.1, ... 5000.4 A.
SpectrumRecord five_pixels() {
  SpectrumRecord r;
  r.PixelCount = 5;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.Wavelength = Matrix<int32_t>(5, 1);
  // Wavelengths are stored as integers in units of 0.0001 A, so 50000000 is 5000.0 A and a step of
  // 1000 is 0.1 A. Pixels and orders both count from 1.
  for (int p = 1; p <= 5; ++p) r.Wavelength(p, 1) = 50000000 + 1000 * (p - 1);
  r.PlotYMin = 0;
  r.PlotYMax = 1;
  return r;
}

// The two functions take different units: FindPixelOfWavelength gets the stored integers,
// WavelengthToPixel gets Angstroms as a double.
TEST(ListLookups, PixelOfWavelengthAndFractionalPixel) {
  const SpectrumRecord r = five_pixels();
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 49990000), 1);
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50000500), 2);  // halfway: the later pixel
  // 50002400 lies 400 units above pixel 3 and 600 below pixel 4, so pixel 3 is nearer.
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50002400), 3);
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50009999), 5);
  struct Case {
    double start, lambda, pixel;
  };
  // The first number is the pixel the search starts from, on either side of the answer. 5000.375 A
  // lies 3.75 steps of 0.1 A above pixel 1 and gives 4.75. Wavelengths off the scale end at pixel
  // 5 or 1. The starts 0.5 and 5.5 lie outside pixels 1 to 5 and come back unchanged.
  const Case cases[] = {
      {1.0, 5000.05, 1.5},   {5.0, 5000.15, 2.5},   {3.7, 5000.2, 3.0},   {2.0, 5000.375, 4.75},
      {2.0, 5001.0, 5.0},    {4.0, 4999.0, 1.0},    {0.5, 5000.2, 0.5},   {5.5, 5000.2, 5.5},
  };
  for (const Case& c : cases) {
    // The last argument is both input and output: it carries the start in and the fractional pixel
    // out, so it needs a fresh copy for each case.
    double pixel = c.start;
    WavelengthToPixel(r, 1, c.lambda, pixel);
    EXPECT_NEAR(pixel, c.pixel, 1e-9) << c.start << " " << c.lambda;
  }
}

SpectrumRecord vald_list_on_five_pixels() {
  SpectrumRecord r = five_pixels();
  r.LineListType = "VALD";
  r.ListWavelengths = {4999.5, 5000.12, 5000.2, 5000.35};
  // Names are padded to ten characters, quotes included. The written block shows them without the
  // padding.
  r.ListNames = {"'Ca 1'    ", "'Fe 1'    ", "'Ti 2'    ", "'Cr 1'    "};
  r.ListLabels = std::vector<std::string>(4);
  // The written line has column B before column A: 'Fe 1' with A = 0.523 and B = 1.5 appears as
  // 1.500 then 0.523.
  r.ListColumnA = {0.1f, 0.523f, 0.25f, 0.75f};
  r.ListColumnB = {1.0f, 1.5f, 0.0f, 2.125f};
  return r;
}

// The selection runs in two steps. BeginPickListLinesInRange rounds the marks in place and returns
// the run of list lines between them, or nothing; FinishPickListLinesInRange takes that run with
// the answer and returns the text to write.
TEST(ListLookups, PickListLinesInRangeWritesTheWholeRunToTheListEnd) {
  SpectrumRecord r = vald_list_on_five_pixels();
  double x1 = 1.4, x2 = 4.6;  // pixels 1 and 5: 5000.0 .. 5000.4 A, the list's last line inside
  std::optional<PickRangePending> p = BeginPickListLinesInRange(r, nullptr, x1, x2);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(x1, 1.0);
  EXPECT_EQ(x2, 5.0);
  EXPECT_EQ(p->first_line, 2);
  EXPECT_EQ(p->last_line, 4);
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "YES"),
            "  3   1  5000.000  5000.400         1         5\r\n"
            " 5000.120  1.500  0.523 'Fe 1'\r\n"
            " 5000.200  0.000  0.250 'Ti 2'\r\n"
            " 5000.350  2.125  0.750 'Cr 1'\r\n");
  EXPECT_EQ(r.ListLabels, (std::vector<std::string>{"", "@", "@", "@"}));

  // A run inside the list, "skip", another list type, one pixel, no line in the range.
  r = vald_list_on_five_pixels();
  // Pixels 1 to 3 span 5000.0 to 5000.2 A. The line at 5000.2 belongs to the run, so the upper end
  // is inclusive.
  x1 = 1;
  x2 = 3;
  p = BeginPickListLinesInRange(r, nullptr, x1, x2);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->first_line, 2);
  EXPECT_EQ(p->last_line, 3);
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "NO"), "");
  r.LineListType = "WIDTH";
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "YES"), "");
  // Neither the answer "NO" nor the type WIDTH may label a line, since "@" stands for a line that
  // was written.
  EXPECT_EQ(r.ListLabels, std::vector<std::string>(4));
  // Both marks round to pixel 2, which leaves no range to search.
  x1 = 2.4;
  x2 = 2.2;
  EXPECT_FALSE(BeginPickListLinesInRange(r, nullptr, x1, x2).has_value());
  x1 = 3;
  x2 = 4;  // 5000.2 .. 5000.3: the line at 5000.2 is not above the first mark
  EXPECT_FALSE(BeginPickListLinesInRange(r, nullptr, x1, x2).has_value());
}

TEST(ListLookups, IdentificationLabelsFilterMarksAndStop) {
  SpectrumRecord r;
  r.PixelCount = 100;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.Wavelength = Matrix<int32_t>(100, 1);
  for (int p = 1; p <= 100; ++p) r.Wavelength(p, 1) = 50000000 + 1000 * (p - 1);  // 5000.0 + 0.1 (p - 1) A
  r.LineListType = "SIMPLE";
  // Pixels 1 to 40 cover 5000.0 to 5003.9 A, so the first and last lines fall outside. Those
  // between belong at pixels 11.5, 21 and 31; for example 5001.05 A is 10.5 steps above pixel 1.
  r.ListWavelengths = {4990.0, 5001.05, 5002.0, 5003.0, 5020.0};
  r.ListNames = {"Fe 1      ", "Fe 1      ", "Fe 2      ", "Ti 1      ", "Fe 1      "};
  r.ListLabels = {"", "@ 0.012 @", "", "", ""};
  bool drawing = false;
  std::vector<double> placed = PlotLineIdentifications(r, nullptr, 1, 40, 0, 1, false, drawing);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_NEAR(placed[0], 11.5, 1e-9);
  EXPECT_NEAR(placed[1], 21.0, 1e-9);
  EXPECT_NEAR(placed[2], 31.0, 1e-9);
  EXPECT_FALSE(drawing);
  r.ListFilter = "Fe";
  EXPECT_EQ(PlotLineIdentifications(r, nullptr, 1, 40, 0, 1, false, drawing).size(), 2u);
  // The window stops the drawing from its event processing; the flag is set while it draws.
  int calls = 0;
  placed = PlotLineIdentifications(r, nullptr, 1, 40, 0, 1, false, drawing, [&] {
    EXPECT_TRUE(drawing);
    ++calls;
    // The callback changes the record while PlotLineIdentifications is working on it. The flag is
    // noticed after the first label, so one label is placed and no second call follows.
    r.StopLabelDrawing = -1;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(placed.size(), 1u);
  // Marks: every line inside the range, the filter aside; the arrays grow by 30.
  r.StopLabelDrawing = 0;
  // The filter is still "Fe", yet the Ti line is marked too. MarkX receives the pixel and MarkY
  // the wavelength; element 0 is unused, hence 31 elements after growing by 30.
  placed = PlotLineIdentifications(r, nullptr, 1, 40, 0, 1, true, drawing);
  EXPECT_EQ(r.MarkCount, 3);
  ASSERT_EQ(r.MarkX.size(), 31u);
  EXPECT_FLOAT_EQ(r.MarkX[2], 21.0f);
  EXPECT_FLOAT_EQ(r.MarkY[3], 5003.0f);
  // A drawing on a real canvas, and an order without a scale draws nothing.
  platform::Canvas canvas(200, 100, {0, 0, 0});
  canvas.set_scale(1, 1, 100, 0);
  r.ListFilter.clear();
  EXPECT_EQ(PlotLineIdentifications(r, &canvas, 1, 40, 0, 1, false, drawing).size(), 3u);
  EXPECT_EQ(canvas.line_style(), platform::LineStyle::Solid);
  for (int p = 1; p <= 100; ++p) r.Wavelength(p, 1) = 0;
  EXPECT_TRUE(PlotLineIdentifications(r, nullptr, 1, 40, 0, 1, false, drawing).empty());
}

TEST(ListLookups, SelectInMemoryLineByWavelengthAndNumber) {
  SpectrumRecord r;
  r.LineListType = "SIMPLE";
  r.ListWavelengths = {10.0, 20.0, 30.0};
  r.ListNames = {"a 1       ", "Fe 1 longe", "c         "};
  r.ListLabels = std::vector<std::string>(3);
  double w = 15.0;  // halfway: the later line
  // The chosen line's wavelength is written back into w, so 15.0 becomes 20.0.
  ListLineShown shown = SelectListLineNearWavelength(r, w);
  EXPECT_TRUE(shown.selected);
  EXPECT_EQ(shown.label, "20: Fe 1 longe");
  EXPECT_FALSE(shown.wavelength_box.has_value());
  EXPECT_EQ(w, 20.0);
  EXPECT_EQ(r.CurrentListLine, 2);
  EXPECT_EQ(r.CurrentListName, "Fe 1 longe");
  EXPECT_EQ(r.CurrentListName8, "Fe 1 lon");
  EXPECT_EQ(r.CurrentListPlo, 0.0f);
  // In mode CALCRV the label shows the line's number instead of its wavelength, and the wavelength
  // goes to its own box.
  r.Mode = "CALCRV";
  w = 29.0004;
  shown = SelectListLineNearWavelength(r, w);
  EXPECT_EQ(shown.label, "3: c");
  EXPECT_EQ(shown.wavelength_box, std::optional<std::string>("30"));
  // A number below 1 is raised to 1 and written back, while one beyond the list is refused and the
  // earlier selection stays.
  int32_t line = 0;
  shown = SelectListLineByIndex(r, line, true);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(shown.label, "1: a 1");
  EXPECT_EQ(r.CurrentListLine, 1);
  line = 4;
  EXPECT_FALSE(SelectListLineByIndex(r, line, true).selected);
  EXPECT_EQ(r.CurrentListLine, 1);
  SpectrumRecord empty;
  empty.LineListType = "SIMPLE";
  w = 5000.0;
  EXPECT_FALSE(SelectListLineNearWavelength(empty, w).selected);
  EXPECT_EQ(w, 5000.0);
}

TEST(ListLookups, SelectFileBackedLines) {
  telk::testing::ScratchDir dir;
  // WIDTH: records 2.. at 5000.00, 5001.00, 5002.00 A.
  std::string width = "ABUNDANCE" + std::string(59, ' ');
  // Each record takes 68 bytes: 58 of filler, a 4-byte wavelength in units of 0.01 A, a 2-byte
  // integer and a 4-character name. The header is 68 bytes too and counts as record 1, so the
  // first line is record 2.
  for (int k = 0; k < 3; ++k)
    width += std::string(58, 't') + LittleEndianBytes<int32_t>(500000 + 100 * k) + LittleEndianBytes<int16_t>(0) +
             "Ti " + std::to_string(k);
  telk::testing::write_file(dir / "w.lin", width);
  SpectrumRecord r;
  r.LineListFile = (dir / "w.lin").string();
  r.LineListType = "WIDTH";
  r.ListSearchStart = -1;
  // This value must survive the selection, which shows that a WIDTH line leaves the field alone.
  r.CurrentListLande = 7.0f;
  double w = 4000.0;  // below the first line: the start record
  ListLineShown shown = SelectListLineNearWavelength(r, w);
  EXPECT_EQ(shown.label, "5000: Ti 0");
  EXPECT_EQ(r.ListSearchStart, 2);
  EXPECT_EQ(r.CurrentListLine, 2);
  EXPECT_EQ(r.CurrentListName, "Ti 0");
  EXPECT_EQ(r.CurrentListPlo, -1.0f);
  EXPECT_EQ(r.CurrentListLande, 7.0f);
  r.ListSearchStart = 3;  // the walk goes forward only
  // Record 2 at 5000.00 A would be nearer, but the search starts at record 3 and so takes 5001.00
  // A.
  w = 5000.1;
  SelectListLineNearWavelength(r, w);
  EXPECT_EQ(r.CurrentListLine, 3);
  EXPECT_EQ(w, 5001.0);
  r.ListSearchStart = 9;  // beyond the file: nothing
  w = 5001.0;
  EXPECT_FALSE(SelectListLineNearWavelength(r, w).selected);

  // RV: the first Single is shown as plo|f and kept with the second.
  std::string rv = "RADIAL" + std::string(18, ' ');
  // Header and records are 24 bytes each: a double, two floats and an 8-character name.
  rv += LittleEndianBytes<double>(5183.604) + LittleEndianBytes<float>(0.5f) + LittleEndianBytes<float>(1.25f) +
        "Mg b1   ";
  rv += LittleEndianBytes<double>(5172.684) + LittleEndianBytes<float>(0.25f) + LittleEndianBytes<float>(2.0f) +
        "Mg b2   ";
  telk::testing::write_file(dir / "rv.lin", rv);
  SpectrumRecord v;
  v.LineListFile = (dir / "rv.lin").string();
  v.LineListType = "RV";
  w = 5183.0;
  shown = SelectListLineNearWavelength(v, w);
  EXPECT_EQ(shown.label, "5183.604: Mg b1: plo|f=.5");
  EXPECT_EQ(v.CurrentListName, "Mg b1   ");
  EXPECT_EQ(v.CurrentListPlo, 0.5f);
  EXPECT_EQ(v.CurrentListLande, 1.25f);
  // Record 3 is the second line after the header. With false as the last argument the label stays
  // empty, but the current line's fields are still filled.
  int32_t line = 3;
  shown = SelectListLineByIndex(v, line, false);
  EXPECT_TRUE(shown.selected);
  EXPECT_EQ(shown.label, "");
  EXPECT_EQ(v.CurrentListLine, 3);
  EXPECT_EQ(v.CurrentListPlo, 0.25f);
  EXPECT_FLOAT_EQ(v.CurrentListWavelength, 5172.684f);

  // DISPERS!: a number beyond the last record changes nothing.
  std::string disp = "DISPERS!" + std::string(46, ' ') + LittleEndianBytes<int32_t>(65628000) + "xxxx" + "H alpha   ";
  // A record here is 18 bytes and the header 54, as long as three records, so the only line has
  // number 4. Its integer 65628000 is in units of 0.0001 A.
  telk::testing::write_file(dir / "d.lin", disp);
  SpectrumRecord d;
  d.LineListFile = (dir / "d.lin").string();
  d.LineListType = "DISPERS!";
  line = 5;
  EXPECT_FALSE(SelectListLineByIndex(d, line, true).selected);
  EXPECT_EQ(d.CurrentListLine, 0);
  line = 4;
  EXPECT_EQ(SelectListLineByIndex(d, line, true).label, "6562.8: H alpha");
  EXPECT_EQ(d.CurrentListName, "H alpha   ");
}

}  // namespace
}  // namespace telk::specbench
