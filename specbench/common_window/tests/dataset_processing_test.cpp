// Single-dataset commands of the Common window: swap, noise, three-point smoothing, normalisations, and the
// synthetic spectrum loader.
#include "specbench/common_window/dataset_processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Checks the commands that change or create one dataset in a Common window by calling them on a
// window record and answering their dialogs from a script. A test puts datasets in with hold,
// queues the answers in the order the command will ask, runs the command and then compares the
// points, names and flags as well as the dialog texts. The window and the dialog script are shared
// by the steps of one test, so a test that runs a second command on the same data first puts the Y
// values back. Synth builds on this fixture with spectrum files written to a scratch folder.
class Processing : public ::testing::Test {
 protected:
  platform::ScriptedDialogs dialogs;
  CommonWindowRecord w;
  Processing() {
    // A dialog that no queued answer covers fails the test, so a command that asks one question
    // too many is noticed even where the test does not count the records.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text << r.caption; });
  }
  // Keeps DatasetCount and ListCount equal to the size of the vector, and computes the limits
  // again because the new points may widen them. Position 1 stays active however many datasets are
  // added.
  void hold(CommonDataset d) {
    w.Datasets.push_back(std::move(d));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
    RecomputeCommonLimits(w);
  }
};

// The two answers lie outside the list on purpose: with two datasets 9 becomes 2 and 0.2 becomes
// 1, so the command still gets a valid pair and swaps positions 2 and 1.
TEST_F(Processing, SwapExchangesThePointsAndNamesNotThePositions) {
  hold(testing::MakeDataset("a", {1, 2}, {10, 20}));
  hold(testing::MakeDataset("b", {3, 4, 5}, {30, 40, 50}));
  // Each field set here differs from its value in the other dataset, so the checks can tell what
  // travels with the points (ShiftX, Saved) from what belongs to the position (HeaderRows).
  w.dataset(1).HeaderRows = 7;
  w.dataset(2).ShiftX = 0.5;
  w.dataset(2).Saved = false;
  dialogs.answer_text("9");  // held to ListCount
  dialogs.answer_text("0.2");  // raised to 1
  ASSERT_TRUE(SwapDatasets(w, dialogs));
  EXPECT_EQ(dialogs.records()[1].default_text, "2");
  EXPECT_EQ(dialogs.records()[1].caption, "Enter Array #2 to swap");
  EXPECT_EQ(w.dataset(1).Header, "b");
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{30, 40, 50}));
  EXPECT_EQ(w.dataset(1).PointCount, 3);
  EXPECT_EQ(w.dataset(1).ShiftX, 0.5);
  EXPECT_FALSE(w.dataset(1).Saved);
  EXPECT_EQ(w.dataset(1).HeaderRows, 7);  // stays with position 1
  EXPECT_EQ(w.dataset(2).FileName, "a.txt");
  // Equal choices change nothing.
  dialogs.answer_text("1");
  // Choosing 1 twice returns false, and position 1 still holds "b" from the first swap.
  dialogs.answer_text("1");
  EXPECT_FALSE(SwapDatasets(w, dialogs));
  EXPECT_EQ(w.dataset(1).Header, "b");
}

// The result is a new dataset at the end of the list, whose position is returned. The 2 and the 4
// passed in come back as its HeaderRows and YColumn.
TEST_F(Processing, SmoothThreePointsWithLeastSquaresEnds) {
  hold(testing::MakeDataset("v", {1, 2, 3, 4, 5}, {1, 4, 9, 16, 25}));
  // A shift on the source shows that the result starts with ShiftX 0 and takes the X values as
  // stored, without adding the 3.0 to them.
  w.dataset(1).ShiftX = 3.0;
  ASSERT_EQ(SmoothThreePoints(w, 2, 3, 4, dialogs), 2);
  const CommonDataset& s = w.dataset(2);
  EXPECT_EQ(s.Header, "v_Sm3");
  EXPECT_EQ(s.FileName, "v_Sm3.txt");
  EXPECT_EQ(s.ShiftX, 0.0);
  EXPECT_EQ(s.HeaderRows, 2);
  EXPECT_EQ(s.YColumn, 4);
  EXPECT_EQ(s.XData, (std::vector<double>{1, 2, 3, 4, 5}));
  // Ends: the line fitted through (1,1), (2,4), (3,9) is 4x - 10/3, 2/3 at x = 1; the one through (3,9), (4,16),
  // (5,25) is 8x - 46/3, 74/3 at x = 5.
  const double want[] = {2.0 / 3.0, 14.0 / 3.0, 29.0 / 3.0, 50.0 / 3.0, 74.0 / 3.0};
  // The inner values are plain means of three neighbours, for example (1 + 4 + 9) / 3 = 14/3 at x
  // = 2. Only the two end points come from the fitted lines.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.YData[static_cast<size_t>(i)], want[i], 1e-5) << i;
  EXPECT_EQ(w.ActiveDataset, 2);
  EXPECT_EQ(w.dataset(2).ColorCode, 12);
  EXPECT_EQ(w.dataset(1).ColorCode, 0);

  // Two points: refused, nothing added.
  CommonWindowRecord small;
  // This window is filled by hand because hold works on the fixture's own window, which already
  // has two datasets by now.
  small.Datasets.push_back(testing::MakeDataset("t", {1, 2}, {1, 2}));
  small.ListCount = small.DatasetCount = small.ActiveDataset = 1;
  dialogs.answer(platform::Answer::OK);
  // 0 means that no dataset was added, as positions count from 1.
  EXPECT_EQ(SmoothThreePoints(small, 1, 1, 2, dialogs), 0);
  EXPECT_EQ(small.ListCount, 1);
  EXPECT_EQ(dialogs.texts().back(), "Smooth 3 pts needs a dataset of at least 3 points.");
}

TEST_F(Processing, NormalisationsUseThePointsOfTheShownRange) {
  // With the range 1.5 to 4.0 the points at x = 2, 3 and 4 count, the last one lying exactly on
  // the limit. Their Y values run from 4 to 8, so 100 at x = 5 has no part in the scale.
  hold(testing::MakeDataset("n", {1, 2, 3, 4, 5}, {2, 4, 6, 8, 100}));
  w.ViewXMin = 1.5;
  w.ViewXMax = 4.0;
  ASSERT_TRUE(NormalizeToOne(w, 1, false, dialogs));
  // Each value becomes (y - 4) / 4, and points outside the range are scaled too: 2 gives -0.5 and
  // 100 gives 24.
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{-0.5, 0.0, 0.5, 1.0, 24.0}));
  EXPECT_FALSE(w.dataset(1).Saved);
  // The first normalisation worked in place, so the original values are put back. Division by the
  // maximum 8 then gives 2 / 8 = 0.25 and 100 / 8 = 12.5.
  w.dataset(1).YData = {2, 4, 6, 8, 100};
  ASSERT_TRUE(NormalizeMaxToOne(w, 1, false, dialogs));
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{0.25, 0.5, 0.75, 1.0, 12.5}));

  // Ranges and Y values that leave nothing to scale by: in the first no point lies between 10 and
  // 20, in the second the points at 2, 3 and 4 are all 3 and the 9 at x = 5 lies outside.
  struct Case {
    double lo, hi;
    std::vector<double> y;
    const char* message;
  };
  const Case cases[] = {
      {10, 20, {1, 2, 3, 4, 5}, "Spectrum is Out of window."},
      {1.5, 4, {3, 3, 3, 3, 9}, "Ups... Min = Max. This dataset can not be normalized.  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    w.ViewXMin = c.lo;
    w.ViewXMax = c.hi;
    w.dataset(1).YData = c.y;
    dialogs.answer(platform::Answer::OK);
    EXPECT_FALSE(NormalizeToOne(w, 1, false, dialogs));
    EXPECT_EQ(dialogs.texts().back(), c.message);
    EXPECT_EQ(w.dataset(1).YData, c.y);
    // The count is taken after the first message, so the call with the silent flag set must refuse
    // in the same way without adding a record.
    const std::size_t shown = dialogs.records().size();
    EXPECT_FALSE(NormalizeToOne(w, 1, true, dialogs));
    EXPECT_EQ(dialogs.records().size(), shown);  // silent
  }
}

TEST_F(Processing, NormaliseCommandsSkipFreeModeAndRecomputeLimits) {
  hold(testing::MakeDataset("a", {1, 2, 3}, {2, 4, 6}));
  hold(testing::MakeDataset("b", {1, 2, 3}, {1, 1, 1}));
  w.ViewXMin = 1;
  w.ViewXMax = 3;
  // In this mode the command leaves the data as they are, and it shows no dialog either.
  w.Mode = "FREE";
  NormalizeAllCommand(w, dialogs);
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{2, 4, 6}));
  w.Mode = "";
  NormalizeAllCommand(w, dialogs);  // b cannot be normalised: silently left
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{1, 1, 1}));
  EXPECT_TRUE(dialogs.records().empty());
  // Both datasets already have the maximum 1, so dividing by it changes nothing. FullYMax is 1.0
  // although dataset a was put in with a maximum of 6, which shows that the limits follow the
  // normalised data.
  NormalizeAllMaxCommand(w, dialogs);
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(w.FullYMax, 1.0);
}

TEST_F(Processing, NoiseStaysWithinItsBoundAndRepeats) {
  std::vector<double> y(2000);
  // The signs alternate and the sizes grow from 1 to almost 3, so the test would notice noise that
  // is scaled by something other than the size of its own point.
  for (size_t i = 0; i < y.size(); ++i) y[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + 0.001 * static_cast<double>(i));
  std::vector<double> x(y.size());
  hold(testing::MakeDataset("n", x, y));
  dialogs.answer_text("50");
  ASSERT_TRUE(GenerateNoise(w, dialogs));
  EXPECT_EQ(dialogs.records()[0].text, "Enter desired Signal-to-Noise ratio");
  EXPECT_EQ(dialogs.records()[0].default_text, "100");
  const std::vector<double> first = w.dataset(1).YData;
  double sum = 0.0, sum2 = 0.0, worst = 0.0;
  for (size_t i = 0; i < y.size(); ++i) {
    // Dividing by the absolute value brings all points to one scale, on which a ratio of 50 allows
    // at most 1 / (2 * 50) = 0.01 either way.
    const double rel = (first[i] - y[i]) / std::fabs(y[i]);
    worst = std::max(worst, std::fabs(rel));
    sum += rel;
    sum2 += rel * rel;
  }
  const double n = static_cast<double>(y.size());
  EXPECT_LE(worst, 0.01 * (1 + 1e-6));  // 1/(2R)
  // The mean of 2000 uniform deviates with the bound 0.01 scatters by about 0.0058 / sqrt(2000) =
  // 0.00013, so the tolerance of 0.001 is wide for an unbiased generator.
  EXPECT_NEAR(sum / n, 0.0, 0.01 * 0.1);
  EXPECT_NEAR(std::sqrt(sum2 / n), 0.01 / std::sqrt(3.0), 0.0005);  // a uniform deviate's rms
  EXPECT_FALSE(w.dataset(1).Saved);
  // The generator starts afresh: the same answer gives the same noise again.
  w.dataset(1).YData = y;
  dialogs.answer_text("50");
  ASSERT_TRUE(GenerateNoise(w, dialogs));
  // Exact equality holds only if the input is the same too, which is why the Y values were
  // restored before the second run.
  EXPECT_EQ(w.dataset(1).YData, first);
  // A ratio of 2 or less means 100.
  w.dataset(1).YData = y;
  dialogs.answer_text("2");
  ASSERT_TRUE(GenerateNoise(w, dialogs));
  // Taken as 100, the ratio gives the bound 1 / 200 = 0.005 of each value. Used as it stands, 2
  // would allow 0.25.
  for (size_t i = 0; i < y.size(); ++i) ASSERT_LE(std::fabs(w.dataset(1).YData[i] - y[i]), 0.005 * std::fabs(y[i]) * (1 + 1e-6));
}

class Synth : public Processing {
 protected:
  telk::testing::ScratchDir dir;
  // Appends the four bytes of the float with the lowest first, whatever the byte order of the
  // host, because the shifts work on the value and not on its place in memory.
  void put_float(std::string& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>(u >> s));
  }
  // A description with T 5750, log g 4.5 and the grid 5000, 0.5, 5010; fluxes 1.000 - 0.001 r for r = 1..21.
  void write_pair(const std::string& stem) {
    std::string idn;
    put_float(idn, 5750.0f);
    put_float(idn, 4.5f);
    put_float(idn, 1.0f);
    // The filler puts the grid at byte 12 + 296 = 308, and with its four floats the description is
    // 324 bytes long.
    idn += std::string(296, ' ');
    put_float(idn, 5000.0f);
    put_float(idn, 0.5f);
    put_float(idn, 5010.0f);
    put_float(idn, 2.0f);
    telk::testing::write_file(dir / (stem + ".idn"), idn);
    std::string syn;
    // The grid has (5010 - 5000) / 0.5 + 1 = 21 points, one record of 4 bytes for each. Record r
    // belongs to 5000 + 0.5 (r - 1).
    for (int r = 1; r <= 21; ++r) {
      const int16_t flux = static_cast<int16_t>(1000 - r);
      syn += std::string(2, '\0');
      // The flux is stored in thousandths as a 16-bit integer, low byte first, in the second half
      // of the record.
      syn.push_back(static_cast<char>(flux & 0xFF));
      syn.push_back(static_cast<char>((flux >> 8) & 0xFF));
    }
    telk::testing::write_file(dir / (stem + ".syn"), syn);
  }
};

TEST_F(Synth, LoadsTheShownPartOfTheSpectrum) {
  // The stem has a dot of its own, so the description is found only if just the last extension is
  // replaced.
  write_pair("sun.v2");
  std::string folder = "/syn", file, idn;
  dialogs.answer_path(dir / "sun.v2.syn");
  dialogs.answer_text("");  // takes the preset
  ASSERT_EQ(LoadSynthSpectrumCommand(w, folder, file, idn, dialogs), 1);
  EXPECT_EQ(dialogs.records()[0].caption, "Open Synthetic Spectrum");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|SYN Files(*.syn;*.gau;*.rot)|*.syn;*.gau;*.rot");
  EXPECT_EQ(dialogs.records()[1].default_text, "Syn_5750_4.5");
  EXPECT_EQ(folder, dir.path().string());
  EXPECT_EQ(idn, (dir / "sun.v2.idn").string());
  // An empty window takes the spectrum's range; records 2..21 are added.
  const CommonDataset& d = w.dataset(1);
  EXPECT_EQ(d.PointCount, 20);
  EXPECT_EQ(d.XData.front(), 5000.5);
  EXPECT_EQ(d.XData.back(), 5010.0);
  // The flux passes through a float, so the expected value is 0.998f widened to double, which is
  // not the double 0.998.
  EXPECT_EQ(d.YData.front(), static_cast<double>(0.998f));
  EXPECT_EQ(d.Header, "Syn_5750_4.5");
  // The file name carries the limits of the range, 5000 and 5010, and not the first point's
  // 5000.5.
  EXPECT_EQ(d.FileName, "Syn_5750_4.5_5000_5010.txt");
  EXPECT_EQ(d.MultCoeff, 1.0);
  EXPECT_EQ(w.XStep, 0.1);

  // Inside a shown range 5002..5008: first = round(2 / 0.5) = 4, last = 21 - round(2 / 0.5) = 17; records 5..17.
  CommonWindowRecord v;
  v.ViewXMin = 5002.0;
  v.ViewXMax = 5008.0;
  dialogs.answer_text("mine");
  std::string idn2 = (dir / "sun.v2.idn").string();
  ASSERT_EQ(AddSynthSpectrumToCommon(v, dir / "sun.v2.syn", idn2, dialogs), 1);
  // Records 5 to 17 are 13 points, from 5000 + 4 * 0.5 = 5002 to 5000 + 16 * 0.5 = 5008.
  EXPECT_EQ(v.dataset(1).PointCount, 13);
  EXPECT_EQ(v.dataset(1).XData.front(), 5002.0);
  EXPECT_EQ(v.dataset(1).XData.back(), 5008.0);
  EXPECT_EQ(v.dataset(1).FileName, "mine_5002_5008.txt");
}

TEST_F(Synth, RefusalsChangeNothing) {
  write_pair("a");
  // 20 bytes are five whole records of 4 bytes, so the file is cut between records and not inside
  // one.
  telk::testing::write_file(dir / "b.syn", telk::testing::read_file(dir / "a.syn").substr(0, 20));
  struct Case {
    const char* name;
    double lo, hi;
    std::string idn;
    std::string message;
    const char* syn;
  };
  const Case cases[] = {
      {"missing description", 0, 0, (dir / "none.idn").string(), "Bad *.IDN file: " + (dir / "none.idn").string(), "a.syn"},
      {"range beyond the spectrum", 4990, 5005, (dir / "a.idn").string(), "Bad wavelengths (out of range)...", "a.syn"},
      // b.syn holds 5 records where its description promises 21: first 16, last 5.
      {"no point left", 5008, 5009, (dir / "a.idn").string(), "Bad Wavelength Range", "b.syn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so a ListCount of 0 afterwards shows that this very call added
    // nothing.
    CommonWindowRecord v;
    v.ViewXMin = c.lo;
    v.ViewXMax = c.hi;
    std::string idn = c.idn;
    dialogs.answer(platform::Answer::OK);
    EXPECT_EQ(AddSynthSpectrumToCommon(v, dir / c.syn, idn, dialogs), 0);
    EXPECT_EQ(dialogs.texts().back(), c.message);
    EXPECT_EQ(v.ListCount, 0);
  }
  // A description too short for its grid is refused before anything is read from it.
  telk::testing::write_file(dir / "short.idn", std::string(100, '\0'));
  // 100 bytes end well before the grid at byte 308. The message then gives the reason after the
  // path, unlike the one for a description that does not exist.
  std::string idn = (dir / "short.idn").string();
  CommonWindowRecord v;
  dialogs.answer(platform::Answer::OK);
  EXPECT_EQ(AddSynthSpectrumToCommon(v, dir / "a.syn", idn, dialogs), 0);
  EXPECT_EQ(dialogs.texts().back(), "Bad *.IDN file: " + idn + ": too short for a synthetic spectrum description");
}

}  // namespace
}  // namespace telk::specbench
