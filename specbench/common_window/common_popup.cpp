#include "specbench/common_window/common_popup.hpp"

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

bool DeleteActiveDataset(CommonWindowRecord& w) {
  if (w.Mode == "FREE" || w.ListCount == 0) return false;
  int16_t k = w.ActiveDataset;
  DeleteCommonDataset(w, k);
  MarkActiveDataset(w);
  if (w.ListCount == 0) RecomputeCommonLimits(w);
  return true;
}

bool ResetActiveShiftX(CommonWindowRecord& w) {
  if (w.ListCount == 0 || w.ActiveDataset < 1) return false;
  w.dataset(w.ActiveDataset).ShiftX = 0.0;
  return true;
}

bool EditActiveHeader(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (w.ListCount == 0 || w.ActiveDataset < 1) return false;
  CommonDataset& d = w.dataset(w.ActiveDataset);
  const platform::InputAnswer a = dialogs.input("New Header:", "Edit Header", d.Header);
  if (a.cancelled || a.text.empty()) return false;
  d.Header = a.text;
  d.Saved = false;
  return true;
}

std::string ActiveDatasetClipboardText(const CommonWindowRecord& w) {
  std::string out;
  if (w.ListCount == 0 || w.ActiveDataset < 1) return out;
  const CommonDataset& d = w.dataset(w.ActiveDataset);
  const double lift = w.ShiftY * (w.ActiveDataset - 1);
  for (int32_t j = 0; j < d.PointCount; ++j) {
    out += text::format_pattern(d.XData[static_cast<std::size_t>(j)] + d.ShiftX, "0.0000");
    out += '\t';
    out += text::format_pattern(d.YData[static_cast<std::size_t>(j)] + lift, "0.0000");
    out += "\r\n";
  }
  return out;
}

}  // namespace telk::specbench
