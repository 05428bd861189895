/*
 * Changes, copies and reads out datasets held in window records, leaving the redraw to the caller.
 * Dataset numbers are 1-based, and the shifts are kept apart from the stored points, so the
 * clipboard text has to add them. CopyActiveDatasetTo asks all its questions before it touches
 * either window, so a refusal leaves both as they were; when it moves a dataset, it ends by using
 * DeleteActiveDataset on the source.
 */
#include "specbench/common_window/common_popup.hpp"

#include <algorithm>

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
  // Cancelling and confirming an empty box both keep the old header, so a header can't be blanked
  // this way.
  if (a.cancelled || a.text.empty()) return false;
  d.Header = a.text;
  d.Saved = false;
  return true;
}

std::string ActiveDatasetClipboardText(const CommonWindowRecord& w) {
  std::string out;
  if (w.ListCount == 0 || w.ActiveDataset < 1) return out;
  const CommonDataset& d = w.dataset(w.ActiveDataset);
  // The first dataset is not lifted; with ShiftY = 0.5 the third one is raised by 1.0.
  const double lift = w.ShiftY * (w.ActiveDataset - 1);
  // PointCount is trusted here: it must not exceed the length of XData or YData.
  for (int32_t j = 0; j < d.PointCount; ++j) {
    out += text::format_pattern(d.XData[static_cast<std::size_t>(j)] + d.ShiftX, "0.0000");
    out += '\t';
    out += text::format_pattern(d.YData[static_cast<std::size_t>(j)] + lift, "0.0000");
    out += "\r\n";
  }
  return out;
}

std::vector<std::pair<double, double>> GeneratedMarks(const CommonWindowRecord& w) {
  std::vector<std::pair<double, double>> marks;
  for (int i = 1; i <= w.DatasetCount && i <= w.ListCount; ++i) {
    const CommonDataset& d = w.dataset(i);
    // The outer fifths are left out: 10 points search 2 to 8. A single point gives 1 to 1, and no
    // points give the empty range 1 to 0.
    const int64_t first = std::max<int64_t>(1, text::round_half_even(0.2 * d.PointCount));
    const int64_t last = std::min<int64_t>(d.PointCount, text::round_half_even(0.8 * d.PointCount));
    float best = -1.0f;
    int64_t at = 0;
    for (int64_t j = first; j <= last; ++j) {
      const float y = static_cast<float>(d.YData[static_cast<std::size_t>(j - 1)]);
      // The strict comparison keeps the first of equal maxima and never accepts a NaN; if nothing
      // passes, at stays 0 and the dataset yields no mark.
      if (y > best) {
        best = y;
        at = j;
      }
    }
    if (at > 0)
      marks.emplace_back(d.XData[static_cast<std::size_t>(at - 1)] + d.ShiftX, d.YData[static_cast<std::size_t>(at - 1)]);
  }
  return marks;
}

int16_t CopyActiveDatasetTo(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
                            bool shift_held, platform::Dialogs& dialogs) {
  const int16_t t = windows.find_by_caption(target_caption);
  CommonWindowRecord& S = windows.record(source);
  // Refusing the source as its own target also keeps the reference A valid, because the later
  // changes to the target's list can't move it.
  if (t == 0 || t == source || S.ListCount == 0 || S.ActiveDataset < 1) return 0;
  const CommonDataset& A = S.dataset(S.ActiveDataset);
  enum class Scale { None, Velocity, Angstrom } scale = Scale::None;
  double lab = 0.0;
  if (shift_held) {
    const platform::Answer a = dialogs.message(
        "Copy with wavelength scale conversion?\r\n YES - to Radial Velocity scale \r\n NO - to Angstroms scale "
        "\r\n CANCEL - no conversion needed",
        "WARNING!", platform::MessageButtons::YesNoCancel);
    // CANCEL leaves the scale at None and does not stop the command: the dataset is still moved,
    // unconverted.
    if (a == platform::Answer::Yes) scale = Scale::Velocity;
    if (a == platform::Answer::No) scale = Scale::Angstrom;
    if (scale != Scale::None) {
      lab = text::leading_number(dialogs.input("Input Lab. Wavelength", "Wavelength conversion...", "0.0").text);
    }
  }
  const double x1 = A.PointCount > 0 ? A.XData.front() : 0.0;
  auto sure = [&dialogs](const char* question) {
    return dialogs.message(question, "Warning!", platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) ==
           platform::Answer::Yes;
  };
  // The first stored X decides whether to ask: below 800 before a velocity conversion, above 800
  // before one to Angstroms. Exactly 800 asks neither, and a dataset without points counts as 0.
  if (scale == Scale::Velocity && x1 < 800 && !sure("Convert to RV (km/s) - ARE YOU SURE?")) return 0;
  if (scale == Scale::Angstrom && x1 > 800 && !sure("Convert to Angstroms - ARE YOU SURE?")) return 0;
  // Either conversion about a laboratory wavelength of 0 is meaningless (infinite velocities, all wavelengths 0).
  if (scale != Scale::None && lab == 0.0) {
    dialogs.message("The laboratory wavelength can't be 0: nothing is copied.");
    return 0;
  }

  constexpr double c = 299792.458;
  CommonDataset D;
  D.PointCount = A.PointCount;
  D.Header = A.Header;
  D.FileName = A.FileName;
  D.HeaderRows = A.HeaderRows;
  D.XColumn = A.XColumn;
  D.YColumn = A.YColumn;
  D.MultCoeff = A.MultCoeff;
  D.ShiftX = 0.0;
  D.Saved = false;
  D.YData = A.YData;
  D.XData.resize(A.XData.size());
  for (std::size_t i = 0; i < A.XData.size(); ++i) {
    const double x = A.XData[i];
    // With lab = 5000, a shifted X of 5010 becomes 299792.458 * 10 / 5000 = 599.58 km/s, and the
    // other branch turns that back into 5010. Both include the shift, so the copy's ShiftX of 0
    // keeps it from being applied twice.
    D.XData[i] = scale == Scale::Velocity   ? c * ((x + A.ShiftX) - lab) / lab
                 : scale == Scale::Angstrom ? lab + (x + A.ShiftX) * lab / c
                                            : x;
  }
  CommonWindowRecord& T = windows.record(t);
  // Cutting the list to ListCount drops any spare entries, so the new dataset lands exactly at
  // number ListCount + 1.
  T.Datasets.resize(static_cast<std::size_t>(T.ListCount));
  T.Datasets.push_back(std::move(D));
  T.ListCount = static_cast<int16_t>(T.ListCount + 1);
  T.DatasetCount = T.ListCount;
  T.XStep = S.XStep;
  T.ActiveDataset = T.ListCount;
  T.XTitle = S.XTitle;
  if (shift_held) {
    // Deletion waits until the points, XStep and XTitle have been taken from the source. In mode
    // "FREE" it is refused, so the source then keeps its dataset.
    DeleteActiveDataset(S);
    MarkActiveDataset(S);
    ShowCommonFullRange(S);
  }
  MarkActiveDataset(T);
  if (T.ListCount == 1) RecomputeCommonLimits(T);
  ShowCommonFullRange(T);
  return t;
}

}  // namespace telk::specbench
