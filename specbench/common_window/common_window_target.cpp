/*
 * Turns an exported entry into a dataset of the window's record and keeps the window's menus in
 * step. The target holds only a reference and a pointer, so the record and the menus must outlive
 * it.
 */
#include "specbench/common_window/common_window_target.hpp"

#include <algorithm>

namespace telk::specbench {

void CommonWindowRecordTarget::AppendCommonDataset(const CommonDatasetEntry& entry) {
  CommonDataset d;
  const auto n = static_cast<std::size_t>(std::max<int32_t>(entry.PointCount, 0));
  // Element 0 of the entry's arrays is unused. PointCount 5 with 6 X values and 4 Y values gives
  // 3, and elements 1 to 3 are copied; with 0, both ranges are empty.
  const std::size_t have = std::min({n, entry.XValues.size() > 0 ? entry.XValues.size() - 1 : 0,
                                     entry.YValues.size() > 0 ? entry.YValues.size() - 1 : 0});
  d.XData.assign(entry.XValues.begin() + (have ? 1 : 0), entry.XValues.begin() + (have ? 1 + have : 0));
  d.YData.assign(entry.YValues.begin() + (have ? 1 : 0), entry.YValues.begin() + (have ? 1 + have : 0));
  d.Header = entry.Caption;
  d.FileName = entry.FileName;
  d.HeaderRows = entry.HeaderRows;
  d.XColumn = entry.XColumn;
  d.YColumn = entry.YColumn;
  d.ShiftX = entry.XShift;
  d.MultCoeff = entry.YFactor;
  d.Saved = entry.SavedToFile != 0;
  d.Medium = entry.Medium;
  // The qualified name selects the free function; unqualified, it would find this member.
  specbench::AppendCommonDataset(w_, std::move(d));
}

void CommonWindowRecordTarget::ShowShiftMenus() {
  if (!menus_) return;
  menus_->Full = menus_->Free = menus_->ShiftX = menus_->ShiftYmain = true;
}

void CommonWindowRecordTarget::MarkAndRecompute() {
  MarkActiveDataset(w_);
  RecomputeCommonLimits(w_);
}

}  // namespace telk::specbench
