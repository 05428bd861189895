/*
 * Runs the commands of a Common window on the dataset list, shown X range and marks kept in one
 * CommonWindowRecord. Datasets are numbered from 1, so 0 stands for none. The two spline commands
 * ask for a step, let RebinBySpline4 compute the grid, wrap it with rebinned(), append the result
 * and only then store the step and recompute the limits. Centres of mass are taken over the shown
 * range and feed the alignment. Both deletions with files meet in DeleteActiveAndMarkBad, which
 * moves the files first and touches the list last.
 */
#include "specbench/common_window/dataset_commands.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/ccf_engine.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/common_window/common_interaction.hpp"
#include "specbench/common_window/common_popup.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {

namespace {

// The step question of the rebinning commands: a positive answer, else XStep.
double ask_step(const CommonWindowRecord& w, const std::string& preset, platform::Dialogs& dialogs) {
  // The preset is only what the box proposes. An answer that is empty, zero, negative or not a
  // number falls back to XStep, even when the preset was "1" as in ApproachCommand.
  const platform::InputAnswer a = dialogs.input("Enter Wavelength Step (in Angstroms)", "Telk30", preset);
  const double v = text::leading_number(a.text);
  return !a.text.empty() && v > 0.0 ? v : w.XStep;
}

// ShiftX is left to the caller: RebinActiveDataset copies the source's shift, ApproachCommand sets
// 0.
CommonDataset rebinned(const CommonDataset& source, const SplineRebin& r, double step) {
  CommonDataset d;
  d.PointCount = r.count;
  // Each X is computed from its index instead of adding the step repeatedly, so rounding errors do
  // not pile up: start 4000, step 0.5, i = 3 gives 4001.5.
  for (int32_t i = 0; i < r.count; ++i) d.XData.push_back(r.start + step * i);
  d.YData = r.values;
  d.Header = source.Header + "ReBin" + text::general_text(step);
  d.FileName = d.Header;
  d.MultCoeff = 1.0;
  d.HeaderRows = source.HeaderRows;
  d.XColumn = source.XColumn;
  d.YColumn = source.YColumn;
  d.Saved = false;
  return d;
}


}  // namespace

int16_t RebinActiveDataset(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (w.Mode == "FREE") return 0;
  if (!has_active_dataset(w)) {
    dialogs.message("Nothing to do :)");
    return 0;
  }
  const double s = ask_step(w, text::general_text(w.XStep), dialogs);
  // This refers into the dataset list, so the new dataset must be complete, shift included, before
  // AppendDataset changes that list.
  const CommonDataset& a = w.dataset(w.ActiveDataset);
  const std::size_t n = DatasetPoints(a);
  // Under two points the spline is not called at all; the empty result then takes the same refusal
  // as a grid without points.
  const SplineRebin r = n >= 2 ? RebinBySpline4(std::span<const double>(a.XData.data(), n),
                                                std::span<const double>(a.YData.data(), n), 0.0, s, 0.0)
                               : SplineRebin{};
  if (r.count < 1) {
    dialogs.message("The active dataset cannot be rebinned: it needs at least 2 points with rising X.");
    return 0;
  }
  CommonDataset d = rebinned(a, r, s);
  d.ShiftX = a.ShiftX;
  AppendDataset(w, std::move(d), false);
  // Stored only after success: the accepted step is the preset of the next rebinning, while a
  // refused one leaves the old step in place.
  w.XStep = s;
  RecomputeCommonLimits(w);
  return w.ListCount;
}

bool ApproachCommand(CommonWindowRecord& w, platform::Dialogs& dialogs,
                     const std::function<void(const SplineRebin&, double step)>& draw) {
  if (w.MarkCount <= 2) {
    dialogs.message("Too few marks for approaching");
    return false;
  }
  const auto count = static_cast<std::size_t>(w.MarkCount);
  // One slot more than there are marks, because the sort works on elements 1 to count: mark k sits
  // at k + 1 and slot 0 is unused. The Y values travel with their X keys.
  std::vector<double> keys(count + 1, 0.0), carried(count + 1, 0.0);
  for (std::size_t k = 0; k < count; ++k) {
    keys[k + 1] = w.MarkX[k];
    carried[k + 1] = w.MarkY[k];
  }
  QuickSortPairsDouble(static_cast<int32_t>(count), keys, carried);
  // The sorted order goes back into the window and stays there, whatever the user answers below.
  for (std::size_t k = 0; k < count; ++k) {
    w.MarkX[k] = keys[k + 1];
    w.MarkY[k] = carried[k + 1];
  }
  const double s = ask_step(w, "1", dialogs);
  const std::vector<double> xs(keys.begin() + 1, keys.end()), ys(carried.begin() + 1, carried.end());
  const SplineRebin r = RebinBySpline4(xs, ys, w.ViewXMin, s, w.ViewXMax);
  if (r.count < 1) {
    // Marks on one X (or a step that leaves no grid point) carry no spline.
    dialogs.message("No curve through these marks: they need at least 2 different X values.");
    return false;
  }
  // Drawing comes before the question so that the user can judge the curve; an empty `draw` is
  // allowed.
  if (draw) draw(r, s);
  if (dialogs.message("Are you satisfied with curve fit?", "Telk30: Curve Fit", platform::MessageButtons::YesNo) !=
      platform::Answer::Yes)
    return false;
  // The conditional yields a copy, which the const reference keeps alive, so later changes of the
  // list do not reach it. Without an active dataset the default one supplies an empty Header, and
  // the curve is named just "ReBin" and the step.
  const CommonDataset& a = has_active_dataset(w) ? w.dataset(w.ActiveDataset) : CommonDataset{};
  CommonDataset d = rebinned(a, r, s);
  d.ShiftX = 0.0;
  AppendDataset(w, std::move(d), false);
  w.XStep = s;
  // The appended curve is the last of the list, so its number is ListCount. It must be set before
  // MarkActiveDataset, which works on the window record.
  w.ActiveDataset = w.ListCount;
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return true;
}

// Two passes: the first finds the greatest Y in the shown range, the second weights each X by its
// depth below it. Y of 1, 0.5 and 0.75 at X 10, 11 and 12 give weights 0, 0.5 and 0.25, so the
// centre is 8.5 / 0.75 = 11.33. ShiftX plays no part.
double GravCenterABScurrentView(const CommonWindowRecord& w, int16_t k) {
  const CommonDataset& d = w.dataset(k);
  const std::size_t n = DatasetPoints(d);
  double b = -1e30;
  for (std::size_t i = 0; i < n; ++i)
    if (d.XData[i] >= w.ViewXMin && d.XData[i] <= w.ViewXMax) b = std::max(b, d.YData[i]);
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    if (d.XData[i] >= w.ViewXMin && d.XData[i] <= w.ViewXMax) {
      num += std::fabs(b - d.YData[i]) * d.XData[i];
      den += std::fabs(b - d.YData[i]);
    }
  // The weight sum is zero when no point is shown or all shown Y are equal; the result is then 0
  // instead of a division by zero.
  return num / (den == 0.0 ? 1.0 : den);
}

bool AlignAllDatasets(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (w.ListCount <= 1) {
    dialogs.message("Thre is nothing to align...");
    return false;
  }
  if (w.Mode == "FREE") return false;
  const double c1 = GravCenterABScurrentView(w, 1);
  // The shift is replaced, not added to, and the centres come from the stored X, so a second run
  // in the same range gives the same shifts. Centres 5000.2 and 5000.5 give -0.3. Dataset 1 keeps
  // the shift it has.
  for (int16_t i = 2; i <= w.DatasetCount; ++i) w.dataset(i).ShiftX = c1 - GravCenterABScurrentView(w, i);
  return true;
}

std::string ActiveDatasetInfoText(const CommonWindowRecord& w) {
  if (!has_active_dataset(w)) return {};
  const CommonDataset& a = w.dataset(w.ActiveDataset);
  const std::size_t n = DatasetPoints(a);
  if (n == 0) return {};
  double ca_num = 0.0, ca_den = 0.0, ce_num = 0.0, ce_den = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = a.XData[i];
    if (x < w.ViewXMin) continue;
    // Leaving the loop here relies on rising X: no point after the first one beyond ViewXMax is
    // looked at.
    if (x > w.ViewXMax) break;
    // The weights act on point numbers from 1, not on wavelengths, so both centres come out as
    // fractional point numbers for to_x to convert.
    const double p = static_cast<double>(i + 1);
    ca_num += std::fabs(1.0 - a.YData[i]) * p;
    ca_den += std::fabs(1.0 - a.YData[i]);
    ce_num += a.YData[i] * p;
    ce_den += a.YData[i];
  }
  auto to_x = [&](double c) {
    // A centre from point 1 up to below the last point is interpolated; others are reported as point numbers.
    if (!(c >= 1.0) || !(c < static_cast<double>(n))) return c;
    // c below n keeps f at n - 1 or less, so XData[f] exists. For c = 2.25 with points 2 and 3 at
    // 4001 and 4003, f is 2 and the result is 4001.5.
    const auto f = static_cast<std::size_t>(text::truncate_toward_zero(c));
    return a.XData[f - 1] + (a.XData[f] - a.XData[f - 1]) * (c - static_cast<double>(f));
  };
  const double ca = to_x(ca_num / (ca_den == 0.0 ? 1.0 : ca_den));
  const double ce = to_x(ce_num / (ce_den == 0.0 ? 1.0 : ce_den));
  const double r = a.XData[n - 1] - a.XData[0];
  // n points span n - 1 steps: 5 points from 4000 to 4008 have a mean of 2. A single point gives
  // 0, which also turns off the division below.
  const double m = n > 1 ? r / static_cast<double>(n - 1) : 0.0;
  const std::size_t half = n / 2;
  // Takes the X of point n / 2, rounded down: with those 5 points it is point 2 at 4002, giving
  // 4002 / 4 = 1000.5.
  const double res = (half >= 1 && m != 0.0) ? a.XData[half - 1] / (2.0 * m) : 0.0;
  const auto D = text::FloatWidth::Double;
  std::string t;
  t += "Object: " + a.Header + "\r\n";
  t += "File: " + a.FileName + "\r\n";
  t += std::string("saved:") + (a.Saved ? "True" : "False") + "\r\n";
  t += "\r\n";
  t += "Shift " + text::signed_text(a.ShiftX, D) + "\r\n";
  t += text::signed_text(static_cast<int64_t>(n)) + " pixels\r\n";
  t += text::format_pattern(r, "#0.0000") + " Angstroms\r\n";
  t += "WaveRange " + text::signed_text(a.XData[0], D) + " - " + text::signed_text(a.XData[n - 1], D) + "\r\n";
  t += "Mean:" + text::format_pattern(m, "#0.0000") + " A/pix\r\n";
  t += "R (Lcentral/2Mean)=" + text::general_text(res) + "\r\n";
  t += "Center mass Absoption = " + text::general_text(ca) + "\r\n";
  t += "Center mass Emission = " + text::general_text(ce);
  return t;
}

bool SetActiveDatasetAsRefspec(const CommonWindowRecord& w, RefspecRecord& refspec) {
  if (!has_active_dataset(w)) return false;
  const CommonDataset& a = w.dataset(w.ActiveDataset);
  const std::size_t n = DatasetPoints(a);
  // Points are stored from element 1 on, so both arrays are one longer than PointCount and element
  // 0 stays 0.
  refspec.Wavelengths.assign(n + 1, 0.0);
  refspec.Flux.assign(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    refspec.Wavelengths[i + 1] = a.XData[i];
    refspec.Flux[i + 1] = a.YData[i];
  }
  refspec.PointCount = static_cast<int32_t>(n);
  refspec.SetFlag = -1;
  refspec.PixelNumbers = false;
  refspec.SourceWindow = 0;
  refspec.Description = a.Header;
  return true;
}

bool DeleteActiveAndMarkBad(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (!has_active_dataset(w)) return false;
  const CommonDataset& a = w.dataset(w.ActiveDataset);
  if (a.ParentImage.empty()) return false;
  namespace fs = std::filesystem;
  const fs::path image(a.ParentImage), file(a.FileName);
  // Both targets hang on the image's folder, even when the dataset's file lies elsewhere: image
  // "d/a.fits" goes to "d/bad/a.fits", its text file to "d/bad/txt/a.txt".
  const fs::path bad = image.parent_path() / "bad";
  const fs::path bad_txt = bad / "txt";
  if (const std::error_code ec = platform::create_folders(bad_txt)) {
    dialogs.message("Can't make the folder " + bad_txt.string() + ": " + ec.message());
    return false;
  }
  // The spectrum (and its text file) are moved under the pairs of every folder they leave or enter, held as one
  // (one order of locks for all of them): no writer of the spectrum's pair is between its two renames, and a
  // replacement that a kill left waiting is settled before the spectrum leaves its FDS file's folder.
  const PairRewrite held({image, bad / image.filename(), file, bad_txt / file.filename()}, PairRewrite::Together{});
  if (!held) {
    dialogs.message("Can't move " + image.string() + ": " + held.problem());
    return false;
  }
  // The image goes first. If the second move fails, the image is already in "bad/" while the
  // dataset is still listed.
  for (const auto& [from, to] : {std::pair{image, bad / image.filename()}, std::pair{file, bad_txt / file.filename()}}) {
    if (const std::error_code ec = platform::move_file(held, from, to)) {
      dialogs.message("Can't move " + from.string() + " to " + to.string() + ": " + ec.message());
      return false;
    }
  }
  return DeleteActiveDataset(w);
}

bool DeleteActiveAndImages(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (!has_active_dataset(w)) return false;
  CommonDataset& a = w.dataset(w.ActiveDataset);
  // The result is stored in the dataset, replacing any earlier parent, because
  // DeleteActiveAndMarkBad reads the image from there.
  a.ParentImage = ThisTXTparentImage(a.FileName);
  if (a.ParentImage.empty()) return false;
  return DeleteActiveAndMarkBad(w, dialogs);
}

bool EmptyCommonWindow(CommonWindowRecord& w, bool silent, platform::Dialogs& dialogs) {
  if (w.ListCount == 0 || w.Mode == "FREE") return false;
  if (!silent && dialogs.message("Empty this window? Are you sure?", "Unrecoverable procedure!",
                                 platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) !=
                     platform::Answer::Yes)
    return false;
  // The counts, the active number and the list are reset together so that no number points at a
  // removed dataset. The shown range, the marks and XStep are kept.
  w.ListCount = 0;
  w.DatasetCount = 0;
  w.ActiveDataset = 0;
  w.Datasets.clear();
  return true;
}

bool CommonCrossCorrelation(const CommonWindowRecord& w, const RefspecRecord& refspec, int16_t mode, CcfResult& ccf,
                            platform::Dialogs& dialogs) {
  if (w.Mode == "FREE") return false;
  if (!refspec.is_set()) {
    dialogs.message("REFSPEC is not created");
    return false;
  }
  if (w.ListCount < 2) {
    dialogs.message("The cross-correlation needs 2 datasets.");
    return false;
  }
  // Copies the first n values into elements 1 to n behind an unused 0, the layout handed to
  // CrossCorrelateSpectra: {5, 6, 7} with n = 2 becomes {0, 5, 6}.
  auto one_based = [](const std::vector<double>& v, std::size_t n) {
    std::vector<double> out(n + 1, 0.0);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), out.begin() + 1);
    return out;
  };
  // Datasets 2 and 1 are used whatever the active one is, and their order matters: exchanging them
  // would exchange their roles in the correlation.
  const CommonDataset& d1 = w.dataset(2);
  const CommonDataset& d2 = w.dataset(1);
  const std::size_t n1 = DatasetPoints(d1), n2 = DatasetPoints(d2);
  if (!CrossCorrelateSpectra(ccf, d1.FileName, one_based(d1.XData, n1), d1.ShiftX, one_based(d1.YData, n1),
                             d2.FileName, one_based(d2.XData, n2), d2.ShiftX, one_based(d2.YData, n2), w.ViewXMin,
                             w.ViewXMax, mode)) {
    dialogs.message("The datasets cannot be cross-correlated in the shown range.");
    return false;
  }
  // Dividing by 3.0 keeps the fraction for the rounding: 100 points give a fit window from 33 to
  // 67.
  ccf.FitFirst = static_cast<int32_t>(text::round_half_even(ccf.PointCount / 3.0));
  ccf.FitLast = static_cast<int32_t>(text::round_half_even(2.0 * ccf.PointCount / 3.0));
  return true;
}

}  // namespace telk::specbench
