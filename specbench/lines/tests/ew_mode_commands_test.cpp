// The equivalent-width commands on a spectrum window's logic: the two-click measurement and its record prompt,
// gestures ignored while the prompt waits, the hand profile, the bisector mode and its file.
#include "specbench/lines/ew_mode_commands.hpp"
#include "specbench/lines/bisector_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/tests/ramp_spectrum.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using ::telk::testing::ScratchDir;

constexpr double kDepth = 0.5, kCentre = 50.0, kSigmaPx = 3.0;  // the line; pixels of 0.01 A

class EwCommands : public ::testing::Test {
 protected:
  ScratchDir dir;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  platform::ScriptedDialogs dialogs;
  WindowServices services;
  platform::Canvas canvas{400, 200, {0, 0, 0}};
  platform::MemoryClipboard clipboard;
  std::unique_ptr<SpectrumWindow> w;
  std::unique_ptr<EwModeCommands> ew;

  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    settings.ZoomPercent = 10.0;
    settings.SilentMode = true;
    const int16_t slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r = testing::RampSpectrum(1, 100);
    r.FilePath = (dir / "star.fits").string();
    for (int p = 1; p <= 100; ++p)
      r.Flux(p, 1) = static_cast<float>(1.0 - kDepth * std::exp(-0.5 * std::pow((p - kCentre) / kSigmaPx, 2)));
    records.PendingSpectrumIndex = slot;
    SpectrumWindowContext c;
    c.state = &state;
    c.settings = &settings;
    c.spectra = &records;
    c.dialogs = &dialogs;
    c.ini = dir / "telk-fits.ini";
    c.services = &services;
    SpectrumWindowView v;
    v.canvas = [this] { return &canvas; };
    w = std::make_unique<SpectrumWindow>(c, v);
    w->Form_Load({0, 0, 0, 6000, 4000}, 1920 * 15, 1080 * 15);
    EwCommandHooks hooks;
    hooks.canvas = [this] { return &canvas; };
    hooks.clipboard = &clipboard;
    ew = std::make_unique<EwModeCommands>(*w, hooks);
    ew->attach();
    ew->add_services(services);
    SpectrumRecord& loaded = w->record();
    loaded.PlotYMax = 1.2;
    loaded.PlotYMin = 0.0;
    canvas.set_scale(1.0, 1.2, 100, 0.0);
  }
  void divide() { w->record().DividedFlags[1] = -1; }
  void click(double x, int mods = 0) {
    w->input().mouse_move(0, mods, x, 1.0);
    w->input().mouse_up(1, mods, x, 1.0);
  }
};

TEST_F(EwCommands, EquivalentWidthNeedsADividedOrder) {
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(w->modes().enter("CALCEW"));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Continuum not used"});
  EXPECT_EQ(w->record().Mode, "");
  divide();
  EXPECT_TRUE(w->modes().mode_available("CALCEW"));
  EXPECT_TRUE(w->modes().enter("CALCEW"));
  EXPECT_EQ(w->record().Mode, "CALCEW");
}

TEST_F(EwCommands, TwoClicksMeasureAndTheAnswerWritesTheResult) {
  divide();
  ASSERT_TRUE(w->modes().enter("CALCEW"));
  SpectrumRecord& r = w->record();
  click(70.2);
  click(30.4);  // right to left: ordered 30..70
  ASSERT_TRUE(w->modes().frames().write);
  EXPECT_EQ(r.SubState, "WAITING");
  EXPECT_EQ(ew->prompt().quality, "BEST!");
  EXPECT_EQ(r.QualityWord, "BEST!");
  EXPECT_EQ(w->modes().frames().quality_box, "BEST!");
  EXPECT_FALSE(ew->prompt().prev_next_visible);
  // depth x sigma x sqrt(2 pi) x 0.01 A = 0.0375994 A (the wings beyond +-6.7 sigma add nothing at this precision).
  const double truth = kDepth * kSigmaPx * std::sqrt(2.0 * M_PI) * 0.01;
  EXPECT_NEAR(text::leading_number(ew->prompt().text1) / truth, 1.0, 2e-3) << ew->prompt().text1;
  // While the prompt waits, clicks neither count nor measure.
  click(20);
  click(80);
  EXPECT_EQ(w->modes().work().click_count, 0);
  EXPECT_EQ(ew->quality_changed("typed"), "BEST!");
  ew->set_text1("0.0400");
  w->modes().write_clicked("GOOD ");
  EXPECT_FALSE(w->modes().frames().write);
  EXPECT_EQ(r.SubState, "");
  EXPECT_EQ(r.QualityWord, "GOOD ");
  const std::string report = telk::testing::read_file(dir / "star.ew");
  EXPECT_NE(report.find("0.0400"), std::string::npos) << report;
  EXPECT_NE(report.find("GOOD "), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::exists(dir / "star.ewR"));
  EXPECT_EQ(clipboard.text(), ew->last_finished().clipboard);
  EXPECT_FALSE(clipboard.text().empty());
  EXPECT_EQ(w->modes().work().result_label, ew->last_finished().label1);
  // The next prompt offers the word of the last one.
  click(30);
  click(70);
  ASSERT_TRUE(w->modes().frames().write);
  EXPECT_EQ(ew->prompt().quality, "GOOD ");
  w->modes().esc_clicked();
}

TEST_F(EwCommands, EscWritesNothingAndOnePixelOrAModifierMeasuresNothing) {
  divide();
  ASSERT_TRUE(w->modes().enter("CALCEW"));
  click(30);
  click(70);
  ASSERT_TRUE(w->modes().frames().write);
  w->modes().esc_clicked();
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ew"));
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ewR"));
  EXPECT_EQ(clipboard.writes(), 1);  // the line is made whatever the answer
  click(40.2);
  click(39.8);  // both on pixel 40
  EXPECT_FALSE(w->modes().frames().write);
  click(30);
  click(70, 1);  // Shift: the S/N estimate instead
  EXPECT_FALSE(w->modes().frames().write);
  dialogs.answer(platform::Answer::OK);
  click(30);
  click(70, 2);  // Ctrl: the Fourier estimate (refused for so short a range)
  EXPECT_FALSE(w->modes().frames().write);
  EXPECT_EQ(dialogs.texts().back(), "The selected fragment is too small for the given SR=50");
}

TEST_F(EwCommands, HandProfileIsMeasuredAsTheSameFluxWouldBe) {
  divide();
  SpectrumRecord& r = w->record();
  // The hand profile holds the line (pixel p at element p - 1); the order itself is flat.
  std::vector<float> profile(100);
  for (int p = 1; p <= 100; ++p) profile[static_cast<std::size_t>(p - 1)] = r.Flux(p, 1);
  ASSERT_TRUE(w->modes().enter("CALCEW"));
  ew->measure_direct(30, 70);
  ASSERT_TRUE(w->modes().frames().write);
  const std::string direct = ew->prompt().text1;
  w->modes().esc_clicked();
  for (int p = 1; p <= 100; ++p) r.Flux(p, 1) = 1.0f;
  w->input().state().hand_profile = profile;
  ew->measure_by_hand(30, 70);
  ASSERT_TRUE(w->modes().frames().write);
  EXPECT_EQ(ew->prompt().text1, direct);
  w->modes().esc_clicked();
}

TEST_F(EwCommands, BisectorModeKeepsTheBisectorAndWritesIt) {
  ASSERT_TRUE(w->modes().enter("CALCBISECTOR"));
  divide();
  click(38);
  click(62);
  const Bisector& b = ew->bisector();
  ASSERT_GE(b.level.size(), 2u);
  // The line is symmetric: every bisector point lies at its centre.
  for (double x : b.position_px) EXPECT_NEAR(x, kCentre, 0.05);
  ew->write_bisector();
  const std::string bi = telk::testing::read_file(dir / "star.bi");
  EXPECT_EQ(bi.rfind("RI - relative intensity\r\n", 0), 0u);
  EXPECT_NE(bi.find(" marks\r\n"), std::string::npos);
  ew->copy_bisector();
  EXPECT_EQ(clipboard.text().substr(0, 23), "RI - relative intensity");
}

TEST_F(EwCommands, EnergyIntegralOfARawOrder) {
  dialogs.answer(platform::Answer::OK);
  ew->energy_integral();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0].rfind("IntegralEnergy (1 : 100)\r\n", 0), 0u) << dialogs.texts()[0];
  divide();
  dialogs.answer(platform::Answer::OK);
  ew->energy_integral();
  EXPECT_EQ(dialogs.texts().back(), kNormalisedRefusal);
}

}  // namespace
}  // namespace telk::specbench
