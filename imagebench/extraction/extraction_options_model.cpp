// The logic of the "Extraction options" window: see extraction_options_model.hpp.
#include "imagebench/extraction/extraction_options_model.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/file_names.hpp"
#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

namespace telk::extraction {

namespace {

constexpr const char* kMaskEdit = "MaskEditWindow";
constexpr const char* kExtraction = "Extraction";

// Box texts go through the INI number formatter, so a value shown in the window is written the way
// the settings file writes it.
std::string number_box(double v) { return IniNumberText(v); }

// Text that settings_truth cannot read as a yes or no counts as off.
bool ini_bool(const std::string& v) { return text::settings_truth(v).value_or(false); }

// The first item of a mask file: its text up to the first comma or line end, leading blanks skipped.
std::string first_item(const std::filesystem::path& path) {
  // Binary mode leaves a carriage return in the line, so the cut below has to look for it as well.
  // A file that cannot be opened leaves the line empty and the result is an empty item.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  line = line.substr(start);
  // For "  CENTRAL,12" the two blanks are gone by now and the comma is at position 7, which gives
  // "CENTRAL". Without a comma or carriage return the search gives npos and substr takes the whole
  // line.
  const std::size_t end = line.find_first_of(",\r\n");
  return std::string(text::trim_blanks(line.substr(0, end)));
}

// Dialogs start in a folder named with its trailing "/".
std::string with_trailing_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The tests run left to right: a folder or a missing path stops at the first one. If the size
// cannot be read, file_size gives a huge number rather than 0, so the closing test of ec is what
// catches that failure.
bool empty_or_missing(const std::filesystem::path& path) {
  std::error_code ec;
  return !std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec;
}

}  // namespace

// s_ is bound through ctx_, since the parameter has already been moved from; this relies on ctx_
// being declared before s_. The settings pointer must not be null. Because s_ is a reference, a
// setter that writes to it changes the workbench's settings before Apply is pressed.
ExtractionOptionsModel::ExtractionOptionsModel(ExtractionOptionsContext context)
    : ctx_(std::move(context)), s_(*ctx_.settings) {}

// Combines two sources: keys of the INI file replace some settings, and the rest are shown as they
// stand in memory. The controls start from their defaults and the setters then rebuild the
// dependent states, so a rule between two controls lives in its setter and not here.
void ExtractionOptionsModel::load() {
  const platform::Profile ini = platform::Profile::load(ctx_.ini_path);
  auto key = [&](const char* section, const char* name) { return ini.find(section, name); };
  c_ = OptionsControls{};

  // 1.
  auto spline = key(kMaskEdit, "SplineDeg_L");
  form_.ycut_order = spline ? number_box(text::leading_number(*spline)) : "3";
  auto max_it = key(kMaskEdit, "MaxIt");
  form_.ycut_iterations = max_it ? number_box(text::leading_number(*max_it)) : "3";
  s_.referenceRule = ini.get(kMaskEdit, "referenceRule");
  form_.reference_rule = s_.referenceRule;
  auto smooth = key(kMaskEdit, "Smoo7BeforeFindingMinOrMed");
  s_.Smoo7BeforeFindingMinOrMed = smooth && ini_bool(*smooth);
  form_.smooth7_before = s_.Smoo7BeforeFindingMinOrMed;
  // 2.
  auto thar = key(kExtraction, "ThArSuborder");
  s_.ThArSuborder = thar && ini_bool(*thar);
  form_.mark_thar = s_.ThArSuborder;
  auto clean = key(kExtraction, "CleanCosmRaysHits");
  s_.CleanCosmRaysHits = clean && ini_bool(*clean);
  auto chunk = key(kExtraction, "CleanChunkSizeLimit");
  // A missing or empty key gives 200 and so does a number below 10; the cap keeps the cast within
  // 16 bits. "5" becomes 200, "40000" becomes 32767.
  double chunk_v = chunk && !chunk->empty() ? text::leading_number(*chunk) : 200;
  if (chunk_v < 10) chunk_v = 200;
  s_.CleanChunkSizeLimit = static_cast<std::int16_t>(text::round_half_even(std::min(chunk_v, 32767.0)));
  form_.chunk_size = number_box(s_.CleanChunkSizeLimit);
  auto sigma = key(kExtraction, "Extraction_Clean_Sigma");
  double sigma_v = sigma && !sigma->empty() ? text::leading_number(*sigma) : 3;
  // Unlike the chunk size, a sigma that is too small is raised to the limit and not set back to
  // the default: "1" becomes 2.5, not 3.
  if (sigma_v < 2.5) sigma_v = 2.5;
  s_.Extraction_Clean_Sigma = sigma_v;
  form_.clean_sigma = number_box(sigma_v);
  auto x_fit = key(kExtraction, "MethodOfxFit");
  s_.MethodOfxFit = x_fit && !x_fit->empty() ? *x_fit : "SPLINE3";
  auto flip = key(kExtraction, "FlipOrders");
  s_.FlipOrders = flip && ini_bool(*flip);
  set_clean(s_.CleanCosmRaysHits);
  // 3.
  auto along = key(kMaskEdit, "Smoo7alongXbckg");
  s_.Smoo7alongXbckg = along && ini_bool(*along);
  form_.smooth7_along_x = s_.Smoo7alongXbckg;
  if (auto m = key(kMaskEdit, "SearchMinMethod")) s_.SearchMinMethod = (*m == "MIN" || *m == "MEDIAN") ? *m : "MIN";
  form_.search = s_.SearchMinMethod == "MIN" ? SearchOption::Min : SearchOption::Median;
  // 4.
  if (ctx_.current_mask_path) ctx_.current_mask_path->clear();
  // The next line clears the path, so this copy is what lets the end of load() put a chosen
  // solution back.
  const std::string kept_tilt = s_.TiltSolutionPath;
  s_.TiltSolutionPath.clear();
  // 5.
  if (s_.Method == "WEIGHTED")
    set_method(MethodOption::GaussFit);
  else if (s_.Method == "OPTIMAL")
    set_method(MethodOption::Optimal);
  else
    set_method(MethodOption::Simple);
  form_.mask_type_label = "CENTRAL";
  // 6.
  if (s_.MethodOfxFit == "POLY3")
    set_x_method(XMethodOption::Hyperbola);
  else if (s_.MethodOfxFit == "SPLINE3")
    set_x_method(XMethodOption::SplineApprox);
  else if (s_.MethodOfxFit == "SPLINEINTERPOL")
    set_x_method(XMethodOption::SplineInterp);
  else
    c_.x_method = XMethodOption::None;
  c_.x_iterations_visible = true;
  // 7.
  set_process_group(false);
  form_.flip_orders = s_.FlipOrders;
  // 8.
  const std::string& y = s_.MethodOfyFit;
  if (y == "SPLINEINTERPOLATION") form_.ycut = YCutOption::SplineInterp;
  else if (y == "SPLINEINTERPOLATIONTELKSTYLE") form_.ycut = YCutOption::SplineInterpMsk;
  else if (y == "SPLINEAPPROACH") form_.ycut = YCutOption::SplineApprox;
  else if (y == "POLYLINE") form_.ycut = YCutOption::Polyline;
  else {
    // An unknown method is replaced in the settings too, so that the stored word and the button
    // shown agree.
    s_.MethodOfyFit = "POLY3";
    form_.ycut = YCutOption::Parabola;
  }
  // 9.
  form_.spline_deg_x = number_box(s_.SplineDegX);
  form_.spline_deg_x_iters = number_box(s_.SplineDegXMaxIter);
  form_.aperture = number_box(s_.Aperture);
  // 10.
  const int third1 = ctx_.naxis1 / 3, third2 = ctx_.naxis2 / 3;
  auto clamp16 = [](std::int16_t& v, int low, int high) {
    // std::clamp needs low <= high, which the max guarantees. The cast cannot overflow: high is
    // returned only when v, itself a 16-bit number, was larger.
    v = static_cast<std::int16_t>(std::clamp<int>(v, low, std::max(low, high)));
  };
  clamp16(s_.ClpX1, 0, third2);
  clamp16(s_.ClpX2, 0, third2);
  clamp16(s_.VertX1, 0, third1);
  clamp16(s_.VertX2, 0, third1);
  clamp16(s_.DistBetweenYCuts, 5, 100);
  c_.cuts_distance_text = number_box(s_.DistBetweenYCuts);
  form_.left_offset = number_box(s_.ClpX1);
  form_.right_offset = number_box(s_.ClpX2);
  form_.x1_offset = number_box(s_.VertX1);
  form_.x2_offset = number_box(s_.VertX2);
  // 11.
  set_gapless(s_.Gapless);
  form_.search_by_y = number_box(s_.SearchMinByY);
  form_.search_by_x = number_box(s_.SearchMinByX);
  // 12.
  show_adu_noise();
  set_subtract(s_.SubstBack == "YES");
  form_.save_background = s_.SaveBackgroundImage;
  form_.centering_aperture = number_box(s_.CenteringAperture);
  set_centering(s_.MaskCentering);
  // 13.
  if (s_.OnlySaved < 1) s_.OnlySaved = 1;
  c_.only_order_text = number_box(s_.OnlySaved);
  // Must come after set_gapless(): in gapless mode that call has already cleared GraphicOutput
  // through set_visualize(false), so the value read here is false and the box stays off.
  set_visualize(s_.GraphicOutput);
  set_only_order(s_.OnlySavedFlag);
  // 14.
  form_.output = OutputForm::Echelle;
  // Later tests win. With both flags set the strips are shown, and the odd/even choice below
  // overrules the two and clears their flags, so that one form of output remains.
  if (s_.MergeAllOrders) form_.output = OutputForm::MergeAllOrders;
  if (s_.SaveEachStrip) form_.output = OutputForm::SaveEachStrip;
  // A missing key leaves the value already in the settings, unlike the check boxes above that fall
  // back to off.
  if (auto odd = key(kExtraction, "SeparateOddEvenOrders")) s_.SeparateOddEvenOrders = ini_bool(*odd);
  if (s_.SeparateOddEvenOrders) {
    form_.output = OutputForm::OddEvenSeparately;
    s_.MergeAllOrders = false;
    s_.SaveEachStrip = false;
  }
  // 15.
  form_.left_clip = number_box(s_.LeftClip);
  form_.right_clip = number_box(s_.RightClip);
  c_.invert_wavelength = s_.SwapWavelengthScale;
  // What an earlier apply took over stays: the fixed mask (checked, with its path, used by the next Extract
  // instead of each image's own database) and the slit-tilt solution chosen for the batch.
  if (s_.UseFixedMask && !s_.FixedMaskPath.empty()) {
    // Step 4 emptied this path, so it has to be filled again for the fixed mask to be the current
    // one.
    if (ctx_.current_mask_path) *ctx_.current_mask_path = s_.FixedMaskPath;
    // The flags are set one by one because set_fixed_mask(true) would open the file dialog while
    // the window is still loading.
    form_.fixed_mask = true;
    c_.mask_path_visible = true;
    c_.mask_path_text = s_.FixedMaskPath;
    // The type is read from the file again only if the file still has content; otherwise the type
    // remembered in the settings is shown.
    if (!empty_or_missing(s_.FixedMaskPath)) show_mask_type(s_.FixedMaskPath);
    else if (!s_.ExtractionMaskType.empty()) form_.mask_type_label = s_.ExtractionMaskType;
  }
  if (!kept_tilt.empty()) {
    s_.TiltSolutionPath = kept_tilt;
    // Set directly for the same reason as the fixed mask: set_tilt(true) would ask for a file.
    c_.tilt_checked = true;
    c_.tilt_path_visible = true;
    c_.tilt_path_text = kept_tilt;
  }
  refresh_mask_type_labels();
}

// Extract opens only after all three pages have been shown. The first counts as shown from the
// start, so going straight to tab 3 is not enough: page 2 is still missing. A number outside 1 to
// 3 changes nothing.
void ExtractionOptionsModel::choose_tab(int tab) {
  if (tab < 1 || tab > 3) return;
  c_.tab = tab;
  c_.page_shown[static_cast<std::size_t>(tab - 1)] = true;
  c_.extract_enabled = c_.page_shown[0] && c_.page_shown[1] && c_.page_shown[2];
}

void ExtractionOptionsModel::set_subtract(bool on) {
  form_.subtract = on;
  c_.y_cuts_frame_visible = on;
  // The X frame depends on two switches. set_gapless() computes the same condition from its side,
  // so the two may be called in either order.
  c_.x_direction_frame_visible = on && !form_.gapless;
  c_.save_background_visible = on;
  c_.scattered_only_enabled = on;
}

void ExtractionOptionsModel::set_scattered_light_only(bool on) {
  form_.scattered_light_only = on;
  c_.method_frames_visible = !on;
  // Removing scattered light needs the subtraction, so it is switched on and its box locked.
  // Switching back unlocks the box but leaves the subtraction on.
  if (on) set_subtract(true);
  c_.subtract_enabled = !on;
}

void ExtractionOptionsModel::set_gapless(bool on) {
  form_.gapless = on;
  c_.x_direction_frame_visible = form_.subtract && !on;
  c_.cuts_enabled = !on;
  c_.visualize_enabled = !on;
  // Leaving gapless mode enables the visualize box again but does not bring back an earlier tick.
  if (on) set_visualize(false);
}

void ExtractionOptionsModel::set_clean(bool on) {
  form_.clean_cosmics = on;
  c_.clean_boxes_enabled = on;
}

void ExtractionOptionsModel::set_centering(bool on) {
  form_.centering = on;
  c_.centering_box_enabled = on;
}

void ExtractionOptionsModel::set_only_order(bool on) {
  form_.only_order = on;
  c_.only_order_box_enabled = on;
  s_.OnlySavedFlag = on;
}

void ExtractionOptionsModel::set_fixed_mask(bool on) {
  form_.fixed_mask = on;
  c_.mask_path_visible = on;
  // The flag is set before the dialog opens, because set_mask_name() may answer a bad file by
  // calling this method with false. That call opens nothing, so the two do not loop.
  if (on) set_mask_name();
}

void ExtractionOptionsModel::set_tilt(bool on) {
  c_.tilt_checked = on;
  c_.tilt_path_visible = on;
  if (on) {
    set_tilt_mask_name();
  } else {
    // Clearing the path in the settings also keeps the next load() from restoring the solution.
    s_.TiltSolutionPath.clear();
    c_.tilt_path_text.clear();
  }
}

void ExtractionOptionsModel::set_process_group(bool on) {
  c_.process_group = on;
  s_.ExtractionScope = on ? kScopeGroup : kScopeCurrent;
}

void ExtractionOptionsModel::set_visualize(bool on) {
  c_.visualize = on;
  s_.GraphicOutput = on;
}

void ExtractionOptionsModel::set_invert_wavelength(bool on) {
  c_.invert_wavelength = on;
  s_.SwapWavelengthScale = on;
}

void ExtractionOptionsModel::set_method(MethodOption m) {
  c_.method = m;
  // load() compares with these same words, so a new method has to be added in both places.
  s_.Method = m == MethodOption::GaussFit ? "WEIGHTED" : m == MethodOption::Optimal ? "OPTIMAL" : "SIMPLE";
}

void ExtractionOptionsModel::set_x_method(XMethodOption m) {
  c_.x_method = m;
  // None matches no branch and leaves the stored method as it is.
  if (m == XMethodOption::SplineInterp) {
    s_.MethodOfxFit = "SPLINEINTERPOL";
    c_.x_iterations_visible = false;
  } else if (m == XMethodOption::Hyperbola) {
    s_.MethodOfxFit = "POLY3";
    c_.x_iterations_visible = true;
  } else if (m == XMethodOption::SplineApprox) {
    s_.MethodOfxFit = "SPLINE3";
    c_.x_iterations_visible = true;
  }
}

void ExtractionOptionsModel::edit_aperture(const std::string& t) {
  // Rounded before the range check, with halves going to the even number: "12.5" gives 12.
  const std::int64_t v = text::round_half_even(text::leading_number(t));
  if (refused(text::OutOfRange("Aperture", static_cast<double>(v), 0, 999))) return;  // the box keeps its value
  form_.aperture = text::integer_text(v);
}

void ExtractionOptionsModel::edit_cuts_distance(const std::string& t) {
  // The inner max keeps the bounds in order when no width is known. On an image 2048 columns wide
  // "5000" becomes 2048 and "0" becomes 1.
  const double v = std::clamp(text::leading_number(t), 1.0, static_cast<double>(std::max(1, ctx_.naxis1)));
  const auto r = text::round_half_even(std::min(v, 32767.0));
  s_.DistBetweenYCuts = static_cast<std::int16_t>(r);
  c_.cuts_distance_text = text::integer_text(r);
}

void ExtractionOptionsModel::edit_only_order(const std::string& t) {
  double v = std::trunc(text::leading_number(t));
  // Low numbers are corrected silently, so only those that are too large reach the refusal: "3.9"
  // gives 3, "-2" gives 1, "40000" is refused.
  if (v <= 0) v = 1;
  if (refused(text::OutOfRange("Order to save", v, 1, 32767))) return;  // the box keeps its value
  s_.OnlySaved = static_cast<std::int16_t>(v);
  c_.only_order_text = text::integer_text(s_.OnlySaved);
}

bool ExtractionOptionsModel::refused(const std::string& refusal) {
  if (refusal.empty()) return false;
  ctx_.dialogs->message(refusal);
  return true;
}

void ExtractionOptionsModel::refresh_mask_type_labels() {
  c_.iraf_label = s_.MaskIsIraf ? " (IRAF type)" : " (TELK type)";
  c_.aperture_enabled = !s_.MaskIsIraf;
}

void ExtractionOptionsModel::click_mask_type() {
  form_.mask_type_label = form_.mask_type_label == "CENTRAL" ? "ANALIZATOR" : "CENTRAL";
  s_.ExtractionMaskType = form_.mask_type_label;
  refresh_mask_type_labels();
}

void ExtractionOptionsModel::show_adu_noise() {
  c_.adu_label = "ADU=" + text::general_text(s_.ADU, text::FloatWidth::Single);
  c_.noise_label = "NOISE=" + text::general_text(s_.NOISE, text::FloatWidth::Single);
}

void ExtractionOptionsModel::click_adu() {
  const auto a = ctx_.dialogs->input(platform::InputRequest{
      "Input ADU value", "TELK95: Extraction procedure settings...",
      text::general_text(s_.ADU, text::FloatWidth::Single)});
  const double v = a.cancelled ? 0.0 : text::leading_number(a.text);
  if (v > 0) {
    s_.ADU = static_cast<float>(v);
    show_adu_noise();
  } else {
    ctx_.dialogs->message("ADU can't be equal to or lower than zero");
  }
}

void ExtractionOptionsModel::click_noise() {
  const auto a = ctx_.dialogs->input(platform::InputRequest{
      "Input NOISE value", "TELK95: Extraction procedure settings...",
      text::general_text(s_.NOISE, text::FloatWidth::Single)});
  const double v = a.cancelled ? 0.0 : text::leading_number(a.text);
  if (v >= 0) {
    s_.NOISE = static_cast<float>(v);
    show_adu_noise();
  } else {
    ctx_.dialogs->message("ERROR: noise value must be positive");
  }
}

void ExtractionOptionsModel::click_right_clip() {
  const auto a = ctx_.dialogs->input(platform::InputRequest{
      "Enter the right limit (NAXIS1) for the extracted spectrum. (must be <=" + text::integer_text(ctx_.naxis1) +
          ")",
      "Telk95", ""});
  if (a.cancelled || !text::has_leading_number(a.text)) return;
  const double limit = text::leading_number(a.text);
  // Turns a column limit into a clip counted from the right edge, starting at 1. With 2048
  // columns, limit 2048 gives 1 and limit 2000 gives 49; limit 0 would give 2049 and is refused.
  const auto r = text::round_half_even(ctx_.naxis1 - limit + 1);
  if (r >= 1 && r <= ctx_.naxis1)
    form_.right_clip = text::integer_text(r);
  else
    refused(text::OutOfRange("The right limit", limit, 1, ctx_.naxis1));
}

void ExtractionOptionsModel::set_mask_name() {
  const std::string folder = folder_of(ctx_.image_path);
  const std::string database = join_path(folder, "database");
  platform::FileRequest rq;
  rq.title = " Set the Mask file name";
  // The "database" folder beside the image is preferred when it exists; otherwise the dialog
  // starts in the image's own folder.
  rq.folder = with_trailing_slash(platform::folder_exists(database) ? database : folder);
  rq.filter = "All Files (*.*)|*.*|Mask Files(*.msk)|*.msk";
  rq.filter_index = 1;
  const platform::FileAnswer a = ctx_.dialogs->open_file(rq);
  if (a.cancelled()) return;
  if (ctx_.current_mask_path) *ctx_.current_mask_path = a.path.string();
  if (empty_or_missing(a.path)) {
    std::error_code ec;
    // An empty file that was chosen is deleted from the disk. The error_code form keeps a path
    // that is not there from throwing.
    std::filesystem::remove(a.path, ec);
    ctx_.dialogs->message("Incorrect Mask file");
    if (ctx_.current_mask_path) ctx_.current_mask_path->clear();
    c_.mask_path_text.clear();
    c_.caption = "Set Extraction options";
    set_fixed_mask(false);
    return;
  }
  c_.mask_path_text = a.path.string();
  show_mask_type(a.path);
}

void ExtractionOptionsModel::show_mask_type(const std::filesystem::path& mask) {
  std::string item = first_item(mask);
  // The comparison is exact, capitals included. Any other first item, an empty one too, marks the
  // mask as IRAF, and the next line then replaces it, so that only the two known words reach the
  // settings.
  s_.MaskIsIraf = item != "CENTRAL" && item != "ANALIZATOR";
  if (s_.MaskIsIraf) item = "CENTRAL";
  refresh_mask_type_labels();
  form_.mask_type_label = item;
  s_.ExtractionMaskType = item;
}

void ExtractionOptionsModel::set_tilt_mask_name() {
  platform::FileRequest rq;
  rq.title = " Set the Tilt Solution file name";
  rq.folder = with_trailing_slash(s_.DefaultTiltMaskPath.empty() ? ctx_.default_path : s_.DefaultTiltMaskPath);
  rq.filter = "All Files (*.*)|*.*|Tilt Solution Files(*.tilt-fds)|*.tilt-fds";
  rq.filter_index = 2;
  const platform::FileAnswer a = ctx_.dialogs->open_file(rq);
  if (a.cancelled()) return;
  s_.TiltSolutionPath = a.path.string();
  // The folder is remembered before the file is checked, so the next dialog starts there even
  // after a refused file.
  s_.DefaultTiltMaskPath = folder_of(a.path.string());
  if (empty_or_missing(a.path)) {
    std::error_code ec;
    std::filesystem::remove(a.path, ec);
    ctx_.dialogs->message("Incorrect Tilt Solution file");
    c_.caption = "Set Extraction options";
    // Also clears the solution path that was stored a few lines above, so a refused file does not
    // stay in the settings.
    set_tilt(false);
    return;
  }
  c_.tilt_path_text = a.path.string();
}

ApplyOutcome ExtractionOptionsModel::run_apply() {
  ApplyHooks hooks;
  hooks.choose_fixed_mask = [this] { set_mask_name(); };
  // Read when it is called, so a mask picked through choose_fixed_mask during the same run is
  // seen. Without a path to read it gives an empty text.
  hooks.current_mask_path = [this] { return ctx_.current_mask_path ? *ctx_.current_mask_path : std::string(); };
  hooks.message = [this](const std::string& text, const std::string& title) {
    ctx_.dialogs->message(text, title);
  };
  hooks.enter_processing_view = [this] {
    if (ctx_.enter_extraction_mode) ctx_.enter_extraction_mode();
    c_.processing_view = true;
  };
  hooks.save_workbench_settings = ctx_.save_settings;
  return ApplyParams(form_, ctx_.naxis1, ctx_.naxis2, s_, ctx_.ini_path, hooks);
}

void ExtractionOptionsModel::apply() {
  run_apply();
  c_.closed = true;
}

// The batch runs inside this call. The closed flag is set only after it returns, so the window
// stays up as the batch's display until then; a run that was not accepted closes it at once.
void ExtractionOptionsModel::extract() {
  if (!c_.extract_enabled) return;
  const ApplyOutcome out = run_apply();
  if (out.accepted) {
    c_.apply_visible = false;
    if (ctx_.run_batch) ctx_.run_batch(out);
  }
  c_.closed = true;
}

void ExtractionOptionsModel::cancel() { c_.closed = true; }

}  // namespace telk::extraction
