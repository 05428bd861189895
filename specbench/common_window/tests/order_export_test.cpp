// Export of spectrum orders into Common windows and the logic of its two dialogs.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/order_export.hpp"

namespace telk::specbench {
namespace {

// A spectrum of `orders` orders of `pixels` pixels; order o pixel p holds flux o * 10 + p / 1000 and the
// wavelength 5000 + 100 o + 0.03 (p - 1) Angstrom.
SpectrumRecord make_spectrum(int orders, int pixels) {
  SpectrumRecord s;
  // The padded name comes back trimmed in the suggested texts: "HD 1234.2" for a single order, "HD
  // 1234" as the base name for several.
  s.ObjectName = "HD 1234   ";
  s.FilePath = "/data/star.fits";
  s.OrderCount = static_cast<int16_t>(orders);
  s.PixelCount = pixels;
  s.Flux = Matrix<float>(static_cast<std::size_t>(pixels), static_cast<std::size_t>(orders));
  s.Wavelength = Matrix<int32_t>(static_cast<std::size_t>(pixels), static_cast<std::size_t>(orders));
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p) {
      s.Flux(p, o) = static_cast<float>(o * 10 + p / 1000.0);
      // Wavelengths are held as integers in units of 0.0001 Angstrom, so order 2, pixel 1 is
      // 52000000, which the export turns into 5200.0.
      s.Wavelength(p, o) = 50000000 + 1000000 * o + 300 * (p - 1);
    }
  // One element more than there are orders, so that a flag is addressed by the 1-based order
  // number itself, as DividedFlags[2] is for order 2.
  s.DividedFlags.assign(static_cast<std::size_t>(orders + 1), 0);
  s.CurrentOrder = 1;
  return s;
}

// Order 2 is given runs of zero flux at both ends. The export must cut each run but keep its
// innermost zero, so pixels 20 to 196 survive, 177 points in all.
TEST(OrderExport, WholeOrderDropsTheConstantEdges) {
  const int N = 200;
  SpectrumRecord s = make_spectrum(3, N);
  for (int p = 1; p <= 20; ++p) s.Flux(p, 2) = 0.0f;
  for (int p = N - 4; p <= N; ++p) s.Flux(p, 2) = 0.0f;
  s.CurrentOrder = 2;
  s.DividedFlags[2] = -1;  // normalised: no question
  CommonWindowRecord target;
  platform::ScriptedDialogs dialogs;
  // Answers are queued before the call, because the export asks for the header while it runs.
  dialogs.answer_text("my order");
  ASSERT_EQ(ExportWholeOrder(s, target, dialogs, false, false), 1);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter Header:");
  EXPECT_EQ(dialogs.records()[0].caption, "Add Dataset To Common Graph");
  EXPECT_EQ(dialogs.records()[0].default_text, "HD 1234.2");
  const CommonDataset& d = target.dataset(1);
  // Pixels 20 .. N - 4: one zero kept at each edge.
  ASSERT_EQ(d.PointCount, N - 4 - 20 + 1);
  EXPECT_EQ(d.YData.front(), 0.0);
  EXPECT_EQ(d.YData.back(), 0.0);
  // Flux is a 32-bit matrix, so the expected value goes through float before it is widened. A
  // plain double 20.021 would not compare equal.
  EXPECT_EQ(d.YData[1], static_cast<double>(static_cast<float>(20 + 21 / 1000.0)));
  // X must stay tied to the original pixel number after the cut: the first point is pixel 20, 19
  // steps of 0.03 after 5200, which is 5200.57. The last is pixel 196, 195 steps on, at 5205.85.
  EXPECT_DOUBLE_EQ(d.XData.front(), 5200.0 + 0.03 * 19);
  EXPECT_DOUBLE_EQ(d.XData.back(), 5200.0 + 0.03 * (N - 5));
  EXPECT_EQ(d.Header, "my order");
  EXPECT_EQ(d.FileName, "/data/star.fits_2.txt");
  EXPECT_EQ(d.HeaderRows, 1);
  EXPECT_EQ(d.XColumn, 1);
  EXPECT_EQ(d.YColumn, 2);
  EXPECT_EQ(d.MultCoeff, 1.0);
  EXPECT_FALSE(d.Saved);
  EXPECT_EQ(d.ColorCode, 12);
  // 0.03 A steps into a new window: log10(0.015) = -1.82 rounds to -2.
  EXPECT_DOUBLE_EQ(target.XStep, 0.01);
  EXPECT_EQ(target.XTitle, "Wavelength (A)");
  EXPECT_EQ(target.ActiveDataset, 1);
}

// The three blocks share one target window, so ListCount staying 0 shows that neither the
// cancelled exports nor the constant order left a dataset behind.
TEST(OrderExport, QuestionsAndRefusals) {
  SpectrumRecord s = make_spectrum(2, 50);
  CommonWindowRecord target;
  {
    platform::ScriptedDialogs dialogs;
    // DividedFlags is still 0 for the current order, which is what raises the question. Answering
    // No ends the export before a header is asked for, hence the single record.
    dialogs.answer(platform::Answer::No);
    EXPECT_EQ(ExportWholeOrder(s, target, dialogs, false, false), 0);
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].text, "This Order is not normalized. Continue anyway?");
    EXPECT_EQ(dialogs.records()[0].caption, "Warning...");
    EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(dialogs.records()[0].default_button, 2);
  }
  {
    platform::ScriptedDialogs dialogs;  // silent mode: no question; an empty header cancels
    dialogs.answer_text("");
    EXPECT_EQ(ExportWholeOrder(s, target, dialogs, true, false), 0);
    // The one record is the header prompt itself; silent mode leaves out the warning but not the
    // prompt.
    EXPECT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(target.ListCount, 0);
  }
  {
    SpectrumRecord flat = make_spectrum(1, 30);
    // With the same flux in every pixel the edge trimming has no varying part to keep, so the
    // batch export reports 0 added.
    for (int p = 1; p <= 30; ++p) flat.Flux(p, 1) = 1.0f;
    EXPECT_EQ(ExportOrderBatch(flat, 1, target, "x", false), 0);  // a constant order adds nothing
    EXPECT_EQ(target.ListCount, 0);
  }
}

TEST(OrderExport, SelectedOrdersAreSwappedAndClamped) {
  SpectrumRecord s = make_spectrum(6, 40);
  struct Case {
    const char* first;
    const char* last;
    bool file_name;
    bool pixels;
    std::vector<std::string> headers;
  };
  // The first row gives the limits in reverse, so 5 and 3 export orders 3, 4 and 5 in rising
  // order. The second lies outside the six orders on both sides, so 0 and 99 become 1 and 6.
  const std::vector<Case> cases = {
      {"5", "3", false, false, {"HD 1234_3", "HD 1234_4", "HD 1234_5"}},
      {"0", "99", true, true, {"star.fits_1", "star.fits_2", "star.fits_3", "star.fits_4", "star.fits_5",
                               "star.fits_6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    CommonWindowRecord target;
    OrderExportState state;
    platform::ScriptedProgress progress;
    // The callback plays the user at the dialog: it receives the logic already filled in with the
    // defaults, edits its fields and ends with ok(), after which the export reads them.
    const int added = ExportSelectedOrders(
        s, target, state,
        [&](AddToAllordersLogic& dlg) {
          EXPECT_EQ(dlg.base_name, "HD 1234");
          EXPECT_EQ(dlg.first_order, "1");
          EXPECT_EQ(dlg.last_order, "6");
          // Switches the base name from the object name to the last part of FilePath, which gives
          // headers such as "star.fits_1".
          if (c.file_name) dlg.choose_file_name();
          dlg.first_order = c.first;
          dlg.last_order = c.last;
          dlg.in_pixels = c.pixels;
          dlg.ok();
        },
        &progress);
    ASSERT_EQ(added, static_cast<int>(c.headers.size()));
    for (std::size_t i = 0; i < c.headers.size(); ++i) EXPECT_EQ(target.dataset(static_cast<int>(i + 1)).Header, c.headers[i]);
    EXPECT_EQ(target.XTitle, "Wavelength (A)");  // also with pixel numbers as X
    // Order 3 comes first in the first row, so X starts at 5000 + 300 = 5300. The second row
    // exports pixel numbers, which start at 1.
    EXPECT_EQ(target.dataset(1).XData.front(), c.pixels ? 1.0 : 5000.0 + 100 * (c.file_name ? 1 : 3));
    // The export leaves the shared state reset, even after a run in pixels, so the next dialog
    // does not inherit these choices.
    EXPECT_EQ(state.ExportHeaderText, "");
    EXPECT_FALSE(state.ExportInPixels);
    EXPECT_TRUE(progress.events().size() >= 2u);
  }
  // Cancel exports nothing; an empty object name starts the box with "No_name" and disables nothing until emptied.
  CommonWindowRecord target;
  OrderExportState state;
  SpectrumRecord unnamed = make_spectrum(2, 10);
  unnamed.ObjectName = "          ";
  EXPECT_EQ(ExportSelectedOrders(unnamed, target, state,
                                 [&](AddToAllordersLogic& dlg) {
                                   EXPECT_EQ(dlg.base_name, "No_name");
                                   EXPECT_TRUE(dlg.ok_enabled());
                                   dlg.base_name.clear();
                                   EXPECT_FALSE(dlg.ok_enabled());
                                   dlg.choose_object_name();
                                   // Choosing the object name puts back the raw field, ten blanks
                                   // included; the "No_name" substitute applies when the dialog
                                   // starts.
                                   EXPECT_EQ(dlg.base_name, "          ");
                                   dlg.cancel();
                                 },
                                 nullptr),
            0);
  EXPECT_EQ(target.ListCount, 0);
}

TEST(OrderExport, VelocityScaleDialog) {
  SpectrumRecord s = make_spectrum(1, 10);
  // The label shows six significant digits, so 12.34567 appears as 12.3457; the blanks around the
  // reference text are trimmed as well.
  s.StoredRvShift = 12.34567;
  s.RefRvShift = "  ref 7 ";
  s.HelioCorrection = -0.5;
  s.LsrCorrection = 3;
  OrderExportState state;
  // One string in the state stands for both correction boxes, so at most one can be ticked: "LSR"
  // ticks the second, and ticking the first clears it again.
  state.ATRV_UseCorrection = "LSR";
  state.ApplyWholeRvShift = true;
  state.ExportHeaderText = "HD 1234.1";
  AddToInRVscaleLogic d(s, state, false);
  EXPECT_EQ(d.whole_shift_label, "Whole Rv shift  = 12.3457 RefRVshift: ref 7");
  EXPECT_EQ(d.helio_label, "HelioCentric Correction = -0.5");
  EXPECT_EQ(d.lsr_label, "LSR Correction = 3");
  EXPECT_TRUE(d.apply_it);
  EXPECT_TRUE(d.apply_lsr);
  EXPECT_FALSE(d.apply_helio);
  EXPECT_FALSE(d.all_windows_visible);
  d.check_helio(true);
  EXPECT_TRUE(d.apply_helio);
  EXPECT_FALSE(d.apply_lsr);
  d.header.clear();
  EXPECT_FALSE(d.ok_enabled());
  d.header = "x";
  EXPECT_TRUE(d.ok_enabled());
  d.apply_it = false;
  // The edits live in the dialog logic until ok() copies the correction, the whole-shift choice
  // and the header back into the state.
  d.ok();
  EXPECT_EQ(state.ATRV_UseCorrection, "HELIO");
  EXPECT_FALSE(state.ApplyWholeRvShift);
  EXPECT_EQ(state.ExportHeaderText, "x");

  state.ExportHeaderText = "CopyToClipboard";
  AddToInRVscaleLogic clip(s, state, true);
  EXPECT_FALSE(clip.header_visible);
  EXPECT_FALSE(clip.cancel_visible);
  EXPECT_TRUE(clip.all_windows_visible);
  EXPECT_EQ(clip.header, "CopyToClipboard");
  clip.cancel();
  // Cancelling clears the header text in the state, even though the dialog had started with one.
  EXPECT_EQ(state.ExportHeaderText, "");
}

// Lookups return the 1-based slot of the window, and 0 when no caption matches. Renaming slot 2
// must leave the caption of slot 1 findable.
TEST(OrderExport, TargetByCaptionInSlotOrder) {
  CommonWindowRecords windows;
  uint8_t open = 0;
  CreateCommonWindow(windows, open);
  CreateCommonWindow(windows, open);
  platform::ScriptedDialogs dialogs;
  RenameCommonWindow(windows, 2, "mine", dialogs);
  EXPECT_EQ(windows.find_by_caption("mine"), 2);
  EXPECT_EQ(windows.find_by_caption("01 Comm_1"), 1);
  // With no Common window open there are no items to pick from.
  CommonWindowRecords none;
  EXPECT_TRUE(none.captions().empty());
  EXPECT_EQ(none.find_by_caption("01 Comm_1"), 0);
}

}  // namespace
}  // namespace telk::specbench
