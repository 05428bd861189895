/*
 * Moves the general settings between SpectrumSettings and the settings file. ReadSettings takes
 * one of two paths: with no file it sets first-start values and hands them to WriteSettings,
 * otherwise it reads key by key through small helpers that settle missing text, unreadable text
 * and range before a value is narrowed to its field. The caller must set `edition` first, since
 * both directions depend on it for defaults and for the keys they touch. A setting that is to last
 * needs the same section and key name in both functions.
 */
#include "specbench/shell/spectrum_settings.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::specbench {

namespace {

// The key's value, nothing when it is missing or empty.
std::optional<std::string> value_of(const platform::Profile& p, const char* section, const char* key) {
  std::optional<std::string> v = p.find(section, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The leading number of the text, nothing when it has none.
std::optional<double> number_of(const std::string& text) {
  const text::LeadingNumber n = text::parse_leading_number(text);
  if (n.length == 0) return std::nullopt;
  return n.value;
}

// `missing` serves twice: for an absent or empty key, and for text that settings_truth can't read
// as a flag.
bool flag(const platform::Profile& p, const char* section, const char* key, bool missing) {
  auto v = value_of(p, section, key);
  if (!v) return missing;
  return text::settings_truth(*v).value_or(missing);
}

// An integer key: missing or empty -> `missing`; not a number -> `no_file`; then limited to [lo, hi].
int64_t integer(const platform::Profile& p, const char* section, const char* key, int64_t missing, int64_t no_file,
                int64_t lo, int64_t hi) {
  // With bounds 2 to 100, `missing` 100 and `no_file` 0, an absent key gives 100, "abc" gives 0
  // raised to 2, "2.5" gives 2 and "500" gives 100. The bounds must fit the target field, as the
  // callers narrow the result.
  auto v = value_of(p, section, key);
  if (!v) return std::clamp(missing, lo, hi);
  auto n = number_of(*v);
  if (!n) return std::clamp(no_file, lo, hi);
  return std::clamp<int64_t>(text::round_half_even(*n), lo, hi);
}

std::string text_key(const platform::Profile& p, const char* section, const char* key, const char* missing) {
  auto v = value_of(p, section, key);
  return v ? *v : std::string(missing);
}

const char* tf(bool b) { return b ? "True" : "False"; }

}  // namespace

Result ReadSettings(SpectrumSettings& s, const std::filesystem::path& ini) {
  // Set on both paths, as the file has no key for it.
  s.ApplyWholeRvShift = true;
  // Fields not set in this branch keep what the caller had in `s` and are written that way. From a
  // default-constructed `s`, ByOrder is stored as 0, which the next read raises to 1.
  if (!std::filesystem::exists(ini)) {
    s.HeaderRows = 1;
    s.Column_X_No = 1;
    s.Column_Y_No = 2;
    s.MulKoe = 1.0;
    s.AutoRVshift = true;
    s.ShowRV = true;
    s.Plot_Line_Connect_100 = true;
    s.AutoFDSload = true;
    s.HMline = true;
    s.StarNameInCaption = true;
    s.LineMaskWidthKMS = 100;
    s.LineWidth = 11;
    s.LSQsigmas = 3.0f;
    s.CommonXTitle = "Wavelength (A)";
    s.ATRV_UseCorrection = "HELIO";
    s.ZoomPercent = 5.0;
    if (s.edition == Edition::Classic) s.SilentMode = true;
    return WriteSettings(s, ini);
  }
  const platform::Profile p = platform::Profile::load(ini);
  const char* path_keys[] = {"DefaultDir",    "DefaultINFDir", "Default100Dir", "Default100PrgDir",
                             "DefaultBlendDir", "DefaultLINDir", "DefaultVALDDir", "DefaultSYNDir",
                             "DefaultLineMaskDir", "DefaultFluxDir"};
  // Paired with path_keys by index: an entry added to or moved in one array needs the same change
  // in the other, or a folder lands in the wrong field.
  std::string* path_values[] = {&s.DefaultDir,     &s.DefaultINFDir, &s.Default100Dir,  &s.Default100PrgDir,
                                &s.DefaultBlendDir, &s.DefaultLINDir, &s.DefaultVALDDir, &s.DefaultSYNDir,
                                &s.DefaultLineMaskDir, &s.DefaultFluxDir};
  for (size_t i = 0; i < std::size(path_keys); ++i) *path_values[i] = text_key(p, "Path", path_keys[i], "");
  const bool classic = s.edition == Edition::Classic;
  if (classic) {
    // The loop above reads this key for either edition, so Classic has to drop the value
    // afterwards.
    s.DefaultLineMaskDir.clear();
    s.ContLevel = static_cast<int32_t>(integer(p, "Misc", "ContLevel", 10000, 10000, 10, 1000000));
    s.ZoomInPercent = flag(p, "Misc", "ZoomInPercent", true);
  }
  // The table layout has no default of its own: the first-start values stand in.
  s.HeaderRows = static_cast<int16_t>(integer(p, "ASCII Files", "HeaderRows", 1, 1, -32768, 32767));
  // Using the full int16_t range as bounds keeps the cast from wrapping: "40000" becomes 32767,
  // not a negative number.
  s.Column_X_No = static_cast<int16_t>(integer(p, "ASCII Files", "Column_X_No", 1, 1, -32768, 32767));
  s.Column_Y_No = static_cast<int16_t>(integer(p, "ASCII Files", "Column_Y_No", 2, 2, -32768, 32767));
  s.AutoRVshift = flag(p, "Misc", "AutoRVshift", true);
  s.AutoCommaToDot = flag(p, "Misc", "AutoCommaToDot", false);
  s.SilentMode = flag(p, "Misc", "SilentMode", classic);
  s.ExtendedClipboard = !classic && flag(p, "Misc", "ExtendedClipboard", false);
  s.ShowRV = flag(p, "Misc", "ShowRV", true);
  s.CommonLargeCross = flag(p, "Misc", "CommonLargeCross", true);
  s.NormalizationMethod = text_key(p, "Misc", "NormalizationMethod", "WHOLE");
  s.Plot_Line_Connect_100 = flag(p, "Misc", "Plot_Line_Connect_100", true);
  s.BlackLargeCross = flag(p, "Misc", "BlackLargeCross", true);
  s.AutoFDSload = flag(p, "Misc", "AutoFDSload", true);
  s.HMline = flag(p, "Misc", "HMline", true);
  s.REFSPECcontmarks = static_cast<int16_t>(integer(p, "Misc", "REFSPECcontmarks", 100, 0, 2, 100));
  s.GenerateContmarks = static_cast<int16_t>(integer(p, "Misc", "GenerateContmarks", 100, 0, 2, 100));
  s.LineMaskWidthKMS = static_cast<int32_t>(integer(p, "Misc", "LineMaskWidthKMS", 100, 100, 2, 10000));
  {
    // No range is applied here: absent or non-numeric text gives 1.0, and a stored 0 or negative
    // number is kept.
    auto v = value_of(p, "ASCII Files", "MulKoe");
    auto n = v ? number_of(*v) : std::nullopt;
    s.MulKoe = v ? n.value_or(1.0) : 1.0;
  }
  s.PrintLeft = static_cast<int16_t>(integer(p, "Print", "Left", 0, 0, -32768, 32767));
  s.PrintTop = static_cast<int16_t>(integer(p, "Print", "Top", 0, 0, -32768, 32767));
  s.PrintHeight = static_cast<int16_t>(integer(p, "Print", "Height", 80, 0, -32768, 32767));
  s.PrintWidth = static_cast<int16_t>(integer(p, "Print", "Width", 80, 0, -32768, 32767));
  // An absent key gives 51, text without a number 11. The upper bound of 51 keeps the value inside
  // uint8_t.
  s.LineWidth = static_cast<uint8_t>(integer(p, "Misc", "LineWidth", 51, 11, 3, 51));
  {
    // Limited to 1..10 while still a double: "0.5" gives 1 and "25" gives 10.
    auto v = value_of(p, "Misc", "LSQsigmas");
    const double sig = v ? number_of(*v).value_or(3.0) : 3.0;
    s.LSQsigmas = static_cast<float>(std::clamp(sig, 1.0, 10.0));
  }
  s.ByOrder = static_cast<int16_t>(integer(p, "Global LSQ", "ByOrder", 7, 0, 1, 99));
  s.ByX = static_cast<int16_t>(integer(p, "Global LSQ", "ByX", 5, 0, 1, 11));
  {
    // The sign is dropped because it marks the zoomed state only in memory: "-7.5" gives 7.5.
    // Zero, like an absent key or text without a number, becomes 1.0, and "80" stops at 50.
    auto v = p.find("Windowing", "Zoom_Size");
    double z = v ? std::fabs(number_of(*v).value_or(0.0)) : 0.0;
    if (z <= 0.0) z = 1.0;
    if (z > 50.0) z = 50.0;
    s.ZoomPercent = z;
  }
  // Settings written before the key was unified keep the title under "cw(ff).xtitle".
  s.CommonXTitle = text_key(p, "Misc", "cw(1).xtitle", text_key(p, "Misc", "cw(ff).xtitle", "Wavelength (A)").c_str());
  s.ContinuumAlwaysShown = flag(p, "Windowing", "ContinuumAlwaysShown", true);
  s.SaveCuttedEdges = flag(p, "Misc", "SaveCuttedEdges", false);
  s.StarNameInCaption = flag(p, "Misc", "StarNameInCaption", true);
  s.ATRV_UseCorrection = text_key(p, "Misc", "ATRV_UseCorrection", "");
  return {};
}

Result WriteSettings(const SpectrumSettings& s, const std::filesystem::path& ini) {
  // Starting from the file as it stands keeps the keys not set below, such as DefaultLineMaskDir
  // and, under Classic, LSQsigmas; a fresh profile would lose them on save.
  platform::Profile p = platform::Profile::load(ini);
  auto i = [](int64_t v) { return std::to_string(v); };
  auto g = [](double v) { return text::general_text(v, text::FloatWidth::Double); };
  p.set("Path", "DefaultDir", s.DefaultDir);
  p.set("Path", "DefaultINFDir", s.DefaultINFDir);
  p.set("Path", "Default100Dir", s.Default100Dir);
  p.set("Path", "Default100PrgDir", s.Default100PrgDir);
  p.set("Path", "DefaultBlendDir", s.DefaultBlendDir);
  p.set("ASCII Files", "HeaderRows", i(s.HeaderRows));
  p.set("ASCII Files", "Column_X_No", i(s.Column_X_No));
  p.set("ASCII Files", "Column_Y_No", i(s.Column_Y_No));
  p.set("ASCII Files", "MulKoe", g(s.MulKoe));
  p.set("Windowing", "Zoom_Size", g(std::fabs(s.ZoomPercent)));
  p.set("Windowing", "ContinuumAlwaysShown", tf(s.ContinuumAlwaysShown));
  // ReadSettings raises anything below 1 to 1, so a degree of -7 must be written as 7 to come back
  // as 7.
  p.set("Global LSQ", "ByOrder", i(std::abs(s.ByOrder)));
  p.set("Global LSQ", "ByX", i(std::abs(s.ByX)));
  p.set("Path", "DefaultLINDir", s.DefaultLINDir);
  p.set("Path", "DefaultVALDDir", s.DefaultVALDDir);
  p.set("Path", "DefaultSYNDir", s.DefaultSYNDir);
  p.set("Path", "DefaultFluxDir", s.DefaultFluxDir);
  p.set("Misc", "StarNameInCaption", tf(s.StarNameInCaption));
  p.set("Misc", "LineWidth", i(s.LineWidth));
  const bool classic = s.edition == Edition::Classic;
  // Rendered at 32-bit width because the field is a float: 2.3 widened to double is about
  // 2.29999995, and those digits would end up in the file.
  if (!classic) p.set("Misc", "LSQsigmas", text::general_text_leading_zero(s.LSQsigmas, text::FloatWidth::Single));
  p.set("Misc", "REFSPECcontmarks", i(s.REFSPECcontmarks));
  p.set("Misc", "GenerateContmarks", i(s.GenerateContmarks));
  if (!classic) p.set("Misc", "LineMaskWidthKMS", i(s.LineMaskWidthKMS));
  p.set("Misc", "AutoRVshift", tf(s.AutoRVshift));
  p.set("Misc", "ShowRV", tf(s.ShowRV));
  p.set("Misc", "SaveCuttedEdges", tf(s.SaveCuttedEdges));
  p.set("Misc", "AutoFDSload", tf(s.AutoFDSload));
  p.set("Misc", "AutoCommaToDot", tf(s.AutoCommaToDot));
  p.set("Misc", "SilentMode", tf(s.SilentMode));
  if (!classic) p.set("Misc", "ExtendedClipboard", tf(s.ExtendedClipboard));
  p.set("Misc", "NormalizationMethod", text::trim_blanks(s.NormalizationMethod));
  p.set("Misc", "HMline", tf(s.HMline));
  p.set("Misc", "CommonLargeCross", tf(s.CommonLargeCross));
  p.set("Misc", "BlackLargeCross", tf(s.BlackLargeCross));
  p.set("Misc", "Plot_Line_Connect_100", tf(s.Plot_Line_Connect_100));
  // Only this key is written. ReadSettings prefers it and turns to "cw(ff).xtitle" just when it is
  // absent or empty.
  p.set("Misc", "cw(1).xtitle", s.CommonXTitle);
  p.set("Misc", "ATRV_UseCorrection", text::trim_blanks(s.ATRV_UseCorrection));
  if (classic) {
    p.set("Misc", "ContLevel", i(s.ContLevel));
    p.set("Misc", "ZoomInPercent", tf(s.ZoomInPercent));
  }
  p.set("Print", "Left", i(s.PrintLeft));
  p.set("Print", "Top", i(s.PrintTop));
  p.set("Print", "Width", i(s.PrintWidth));
  p.set("Print", "Height", i(s.PrintHeight));
  return p.save();
}

}  // namespace telk::specbench
