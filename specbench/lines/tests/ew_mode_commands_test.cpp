// The equivalent-width commands on a spectrum window's logic: the two-click measurement and its record prompt,
// gestures ignored while the prompt waits, the hand profile, the bisector mode and its file.
#include "specbench/lines/ew_mode_commands.hpp"
#include "specbench/lines/bisector_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/approach_command.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/tests/ramp_spectrum.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using ::telk::testing::ScratchDir;

constexpr double kEwModeLineDepth = 0.5, kLineCentrePx = 50.0, kLineSigmaPx = 3.0;  // the line; pixels of 0.01 A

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
  std::filesystem::path load_path;  // a FITS spectrum to load instead of the made-up order

  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    settings.ZoomPercent = 10.0;
    settings.SilentMode = true;
    int16_t slot = records.append_slot();
    if (!load_path.empty()) {
      ASSERT_TRUE(LoadFitsSpectrum(records, slot, load_path, {}));
    } else {
      SpectrumRecord& r = records.record(slot);
      r = testing::RampSpectrum(1, 100);
      r.FilePath = (dir / "star.fits").string();
      for (int p = 1; p <= 100; ++p)
        r.Flux(p, 1) =
            static_cast<float>(1.0 - kEwModeLineDepth * std::exp(-0.5 * std::pow((p - kLineCentrePx) / kLineSigmaPx, 2)));
    }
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
    canvas.set_scale(1.0, 1.2, loaded.PixelCount, 0.0);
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
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{ContinuumNotUsedText(false)});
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
  const double truth = kEwModeLineDepth * kLineSigmaPx * std::sqrt(2.0 * M_PI) * 0.01;
  EXPECT_NEAR(text::leading_number(ew->prompt().text1) / truth, 1.0, 2e-3) << ew->prompt().text1;
  const std::string right_to_left = ew->prompt().text1;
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
  EXPECT_EQ(ew->prompt().text1, right_to_left);  // left to right measures the same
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
  dialogs.answer_text("50");  // the smoothing range the Fourier estimate asks
  dialogs.answer(platform::Answer::OK);
  click(30);
  click(70, 2);  // Ctrl: the Fourier estimate (refused for so short a stretch for that range)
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
  for (double x : b.position_px) EXPECT_NEAR(x, kLineCentrePx, 0.05);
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

// IRAF's splot (through bplot, with a cursor file) on a normalised spectrum of two Gaussian lines made by
// mk1dspec: 'e' between two continuum points gives the equivalent width, 'k' and 'g' the Gaussian fit.
class EwCommandsOnIraf : public EwCommands {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    telk::testing::write_file(dir / "lines.dat", "6010.0 -0.5 gaussian 0.3\n6025.0 -0.3 gaussian 0.6\n");
    // 2000 pixels from 6000 A by 0.02 A: 6009, 6011 A are pixels 451, 551; 6023.5, 6026.5 A pixels 1176, 1326.
    telk::testing::write_file(dir / "cur.txt",
                              "6009.0 1.0 1 e\n6011.0 1.0 1 e\n6009.0 1.0 1 k\n6011.0 1.0 1 g\n"
                              "6023.5 1.0 1 e\n6026.5 1.0 1 e\n0 0 1 q\n");
    const auto iraf = telk::testing::run_iraf(
        "artdata\n"
        "mk1dspec line output=\"\" ap=1 rv=0 z=no title=\"line\" ncols=2000 naps=1 header=\"\" wstart=6000"
        " wend=6039.98 continuum=1 slope=0 temperature=0 fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\""
        " peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
        "onedspec\n"
        "splot.graphics=\"stdvdm\"\n"
        "splot.save_file=\"splot.log\"\n"
        "splot.options=\"auto\"\n"
        "bplot line apertures=\"\" band=1 cursor=\"cur.txt\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\""
        " constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n",
        dir.path());
    ASSERT_TRUE(std::filesystem::exists(dir / "splot.log")) << iraf.out << iraf.err;
    // Rows of numbers after each title line: (center, cont, flux, eqw[, core, gfwhm, lfwhm]).
    std::istringstream log(telk::testing::read_file(dir / "splot.log"));
    std::string line;
    while (std::getline(log, line)) {
      std::istringstream row(line);
      std::vector<double> v;
      double x;
      while (row >> x) v.push_back(x);
      if (v.size() >= 4) splot.push_back(v);
    }
    load_path = dir / "line.fits";
    EwCommands::SetUp();
  }
  std::vector<std::vector<double>> splot;
};

TEST_F(EwCommandsOnIraf, TwoClickWidthEqualsSplotAndTheGaussianFitItsFit) {
  ASSERT_EQ(splot.size(), 3u);
  SpectrumRecord& r = w->record();
  ASSERT_EQ(r.PixelCount, 2000);
  divide();  // the order divided by its continuum, marked at level 1 (dividing by 1 leaves the flux as it is)
  ASSERT_TRUE(w->modes().enter("CALCEW"));
  const struct {
    double first, second;
    const std::vector<double>& e;
  } lines[] = {{451, 551, splot[0]}, {1176, 1326, splot[2]}};
  for (const auto& l : lines) {
    click(l.first);
    click(l.second);
    ASSERT_TRUE(w->modes().frames().write);
    EXPECT_NEAR(text::leading_number(ew->prompt().text1) / l.e[3], 1.0, 5e-3) << ew->prompt().text1;
    w->modes().esc_clicked();
  }
  // The Gaussian fit over the same pixels against 'k' with 'g': centre, FWHM and depth.
  const GaussProfileOutcome fit = ew->fit_gauss_profile(451, 551);
  ASSERT_TRUE(fit.fit.has_value());
  const std::vector<double>& k = splot[1];
  ASSERT_EQ(k.size(), 7u);
  const double centre_px = (k[0] - 6000.0) / 0.02 + 1.0;
  EXPECT_NEAR(fit.fit->centre, centre_px, 0.01 * 1.0 + 0.001 / 0.02);  // splot prints the centre to 0.001 A
  EXPECT_NEAR(2.0 * std::fabs(fit.fit->half_width) * 0.02 / k[5], 1.0, 5e-3);
  EXPECT_NEAR(fit.fit->depth / -k[4], 1.0, 5e-3);
}

// Approach's "apply" in "CALCEWHAND", reached as the window's services reach it: the spline through the knots
// becomes the hand profile, is measured and bisected; the bisector follows the profile, not the order under it.
TEST_F(EwCommands, ApproachApplyMeasuresAndBisectsTheHandProfile) {
  divide();
  SpectrumRecord& r = w->record();
  ASSERT_TRUE(w->modes().enter("CALCEW"));
  ASSERT_TRUE(w->modes().enter("CALCEWHANDINIT"));
  click(40);
  click(80);
  ASSERT_EQ(r.Mode, "CALCEWHAND");
  ModeWorkState& work = w->modes().work();
  ASSERT_EQ(work.cont_count, 2);
  // A third knot in the middle: a V-shaped dip centred on pixel 60 (the order's own line is at pixel 50).
  work.cont_x.resize(4);
  work.cont_y.resize(4);
  work.cont_x[3] = 60.0f;
  work.cont_y[3] = 0.5f;
  work.cont_count = 3;

  ApproachHost host;
  host.records = &records;
  host.slot = w->my100();
  host.dialogs = &dialogs;
  host.work = &work;
  host.continuum_curve = &w->continuum_curve;
  host.ask = [this](const std::string& left, const std::string& right, std::function<void(const std::string&)> f) {
    // As the window's services ask it: "apply" is asked in silent mode too.
    const bool silent = settings.SilentMode;
    settings.SilentMode = false;
    const bool asked = w->modes().wait_question(left, right, std::move(f));
    settings.SilentMode = silent;
    return asked;
  };
  host.measure_by_hand = [this](int32_t first, int32_t last) {
    w->input().actions.apply_hand_profile(w->continuum_curve, first, last);
  };
  RunApproach(host);
  ASSERT_TRUE(w->modes().frames().question);
  EXPECT_EQ(w->modes().frames().question_left, "apply");
  const std::vector<float> curve = w->continuum_curve;
  ASSERT_EQ(curve.size(), 100u);
  w->modes().command1_clicked();

  EXPECT_EQ(work.cont_count, 0);
  EXPECT_EQ(r.Mode, "CALCEWHAND");
  EXPECT_TRUE(w->input().state().hand_profile_present);
  EXPECT_EQ(w->input().state().hand_profile, curve);
  // The record prompt holds the profile's EW: the trapezoid sum of 1 - curve over 40..80 at 0.01 A per pixel.
  ASSERT_TRUE(w->modes().frames().write);
  double area = 0.0;
  for (int p = 40; p < 80; ++p) area += 0.5 * (2.0 - curve[p - 1] - curve[p]) * 0.01;
  EXPECT_GT(area, 0.05);
  EXPECT_NEAR(text::leading_number(ew->prompt().text1) / area, 1.0, 0.02) << ew->prompt().text1;
  // The bisector of the symmetric profile stands at its centre, pixel 60, and ends at the core.
  const Bisector& b = ew->bisector();
  ASSERT_GE(b.level.size(), 2u);
  for (double x : b.position_px) EXPECT_NEAR(x, 60.0, 0.05);
  EXPECT_NEAR(b.level.back(), 0.5, 0.02);
  EXPECT_EQ(work.bisector_count, static_cast<int32_t>(b.level.size()));
  w->modes().esc_clicked();
}

// The bisector frame: "apply" replaces the order by its running median (width rounded halves to even, even widths
// one more, below 3 nothing), keeps it as the smoothed curve and marks the order changed; "divide" is Use
// Continuum on the current order.
TEST_F(EwCommands, BisectorFrameMedianAndDivide) {
  SpectrumRecord& r = w->record();
  ASSERT_TRUE(w->modes().enter("CALCBISECTOR"));
  EXPECT_TRUE(w->modes().frames().bisector);
  for (int p = 1; p <= 100; ++p) r.Flux(p, 1) = static_cast<float>(1.0 + 0.1 * ((p * 37) % 11) / 11.0);
  r.Flux(50, 1) = 9.0f;  // a spike
  std::vector<float> before(100);
  for (int p = 1; p <= 100; ++p) before[p - 1] = r.Flux(p, 1);

  EXPECT_FALSE(ew->bisector_frame_median("2.5"));  // 2: nothing
  EXPECT_FALSE(ew->bisector_frame_median("abc"));
  for (int p = 1; p <= 100; ++p) ASSERT_EQ(r.Flux(p, 1), before[p - 1]);
  EXPECT_EQ(r.SavedFlags[1], -1);

  ASSERT_TRUE(ew->bisector_frame_median("4.5"));  // 4, applied as 5
  for (int p = 3; p <= 98; ++p) {
    std::vector<float> win(before.begin() + (p - 3), before.begin() + (p + 2));
    std::nth_element(win.begin(), win.begin() + 2, win.end());
    ASSERT_FLOAT_EQ(r.Flux(p, 1), win[2]) << p;
  }
  EXPECT_LT(r.Flux(50, 1), 1.2f);
  EXPECT_EQ(r.SavedFlags[1], 0);
  const std::vector<double>& kept = w->input().state().pre_spike_copy;
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_FLOAT_EQ(kept[49], r.Flux(50, 1));

  std::vector<std::pair<int16_t, std::string>> items;
  EXPECT_FALSE(ew->bisector_frame_divide());  // no processing commands joined
  services.curve_item = [&](int16_t slot, const std::string& item) { items.emplace_back(slot, item); };
  EXPECT_TRUE(ew->bisector_frame_divide());
  EXPECT_EQ(items, (std::vector<std::pair<int16_t, std::string>>{{w->my100(), "UseContinuum"}}));

  // "5% step": the bisector levels every 5 % of the depth.
  for (int p = 1; p <= 100; ++p)
    r.Flux(p, 1) =
        static_cast<float>(1.0 - kEwModeLineDepth * std::exp(-0.5 * std::pow((p - kLineCentrePx) / kLineSigmaPx, 2)));
  divide();
  ew->set_five_percent_steps(true);
  click(38);
  click(62);
  const Bisector& b = ew->bisector();
  ASSERT_GE(b.level.size(), 3u);
  // Consecutive levels (the core aside) lie 5 % of the depth apart.
  for (std::size_t k = 1; k + 1 < b.level.size(); ++k)
    EXPECT_NEAR(b.level[k - 1] - b.level[k], 0.05 * kEwModeLineDepth, 0.02);
}

// "Make Mask (Takeda)": two clicks measure the EW directly; "write" runs the Takeda writer. With the mask text
// window on the .tkm file the .obs record goes to its file and the .tkm records to the text window; with the
// window on the .obs file ("Make EW list") the other way round.
TEST_F(EwCommands, TakedaMaskModeWritesThroughTheTakedaWriter) {
  const std::string tkm = (dir / "star.tkm").string(), obs = (dir / "star.obs").string();
  std::string shown = tkm, text;
  services.open_mask_text = [](int16_t, const std::string&) {};
  services.mask_text_path = [&](int16_t) { return shown; };
  services.append_mask_text = [&](int16_t, const std::string& t) { text += t; };
  EwCommandHooks hooks;
  hooks.canvas = [this] { return &canvas; };
  hooks.clipboard = &clipboard;
  hooks.finish_files = [&] {
    EwFinishFiles f;
    f.tkm_path = tkm;
    f.obs_path = obs;
    return f;
  };
  hooks.append_text = [this](const std::string& t) { services.append_mask_text(w->my100(), t); };
  ew = std::make_unique<EwModeCommands>(*w, hooks);
  ew->attach();

  SpectrumRecord& r = w->record();
  r.LineListFile = (dir / "lines.tki").string();
  r.LineListType = "TAKEDA";
  r.ListWavelengths = {5000.50};
  r.ListNames = {"Fe 1      "};
  r.ListCodes = {"26.00"};
  r.ListColumnB = {12.0f};
  r.ListColumnC = {2.176};
  r.ListColumnD = {-1.234};
  r.ListLabels.assign(1, "");
  divide();
  ASSERT_TRUE(w->modes().enter("MAKETAKEDAMASK"));
  auto measure = [&] {
    click(35);
    click(65);
    EXPECT_TRUE(w->modes().frames().write);
    w->modes().write_clicked("BEST!");
  };
  // The mA figure: 6 characters, one decimal, of the measured EW (about 37.6 mA).
  auto milli = [](const std::string& field) { return std::stod(field); };
  measure();
  const std::string obs_text = telk::testing::read_file(obs);
  ASSERT_EQ(obs_text.size(), 43u) << obs_text;
  EXPECT_EQ(obs_text.substr(0, 6), "  12  ");
  EXPECT_NEAR(milli(obs_text.substr(6, 5)), 37.6, 0.2);
  EXPECT_EQ(obs_text.substr(11), "  26.00 5000.500  2.176 -1.234\r\n");
  ASSERT_EQ(text.size(), 55u) << text;
  EXPECT_EQ(text.substr(0, 6), "0012  ");
  EXPECT_EQ(text.substr(6, 4), obs_text.substr(7, 4));
  EXPECT_EQ(text.substr(10), "  1  5000.350  5000.650        35        65\r\n");
  EXPECT_EQ(r.ListLabels[0], "@");
  EXPECT_FALSE(std::filesystem::exists(tkm));

  // The text window on the .obs file.
  shown = obs;
  text.clear();
  measure();
  EXPECT_EQ(text, obs_text);
  EXPECT_EQ(telk::testing::read_file(tkm).substr(10), "  1  5000.350  5000.650        35        65\r\n");
  EXPECT_EQ(telk::testing::read_file(obs), obs_text);  // unchanged
}

}  // namespace
}  // namespace telk::specbench
