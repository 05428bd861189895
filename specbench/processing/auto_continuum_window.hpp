// The window "Continuum Normalization by a PolyLine" without widgets: the automatic continuum of the shown range of
// the current order, or of every order, of one spectrum window or of every open one (NormalizeOrderByPolyLine),
// with the knots optionally kept as continuum marks, and the restore of the spectrum from its file. Its
// parameters are kept in section [FormConti] of the settings file after each run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

// The three numbers of a run as "Do it!" limits them: segment length at least 20; line width at most 0.9 x the
// segment length (rounded); smoothing at least 3 and not above the line width. Text that is not a number is 0.
struct PolyLineParameters {
  int32_t segment = 300, line_width = 20, smoothing = 7;
};
PolyLineParameters LimitPolyLineParameters(const std::string& segment, const std::string& line_width,
                                           const std::string& smoothing);

class AutoContinuumWindow {
 public:
  // Load on the window of `slot`: its WorkFlux becomes a copy of its flux; the settings are read.
  AutoContinuumWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, std::filesystem::path ini);

  // The controls.
  std::string segment = "300", line_width = "20", smoothing = "7";  // Text1, Text2, Text3
  bool make_marks = false;   // Check1 "Make *.CCM"
  bool all_orders = false;   // Option1 "all orders" (else Option2 "visible zone")
  bool all_windows = false;  // Check2 "all windows"
  int32_t left = 0, top = 0; // position (twips)

  // "Do it!": the run; the texts take the numbers as limited and as the normalisation adjusted them; the settings
  // are written. `progress` is told (order, order count) while all orders are processed. Returns true when the
  // window closes itself (all windows).
  bool do_it(const std::function<void(int16_t order, int16_t count)>& progress = {});
  // "Restore Sp.": every order (when the last run took all orders) or the current one reread from the file.
  // Disabled while "all windows" is checked.
  void restore();
  bool restore_enabled() const { return !all_windows; }
  // "Defaults": 300, 20, 7.
  void defaults();
  int16_t slot() const { return slot_; }

 private:
  void normalize(int16_t slot, const PolyLineParameters& p, bool every_order,
                 const std::function<void(int16_t, int16_t)>& progress);
  void save_settings(const PolyLineParameters& p) const;

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  bool last_all_orders_ = false;
};

}  // namespace telk::specbench
