// Box statistics and the table export: the image box of a selection, the report text byte for byte, the values
// against numpy, the extremes and their places, and the exported table's bytes.
#include "imagebench/image/box_statistics.hpp"
#include "imagebench/image/region_statistics.hpp"
#include "imagebench/image/statistics_help.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "imagebench/image/tests/blank_images.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::blank_image;
using telk::testing::set_pixel;

// Takes both columns first, then both rows, and narrows them to the 16-bit fields of the
// selection.
SelectionBox sel(int x1, int x2, int y1, int y2) {
  return SelectionBox{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y1),
                      static_cast<std::int16_t>(y2)};
}

// One row of the conversion table: a selection in view pixels, the steps that scale it, and the
// image box it must give.
struct BoxCase {
  const char* name;
  SelectionBox selection;
  double step_x;
  double step_y;
  ImageBox expected;
};

// The image is 100 x 80 in each case, so the selection past the edges must be ordered first and
// then cut: -5 and 900 become 1 and 100, 400 and -3 become 1 and 80.
TEST(ImageBoxFromSelection, OrderedScaledAndCutAtTheImageEdge) {
  const BoxCase cases[] = {
      {"steps 2: view 10..20 is image 20..40", sel(10, 20, 10, 20), 2, 2, {20, 40, 20, 40}},
      {"drawn right to left and bottom to top", sel(20, 10, 20, 10), 2, 2, {20, 40, 20, 40}},
      {"past the edges", sel(-5, 900, 400, -3), 1, 1, {1, 100, 1, 80}},
      {"halves to even", sel(5, 7, 5, 7), 1.5, 2.5, {8, 10, 12, 18}},  // 7.5 -> 8, 10.5 -> 10, 12.5 -> 12, 17.5 -> 18
      {"a single pixel", sel(3, 3, 4, 4), 1, 1, {3, 3, 4, 4}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageBox b = ImageBoxFromSelection(c.selection, c.step_x, c.step_y, 100, 80);
    EXPECT_EQ(b.x1, c.expected.x1);
    EXPECT_EQ(b.x2, c.expected.x2);
    EXPECT_EQ(b.y1, c.expected.y1);
    EXPECT_EQ(b.y2, c.expected.y2);
  }
}

// A 2 x 2 box of 1, 2 / 3, 4 at columns 12..13 and rows 7..8: N = 4, the variance divided by 3.
TEST(BoxStatisticsText, TwoByTwoBoxByteForByte) {
  // The surrounding 99s would show up in the sum at once if a pixel outside the box were read.
  LoadedImage image = blank_image(20, 20, 99.0F);
  set_pixel(image, 12, 7, 1);
  set_pixel(image, 13, 7, 2);
  set_pixel(image, 12, 8, 3);
  set_pixel(image, 13, 8, 4);
  // No hooks are set, so the report is taken from the return value alone.
  const std::optional<std::string> report = RunBoxStatistics(image, sel(12, 13, 7, 8), 1, 1, {});
  ASSERT_TRUE(report);
  // The deviations are -1.5, -0.5, 0.5 and 1.5. Their squares add up to 5, so the variance is 5 /
  // 3 = 1.6667, and S/N is 2.5 / 1.29099 = 1.93649. The fourth powers add up to 10.25, which over
  // 4 x 1.6667^2 gives 0.9225, less 3 is -2.0775. The centre is (12 x 4 + 13 x 6) / 10 = 12.6
  // across and (7 x 3 + 8 x 7) / 10 = 7.7 down.
  EXPECT_EQ(*report,
            " X= from    12 to    13 deltaX=2\r\n"
            " Y= from     7 to     8 deltaY=2\r\n"
            "TotalSum=                10\r\n"
            "Max=     4 at 13:8\r\n"
            "Min=     1 at 12:7\r\n"
            "MEAN=2.5\r\n"
            "Variance=((x1-MEAN)^2+...+ (xn-MEAN)^2) /(N-1)=   1.6667\r\n"
            "St.Deviation= sqrt(Variance)=    1.29099444873581\r\n"
            " S/N =    1.93649167310371\r\n"
            "AverDev=  1.\r\n"
            "Skewness=  . Kurtosis=-2.0775\r\n"
            "Sum of squares (x1^2 +...xn^2)=   30\r\n"
            "RMS = sqrt(Sum of squares/N) =   2.73861278752583\r\n"
            "Center mass:  X=  12.60Y=7.70");
}

// All values equal and summing to 0: no S/N line, skewness and kurtosis -1000, and no centre of mass.
TEST(BoxStatisticsText, FlatZeroBoxHasNoSignalToNoiseAndNoCentre) {
  const LoadedImage image = blank_image(10, 10, 0.0F);
  const std::optional<std::string> report = RunBoxStatistics(image, sel(2, 4, 2, 3), 1, 1, {});
  ASSERT_TRUE(report);
  // Both extremes sit at 2:2, the first pixel scanned, since no later one is strictly larger or
  // smaller. Fields with a fixed pattern print zero as a bare point, while the general ones print
  // 0.
  EXPECT_EQ(*report,
            " X= from     2 to     4 deltaX=3\r\n"
            " Y= from     2 to     3 deltaY=2\r\n"
            "TotalSum=                 0\r\n"
            "Max=     0 at 2:2\r\n"
            "Min=     0 at 2:2\r\n"
            "MEAN=0\r\n"
            "Variance=((x1-MEAN)^2+...+ (xn-MEAN)^2) /(N-1)=   .\r\n"
            "St.Deviation= sqrt(Variance)=    0\r\n"
            "AverDev=  .\r\n"
            "Skewness=  -1000. Kurtosis=-1000.\r\n"
            "Sum of squares (x1^2 +...xn^2)=   0\r\n"
            "RMS = sqrt(Sum of squares/N) =   0\r\n"
            "Center mass:  X=  n/aY=n/a");
}

// The counter shows that the hook runs exactly once per report and not at all when the command
// declines.
TEST(BoxStatistics, NothingWithoutImageOrForBoxesUnderTwoByTwo) {
  LoadedImage image = blank_image(10, 10, 1.0F);
  int shown = 0;
  BoxCommandHooks hooks;
  hooks.show_statistics = [&](const std::string&) { ++shown; };
  EXPECT_FALSE(RunBoxStatistics(image, sel(2, 2, 1, 9), 1, 1, hooks));  // one column
  EXPECT_FALSE(RunBoxStatistics(image, sel(1, 9, 4, 4), 1, 1, hooks));  // one row
  EXPECT_EQ(shown, 0);
  // Two by two is the smallest box that gives a report.
  EXPECT_TRUE(RunBoxStatistics(image, sel(2, 3, 4, 5), 1, 1, hooks));
  EXPECT_EQ(shown, 1);
  // Clearing the path alone is enough for the command to find no image, although the sizes and
  // pixels are still there.
  image.path.clear();
  EXPECT_FALSE(RunBoxStatistics(image, sel(2, 3, 4, 5), 1, 1, hooks));
  EXPECT_EQ(shown, 1);
}

// Each block guards one way a search for extremes can go wrong: a starting value the data never
// pass, the wrong place among ties, or a blank pixel left out.
TEST(BoxStatistics, ExtremesWhateverTheirMagnitudeAndTheFirstPlaceOfTies) {
  {
    SCOPED_TRACE("all values above 32767: the minimum is the smallest of them");
    // A search that started its minimum at the 16-bit limit of 32767 would never find a smaller
    // value here.
    LoadedImage image = blank_image(6, 6, 40000.0F);
    set_pixel(image, 3, 4, 35000.0F);
    const BoxStatistics s = ComputeBoxStatistics(image, ImageBox{2, 5, 2, 5});
    EXPECT_EQ(s.minimum, 35000.0F);
    EXPECT_EQ(s.min_column, 3);
    EXPECT_EQ(s.min_row, 4);
  }
  {
    SCOPED_TRACE("all values below -32768: the maximum is the largest of them");
    // The mirror case: a maximum started at -32768 would stay there, as no pixel is larger.
    LoadedImage image = blank_image(6, 6, -50000.0F);
    set_pixel(image, 5, 2, -40000.0F);
    const BoxStatistics s = ComputeBoxStatistics(image, ImageBox{2, 5, 2, 5});
    EXPECT_EQ(s.maximum, -40000.0F);
    EXPECT_EQ(s.max_column, 5);
    EXPECT_EQ(s.max_row, 2);
  }
  {
    SCOPED_TRACE("two maxima: the smaller row wins, then the smaller column");
    LoadedImage image = blank_image(6, 6, 0.0F);
    // Three pixels share the value 9. Row 3 is scanned before row 4, which rules out column 2, and
    // column 4 comes before column 5, so the place is 4:3.
    set_pixel(image, 2, 4, 9.0F);
    set_pixel(image, 4, 3, 9.0F);
    set_pixel(image, 5, 3, 9.0F);
    const BoxStatistics s = ComputeBoxStatistics(image, ImageBox{1, 6, 1, 6});
    EXPECT_EQ(s.max_column, 4);
    EXPECT_EQ(s.max_row, 3);
  }
  {
    SCOPED_TRACE("a blank pixel counts like any other value");
    LoadedImage image = blank_image(6, 6, 1.0F);
    set_pixel(image, 3, 3, 1e30F);
    const BoxStatistics s = ComputeBoxStatistics(image, ImageBox{3, 4, 3, 4});
    EXPECT_EQ(s.maximum, 1e30F);
    // The other three pixels are 1 each. At this size neighbouring doubles lie far more than 3
    // apart, so the sum is in effect the blank value itself.
    EXPECT_DOUBLE_EQ(s.sum, static_cast<double>(1e30F) + 3.0);
    // The text shows the float nearest to 1e30 at 15 significant digits, hence the digits after
    // the zeros.
    const std::string text = BoxStatisticsText(ImageBox{3, 4, 3, 4}, s);
    EXPECT_NE(text.find("Max= 1.00000001504747E+30 at 3:3\r\n"), std::string::npos) << text;
  }
}

// Values with a long upper tail (skewness clearly above 0) in a 7 x 9 box, against numpy with the same formulas:
// ddof 1, skewness M3 / (N sd^3), kurtosis M4 / (N var^2) before 3 is subtracted.
TEST(BoxStatistics, ValuesAgreeWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  LoadedImage image = blank_image(20, 20, 0.0F);
  // A fixed seed and arithmetic that wraps at 32 bits give the same pixels on every run.
  std::uint32_t seed = 12345;
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 20; ++x) {
      seed = seed * 1664525U + 1013904223U;
      // The upper 24 bits become a fraction from 0 up to but not including 1; the small addition
      // keeps the logarithm away from zero.
      const double u = (seed >> 8) / 16777216.0 + 1e-9;
      // The negative logarithm gives an exponential tail, and since u stays below 1 each pixel is
      // above 50. The total therefore cannot vanish, and the centre of mass exists.
      set_pixel(image, x, y, static_cast<float>(50.0 - 100.0 * std::log(u)));
    }
  const ImageBox box{4, 10, 6, 14};
  std::ostringstream vals;
  // Nine significant digits are enough to carry a 32-bit float through text and back unchanged.
  vals.precision(9);
  // Rows are the outer loop, which is the order reshape(9, 7) expects in the script: 9 rows of 7
  // columns.
  for (int y = box.y1; y <= box.y2; ++y)
    for (int x = box.x1; x <= box.x2; ++x)
      vals << (vals.tellp() > 0 ? "," : "") << image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
  // The script narrows the values to 32-bit floats before widening them, so numpy starts from the
  // same pixels. It prints 17 significant digits, enough to restore each double exactly.
  const auto out = testing::run_python(R"PY(
import sys
import numpy as np
v = np.array([float(s) for s in sys.argv[1].split(',')]).astype(np.float32).astype(np.float64).reshape(9, 7)
cols, rows = np.meshgrid(np.arange(4, 11), np.arange(6, 15))
n = v.size
mean = v.mean()
var = v.var(ddof=1)
sd = np.sqrt(var)
d = v - mean
s = v.sum()
vals = [s, (v * v).sum(), mean, var, sd, np.abs(d).mean(), (d ** 3).sum() / (n * sd ** 3),
        (d ** 4).sum() / (n * var ** 2), np.sqrt((v * v).sum() / n), (v * cols).sum() / s, (v * rows).sum() / s]
print(' '.join('%.17g' % x for x in vals))
)PY",
                                       {vals.str()});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  std::istringstream in(out.out);
  std::vector<double> ref;
  for (double d; in >> d;) ref.push_back(d);
  // A short list would make the indexed comparisons below read past the end, so the count is
  // asserted first.
  ASSERT_EQ(ref.size(), 11U) << out.out;

  const BoxStatistics s = ComputeBoxStatistics(image, box);
  // Skewness near 0 would make a relative tolerance meaningless and could hide a wrong sign, so
  // the test insists on a clear tail.
  ASSERT_GT(ref[6], 0.5) << "the data must be clearly skewed";
  // The order must match the list printed by the script. The script does not subtract 3 from the
  // kurtosis, so 3 is added back here. A missing centre turns into 0 and fails, because the true
  // one lies within columns 4..10 and rows 6..14.
  const double got[] = {s.sum,      s.sum_of_squares,        s.mean,         s.variance,
                        s.sd,       s.average_deviation,     s.skewness,     s.kurtosis + 3.0,
                        s.rms,      s.centre_x.value_or(0),  s.centre_y.value_or(0)};
  const char* names[] = {"S", "Q", "mean", "variance", "sd", "average deviation", "skewness", "kurtosis + 3", "rms",
                         "centre x", "centre y"};
  for (std::size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The tolerance is relative, because the values range from a skewness of order one to a large
    // sum of squares.
    EXPECT_NEAR(got[i], ref[i], 1e-12 * std::fabs(ref[i]));
  }
  EXPECT_EQ(s.n, 63);
}

// --- Table export --------------------------------------------------------------------------------------------

LoadedImage table_image() {
  // A pixel's value tells its place: column 3, row 2 holds 32.5. A swapped row and column or a
  // shifted box therefore shows in the table. Two pixels break the pattern, one with a longer
  // number and one too wide for its field.
  LoadedImage image = blank_image(10, 10);
  for (int y = 1; y <= 10; ++y)
    for (int x = 1; x <= 10; ++x) set_pixel(image, x, y, static_cast<float>(x * 10 + y + 0.5));
  set_pixel(image, 4, 3, 1234.5F);
  set_pixel(image, 5, 4, -1234.567F);
  return image;
}

// Six by six is the smallest square box exported, as the five by five case below gets no dialog.
TEST(BoxTableExport, SixBySixBoxBytes) {
  testing::ScratchDir dir;
  const LoadedImage image = table_image();
  platform::ScriptedDialogs dialogs;
  dialogs.answer_path(dir / "box.dat");
  RunBoxTableExport(image, sel(3, 8, 2, 7), 1, 1, dialogs, {});
  // A single record means that the path was asked for and no error message followed.
  ASSERT_EQ(dialogs.records().size(), 1U);
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|DAT Files(*.dat)|*.dat");
  // The filter index counts from 1, so 2 preselects the DAT entry.
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  // A field is 8 characters wide; the nine-character -1234.567 is written whole after one blank, so it does not
  // run into the field before it.
  EXPECT_EQ(testing::read_file(dir / "box.dat"),
            " row\\col       3       4       5       6       7       8\r\n"
            "       2    32.5    42.5    52.5    62.5    72.5    82.5\r\n"
            "       3    33.5  1234.5    53.5    63.5    73.5    83.5\r\n"
            "       4    34.5    44.5 -1234.567    64.5    74.5    84.5\r\n"
            "       5    35.5    45.5    55.5    65.5    75.5    85.5\r\n"
            "       6    36.5    46.5    56.5    66.5    76.5    86.5\r\n"
            "       7    37.5    47.5    57.5    67.5    77.5    87.5\r\n");
}

// The table named over an existing spectrum: it replaces the spectrum through the pair's write path, and an FDS file
// the spectrum names beside it is kept aside whole (star.fds.old), not left beside a table; a spectrum naming no FDS
// file, or an FDS file that is not there, keeps nothing aside.
TEST(BoxTableExport, TableOverASpectrumKeepsItsFdsFileAside) {
  // Each case gets its own folder, so files kept aside by one cannot satisfy the checks of the
  // next.
  for (const testing::FdsAsideCase& c : testing::kFdsAsideCases) {
    testing::ScratchDir dir;
    const testing::SpectrumNamingFds star(dir.path(), c);
    const LoadedImage image = table_image();
    platform::ScriptedDialogs dialogs;
    dialogs.answer_path(star.spectrum());
    RunBoxTableExport(image, sel(3, 8, 2, 7), 1, 1, dialogs, {});
    ASSERT_EQ(dialogs.records().size(), 1U) << dialogs.records().back().text;
    // Searching backwards from position 0 can only match at the start, so this tests that the file
    // begins with the table's heading.
    EXPECT_EQ(testing::read_file(star.spectrum()).rfind(" row\\col       3", 0), 0U);
    star.expect_kept_aside("table");
  }
}

// Shorter text is padded on the left to 8 characters and text of exactly 8 is left alone. Longer
// text gets one blank in front even if it already starts with one, as the last case shows.
TEST(BoxTableExport, FieldsOfEightCharactersStayAsTheyAre) {
  EXPECT_EQ(TableField("-1234.56"), "-1234.56");
  EXPECT_EQ(TableField(" 1234567"), " 1234567");
  EXPECT_EQ(TableField(" 5"), "       5");
  EXPECT_EQ(TableField("-1234.567"), " -1234.567");
  EXPECT_EQ(TableField(" 1.234568E+07"), "  1.234568E+07");
}

TEST(BoxTableExport, NothingForFiveByFiveCancelOrNoImage) {
  testing::ScratchDir dir;
  LoadedImage image = table_image();
  platform::ScriptedDialogs dialogs;
  // Columns 3..7 and rows 2..6 are refused before the dialog opens, so no answer needs to be
  // queued.
  RunBoxTableExport(image, sel(3, 7, 2, 6), 1, 1, dialogs, {});  // 5 x 5: no dialog at all
  EXPECT_TRUE(dialogs.records().empty());
  // The cancelled dialog is still recorded, which is why the count is 1 here and must remain 1
  // after the call without an image.
  dialogs.answer_cancel();
  RunBoxTableExport(image, sel(3, 8, 2, 7), 1, 1, dialogs, {});
  ASSERT_EQ(dialogs.records().size(), 1U);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  image.path.clear();
  RunBoxTableExport(image, sel(3, 8, 2, 7), 1, 1, dialogs, {});
  EXPECT_EQ(dialogs.records().size(), 1U);
}

TEST(BoxTableExport, AFileThatCannotBeWrittenIsReported) {
  testing::ScratchDir dir;
  const LoadedImage image = table_image();
  platform::ScriptedDialogs dialogs;
  // The parent folder does not exist, so opening the file for writing fails.
  dialogs.answer_path(dir / "missing-folder" / "box.dat");
  RunBoxTableExport(image, sel(3, 8, 2, 7), 1, 1, dialogs, {});
  // The first record is the path dialog, the second the error message, which must name the path
  // that failed.
  ASSERT_EQ(dialogs.records().size(), 2U);
  EXPECT_EQ(dialogs.records()[1].text.rfind("The table was not written: ", 0), 0U) << dialogs.records()[1].text;
  EXPECT_NE(dialogs.records()[1].text.find("missing-folder"), std::string::npos);
  // The export reports the failure and does not create the folder on its own.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// Counts exact matches only, so a pixel of a blended shade adds nothing. The right and lower edges
// of the rectangle are exclusive.
int count_colour(const platform::Canvas& c, const platform::PixelRect& r, platform::Rgb colour) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) n += c.pixel(x, y) == colour ? 1 : 0;
  return n;
}

// The help picture: white ground with the formulas in black at the left, two grey panels with red and blue
// curves at the lower right.
TEST(StatisticsHelp, PictureHasItsGroundTextAndPanels) {
  // The canvas starts without a size; the drawing call itself must bring it to 480 x 212.
  platform::Canvas c;
  DrawStatisticsHelp(c);
  ASSERT_EQ(c.width(), 480);
  ASSERT_EQ(c.height(), 212);
  const platform::Rgb white{255, 255, 255}, black{0, 0, 0}, grey{192, 192, 192}, red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(c.pixel(0, 0), white);
  EXPECT_EQ(c.pixel(479, 0), white);
  // The counted area ends at column 250, left of the first panel at 258, so the black axes cannot
  // pass for text.
  EXPECT_GT(count_colour(c, platform::PixelRect{0, 0, 250, 212}, black), 300) << "the formulas";
  for (const platform::PixelRect& panel : {kSkewnessPanel, kKurtosisPanel}) {
    SCOPED_TRACE(panel.x);
    EXPECT_GT(count_colour(c, panel, grey), panel.width * panel.height / 2);
    // The title band is counted apart from the rest. The curves peak about 22 rows below the
    // panel's top (base 84 less height 62), so red title pixels and red curve pixels are told
    // apart.
    EXPECT_GT(count_colour(c, platform::PixelRect{panel.x, panel.y, panel.width, 16}, red), 20) << "the title";
    EXPECT_GT(count_colour(c, platform::PixelRect{panel.x, panel.y + 16, panel.width, panel.height - 16}, red), 80);
    EXPECT_GT(count_colour(c, platform::PixelRect{panel.x, panel.y + 16, panel.width, panel.height - 16}, blue), 80);
    EXPECT_GT(count_colour(c, panel, black), 100) << "the axes";
  }
}

// An infinite pixel (a -32 or -64 frame may hold +-inf) has no level: the box statistics and the region
// statistics give, byte for byte, what they give with NaN in its place, and the extremes are the finite ones.
TEST(BoxStatistics, InfinitiesCountAsNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Builds the same ramp each time with only the odd value changed, so a difference in the results
  // can come from nothing else.
  auto frame = [](float odd) {
    LoadedImage image = blank_image(6, 5);
    for (int y = 1; y <= 5; ++y)
      for (int x = 1; x <= 6; ++x) set_pixel(image, x, y, static_cast<float>(x * 10 + y));
    set_pixel(image, 1, 1, odd);  // the first pixel, where the extremes start
    set_pixel(image, 4, 3, odd);
    return image;
  };
  const ImageBox box{1, 6, 1, 5};
  const LoadedImage with_nan = frame(nan);
  const std::string want = BoxStatisticsText(box, ComputeBoxStatistics(with_nan, box));
  const BoxStatistics s = ComputeBoxStatistics(with_nan, box);
  // The largest pixel is column 6, row 5, which holds 65. The smallest would be 11 at the first
  // pixel, but the odd value replaces it, so 12 from column 1, row 2 is left.
  EXPECT_EQ(s.maximum, 65.0F);
  EXPECT_EQ(s.minimum, 12.0F);
  std::string want_region;
  ComputeRegionStatistics(1, 6, 1, 5, with_nan.pixels, want_region);
  for (float odd : {inf, -inf}) {
    SCOPED_TRACE(odd);
    const LoadedImage image = frame(odd);
    EXPECT_EQ(BoxStatisticsText(box, ComputeBoxStatistics(image, box)), want);
    // The line is appended to the string, so each pass needs a fresh one.
    std::string region;
    ComputeRegionStatistics(1, 6, 1, 5, image.pixels, region);
    EXPECT_EQ(region, want_region);
  }
}

}  // namespace
}  // namespace telk::imagebench
