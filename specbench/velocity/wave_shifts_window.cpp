#include "specbench/velocity/wave_shifts_window.hpp"

#include <vector>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/lines/report_text.hpp"

namespace telk::specbench {

namespace {

std::string five(double v) { return text::format_pattern(v, "#0.00000"); }

// The card text of a row value: a box that is wholly a number as typed, anything else as the number Apply reads
// from it (an unquoted card must hold a number).
std::string value_card_text(const std::string& box) {
  const std::string_view t = text::trim_blanks(box);
  if (!t.empty() && text::leading_number_length(t) == t.size()) return std::string(t);
  return TrimmedGeneralText(text::leading_number(t));
}

// The keywords that store the shifts: the total left to apply at load (TELK-RVSHIFT), the commentary of the shift
// (TELK-REFRVSHIFT) and the five rows (TELK-RVU1..5, TELK-RVN1..5), values trimmed.
std::vector<fits::ScaleCard> shift_cards(double stored_total, const std::string& reference,
                                         const std::array<WaveShiftRow, 5>& rows) {
  std::vector<fits::ScaleCard> cards{{"TELK-RVSHIFT", TrimmedGeneralText(stored_total), false},
                                     {"TELK-REFRVSHIFT", std::string(text::trim_blanks(reference)), true}};
  for (int k = 1; k <= 5; ++k) {
    const WaveShiftRow& each = rows[static_cast<std::size_t>(k - 1)];
    const std::string n = text::integer_text(k);
    cards.push_back({"TELK-RVU" + n, value_card_text(each.value), false});
    cards.push_back({"TELK-RVN" + n, std::string(text::trim_blanks(each.note)), true});
  }
  return cards;
}

}  // namespace

WaveShiftsWindow::WaveShiftsWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                                   std::function<double()> last_ccf_velocity, std::function<void(int, int)> progress)
    : records_(records), slot_(slot), dialogs_(dialogs), last_ccf_(std::move(last_ccf_velocity)),
      progress_(std::move(progress)) {}

std::optional<std::string> WaveShiftsWindow::read_card(const std::string& keyword, bool text_value) {
  SpectrumRecord& r = records_.record(slot_);
  if (FindFitsCardPosition(r.FilePath, r.HeaderBytes, keyword) == 0) return std::nullopt;
  std::string value;
  uint8_t status = 1;
  GetFitsKeyword(r.FilePath, status, keyword, value, text_value ? -1 : 0,
                 [&](std::string_view m) { dialogs_.message(std::string(m)); });
  return value;
}

void WaveShiftsWindow::refresh_labels(bool general_total) {
  const SpectrumRecord& r = records_.record(slot_);
  current_label_ = five(r.RvShiftInUse) + " km/s: (" + r.RefRvShift + ")";
  total_label_ = general_total ? TrimmedGeneralText(r.StoredRvShift) : five(r.StoredRvShift) + " km/s";
}

void WaveShiftsWindow::load() {
  chosen_ = 0;
  refresh_labels(false);
  const SpectrumRecord& r = records_.record(slot_);
  instrumental_tip_.reset();
  if (std::optional<std::string> ins = read_card("TELK-INS-SHIFT", false))
    instrumental_tip_ = "Wavelength scale was permanently modified. TELK-INS-SHIFT=" +
                        five(text::leading_number(*ins)) + " km/s";
  for (int k = 1; k <= 5; ++k) {
    const std::string n = text::integer_text(k);
    const std::optional<std::string> value = read_card("TELK-RVU" + n, false);
    const std::optional<std::string> note = read_card("TELK-RVN" + n, true);
    WaveShiftRow& row = rows_[static_cast<std::size_t>(k - 1)];
    if (k == 1) {
      row.value = value ? *value : TrimmedGeneralText(r.RvShiftInUse);
      row.note = note ? *note : r.RefRvShift;
    } else {
      row.value = value ? *value : "0";
      row.note = note ? *note : "";
    }
  }
}

void WaveShiftsWindow::set(int k) {
  if (k >= 1 && k <= 5) chosen_ = k;
}

void WaveShiftsWindow::put_ccf() {
  const double v = last_ccf_ ? last_ccf_() : 0.0;
  current_label_ = five(v) + " km/s: (" + kInstrumentalShift + ")";
  rows_[0].value = TrimmedGeneralText(v);
  rows_[0].note = kInstrumentalShift;
  chosen_ = 1;
}

void WaveShiftsWindow::put(int j) {
  if (j < 0 || j > 3) return;
  const SpectrumRecord& r = records_.record(slot_);
  const double v = r.RvInstrumental != 0 ? r.RvInstrumental : (last_ccf_ ? last_ccf_() : 0.0);
  WaveShiftRow& row = rows_[static_cast<std::size_t>(j + 1)];
  row.value = five(v);
  row.note = TrimmedGeneralText(r.RvWavelength);
  chosen_ = j + 2;
}

void WaveShiftsWindow::shift_all_orders() {
  const int16_t orders = records_.record(slot_).OrderCount;
  for (int16_t o = 1; o <= orders; ++o) {
    ShiftOrderWavelengthsByRv(records_, slot_, o);
    if (progress_) progress_(o, orders);
  }
}

bool WaveShiftsWindow::apply() {
  if (chosen_ == 0) {
    dialogs_.message("ERROR: Shift value not set.");
    return false;
  }
  SpectrumRecord& r = records_.record(slot_);
  if (r.StoredRvShift != 0 &&
      dialogs_.message("WARNING: Wavelength scale is already shifted. Continue anyway?", "Telk30",
                       platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) != platform::Answer::Yes)
    return false;
  WaveShiftRow& row = rows_[static_cast<std::size_t>(chosen_ - 1)];
  const double v = text::leading_number(text::trim_blanks(row.value));
  if (row.note != kInstrumentalShift) {
    r.RvShiftInUse = v;
    r.StoredRvShift += v;
    r.RefRvShift = row.note;
    if (v != 0) shift_all_orders();
  } else {
    if (dialogs_.message("Write the instrumental shift to the FITS header?", "Telk30",
                         platform::MessageButtons::YesNo) != platform::Answer::Yes)
      return false;  // the record keeps the shift it had
    r.RvShiftInUse = v;
    shift_all_orders();
    // The rewritten keywords hold every shift that was in memory: nothing is left to apply at the next load, and
    // the chosen row is spent. The scale and the keywords that say so reach the file in one replacement: a kill
    // between them would leave the new scale under the old TELK-RVSHIFT, which a load applies a second time.
    std::array<WaveShiftRow, 5> stored_rows = rows_;
    stored_rows[static_cast<std::size_t>(chosen_ - 1)] = {"0", ""};
    std::vector<fits::ScaleCard> cards{{"TELK-INS-SHIFT", TrimmedGeneralText(v), false}};
    const std::vector<fits::ScaleCard> shifts = shift_cards(0.0, r.RefRvShift, stored_rows);
    cards.insert(cards.end(), shifts.begin(), shifts.end());
    // The scale is the one the window read, shifted: it goes back only over the version read.
    if (!StoreWavelengthSolutionWithCards(WriteBackVersion(r), records_, slot_, dialogs_, cards)) {
      // The file keeps its old scale: the shift stays in memory only, as a shift of the loaded scale.
      r.StoredRvShift += v;
      refresh_labels(false);
      return false;
    }
    rows_ = stored_rows;
    r.RvShiftInUse = 0;
    r.StoredRvShift = 0;
    return true;
  }
  // The shift cards are one change of the spectrum, under its pair from the first card to the last: a program
  // that holds the pair makes the window refuse, naming the file, and none changes it in between. The stored
  // shift they add to is the one the window read: they go back only over that version.
  const PairRewrite held(WriteBackVersion(r));
  if (!held) {
    dialogs_.message(held.problem());
    return false;
  }
  uint8_t status = 1;
  const auto sink = [&](std::string_view m) { dialogs_.message(std::string(m)); };
  for (const fits::ScaleCard& c : shift_cards(r.StoredRvShift, r.RefRvShift, rows_))
    SetSpectrumFitsKeyword(held, status, records_, slot_, c.keyword, c.value, c.quoted ? -1 : 0, sink);
  return true;
}

void WaveShiftsWindow::init() {
  SpectrumRecord& r = records_.record(slot_);
  const int16_t orders = r.OrderCount;
  for (int16_t o = 1; o <= orders; ++o) {
    LoadOrderWavelengths(records_, slot_, o);
    if (static_cast<std::size_t>(o) < r.LinearizedFlags.size()) r.LinearizedFlags[static_cast<std::size_t>(o)] = 0;
    if (progress_) progress_(o, orders);
  }
  r.RvShiftInUse = 0;
  r.StoredRvShift = 0;
  r.RefRvShift = " ";
  refresh_labels(true);
}

}  // namespace telk::specbench
