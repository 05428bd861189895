/*
 * Turns the text of an INI profile into WorkbenchSettings and back. Loading goes through a Reader,
 * which converts the text or gives a fallback, and range checks follow for some keys, so a value
 * in the file can still be replaced. Storing changes a profile in memory only; saving puts it
 * between a fresh load of the file and a write. The two directions are not mirror images:
 * [Extraction] and the mask editor's window place and zoom are read but not stored. The path in
 * the settings must be set before the overloads that open the file are called.
 */
#include "imagebench/shell/workbench_settings.hpp"

#include <cmath>
#include <limits>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/shell/command_line.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

namespace {

constexpr const char* kWindowing = "Windowing";
constexpr const char* kMaskEdit = "MaskEditWindow";
constexpr const char* kMisc = "Misc";
constexpr const char* kExtraction = "Extraction";
// The legend is part of the key itself, so changing this text would lose the palette stored in
// existing files.
constexpr const char* kPaletteKey = "Palette(1-BW;2-IBW;3-LOG)";

// Reads one key as the settings have always been read: missing and empty both give nothing.
struct Reader {
  // Only a reference, so the profile must outlive the reader.
  const platform::Profile& ini;

  std::optional<std::string> value(const char* section, const char* key) const {
    auto v = ini.find(section, key);
    if (!v || v->empty()) return std::nullopt;
    return v;
  }

  // The limits are checked in 64 bits before the cast, so a large number is held at the end of the
  // type instead of wrapping. For a 16-bit key "2.5" gives 2, "3.5" gives 4 and "40000" gives
  // 32767.
  template <class Int>
  Int integer(const char* section, const char* key, Int fallback) const {
    auto v = value(section, key);
    if (!v) return fallback;
    const std::int64_t r = text::round_half_even(text::leading_number(*v));
    if (r < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
    if (r > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
  }

  double number(const char* section, const char* key, double fallback) const {
    auto v = value(section, key);
    return v ? text::leading_number(*v) : fallback;
  }

  // The fallback serves only a missing or empty key. Text that is no truth value gives false even
  // where the fallback is true, so SwapByte=maybe turns the swap off.
  bool boolean(const char* section, const char* key, bool fallback) const {
    auto v = value(section, key);
    if (!v) return fallback;
    return text::settings_truth(*v).value_or(false);
  }

  std::string string(const char* section, const char* key, const char* fallback) const {
    auto v = value(section, key);
    return v ? *v : std::string(fallback);
  }
};

// The replacement is separate from the limit because some keys return to their default instead of
// moving to the nearest allowed value.
template <class T>
void at_least(T& value, T limit, T replacement) {
  if (value < limit) value = replacement;
}

}  // namespace

// Height and width are what remains after the offset, so the window ends exactly at the screen
// edge even when the division by 10 drops a remainder. A height of 16200 twips gives top 1620 and
// height 14580.
WindowPlace default_window_place(const ScreenTwips& screen) {
  WindowPlace p;
  p.top = screen.height / 10;
  p.left = screen.width / 10;
  p.height = screen.height - screen.height / 10;
  p.width = screen.width - screen.width / 10;
  return p;
}

std::string settings_bool_text(bool value) { return value ? "True" : "False"; }
std::string misc_number_text(double value) { return text::general_text(value, text::FloatWidth::Double); }
std::string plain_number_text(double value) {
  return text::general_text_leading_zero(value, text::FloatWidth::Double);
}

void LoadWorkbenchSettings(WorkbenchSettings& s, const platform::Profile& ini, const ScreenTwips& screen,
                           std::int32_t naxis1) {
  const Reader r{ini};
  const WindowPlace d = default_window_place(screen);

  s.main_window.top = r.integer<std::int32_t>(kWindowing, "Top", d.top);
  s.main_window.left = r.integer<std::int32_t>(kWindowing, "Left", d.left);
  s.main_window.height = r.integer<std::int32_t>(kWindowing, "Height", d.height);
  s.main_window.width = r.integer<std::int32_t>(kWindowing, "Width", d.width);

  // The mask editor falls back to the same place as the main window, but each has its own section
  // and can differ.
  s.mask_edit_window.top = r.integer<std::int32_t>(kMaskEdit, "Top", d.top);
  s.mask_edit_window.left = r.integer<std::int32_t>(kMaskEdit, "Left", d.left);
  s.mask_edit_window.height = r.integer<std::int32_t>(kMaskEdit, "Height", d.height);
  s.mask_edit_window.width = r.integer<std::int32_t>(kMaskEdit, "Width", d.width);
  s.mask_edit_zoom = r.number(kMaskEdit, "Zoom", 5);
  s.Ycut_pm = r.integer<std::int16_t>(kMaskEdit, "Ycut_pm", 5);
  s.Xcut_pm = r.integer<std::int16_t>(kMaskEdit, "Xcut_pm", 5);
  s.TiltMapmaxLimit = r.number(kMaskEdit, "TiltMapmaxLimit", 40000);
  s.TiltMapminLimit = r.number(kMaskEdit, "TiltMapminLimit", 1000);
  s.vshiftDn = r.integer<std::int16_t>(kMaskEdit, "vshiftDn", 5);
  s.vshiftUp = r.integer<std::int16_t>(kMaskEdit, "vshiftUp", 5);
  s.TiltMapstp = r.integer<std::int16_t>(kMaskEdit, "TiltMapstp", 100);

  s.palette = r.integer<std::int16_t>(kMisc, kPaletteKey, 3);
  // A number outside 1..3 returns to the Log2 palette instead of the nearest one, so 0 and 7 both
  // become 3.
  if (s.palette < 1 || s.palette > 3) s.palette = 3;
  s.extraction.MaskCentering = r.boolean(kMisc, "MaskCentering", false);
  s.extraction.SwapWavelengthScale = r.boolean(kMisc, "SwapWavelengthScale", false);
  s.SwapByte = r.boolean(kMisc, "SwapByte", true);
  s.CreateMaskByGravCent = r.boolean(kMisc, "CreateMaskByGravCent", false);
  s.TranImage = r.boolean(kMisc, "TranImage", false);
  s.extraction.OnlySaved = r.integer<std::int16_t>(kMisc, "OnlySaved", 3);
  // A missing key gives 3, while a stored 0 or negative number gives 1.
  at_least<std::int16_t>(s.extraction.OnlySaved, 1, 1);
  s.extraction.LeftClip = r.integer<std::int16_t>(kMisc, "LeftClip", 0);
  s.extraction.RightClip = r.integer<std::int16_t>(kMisc, "RightClip", 0);
  s.step_x = r.number(kMisc, "Step-ByX", 1);
  s.step_y = r.number(kMisc, "Step-ByY", 1);
  s.shift_dz = r.integer<std::int16_t>(kMisc, "Shift-DZ", -1);
  s.zoom_grw = r.number(kMisc, "Zoom-grw", 20);
  // Written as a negated comparison so that NaN is replaced too. Anything below 5, negative
  // numbers included, becomes 20, not 5.
  if (!(s.zoom_grw >= 5)) s.zoom_grw = 20;
  s.DefaultPath = with_trailing_slash(r.string(kMisc, "DefaultPath", "/"));

  ExtractionSettings& e = s.extraction;
  e.Method = r.string(kExtraction, "Method", "SIMPLE");
  e.GraphicOutput = r.boolean(kExtraction, "GraphicOutput", false);
  e.SubstBack = r.string(kExtraction, "SubstBack", "YES");
  e.CorrelatePie = r.string(kExtraction, "CorrelatePie", "NO");
  e.OrderSegm = r.string(kExtraction, "OrderSegm", "NO");
  e.RebinProfile = r.string(kExtraction, "RebinProfile", "NO");
  e.SplineDegX = r.number(kExtraction, "SplineDegX", 5);
  at_least(e.SplineDegX, 2.0, 2.0);
  e.CleanChunkSizeLimit = r.integer<std::int16_t>(kExtraction, "CleanChunkSizeLimit", 200);
  // Too small a limit returns to the default: 8 becomes 200, while 10 is kept.
  at_least<std::int16_t>(e.CleanChunkSizeLimit, 10, 200);
  e.Extraction_Clean_Sigma = r.number(kExtraction, "Extraction_Clean_Sigma", 3);
  // Here the limit itself is the replacement, so a sigma of 1 becomes 2.5 and not the default 3.
  at_least(e.Extraction_Clean_Sigma, 2.5, 2.5);
  e.SplineDegXMaxIter = r.number(kExtraction, "SplineDegXMaxIter", 1);
  at_least(e.SplineDegXMaxIter, 1.0, 1.0);
  e.OrderSegments = r.integer<std::int16_t>(kExtraction, "OrderSegments", 1);
  at_least<std::int16_t>(e.OrderSegments, 1, 1);
  // The window accepts any gain above 0, so only a gain of 0 or less is replaced.
  e.ADU = static_cast<float>(r.number(kExtraction, "ADU", 1));
  // The test comes after the narrowing to float, so a gain too small for a float, which has become
  // 0, is replaced as well.
  if (!(e.ADU > 0.0f)) e.ADU = 1.0f;
  e.NOISE = static_cast<float>(r.number(kExtraction, "NOISE", 0));
  at_least(e.NOISE, 0.0f, 0.0f);
  e.CenteringAperture = r.number(kExtraction, "CenteringAperture", 1);
  at_least(e.CenteringAperture, 1.0, 1.0);
  e.ProfBin = r.integer<std::int16_t>(kExtraction, "ProfBin", 1);
  at_least<std::int16_t>(e.ProfBin, 1, 1);
  e.Aperture = r.integer<std::int16_t>(kExtraction, "Aperture", 1);
  at_least<std::int16_t>(e.Aperture, 1, 1);
  e.SaveBackgroundImage = r.boolean(kExtraction, "SaveBackgroundImage", false);
  e.MethodOfyFit = r.string(kExtraction, "MethodOfyFit", "POLY3");
  e.SearchMinByY = r.integer<std::int16_t>(kExtraction, "SearchMinByY", 1);
  // 0 is allowed although the default is 1; only negative numbers are raised to 0.
  at_least<std::int16_t>(e.SearchMinByY, 0, 0);
  e.SearchMinByX = r.integer<std::int16_t>(kExtraction, "SearchMinByX", 0);
  at_least<std::int16_t>(e.SearchMinByX, 0, 0);
  e.DistBetweenYCuts = r.integer<std::int16_t>(kExtraction, "DistBetweenYCuts", 10);
  at_least<std::int16_t>(e.DistBetweenYCuts, 5, 5);
  e.Gapless = r.boolean(kExtraction, "Gapless", false);
  e.VertX1 = r.integer<std::int16_t>(kExtraction, "VertX1", 1);
  at_least<std::int16_t>(e.VertX1, 1, 1);
  // The image width has 32 bits and the setting 16, so the width is limited before the cast: 40000
  // columns give a default of 32767, where a bare cast would give a negative number.
  const auto vert_x2_default = static_cast<std::int16_t>(
      naxis1 > std::numeric_limits<std::int16_t>::max() ? std::numeric_limits<std::int16_t>::max() : naxis1);
  e.VertX2 = r.integer<std::int16_t>(kExtraction, "VertX2", vert_x2_default);
  e.ClpX1 = r.integer<std::int16_t>(kExtraction, "ClpX1", 0);
  at_least<std::int16_t>(e.ClpX1, 0, 0);
  e.ClpX2 = r.integer<std::int16_t>(kExtraction, "ClpX2", 0);
  at_least<std::int16_t>(e.ClpX2, 0, 0);
  e.FlipOrders = r.boolean(kExtraction, "FlipOrders", false);
  e.SeparateOddEvenOrders = r.boolean(kExtraction, "SeparateOddEvenOrders", false);
  e.ThArSuborder = r.boolean(kExtraction, "ThArSuborder", false);
  e.CleanCosmRaysHits = r.boolean(kExtraction, "CleanCosmRaysHits", false);
  e.MethodOfxFit = r.string(kExtraction, "MethodOfxFit", "SPLINE3");
  // This key and the ones below it sit in the mask editor's section, although their values belong
  // to the extraction settings.
  e.referenceRule = r.string(kMaskEdit, "referenceRule", "");
  e.Smoo7BeforeFindingMinOrMed = r.boolean(kMaskEdit, "Smoo7BeforeFindingMinOrMed", false);
  e.Smoo7alongXbckg = r.boolean(kMaskEdit, "Smoo7alongXbckg", false);
  // No fallback is passed here: a missing or empty key leaves the method already in the settings.
  // Other text becomes "MIN", and the comparison is exact, so "median" in small letters counts as
  // other text.
  if (auto method = r.value(kMaskEdit, "SearchMinMethod"))
    e.SearchMinMethod = (*method == "MIN" || *method == "MEDIAN") ? *method : "MIN";
  // Not read from the file: each load sets the scope back to this value, whatever was chosen
  // before.
  e.ExtractionScope = extraction::kScopeCurrent;
}

void LoadWorkbenchSettings(WorkbenchSettings& settings, const ScreenTwips& screen, std::int32_t naxis1) {
  // The loaded profile is a temporary that lives until the call ends, which is long enough because
  // the reader made from it is local to that call.
  LoadWorkbenchSettings(settings, platform::Profile::load(settings.ini_path), screen, naxis1);
}

void StoreWorkbenchSettings(const WorkbenchSettings& s, platform::Profile& ini, bool window_normal) {
  auto i = [](std::int64_t v) { return text::integer_text(v); };
  ini.set(kMisc, "DefaultPath", s.DefaultPath);
  ini.set(kMisc, "DefaultTiltMaskPath", s.extraction.DefaultTiltMaskPath);
  ini.set(kMisc, kPaletteKey, i(s.palette));
  ini.set(kMisc, "MaskCentering", settings_bool_text(s.extraction.MaskCentering));
  ini.set(kMisc, "SwapWavelengthScale", settings_bool_text(s.extraction.SwapWavelengthScale));
  ini.set(kMisc, "SwapByte", settings_bool_text(s.SwapByte));
  ini.set(kMisc, "CreateMaskByGravCent", settings_bool_text(s.CreateMaskByGravCent));
  ini.set(kMisc, "TranImage", settings_bool_text(s.TranImage));
  ini.set(kMisc, "Step-ByX", misc_number_text(s.step_x));
  ini.set(kMisc, "Step-ByY", misc_number_text(s.step_y));
  ini.set(kMisc, "Shift-DZ", i(s.shift_dz));
  // The sign carries only the state of the graph window, so it is dropped here. A stored -35 would
  // fail the check for at least 5 at the next load and come back as 20, while 35 survives.
  ini.set(kMisc, "Zoom-grw", misc_number_text(std::fabs(s.zoom_grw)));
  ini.set(kMisc, "LeftClip", i(s.extraction.LeftClip));
  ini.set(kMisc, "RightClip", i(s.extraction.RightClip));
  ini.set(kMisc, "OnlySaved", i(s.extraction.OnlySaved));

  ini.set(kMaskEdit, "Ycut_pm", i(s.Ycut_pm));
  ini.set(kMaskEdit, "Xcut_pm", i(s.Xcut_pm));
  ini.set(kMaskEdit, "vshiftUp", i(s.vshiftUp));
  ini.set(kMaskEdit, "vshiftDn", i(s.vshiftDn));
  ini.set(kMaskEdit, "TiltMapmaxLimit", plain_number_text(s.TiltMapmaxLimit));
  ini.set(kMaskEdit, "TiltMapminLimit", plain_number_text(s.TiltMapminLimit));
  ini.set(kMaskEdit, "TiltMapstp", i(s.TiltMapstp));
  // A rule of blanks only is stored as empty text, which loads as the empty default.
  ini.set(kMaskEdit, "referenceRule", std::string(text::trim_blanks(s.extraction.referenceRule)));

  if (window_normal) {
    ini.set(kWindowing, "Top", i(s.main_window.top));
    ini.set(kWindowing, "Height", i(s.main_window.height));
    ini.set(kWindowing, "Left", i(s.main_window.left));
    ini.set(kWindowing, "Width", i(s.main_window.width));
  }
}

// Starting from the file's present contents is what keeps the keys that storing does not set, the
// whole [Extraction] section among them; an empty profile would drop them. The caller gets the
// result of the write and must check it to learn of a failure.
Result SaveWorkbenchSettings(const WorkbenchSettings& settings, bool window_normal) {
  platform::Profile ini = platform::Profile::load(settings.ini_path);
  StoreWorkbenchSettings(settings, ini, window_normal);
  return ini.save();
}

}  // namespace telk::imagebench
