/*
 * Copies orders of a spectrum into a Common window as unsaved datasets, and holds the logic of the
 * dialogs that choose orders and velocity corrections. The export functions all end in
 * AddOrderDataset, which cuts the flat ends off an order through OrderExportRange. Dialog choices
 * travel through OrderExportState: ok() writes them there, and cancel() empties ExportHeaderText,
 * which ExportSelectedOrders reads as the sign to stop. That header must therefore be filled
 * before the dialog logic is built.
 */
#include "specbench/common_window/order_export.hpp"

#include <algorithm>
#include <span>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {

namespace {

std::string export_trimmed_text(const std::string& s) { return std::string(text::trim_blanks(s)); }

std::string four_decimals_text(double v) {
  return text::general_text_leading_zero(text::round_to_decimals_half_even(v, 4));
}

}  // namespace

bool OrderExportRange(const SpectrumRecord& s, int16_t order, int32_t& first, int32_t& last) {
  const int32_t n = s.PixelCount;
  // Testing the last pixel of the order covers the whole row read below. On this early return
  // first and last keep the caller's values.
  if (order < 1 || order > s.OrderCount || n < 1 || !s.Flux.contains(n, order)) return false;
  const std::span<const float> row(s.Flux.line(static_cast<std::size_t>(order)), static_cast<std::size_t>(n));
  first = FindLeadingFlatEdge(row);
  last = FindTrailingFlatEdge(row);
  // A constant order: both runs cover it whole and there is nothing between them to export.
  return first != 0;
}

int16_t AddOrderDataset(const SpectrumRecord& s, int16_t order, CommonWindowRecord& target, const std::string& header,
                        bool in_pixels) {
  int32_t i1 = 0, i2 = 0;
  if (!OrderExportRange(s, order, i1, i2)) return 0;
  CommonDataset d;
  // Both edge pixels are exported: 5 to 2044 gives 2040 points.
  const std::size_t count = static_cast<std::size_t>(i2 - i1 + 1);
  d.XData.resize(count);
  d.YData.resize(count);
  // Without a wavelength at the last exported pixel, X falls back to pixel numbers even when
  // in_pixels is false.
  const bool have_wave = s.Wavelength.contains(i2, order);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t p = static_cast<std::size_t>(i1) + k;
    d.YData[k] = s.Flux(p, static_cast<std::size_t>(order));
    // Stored wavelengths are in 1/10000 of the exported unit: 55000000 becomes 5500.
    d.XData[k] = (in_pixels || !have_wave) ? static_cast<double>(p)
                                           : s.Wavelength(p, static_cast<std::size_t>(order)) / 10000.0;
  }
  d.Header = header;
  d.ShiftX = 0.0;
  // Only a name is made here, no file: "/data/a.fits" and order 12 give "/data/a.fits_12.txt". The
  // header row and columns describe the two-column file such a dataset would be read from, and
  // Saved stays false until one exists.
  d.FileName = s.FilePath + "_" + text::integer_text(order) + ".txt";
  d.HeaderRows = 1;
  d.XColumn = 1;
  d.YColumn = 2;
  d.MultCoeff = 1.0;
  d.Saved = false;
  return AppendCommonDataset(target, std::move(d));
}

int16_t ExportWholeOrder(const SpectrumRecord& s, CommonWindowRecord& target, platform::Dialogs& dialogs,
                         bool silent_mode, bool in_pixels) {
  const int16_t order = s.CurrentOrder;
  // An order beyond the end of DividedFlags counts as not normalized. silent_mode drops only this
  // question; the header is still asked for.
  const bool divided = order >= 1 && static_cast<std::size_t>(order) < s.DividedFlags.size() &&
                       s.DividedFlags[static_cast<std::size_t>(order)] != 0;
  if (!divided && !silent_mode) {
    const platform::Answer a = dialogs.message("This Order is not normalized. Continue anyway?", "Warning...",
                                               platform::MessageButtons::YesNo, platform::MessageIcon::None, 2);
    if (a != platform::Answer::Yes) return 0;
  }
  const platform::InputAnswer h = dialogs.input("Enter Header:", "Add Dataset To Common Graph",
                                                export_trimmed_text(s.ObjectName) + "." + text::integer_text(order));
  if (h.cancelled || h.text.empty()) return 0;
  const int16_t n = AddOrderDataset(s, order, target, h.text, in_pixels);
  if (n != 0) target.XTitle = "Wavelength (A)";
  return n;
}

int16_t ExportOrderBatch(const SpectrumRecord& s, int16_t order, CommonWindowRecord& target, const std::string& base,
                         bool in_pixels) {
  std::string b = export_trimmed_text(base);
  if (b.empty()) b = export_trimmed_text(s.ObjectName);
  return AddOrderDataset(s, order, target, b + "_" + text::integer_text(order), in_pixels);
}

AddToAllordersLogic::AddToAllordersLogic(const SpectrumRecord& s, OrderExportState& state) : s_(s), state_(state) {
  // The name goes into the shared state as well, because an empty header there would be taken as a
  // cancelled dialog.
  if (state_.ExportHeaderText.empty()) state_.ExportHeaderText = "No_name";
  base_name = state_.ExportHeaderText;
  last_order = text::integer_text(s.OrderCount);
}

void AddToAllordersLogic::choose_object_name() {
  object_name_chosen = true;
  base_name = text::fixed_width(s_.ObjectName, 10);
}

void AddToAllordersLogic::choose_file_name() {
  object_name_chosen = false;
  const std::size_t p = s_.FilePath.rfind('/');
  base_name = p == std::string::npos ? s_.FilePath : s_.FilePath.substr(p + 1);
}

void AddToAllordersLogic::ok() {
  state_.ExportHeaderText = base_name;
  int16_t first = text::round_to_int16(text::leading_number(first_order));
  int16_t last = text::round_to_int16(text::leading_number(last_order));
  state_.ExportInPixels = in_pixels;
  // Swapping comes before the limits: with 50 orders, "70" and "10" become 10..50, whereas
  // limiting first would leave 10..70. A range wholly above the last order, such as 60..70, ends
  // as 60..50 and exports nothing.
  if (last < first) std::swap(first, last);
  if (first <= 0) first = 1;
  if (last > s_.OrderCount) last = s_.OrderCount;
  state_.ExportFirstOrder = first;
  state_.ExportLastOrder = last;
}

void AddToAllordersLogic::cancel() { state_.ExportHeaderText.clear(); }

int ExportSelectedOrders(const SpectrumRecord& s, CommonWindowRecord& target, OrderExportState& state,
                         const std::function<void(AddToAllordersLogic&)>& show_dialog, platform::Progress* progress) {
  state.ExportHeaderText = export_trimmed_text(s.ObjectName);
  AddToAllordersLogic dialog(s, state);
  if (show_dialog) show_dialog(dialog);
  if (state.ExportHeaderText.empty()) return 0;
  if (progress) progress->begin("Processing...");
  int added = 0;
  const int span = std::max(1, state.ExportLastOrder - state.ExportFirstOrder + 1);
  for (int order = state.ExportFirstOrder; order <= state.ExportLastOrder; ++order) {
    // An order with nothing to export is left out of the count and the loop goes on.
    if (ExportOrderBatch(s, static_cast<int16_t>(order), target, state.ExportHeaderText, state.ExportInPixels) != 0)
      ++added;
    // For orders 3 to 8, finishing order 5 reports 3 * 100 / 6 = 50.
    if (progress) progress->report((order - state.ExportFirstOrder + 1) * 100 / span);
  }
  // The header and the pixel choice last for one export; the order range stays in the state.
  state.ExportHeaderText.clear();
  state.ExportInPixels = false;
  if (progress) progress->end();
  target.XTitle = "Wavelength (A)";
  return added;
}

AddToInRVscaleLogic::AddToInRVscaleLogic(const SpectrumRecord& s, OrderExportState& state, bool offer_all_windows)
    : s_(s), state_(state) {
  apply_it = state.ApplyWholeRvShift;
  apply_helio = state.ATRV_UseCorrection == "HELIO";
  apply_lsr = state.ATRV_UseCorrection == "LSR";
  all_windows_visible = offer_all_windows;
  whole_shift_label =
      "Whole Rv shift  = " + four_decimals_text(s.StoredRvShift) + " RefRVshift: " + export_trimmed_text(s.RefRvShift);
  helio_label = "HelioCentric Correction = " + four_decimals_text(s.HelioCorrection);
  // A spectrum its pipeline already put into a rest frame gets no correction unless the user ticks one: the box
  // comes unticked, and the label says why.
  if (const std::string corrected = fits::FileCorrectedFrameText(s.FilePath); !corrected.empty()) {
    apply_helio = false;
    apply_lsr = false;
    helio_label += "  (" + corrected + ")";
  }
  lsr_label = "LSR Correction = " + four_decimals_text(s.LsrCorrection);
  header = state.ExportHeaderText;
  // This header is a marker for a clipboard copy, not a title. The box is hidden, and ok() writes
  // the marker back unless header is changed.
  if (state.ExportHeaderText == "CopyToClipboard") {
    header_visible = false;
    cancel_visible = false;
  }
}

AddToInRVscaleLogic AddToInRVscaleLogic::corrections(const SpectrumRecord& s, OrderExportState& state) {
  AddToInRVscaleLogic logic(s, state, false);
  logic.caption = "Apply Corrections.";
  // Not empty, so that ok() does not leave the state looking cancelled; it also replaces a
  // leftover "CopyToClipboard".
  logic.header = "Apply Corrections.";
  // Both buttons whatever the stored header says: a velocity-scale clipboard copy leaves "CopyToClipboard" there,
  // which would hide "No".
  logic.header_visible = false;
  logic.cancel_visible = true;
  logic.ok_text = "Apply";
  logic.cancel_text = "No";
  return logic;
}

// No value means the dialog was not accepted, while 0.0 means it was accepted with neither box
// ticked; callers must keep the two apart. The whole Rv shift is not included.
std::optional<double> AddToInRVscaleLogic::chosen_correction() const {
  if (!accepted) return std::nullopt;
  if (apply_helio) return s_.HelioCorrection;
  if (apply_lsr) return s_.LsrCorrection;
  return 0.0;
}

// Ticking one box clears the other, but unticking does not set it, so both may be off.
void AddToInRVscaleLogic::check_helio(bool checked) {
  apply_helio = checked;
  if (checked) apply_lsr = false;
}

void AddToInRVscaleLogic::check_lsr(bool checked) {
  apply_lsr = checked;
  if (checked) apply_helio = false;
}

void AddToInRVscaleLogic::ok() {
  state_.ATRV_UseCorrection = apply_helio ? "HELIO" : (apply_lsr ? "LSR" : "");
  state_.ApplyWholeRvShift = apply_it;
  state_.AddToAllWindows = all_windows;
  state_.ExportHeaderText = header;
  accepted = true;
}

void AddToInRVscaleLogic::cancel() { state_.ExportHeaderText.clear(); }

}  // namespace telk::specbench
