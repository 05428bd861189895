// TAB and VAP tables and the spectrum profile file: exact bytes written, tables read back, the rebinned grid and
// its values against scipy's natural spline.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/dataset_splines.hpp"
#include "specbench/common_window/tab_files.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// The scratch folder, settings and scripted dialogs for one case. Members are initialised in the
// order they are declared, so settings and dialogs must stay above ctx, which is built from them.
struct TabFixture {
  telk::testing::ScratchDir dir;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  TabFixture() { settings.MulKoe = 1.0; }
};

// Builds a dataset from point lists; x and y must have equal lengths, as the count is taken from x
// alone and nothing here compares them.
CommonDataset points(const std::string& header, const std::string& file, std::vector<double> x,
                     std::vector<double> y, double shift_x = 0.0) {
  CommonDataset d;
  d.Header = header;
  d.FileName = file;
  // The count has to be read before x is moved into the dataset, since a moved-from vector no
  // longer has a dependable size.
  d.PointCount = static_cast<int32_t>(x.size());
  d.XData = std::move(x);
  d.YData = std::move(y);
  d.ShiftX = shift_x;
  d.Saved = true;
  return d;
}

// Splits a written file at CR LF and drops the terminators. For "a\r\nb" it returns just "a" and
// records a failure, because the text after the last terminator is not empty. A bare LF does not
// split a line; it stays inside the returned text, where an exact comparison exposes it.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "a line without CR LF at the end";
  return out;
}

TEST(TabFiles, NaturalTableWrittenAndReadBack) {
  TabFixture f;
  CommonWindowRecord w;
  // The window's Y shift separates the curves: the first dataset is written unshifted and the
  // second is raised by 100, so its 1 becomes 101. The dataset's own ShiftX of 0.25 is added to X
  // in the same way.
  w.ShiftY = 100.0;
  // The captions have to survive as single words, since the table is split at white space. The
  // "Comm 1: " prefix is dropped, blanks become underscores, and a blank header is replaced by the
  // file's name, here "my_spec.txt".
  testing::SetDatasets(w, {points("Comm 1: alpha Lyr", "/d/a.txt", {1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}, 0.25),
                           points(" ", "/data/my spec.txt", {1.5, 2.5, 3.5}, {1, 2, 3})});
  ASSERT_TRUE(WriteNaturalTabFile(w, f.dir / "n.tab", f.ctx));
  // The shorter dataset is filled up with "--" in both of its columns, so each row keeps four
  // fields.
  EXPECT_EQ(read_file(f.dir / "n.tab"),
            "WIWI\talpha_Lyr\tWIWI\tmy_spec.txt\r\n"
            "1.25000\t1.E+001\t1.5000\t1.01E+002\r\n"
            "2.25000\t2.E+001\t2.5000\t1.02E+002\r\n"
            "3.25000\t3.E+001\t3.5000\t1.03E+002\r\n"
            "4.25000\t4.E+001\t--\t--\r\n"
            "5.25000\t5.E+001\t--\t--\r\n");
  EXPECT_EQ(f.dialogs.texts().back(), "All Done");

  CommonWindowRecord r;
  ASSERT_TRUE(ReadTabFile(r, f.dir / "n.tab", f.ctx)) << f.dialogs.transcript();
  ASSERT_EQ(r.DatasetCount, 2);
  EXPECT_EQ(r.ListCount, 2);
  EXPECT_EQ(r.dataset(1).Header, "alpha_Lyr");
  // The values read back are the shifted ones, as the shifts are already part of the table. That
  // is why the new window must have ShiftY 0: a shift kept there would be applied twice.
  EXPECT_EQ(r.dataset(1).XData, (std::vector<double>{1.25, 2.25, 3.25, 4.25, 5.25}));
  EXPECT_EQ(r.dataset(1).YData, (std::vector<double>{10, 20, 30, 40, 50}));
  EXPECT_EQ(r.dataset(2).Header, "my_spec.txt");
  // The "--" pairs are skipped when reading, so the second dataset gets its three points back and
  // not five.
  EXPECT_EQ(r.dataset(2).XData, (std::vector<double>{1.5, 2.5, 3.5}));
  EXPECT_EQ(r.dataset(2).YData, (std::vector<double>{101, 102, 103}));
  EXPECT_EQ(r.dataset(2).PointCount, 3);
  for (int i : {1, 2}) {
    EXPECT_FALSE(r.dataset(i).Saved);  // the ASCII reader could not reread a WIW table
    EXPECT_EQ(r.dataset(i).FileName, (f.dir / "n.tab").string());
    EXPECT_EQ(r.dataset(i).XColumn, 1);
    EXPECT_EQ(r.dataset(i).YColumn, 2);
  }
  EXPECT_EQ(r.ActiveDataset, 1);
  EXPECT_EQ(r.ShiftY, 0.0);
}

// Tables as other programs write them: the WII form with "--", comments and blank lines, the two-field rule.
TEST(TabFiles, ReadForms) {
  struct Case {
    const char* bytes;
    std::vector<std::string> headers;
    std::vector<std::vector<double>> x, y;  // empty: refused
  };
  // In the WII form one X column serves a Y column per caption, and "--" drops the point for that
  // dataset alone. From the row "3 -- 6" the first dataset takes nothing while the second takes
  // (3, 6), so their X lists differ: 1, 2, 4 against 2, 3, 4. In the WIWI form each caption has
  // its own X and Y column.
  const std::vector<Case> cases = {
      {"WII a b\r\n1 10 --\r\n2 20 5\r\n# note\r\n3 -- 6\r\n\r\n4 40 7\r\n",
       {"a", "b"},
       {{1, 2, 4}, {2, 3, 4}},
       {{10, 20, 40}, {5, 6, 7}}},
      {"#WII Spectrum Profile\r\n6500.1\t0.5\t1\r\n\r\n6500.2\t0.6\t0.9\r\n",
       {"Spectrum", "Profile"},
       {{6500.1, 6500.2}, {6500.1, 6500.2}},
       {{0.5, 0.6}, {1, 0.9}}},
      {"WIWI star\r\n1 2\r\n3 4\r\n", {"star"}, {{1, 3}}, {{2, 4}}},
      {"WIWI two words\r\n1 2\r\n", {}, {}, {}},
      {"WII a\r\n1 2 3\r\n", {}, {}, {}},                        // more columns than captions
      {"WIWI a WIWI b\r\n1 2 -- --\r\n", {}, {}, {}},            // a dataset without points
      {"WIWI a WIWI b\r\n1 2 3 4 5 6\r\n", {}, {}, {}},          // more pairs than announced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TabFixture f;
    write_file(f.dir / "t.tab", c.bytes);
    CommonWindowRecord w;
    // A dataset is already in the window, to tell the two outcomes apart: a good table replaces
    // it, so the count equals the number of captions, and a refused one leaves it as it was.
    testing::SetDatasets(w, {points("keep", "/k.txt", {1}, {2})});
    const bool ok = ReadTabFile(w, f.dir / "t.tab", f.ctx);
    if (c.headers.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Not Valid *.TAB file"});
      ASSERT_EQ(w.DatasetCount, 1);  // a table that cannot be read changes nothing
      EXPECT_EQ(w.dataset(1).Header, "keep");
      // A refused case has empty x and y lists, so the comparisons below must not be reached.
      continue;
    }
    ASSERT_TRUE(ok) << f.dialogs.transcript();
    ASSERT_EQ(w.DatasetCount, static_cast<int>(c.headers.size()));
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      // Datasets is indexed from 0, unlike dataset(), which counts from 1.
      const CommonDataset& d = w.Datasets[i];
      EXPECT_EQ(d.Header, c.headers[i]);
      EXPECT_EQ(d.XData, c.x[i]);
      EXPECT_EQ(d.YData, c.y[i]);
      EXPECT_EQ(d.PointCount, static_cast<int32_t>(c.x[i].size()));
    }
  }
}

TEST(TabFiles, VapTable) {
  TabFixture f;
  f.settings.MulKoe = 1.0;
  // The first column is X for every caption, so the rows 1 2 3 and 4 5 6 give X = 1, 4 and the
  // second dataset Y = 3, 6. Blank lines and lines starting with "!" or "#" after the heading are
  // skipped.
  write_file(f.dir / "v.vap", "#VAP first second\r\n! a note\r\n1 2 3\r\n\r\n4 5 6\r\n# end\r\n");
  CommonWindowRecord w;
  ASSERT_TRUE(ReadVapFile(w, f.dir / "v.vap", f.ctx)) << f.dialogs.transcript();
  ASSERT_EQ(w.DatasetCount, 2);
  EXPECT_EQ(w.dataset(1).Header, "first");
  EXPECT_EQ(w.dataset(2).Header, "second");
  EXPECT_EQ(w.dataset(1).XData, (std::vector<double>{1, 4}));
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{3, 6}));
  // The first row fits the single caption but the second has one field too many, so the fault
  // shows up after a row has been accepted. The window must still hold the two datasets from the
  // table before.
  write_file(f.dir / "bad.vap", "#VAP a\r\n1 2\r\n3 4 5\r\n");
  EXPECT_FALSE(ReadVapFile(w, f.dir / "bad.vap", f.ctx));
  EXPECT_EQ(f.dialogs.texts().back(), "Not Valid *.VAP file");
  EXPECT_EQ(w.DatasetCount, 2);
}

// The grid of whole steps inside the shown range 6500.03 .. 6599.98: 6500.1 .. 6599.9, 999 rows; the step asked
// is the window's XStep; "--" outside a dataset.
TEST(TabFiles, RebinnedTable) {
  TabFixture f;
  CommonWindowRecord w;
  std::vector<double> x1, y1, x2, y2;
  // Both datasets are constant, 2 and 3, so their splines are constant too and each cell depends
  // just on whether the grid point lies within the dataset. The first spans 6500 to 6600, the
  // second 6550 to 6560.
  for (int k = 0; k <= 200; ++k) {
    x1.push_back(6500.0 + 0.5 * k);
    y1.push_back(2.0);
  }
  for (int k = 0; k <= 10; ++k) {
    x2.push_back(6550.0 + k);
    y2.push_back(3.0);
  }
  testing::SetDatasets(w, {points("Comm 1: alpha Lyr", "/a.txt", x1, y1), points("", "/d/b c.txt", x2, y2)});
  w.ViewXMin = 6500.03;
  w.ViewXMax = 6599.98;
  w.XStep = 0.1;
  // An empty answer accepts the step offered, the window's 0.1, which the prompt shows as ".1".
  f.dialogs.answer_text("");
  int drawn = 0;
  // The optional callback runs once per dataset and gets the full grid of 999 points, also for the
  // second dataset, which covers a small part of it.
  ASSERT_TRUE(WriteRebinnedTabFile(w, f.dir / "r.tab", f.ctx, [&](const std::vector<double>& gx,
                                                                   const std::vector<float>& gy) {
    EXPECT_EQ(gx.size(), 999u);
    EXPECT_EQ(gy.size(), 999u);
    ++drawn;
  }));
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(f.dialogs.records()[0].text, "Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)");
  EXPECT_EQ(f.dialogs.records()[0].default_text, ".1");
  const std::vector<std::string> rows = lines_of(read_file(f.dir / "r.tab"));
  // One heading and 999 grid rows. Row r lies at 6500 + 0.1 r, so row 500 is 6550.0, where the
  // second dataset begins, and row 600 is 6560.0, its last point. Both ends count as inside, and
  // the rows next to them show "--".
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0], "WII\talpha_Lyr\tb_c.txt");
  EXPECT_EQ(rows[1], "  6500.1000\t\t2.E+000\t--");
  EXPECT_EQ(rows[499], "  6549.9000\t\t2.E+000\t--");
  EXPECT_EQ(rows[500], "  6550.0000\t\t2.E+000\t3.E+000");
  EXPECT_EQ(rows[600], "  6560.0000\t\t2.E+000\t3.E+000");
  EXPECT_EQ(rows[601], "  6560.1000\t\t2.E+000\t--");
  EXPECT_EQ(rows[999], "  6599.9000\t\t2.E+000\t--");
  EXPECT_EQ(w.XStep, 0.1);
  EXPECT_EQ(f.dialogs.texts().back(), "All Done");

  // A step of 0.5 asked: the table takes it, the window keeps 0.1.
  f.dialogs.clear();
  f.dialogs.answer_text("0.5");
  ASSERT_TRUE(WriteRebinnedTabFile(w, f.dir / "r5.tab", f.ctx));
  const std::vector<std::string> rows5 = lines_of(read_file(f.dir / "r5.tab"));
  // Whole multiples of 0.5 inside the view run from 6500.5 to 6599.5: 99 / 0.5 + 1 = 199 rows, and
  // the heading makes 200.
  ASSERT_EQ(rows5.size(), 200u);  // 6500.5 .. 6599.5
  EXPECT_EQ(rows5[1], "  6500.5000\t\t2.E+000\t--");
  EXPECT_EQ(w.XStep, 0.1);

  // Too small, too large, then Cancel: asked again each time, no table.
  f.dialogs.clear();
  // The shown range is about 100 Angstrom wide, so a step of 1000 could not give a usable grid.
  // Each refused step brings a message and then the prompt again, so the log holds three prompts
  // and two messages.
  f.dialogs.answer_text("0.0001");
  f.dialogs.answer_text("1000");
  f.dialogs.answer_cancel();
  EXPECT_FALSE(WriteRebinnedTabFile(w, f.dir / "none.tab", f.ctx));
  EXPECT_EQ(f.dialogs.texts(), (std::vector<std::string>{
                                   "Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)",
                                   "Too small Wavelength (Velocity) step",
                                   "Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)",
                                   "Too large Wavelength (Velocity) step",
                                   "Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)"}));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "none.tab"));
  EXPECT_EQ(w.XStep, 0.1);
}

// The rebinned values of a curved dataset against scipy's natural spline through the same (32-bit) points.
TEST(TabFiles, RebinnedValuesAgainstScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  TabFixture f;
  CommonWindowRecord w;
  std::vector<double> x, y;
  for (int k = 0; k < 40; ++k) {
    // The knots are deliberately uneven, but the sine term changes by at most 0.1 between
    // neighbours against a step of 0.7, so X still rises strictly, as a spline needs.
    x.push_back(6500.0 + 0.7 * k + 0.05 * std::sin(k));
    y.push_back(1.0 - 0.6 * std::exp(-std::pow((x.back() - 6513.0) / 3.0, 2)));
  }
  testing::SetDatasets(w, {points("line", "/l.txt", x, y, 0.3)});
  // The view limits are in shifted coordinates, so the dataset's ShiftX of 0.3 is added to them
  // too. The grid then stays between the first and last knot, and scipy is never asked to
  // extrapolate.
  w.ViewXMin = x.front() + 0.3;
  w.ViewXMax = x.back() + 0.3;
  w.XStep = 0.25;
  f.dialogs.answer_text("");
  ASSERT_TRUE(WriteRebinnedTabFile(w, f.dir / "c.tab", f.ctx));
  const std::vector<std::string> rows = lines_of(read_file(f.dir / "c.tab"));
  std::ostringstream xs, ys, gs;
  // 17 significant digits carry a double through text without loss, so both splines start from the
  // same numbers.
  xs.precision(17);
  ys.precision(17);
  gs.precision(17);
  for (std::size_t k = 0; k < x.size(); ++k) {
    // The reference must be fed the same 32-bit knots. Near 6500 neighbouring floats lie about
    // 0.0005 apart, so knots in double precision would describe a slightly different curve.
    xs << (k ? "," : "") << static_cast<float>(x[k] + 0.3);
    ys << (k ? "," : "") << static_cast<float>(y[k]);
  }
  std::vector<double> got;
  // Row 0 is the heading. The grid positions are taken from the file as printed, so scipy
  // evaluates exactly the X that the table states.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::istringstream in(rows[r]);
    double gx = 0.0, gy = 0.0;
    in >> gx >> gy;
    gs << (r > 1 ? "," : "") << gx;
    got.push_back(gy);
  }
  // The grid runs from 6500.5 to 6527.5 in steps of 0.25, which gives 109 rows. The check keeps
  // the comparison below from passing on an almost empty table.
  ASSERT_GT(got.size(), 100u);
  const auto py = telk::testing::run_python(
      "import sys\nimport numpy as np\nfrom scipy.interpolate import CubicSpline\n"
      "x, y, t = [np.array([float(v) for v in a.split(',')]) for a in sys.argv[1:4]]\n"
      "print(' '.join('%.17g' % v for v in CubicSpline(x, y, bc_type='natural')(t)))\n",
      {xs.str(), ys.str(), gs.str()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  for (std::size_t k = 0; k < got.size(); ++k) {
    double want = 0.0;
    ASSERT_TRUE(in >> want);
    EXPECT_NEAR(got[k], want, 2e-6) << "row " << k + 1;
  }
}

TEST(TabFiles, MakeAndLoadCommands) {
  TabFixture f;
  f.settings.DefaultDir = f.dir.path().string();
  CommonWindowRecord w;
  TabFileMemory memory;
  // The flag selects which kind of table is made, and each kind has its own message for an empty
  // window. Neither call gets as far as a file dialog.
  EXPECT_FALSE(MakeTabCommand(w, true, memory, f.ctx));
  EXPECT_FALSE(MakeTabCommand(w, false, memory, f.ctx));
  EXPECT_EQ(f.dialogs.texts(), (std::vector<std::string>{"Nothing produces nothing... :)", "The window is empty."}));
  testing::SetDatasets(w, {points("a", "/a.txt", {1, 2}, {3, 4})});
  f.dialogs.answer_path(f.dir / "m.tab");
  ASSERT_TRUE(MakeTabCommand(w, false, memory, f.ctx));
  // The two refusals above already took records 0 and 1, so the file dialog is record 2.
  EXPECT_EQ(f.dialogs.records()[2].caption, "Create TAB file");
  EXPECT_EQ(f.dialogs.records()[2].default_text, "telk30.tab");
  EXPECT_EQ(memory.last_made, (f.dir / "m.tab").string());
  std::string tab_folder;
  f.dialogs.answer_path(f.dir / "m.tab");
  CommonWindowRecord r;
  // Besides filling the window, the command hands back the folder through tab_folder, which was
  // empty before the call.
  ASSERT_TRUE(LoadTabCommand(r, memory, tab_folder, f.ctx));
  EXPECT_EQ(tab_folder, f.dir.path().string());
  EXPECT_EQ(r.dataset(1).YData, (std::vector<double>{3, 4}));
}

TEST(TabFiles, SpectrumProfileFile) {
  TabFixture f;
  SpectrumRecord s;
  s.PixelCount = 5;
  s.OrderCount = 1;
  s.CurrentOrder = 1;
  s.Flux = Matrix<float>(5, 1);
  s.Wavelength = Matrix<int32_t>(5, 1);
  const float flux[5] = {0.9f, 0.5f, 0.3f, 0.25f, 0.8f};
  for (int j = 1; j <= 5; ++j) {
    s.Flux(j, 1) = flux[j - 1];
    // Stored in 0.0001 Angstrom, so pixel j lies at 6500 + 0.1 j and pixels 2 to 4 give the three
    // rows 6500.2 to 6500.4.
    s.Wavelength(j, 1) = 65000000 + 1000 * j;
  }
  s.FilePath = "/data/star.fits";
  s.ContinuumLevel = 1.0;
  s.ViewFirstPixel = 1.6;
  s.ViewLastPixel = 4.0;
  std::vector<float> profile = {0.1f, 0.2f, 0.75f, 0.4f, 0.5f};
  // The profile is changed in place. With the limits 2 and 4 just pixel 3 lies strictly between
  // them and keeps its 0.75; the limits themselves and everything outside become 1, in the file as
  // well as in the caller's vector.
  ASSERT_TRUE(WriteSpectrumProfileFile(s, "H alpha", f.dir / "p.tab", 2, 4, profile, f.ctx));
  EXPECT_EQ(read_file(f.dir / "p.tab"),
            "#WII Spectrum Profile\r\n#H alpha\r\n#/data/star.fits\r\n"
            "  6500.2000\t5.E-001\t1.E+000\r\n"
            "  6500.3000\t3.E-001\t7.5E-001\r\n"
            "  6500.4000\t2.5E-001\t1.E+000\r\n");
  EXPECT_EQ(profile, (std::vector<float>{1.0f, 1.0f, 0.75f, 1.0f, 1.0f}));
  CommonWindowRecord w;
  // The reader takes "Spectrum" and "Profile" from the first line as captions despite its leading
  // "#", and passes over the two other "#" lines as comments.
  ASSERT_TRUE(ReadTabFile(w, f.dir / "p.tab", f.ctx)) << f.dialogs.transcript();
  ASSERT_EQ(w.DatasetCount, 2);
  EXPECT_EQ(w.dataset(1).Header, "Spectrum");
  EXPECT_EQ(w.dataset(2).Header, "Profile");
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{1.0, 0.75, 1.0}));
}

// RunSpline4 against scipy's natural spline inside the knots, the end tangents beyond them; RebinBySpline4's grid.
TEST(DatasetSplines, AgainstScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  const std::vector<double> x = {1.0, 2.5, 4.0, 7.0, 8.0, 11.0};
  const std::vector<double> y = {0.3, -1.2, 2.0, 0.5, 0.9, -0.4};
  // Grid index k stands for start + (k - 1) * step, counted from 1. Indexes 3 to 5 (0.2 to 0.9)
  // fall before the first knot and 34 to 40 (11.05 to 13.15) after the last, so both tangent
  // branches are exercised.
  const double start = -0.5, step = 0.35;
  const int32_t first = 3, last = 40;  // from 0.2 (before x[0]) to 13.15 (after x[5])
  const std::vector<double> got = RunSpline4(x, y, first, last, start, step);
  ASSERT_EQ(got.size(), 38u);
  const auto py = telk::testing::run_python(
      "import numpy as np\nfrom scipy.interpolate import CubicSpline\n"
      "x = np.array([1.0, 2.5, 4.0, 7.0, 8.0, 11.0]); y = np.array([0.3, -1.2, 2.0, 0.5, 0.9, -0.4])\n"
      "cs = CubicSpline(x, y, bc_type='natural')\nout = []\n"
      "for k in range(3, 41):\n"
      "    t = -0.5 + (k - 1) * 0.35\n"
      "    if t < x[0]: out.append(y[0] + (t - x[0]) * cs(x[0], 1))\n"
      "    elif t > x[-1]: out.append(y[-1] + (t - x[-1]) * cs(x[-1], 1))\n"
      "    else: out.append(cs(t))\n"
      "print(' '.join('%.17g' % v for v in out))\n");
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  for (std::size_t k = 0; k < got.size(); ++k) {
    double want = 0.0;
    ASSERT_TRUE(in >> want);
    // Adding first turns the 0-based position in the result back into the grid index the spline
    // was called with.
    EXPECT_NEAR(got[k], want, 1e-12) << "grid index " << k + first;
  }
}

TEST(DatasetSplines, RebinGrid) {
  struct Case {
    std::vector<double> x;
    double start, step, end;
    double want_start;
    int32_t want_count;
  };
  // A start and end of 0 ask for limits taken from the data. In the first row 6500.03 is cut to
  // 6500.0 and 6510.97 to 6510.5, which gives 10.5 / 0.5 + 1 = 22 points. Cutting toward zero
  // moves a negative start inward, from -3.3 to -3. An end before the start, or a repeated X,
  // gives no points.
  const std::vector<Case> cases = {
      {{6500.03, 6505.0, 6510.97}, 0.0, 0.5, 0.0, 6500.0, 22},  // toward zero: 6500 .. 6510.5
      {{12.0, 15.5, 17.3}, 0.0, 0.25, 0.0, 12.0, 22},           // a whole first X is kept: 12 .. 17.25
      {{-3.3, 0.0, 2.2}, 0.0, 1.0, 0.0, -3.0, 6},               // -3 .. 2
      {{1.0, 2.0, 3.0}, 1.5, 0.1, 2.5, 1.5, 11},                // given ends are kept
      {{1.0, 2.0, 3.0}, 2.0, 0.1, 1.0, 2.0, 0},                 // no grid
      {{1.0, 1.0, 3.0}, 0.0, 0.1, 0.0, 1.0, 0},                 // no spline
  };
  for (const Case& c : cases) {
    std::vector<double> y(c.x.size());
    // A straight line also equals its own end tangents, so the expected value holds even where the
    // grid starts before the first knot, as 6500.0 does ahead of 6500.03.
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = 2.0 * c.x[k] + 1.0;  // a line is its own natural spline
    const SplineRebin r = RebinBySpline4(c.x, y, c.start, c.step, c.end);
    EXPECT_EQ(r.count, c.want_count) << c.x[0];
    EXPECT_EQ(r.values.size(), static_cast<std::size_t>(c.want_count));
    // With no grid there are no values to compare, and the start is left unchecked.
    if (c.want_count == 0) continue;
    EXPECT_DOUBLE_EQ(r.start, c.want_start);
    for (int32_t i = 0; i < r.count; ++i) EXPECT_NEAR(r.values[i], 2.0 * (r.start + c.step * i) + 1.0, 1e-9);
  }
}

}  // namespace
}  // namespace telk::specbench
