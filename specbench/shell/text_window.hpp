// The text window of telk-fits (frmText, caption "Text form"): the pane where measurements, masks and CCF chunk
// lists are written and edited. It saves and opens files by the kind its caption names, sorts its lines by their
// first number, and asks before unsaved text is lost. A Save that is cancelled or fails never loses the text: the
// window stays open with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/shell/stored_placement.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kMeasurementCaption = "S/N, EW, etc...";

// The file dialog that Save (or Open) offers for a caption: filter, title, folder and proposed name.
struct TextFileDialogChoice {
  std::string filter;
  std::string title;
  std::filesystem::path folder;
  std::string name;
};
// telk20t (Edition::Classic) saves only polarimetric and Takeda-type masks and text files, and opens only
// polarimetric masks and text files.
TextFileDialogChoice TextSaveChoice(const std::string& caption, Edition edition = Edition::Telk30);
TextFileDialogChoice TextOpenChoice(const std::string& caption, Edition edition = Edition::Telk30);

// "Sort by first column": blank lines dropped; lines whose first field is not a number kept first, in their
// order; the others sorted ascending by that number (a gap sort that never swaps equal keys) with every line
// whose key equals the key of the line written before it dropped (the first comparison is with 0).
std::string SortLinesByFirstColumn(const std::string& text);

// The gap sort of the window: keys ascending, `moved` follows its key.
void GapSort(std::vector<float>& keys, std::vector<float>& moved);

enum class WindowState { Normal, Minimized, Maximized };

using TextPlacement = StoredPlacement;

class TextWindowLogic {
 public:
  TextWindowLogic(platform::Dialogs& dialogs, SpectrumSlots* records, int16_t openerSlot);

  // Loading: the placement from [Windowing] "txTop", "txHeight", "txLeft", "txWidth"; TextWindowSaved true.
  TextPlacement load(const platform::Profile& ini);

  std::string caption = "Text form";
  // telk20t's window has no "Sort by first column" and smaller Save and Open lists.
  Edition edition = Edition::Telk30;
  const std::string& text() const { return text_; }
  // Any change of the text, by the user or by a program part, marks it unsaved.
  void set_text(const std::string& text);
  void append(const std::string& text);
  bool saved() const { return saved_; }   // TextWindowSaved
  void mark_saved(bool saved) { saved_ = saved; }
  bool always_on_top = true;

  // "Save": true when the text was written (the saved flag set). Cancel gives false silently; a failed write
  // says so.
  bool save();
  // "Open": replaces the text from a file (a CCF chunk mask fills the opener's chunk list as well).
  void open();
  void clear_all() { set_text(""); }
  void sort_by_first_column() { set_text(SortLinesByFirstColumn(text_)); }
  // Closing by "Close", the close box or the program's end: true when the window may close. An unsaved text
  // (not the measurement report) asks "Save the text ?"; Yes runs Save, and a Save that is cancelled or fails
  // keeps the window open with its text.
  bool query_close();
  // After closing: the placement goes to the settings when the window had its normal size.
  void store_placement(platform::Profile& ini, WindowState state, double top, double height, double left,
                       double width) const;

 private:
  void open_ccf_mask(const std::filesystem::path& path);
  platform::Dialogs& dialogs_;
  SpectrumSlots* records_;
  int16_t opener_;
  std::string text_;
  bool saved_ = true;
};

}  // namespace telk::specbench
