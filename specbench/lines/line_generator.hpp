// The "Generate Line" window: a synthetic spectrum of Gaussian and Lorentzian lines on a flat continuum, added as a
// dataset to the Common window that opened it, and the conversions between the equivalent width, the amplitude and
// the FWHM of one line. Its boxes are kept in [GenerateLine] of telk-fits.ini and its line list in
// "LastGenerateLineList.txt" beside the ini.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/gui/dialogs.hpp"
#include "specbench/backend/common_export.hpp"

namespace telk::specbench {

// The largest spectrum the window builds (points); a step giving more is refused before anything is allocated.
inline constexpr double kMaxGeneratedPoints = 1e7;

class LineGenerator {
 public:
  LineGenerator(std::filesystem::path ini, platform::Dialogs& dialogs);

  // The boxes: x0 [A], FWHM (A or km/s after `fwhm_in_kms`), amplitude, EW [A]; L1, L2 [A], continuum, dL [A].
  std::string x0_text, fwhm_text, amplitude_text, ew_text;
  std::string l1_text, l2_text, continuum_text, step_text;
  std::string list;  // the line list: centre, signed intensity, FWHM [A], G or L per line
  bool emission = false;

  // Open - boxes from the settings, the list from its file, the EW computed for the boxes.
  void Open();
  // Close - the boxes (trimmed) to the settings; the list to its file unless it is empty.
  void Close();

  // The labels: FWHM from EW and amplitude, amplitude from EW and FWHM, EW from amplitude and FWHM.
  void CalcFwhm();
  void CalcAmplitude();
  void CalcEw();
  // The FWHM unit: km/s or A (the box converted with the x0 last read); the profile: Lorentz or Gauss.
  void SetFwhmUnit(bool kms);
  void SetProfile(bool lorentz);
  bool fwhm_in_kms() const { return kms_; }
  bool lorentz() const { return lorentz_; }

  // "Add a LIne": the edited line appended to the list (on a line of its own).
  void AddLine();
  // "example": the two-line example and its limits.
  void Example();
  // Calc - the spectrum of the list. Returns the dataset (1-based points, caption, file name, one header row,
  // columns 1 and 2), or nothing after a message (bad range, dL 0 or too many points, too short) or without a
  // valid list line.
  std::optional<CommonDatasetEntry> Calc();
  // The dataset added to `target`: appended as the active one, marked, limits recomputed, shown full, shift menus.
  static void AddToCommon(CommonWindowTarget& target, const CommonDatasetEntry& dataset);

  std::filesystem::path list_file() const;

 private:
  void read_boxes();
  double fwhm_A() const;

  std::filesystem::path ini_;
  platform::Dialogs& dialogs_;
  bool kms_ = false, lorentz_ = false;
  double x0_ = 0, fwhm_ = 0, amplitude_ = 0, ew_ = 0;  // the values last read
};

}  // namespace telk::specbench
