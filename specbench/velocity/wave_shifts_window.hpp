// The wavelength corrections window of one spectrum window: five rows of a velocity [km/s] and a commentary; the
// chosen row shifts the wavelength scale. "Instrumental Shift" rewrites the file's wavelength keywords with the
// shifted scale (TELK-INS-SHIFT keeps the value); any other commentary shifts the scale in memory only and the
// file keeps the total in TELK-RVSHIFT, which a load with AutoRVshift applies again. Every Apply also stores the
// five rows (TELK-RVU1..5, TELK-RVN1..5) and the commentary of the shift (TELK-REFRVSHIFT). The instrumental
// shift's new scale and these keywords reach the file in one replacement, so a kill never leaves the new scale
// under an old TELK-RVSHIFT that a load would apply again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

inline constexpr const char* kInstrumentalShift = "Instrumental Shift";

struct WaveShiftRow {
  std::string value;  // km/s, as typed
  std::string note;   // commentary
};

class WaveShiftsWindow {
 public:
  // `last_ccf_velocity` gives the velocity of the last CCF fit [km/s]; `progress` (may be empty) is told
  // (orders done, order count) while orders are shifted or reloaded.
  WaveShiftsWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                   std::function<double()> last_ccf_velocity,
                   std::function<void(int, int)> progress = {});

  void load();

  std::array<WaveShiftRow, 5>& rows() { return rows_; }
  int chosen() const { return chosen_; }  // 0 none, 1..5
  std::string current_label() const { return current_label_; }  // Label6
  std::string total_label() const { return total_label_; }      // TotalRVshift
  // The tool tip of the red "Current RV shift" label when the file has TELK-INS-SHIFT.
  const std::optional<std::string>& instrumental_tip() const { return instrumental_tip_; }

  // "set" of row k (1..5).
  void set(int k);
  // "put CCF": row 1 takes the last CCF velocity as an instrumental shift.
  void put_ccf();
  // "put" j (0..3): row j + 2 takes the last velocity readout.
  void put(int j);
  // "Apply": true when the window is to close (the shift was applied and stored).
  bool apply();
  // "Init": the wavelengths reloaded from the file, the shifts cleared in memory.
  void init();

 private:
  std::optional<std::string> read_card(const std::string& keyword, bool text);
  void refresh_labels(bool general_total);
  void shift_all_orders();

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  std::function<double()> last_ccf_;
  std::function<void(int, int)> progress_;
  std::array<WaveShiftRow, 5> rows_;
  int chosen_ = 0;
  std::string current_label_, total_label_;
  std::optional<std::string> instrumental_tip_;
};

}  // namespace telk::specbench
