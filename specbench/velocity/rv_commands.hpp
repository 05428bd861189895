// The velocity commands of the spectrum window: the "Radial Velocity" match of a marked line with its mirror, the
// reference spectrum or a Gaussian (CalcRv), cross-correlation against the reference spectrum or a Gaussian
// template, the shown part in velocity scale to a Common window or the clipboard, and the openers of the wavelength
// corrections and heliocentric correction windows.
//
// The window keeps one RvCommands per spectrum window (its velocity state lives as long as the window). What
// belongs to other windows (the CCF fit window, the template FWHM window, the line chooser, the export dialog,
// drawing) is reached through RvHooks, so each command is a plain entry point the window's menus and keys call.
// Wavelengths in Angstrom, velocities in km/s, pixels 1-based.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/common_export.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/backend/ccf_engine.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// Methods of "Radial Velocity" (INI [Misc] RVmeasurementMethod).
enum class RvMethod : int16_t { Mirror = 1, Refspec = 2, Gaussian = 3 };

// RvMethodFromSetting - the stored method: missing, unreadable or below 1 gives 1, above 3 gives 3.
RvMethod RvMethodFromSetting(const std::string& text);

// The profiles CalcRv prepares: n = m + 3 (m - 1) points for m pixels, 1-based (element 0 unused).
struct RvProfiles {
  std::vector<float> observed;
  std::vector<float> comparison;
  std::vector<float> work;
  std::string message;  // "Array does not match to the wavelength range" or "Too narrow wavelength overlap"
};

// BuildRvProfiles - the observed profile (natural spline through the pixels k1..k2 of the current order at 4
// points a pixel) and the comparison profile of the method: the mirror, the Gaussian line model under the plot's
// lower Y, or REFSPEC by a spline at the order's wavelengths (the observed profile itself, with the message, when
// REFSPEC does not cover the pixel k1 or gives 2 points or fewer).
RvProfiles BuildRvProfiles(const SpectrumRecord& record, RvMethod method, int32_t k1, int32_t k2,
                           const RefspecRecord& reference);

// PixelOfLabWavelength - the fractional pixel of l0 in the current order, -1 when it lies beyond the first or
// the last pixel.
double PixelOfLabWavelength(const SpectrumRecord& record, double l0);

// The depth, deepest pixel and FWHM of the line in the shown pixels, against the continuum level.
struct LineForTemplate {
  float depth = 0;        // largest |ContinuumLevel - flux|
  int32_t pixel = 0;      // where it is
  double fwhm_A = 0;      // full width at half depth
  double centre_A = 0;    // the middle of the two half-depth points
};
// MeasureLineForTemplate - the line of pixels first..last of the current order, measured as the EW measurement
// measures it (MeasureLineAgainstLevel: the half-depth crossings sought from both ends inward, so that a line wider
// than the shown part spans it). Returns nothing for fewer than 3 pixels or a depth or width of 0.
std::optional<LineForTemplate> MeasureLineForTemplate(const SpectrumRecord& record, int32_t first, int32_t last);

// RvClipboardText - the shown part in velocity scale: optional three head lines (ExtendedClipboard), then one line
// per shown pixel: c (lambda - l0) / l0 + c0, a TAB, the flux (general form), CR LF.
std::string RvClipboardText(const SpectrumRecord& record, double l0, double c0, bool extended);

// RvExportName - the dataset name of one window's export: object ".Rv." order "." name, then "_helio=" or
// "_Lsr=" with the correction, "_+Corr=" with the whole RV shift when it is not applied; blanks, ":" and "|"
// become "_". c0 receives the X offset (the correction, plus the whole shift when not applied).
std::string RvExportName(const SpectrumRecord& record, const std::string& name, const std::string& correction,
                         bool apply_whole_shift, double& c0);

// What the commands need of other windows and of the program.
struct RvHooks {
  // The line chooser of the window at the list line nearest lambda_mid (a wait state: the window calls `done`
  // with the answer word and the laboratory wavelength in its box when the user answers).
  std::function<void(double lambda_mid, std::function<void(const std::string& answer, double l0)> done)> chooser;
  // The CCF fit window, modal, with the opener's value (0, 100, 200).
  std::function<void(int32_t dialog_result_value)> show_ccf_fit;
  // The template FWHM window, modal.
  std::function<void()> show_template_fwhm;
  // The export dialog FormAddToInRVscale, modal: runs the logic's ok() or cancel().
  std::function<void(AddToInRVscaleLogic&)> show_add_to_rv_dialog;
  // The wavelength corrections window (modal) and the heliocentric correction window (modeless).
  std::function<void()> show_wave_shifts;
  std::function<void()> show_helio;
  std::function<bool()> helio_window_open;
  // Puts text on the clipboard.
  std::function<void(const std::string&)> set_clipboard;
  // ModalBusyFlag around modal windows.
  std::function<void(bool)> set_busy;
  // The window's Text1 (L0 shown) and the velocity labels.
  std::function<void(const std::string&)> show_l0;
  std::function<void(const std::optional<RvReadout>&)> show_readout;
};

class RvCommands {
 public:
  RvCommands(SpectrumSlots& spectra, int16_t slot, platform::Dialogs& dialogs, RvHooks hooks);

  // The checked method ("Mirror profile" at creation).
  RvMethod method() const { return method_; }
  void choose_method(RvMethod m) { method_ = m; }

  // CalcRv(K1, K2): rounds both in place, prepares the profiles, obtains L0 (not in MAKEDISHANDEXACT) and shows
  // the readout. `window_width_px` gives the screen scale. The laboratory wavelength may come later (chooser).
  void CalcRv(float& k1, float& k2, const RefspecRecord& reference, int window_width_px);

  // "CCF with REFSPEC" (k = 1 absorption, 2 emission).
  void CcfWithRefspec(int k, const RefspecRecord& reference, CcfResult& ccf);
  // "CCF with gaussian".
  void CcfWithGaussian(const RefspecRecord& reference, CcfResult& ccf);
  // "seen Part in Radial Velocity scale" to a Common window (the one whose caption the menu item shows).
  // The target is shared, as the line chooser may answer after the call returns; `state` and, for the CCF
  // commands, `reference` and `ccf` are program-wide and outlive a pending answer.
  void AddInRvScale(std::shared_ptr<CommonWindowTarget> target, OrderExportState& state, bool silent_mode);
  // The same to the clipboard.
  void CopyInRvScale(OrderExportState& state, bool extended_clipboard);
  // "Shift WaveScale for RV" and "dRV (heliocentric)".
  void ShiftWaveScaleForRv();
  void HeliocentricCorrection(bool silent_mode);

  // The velocity state the window's matching handlers read.
  double last_l0() const { return last_l0_; }
  double l0() const { return l0_; }
  float l0_pixel() const { return l0_pixel_; }
  float first_pixel() const { return first_; }
  float last_pixel() const { return last_; }
  float comparison_start() const { return comparison_start_; }
  void set_comparison_start(float p) { comparison_start_ = p; }
  float matched_position() const { return matched_; }
  void set_matched_position(float p) { matched_ = p; }
  int16_t sub_steps() const { return 3; }
  const RvProfiles& profiles() const { return profiles_; }
  RvProfiles& profiles() { return profiles_; }
  double screen_scale() const { return screen_scale_; }

 private:
  SpectrumRecord& record();
  // L0 from the chooser or the input box; `then` receives nothing when the export must stop.
  void obtain_l0(double lambda_mid, bool for_export, const std::function<void(std::optional<double>)>& then);
  void modal(const std::function<void()>& show);
  void finish_calc_rv(double l0);
  // True, after saying so, when the current order holds pixel numbers in place of wavelengths.
  bool refuse_pixel_scale();

  SpectrumSlots& spectra_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  RvHooks hooks_;
  RvMethod method_ = RvMethod::Mirror;
  double last_l0_ = 0, l0_ = 0;
  float l0_pixel_ = 0, first_ = 0, last_ = 0, comparison_start_ = 0, matched_ = 0;
  double screen_scale_ = 0;
  RvProfiles profiles_;
};

}  // namespace telk::specbench
