// AveragingSettings: the options of the two averaging windows, kept in "telk.ini" under [AverageVectors] (the
// current window) and [AverageVectors2] (the 2022 window), their checks at "Start" and the presets.
//
// Reading: a missing key and an empty value take the default; a number is the leading number of the text (0
// without one) and is then clamped; booleans read "True"/"False" in any case or a number (0 is false); the two
// boxes "3sigma clean" and "Quick" are ticked unless the stored text is "0". Keys match without regard to case
// (platform/profile.hpp), so "ShowPLot" and "ShowPlot" are one key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace telk::platform {
class Profile;
}

namespace telk::imagebench::averaging {

// Which window the settings belong to.
enum class AveragingVariant { Current, Window2022 };

inline constexpr const char* kAverageSection = "AverageVectors";
inline constexpr const char* kAverageSection2022 = "AverageVectors2";
inline constexpr const char* kPatternKey = "AveVectorsPattern";
inline constexpr const char* kDefaultPattern = "*ec.*";

struct AveragingSettings {
  double median_window = 21;       // pixels, a whole number
  double n_sigma = 2;              // clip factor
  double median_window_thar = 31;  // current window only
  double n_sigma_thar = 10;        // current window only
  std::int16_t ave_coe = 1;        // 1 add, 2 average
  bool show_plot = false;
  bool keep_cleaned = false;
  bool three_sigma_clean = false;  // box "3sigma clean"
  bool quick = false;              // box "Quick"
  std::string suffix = "ave";      // result suffix as typed
  std::string fixed_star_name = "SomeObject";  // current window only
  bool clean_by_cut = false;       // 2022 window only: true "Cut", false "Replace"
  // Window state that is not stored.
  bool pause_with_new_object = false;  // current window only
  bool use_fixed_star_name = false;    // current window only
};

// Reads the window's section of `ini` (defaults for a missing section).
AveragingSettings LoadAveragingSettings(const platform::Profile& ini, AveragingVariant variant);

// The file pattern of the file-group picker ("AveVectorsPattern" of [AverageVectors]; "*ec.*" when absent or empty).
std::string LoadAveragingPattern(const platform::Profile& ini);

// Which run writes the keys.
enum class AveragingRunKind { Grid, List };

// Writes the keys a run writes at its start (the grid run of the current window: eleven keys; its list run eight,
// seven in ODD+EVEN mode; the 2022 window's runs as their drivers list them). `median_window` is the rounded value.
void StoreAveragingSettings(const AveragingSettings& s, platform::Profile& ini, AveragingVariant variant,
                            AveragingRunKind run, bool odd_even_mode);

// The checked fields of "Start": the median window rounded (halves to even) and N*sigma as typed.
struct ValidatedFields {
  double median_window = 0;
  double n_sigma = 0;
};
// Checks the two field texts; on refusal `message` holds the message box text and nothing is returned.
std::optional<ValidatedFields> ValidateAveragingFields(const std::string& median_window_text,
                                                       const std::string& n_sigma_text, AveragingVariant variant,
                                                       AveragingRunKind run, std::string& message);

// The presets of the current window's buttons "Sp" and "ThAr" (no question asked).
void ApplySpectraPreset(AveragingSettings& s);
void ApplyThArPreset(AveragingSettings& s);

// The 2022 window's presets ask first; these are their question texts (lines joined by CR LF).
std::string SpectraPresetQuestion2022();
std::string ThArPresetQuestion2022();

// Number texts of the settings and log lines: the shortest decimal form with a period (21, 2.5, 0.5).
std::string SettingNumberText(double value);

}  // namespace telk::imagebench::averaging
