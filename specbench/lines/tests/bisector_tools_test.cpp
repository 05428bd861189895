// The bisector table and its file, the energy integral and the exports of the hand profile and of the Gaussian
// estimate. The expected texts are written out by hand from the numbers noted beside them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text_file.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/lines/bisector_tools.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

const char kHeader[] =
    "RI - relative intensity\r\n"
    "Depth - depth in percent (the line core =100%)\r\n"
    "RV - radial velocity shift relative to the line core(km/s) \r\n"
    "X(pix) - pixel position\r\n"
    "dX(pix) - pixel shift relative to the line core\r\n"
    "dX(A) - wavelength shift relative to the line core\r\n"
    "X(A) - wavelength (Angstroms)\r\n"
    "\r\n"
    "  RI    Depth(%)      RV         X(pix)      dX(pix)     dX(A)      X(A)\r\n";

// Three points on a divided order (B = 1): levels 0.9, 0.8 and the core 0.5 (Dmax 0.5), core at 5000.05 A, pixel 2.
// RV of +-0.05 A: 299792.458 x 0.05 / 5000.05 = 2.99789...
const char kTable[] =
    " 5000.0500  0.500  3 marks\r\n"
    " 0.100\t 20.00\t    -2.998\t      1.00\t     -1.00\t   -0.0500\t 5000.0000\r\n"
    " 0.200\t 40.00\t     2.998\t      3.00\t      1.00\t    0.0500\t 5000.1000\r\n"
    " 0.500\t100.00\t     0.000\t      2.00\t      0.00\t    0.0000\t 5000.0500\r\n";

// The core, the point with the lowest level, comes last, and the two points before it lie one
// pixel to its left and right. The shifts in kTable are measured from it: 5000.00 - 5000.05 =
// -0.05 A and 1 - 2 = -1 pixel for the first row.
Bisector ThreePoints() {
  Bisector b;
  b.wavelength_A = {5000.00, 5000.10, 5000.05};
  b.position_px = {1.0, 3.0, 2.0};
  b.level = {0.9, 0.8, 0.5};
  return b;
}

// An order of 20 pixels where pixel p lies at 5000.0 + 0.05 (p - 1) A. The trailing blanks of the
// object name matter: the clipboard text keeps them, the proposed dataset names drop them.
// PlotYMax comes into play as B when a test clears DividedFlags[1].
SpectrumRecord Divided(const std::string& path) {
  SpectrumRecord r = fixtures::OneOrder(std::vector<double>(20, 1.0), 5000.0, 0.05);
  r.FilePath = path;
  r.ObjectName = "HD 4567   ";
  r.DividedFlags[1] = -1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 20;
  r.PlotYMax = 1.2;
  return r;
}

TEST(BisectorTools, TableBytes) {
  SpectrumRecord r = Divided("/x/star.fits");
  EXPECT_EQ(BisectorTable(r, ThreePoints(), true), std::string(kHeader) + kTable);
  EXPECT_EQ(BisectorTable(r, ThreePoints(), false), kTable);
  // Not divided: B is the plot's top, 1.2; the core lies 0.7 below it (RI 0.583), Dmax 0.7.
  r.DividedFlags[1] = 0;
  const std::string raw = BisectorTable(r, ThreePoints(), false);
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), " 5000.0500  0.583  3 marks");
  // The leading line end ties the match to the start of a row.
  EXPECT_NE(raw.find("\r\n 0.250\t 42.86\t"), std::string::npos) << raw;  // 0.3 / 1.2, 0.3 / 0.7
}

// The header goes in when the file is created; a later call appends its table without one, and a
// blank line follows each table. Calling twice with the same points is what tells appending from
// overwriting.
TEST(BisectorTools, FileGetsOneHeaderAndEveryTable) {
  telk::testing::ScratchDir dir;
  SpectrumRecord r = Divided((dir / "star.fits").string());
  Bisector one;
  one.wavelength_A = {5000.0};
  one.position_px = {1.0};
  one.level = {0.5};
  ASSERT_TRUE(WriteBisectorFile(r, one).ok());  // fewer than two points: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "star.bi"));
  ASSERT_TRUE(WriteBisectorFile(r, ThreePoints()).ok());
  ASSERT_TRUE(WriteBisectorFile(r, ThreePoints()).ok());
  EXPECT_EQ(telk::testing::read_file(dir / "star.bi"),
            std::string(kHeader) + kTable + "\r\n" + kTable + "\r\n");
  // Into a folder that does not exist: the failure names the file.
  r.FilePath = (dir / "missing" / "star.fits").string();
  const Result failed = WriteBisectorFile(r, ThreePoints());
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find((dir / "missing" / "star.bi").string()), std::string::npos) << failed.message();
}

TEST(BisectorTools, PathWithoutDotWritesAFileNamedBi) {
  // The name is built by cutting the path after its last dot and adding bi; with no dot, nothing
  // of the path is kept.
  EXPECT_EQ(BisectorFilePath("star"), std::filesystem::path("bi"));
  EXPECT_EQ(BisectorFilePath("/d.1/star"), std::filesystem::path("/d.bi"));  // the last "." of the whole path
  telk::testing::ScratchDir dir;
  const std::filesystem::path was = std::filesystem::current_path();
  // The output name is relative, so it lands in the working directory, which therefore points to
  // the scratch folder during the call. It is put back before the ASSERT, because a failing ASSERT
  // leaves the test at once and later tests in the process would run in the wrong folder.
  std::filesystem::current_path(dir.path());
  const Result written = WriteBisectorFile(Divided("star"), ThreePoints());
  std::filesystem::current_path(was);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(telk::testing::read_file(dir / "bi"), std::string(kHeader) + kTable + "\r\n");
}

TEST(BisectorTools, ClipboardTakesTheTableWithHeader) {
  platform::MemoryClipboard clipboard;
  SpectrumRecord r = Divided("/x/star.fits");
  Bisector one = ThreePoints();
  // Shortens the levels alone; the wavelengths and positions still hold three entries, so the
  // refusal follows from the number of levels.
  one.level.resize(1);
  EXPECT_FALSE(CopyBisectorToClipboard(r, one, clipboard));
  EXPECT_EQ(clipboard.writes(), 0);
  EXPECT_TRUE(CopyBisectorToClipboard(r, ThreePoints(), clipboard));
  EXPECT_EQ(clipboard.text(), std::string(kHeader) + kTable);
}

TEST(BisectorTools, EnergyIntegral) {
  SpectrumRecord r = Divided("/x/star.fits");
  // The refusal for a divided order comes back as text in the optional, unlike the empty optional
  // that an order of zero flux gives at the end of this test.
  EXPECT_EQ(EnergyIntegralText(r).value_or(""), kNormalisedRefusal);
  // A raw order of flux 100 over 0.05 A pixels, shown from 2.5 to 12.25 (pixels 2..12): 10 steps x 100 x 0.05 = 50.
  r.DividedFlags[1] = 0;
  for (int p = 1; p <= 20; ++p) r.Flux(static_cast<std::size_t>(p), 1) = 100.0f;
  r.ViewFirstPixel = 2.5;
  r.ViewLastPixel = 12.25;
  EXPECT_EQ(EnergyIntegralText(r).value_or(""), "IntegralEnergy (2.5 : 12.25)\r\n50 ADU units");
  for (int p = 1; p <= 20; ++p) r.Flux(static_cast<std::size_t>(p), 1) = 0.0f;
  EXPECT_FALSE(EnergyIntegralText(r).has_value());
}

TEST(BisectorTools, HandProfileClipboardText) {
  SpectrumRecord r = Divided("/data/night1/star.fits");
  const std::vector<float> profile = {1.0f, 0.75f, 0.5f, 0.875f, 1.0f};
  // Pixel p takes profile[p - 1]: pixel 2 lies at 5000.0 + 0.05 = 5000.05 A and gets 0.75, written
  // without its leading zero.
  EXPECT_EQ(HandProfileClipboardText(r, 2, 4, profile, false),
            "5000.05\t.75\r\n5000.1\t.5\r\n5000.15\t.875\r\n");
  EXPECT_EQ(HandProfileClipboardText(r, 2, 3, profile, true),
            "star.fits\tHD 4567   \r\nA \t y \r\nWave \to1x2x3\r\n5000.05\t.75\r\n5000.1\t.5\r\n");
}

class Exports : public ::testing::Test {
 protected:
  // A dialog without a prepared answer fails the test, so an unexpected question cannot go
  // unnoticed. Members are built in the order of their declaration, so window has to stay before
  // target, which is constructed on it.
  Exports() : target(window, nullptr) {
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  CommonWindowRecord window;
  CommonWindowRecordTarget target;
  platform::ScriptedDialogs dialogs;
};

TEST_F(Exports, HandProfileToCommonWindow) {
  SpectrumRecord r = Divided("/x/star.fits");
  const std::vector<float> profile = {1.0f, 0.75f, 0.5f, 0.875f, 1.0f};
  // An empty name counts as a refusal: the call returns false and adds no dataset.
  dialogs.answer_text("");
  EXPECT_FALSE(AddHandProfileToCommon(r, 2, 4, profile, target, dialogs));
  EXPECT_EQ(window.DatasetCount, 0);
  dialogs.answer_text("mine");
  ASSERT_TRUE(AddHandProfileToCommon(r, 2, 4, profile, target, dialogs));
  EXPECT_EQ(dialogs.records().back().default_text, "HD 4567.hand.1");
  EXPECT_EQ(dialogs.records().back().caption, "Add Dataset To Common Graph");
  ASSERT_EQ(window.DatasetCount, 1);
  const CommonDataset& d = window.dataset(1);
  ASSERT_EQ(d.XData.size(), 3u);
  EXPECT_NEAR(d.XData[0], 5000.05, 1e-9);
  EXPECT_NEAR(d.XData[2], 5000.15, 1e-9);
  EXPECT_FLOAT_EQ(static_cast<float>(d.YData[1]), 0.5f);
}

TEST_F(Exports, GaussianLiesAtThePixelsWhereItWasDrawn) {
  SpectrumRecord r = Divided("/x/star.fits");
  // Element 0 is not part of the curve, so a vector of size one means there is none to add.
  r.GaussEstimateCurve = {0.0f};
  EXPECT_FALSE(AddGaussCurveToCommon(r, 5, target, dialogs));  // no curve: no question either
  EXPECT_EQ(dialogs.records().size(), 0u);
  dialogs.answer_text("g");
  // Drawn while pixels 5..8 were shown: elements 1..3 belong to pixels 6..8 (5000.25, 5000.30, 5000.35 A), even
  // after the view moved to pixel 1.
  r.GaussEstimateCurve = {0.0f, 0.9f, 0.6f, 0.95f};
  r.ViewFirstPixel = 1;
  // The argument 5 sets the place: element i lies at pixel 5 + i, so element 1 is at 5000 + 5 x
  // 0.05 = 5000.25 A. Counting from the current view at pixel 1 would put it at pixel 2, 5000.05
  // A.
  ASSERT_TRUE(AddGaussCurveToCommon(r, 5, target, dialogs));
  EXPECT_EQ(dialogs.records().back().default_text, "HD 4567.1");
  const CommonDataset& d = window.dataset(1);
  ASSERT_EQ(d.XData.size(), 3u);
  EXPECT_NEAR(d.XData[0], 5000.25, 1e-9);
  EXPECT_NEAR(d.XData[2], 5000.35, 1e-9);
  EXPECT_FLOAT_EQ(static_cast<float>(d.YData[1]), 0.6f);
}

TEST_F(Exports, HandProfileTabIsLoggedOnlyWhenWritten) {
  telk::testing::ScratchDir dir;
  SpectrumRecord r = Divided((dir / "star.fits").string());
  std::vector<float> profile(20, 1.0f);
  // Index 9 is pixel 10, the middle of the saved range 8..12.
  profile[9] = 0.5f;
  SpectrumSettings settings;
  DatasetFileContext ctx(settings, dialogs);
  ctx.log = dir / "telk-fits.log";
  // The call updates folder and name, so the three saves below depend on one another: cancelling
  // leaves name empty, the failed write still stores p.tab, and the next dialog proposes that
  // name.
  std::string folder = dir.path().string(), name;
  dialogs.answer_cancel();
  EXPECT_FALSE(SaveHandProfileTab(r, "", 8, 12, profile, folder, name, ctx));
  EXPECT_EQ(dialogs.records().back().default_text, "telk30.tab");
  EXPECT_EQ(dialogs.records().back().filter_index, 2);
  EXPECT_TRUE(name.empty());
  // A folder that does not exist: the writer reports it, nothing is logged.
  dialogs.answer_path(dir / "missing" / "p.tab");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(SaveHandProfileTab(r, "", 8, 12, profile, folder, name, ctx));
  EXPECT_EQ(name, "p.tab");
  EXPECT_NE(dialogs.records().back().text.find("p.tab"), std::string::npos) << dialogs.transcript();
  EXPECT_FALSE(std::filesystem::exists(ctx.log));
  dialogs.answer_path(dir / "q.tab");
  dialogs.answer(platform::Answer::OK);
  EXPECT_TRUE(SaveHandProfileTab(r, "0.1", 8, 12, profile, folder, name, ctx));
  EXPECT_EQ(folder, dir.path().string());
  EXPECT_EQ(name, "q.tab");
  // A message follows the path dialog after a successful write, so the path dialog is the last
  // record but one.
  EXPECT_EQ(dialogs.records()[dialogs.records().size() - 2].default_text, "p.tab");
  EXPECT_TRUE(std::filesystem::exists(dir / "q.tab"));
  const std::string log = telk::testing::read_file(ctx.log);
  EXPECT_NE(log.find("q.tab"), std::string::npos);
  EXPECT_NE(log.find("WRITE"), std::string::npos);
  // Looks again for a trace of the failed write, now that a log exists.
  EXPECT_EQ(log.find("p.tab"), std::string::npos);
}

}  // namespace
}  // namespace telk::specbench
