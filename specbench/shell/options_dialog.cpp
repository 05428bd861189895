/*
 * Moves values between the option boxes and the shared settings. load() fills the boxes, type()
 * takes each change of a box's text, finish() rewrites a real-valued box when editing ends, and
 * ok() stores the check boxes, the title, the mark counts and the zoom. A typed box other than the
 * zoom writes its setting at once, so that value stays even when ok() is never called.
 */
#include "specbench/shell/options_dialog.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/file_associations.hpp"

namespace telk::specbench {

namespace {

std::string trimmed_number(double v) { return std::string(text::trim_blanks(text::general_text(v))); }

double leading(const std::string& t) { return text::leading_number(t); }

}  // namespace

bool IsUnfinishedNumber(const std::string& text) {
  // The whole text must be: white space, a sign, digits, a point, digits, then an exponent mark with its sign
  // and digits, each part optional (scanned, never matched by a pattern on typed text).
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < n && digit(text[i])) ++i;
  if (i < n && text[i] == '.') ++i;
  while (i < n && digit(text[i])) ++i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && digit(text[i])) ++i;
  }
  // Each step above takes one optional part, so the text has the right form only when the scan
  // reached its end. "1e-" is used up and ends in a sign, so it is unfinished; "2.5" is used up
  // but ends in a digit, so it is complete; "2x" stops at the x.
  if (i != n) return false;
  const std::string t(text::trim_blanks(text));
  // A blank text counts as the start of a number, and this return also keeps back() off an empty
  // string.
  if (t.empty()) return true;
  const char last = t.back();
  return last == '.' || last == 'e' || last == 'E' || last == '+' || last == '-';
}

// The settings and the title are held by reference, so both must outlive this object.
OptionsLogic::OptionsLogic(SpectrumSettings& settings, std::string& xTitle, std::filesystem::path launcher,
                           std::filesystem::path program, Edition edition)
    : s_(settings), x_title_(xTitle), launcher_(std::move(launcher)), program_(std::move(program)), edition_(edition) {}

std::string& OptionsLogic::text_of(Box b) {
  switch (b) {
    case Box::HeaderRows: return rows_;
    case Box::ColumnX: return colx_;
    case Box::ColumnY: return coly_;
    case Box::FitSigmas: return sigmas_;
    case Box::LineWidth: return line_width_;
    case Box::MaskWidth: return mask_width_;
    case Box::Zoom: return zoom_;
  }
  return rows_;
}

std::string OptionsLogic::box(Box b) const { return const_cast<OptionsLogic*>(this)->text_of(b); }

// The settings pass through type(), so its limits apply on loading too and are written back: a
// stored LineWidth of 1 becomes 3 both in the box and in the settings.
void OptionsLogic::load() {
  type(Box::HeaderRows, trimmed_number(s_.HeaderRows));
  type(Box::ColumnX, trimmed_number(s_.Column_X_No));
  type(Box::ColumnY, trimmed_number(s_.Column_Y_No));
  type(Box::LineWidth, trimmed_number(s_.LineWidth));
  if (has_box(Box::FitSigmas)) type(Box::FitSigmas, text::general_text(s_.LSQsigmas, text::FloatWidth::Single));
  if (has_box(Box::MaskWidth)) type(Box::MaskWidth, trimmed_number(s_.LineMaskWidthKMS));
  ref_marks = trimmed_number(s_.REFSPECcontmarks);
  gen_marks = trimmed_number(s_.GenerateContmarks);
  // An association found in place is ours: it is written again with this program's folder.
  const bool classic = edition_ == Edition::Classic;
  fits_box = classic ? platform::is_associated(".200", kClassicTypeKey) : platform::is_associated(".fits", kFitsTypeKey);
  tab_box = platform::is_associated(".tab", classic ? kClassicTypeKey : kTabTypeKey);
  // Only a found association is passed on, because a click with false would call deassociate() for
  // the extension.
  if (fits_box) click_fits_box(true);
  if (tab_box) click_tab_box(true);
  silent_mode = s_.SilentMode;
  extended_clipboard = s_.ExtendedClipboard;
  hm_line = s_.HMline;
  star_name_in_caption = s_.StarNameInCaption;
  continuum_always_shown = s_.ContinuumAlwaysShown;
  save_cutted_edges = s_.SaveCuttedEdges;
  show_rv = s_.ShowRV;
  zoom_in_percent = s_.ZoomInPercent;
  each_order_maximum = s_.NormalizationMethod == "ORDER";
  s_.ZoomPercent = std::fabs(s_.ZoomPercent);
  type(Box::Zoom, text::general_text(s_.ZoomPercent));
  // The default goes into the caller's own string, not just into the box.
  if (x_title_.empty()) x_title_ = "Wavelength (A)";
  x_title_box = x_title_;
}

std::string OptionsLogic::type(Box b, const std::string& t) {
  std::string& shown = text_of(b);
  if (!has_box(b)) return shown;
  const double v = leading(t);
  switch (b) {
    case Box::HeaderRows:
    case Box::ColumnX:
    case Box::ColumnY: {
      // Limited before the cast to int16_t, which would otherwise wrap: 40000 is stored as 32767,
      // not as -25536.
      const int64_t w = std::clamp<int64_t>(text::round_half_even(v), -32768, 32767);
      (b == Box::HeaderRows ? s_.HeaderRows : b == Box::ColumnX ? s_.Column_X_No : s_.Column_Y_No) =
          static_cast<int16_t>(w);
      shown = trimmed_number(v);
      break;
    }
    case Box::FitSigmas: {
      const double c = std::clamp(v, 1.0, 10.0);
      s_.LSQsigmas = static_cast<float>(c);
      // The typed text survives only when the limits left its value alone. "2." stays so that
      // decimals can follow, while "12." is cut to 10 and the box shows the new number.
      shown = IsUnfinishedNumber(t) && c == v ? t : trimmed_number(c);
      break;
    }
    case Box::LineWidth: {
      const double c = std::clamp(v, 3.0, 51.0);
      s_.LineWidth = static_cast<uint8_t>(text::round_half_even(c));
      shown = trimmed_number(c);
      break;
    }
    case Box::MaskWidth: {
      const double c = std::clamp(v, 2.0, 10000.0);
      s_.LineMaskWidthKMS = static_cast<int32_t>(text::round_half_even(c));
      shown = trimmed_number(c);
      break;
    }
    case Box::Zoom: {
      // The zoom is kept here without limits and the setting is left untouched; ok() reads the
      // box's text again and applies the range.
      zoom_value_ = static_cast<float>(v);
      shown = IsUnfinishedNumber(t) ? t : text::general_text(zoom_value_, text::FloatWidth::Single);
      break;
    }
  }
  return shown;
}

std::string OptionsLogic::finish(Box b) {
  std::string& shown = text_of(b);
  // The text is rebuilt from the stored value, so an unfinished "2." becomes "2".
  if (b == Box::FitSigmas) shown = trimmed_number(s_.LSQsigmas);
  if (b == Box::Zoom) shown = text::general_text(zoom_value_, text::FloatWidth::Single);
  return shown;
}

void OptionsLogic::click_fits_box(bool checked) {
  fits_box = checked;
  // telk20t's first box is "*.200", opened by telk20t itself.
  const bool classic = edition_ == Edition::Classic;
  const char* extension = classic ? ".200" : ".fits";
  const Result r = checked ? platform::associate(extension, classic ? kClassicTypeKey : kFitsTypeKey,
                                                 kAssociationDescription, classic ? program_ : launcher_)
                           : platform::deassociate(extension);
  association_error_ = r ? std::string() : r.message();
}

void OptionsLogic::click_tab_box(bool checked) {
  tab_box = checked;
  const char* key = edition_ == Edition::Classic ? kClassicTypeKey : kTabTypeKey;
  const Result r = checked ? platform::associate(".TAB", key, kAssociationDescription, program_)
                           : platform::deassociate(".TAB");
  association_error_ = r ? std::string() : r.message();
}

void OptionsLogic::ok() {
  y_shift_value = static_cast<float>(leading(y_shift));
  s_.SilentMode = silent_mode;
  if (has_extended_clipboard()) s_.ExtendedClipboard = extended_clipboard;
  if (is_classic()) s_.ZoomInPercent = zoom_in_percent;
  s_.HMline = hm_line;
  s_.StarNameInCaption = star_name_in_caption;
  s_.ContinuumAlwaysShown = continuum_always_shown;
  s_.SaveCuttedEdges = save_cutted_edges;
  s_.ShowRV = show_rv;
  // Any method other than "ORDER" loads as an unchecked box and is therefore stored as "WHOLE".
  s_.NormalizationMethod = each_order_maximum ? "ORDER" : "WHOLE";
  x_title_ = x_title_box;
  s_.CommonXTitle = x_title_box;
  accepted_ = true;
  s_.REFSPECcontmarks = static_cast<int16_t>(text::round_half_even(std::clamp(leading(ref_marks), 2.0, 100.0)));
  s_.GenerateContmarks = static_cast<int16_t>(text::round_half_even(std::clamp(leading(gen_marks), 2.0, 100.0)));
  if (has_box(Box::MaskWidth))
    s_.LineMaskWidthKMS =
        static_cast<int32_t>(text::round_half_even(std::clamp(leading(mask_width_), 2.0, 10000.0)));
  // The inner cast rounds to single precision before the range is applied, so the stored double
  // holds a value that a float can hold; 0.5 becomes 1 and 80 becomes 50.
  s_.ZoomPercent = std::clamp(static_cast<double>(static_cast<float>(leading(zoom_))), 1.0, 50.0);
}

}  // namespace telk::specbench
