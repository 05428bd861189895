// Telluric commands: the ".div" file's bytes, the quick start from a record, the reset of a record, the session
// the window polls, the division by REFSPEC.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/telluric_commands.hpp"
#include "tools/testsupport/pair_targets.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kTelluricCommandPixels = 120;

struct TelluricSpectrum {
  telk::testing::ScratchDir dir;
  SpectrumRecord r;
  explicit TelluricSpectrum(int orders) {
    r.OrderCount = static_cast<int16_t>(orders);
    r.PixelCount = kTelluricCommandPixels;
    r.CurrentOrder = 1;
    r.Flux.resize(kTelluricCommandPixels, orders);
    r.Wavelength.resize(kTelluricCommandPixels, orders);
    r.DividedFlags.assign(orders + 1, 0);
    r.LinearizedFlags.assign(orders + 1, 0);
    r.SavedFlags.assign(orders + 1, -1);
    std::vector<float> divisor(static_cast<size_t>(kTelluricCommandPixels) * orders);
    for (int o = 1; o <= orders; ++o) {
      for (int i = 1; i <= kTelluricCommandPixels; ++i) {
        const double dip = 1.0 - 0.4 * std::exp(-0.5 * std::pow((i - 60.0) / 2.5, 2));
        r.Flux(i, o) = static_cast<float>((1000.0 + i) * dip);
        r.Wavelength(i, o) = 50000000 + 500 * (i - 1) + 1000000 * (o - 1);
        divisor[static_cast<size_t>((o - 1) * kTelluricCommandPixels + i - 1)] = static_cast<float>(dip);
      }
    }
    r.FilePath = (dir / "star.fits").string();
    fixtures::WriteFloatFits(dir / "hot.fits", kTelluricCommandPixels, orders, divisor);
  }
  std::filesystem::path div() const { return dir / "star.div"; }
};

std::string BlankRecord() { return std::string(16, '\0') + std::string(256, ' '); }

TEST(TelluricCommands, DivFileIsInitialisedWithBlankRecords) {
  TelluricSpectrum s(30);
  ASSERT_TRUE(PrepareDivisorFile(s.r));
  std::string expected;
  for (int o = 0; o < 30; ++o) expected += BlankRecord();
  EXPECT_EQ(telk::testing::read_file(s.div()), expected);
  EXPECT_EQ(expected.size(), 8160u);
  // A file with records is left alone.
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 30, 4, DivisorRecord{1.5, -0.25, "hot.fits"}));
  const std::string kept = telk::testing::read_file(s.div());
  ASSERT_TRUE(PrepareDivisorFile(s.r));
  EXPECT_EQ(telk::testing::read_file(s.div()), kept);
}

TEST(TelluricCommands, QuickStartFromTheRecord) {
  TelluricSpectrum s(2);
  platform::ScriptedDialogs dialogs;
  // No ".div" yet: created, and with no divisor in memory the full command runs.
  QuickTelluricPlan plan = PlanQuickTelluric(s.r, dialogs);
  EXPECT_EQ(plan.kind, QuickTelluricPlan::Kind::RemoveTelluricLines);
  EXPECT_EQ(telk::testing::read_file(s.div()), BlankRecord() + BlankRecord());
  // A bare name gets the spectrum's folder; a negative R means the wavelength grid.
  s.r.CurrentOrder = 2;
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 2, 2, DivisorRecord{-1.25, 0.5, "hot.fits"}));
  plan = PlanQuickTelluric(s.r, dialogs);
  ASSERT_EQ(plan.kind, QuickTelluricPlan::Kind::Tune);
  EXPECT_EQ(plan.divisor_path, (s.dir / "hot.fits").string());
  EXPECT_EQ(s.r.DivisorPath, plan.divisor_path);
  EXPECT_FALSE(plan.start.pixel_mode);
  EXPECT_EQ(plan.start.preset_ratio, 1.25);
  EXPECT_EQ(plan.start.preset_shift, 0.5);
  // A ".200" name whose file is gone takes its "fits" sibling.
  std::filesystem::copy_file(s.dir / "hot.fits", s.dir / "cold.fits");
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 2, 2, DivisorRecord{0.75, 0.0, (s.dir / "cold.200").string()}));
  plan = PlanQuickTelluric(s.r, dialogs);
  ASSERT_EQ(plan.kind, QuickTelluricPlan::Kind::Tune);
  EXPECT_EQ(plan.divisor_path, (s.dir / "cold.fits").string());
  EXPECT_TRUE(plan.start.pixel_mode);
  // A missing divisor.
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 2, 2, DivisorRecord{0.75, 0.0, "gone.fits"}));
  plan = PlanQuickTelluric(s.r, dialogs);
  EXPECT_EQ(plan.kind, QuickTelluricPlan::Kind::Nothing);
  EXPECT_EQ(dialogs.texts().back(), "File " + (s.dir / "gone.fits").string() + " not found");
  // A divisor of another size: the wrong-path question, then a typed path.
  fixtures::WriteFloatFits(s.dir / "small.fits", 10, 2, std::vector<float>(20, 1.0f));
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 2, 2, DivisorRecord{0.75, 0.0, "small.fits"}));
  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_text((s.dir / "hot.fits").string());
  plan = PlanQuickTelluric(s.r, dialogs);
  EXPECT_EQ(plan.kind, QuickTelluricPlan::Kind::Tune);
  EXPECT_EQ(plan.divisor_path, (s.dir / "hot.fits").string());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Wrong path " + (s.dir / "small.fits").string() +
                                                           "\r\nDo you want enter another path ?",
                                                       "Enter path for divisor file"}));
  EXPECT_EQ(dialogs.unanswered_count(), 0u);
}

TEST(TelluricCommands, InitializedRecordsAndTheirReset) {
  TelluricSpectrum s(3);
  platform::ScriptedDialogs dialogs;
  s.r.CurrentOrder = 2;
  const std::string name = "abcdefghijklmnopqrstu.fits";
  ASSERT_TRUE(WriteDivisorRecord(s.div(), 3, 2, DivisorRecord{1.5, -2.0, name}));
  const std::string before = telk::testing::read_file(s.div());
  dialogs.answer(platform::Answer::Cancel);
  EXPECT_TRUE(InitializeQuickTelluric(s.r, dialogs));
  EXPECT_EQ(telk::testing::read_file(s.div()), before);
  dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(InitializeQuickTelluric(s.r, dialogs));
  std::string expected = before;
  expected.replace(272, 16 + 11, std::string(16, '\0') + "initialized");
  EXPECT_EQ(telk::testing::read_file(s.div()), expected);
  EXPECT_EQ(telk::testing::read_file(s.div()).substr(272 + 16, 26), "initializedlmnopqrstu.fits");
  EXPECT_EQ(dialogs.records().back().caption, "WARNING: Unrecoverable procedure!");
  // Quick start on it: No ends; Yes treats it as blank (not as a path made of the leftovers).
  dialogs.clear();
  dialogs.answer(platform::Answer::No);
  EXPECT_EQ(PlanQuickTelluric(s.r, dialogs).kind, QuickTelluricPlan::Kind::Nothing);
  dialogs.answer(platform::Answer::Yes);
  EXPECT_EQ(PlanQuickTelluric(s.r, dialogs).kind, QuickTelluricPlan::Kind::RemoveTelluricLines);
  s.r.DivisorPath = (s.dir / "hot.fits").string();
  dialogs.answer(platform::Answer::Yes);
  const QuickTelluricPlan plan = PlanQuickTelluric(s.r, dialogs);
  EXPECT_EQ(plan.kind, QuickTelluricPlan::Kind::Tune);
  EXPECT_EQ(plan.start.preset_ratio, 0.0);
  EXPECT_EQ(plan.start.preset_shift, 0.0);
  EXPECT_EQ(dialogs.texts().front(), "Divisor was set as NULL. Continue anyway?");
}

TEST(TelluricCommands, SessionStartsTunesAndEnds) {
  TelluricSpectrum s(2);
  platform::ScriptedDialogs dialogs;
  TelluricSession session;
  session.dialogs = &dialogs;
  int ended = 0;
  session.end_mode = [&] { ++ended; };
  std::string chosen;
  session.choose_divisor = [&] { return chosen; };
  // Cancelled dialog: the mode ends, nothing changes.
  session.poll(s.r, "");
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(s.r.DivisorPath.empty());
  // A tuning run: begin, then EXIT stores the quotient and the order's record.
  chosen = (s.dir / "hot.fits").string();
  session.poll(s.r, "");
  EXPECT_EQ(ended, 1);
  ASSERT_TRUE(session.tuning().running());
  session.poll(s.r, "EXIT");
  EXPECT_FALSE(session.tuning().running());
  EXPECT_EQ(s.r.SavedFlags, (std::vector<int16_t>{-1, 0, -1}));
  const std::optional<DivisorRecord> rec = ReadDivisorRecord(s.div(), 1);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->divisor, "hot.fits");
  // The whole spectrum at once: every order divided (the dip is gone), the mode ends.
  session.request_whole_division();
  session.poll(s.r, "");
  EXPECT_EQ(ended, 2);
  const double ratio_far = s.r.Flux(10, 2) / (1000.0 + 10), ratio_dip = s.r.Flux(60, 2) / (1000.0 + 60);
  EXPECT_NEAR(ratio_dip / ratio_far, 1.0, 1e-5);
  EXPECT_EQ(dialogs.unanswered_count(), 0u) << dialogs.transcript();
}

TEST(TelluricCommands, RefspecDivisionSkipsLinearizedOrders) {
  TelluricSpectrum s(2);
  platform::ScriptedDialogs dialogs;
  RefspecRecord none;
  EXPECT_EQ(DivideWholeByRefspec(s.r, none, dialogs), 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"REFSPEC is not created"}));
  RefspecRecord ref;
  ref.SetFlag = -1;
  ref.Wavelengths.assign(1, 0.0);
  ref.Flux.assign(1, 0.0);
  for (int i = 0; i < 3000; ++i) {  // 4990..5139.95 A: both orders, 0.05 A apart
    ref.Wavelengths.push_back(4990.0 + 0.05 * i);
    ref.Flux.push_back(2.0);
  }
  s.r.LinearizedFlags = {0, -1, 0};
  const float kept = s.r.Flux(5, 1), before = s.r.Flux(5, 2);
  EXPECT_EQ(DivideWholeByRefspec(s.r, ref, dialogs), 1);
  // 10000 x spectrum / reference on the order's own (already even) grid.
  EXPECT_NEAR(s.r.Flux(5, 2), 5000.0 * before, 1e-4 * 5000.0 * before);
  EXPECT_EQ(s.r.Flux(5, 1), kept);
  EXPECT_EQ(s.r.LinearizedFlags, (std::vector<int16_t>{0, -1, -1}));
  EXPECT_EQ(s.r.SavedFlags, (std::vector<int16_t>{-1, -1, 0}));
}

// The reset of a record changes the ".div" file in place: a spectrum of that name, or a file of that name that a
// spectrum names as its FDS file, is refused by name without the question (whose answer could change nothing) and
// keeps every byte.
TEST(TelluricCommands, TheResetOfARecordLeavesASpectrumOrFdsFileOfTheDivNameAlone) {
  for (const bool named_as_fds : {false, true}) {
    SCOPED_TRACE(named_as_fds ? "an FDS file named star.div" : "a spectrum named star.div");
    TelluricSpectrum s(3);
    const std::string bytes =
        named_as_fds ? std::string(3 * 272, '\x01') : telk::testing::pair_target_spectrum();
    telk::testing::write_file(s.div(), bytes);
    if (named_as_fds)
      telk::testing::write_file(s.dir / "naming.fits", telk::testing::pair_target_spectrum({"TELK-FDS-FILE= 'star.div'"}));
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    const Result r = InitializeQuickTelluric(s.r, dialogs);
    EXPECT_FALSE(r.ok());
    // The refusal alone is said: nothing is asked first.
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{r.message()}) << dialogs.transcript();
    EXPECT_EQ(r.message().rfind(telk::testing::pair_refusal_text(s.div(), named_as_fds ? "an FDS file" : "a spectrum"),
                                0),
              0u)
        << r.message();
    EXPECT_EQ(telk::testing::read_file(s.div()), bytes);
  }
}

}  // namespace
}  // namespace telk::specbench
