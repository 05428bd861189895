#include "specbench/lines/mean_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/lines/ew_clipboard_options_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;

// The line profile in velocity: continuum 1, a Gaussian of depth 0.6 and sigma 8 km/s.
double Profile(double v) { return 1.0 - 0.6 * std::exp(-0.5 * (v / 8.0) * (v / 8.0)); }

// Two orders from 4990 A in steps of 0.01 A, with the line at 5000, 5010 and 5020 A; the orders overlap so that
// 5010 lies in both.
SpectrumRecord Spectrum() {
  SpectrumRecord r;
  r.OrderCount = 2;
  r.PixelCount = 2500;
  r.Flux.resize(2500, 2, 0.0f);
  r.Wavelength.resize(2500, 2, 0);
  const double lines[] = {5000.0, 5010.0, 5020.0};
  for (int k = 1; k <= 2; ++k) {
    for (int i = 1; i <= 2500; ++i) {
      const int32_t w = 49900000 + (k - 1) * 150000 + 100 * (i - 1);
      r.Wavelength(static_cast<std::size_t>(i), static_cast<std::size_t>(k)) = w;
      double f = 1.0;
      for (double l : lines) f *= Profile(kSpeedOfLightKms * (w / 10000.0 - l) / l);
      r.Flux(static_cast<std::size_t>(i), static_cast<std::size_t>(k)) = static_cast<float>(f);
    }
  }
  r.FilePath = "/data/star.fits";
  r.ObjectName = "HD 1234   ";
  r.CurrentOrder = 1;
  return r;
}

class MeanProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    telk::testing::write_file(dir / "lines.sel", "5000.0 FeI\r\n\r\n5010.0\r\n5020 x\r\n6000 outside\r\n");
  }
  telk::testing::ScratchDir dir;
  SpectrumRecord spectrum = Spectrum();
  platform::ScriptedDialogs dialogs;
  platform::MemoryClipboard clipboard;
};

TEST(MeanProfileGrid, StaysWithinTheRange) {
  EXPECT_EQ(MeanProfileGridSize(150, 1), 301);
  EXPECT_EQ(MeanProfileGridSize(20, 0.6), 67);  // the last velocity 19.6, not 20.2
  EXPECT_EQ(MeanProfileGridSize(20, 0.1), 401);  // 2R/s lands a hair below 400: the 1e-9 keeps the end point
  EXPECT_EQ(MeanProfileGridSize(150, 0.1), 3001);
}

TEST_F(MeanProfileTest, MeanOfGaussianLinesIsTheirVelocityProfile) {
  MeanProfile m(spectrum, dir / "telk-fits.ini", dialogs, clipboard);
  m.Load();
  EXPECT_EQ(m.lambda1_text, "4990");
  EXPECT_EQ(m.range_text, "150.0");
  EXPECT_EQ(m.list_label, "Click this to select a line-list file");
  dialogs.answer_path(dir / "lines.sel");
  m.ChooseList();
  m.range_text = "20";
  m.step_text = "0.6";
  ASSERT_TRUE(m.Calc()) << dialogs.transcript();
  ASSERT_EQ(m.velocities().size(), 67u);
  EXPECT_DOUBLE_EQ(m.velocities().front(), -20.0);
  EXPECT_NEAR(m.velocities().back(), 19.6, 1e-5);
  // 5000 lies in order 1 only, 5010 in both, 5020 in order 2 only: four segments.
  EXPECT_EQ(m.report,
            "Line: 5000 A\r\n N=1 : Ord:1\r\nLine: 5010 A\r\n N=2 : Ord:1\r\n N=3 : Ord:2\r\n"
            "Line: 5020 A\r\n N=4 : Ord:2\r\n");
  double fmax = 0;
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 2500; ++i) fmax = std::max(fmax, double(spectrum.Flux(static_cast<std::size_t>(i), static_cast<std::size_t>(k))));
  for (std::size_t k = 0; k < 67; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(m.means()[0][k], Profile(-20.0 + 0.6 * k) / fmax, 1e-3);
  }
  m.AddToClipboard();
  EXPECT_EQ(clipboard.text().substr(0, 4), "-20\t");
  EXPECT_EQ(std::count(clipboard.text().begin(), clipboard.text().end(), '\n'), 67);
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("MeanProfile", "RVstep"), ".6");
  EXPECT_EQ(ini.get("Path", "DefaultLineMaskDir"), dir.path().string() + "/");
}

TEST_F(MeanProfileTest, TextsThatAreNotNumbersStopCalcBeforeAnyWork) {
  MeanProfile m(spectrum, dir / "telk-fits.ini", dialogs, clipboard);
  m.Load();
  m.list_path = dir / "lines.sel";
  m.lambda2_text = "50x0";
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(m.Calc());
  EXPECT_EQ(dialogs.records().back().text, "Lambda2 is not a number: \"50x0\"");
  m.lambda2_text = "5030";
  telk::testing::write_file(dir / "bad.sel", "5000\r\nFeI 5010\r\n");
  m.list_path = dir / "bad.sel";
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(m.Calc());
  EXPECT_EQ(dialogs.records().back().text,
            "Line 2 of " + (dir / "bad.sel").string() + " does not begin with a number: \"FeI\"");
  EXPECT_FALSE(m.result_ready());
  // Lines beyond the orders: none found.
  telk::testing::write_file(dir / "far.sel", "6000\r\n");
  m.list_path = dir / "far.sel";
  m.lambda2_text = "7000";
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(m.Calc());
  EXPECT_EQ(dialogs.records().back().text, "No lines found");
  // A step below the minimum is raised.
  m.list_path = dir / "lines.sel";
  m.step_text = "0.05";
  ASSERT_TRUE(m.Calc());
  EXPECT_EQ(m.step_text, "0.1");
  EXPECT_EQ(m.velocities().size(), 3001u);
}

// Records what the progress frame is told, with whether the report was shown at that moment.
class ProgressLog : public platform::Progress {
 public:
  explicit ProgressLog(const MeanProfile& m) : m_(m) {}
  void begin(const std::string& caption) override { add("begin " + caption); }
  void report(int percent, const std::string& text) override { add(std::to_string(percent) + " " + text); }
  void set_caption(const std::string& caption) override { add("caption " + caption); }
  void end() override { add("end"); }
  std::vector<std::string> events;

 private:
  void add(const std::string& e) { events.push_back(e + (m_.report_shown ? " (report shown)" : "")); }
  const MeanProfile& m_;
};

// Calc hides the report while it works and shows it again at the end; the progress follows the list lines in range
// (three of the list's four; 6000 A lies outside) for the one dataset. A refusal before the work shows no progress.
TEST_F(MeanProfileTest, CalcHidesTheReportAndReportsEachListLine) {
  MeanProfile m(spectrum, dir / "telk-fits.ini", dialogs, clipboard);
  m.Load();
  ProgressLog log(m);
  m.progress = &log;
  m.list_path = dir / "lines.sel";
  ASSERT_TRUE(m.Calc()) << dialogs.transcript();
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin Mean Profile", "25 1 out of 1", "50 1 out of 1",
                                                   "75 1 out of 1", "end"}));
  EXPECT_TRUE(m.report_shown);
  // No line in range: the report comes back before the message.
  log.events.clear();
  telk::testing::write_file(dir / "far.sel", "6000\r\n");
  m.list_path = dir / "far.sel";
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(m.Calc());
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin Mean Profile", "end"}));
  EXPECT_TRUE(m.report_shown);
  // A box that is not a number stops Calc before the report is touched.
  log.events.clear();
  m.lambda1_text = "x";
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(m.Calc());
  EXPECT_TRUE(log.events.empty());
}

TEST(EwClipboardOptions, TitleLinesAndSettings) {
  std::array<bool, 11> all;
  all.fill(true);
  EXPECT_EQ(EwClipboardTitleLine(all),
            std::string("  StarName") + "            HJD" + "    LineID" + "         EW(A)" + "      EWerr(A) " +
                "    FWHM(km/s) " + "       FWHM(A) " + " EffWidth(km/s) " + "      Lgravity " + "    S/N" +
                " FileName");
  std::array<bool, 11> file_only{};
  file_only[8] = true;
  EXPECT_EQ(EwClipboardTitleLine(file_only), " FileName");
  EXPECT_EQ(EwClipboardTitleLine({}), "");

  telk::testing::ScratchDir dir;
  std::array<uint8_t, 11> items{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  int16_t milli = 0;
  platform::MemoryClipboard clipboard;
  platform::ScriptedDialogs dialogs;
  EwClipboardOptionsWindow w(items, milli, dir / "telk-fits.ini", clipboard, dialogs);
  w.Open();
  EXPECT_FALSE(w.checks[10]);
  w.checks = file_only;
  w.milli_angstrom = true;
  w.Close();
  EXPECT_EQ(clipboard.text(), " FileName");
  EXPECT_EQ(milli, -1);
  EXPECT_EQ(items[8], 1);
  EXPECT_EQ(items[0], 0);
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("EWclipboard", "EWcliboard_milliAngstrom"), "1");
  EXPECT_EQ(ini.get("EWclipboard", "EffWidth"), "0");
  EXPECT_EQ(ini.get("EWclipboard", "FileName"), "1");
  EXPECT_EQ(ini.get("EWclipboard", "EW"), "0");
}

}  // namespace
}  // namespace telk::specbench
