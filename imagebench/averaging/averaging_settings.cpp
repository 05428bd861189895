/*
 * Moves the averaging options between the ini profile, the edit fields and AveragingSettings.
 * Loading and storing both pick the section from the variant; loading replaces missing or empty
 * values by defaults and clamps the numbers. Validation works on the typed texts instead and
 * refuses a value out of range rather than pulling it in. The presets change an AveragingSettings
 * in memory only, so they reach the profile with a later StoreAveragingSettings.
 */
#include "imagebench/averaging/averaging_settings.hpp"

#include <algorithm>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace {

const char* section_of(AveragingVariant v) {
  return v == AveragingVariant::Current ? kAverageSection : kAverageSection2022;
}

// An empty value counts as absent, so callers need a single test and an empty text never reaches
// the number or truth parsing.
std::optional<std::string> stored(const platform::Profile& ini, const char* section, const char* key) {
  auto v = ini.find(section, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

double clamped_number(const platform::Profile& ini, const char* section, const char* key, double fallback,
                      double low, double high) {
  auto v = stored(ini, section, key);
  if (!v) return fallback;
  // A stored number out of range is pulled to the nearest limit, not replaced by the fallback:
  // MedWin=99 loads as 51, not as 21.
  return std::clamp(text::leading_number(*v), low, high);
}

bool boolean(const platform::Profile& ini, const char* section, const char* key, bool fallback) {
  auto v = stored(ini, section, key);
  if (!v) return fallback;
  // The fallback serves only an absent or empty value; a text that settings_truth cannot read
  // gives false whatever the fallback is.
  return text::settings_truth(*v).value_or(false);
}

// The two check boxes are stored as "0"/"1": only "0" clears them.
bool box(const platform::Profile& ini, const char* section, const char* key) {
  auto v = stored(ini, section, key);
  // An absent or empty key leaves the box cleared, because stored returns nothing for it.
  return v && *v != "0";
}

const char* bool_text(bool b) { return b ? "True" : "False"; }

}  // namespace

std::string SettingNumberText(double value) {
  return text::general_text_leading_zero(value, text::FloatWidth::Double);
}

AveragingSettings LoadAveragingSettings(const platform::Profile& ini, AveragingVariant variant) {
  const char* sec = section_of(variant);
  AveragingSettings s;
  s.median_window = clamped_number(ini, sec, "MedWin", 21, 3, 51);
  s.n_sigma = clamped_number(ini, sec, "SigCoe", 2, 1, variant == AveragingVariant::Current ? 5 : 20);
  if (variant == AveragingVariant::Current) {
    s.median_window_thar = clamped_number(ini, sec, "MedWinThAr", 31, 3, 101);
    s.n_sigma_thar = clamped_number(ini, sec, "SigCoeThAr", 10, 2, 50);
    if (auto v = stored(ini, sec, "FixedStarName")) s.fixed_star_name = *v;
  } else {
    s.clean_by_cut = boolean(ini, sec, "CleanByCut", false);
  }
  if (auto v = stored(ini, sec, "AveCoe")) {
    const auto r = text::round_half_even(text::leading_number(*v));
    // Only 1 and 2 are kept after rounding: 1.5 becomes 2 and stays, while 0.5 becomes 0 and 3
    // remains 3, so both end as 1.
    s.ave_coe = (r == 1 || r == 2) ? static_cast<std::int16_t>(r) : 1;
  }
  if (auto v = stored(ini, sec, "Prefix")) s.suffix = *v;
  s.show_plot = boolean(ini, sec, "ShowPLot", false);
  s.keep_cleaned = boolean(ini, sec, "KeepCleaned", false);
  s.three_sigma_clean = box(ini, sec, "3sigmaClipFitsAM");
  s.quick = box(ini, sec, "GroupAverageOnly");
  return s;
}

std::string LoadAveragingPattern(const platform::Profile& ini) {
  // The pattern comes from the current window's section whichever window asks, as no variant is
  // passed.
  return ini.get_nonempty(kAverageSection, kPatternKey, kDefaultPattern);
}

void StoreAveragingSettings(const AveragingSettings& s, platform::Profile& ini, AveragingVariant variant,
                            AveragingRunKind run, bool odd_even_mode) {
  const char* sec = section_of(variant);
  const std::string suffix = s.suffix.empty() ? std::string("ave") : s.suffix;
  const bool current = variant == AveragingVariant::Current;
  ini.set(sec, "MedWin", SettingNumberText(s.median_window));
  ini.set(sec, "SigCoe", SettingNumberText(s.n_sigma));
  if (current) {
    ini.set(sec, "MedWinThAr", SettingNumberText(s.median_window_thar));
    ini.set(sec, "SigCoeThAr", SettingNumberText(s.n_sigma_thar));
  }
  // Any value but 2 is written as 1, so the profile gets only values that loading accepts.
  ini.set(sec, "AveCoe", s.ave_coe == 2 ? "2" : "1");
  if (current && run == AveragingRunKind::Grid) {
    ini.set(sec, "FixedStarName", std::string(text::trim_blanks(s.fixed_star_name)));
  }
  if (!current && run == AveragingRunKind::List) ini.set(sec, "CleanByCut", bool_text(s.clean_by_cut));
  ini.set(sec, "ShowPlot", bool_text(s.show_plot));
  // A list run in ODD+EVEN mode leaves this key alone: the window forces keep_cleaned to false for
  // such a run, and writing it would overwrite the user's stored choice.
  if (run == AveragingRunKind::Grid || !odd_even_mode) ini.set(sec, "KeepCleaned", bool_text(s.keep_cleaned));
  if (run == AveragingRunKind::Grid) {
    ini.set(sec, "3sigmaClipFitsAM", s.three_sigma_clean ? "1" : "0");
    ini.set(sec, "GroupAverageOnly", s.quick ? "1" : "0");
    if (!current) ini.set(sec, "CleanByCut", bool_text(s.clean_by_cut));
  }
  ini.set(sec, "Prefix", suffix);
}

std::optional<ValidatedFields> ValidateAveragingFields(const std::string& median_window_text,
                                                       const std::string& n_sigma_text, AveragingVariant variant,
                                                       AveragingRunKind run, std::string& message) {
  ValidatedFields f;
  // Rounding comes before the check: 51.4 becomes 51 and passes, 2.5 becomes 2 and is refused. A
  // text without a number counts as 0 and is refused too.
  f.median_window = static_cast<double>(text::round_half_even(text::leading_number(median_window_text)));
  if (f.median_window < 3 || f.median_window > 51) {
    message = "Median Window must be an odd number in range of 3-51";
    return std::nullopt;
  }
  f.n_sigma = text::leading_number(n_sigma_text);
  // Both limits are inclusive. The current window takes 2 to 20 in either kind of run.
  double low = 2, high = 20;
  if (variant == AveragingVariant::Window2022) {
    if (run == AveragingRunKind::Grid) {
      high = 50;
    } else {
      low = 1;
      high = 5;
    }
  }
  if (f.n_sigma < low || f.n_sigma > high) {
    message = "SigmaCoeff (times) must be in range of " + SettingNumberText(low) + "-" + SettingNumberText(high);
    return std::nullopt;
  }
  message.clear();
  return f;
}

void ApplySpectraPreset(AveragingSettings& s) {
  s.median_window = 21;
  s.n_sigma = 3;
  s.ave_coe = 1;
  s.keep_cleaned = false;
  s.three_sigma_clean = false;
  s.quick = false;
}

void ApplyThArPreset(AveragingSettings& s) {
  // Must come first: it clears keep_cleaned and three_sigma_clean, which are set again below.
  ApplySpectraPreset(s);
  s.median_window_thar = 31;
  s.n_sigma_thar = 10;
  s.keep_cleaned = true;
  s.three_sigma_clean = true;
}

std::string SpectraPresetQuestion2022() {
  return std::string(" Spectra Cleaning Parameters: ") + "\r\n" + " Median Window = 21           " + "\r\n" +
         "       N*Sigma = 3            " + "\r\n" + " Set parameters for Spectra?  ";
}

std::string ThArPresetQuestion2022() {
  return std::string("   ThAr Cleaning Parameters: ") + "\r\n" + " Median Window = 31          " + "\r\n" +
         "       N*Sigma = 10          " + "\r\n" + " Keep Cleaned Files ON       " + "\r\n" +
         "    Set parameters for THAR? ";
}

}  // namespace telk::imagebench::averaging
