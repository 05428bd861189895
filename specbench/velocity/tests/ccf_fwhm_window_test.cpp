// The template width window: width changes rebuild and correlate again, "Restore" returns exactly to the load,
// widths without a template are refused, the curves are mirrored for absorption lines, the axis labels, and the
// saved place.
#include "specbench/velocity/ccf_fwhm_window.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {
namespace {

// A stand-in correlation: the "template" is a Gaussian of the record's width on a fixed grid, so the arrays
// follow the width exactly as the real rebuild does.
struct FakeCorrelation {
  std::vector<double> widths;  // the width of every call
  CcfPlotArrays last;
  void operator()(SpectrumSlots& recs, int16_t slot) {
    const SpectrumRecord& r = recs.record(slot);
    widths.push_back(r.TemplateFwhm);
    last = {};
    for (int i = 0; i <= 100; ++i) {
      const double x = 5000 + 0.1 * i;
      const double u = (x - r.TemplateCentre) / (r.TemplateFwhm / 2);
      last.x.push_back(x);
      last.y1.push_back(1 - 0.4 * std::exp(-(x - 5005) * (x - 5005) / 0.5));
      last.y2.push_back(1 - r.TemplateDepth * std::exp(-u * u));
    }
  }
};

struct FwhmFixture {
  SpectrumSlots records;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
  platform::Profile settings;
  FakeCorrelation correlation;
  FwhmFixture() {
    slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r.TemplateFwhm = 0.35;
    r.TemplateDepth = 0.5f;
    r.TemplateCentre = 5005;
    correlation(records, slot);  // "CCF with gaussian" correlated before the window opens
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
  }
  CcfFwhmWindow window() {
    return CcfFwhmWindow(
        records, slot, dialogs, settings, [this](SpectrumSlots& s, int16_t n) { correlation(s, n); },
        [this] { return correlation.last; });
  }
};

TEST(CcfFwhmWindow, RestoreReturnsExactlyToTheLoad) {
  FwhmFixture f;
  const CcfPlotArrays at_load = f.correlation.last;
  CcfFwhmWindow w = f.window();
  w.load();
  EXPECT_EQ(w.width, ".35");
  w.width = "0.8";
  ASSERT_TRUE(w.modify_profile());
  w.width = "1.25 A";
  ASSERT_TRUE(w.modify_profile());
  EXPECT_EQ(f.records.record(f.slot).TemplateFwhm, 1.25);
  EXPECT_NE(f.correlation.last.y2, at_load.y2);
  w.restore();
  EXPECT_EQ(w.width, ".35");
  EXPECT_EQ(f.records.record(f.slot).TemplateFwhm, 0.35);
  EXPECT_EQ(f.correlation.last.y2, at_load.y2);
  EXPECT_EQ(f.correlation.widths, (std::vector<double>{0.35, 0.8, 1.25, 0.35}));
  EXPECT_EQ(f.records.record(f.slot).TemplateDepth, 0.5f);

  // No width above 0: refused, naming the box; nothing is correlated.
  for (const char* text : {"0", "-0.3", "abc", ""}) {
    SCOPED_TRACE(text);
    f.dialogs.clear();
    w.width = text;
    EXPECT_FALSE(w.modify_profile());
    EXPECT_EQ(f.dialogs.texts(),
              std::vector<std::string>{std::string("The width must be a number above 0 (box \"Width\"): \"") + text +
                                       "\""});
  }
  EXPECT_EQ(f.correlation.widths.size(), 4u);
  EXPECT_EQ(f.records.record(f.slot).TemplateFwhm, 0.35);
}

// The first row (top to bottom) holding a pixel of `colour` in picture column `px`.
int first_row_of(const platform::Canvas& c, int px, platform::Rgb colour) {
  for (int y = 0; y < c.height(); ++y)
    if (c.pixel(px, y) == colour) return y;
  return -1;
}

TEST(CcfFwhmWindow, CurvesPointDownForAbsorptionAndTheAxisIsLabelled) {
  FwhmFixture f;
  const CcfPlotArrays& a = f.correlation.last;
  const platform::Rgb blue = platform::kStandardPalette[9];
  for (bool emission : {false, true}) {
    SCOPED_TRACE(emission ? "emission" : "absorption");
    platform::Canvas c(400, 300);
    const std::vector<CcfPlotLabel> labels = DrawCcfCurves(c, a.x, a.y1, a.y2, 2, "Wavelength", emission);
    // Points are drawn at their value times the sign: a broad dip (0.6 at X = 50) near the frame's lower edge as
    // it is for an emission line, near its upper edge, mirrored, for an absorption line; the flat second curve
    // (0.8) in light red. Column 45 is clear of the ticks.
    std::vector<double> x, y1, y2;
    for (int i = 0; i <= 100; ++i) {
      x.push_back(i);
      y1.push_back(1 - 0.4 * std::exp(-(i - 50) * (i - 50) / 400.0));
      y2.push_back(0.8);
    }
    platform::Canvas broad(400, 300);
    DrawCcfCurves(broad, x, y1, y2, 2, "", emission);
    const double s = emission ? 1.0 : -1.0;
    EXPECT_NEAR(first_row_of(broad, broad.pixel_x(45), blue), broad.pixel_y(s * y1[45]), 1);
    EXPECT_NEAR(first_row_of(broad, broad.pixel_x(45), platform::kStandardPalette[12]), broad.pixel_y(s * 0.8), 1);
    // The dip lies at the bottom of the picture for emission and at its top for absorption.
    EXPECT_EQ(broad.pixel_y(s * y1[45]) > broad.height() / 2, emission);
    std::vector<std::string> texts;
    for (const CcfPlotLabel& l : labels) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"5000", "5001.25", "5002.5", "5003.75", "5005", "5006.25", "5007.5",
                                               "5008.75", "5010", "Wavelength"}));
  }
}

TEST(CcfFwhmWindow, SavedPlaceAndCloseBox) {
  platform::Profile settings = platform::Profile::parse(
      "[Windowing]\r\nCCFFWHMTop=-9000\r\nCCFFWHMWidth=6000\r\nCCFFWHMLeft=30000\r\nCCFFWHMHeight=4000\r\n");
  const WindowPlace p = PlaceCcfFwhmWindow(settings, {100, 5000, 200, 3000}, 19200);
  EXPECT_EQ(p.top, 0);      // -9000 + 3000 < 0: wholly above the screen
  EXPECT_EQ(p.width, 6000);
  EXPECT_EQ(p.left, 0);     // beyond the screen's width
  EXPECT_EQ(p.height, 4000);
  platform::Profile kept = platform::Profile::parse("[Windowing]\r\nCCFFWHMTop=1500\r\nCCFFWHMLeft=-5000\r\n");
  const WindowPlace q = PlaceCcfFwhmWindow(kept, {100, 6000, 200, 3000}, 19200);
  EXPECT_EQ(q.top, 1500);
  EXPECT_EQ(q.left, -5000);  // partly on the screen
  EXPECT_EQ(q.width, 6000);

  FwhmFixture f;
  CcfFwhmWindow w = f.window();
  w.load();
  w.close_box(false, {1, 2, 3, 4});
  EXPECT_FALSE(f.settings.find("Windowing", "CCFFWHMTop"));
  w.close_box(true, {1215, 7200, 2400.5, 5400});
  EXPECT_EQ(f.settings.get("Windowing", "CCFFWHMTop"), "1215");
  EXPECT_EQ(f.settings.get("Windowing", "CCFFWHMLeft"), "2400.5");
  EXPECT_EQ(f.settings.get("Windowing", "CCFFWHMWidth"), "7200");
  EXPECT_EQ(f.settings.get("Windowing", "CCFFWHMHeight"), "5400");
}

}  // namespace
}  // namespace telk::specbench
