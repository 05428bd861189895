// Export of spectrum orders into Common windows: the whole current order (after a normalisation question and a
// header question), a range of whole orders as one dataset each, and the logic of the two small dialogs that steer
// the exports ("Selected orders..." and the velocity-scale export's header question).
//
// The spectrum window finds its target by the caption of the clicked menu item
// (CommonWindowRecords::find_by_caption, slot order) and calls these functions with the target's record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "specbench/backend/common_records.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

// What the export commands and their dialogs hand each other (program-wide, kept between exports).
struct OrderExportState {
  std::string ExportHeaderText;    // header base, proposed header, or "CopyToClipboard"
  int16_t ExportFirstOrder = 0;
  int16_t ExportLastOrder = 0;
  bool ExportInPixels = false;     // x is the pixel number
  bool ApplyWholeRvShift = true;   // "Apply It" (set whenever the settings are read)
  std::string ATRV_UseCorrection;  // "HELIO", "LSR" or ""
  bool AddToAllWindows = false;
};

// The first and last pixel of an order without its constant edges (the last pixel of the leading run equal to
// pixel 1, the first of the trailing run equal to the last pixel). Returns false when the order is constant (the
// two runs meet) or empty.
bool OrderExportRange(const SpectrumRecord& s, int16_t order, int32_t& first, int32_t& last);

// Adds pixels first..last of `order` to `target` as a new dataset titled `header` (x: wavelength in Angstrom, or the
// pixel number when `in_pixels`), then finishes as every exporter does (AppendCommonDataset). Returns the dataset's
// number, 0 when nothing was added.
int16_t AddOrderDataset(const SpectrumRecord& s, int16_t order, CommonWindowRecord& target, const std::string& header,
                        bool in_pixels);

// "Whole Order": asks "This Order is not normalized. Continue anyway?" for an order not divided by its continuum
// (Yes without asking in silent mode) and "Enter Header:"; exports the current order without its constant edges.
// The target's X title becomes "Wavelength (A)". Returns the dataset's number, 0 when cancelled or empty.
int16_t ExportWholeOrder(const SpectrumRecord& s, CommonWindowRecord& target, platform::Dialogs& dialogs,
                         bool silent_mode, bool in_pixels);

// One order of a batch: header = the trimmed base (the trimmed object name when empty) & "_" & order. No question.
int16_t ExportOrderBatch(const SpectrumRecord& s, int16_t order, CommonWindowRecord& target, const std::string& base,
                         bool in_pixels);

// The logic of FormAddToAllorders (" Add Dataset(s) To Common Window").
class AddToAllordersLogic {
 public:
  AddToAllordersLogic(const SpectrumRecord& s, OrderExportState& state);
  std::string base_name;            // the base-name box
  std::string first_order = "1";
  std::string last_order;
  bool in_pixels = false;
  bool object_name_chosen = true;   // "Object Name" (else "File Name")
  void choose_object_name();
  void choose_file_name();
  bool ok_enabled() const { return !base_name.empty(); }
  void ok();
  void cancel();

 private:
  const SpectrumRecord& s_;
  OrderExportState& state_;
};

// "Selected orders...": shows the dialog through `show_dialog` (which runs the logic's ok() or cancel()), then
// exports every order from ExportFirstOrder to ExportLastOrder into `target`. Returns the number of datasets added.
int ExportSelectedOrders(const SpectrumRecord& s, CommonWindowRecord& target, OrderExportState& state,
                         const std::function<void(AddToAllordersLogic&)>& show_dialog, platform::Progress* progress);

// The logic of FormAddToInRVscale (" Add Dataset To Common Window:  Enter Header").
class AddToInRVscaleLogic {
 public:
  AddToInRVscaleLogic(const SpectrumRecord& s, OrderExportState& state, bool offer_all_windows);
  // The same dialog as the corrections question of B in "CALCRVEXACT": caption "Apply Corrections.", the header
  // hidden and preset to that text, the buttons "Apply" and "No".
  // Both build the boxes from the state's ATRV_UseCorrection, except for a spectrum whose header says it is already
  // in a rest frame (fits::AlreadyCorrectedFrame): neither box is ticked then, and helio_label ends with
  // "  (" + fits::CorrectedFrameText + ")".
  static AddToInRVscaleLogic corrections(const SpectrumRecord& s, OrderExportState& state);
  bool apply_it = false, apply_helio = false, apply_lsr = false, all_windows = false;
  bool all_windows_visible = false;
  bool header_visible = true, cancel_visible = true;
  std::string header;
  std::string caption = " Add Dataset To Common Window:  Enter Header", ok_text = "OK", cancel_text = "Cancel";
  bool accepted = false;  // ok() ran
  // The velocity correction of the corrections question after "Apply": the record's heliocentric correction for
  // "HELIO", its LSR correction for "LSR", else 0 [km/s]; nullopt after "No".
  std::optional<double> chosen_correction() const;
  std::string whole_shift_label, helio_label, lsr_label;
  void check_helio(bool checked);
  void check_lsr(bool checked);
  bool ok_enabled() const { return !header.empty(); }
  void ok();
  void cancel();

 private:
  const SpectrumRecord& s_;
  OrderExportState& state_;
};

}  // namespace telk::specbench
