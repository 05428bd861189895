// Rebinning, Approach, alignment, the information box, REFSPEC from a dataset, "Mark Image as Bad" and emptying.
#include "specbench/common_window/dataset_commands.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "specbench/backend/ccf_engine.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// HeaderRows gets a non-default value so that the rebinning test can see it carried over to the
// new dataset.
CommonDataset listed_dataset(const std::string& header, std::vector<double> x, std::vector<double> y,
                             double shift = 0.0) {
  CommonDataset d = testing::MakeDataset(header, std::move(x), std::move(y), shift);
  d.HeaderRows = 2;
  return d;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with an empty window and
// no recorded dialogs. Tests that loop over cases have to reset w themselves.
class Commands : public ::testing::Test {
 protected:
  platform::ScriptedDialogs dialogs;
  CommonWindowRecord w;
  // Keeps both counts equal to the vector size. Dataset numbers start at 1, and the first one
  // stays active however many are added.
  void hold(CommonDataset d) {
    w.Datasets.push_back(std::move(d));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
  }
};

TEST_F(Commands, RebinStartsOnWholeStepsAndKeepsTheShift) {
  struct Case {
    double x0;
    double start;
  };
  // The grid starts on a multiple of the step at or below the first X: with step 0.1, 4500.37 goes
  // down to 4500.3, while 4500.0 is already a multiple and stays.
  for (const Case c : {Case{4500.37, 4500.3}, Case{4500.0, 4500.0}}) {
    w = CommonWindowRecord{};
    std::vector<double> x, y;
    for (int i = 0; i < 30; ++i) {
      x.push_back(c.x0 + 0.13 * i);
      y.push_back(2.0 * x.back() - 9000.0);
    }
    hold(listed_dataset("Vega", x, y, 0.7));
    dialogs.answer_text("0.1");
    // The return value is the 1-based number of the appended dataset, or 0 on refusal. It is
    // asserted because dataset(2) is read next.
    ASSERT_EQ(RebinActiveDataset(w, dialogs), 2);
    const CommonDataset& r = w.dataset(2);
    EXPECT_NEAR(r.XData.front(), c.start, 1e-9);
    // The step is appended to the name without its leading zero, so 0.1 gives ".1".
    EXPECT_EQ(r.Header, "VegaReBin.1");
    EXPECT_EQ(r.FileName, "VegaReBin.1");
    // The shift is copied, not worked into X: the first case would otherwise start near 4501.0
    // instead of 4500.3.
    EXPECT_EQ(r.ShiftX, 0.7);
    EXPECT_EQ(r.HeaderRows, 2);
    EXPECT_EQ(w.ActiveDataset, 1);
    EXPECT_EQ(w.XStep, 0.1);
    // A straight line is kept by the spline inside the points (linear beyond them).
    for (std::size_t i = 0; i < r.XData.size(); ++i) EXPECT_NEAR(r.YData[i], 2.0 * r.XData[i] - 9000.0, 1e-6) << i;
  }
  // One point: refused with a message, nothing appended.
  w = CommonWindowRecord{};
  hold(listed_dataset("one", {4500.0}, {1.0}));
  dialogs.clear();
  dialogs.answer_text("0.1");
  EXPECT_EQ(RebinActiveDataset(w, dialogs), 0);
  EXPECT_EQ(w.ListCount, 1);
  EXPECT_EQ(dialogs.records().back().text,
            "The active dataset cannot be rebinned: it needs at least 2 points with rising X.");
}

TEST_F(Commands, ApproachThroughSortedMarks) {
  // The dataset is flat at 1 while the marks used below lie on a slope, so the values checked at
  // the end can only come from the marks.
  hold(listed_dataset("c", {0, 10}, {1, 1}));
  w.ViewXMin = 1.0;
  w.ViewXMax = 9.0;
  w.MarkCount = 2;
  w.MarkX = {2, 8};
  w.MarkY = {1, 1};
  EXPECT_FALSE(ApproachCommand(w, dialogs, {}));
  EXPECT_EQ(dialogs.records().back().text, "Too few marks for approaching");
  w.MarkCount = 3;
  // The marks are out of order on purpose. Sorting has to move X and Y together, or the points
  // would leave the line.
  w.MarkX = {8, 2, 5};
  w.MarkY = {17, 5, 11};  // y = 2x + 1
  dialogs.answer_text("2");
  dialogs.answer(platform::Answer::Yes);
  int drawn = 0;
  ASSERT_TRUE(ApproachCommand(w, dialogs, [&](const SplineRebin& r, double) { drawn = r.count; }));
  // The view from 1 to 9 in steps of 2 gives 1, 3, 5, 7 and 9, hence five points.
  EXPECT_EQ(drawn, 5);
  EXPECT_EQ(w.MarkX, (std::vector<double>{2, 5, 8}));
  const CommonDataset& d = w.dataset(2);
  // The grid spans the view, not the marks: 1 and 9 lie outside the marks 2 to 8, and the line is
  // continued there to 3 and 19.
  EXPECT_EQ(d.XData, (std::vector<double>{1, 3, 5, 7, 9}));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(d.YData[i], 2.0 * d.XData[i] + 1.0, 1e-9);
  // Unlike rebinning, which leaves the active dataset alone, this makes the new one active.
  EXPECT_EQ(w.ActiveDataset, 2);
  EXPECT_EQ(d.Header, "cReBin2");
}

TEST_F(Commands, AlignOnStoredCentres) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> y = {1, 1, 0.5, 0.2, 0.6, 1, 1};
  // All three share the same stored X and Y and differ only in shift, so their stored centres
  // coincide.
  hold(listed_dataset("a", x, y, 0.0));
  hold(listed_dataset("b", x, y, 1.0));
  hold(listed_dataset("c", x, y, 2.0));
  w.ViewXMin = 0;
  w.ViewXMax = 10;
  // Centre: depths 0.5, 0.8, 0.4 at 3, 4, 5.
  EXPECT_NEAR(GravCenterABScurrentView(w, 1), (1.5 + 3.2 + 2.0) / 1.7, 1e-12);
  ASSERT_TRUE(AlignAllDatasets(w, dialogs));
  EXPECT_EQ(w.dataset(1).ShiftX, 0.0);
  // The old shifts 1.0 and 2.0 are replaced, not added to: equal stored centres need no shift
  // between them.
  EXPECT_EQ(w.dataset(2).ShiftX, 0.0);
  EXPECT_EQ(w.dataset(3).ShiftX, 0.0);
  // Only ListCount drops; the three records stay in Datasets. The refusal therefore follows the
  // count, not the vector size.
  w.ListCount = 1;
  EXPECT_FALSE(AlignAllDatasets(w, dialogs));
  EXPECT_EQ(dialogs.records().back().text, "Thre is nothing to align...");
}

TEST_F(Commands, InfoTextAndRefspec) {
  hold(listed_dataset("Vega", {1, 2, 3, 4, 5}, {1, 0.5, 0.0, 0.5, 1}, 0.25));
  w.ViewXMin = 0;
  w.ViewXMax = 100;
  // The absorption centre weights X by 1 - Y: (2*0.5 + 3*1 + 4*0.5) / 2 = 3. The emission centre
  // weights by Y: (1 + 1 + 0 + 2 + 5) / 3 = 3. The mean step is 4 Angstroms over 4 intervals.
  EXPECT_EQ(ActiveDatasetInfoText(w),
            "Object: Vega\r\nFile: Vega.txt\r\nsaved:True\r\n\r\nShift  .25\r\n 5 pixels\r\n4.0000 Angstroms\r\n"
            "WaveRange  1 -  5\r\nMean:1.0000 A/pix\r\nR (Lcentral/2Mean)=1\r\nCenter mass Absoption = 3\r\n"
            "Center mass Emission = 3");
  RefspecRecord ref;
  ASSERT_TRUE(SetActiveDatasetAsRefspec(w, ref));
  EXPECT_TRUE(ref.is_set());
  EXPECT_EQ(ref.PointCount, 5);
  // Element 0 is a filler, so points are numbered from 1 and the vector is one longer than
  // PointCount. Flux[3] is thus the third point, the line's bottom.
  EXPECT_EQ(ref.Wavelengths, (std::vector<double>{0, 1, 2, 3, 4, 5}));  // unshifted
  EXPECT_EQ(ref.Flux[3], 0.0);
  EXPECT_EQ(ref.Description, "Vega");
  EXPECT_EQ(ref.SourceWindow, 0);
}

TEST_F(Commands, MarkBadMovesBothFilesOrNothingFurther) {
  telk::testing::ScratchDir dir;
  struct Case {
    const char* what;
    bool image_there_already;
    bool deleted;
  };
  for (const Case c : {Case{"moved", false, true}, Case{"target exists", true, false}}) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case moved. In the "moved" case the command therefore has to create
    // bad/ and bad/txt/ itself.
    std::filesystem::remove_all(dir / "bad");
    telk::testing::write_file(dir / "s.fits", "image");
    telk::testing::write_file(dir / "s.txt", "1 2\n");
    if (c.image_there_already) {
      std::filesystem::create_directories(dir / "bad");
      telk::testing::write_file(dir / "bad" / "s.fits", "older");
    }
    w = CommonWindowRecord{};
    hold(listed_dataset("s", {1, 2}, {1, 2}));
    // Only the text file's path is given; the image is found beside it under the same stem.
    w.dataset(1).FileName = (dir / "s.txt").string();
    dialogs.clear();
    EXPECT_EQ(DeleteActiveAndImages(w, dialogs), c.deleted);
    if (c.deleted) {
      EXPECT_EQ(w.ListCount, 0);
      EXPECT_EQ(telk::testing::read_file(dir / "bad" / "s.fits"), "image");
      EXPECT_EQ(telk::testing::read_file(dir / "bad" / "txt" / "s.txt"), "1 2\n");
      EXPECT_FALSE(std::filesystem::exists(dir / "s.fits"));
    } else {
      ASSERT_EQ(w.ListCount, 1);
      // The test never sets ParentImage, so the command has filled it in even though the move
      // failed.
      EXPECT_EQ(w.dataset(1).ParentImage, (dir / "s.fits").string());
      EXPECT_EQ(telk::testing::read_file(dir / "bad" / "s.fits"), "older");  // not overwritten
      EXPECT_TRUE(std::filesystem::exists(dir / "s.fits"));
      EXPECT_TRUE(std::filesystem::exists(dir / "s.txt"));  // nothing further moved
      ASSERT_FALSE(dialogs.records().empty());
      // rfind with position 0 tests for a prefix; the rest of the message is left open.
      EXPECT_EQ(dialogs.records().back().text.rfind("Can't move " + (dir / "s.fits").string() + " to ", 0), 0u);
    }
  }
}

// "Mark Image as Bad" while a pair writer of the spectrum is between its two renames (its new FDS file in place,
// its new spectrum not yet): the move waits for the writer and then takes the new spectrum into bad/. Before, it
// moved the old spectrum away at once, and the writer's new spectrum then stood in the folder again.
TEST_F(Commands, MarkBadWaitsForAPairWriterAndMovesItsSpectrum) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path spectrum = dir / "s.fits", fds = dir / "s.fds";
  telk::testing::write_file(spectrum, "old spectrum");
  telk::testing::write_file(fds, "old fds");
  telk::testing::write_file(dir / "s.txt", "1 2\n");
  telk::testing::StalledPairWriter writer([&] {
    // Held until the lambda returns, so it covers both renames, including the stall between them.
    const PairRewrite held(spectrum, fds);
    return replace_spectrum_and_fds(held, spectrum, fds, "new fds", [](const std::filesystem::path& pending) {
             return write_file_atomically(pending, "new spectrum");
           }).ok();
  });
  ASSERT_TRUE(writer.stalled());
  hold(listed_dataset("s", {1, 2}, {1, 2}));
  w.dataset(1).FileName = (dir / "s.txt").string();
  const pid_t mover = ::fork();
  // The child works on its own copy of w, so only its exit status reports the result. _exit skips
  // destructors and exit handlers, so the child does not run the cleanup of objects the parent
  // still uses.
  if (mover == 0) ::_exit(DeleteActiveAndImages(w, dialogs) ? 0 : 1);
  // The move waits for the folder at its turnstile (10 s at most) before the writer goes on.
  EXPECT_TRUE(telk::testing::wait_at_turnstile(dir.path(), 10)) << "the move did not wait for the folder";
  // Released only once the mover is waiting. Earlier, the move might start after the writer had
  // finished and the test would show nothing about waiting.
  EXPECT_TRUE(writer.release());
  int status = 0;
  ::waitpid(mover, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the image was not marked bad";
  EXPECT_FALSE(std::filesystem::exists(spectrum)) << "the writer's spectrum stands in the folder again";
  EXPECT_EQ(telk::testing::read_file(dir / "bad" / "s.fits"), "new spectrum");
  EXPECT_EQ(telk::testing::read_file(dir / "bad" / "txt" / "s.txt"), "1 2\n");
  // The FDS file stays in the folder; just the spectrum and the text file go to bad/.
  EXPECT_EQ(telk::testing::read_file(fds), "new fds");
}

TEST_F(Commands, EmptyAsksUnlessSilent) {
  hold(listed_dataset("a", {1, 2}, {1, 2}));
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(EmptyCommonWindow(w, false, dialogs));
  EXPECT_EQ(dialogs.records()[0].caption, "Unrecoverable procedure!");
  EXPECT_EQ(w.ListCount, 1);
  // No answer is queued for this call, since the silent form asks nothing.
  EXPECT_TRUE(EmptyCommonWindow(w, true, dialogs));
  EXPECT_EQ(w.ListCount, 0);
  EXPECT_TRUE(w.Datasets.empty());
}

TEST_F(Commands, CrossCorrelationRefusalsAndFitWindow) {
  RefspecRecord ref;
  CcfResult ccf;
  std::vector<double> x, y1, y2;
  // X runs from 5000 to 5019.95. The two Gaussian lines are 0.1 apart, which is two samples, and
  // both lie well inside the view.
  for (int i = 0; i < 400; ++i) {
    x.push_back(5000.0 + 0.05 * i);
    y1.push_back(1.0 - 0.5 * std::exp(-std::pow((x.back() - 5010.0) / 0.2, 2)));
    y2.push_back(1.0 - 0.5 * std::exp(-std::pow((x.back() - 5010.1) / 0.2, 2)));
  }
  hold(listed_dataset("a", x, y1));
  w.ViewXMin = 5001;
  w.ViewXMax = 5019;
  // With one dataset and no REFSPEC both conditions fail; the message shows that REFSPEC is
  // checked first.
  EXPECT_FALSE(CommonCrossCorrelation(w, ref, 1, ccf, dialogs));
  EXPECT_EQ(dialogs.records().back().text, "REFSPEC is not created");
  // Setting the flag alone, without any points, is enough to pass that check and reach the dataset
  // count.
  ref.SetFlag = -1;
  EXPECT_FALSE(CommonCrossCorrelation(w, ref, 1, ccf, dialogs));
  EXPECT_EQ(dialogs.records().back().text, "The cross-correlation needs 2 datasets.");
  hold(listed_dataset("b", x, y2));
  ASSERT_TRUE(CommonCrossCorrelation(w, ref, 1, ccf, dialogs));
  // With zero points both fit limits below would be 0 and match trivially.
  ASSERT_GT(ccf.PointCount, 0);
  // The initial fit window is the middle third: 100 points would give 33 to 67.
  EXPECT_EQ(ccf.FitFirst, static_cast<int32_t>(std::nearbyint(ccf.PointCount / 3.0)));
  EXPECT_EQ(ccf.FitLast, static_cast<int32_t>(std::nearbyint(2.0 * ccf.PointCount / 3.0)));
  EXPECT_EQ(ccf.Name1, "b.txt");  // dataset 2 is spectrum 1
}

}  // namespace
}  // namespace telk::specbench
