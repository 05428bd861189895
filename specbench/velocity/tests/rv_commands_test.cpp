// The spectrum window's velocity commands: profiles of the match, the laboratory wavelength, the export and the
// clipboard copy in velocity scale, the CCF commands and the heliocentric opener.
#include "specbench/velocity/rv_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/common_window_target.hpp"

namespace telk::specbench {
namespace {

// One order of n pixels at 5000 + 0.05 (i - 1) A with a Gaussian absorption line (depth 0.5, FWHM 0.4 A) at `line`.
SpectrumRecord OrderWithLine(int n, double line = 5002.5) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = n;
  r.CurrentOrder = 1;
  r.Flux.resize(n, 1);
  r.Wavelength.resize(n, 1);
  for (int i = 1; i <= n; ++i) {
    const double w = 5000.0 + 0.05 * (i - 1), d = (w - line) / (0.4 / (2 * std::sqrt(std::log(2.0))));
    r.Wavelength(i, 1) = static_cast<int32_t>(std::lround(w * 10000));
    r.Flux(i, 1) = static_cast<float>(1.0 - 0.5 * std::exp(-d * d));
  }
  r.DividedFlags.assign(2, -1);
  r.ContinuumLevel = 1.0;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = n;
  r.ObjectName = "HD 1|2:x  ";
  r.FilePath = "/data/star.fits";
  return r;
}

TEST(RvCommands, MethodFromSetting) {
  const std::pair<const char*, RvMethod> cases[] = {{"", RvMethod::Mirror},     {"abc", RvMethod::Mirror},
                                                    {"0", RvMethod::Mirror},    {"2", RvMethod::Refspec},
                                                    {"3", RvMethod::Gaussian},  {"7", RvMethod::Gaussian},
                                                    {"-4", RvMethod::Mirror},   {"2.4", RvMethod::Refspec}};
  for (const auto& [text, method] : cases) EXPECT_EQ(RvMethodFromSetting(text), method) << text;
}

TEST(RvCommands, ProfilesHaveFourPointsAPixelAndMirrorASymmetricLine) {
  SpectrumRecord r = OrderWithLine(101);
  RefspecRecord none;
  // 21 pixels around the line centre (pixel 51): 81 points; the pixels sit at points 1, 5, 9, ...
  RvProfiles p = BuildRvProfiles(r, RvMethod::Mirror, 41, 61, none);
  ASSERT_EQ(p.observed.size(), 82u);
  for (int j = 0; j <= 20; ++j) EXPECT_EQ(p.observed[1 + 4 * j], r.Flux(41 + j, 1)) << j;
  for (int j = 1; j <= 81; ++j) EXPECT_NEAR(p.comparison[j], p.observed[j], 1e-6) << j;
  EXPECT_TRUE(p.message.empty());
  // One pixel: one point.
  p = BuildRvProfiles(r, RvMethod::Mirror, 30, 30, none);
  ASSERT_EQ(p.observed.size(), 2u);
  EXPECT_EQ(p.observed[1], r.Flux(30, 1));
}

// REFSPEC: a reference linear in wavelength is reproduced exactly by the natural spline at the order's
// wavelengths with three wavelengths inserted between pixels; a reference beyond the range or too narrow gives
// the message and the observed profile itself.
TEST(RvCommands, ReferenceProfileAndItsMessages) {
  SpectrumRecord r = OrderWithLine(101);
  RefspecRecord ref;
  ref.Wavelengths.push_back(0);
  ref.Flux.push_back(0);
  for (int i = 0; i < 40; ++i) {
    ref.Wavelengths.push_back(4999.0 + 0.2 * i);
    ref.Flux.push_back(0.9 + 0.01 * i);
  }
  RvProfiles p = BuildRvProfiles(r, RvMethod::Refspec, 11, 21, ref);
  ASSERT_EQ(p.comparison.size(), 42u);
  for (int j = 1; j <= 41; ++j) {
    const double w = 5000.0 + 0.05 * (10 + (j - 1) / 4.0);
    EXPECT_NEAR(p.comparison[j], 0.9 + 0.01 * (w - 4999.0) / 0.2, 2e-5) << j;
  }
  RefspecRecord far;
  far.Wavelengths = {0, 4000, 4001, 4002};
  far.Flux = {0, 1, 1, 1};
  p = BuildRvProfiles(r, RvMethod::Refspec, 11, 21, far);
  EXPECT_EQ(p.message, "Array does not match to the wavelength range");
  EXPECT_EQ(p.comparison, p.observed);
  RefspecRecord narrow;
  narrow.Wavelengths = {0, 4999, 5000.6, 5100};
  narrow.Flux = {0, 1, 1, 1};
  p = BuildRvProfiles(r, RvMethod::Refspec, 11, 21, narrow);  // 5000.5..5001: points 2 and 3 only
  EXPECT_EQ(p.message, "Too narrow wavelength overlap");
}

TEST(RvCommands, PixelOfLabWavelengthAndTheLineOfTheTemplate) {
  SpectrumRecord r = OrderWithLine(101);
  EXPECT_NEAR(PixelOfLabWavelength(r, 5000.125), 3.5, 1e-9);
  EXPECT_NEAR(PixelOfLabWavelength(r, 5004.95), 100.0, 1e-9);
  EXPECT_EQ(PixelOfLabWavelength(r, 5000.0), -1);  // on pixel 1 itself: no pixel below to interpolate from
  EXPECT_EQ(PixelOfLabWavelength(r, 4999.9), -1);
  EXPECT_EQ(PixelOfLabWavelength(r, 5005.1), -1);
  const auto line = MeasureLineForTemplate(r, 1, 101);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->pixel, 51);
  EXPECT_NEAR(line->depth, 0.5, 1e-6);
  EXPECT_NEAR(line->fwhm_A, 0.4, 0.01);  // linear interpolation between pixels of 0.05 A
  EXPECT_NEAR(line->centre_A, 5002.5, 1e-6);
  SpectrumRecord flat = OrderWithLine(20, 6000);
  for (int i = 1; i <= 20; ++i) flat.Flux(i, 1) = 1.0f;
  EXPECT_FALSE(MeasureLineForTemplate(flat, 1, 20).has_value());
  // A slope rising from the continuum level (1 + 0.1 (i - 1) over 21 pixels) is deepest at pixel 20 (the last
  // pixel is not examined): depth 1.9. Half depth is crossed between pixels 10 and 11 (r = 0.4737, 0.5263: at
  // 10.5) and, from the far end, at pixel 21 itself (no pixel beyond it): 10.5 pixels of 0.05 A.
  SpectrumRecord slope = OrderWithLine(21, 6000);
  for (int i = 1; i <= 21; ++i) slope.Flux(i, 1) = static_cast<float>(1.0 + 0.1 * (i - 1));
  const auto wide = MeasureLineForTemplate(slope, 1, 21);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->pixel, 20);
  EXPECT_NEAR(wide->depth, 1.9, 1e-6);
  EXPECT_NEAR(wide->fwhm_A, 0.525, 1e-6);
  EXPECT_NEAR(wide->centre_A, 5000.7375, 1e-6);
}

TEST(RvCommands, ExportNamesAndClipboardText) {
  SpectrumRecord r = OrderWithLine(3);
  r.HelioCorrection = -12.25;
  r.LsrCorrection = 3.5;
  r.StoredRvShift = 1.5;
  double c0 = 0;
  EXPECT_EQ(RvExportName(r, "Fe I(Lam0:5000.05)", "HELIO", true, c0), "HD_1_2_x.Rv.1.Fe_I(Lam0_5000.05)_helio=-12.25");
  EXPECT_EQ(c0, -12.25);
  EXPECT_EQ(RvExportName(r, "n", "LSR", false, c0), "HD_1_2_x.Rv.1.n_Lsr=3.5_+Corr=1.5");
  EXPECT_EQ(c0, 5.0);
  EXPECT_EQ(RvExportName(r, "n", "", true, c0), "HD_1_2_x.Rv.1.n");
  EXPECT_EQ(c0, 0);
  // 5000, 5000.05, 5000.1 against L0 = 5000.05: -+ c 0.05 / 5000.05 = 2.99789460106490 km/s; plus c0 = 1.
  r.Flux(1, 1) = 0.5f;
  r.Flux(2, 1) = 0.25f;
  r.Flux(3, 1) = 1.0f;
  EXPECT_EQ(RvClipboardText(r, 5000.05, 1.0, false), "-1.9978946010649\t.5\r\n1\t.25\r\n3.9978946010649\t1\r\n");
  EXPECT_EQ(RvClipboardText(r, 5000.05, 0.0, true).substr(0, 42),
            "star.fits\tHD 1|2:x  \r\nA \t y \r\nRV \to1x1x3\r\n");
}

struct Harness {
  SpectrumSlots spectra;
  platform::ScriptedDialogs dialogs;
  std::vector<int32_t> ccf_opened;
  std::vector<std::string> shown_l0, clipboard;
  int busy_calls = 0, helio_shown = 0, fwhm_shown = 0, dialog_shown = 0, wave_shifts_shown = 0;
  std::vector<std::optional<RvReadout>> readouts;
  bool helio_open = false;
  std::function<void(AddToInRVscaleLogic&)> on_dialog = [](AddToInRVscaleLogic& d) { d.ok(); };
  std::unique_ptr<RvCommands> rv;
  explicit Harness(SpectrumRecord r) {
    const int16_t s = spectra.append_slot();
    spectra.record(s) = std::move(r);
    RvHooks h;
    h.show_ccf_fit = [this](int32_t v) { ccf_opened.push_back(v); };
    h.show_template_fwhm = [this] { ++fwhm_shown; };
    h.show_add_to_rv_dialog = [this](AddToInRVscaleLogic& d) {
      ++dialog_shown;
      on_dialog(d);
    };
    h.show_helio = [this] { ++helio_shown; };
    h.helio_window_open = [this] { return helio_open; };
    h.set_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
    h.set_busy = [this](bool) { ++busy_calls; };
    h.show_l0 = [this](const std::string& t) { shown_l0.push_back(t); };
    h.show_wave_shifts = [this] { ++wave_shifts_shown; };
    h.show_readout = [this](const std::optional<RvReadout>& r) { readouts.push_back(r); };
    rv = std::make_unique<RvCommands>(spectra, s, dialogs, h);
  }
  SpectrumRecord& record() { return spectra.record(1); }
};

// CalcRv without a line list: an empty answer with no earlier L0 takes the wavelength of the middle pixel; the
// next call offers it as the default.
TEST(RvCommands, CalcRvRoundsTheRangeAndTakesTheLabWavelength) {
  Harness h(OrderWithLine(101));
  RefspecRecord none;
  float k1 = 40.6f, k2 = 60.5f;
  h.dialogs.answer_text("");
  h.rv->CalcRv(k1, k2, none, 500);
  EXPECT_EQ(k1, 41);
  EXPECT_EQ(k2, 60);  // halves to even
  EXPECT_EQ(h.rv->comparison_start(), 41);
  ASSERT_EQ(h.dialogs.records().size(), 1u);
  EXPECT_EQ(h.dialogs.records()[0].text, "Enter L0 (in AGSTROMS!");
  EXPECT_EQ(h.dialogs.records()[0].caption, "Entering Lab. wavelength");
  EXPECT_EQ(h.dialogs.records()[0].default_text, "0");
  // The middle pixel 41 + 19/2 = 50.5 rounds to 50: 5002.45 A.
  EXPECT_DOUBLE_EQ(h.rv->l0(), 5002.45);
  EXPECT_EQ(h.shown_l0, std::vector<std::string>{"5002.45"});
  EXPECT_NEAR(h.rv->screen_scale(), 2.0 * 100 / 500, 1e-12);
  h.dialogs.answer_text("5002.5");
  h.rv->CalcRv(k1, k2, none, 500);
  EXPECT_EQ(h.dialogs.records()[1].default_text, "5002.45");
  EXPECT_DOUBLE_EQ(h.rv->last_l0(), 5002.5);
}

// A 100-pixel view exported in velocity scale: 100 points, X at lambda = L0 equal to the correction c0.
TEST(RvCommands, ExportInVelocityScaleToACommonWindow) {
  Harness h(OrderWithLine(100));
  h.record().HelioCorrection = -7.5;
  CommonWindowRecord w;
  auto target = std::make_shared<CommonWindowRecordTarget>(w, nullptr);
  OrderExportState state;
  state.ApplyWholeRvShift = true;
  h.on_dialog = [](AddToInRVscaleLogic& d) {
    EXPECT_EQ(d.header, "HD 1|2:x.Rv.1(Lam0:5001)");
    EXPECT_TRUE(d.all_windows_visible);
    d.check_helio(true);
    d.ok();
  };
  h.dialogs.answer_text("5001");
  h.rv->AddInRvScale(target, state, false);
  ASSERT_EQ(w.DatasetCount, 1);
  const CommonDataset& d = w.dataset(1);
  ASSERT_EQ(d.PointCount, 100);
  EXPECT_EQ(d.Header, "HD_1_2_x.Rv.1.HD_1_2_x.Rv.1(Lam0_5001)_helio=-7.5");
  EXPECT_EQ(d.FileName, "/data/star.fits_1rv");
  EXPECT_NEAR(d.XData[20], -7.5, 1e-9);  // pixel 21 is 5001.00 A (the dataset's arrays start at 0)
  EXPECT_NEAR(d.XData[0], kSpeedOfLightKms * (5000.0 - 5001.0) / 5001.0 - 7.5, 1e-9);
  EXPECT_EQ(w.XTitle, "Radial Velocity (km/s)");
  EXPECT_EQ(h.record().Mode, "");
  EXPECT_EQ(h.dialogs.records().size(), 1u);  // divided order: no question

  // Without L0: "L0: Wavelength is incorrect" and nothing added.
  Harness g(OrderWithLine(100));
  CommonWindowRecord w2;
  g.dialogs.answer_text("");
  g.rv->AddInRvScale(std::make_shared<CommonWindowRecordTarget>(w2, nullptr), state, false);
  ASSERT_EQ(g.dialogs.records().size(), 2u);
  EXPECT_EQ(g.dialogs.records()[1].text, "L0: Wavelength is incorrect");
  EXPECT_EQ(w2.DatasetCount, 0);
  EXPECT_EQ(g.dialog_shown, 0);
}

TEST(RvCommands, ExportOfAnOrderNotNormalizedAsksFirst) {
  SpectrumRecord r = OrderWithLine(50);
  r.DividedFlags[1] = 0;
  Harness h(std::move(r));
  CommonWindowRecord w;
  OrderExportState state;
  h.dialogs.answer(platform::Answer::No);
  h.rv->AddInRvScale(std::make_shared<CommonWindowRecordTarget>(w, nullptr), state, false);
  ASSERT_EQ(h.dialogs.records().size(), 1u);
  EXPECT_EQ(h.dialogs.records()[0].text, "This Order is not normalized. Continue anyway?");
  EXPECT_EQ(h.dialogs.records()[0].caption, "Warning...");
  EXPECT_EQ(h.dialogs.records()[0].default_button, 2);
  EXPECT_EQ(w.DatasetCount, 0);
}

// The clipboard copy: no dialog without a heliocentric correction; the whole RV shift is added when not applied.
TEST(RvCommands, ClipboardCopyInVelocityScale) {
  SpectrumRecord r = OrderWithLine(3);
  r.StoredRvShift = 2.0;
  Harness h(std::move(r));
  OrderExportState state;
  state.ApplyWholeRvShift = false;
  h.dialogs.answer_text("5000.05");
  h.rv->CopyInRvScale(state, false);
  EXPECT_EQ(h.dialog_shown, 0);
  ASSERT_EQ(h.clipboard.size(), 1u);
  EXPECT_EQ(h.clipboard[0].substr(0, h.clipboard[0].find('\t')), "-.997894601064896");
  h.record().HelioCorrection = 4.0;
  state.ApplyWholeRvShift = true;
  h.on_dialog = [](AddToInRVscaleLogic& d) {
    EXPECT_FALSE(d.header_visible);
    d.check_helio(true);
    d.ok();
  };
  h.dialogs.answer_text("5000.05");
  h.rv->CopyInRvScale(state, false);
  EXPECT_EQ(h.dialog_shown, 1);
  ASSERT_EQ(h.clipboard.size(), 2u);
  EXPECT_EQ(h.clipboard[1].substr(0, h.clipboard[1].find('\t')), "1.0021053989351");

  // The copy leaves its marker behind; the corrections question asked next (key B in CALCRVEXACT) still offers
  // "No" beside "Apply", and "No" hands over no correction.
  AddToInRVscaleLogic question = AddToInRVscaleLogic::corrections(h.record(), state);
  EXPECT_TRUE(question.cancel_visible);
  EXPECT_FALSE(question.header_visible);
  EXPECT_EQ(question.ok_text, "Apply");
  EXPECT_EQ(question.cancel_text, "No");
  question.cancel();
  EXPECT_EQ(question.chosen_correction(), std::nullopt);
}

TEST(RvCommands, CcfCommandsOpenTheirWindowsOrRefuse) {
  Harness h(OrderWithLine(101));
  CcfResult ccf;
  ccf.FitFirst = 5;
  ccf.FitLast = 9;
  RefspecRecord ref;
  h.rv->CcfWithRefspec(1, ref, ccf);
  ASSERT_EQ(h.dialogs.records().size(), 1u);
  EXPECT_EQ(h.dialogs.records()[0].text, "ERROR: REFSPEC is not set! ");
  EXPECT_TRUE(h.ccf_opened.empty());
  ref.Wavelengths = {0, 5000, 5001};
  ref.Flux = {0, 1, 1};
  h.rv->CcfWithRefspec(2, ref, ccf);
  EXPECT_EQ(h.ccf_opened, std::vector<int32_t>{200});
  EXPECT_EQ(ccf.FitFirst, 0);
  EXPECT_EQ(ccf.FitLast, 0);
  h.record().Mode = "FREE";
  h.rv->CcfWithRefspec(1, ref, ccf);
  EXPECT_EQ(h.ccf_opened.size(), 1u);
  h.record().Mode.clear();

  // The Gaussian template: the line of the shown part measured, the template kept in the record, the whole grid as
  // the fit window, then the FWHM window and the CCF fit window in display mode.
  ref.Description = "REFSPEC";
  h.dialogs.answer_text("5002.5");
  h.rv->CcfWithGaussian(ref, ccf);
  EXPECT_NEAR(h.record().TemplateFwhm, 0.4, 0.01);
  EXPECT_EQ(h.record().TemplateCentre, 5002.5);
  EXPECT_EQ(h.record().TemplatePixel, 51);
  EXPECT_EQ(ccf.FitFirst, 1);
  EXPECT_EQ(ccf.FitLast, ccf.PointCount);
  EXPECT_EQ(ccf.Name2, "REFSPEC");
  EXPECT_EQ(h.fwhm_shown, 1);
  EXPECT_EQ(h.ccf_opened, (std::vector<int32_t>{200, 0}));
  RefineCcfPeak(ccf, false);
  ASSERT_TRUE(ccf.FitValid);
  EXPECT_NEAR(ccf.Velocity, 0.0, 0.1);
}

TEST(RvCommands, HeliocentricOpener) {
  Harness h(OrderWithLine(10));
  h.helio_open = true;
  h.rv->HeliocentricCorrection(false);
  EXPECT_EQ(h.dialogs.records().back().text, "HelioCorrection calcualtion in progress...");
  EXPECT_EQ(h.helio_shown, 0);
  h.helio_open = false;
  h.record().HelioCorrection = -3.25;
  h.dialogs.answer(platform::Answer::No);
  h.rv->HeliocentricCorrection(false);
  EXPECT_EQ(h.dialogs.records().back().text,
            "HelioCorrection is detected as = -3.25\r\nContinue with calculation anyway?");
  EXPECT_EQ(h.helio_shown, 0);
  h.rv->HeliocentricCorrection(true);  // silent: Yes without asking
  EXPECT_EQ(h.helio_shown, 1);
}

// Velocities need wavelengths: on an order that holds its pixel numbers (read without a wavelength scale), or
// against a REFSPEC taken from such an order, every velocity command stops with a message naming the spectrum and
// opens nothing, reads out nothing and copies nothing; with a wavelength scale the same commands go on.
TEST(RvCommands, VelocitiesRefuseOrdersAndReferencesWithoutAWavelengthScale) {
  struct Case {
    const char* name;
    bool pixel_order;      // the window's order holds pixel numbers
    bool pixel_reference;  // REFSPEC was taken from such an order
    std::function<void(Harness&, RefspecRecord&, CcfResult&)> run;
    std::function<bool(const Harness&)> went_on;  // what the command does when it goes on
  };
  const std::string order_refusal =
      "/data/star.fits (order 1) has no wavelength scale: its wavelengths are pixel numbers, and no velocity is "
      "measured on them";
  const std::string reference_refusal =
      "REFSPEC /data/ref.fits : 1(1:101) has no wavelength scale: its wavelengths are pixel numbers, and no "
      "velocity is measured on them";
  auto ccf_refspec = [](Harness& h, RefspecRecord& ref, CcfResult& ccf) { h.rv->CcfWithRefspec(1, ref, ccf); };
  auto opened = [](const Harness& h) { return !h.ccf_opened.empty(); };
  const Case cases[] = {
      {"CCF with REFSPEC, order", true, false, ccf_refspec, opened},
      {"CCF with REFSPEC, reference", false, true, ccf_refspec, opened},
      {"CCF with gaussian", true, false,
       [](Harness& h, RefspecRecord& ref, CcfResult& ccf) {
         h.dialogs.answer_text("5002.5");
         h.rv->CcfWithGaussian(ref, ccf);
       },
       opened},
      {"Shift WaveScale for RV", true, false,
       [](Harness& h, RefspecRecord&, CcfResult&) { h.rv->ShiftWaveScaleForRv(); },
       [](const Harness& h) { return h.wave_shifts_shown == 1; }},
      {"Radial Velocity readout", true, false,
       [](Harness& h, RefspecRecord& ref, CcfResult&) {
         float k1 = 41, k2 = 61;
         h.dialogs.answer_text("5002.5");
         h.rv->CalcRv(k1, k2, ref, 500);
         h.rv->set_matched_position(51);
         h.readouts.clear();
         double l0 = h.rv->l0();
         h.readouts.push_back(ShowRadialVelocityReadout(h.spectra.record(1), l0, 51, 1));
       },
       [](const Harness& h) { return h.readouts.size() == 1 && h.readouts[0].has_value(); }},
      {"Copy in velocity scale", true, false,
       [](Harness& h, RefspecRecord&, CcfResult&) {
         OrderExportState state;
         h.dialogs.answer_text("5002.5");
         h.rv->CopyInRvScale(state, false);
       },
       [](const Harness& h) { return h.clipboard.size() == 1; }},
  };
  for (const Case& c : cases) {
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (scaled ? ", with a wavelength scale" : ", pixel numbers"));
      SpectrumRecord r = OrderWithLine(101);
      if (c.pixel_order && !scaled)
        for (int i = 1; i <= 101; ++i) r.Wavelength(i, 1) = i * 10000;
      Harness h(std::move(r));
      RefspecRecord ref;
      ref.Description = "/data/ref.fits : 1(1:101)";
      ref.SetFlag = -1;
      ref.Wavelengths.push_back(0);
      ref.Flux.push_back(0);
      for (int i = 1; i <= 101; ++i) {
        ref.Wavelengths.push_back(c.pixel_reference && !scaled ? i : h.record().Wavelength(i, 1) / 10000.0);
        ref.Flux.push_back(h.record().Flux(i, 1));
      }
      ref.PointCount = 101;
      ref.PixelNumbers = c.pixel_reference && !scaled;
      CcfResult ccf;
      c.run(h, ref, ccf);
      const bool refused = std::any_of(h.dialogs.records().begin(), h.dialogs.records().end(), [&](const auto& m) {
        return m.text == order_refusal || m.text == reference_refusal;
      });
      if (scaled) {
        EXPECT_FALSE(refused);
        EXPECT_TRUE(c.went_on(h));
      } else {
        ASSERT_FALSE(h.dialogs.records().empty());
        EXPECT_EQ(h.dialogs.records()[0].text, c.pixel_reference ? reference_refusal : order_refusal);
        EXPECT_FALSE(c.went_on(h));
      }
    }
  }
}

// The window's own view of a scale: an order whose every pixel holds its pixel number has none; one pixel off
// that pattern is a scale; an order outside the record has none.
TEST(RvCommands, AnOrderHasAWavelengthScaleUnlessItHoldsItsPixelNumbers) {
  SpectrumRecord r = OrderWithLine(5);
  EXPECT_TRUE(OrderHasWavelengthScale(r, 1));
  for (int i = 1; i <= 5; ++i) r.Wavelength(i, 1) = i * 10000;
  EXPECT_FALSE(OrderHasWavelengthScale(r, 1));
  r.Wavelength(3, 1) = 30001;
  EXPECT_TRUE(OrderHasWavelengthScale(r, 1));
  EXPECT_FALSE(OrderHasWavelengthScale(r, 2));
  EXPECT_FALSE(OrderHasWavelengthScale(r, 0));
}

}  // namespace
}  // namespace telk::specbench
