/*
 * Keeps the table of Common windows and does the arithmetic on each window's datasets, ranges and
 * active curve. A window gets a slot from take_slot, a unique caption from CreateCommonWindow, and
 * listeners hear of it through the notify methods, which read the caption from the record.
 * Appending a dataset updates the counts, the active number and XStep, then colours, limits and
 * full range in that order, as each step reads what the one before wrote. ListCount governs
 * appending and deleting, and DatasetCount is set equal to it after each change.
 */
#include "specbench/backend/common_records.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

// The range test comes first, so slot 0 or a number past the table answers false without reading
// the vector.
bool CommonWindowRecords::in_use(int16_t slot) const {
  return slot >= 1 && slot <= slot_count() && in_use_[static_cast<std::size_t>(slot - 1)] != 0;
}

// The lowest free number is reused before the table grows: with slots 1 and 3 open, the next
// window becomes 2.
int16_t CommonWindowRecords::take_slot() {
  int16_t n = 0;
  for (int16_t i = 1; i <= slot_count(); ++i) {
    if (!in_use(i)) {
      n = i;
      break;
    }
  }
  if (n == 0) {
    // Both containers grow together, because one slot number indexes them both; slot_count() then
    // equals the new slot's number.
    records_.emplace_back();
    in_use_.push_back(0);
    n = slot_count();
  }
  // A reused slot starts from a clean record: the closed window's mode, marks, list and ranges must not come back.
  records_[static_cast<std::size_t>(n - 1)] = CommonWindowRecord{};
  in_use_[static_cast<std::size_t>(n - 1)] = -1;
  ++open_count_;
  CurrentWindowNumber = n;
  return n;
}

void CommonWindowRecords::release_slot(int16_t slot) {
  // Releasing a slot twice must not lower the open count twice. The caption list is left alone
  // here; notify_closed removes the entry.
  if (!in_use(slot)) return;
  in_use_[static_cast<std::size_t>(slot - 1)] = 0;
  if (open_count_ > 0) --open_count_;
}

int16_t CommonWindowRecords::find_by_caption(const std::string& caption) const {
  for (int16_t i = 1; i <= slot_count(); ++i)
    if (in_use(i) && record(i).Caption == caption) return i;
  return 0;
}

bool CommonWindowRecords::caption_taken(const std::string& caption, int16_t except) const {
  for (int16_t i = 1; i <= slot_count(); ++i)
    if (i != except && in_use(i) && record(i).Caption == caption) return true;
  return false;
}

void CommonWindowRecords::send(const CaptionEvent& e) {
  for (const auto& l : listeners_) l(e);
}

void CommonWindowRecords::notify_created(int16_t slot) {
  // The record must already carry its caption. The list is updated before the event goes out, so a
  // listener that rebuilds its menu from captions() sees the new entry.
  captions_.push_back(record(slot).Caption);
  send({CaptionChange::Created, slot, record(slot).Caption, {}});
}

void CommonWindowRecords::notify_renamed(int16_t slot, const std::string& old_caption) {
  // The entry is found by its old text and overwritten in place, so the record must hold the new
  // caption by now and the caller must have kept the old one.
  for (std::string& c : captions_)
    if (c == old_caption) c = record(slot).Caption;
  send({CaptionChange::Renamed, slot, record(slot).Caption, old_caption});
}

void CommonWindowRecords::notify_closed(int16_t slot) {
  // Read from the record, so this must run before the slot is taken again, which would reset the
  // caption.
  const std::string caption = record(slot).Caption;
  captions_.erase(std::remove(captions_.begin(), captions_.end(), caption), captions_.end());
  send({CaptionChange::Closed, slot, caption, {}});
}

std::string DefaultCommonCaption(int16_t slot) {
  return text::format_pattern(slot, "00") + " Comm_" + text::integer_text(slot);
}

namespace {

// A window's caption as the uniqueness test compares it: cut before its first "[" when that stands beyond the
// second character.
std::string caption_for_compare(const std::string& caption) {
  const std::size_t p = caption.find('[');
  return (p != std::string::npos && p >= 2) ? caption.substr(0, p) : caption;
}

}  // namespace

int16_t CreateCommonWindow(CommonWindowRecords& windows, uint8_t& open_window_count) {
  const int16_t n = windows.take_slot();
  std::string name = DefaultCommonCaption(n);
  bool clash = true;
  // Each added "_" restarts the search at slot 1, since the longer name may equal a caption
  // already passed. If another window is called "03 Comm_3", new slot 3 becomes "03 Comm_3_", and
  // with that taken too, "03 Comm_3__".
  while (clash) {
    clash = false;
    for (int16_t i = 1; i <= windows.slot_count(); ++i) {
      if (i == n || !windows.in_use(i)) continue;
      if (caption_for_compare(windows.record(i).Caption) == name) {
        name += "_";
        clash = true;
        break;
      }
    }
  }
  CommonWindowRecord& w = windows.record(n);
  w.Caption = name;
  w.ShiftY = 0.0;
  w.XStep = kXStepUnknown;
  // Comes after the caption is set, because the announcement copies it from the record.
  windows.notify_created(n);
  ++open_window_count;
  return n;
}

void TakeProjectCommonWindow(CommonWindowRecord& w, const std::string& inf_file, const std::string& label_file,
                             int16_t state, int32_t left, int32_t top, int32_t width, int32_t height) {
  w.InfFile = inf_file;
  w.LabelFile = label_file;
  w.RefreshLabels = -1;
  w.WinState = state;
  w.WinLeft = left;
  w.WinTop = top;
  w.WinWidth = width;
  w.WinHeight = height;
}

void MarkActiveDataset(CommonWindowRecord& w) {
  if (w.ListCount == 0) return;
  // All colours are cleared before one is set, so a previously active dataset cannot keep 12. An
  // ActiveDataset of 0 leaves every curve at 0.
  for (int i = 1; i <= w.ListCount && i <= static_cast<int>(w.Datasets.size()); ++i) w.dataset(i).ColorCode = 0;
  if (w.ActiveDataset >= 1 && w.ActiveDataset <= static_cast<int>(w.Datasets.size()))
    w.dataset(w.ActiveDataset).ColorCode = 12;
}

void RecomputeSpans(CommonWindowRecord& w) {
  w.ViewXSpan = std::fabs(w.ViewXMax - w.ViewXMin);
  if (w.ViewXSpan == 0.0) w.ViewXSpan = 1.0;
  w.ViewYSpan = std::fabs(w.ViewYMax - w.ViewYMin);
  if (w.ViewYSpan == 0.0) w.ViewYSpan = 1.0;
}

void RecomputeCommonLimits(CommonWindowRecord& w) {
  if (w.DatasetCount == 0) {
    w.ViewXMin = 0.0;
    w.ViewXMax = 0.0;
    return;
  }
  // The extremes start inverted so that the first point replaces both ends.
  w.ViewXMin = 1e30;
  w.ViewXMax = -1e30;
  w.ViewYMax = -1e30;
  w.ViewYMin = 1e30;
  const int count = std::min<int>(w.DatasetCount, static_cast<int>(w.Datasets.size()));
  for (int i = 1; i <= count; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::size_t n = std::min<std::size_t>(d.XData.size(), d.YData.size());
    for (std::size_t j = 0; j < n && j < static_cast<std::size_t>(std::max(d.PointCount, 0)); ++j) {
      // Single precision rounds the shifted X: 5000.0001 becomes 5000, since floats near there lie
      // about 0.0005 apart.
      const double x = static_cast<float>(d.XData[j] + d.ShiftX);
      w.ViewXMin = std::min(w.ViewXMin, x);
      w.ViewXMax = std::max(w.ViewXMax, x);
      // With ShiftY 10, a value of 5 in dataset 3 counts as 25, so the limits enclose the stacked
      // curves.
      const double y = d.YData[j] + w.ShiftY * (i - 1);
      w.ViewYMax = std::max(w.ViewYMax, y);
      w.ViewYMin = std::min(w.ViewYMin, y);
    }
  }
  // A flat curve at 7 gets the range 7 to 8. This precedes the copy below, so the full Y range is
  // widened too.
  if (w.ViewYMax == w.ViewYMin) w.ViewYMax = w.ViewYMin + 1.0;
  w.FullXMin = w.ViewXMin;
  w.FullXMax = w.ViewXMax;
  w.FullYMax = w.ViewYMax;
  w.FullYMin = w.ViewYMin;
  w.ViewXSpan = std::fabs(w.ViewXMax - w.ViewXMin);
  // A single X of 5 shows 5 to 6, while FullXMax, copied earlier, stays 5 until
  // ShowCommonFullRange takes over the widened view.
  if (w.ViewXSpan == 0.0) {
    w.ViewXSpan = 1.0;
    w.ViewXMax += 1.0;
  }
  w.ViewYSpan = std::fabs(w.ViewYMax - w.ViewYMin);
  // Still needed for huge flat values: at 1e17, adding 1 is lost in rounding and the span stays 0.
  if (w.ViewYSpan == 0.0) w.ViewYSpan = 1.0;
}

// The copy runs from view to full range, so the view must hold the data limits first; after a zoom
// it would make the zoomed X range the full one.
void ShowCommonFullRange(CommonWindowRecord& w) {
  w.FullXMin = w.ViewXMin;
  w.FullXMax = w.ViewXMax;
  RecomputeSpans(w);
}

bool DeleteCommonDataset(CommonWindowRecord& w, int16_t& k) {
  if (w.ListCount == 0) return false;
  if (k < 1) k = 1;
  if (k > w.ListCount) k = w.ListCount;
  // Whole records move down, so a moved dataset keeps its own rows, columns, multiplier and parent image.
  if (k <= static_cast<int16_t>(w.Datasets.size())) w.Datasets.erase(w.Datasets.begin() + (k - 1));
  // Compared with the count before removal. Deleting 3 of 3 activates 2; deleting 1 of 3 keeps 1,
  // now the former second dataset; deleting the last one left gives 0. Colours and limits are not
  // refreshed here.
  if (k == w.ListCount) --k;
  if (k < 1 && w.ListCount > 1) k = 1;
  w.ActiveDataset = k;
  --w.ListCount;
  w.DatasetCount = w.ListCount;
  if (w.Datasets.size() > static_cast<std::size_t>(w.ListCount)) w.Datasets.resize(w.ListCount);
  return w.ListCount == 0;
}

void SelectNearestDataset(CommonWindowRecord& w, double x, double y) {
  double best = 1e300;
  const int count = std::min<int>(w.DatasetCount, static_cast<int>(w.Datasets.size()));
  for (int i = 1; i <= count; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::size_t n = std::min({d.XData.size(), d.YData.size(), static_cast<std::size_t>(std::max(0, d.PointCount))});
    for (std::size_t j = 0; j < n; ++j) {
      const double dy = y - (d.YData[j] + w.ShiftY * (i - 1));
      const double dx = x - d.XData[j];
      // Distance is in plain data units, so an X offset of 5 counts as much as a Y offset of 5. On
      // a tie the earlier dataset wins, and with no points the active one stays.
      const double dist = std::sqrt(dy * dy + dx * dx);
      if (dist < best) {
        best = dist;
        w.ActiveDataset = static_cast<int16_t>(i);
      }
    }
  }
}

bool RenameCommonWindow(CommonWindowRecords& windows, int16_t n, std::string name, platform::Dialogs& dialogs) {
  CommonWindowRecord& w = windows.record(n);
  if (name.empty()) {
    platform::InputAnswer a = dialogs.input("Enter new window Title", "Rename", w.Caption);
    if (a.cancelled || a.text.empty()) return false;
    name = a.text;
  }
  while (windows.caption_taken(name, n)) name += "_";
  // Saved before the overwrite, because notify_renamed finds the list entry by this text.
  const std::string old = w.Caption;
  w.Caption = name;
  windows.notify_renamed(n, old);
  return true;
}

// A step of 0.05 gives log10(0.025) = -1.6, so -2; 0.07 gives -1.46, so -1.
int XStepExponent(double step) {
  if (step == 0.0) step = 0.1;
  return static_cast<int>(text::round_half_even(std::log10(step / 2.0)));
}

std::size_t DatasetPoints(const CommonDataset& d) {
  // A negative PointCount is raised to 0 before the cast, which would otherwise make it a huge
  // unsigned number.
  return std::min({d.XData.size(), d.YData.size(), static_cast<std::size_t>(std::max(0, d.PointCount))});
}

int16_t AppendDataset(CommonWindowRecord& w, CommonDataset d, bool make_active) {
  // Brings the vector to exactly ListCount entries, so the pushed dataset lands at number
  // ListCount + 1. XStep, colours and limits are not updated here.
  w.Datasets.resize(static_cast<std::size_t>(w.ListCount));
  w.Datasets.push_back(std::move(d));
  ++w.ListCount;
  w.DatasetCount = w.ListCount;
  if (make_active) w.ActiveDataset = w.ListCount;
  return w.ListCount;
}

int16_t AppendCommonDataset(CommonWindowRecord& w, CommonDataset dataset) {
  // The caller's PointCount is replaced by the shorter array's length. Points start at element 0
  // here, unlike the 1-based arrays of CommonDatasetEntry.
  dataset.PointCount = static_cast<int32_t>(std::min(dataset.XData.size(), dataset.YData.size()));
  dataset.XData.resize(static_cast<std::size_t>(dataset.PointCount));
  dataset.YData.resize(static_cast<std::size_t>(dataset.PointCount));
  // Starting from the window's own XStep means wider spacing cannot raise it: with 0.01 stored, a
  // dataset spaced 0.5 leaves 0.01.
  double step = w.XStep;
  for (std::size_t k = 1; k < dataset.XData.size(); ++k)
    step = std::min(step, std::fabs(dataset.XData[k] - dataset.XData[k - 1]));
  w.XStep = std::pow(10.0, XStepExponent(step));
  w.Datasets.resize(static_cast<std::size_t>(w.ListCount));
  w.Datasets.push_back(std::move(dataset));
  ++w.ListCount;
  w.DatasetCount = w.ListCount;
  w.ActiveDataset = w.ListCount;
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  ShowCommonFullRange(w);
  return w.ActiveDataset;
}

}  // namespace telk::specbench
