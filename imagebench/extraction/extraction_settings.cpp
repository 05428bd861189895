// ApplyParams and the INI value texts: see extraction_settings.hpp.
#include "imagebench/extraction/extraction_settings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::extraction {

// Checks the texts and options of a form, copies them into the settings and stores those in the
// INI file. ApplyParams works through the entries in a fixed order, and the first one that fails
// its check ends the run with a message. Boxes are parsed to doubles, then checked and narrowed to
// the type of their field. The INI keys are written near the end, with only the centring check,
// the view change and the workbench save after them. The small text functions here give booleans
// and numbers their form in that file.
std::string IniBoolText(bool value) { return value ? "True" : "False"; }
std::string IniNumberText(double value) {
  return text::general_text_leading_zero(value, text::FloatWidth::Double);
}
std::string IniShortNumberText(double value) { return text::general_text(value, text::FloatWidth::Double); }

namespace {

constexpr const char* kExtractionSection = "Extraction";
constexpr const char* kMaskEditSection = "MaskEditWindow";

double box(const std::string& s) { return text::leading_number(s); }

// The rounded value of a box when it fits a 16-bit field.
std::optional<std::int16_t> rounded16(double v) {
  // The open interval holds just the values that still round into 16 bits: 32767.4 gives 32767,
  // while 32767.5 would round to 32768. The test is negated so that a NaN, which fails both
  // comparisons, also yields nullopt.
  if (!(v > -32768.5 && v < 32767.5)) return std::nullopt;
  return static_cast<std::int16_t>(text::round_half_even(v));
}

// Clamps before rounding, so the cast to 32 bits cannot overflow: "9999999999" becomes 2147483647.
// Unlike rounded16, a number that is too large is held at the limit and not reported.
std::int32_t whole32(const std::string& s) {
  const double v = std::clamp(box(s), -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(text::round_half_even(v));
}

}  // namespace

// There is no rollback: s is changed step by step, so the order of the checks decides which fields
// already hold new values when a later entry is refused.
ApplyOutcome ApplyParams(ExtractionForm& form, int naxis1, int naxis2, ExtractionSettings& s,
                         const std::filesystem::path& ini_path, const ApplyHooks& hooks) {
  ApplyOutcome out;
  // Fills the outcome, shows it and returns a copy, so a caller can write "return refuse(...)". It
  // captures out by reference, which lets out_of_range drop that copy and its callers return out
  // itself.
  auto refuse = [&](std::string text, std::string title) {
    out.accepted = false;
    out.message = std::move(text);
    out.title = std::move(title);
    if (hooks.message) hooks.message(out.message, out.title);
    return out;
  };
  // Integer thirds of the image size bound the offsets below: with naxis1 = 2048, third1 is 682.
  const int third1 = naxis1 / 3;
  const int third2 = naxis2 / 3;

  s.Gapless = form.gapless;

  // A fixed mask must be chosen; the chooser gets three chances.
  auto mask_path = [&] { return hooks.current_mask_path ? hooks.current_mask_path() : std::string(); };
  int tries = 0;
  // Both conditions are read again on each pass, so the loop also ends when the chooser clears
  // form.fixed_mask. With a hook left unset the path stays empty, and the fourth pass refuses.
  while (form.fixed_mask && mask_path().empty()) {
    if (tries == 3) return refuse("3 unsuccessful attempt done. Exit", "");
    ++tries;
    if (hooks.choose_fixed_mask) hooks.choose_fixed_mask();
  }

  // A number outside the range of its field is refused with the range, never held at the nearer end.
  auto out_of_range = [&](const char* what, double value, double low, double high) {
    std::string refusal = text::OutOfRange(what, value, low, high);
    if (!refusal.empty()) refuse("ERROR: " + refusal, kApplyRefusalTitle);
    return !refusal.empty();
  };
  // Rounded first and checked afterwards, so the limits apply to the stored whole number: 999.4
  // passes as 999, and 999.5 is refused as 1000.
  const auto aperture = text::round_half_even(box(form.aperture));
  if (out_of_range("Aperture", static_cast<double>(aperture), 0, 999)) return out;
  s.Aperture = static_cast<std::int16_t>(aperture);
  // The order and the iteration count stay doubles and are not rounded; 4.5 is accepted and stored
  // as 4.5.
  if (out_of_range("X direction spline order", box(form.spline_deg_x), 1, 19)) return out;
  s.SplineDegX = box(form.spline_deg_x);
  if (out_of_range("X direction 3*SigmaClip Iters", box(form.spline_deg_x_iters), 1, 10)) return out;
  s.SplineDegXMaxIter = box(form.spline_deg_x_iters);
  s.referenceRule = form.reference_rule;

  // This distance has no entry in the form; the value already held in the settings is checked.
  if (s.DistBetweenYCuts < 5 || s.DistBetweenYCuts > 100)
    return refuse("ERROR: Distance between CUTS must be in range 5-100", kApplyRefusalTitle);

  // Each offset is taken over when it fits its field, then checked.
  auto offset = [&](const std::string& text, std::int16_t& field, int high) {
    // With high = 682, "700" is written to the field and then refused, while "40000" does not fit
    // 16 bits and leaves the field as it was.
    const auto v = rounded16(box(text));
    if (v) field = *v;
    return v && *v >= 0 && *v <= high;
  };
  if (!offset(form.left_offset, s.ClpX1, third2))
    return refuse("ERROR in Backgroung Ycuts: Left Offset must be in range 0-" + text::integer_text(third2),
                  kApplyRefusalTitle);
  if (!offset(form.right_offset, s.ClpX2, third2))
    return refuse("ERROR in Backgroung Ycuts: Right Offset must be in range 0-" + text::integer_text(third2) + " " +
                      text::integer_text(naxis2),
                  kApplyRefusalTitle);
  if (!offset(form.x1_offset, s.VertX1, third1))
    return refuse("ERROR in Backgroung Ycuts: X1 must be in range 0-" + text::integer_text(third1),
                  kApplyRefusalTitle);
  if (!offset(form.x2_offset, s.VertX2, third1))
    return refuse("ERROR in Backgroung Ycuts: X2 must be in range 0-" + text::integer_text(third1),
                  kApplyRefusalTitle);

  const double by_y = box(form.search_by_y);
  // Checked before rounding, unlike the aperture: 100.4 is refused although it would round to 100.
  if (by_y < 0 || by_y > 100) return refuse("ERROR: Search Zone must be in range 0-100", kApplyRefusalTitle);
  s.SearchMinByY = static_cast<std::int16_t>(text::round_half_even(by_y));
  const double by_x = box(form.search_by_x);
  if (by_x < 0 || by_x > 100) return refuse("ERROR: Search Zone must be in range 0-100", kApplyRefusalTitle);
  s.SearchMinByX = static_cast<std::int16_t>(text::round_half_even(by_x));

  const auto left_clip = text::round_half_even(box(form.left_clip));
  if (out_of_range("Left clip", static_cast<double>(left_clip), 0, naxis1 / 2)) return out;
  s.LeftClip = static_cast<std::int16_t>(left_clip);
  const auto right_clip = text::round_half_even(box(form.right_clip));
  if (out_of_range("Right clip", static_cast<double>(right_clip), 0, naxis1 / 2)) return out;
  s.RightClip = static_cast<std::int16_t>(right_clip);

  // A chunk that is too small is raised, not refused, and the box text is rewritten to match: "5"
  // becomes 10. Only the upper end can lead to a refusal.
  double chunk = box(form.chunk_size);
  if (chunk < 10) {
    chunk = 10;
    form.chunk_size = "10";
  }
  const auto chunk_whole = text::round_half_even(chunk);
  if (out_of_range("Chunk Size", static_cast<double>(chunk_whole), 10, 32767)) return out;
  s.CleanChunkSizeLimit = static_cast<std::int16_t>(chunk_whole);
  double sigma = box(form.clean_sigma);
  if (sigma < 2.5) {
    sigma = 2.5;
    form.clean_sigma = IniNumberText(2.5);
  }
  s.Extraction_Clean_Sigma = sigma;

  // From here to the writing of the INI file nothing is refused; the options are copied as they
  // stand.
  s.SubstBack = form.subtract ? "YES" : "NO";
  s.SaveBackgroundImage = form.save_background;
  s.MaskCentering = form.centering;
  s.OnlySavedFlag = form.only_order;
  s.FlipOrders = form.flip_orders;
  s.ScatteredLightOnly = form.scattered_light_only;
  s.UseFixedMask = form.fixed_mask;
  if (form.fixed_mask) s.FixedMaskPath = mask_path();
  s.ThArSuborder = form.mark_thar;
  s.CleanCosmRaysHits = form.clean_cosmics;

  // None has no text of its own and leaves the stored method unchanged.
  switch (form.ycut) {
    case YCutOption::SplineInterp: s.MethodOfyFit = "SPLINEINTERPOLATION"; break;
    case YCutOption::SplineInterpMsk: s.MethodOfyFit = "SPLINEINTERPOLATIONTELKSTYLE"; break;
    case YCutOption::Parabola: s.MethodOfyFit = "POLY3"; break;
    case YCutOption::SplineApprox: s.MethodOfyFit = "SPLINEAPPROACH"; break;
    case YCutOption::Polyline: s.MethodOfyFit = "POLYLINE"; break;
    case YCutOption::None: break;
  }

  // These two go to the outcome and the INI file, not to s. Low entries are raised: an order of
  // "1" gives 2, and "0" iterations give 1.
  out.ycut_spline_order = std::max<std::int32_t>(whole32(form.ycut_order), 2);
  out.ycut_clip_iterations = std::max<std::int32_t>(whole32(form.ycut_iterations), 1);

  // At most one of the three flags becomes true; Echelle clears them all.
  s.MergeAllOrders = form.output == OutputForm::MergeAllOrders;
  s.SaveEachStrip = form.output == OutputForm::SaveEachStrip;
  s.SeparateOddEvenOrders = form.output == OutputForm::OddEvenSeparately;

  // Without centring the box is ignored, and the earlier value is written to the file again.
  if (form.centering) s.CenteringAperture = box(form.centering_aperture);

  // The keys go to the file before the centring check, so a refused centring aperture is still stored.
  {
    // Some keys stored here, such as Method, MethodOfxFit, ADU and NOISE, are not set from the
    // form; they are written with the values s already had.
    platform::Profile ini = platform::Profile::load(ini_path);
    auto i = [](std::int64_t v) { return text::integer_text(v); };
    ini.set(kMaskEditSection, "SplineDeg_L", i(out.ycut_spline_order));
    ini.set(kMaskEditSection, "MaxIt", i(out.ycut_clip_iterations));
    ini.set(kExtractionSection, "CleanCosmRaysHits", IniBoolText(s.CleanCosmRaysHits));
    ini.set(kExtractionSection, "CleanChunkSizeLimit", i(s.CleanChunkSizeLimit));
    ini.set(kExtractionSection, "Extraction_Clean_Sigma", IniNumberText(s.Extraction_Clean_Sigma));
    ini.set(kExtractionSection, "Method", s.Method);
    ini.set(kExtractionSection, "SubstBack", s.SubstBack);
    ini.set(kExtractionSection, "MethodOfxFit", s.MethodOfxFit);
    ini.set(kExtractionSection, "ThArSuborder", IniBoolText(s.ThArSuborder));
    ini.set(kExtractionSection, "GraphicOutput", IniBoolText(s.GraphicOutput));
    ini.set(kExtractionSection, "SplineDegX", IniShortNumberText(s.SplineDegX));
    ini.set(kExtractionSection, "SplineDegXMaxIter", IniShortNumberText(s.SplineDegXMaxIter));
    ini.set(kExtractionSection, "CenteringAperture", IniNumberText(s.CenteringAperture));
    ini.set(kExtractionSection, "Aperture", i(s.Aperture));
    ini.set(kExtractionSection, "ADU", IniShortNumberText(s.ADU));
    ini.set(kExtractionSection, "NOISE", IniShortNumberText(s.NOISE));
    ini.set(kExtractionSection, "SaveBackgroundImage", IniBoolText(s.SaveBackgroundImage));
    ini.set(kExtractionSection, "MethodOfyFit", s.MethodOfyFit);
    ini.set(kExtractionSection, "SearchMinByY", i(s.SearchMinByY));
    ini.set(kExtractionSection, "SearchMinByX", i(s.SearchMinByX));
    ini.set(kExtractionSection, "DistBetweenYCuts", i(s.DistBetweenYCuts));
    ini.set(kExtractionSection, "SeparateOddEvenOrders", IniBoolText(s.SeparateOddEvenOrders));
    ini.set(kExtractionSection, "VertX1", i(s.VertX1));
    ini.set(kExtractionSection, "VertX2", i(s.VertX2));
    ini.set(kExtractionSection, "Gapless", IniBoolText(s.Gapless));
    ini.set(kExtractionSection, "ClpX1", i(s.ClpX1));
    ini.set(kExtractionSection, "ClpX2", i(s.ClpX2));
    ini.set(kExtractionSection, "FlipOrders", IniBoolText(s.FlipOrders));
    if (Result saved = ini.save(); !saved && hooks.message) hooks.message(saved.message(), "");
  }

  // The limits depend on OnlySavedFlag, which was copied from the form above. naxis2 / 2 is a
  // whole number: with naxis2 = 1025 the limit is 512, so 512.5 is refused.
  if (form.centering) {
    if (s.OnlySavedFlag) {
      if (s.CenteringAperture < 1 || s.CenteringAperture > naxis2 / 2)
        return refuse("In a case of ONLY-SAVED, CenteringAperture must be in range 1 - " +
                          text::integer_text(naxis2 / 2),
                      "");
    } else if (s.CenteringAperture < 1 || s.CenteringAperture > 3) {
      return refuse("In a case of extracting all orders, CenteringAperture must be in range 1 - 3", "");
    }
  }

  // SearchOption::None matches neither line and keeps the earlier method.
  if (form.search == SearchOption::Min) s.SearchMinMethod = "MIN";
  if (form.search == SearchOption::Median) s.SearchMinMethod = "MEDIAN";

  // Comes after the last possible refusal, so the processing view is entered only for accepted
  // entries.
  if (hooks.enter_processing_view) hooks.enter_processing_view();

  s.Smoo7BeforeFindingMinOrMed = form.smooth7_before;
  s.Smoo7alongXbckg = form.smooth7_along_x;
  s.ExtractionMaskType = form.mask_type_label;

  // Runs once all fields of s are set, so the hook finds the complete settings. A failure is
  // shown, but the entries still count as accepted.
  if (hooks.save_workbench_settings) {
    if (Result saved = hooks.save_workbench_settings(); !saved && hooks.message) hooks.message(saved.message(), "");
  }
  out.accepted = true;
  return out;
}

}  // namespace telk::extraction
