// The Common window's records: `CommonDataset` (one curve), `CommonWindowRecord` (one window with its datasets,
// ranges, mode word and marks) and the family `CommonWindowRecords` (the slot table, the open count, the number
// handed to a window being created, and the ordered list of open windows' captions that the spectrum windows'
// "AddTo" menus and the Common windows' "Copy Active Dataset to ..." menus show).
//
// Dataset i of a window is Datasets[i - 1]; point j of a dataset is XData[j - 1], YData[j - 1]. Counts and
// numbers seen by the user stay 1-based, as every caller and every table of the window counts them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/spectral_frame.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct CommonDataset {
  std::string FileName;     // file the data came from, or the name given to computed data
  std::string ParentImage;  // FITS image found by ThisTXTparentImage; empty when none
  int16_t HeaderRows = 0;
  int16_t XColumn = 0;
  int16_t YColumn = 0;
  int16_t ColorCode = 0;    // 12 for the active dataset, 0 for the others
  int32_t PointCount = 0;
  std::string Header;       // the dataset's title
  double ShiftX = 0.0;      // added to every X when drawn and in the limits
  double MultCoeff = 0.0;   // X factor applied when read from a file
  bool Saved = false;       // the points are those of FileName
  std::vector<double> YData;
  std::vector<double> XData;
  fits::Medium Medium = fits::Medium::unknown;  // of wavelengths in X, as the source spectrum's header said
};

// Sentinel of XStep: no spacing known yet.
inline constexpr double kXStepUnknown = 1e300;

struct CommonWindowRecord {
  int16_t ActiveDataset = 0;   // 1-based; 0 when empty
  int16_t PreviousActive = 0;
  int16_t DatasetCount = 0;
  double ViewXMin = 0.0, ViewXMax = 0.0;
  double ViewYMax = 0.0, ViewYMin = 0.0;
  double ViewXSpan = 0.0, ViewYSpan = 0.0;
  double FullXMin = 0.0, FullXMax = 0.0;
  double FullYMax = 0.0, FullYMin = 0.0;
  double ShiftY = 0.0;         // dataset i is drawn at Y + ShiftY * (i - 1)
  int16_t ListCount = 0;
  int16_t ListCountSaved = 0;
  double XStep = kXStepUnknown;
  std::string Mode;            // "" is the plain FULL view
  std::string PreviousMode;
  int16_t ClickCount = 0;
  std::string XTitle;
  std::string Caption;
  std::string InfFile;
  int32_t RefreshLabels = -1;  // first record of the label list inside the view; -1 unknown
  double RefreshLabelsXLow = 0.0;  // the shown lower X the cached record was found for
  std::string LabelFile;
  std::string LabelListType;
  int16_t WinState = 0;
  int32_t WinLeft = 0, WinTop = 0, WinWidth = 0, WinHeight = 0;  // twips
  int16_t MarkCount = 0;
  std::vector<double> MarkX, MarkY;  // mark k is element k - 1
  double ZoomSize = 0.0;       // percent; negative while zoomed in
  std::vector<CommonDataset> Datasets;
  std::string LabelFilter;

  CommonDataset& dataset(int i) { return Datasets[static_cast<std::size_t>(i - 1)]; }
  const CommonDataset& dataset(int i) const { return Datasets[static_cast<std::size_t>(i - 1)]; }
  // The window caption: Caption & "[" & Mode & "]".
  std::string window_caption() const { return Caption + "[" + Mode + "]"; }
};

// What happens to the list of open windows' captions.
enum class CaptionChange { Created, Renamed, Closed };
struct CaptionEvent {
  CaptionChange change = CaptionChange::Created;
  int16_t slot = 0;
  std::string caption;      // the new caption (Created, Renamed) or the closed window's (Closed)
  std::string old_caption;  // Renamed only
};

class CommonWindowRecords {
 public:
  int16_t slot_count() const { return static_cast<int16_t>(records_.size()); }  // CommonWindowSlots
  int16_t open_count() const { return open_count_; }                           // OpenCommonWindows
  bool in_use(int16_t slot) const;
  CommonWindowRecord& record(int16_t slot) { return records_[static_cast<std::size_t>(slot - 1)]; }
  const CommonWindowRecord& record(int16_t slot) const { return records_[static_cast<std::size_t>(slot - 1)]; }

  // The number handed to the window being created or to the dialog being opened.
  int16_t CurrentWindowNumber = 0;

  // Takes the first free slot (or a new one), resets its whole record and marks it in use.
  int16_t take_slot();
  // Frees a slot (its record keeps its fields until the slot is taken again).
  void release_slot(int16_t slot);

  // The captions of the open windows in the order they were created (the order of the menu items built from
  // them); renaming keeps a caption's place.
  const std::vector<std::string>& captions() const { return captions_; }
  // The first open slot, in slot order, whose Caption equals `caption`; 0 when none.
  int16_t find_by_caption(const std::string& caption) const;
  // True when an open window other than `except` has exactly this caption.
  bool caption_taken(const std::string& caption, int16_t except) const;

  // Listeners of the caption list (the spectrum windows' AddTo menus, the Common windows' copy menus).
  void on_caption_change(std::function<void(const CaptionEvent&)> listener) {
    listeners_.push_back(std::move(listener));
  }
  void notify_created(int16_t slot);
  void notify_renamed(int16_t slot, const std::string& old_caption);
  void notify_closed(int16_t slot);

 private:
  void send(const CaptionEvent& e);
  // A deque: a new slot never moves the records that open windows hold references to.
  std::deque<CommonWindowRecord> records_;
  std::vector<int16_t> in_use_;  // -1 in use, 0 free
  int16_t open_count_ = 0;
  std::vector<std::string> captions_;
  std::vector<std::function<void(const CaptionEvent&)>> listeners_;
};

// CreateCommonWindow - takes a slot, resets its record, names it "NN Comm_N" (made unique with "_"), announces
// the caption and raises `open_window_count`. Returns the slot. The window itself is made by the caller.
int16_t CreateCommonWindow(CommonWindowRecords& windows, uint8_t& open_window_count);

// A Common window of a project takes the project's INF file, identification list and placement (twips; state 0
// normal, 1 minimised, 2 maximised) into its new record; the window keeps its new name (a project's caption is not
// read back) and searches its list afresh.
void TakeProjectCommonWindow(CommonWindowRecord& w, const std::string& inf_file, const std::string& label_file,
                             int16_t state, int32_t left, int32_t top, int32_t width, int32_t height);

// The default name of slot n: "03 Comm_3", "12 Comm_12".
std::string DefaultCommonCaption(int16_t slot);

// MarkActiveDataset - ColorCode 12 for the active dataset, 0 for the others; nothing on an empty list.
void MarkActiveDataset(CommonWindowRecord& w);
// RecomputeCommonLimits - the data limits (X with ShiftX at single precision, Y with the stacking) into the shown
// and the full range; spans of 0 become 1.
void RecomputeCommonLimits(CommonWindowRecord& w);
// The range part of ShowCommonFull: the shown X range becomes the full X range and both spans are recomputed.
// The caller draws the window afterwards.
void ShowCommonFullRange(CommonWindowRecord& w);
// Spans from the shown range, a span of 0 becoming 1.
void RecomputeSpans(CommonWindowRecord& w);
// DeleteCommonDataset - removes dataset k (whole records move down); k leaves as the new active dataset.
// Returns true when the window became empty.
bool DeleteCommonDataset(CommonWindowRecord& w, int16_t& k);
// SelectNearestDataset - the dataset holding the point nearest to (x, y) (X shift not applied) becomes active.
void SelectNearestDataset(CommonWindowRecord& w, double x, double y);
// RenameCommonWindow - a new caption for window n; an empty `text` asks "Enter new window Title". Returns false
// when nothing was renamed.
bool RenameCommonWindow(CommonWindowRecords& windows, int16_t n, std::string text, platform::Dialogs& dialogs);

// The points dataset d holds: its PointCount, held to the lengths of its arrays.
std::size_t DatasetPoints(const CommonDataset& d);
// AppendDataset - d joins the list as dataset ListCount + 1 (Datasets cut to ListCount first, DatasetCount :=
// ListCount) and becomes the active dataset when `make_active`. Returns its number.
int16_t AppendDataset(CommonWindowRecord& w, CommonDataset d, bool make_active);

// AppendCommonDataset - the closing sequence of every exporter: the dataset joins the list and becomes active,
// XStep is lowered to the smallest spacing of its X values and rounded to a power of ten
// (10^round_half_even(log10(XStep / 2)); 0 becomes 0.1 first), then MarkActiveDataset, RecomputeCommonLimits
// and ShowCommonFullRange. Returns the new dataset's number.
int16_t AppendCommonDataset(CommonWindowRecord& w, CommonDataset dataset);

// The power-of-ten exponent of an X resolution: round_half_even(log10(step / 2)); a step of 0 counts as 0.1.
int XStepExponent(double step);

}  // namespace telk::specbench
