// The overlays of a spectrum window: the reference spectrum set from a view and drawn over another, the list
// folders by the list's kind with the automatic-drawing keyword, the label filter and the band question.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Builds one order whose values can be worked out by hand: wavelength 5000 + 0.05 * (p - 1) at
// 1-based pixel p, and a flux that rises by 0.001 a pixel. Because no two pixels share a flux, an
// index that is off by one shows up in the comparisons. The view starts as the whole order; tests
// narrow it afterwards.
SpectrumRecord OverlayOrder(int pixels) {
  std::vector<double> flux(static_cast<std::size_t>(pixels));
  for (int p = 0; p < pixels; ++p) flux[static_cast<std::size_t>(p)] = 1.0 + 0.001 * p;
  SpectrumRecord r = fixtures::OneOrder(flux, 5000.0, 0.05);
  r.FilePath = "/data/star.fits";
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = pixels;
  return r;
}

TEST(SpectrumOverlays, RefspecFromAViewOfPixels100To199) {
  SpectrumRecord r = OverlayOrder(300);
  r.ViewFirstPixel = 100;
  r.ViewLastPixel = 199;
  RefspecRecord ref;
  SetAsRefspec(r, 3, ref);
  EXPECT_TRUE(ref.is_set());
  // Both ends of the view count: 199 - 100 + 1 = 100 points.
  EXPECT_EQ(ref.PointCount, 100);
  EXPECT_EQ(ref.SourceWindow, 3);
  EXPECT_EQ(ref.Description, "/data/star.fits : 1(100:199)");
  // One element more than the points, since point k is stored at element k and element 0 holds no
  // point. Pixel 100 is therefore element 1, at 5000 + 99 * 0.05 = 5004.95, and pixel 199 is
  // element 100, at 5000 + 198 * 0.05 = 5009.9.
  ASSERT_EQ(ref.Wavelengths.size(), 101u);
  EXPECT_DOUBLE_EQ(ref.Wavelengths[1], 5004.95);  // pixel 100
  EXPECT_DOUBLE_EQ(ref.Wavelengths[100], 5009.9);  // pixel 199
  EXPECT_EQ(ref.Flux[1], static_cast<double>(r.Flux(100, 1)));
}

TEST(SpectrumOverlays, RefspecDrawnAtItsPixelsUpToTheShownEnd) {
  SpectrumRecord source = OverlayOrder(60);
  source.ViewFirstPixel = 10;
  source.ViewLastPixel = 20;
  RefspecRecord ref;
  EXPECT_TRUE(RefspecInView(source, ref).x.empty());  // none set
  SetAsRefspec(source, 1, ref);
  // This record has the same scale and flux as the source, so a reference wavelength belongs to
  // the same pixel in both: the first reference point, 5000.45, is pixel 10 here too. That is why
  // the loop below can compare with r's own flux.
  SpectrumRecord r = OverlayOrder(60);
  r.ViewFirstPixel = 5;
  r.ViewLastPixel = 15;
  const RefspecPolyline line = RefspecInView(r, ref);
  // The reference starts at pixel 10 and the view ends at pixel 15: points 10..15 at their own pixels.
  ASSERT_EQ(line.x.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(line.x[k], 10.0 + static_cast<double>(k), 1e-9);
    EXPECT_EQ(line.y[k], static_cast<double>(r.Flux(10 + k, 1)));
  }
  // An order without a wavelength scale (stored wavelength 1 at pixel 1) draws nothing.
  for (int p = 1; p <= 60; ++p) r.Wavelength(p, 1) = p;
  // The reference is still set at this point, so the empty result comes from r's scale, unlike the
  // first check of this test.
  EXPECT_TRUE(RefspecInView(r, ref).x.empty());
}

// One row per list kind. The test expects the row's own folder setting to be filled and the other
// two to stay empty.
struct ListCase {
  const char* file;
  ListFolder kind;
  const char* key;  // the folder setting it changes
};

TEST(SpectrumOverlays, IdentificationListFolderByKindAndTheAutoReplotKeyword) {
  // The mixed case of "a.VlD" makes the first row also require that the extension is matched
  // without regard to case.
  const std::vector<ListCase> cases = {
      {"a.VlD", ListFolder::Vald, "DefaultVALDDir"},
      {"b.tki", ListFolder::Takeda, "DefaultTakedaDir"},
      {"c.lin", ListFolder::Lin, "DefaultLINDir"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ListFolderOf(c.file), c.kind);
    // Each case gets its own folder, and with it a new ini file and FITS header. With shared ones,
    // the folder key written by an earlier case would break the check that the other keys are
    // empty.
    telk::testing::ScratchDir dir;
    std::filesystem::create_directory(dir / "lists");
    const std::string list = (dir / "lists" / c.file).string();
    telk::testing::write_file(list, "5000.12 Fe 1\r\n");
    // A real file is needed because the automatic-drawing keyword is read back from its header
    // further down.
    fixtures::WriteFloatFits(dir / "star.fits", 4, 1, {1, 2, 3, 4});
    SpectrumSlots table;
    const int16_t slot = table.append_slot();
    table.record(slot) = OverlayOrder(4);
    table.record(slot).FilePath = (dir / "star.fits").string();
    // The record is built by hand instead of loaded, so its header size must be set here; 2880
    // bytes is one FITS block.
    table.record(slot).HeaderBytes = 2880;
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    ProgramState state;
    SpectrumSettings settings;
    OverlayState overlay;
    OverlayContext context;
    context.records = &table;
    context.slot = slot;
    context.dialogs = &dialogs;
    context.state = &state;
    context.settings = &settings;
    context.ini = dir / "telk-fits.ini";
    context.overlay = &overlay;
    int chooser = 0;
    // Stands in for the user's choice by putting the list's path into the record. It also checks
    // that the busy flag is up during the choice; the flag must be down again once the load
    // returns.
    context.choose_line_list = [&](SpectrumRecord& r, int16_t) {
      ++chooser;
      EXPECT_TRUE(state.ModalBusyFlag);
      r.LineListFile = list;
    };
    EXPECT_TRUE(LoadIdentificationList(context, true, false));
    EXPECT_EQ(table.record(slot).ListKindWanted, 2);
    EXPECT_EQ(chooser, 1);
    EXPECT_FALSE(state.ModalBusyFlag);
    // For "b.tki", DefaultTakedaDir must hold the lists folder with a closing slash, while the
    // VALD and LIN keys read back empty.
    for (const char* key : {"DefaultVALDDir", "DefaultTakedaDir", "DefaultLINDir"})
      EXPECT_EQ(platform::read_profile_string(context.ini, "Path", key),
                std::string(key) == c.key ? (dir / "lists").string() + "/" : "")
          << key;
    EXPECT_EQ(platform::read_profile_string(context.ini, "Path", "DefaultLinFile"), list);
    EXPECT_EQ(state.DefaultLinFile, list);
    std::string value;
    uint8_t status = 1;
    GetFitsKeyword(dir / "star.fits", status, "TELK-AUTOREPLOT-LIN", value, 1);
    EXPECT_EQ(value, "TRUE");
    // Loading left the keyword at TRUE, so this toggle turns it off, and the returned false agrees
    // with the FALSE then found in the header.
    EXPECT_FALSE(ToggleAutoReplot(context, true));
    GetFitsKeyword(dir / "star.fits", status, "TELK-AUTOREPLOT-LIN", value, 1);
    EXPECT_EQ(value, "FALSE");
  }
}

TEST(SpectrumOverlays, LabelFilterAndBandQuestion) {
  SpectrumSlots table;
  const int16_t slot = table.append_slot();
  table.record(slot) = OverlayOrder(10);
  // Sets the upper limit of the band question, which is why the caption expected below reads "from
  // 2 to 3".
  table.record(slot).Naxis3 = 3;
  table.record(slot).ListFilter = "Ti";
  platform::ScriptedDialogs dialogs;
  OverlayContext context;
  context.records = &table;
  context.slot = slot;
  context.dialogs = &dialogs;
  // The outer blanks must go and the inner one must stay, giving "Fe 1".
  dialogs.answer_text("  Fe 1 ");
  EXPECT_EQ(AskListFilter(context), "Filter Identification list (Fe 1)");
  EXPECT_EQ(dialogs.records()[0].default_text, "Ti");
  EXPECT_EQ(dialogs.records()[0].caption, "Telk30: Identification list");
  // Cancel empties the filter; it does not keep the "Fe 1" entered before.
  dialogs.answer_cancel();
  EXPECT_EQ(AskListFilter(context), "Filter Identification list ()");
  EXPECT_EQ(table.record(slot).ListFilter, "");
  // Bands 2..3 only: 1, 4 and Cancel are refused before anything is read.
  for (const char* answer : {"1", "4", ""}) {
    SCOPED_TRACE(answer);
    // Drops the dialogs of the previous round, so that record 0 is again the band question and
    // record 1 the refusal. Answers are queued in that same order.
    dialogs.clear();
    if (*answer)
      dialogs.answer_text(answer);
    else
      dialogs.answer_cancel();
    dialogs.answer(platform::Answer::OK);
    // The 7 is a marker: a refused band must leave the existing curve as it was.
    std::vector<float> curve1{0.0f, 7.0f};
    EXPECT_FALSE(ShowBand(context, curve1));
    EXPECT_EQ(curve1, (std::vector<float>{0.0f, 7.0f}));
    ASSERT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(dialogs.records()[0].text, "Enter Band to plot");
    EXPECT_EQ(dialogs.records()[0].caption, "Select band from 2 to 3");
    EXPECT_EQ(dialogs.records()[0].default_text, "2");
    EXPECT_EQ(dialogs.records()[1].text, "Wrong band number entered\r\nSelect band from 2 to 3");
  }
}

// A band read becomes curve 1 of the window (pixel p at element p), so that "rePlot Curve 1" and F2 draw it again.
TEST(SpectrumOverlays, BandBecomesBorrowedCurveOne) {
  telk::testing::ScratchDir dir;
  const int n = 4, orders = 2, planes = 2;
  std::vector<float> data;
  // Values go in FITS order, with the pixel axis running fastest and the plane slowest. Each one
  // spells its own position: plane 2, order 2, pixel 1 gives 200 + 20 + 1 + 0.5 = 221.5. The half
  // is exact in a 32-bit float, so the final comparison can ask for equality.
  for (int p = 1; p <= planes; ++p)
    for (int o = 1; o <= orders; ++o)
      for (int x = 1; x <= n; ++x) data.push_back(static_cast<float>(100 * p + 10 * o + x) + 0.5f);
  fixtures::WriteFitsBytes(dir / "cube.fits", -32, {n, orders, planes}, "", fixtures::BigEndian32(data));
  SpectrumSlots table;
  int16_t slot = table.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(table, slot, dir / "cube.fits", SpectrumLoadContext{}));
  // Picks the second order, so a read that ignored the current order would return 211.5 onwards
  // instead of 221.5.
  table.record(slot).CurrentOrder = 2;
  platform::ScriptedDialogs dialogs;
  OverlayContext context;
  context.records = &table;
  context.slot = slot;
  context.dialogs = &dialogs;
  dialogs.answer_text("2");
  // Starts with the unused element 0 alone; the band read has to grow it to 5 elements for 4
  // pixels.
  std::vector<float> curve1{0.0f};
  ASSERT_TRUE(ShowBand(context, curve1));
  EXPECT_EQ(curve1, (std::vector<float>{0.0f, 221.5f, 222.5f, 223.5f, 224.5f}));
}

}  // namespace
}  // namespace telk::specbench
