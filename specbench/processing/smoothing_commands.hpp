// The items of a spectrum window's "Smoothing..." menu on the current order: the Gaussian instrumental profile
// (its question and answer forms), the fixed 3- and 7-point kernels, the Fourier filter, the running median and
// the division of the shown range by a least-squares spline; and the smoothing macro (mode "SMOOTHING") as the
// window polls it. Each command marks the order changed (SavedFlags 0) only when it changed the flux.
//
// The widths the Fourier and median commands propose are kept in section [Misc] of the settings file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The answer to the convolution question, read: the FWHM [A] (0: refused, the command ends) and whether it was
// given in pixels (the confirmation then shows it in A).
struct ConvolutionWidth {
  double fwhm = 0.0;
  bool in_pixels = false;
};
// ParseConvolutionWidth - "R<power>" (or "r", blanks allowed after the letter) gives lambda_h / power, refused
// unless the power is a positive number; a negative number is a width in pixels (|value| x delta); 0, an empty or
// a non-numeric answer is refused.
ConvolutionWidth ParseConvolutionWidth(const std::string& answer, double delta, double lambda_h);

// The prompt of the convolution question for pixel step delta [A], wavelength lambda_h [A] and the current FWHM.
std::string ConvolutionPrompt(double delta, double lambda_h, double fwhm);
// The confirmation: "Convolute with Gauss profile (FWHM= <width in the other unit> ...)? " CR LF "R= <R>".
std::string ConvolutionConfirmation(const ConvolutionWidth& w, double delta, double resolving_power);

// ConvolveWithGaussCommand - "Convolution with Gauss profile": refuses an order that is not linearised ("This order
// must be linearized at first"); asks the FWHM (confirmation unless silent, No asks again); convolves the order
// with ConvolveOrderWithGaussian at R = lambda(middle pixel) / FWHM. True when the flux changed. With
// `seen_part_only` (telk20t's "Allow Linearization of "Seen Part" only") and part of the order shown, "Process the
// seen fragment only?" Yes convolves the shown pixels alone (the rest of the order unchanged).
bool ConvolveWithGaussCommand(SpectrumRecord& record, platform::Dialogs& dialogs, bool silent,
                              bool seen_part_only = false);

// SmoothByPointsCommand - "Smooth by 3 points" / "Smooth by 7 points" over the whole order, then "Smoothing done
// (3 points)" ("(7 points)"); an order with NaN pixels then hears how far they reached: "<k> of the <n> pixels
// 1..<n> are NaN: the pixels next to them are NaN now too" (7 points: "the pixels within 3 of them (6 at the
// order's ends) are NaN now too"). False (message shown) for an order too short.
bool SmoothByPointsCommand(SpectrumRecord& record, platform::Dialogs& dialogs, int points);

// FourierSmoothingCommand - "Using Fourier Filter": the width asked (default FourierSmoothingWindow, missing or 0:
// 5), "Wrong window width" for 1 or less (Cancel too), stored when accepted; "Too long spectrum" above 1048576
// pixels. `drawn` receives the smoothed order (1-based) to draw. True when the flux changed.
bool FourierSmoothingCommand(SpectrumRecord& record, platform::Dialogs& dialogs, const std::filesystem::path& ini,
                             std::vector<double>& drawn);

// MedianSmoothingCommand - "Median Filter": the width asked (default MedianSmoothingWindow, missing, empty or
// below 3: 3); below 3 (Cancel too) ends; the width entered is stored; the running median (an even width one
// wider) replaces the flux and is kept in smoothed_curve. True when the flux changed.
bool MedianSmoothingCommand(SpectrumRecord& record, platform::Dialogs& dialogs, const std::filesystem::path& ini,
                            std::vector<double>& smoothed_curve);

// SplineApproachCommand - "MACRO: Spline approach": the shown pixels divided by their least-squares spline (the
// knot count asked, `remembered_knots` its default) times ContinuumLevel; the spline is kept in smoothed_curve.
// Then "OK. Smoothing done (by Spline approach)". True when the flux changed.
bool SplineApproachCommand(SpectrumRecord& record, platform::Dialogs& dialogs, std::vector<double>& smoothed_curve,
                           int32_t& remembered_knots);

// The smoothing macro as the window polls it: "" starts it on the current order, "RATIO", "SHIFT" and "EXIT" are
// its steps (SmoothingMacro). After "EXIT" the order is marked changed only when its flux changed.
class SmoothingMacroRun {
 public:
  // Returns the failure of a step (to be shown); success otherwise.
  Result poll(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs);
  bool running() const { return macro_.running(); }
  const SmoothingMacro& macro() const { return macro_; }

 private:
  SmoothingMacro macro_;
  std::vector<float> before_;
};

}  // namespace telk::specbench
