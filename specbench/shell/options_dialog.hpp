// The options dialog of telk-fits ("Options"): general behaviour, the common ("White") and spectrum ("Black")
// windows, and the file associations of ".fits" (to the launcher telk, type key "TELK") and ".TAB" (to telk-fits,
// "TELK30"). Boxes take effect while typing; a real-valued box keeps an unfinished number ("2.", "1e-") as typed
// and is rewritten when editing ends. Associations change at each click of their boxes; loading refreshes one
// that is already ours, never one of another program.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "specbench/files/edition.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

// The association keys and their description.
inline constexpr const char* kFitsTypeKey = "TELK";
inline constexpr const char* kTabTypeKey = "TELK30";
inline constexpr const char* kClassicTypeKey = NamesOf(Edition::Classic).own_type_key;  // "TELK20t"
inline constexpr const char* kAssociationDescription = "TELK software data file";

// A text that is the start of a number not yet complete ("", "-", "2.", "1e", "1e-").
bool IsUnfinishedNumber(const std::string& text);

class OptionsLogic {
 public:
  enum class Box { HeaderRows, ColumnX, ColumnY, FitSigmas, LineWidth, MaskWidth, Zoom };

  // `xTitle`: the X-axis title of the common window CurrentCommonWindow; `launcher` and `program`: the programs
  // the associations name. In telk20t (Edition::Classic) the two boxes are "*.200" and "*.tab", both given to
  // `program` itself under the type key "TELK20t"; `launcher` is not used.
  OptionsLogic(SpectrumSettings& settings, std::string& xTitle, std::filesystem::path launcher,
               std::filesystem::path program, Edition edition = Edition::Telk30);

  void load();

  // telk20t has no "Mask line width (km/s)", "Dis.LSQ-fit sigmas" or "Extended Info to Clipboard " boxes; its
  // zoom width is either in per cent of the order (" Percent of Order Length") or in Angstroms.
  bool is_classic() const { return edition_ == Edition::Classic; }
  bool has_box(Box b) const { return !is_classic() || (b != Box::MaskWidth && b != Box::FitSigmas); }
  bool has_extended_clipboard() const { return !is_classic(); }

  // The text of a box (as shown).
  std::string box(Box b) const;
  // The user changed a box's text: its value takes effect; returns the text the box shows now.
  std::string type(Box b, const std::string& text);
  // Editing of a box ended: a real-valued box is rewritten with its value.
  std::string finish(Box b);

  std::string y_shift = "0", ref_marks, gen_marks, x_title_box;
  bool show_identification = false;  // "Show Identification" (not stored)
  float y_shift_value = 0.0f;        // after OK
  bool fits_box = false, tab_box = false;
  bool each_order_maximum = false;
  // The check boxes and the star-name option buttons edit these copies; OK stores them.
  bool silent_mode = false, extended_clipboard = false, hm_line = false, star_name_in_caption = false,
       continuum_always_shown = false, save_cutted_edges = false, show_rv = false;
  // telk20t: " Percent of Order Length" (true) or "Angstroms (100-windows only)" (ZoomInPercent).
  bool zoom_in_percent = true;

  // Clicks on the association boxes (the new check state).
  void click_fits_box(bool checked);
  void click_tab_box(bool checked);
  // What failed in the last association change (empty when it worked).
  const std::string& association_error() const { return association_error_; }

  // OK: every value stored (the two mark counts 2..100, mask width 2..10000 (the setting holds at most 255),
  // zoom 1..50); OptionsAccepted. telk20t stores neither the mask width nor the clipboard flag, but the zoom unit.
  void ok();
  void cancel() { accepted_ = false; }
  bool accepted() const { return accepted_; }

 private:
  std::string& text_of(Box b);
  SpectrumSettings& s_;
  std::string& x_title_;
  std::filesystem::path launcher_, program_;
  Edition edition_;
  std::string rows_, colx_, coly_, sigmas_, line_width_, mask_width_, zoom_;
  float zoom_value_ = 0.0f;
  bool accepted_ = false;
  std::string association_error_;
};

}  // namespace telk::specbench
