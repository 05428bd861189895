/*
 * Changes the datasets of a Common window and builds new ones from synthetic spectrum files. Noise
 * and normalisation rewrite the stored Y in place and clear Saved, whereas smoothing and synthetic
 * loading append a dataset. The normalising commands call a worker for each dataset and recompute
 * the common limits once at the end. LoadSynthSpectrumCommand picks the file and derives the name
 * of its description; AddSynthSpectrumToCommon then reads the wavelength grid from that
 * description before it can place the samples.
 */
#include "specbench/common_window/dataset_processing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numerics/three_point_smoothing.hpp"
#include "numlib/include/profile_functions.h"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {

namespace {

bool free_mode(const CommonWindowRecord& w) { return w.Mode == "FREE"; }

// Clamping comes before rounding and the cast, so a huge answer cannot overflow 16 bits. With 5
// datasets, 0 gives 1, 99 gives 5 and 2.5 gives 2 (halves go to even). `count` must be at least 1
// for the clamp to be valid; SwapDatasets makes sure of 2.
int16_t dataset_number(const std::string& text, int16_t count) {
  const double v = text::leading_number(text);
  const double held = std::clamp(v, 1.0, static_cast<double>(count));
  return static_cast<int16_t>(text::round_half_even(held));
}

// Assembles the bytes from the highest down, so the result does not depend on the machine's byte
// order: 00 00 80 3F gives 1.0. The caller must make sure that 4 bytes exist from `at` on.
float le_float_at(const std::string& bytes, std::size_t at) {
  uint32_t u = 0;
  for (int b = 3; b >= 0; --b) u = u << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::string single_text(double v) { return text::general_text(v, text::FloatWidth::Single); }

}  // namespace

bool SwapDatasets(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (free_mode(w) || w.ListCount < 2) return false;
  const platform::InputAnswer a = dialogs.input("TELK30", "Enter Array #1 to swap", "1");
  const int16_t first = dataset_number(a.text, w.ListCount);
  // The second box proposes the first number, so accepting it unchanged ends the command without a
  // swap.
  const platform::InputAnswer b = dialogs.input("TELK30", "Enter Array #2 to swap", std::to_string(first));
  const int16_t second = dataset_number(b.text, w.ListCount);
  if (first == second) return false;
  CommonDataset& p = w.dataset(first);
  CommonDataset& q = w.dataset(second);
  // The contents change places while ActiveDataset keeps its number, so an active dataset that
  // takes part then shows the other one's data.
  std::swap(p.FileName, q.FileName);
  std::swap(p.Header, q.Header);
  std::swap(p.PointCount, q.PointCount);
  std::swap(p.XData, q.XData);
  std::swap(p.YData, q.YData);
  std::swap(p.ShiftX, q.ShiftX);
  std::swap(p.MultCoeff, q.MultCoeff);
  std::swap(p.Saved, q.Saved);
  RecomputeCommonLimits(w);
  return true;
}

bool GenerateNoise(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (free_mode(w)) return false;
  if (!has_active_dataset(w)) {
    dialogs.message("Nothing to do :)");
    return false;
  }
  const platform::InputAnswer a = dialogs.input("Enter desired Signal-to-Noise ratio", "TELK30: noise generator", "100");
  float ratio = static_cast<float>(text::leading_number(a.text));
  // Written as a negation so that a NaN also falls back to 100, like any ratio of 2 or less.
  if (!(ratio > 2.0f)) ratio = 100.0f;
  const float d = 1.0f / (2.0f * ratio);
  // The fixed negative seed restarts the generator, so each run draws the same sequence and equal
  // data with an equal ratio get equal noise. The value of the starting call is dropped.
  int32_t seed = -1;
  RAN3(&seed);  // starts the sequence afresh
  CommonDataset& data = w.dataset(w.ActiveDataset);
  // Bounded by the stored values as well as by PointCount, and a negative PointCount counts as 0.
  const std::size_t n = std::min(data.YData.size(), static_cast<std::size_t>(std::max(0, data.PointCount)));
  for (std::size_t i = 0; i < n; ++i) {
    const float u = RAN3(&seed);
    // Maps u from 0..1 to -d..d, and the next line scales it by the size of Y. Ratio 100 gives d =
    // 0.005; u = 0.75 gives e = 0.0025, which adds 0.005 to a Y of 2.
    const float e = d * (2.0f * u - 1.0f);
    data.YData[i] += static_cast<float>(e * std::fabs(data.YData[i]));
  }
  data.Saved = false;
  return true;
}

int16_t SmoothThreePoints(CommonWindowRecord& w, int16_t header_rows, int16_t x_column, int16_t y_column,
                          platform::Dialogs& dialogs) {
  if (!has_active_dataset(w)) return 0;
  const CommonDataset& source = w.dataset(w.ActiveDataset);
  const std::size_t n = std::min({source.XData.size(), source.YData.size(),
                                  static_cast<std::size_t>(std::max(0, source.PointCount))});
  if (n < 3) {
    // The end rule needs three points; fewer would read outside the dataset.
    dialogs.message("Smooth 3 pts needs a dataset of at least 3 points.");
    return 0;
  }
  // The smoothing runs in place on 32-bit floats, so the new Y have single precision while X keeps
  // its doubles. Working on a copy leaves the source dataset as it was.
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(source.YData[i]);
  CommonDataset d;
  d.PointCount = static_cast<int32_t>(n);
  d.Header = source.Header + "_Sm3";
  d.FileName = d.Header + ".txt";
  d.ShiftX = 0.0;
  d.HeaderRows = header_rows;
  d.XColumn = x_column;
  d.YColumn = y_column;
  d.Saved = false;
  d.XData.assign(source.XData.begin(), source.XData.begin() + static_cast<std::ptrdiff_t>(n));
  numerics::Smooth3Point(s, 1, static_cast<int>(n));
  d.YData.assign(s.begin(), s.end());
  // `source` refers into the dataset list, so everything taken from it is copied before this call
  // changes the list.
  const int16_t k = AppendDataset(w, std::move(d), true);
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return k;
}

namespace {

// The least and greatest Y of dataset k's points whose stored X lies in the shown range.
bool shown_extremes(const CommonDataset& d, const CommonWindowRecord& w, double& lo, double& hi) {
  // Start values beyond ordinary data, so the first shown point replaces both. They remain when
  // nothing is shown, so callers must test the result before using lo and hi.
  lo = 1e300;
  hi = -1e300;
  bool found = false;
  const std::size_t n = std::min({d.XData.size(), d.YData.size(), static_cast<std::size_t>(std::max(0, d.PointCount))});
  for (std::size_t i = 0; i < n; ++i) {
    if (d.XData[i] < w.ViewXMin || d.XData[i] > w.ViewXMax) continue;
    lo = std::min(lo, d.YData[i]);
    hi = std::max(hi, d.YData[i]);
    found = true;
  }
  return found;
}

}  // namespace

bool NormalizeToOne(CommonWindowRecord& w, int16_t k, bool silent, platform::Dialogs& dialogs) {
  CommonDataset& d = w.dataset(k);
  double lo = 0, hi = 0;
  if (!shown_extremes(d, w, lo, hi)) {
    if (!silent) dialogs.message("Spectrum is Out of window.");
    return false;
  }
  // A flat shown range would divide by zero below.
  if (hi == lo) {
    if (!silent) dialogs.message("Ups... Min = Max. This dataset can not be normalized.  ");
    return false;
  }
  // The extremes come from the shown range, but every point is scaled, so points outside the view
  // may leave 0..1. With lo 2 and hi 6, a Y of 3 becomes 0.25 and a hidden 8 becomes 1.5.
  for (double& y : d.YData) y = (y - lo) / (hi - lo);
  d.Saved = false;
  return true;
}

bool NormalizeMaxToOne(CommonWindowRecord& w, int16_t k, bool silent, platform::Dialogs& dialogs) {
  CommonDataset& d = w.dataset(k);
  double lo = 0, hi = 0;
  // hi is tested only after points were found; a greatest Y of 0 cannot be divided by and gets the
  // same message.
  if (!shown_extremes(d, w, lo, hi) || hi == 0.0) {
    if (!silent) dialogs.message("Spectrum is Out of window.");
    return false;
  }
  // Only scales, so the zero level stays where it is, unlike in NormalizeToOne: with hi 4, a Y of
  // 2 becomes 0.5.
  for (double& y : d.YData) y /= hi;
  d.Saved = false;
  return true;
}

void NormalizeActiveCommand(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (free_mode(w) || !has_active_dataset(w)) return;
  NormalizeToOne(w, w.ActiveDataset, false, dialogs);
  RecomputeCommonLimits(w);
}

void NormalizeAllCommand(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (free_mode(w) || w.ListCount == 0) return;
  // The second bound keeps the loop inside the stored list should DatasetCount be larger. The
  // silent call passes over a dataset that cannot be normalised without a message for each.
  for (int16_t i = 1; i <= w.DatasetCount && i <= static_cast<int>(w.Datasets.size()); ++i)
    NormalizeToOne(w, i, true, dialogs);
  RecomputeCommonLimits(w);
}

void NormalizeAllMaxCommand(CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (free_mode(w) || w.ListCount == 0) return;
  for (int16_t i = 1; i <= w.DatasetCount && i <= static_cast<int>(w.Datasets.size()); ++i)
    NormalizeMaxToOne(w, i, true, dialogs);
  RecomputeCommonLimits(w);
}

bool ReadSynthDescription(const std::filesystem::path& idn, SynthDescription& out, std::string& error) {
  auto bytes = read_file_bytes(idn);
  if (!bytes) {
    error = bytes.message();
    return false;
  }
  // temperature, log g, one value, 296 bytes of text, then lambda1, dlambda, lambda2.
  constexpr std::size_t kGridAt = 12 + 296;
  // The grid starts at byte 308 and its three floats end at 320, the least size accepted; longer
  // files pass.
  if (bytes->size() < kGridAt + 12) {
    error = idn.string() + ": too short for a synthetic spectrum description";
    return false;
  }
  out.temperature = le_float_at(*bytes, 0);
  out.log_g = le_float_at(*bytes, 4);
  out.lambda1 = le_float_at(*bytes, kGridAt);
  out.dlambda = le_float_at(*bytes, kGridAt + 4);
  out.lambda2 = le_float_at(*bytes, kGridAt + 8);
  // The negated comparisons also refuse NaN. A positive dlambda matters because
  // AddSynthSpectrumToCommon divides by it.
  if (!(out.dlambda > 0.0f) || !(out.lambda2 > out.lambda1) || !std::isfinite(out.lambda2)) {
    error = idn.string() + ": the wavelength grid is not ascending";
    return false;
  }
  return true;
}

int16_t AddSynthSpectrumToCommon(CommonWindowRecord& w, const std::filesystem::path& syn, std::string& idn,
                                 platform::Dialogs& dialogs) {
  if (!platform::file_exists(idn)) {
    dialogs.message("Bad *.IDN file: " + idn);
    // `idn` is the caller's string, so a missing file also clears the name the caller remembers; a
    // file that exists but cannot be used keeps it.
    idn.clear();
    return 0;
  }
  SynthDescription g;
  std::string error;
  if (!ReadSynthDescription(idn, g, error)) {
    dialogs.message("Bad *.IDN file: " + error);
    return 0;
  }
  auto spectrum = read_file_bytes(syn);
  if (!spectrum) {
    dialogs.message(spectrum.message());
    return 0;
  }
  // The product is zero when either limit is 0, taken as a range not yet set: the view then
  // becomes the whole spectrum. Otherwise the spectrum must cover the whole view, so 4020 to 4200
  // is refused for a view of 4000 to 4100.
  if (w.ViewXMin * w.ViewXMax == 0.0) {
    w.ViewXMin = g.lambda1;
    w.ViewXMax = g.lambda2;
  } else if (g.lambda1 > w.ViewXMin || g.lambda2 < w.ViewXMax) {
    dialogs.message("Bad wavelengths (out of range)...");
    return 0;
  }
  int64_t first = 1;
  if (g.lambda1 < static_cast<float>(w.ViewXMin))
    first = std::max<int64_t>(1, text::round_half_even((w.ViewXMin - g.lambda1) / g.dlambda));
  // Whole records only: a partial record at the end is not read.
  const int64_t records = static_cast<int64_t>(spectrum->size() / 4);
  int64_t last = records;
  // Counts back from the end, taking the last record to lie at lambda2: with lambda2 4100,
  // ViewXMax 4090 and dlambda 0.5, the last 20 records are dropped.
  if (w.ViewXMax < g.lambda2) last -= text::round_half_even((g.lambda2 - w.ViewXMax) / g.dlambda);
  last = std::min(last, records);
  if (first >= last) {
    dialogs.message("Bad Wavelength Range");
    return 0;
  }
  CommonDataset d;
  for (int64_t r = first + 1; r <= last; ++r) {
    // Records are 4 bytes long and the value is in the last two, low byte first, as signed
    // thousandths: E8 03 is 1000 and gives 1.0.
    const std::size_t at = static_cast<std::size_t>(r - 1) * 4 + 2;
    const auto raw = static_cast<int16_t>(static_cast<unsigned char>((*spectrum)[at]) |
                                          static_cast<unsigned char>((*spectrum)[at + 1]) << 8);
    d.XData.push_back(static_cast<float>(g.lambda1 + g.dlambda * static_cast<float>(r - 1)));
    d.YData.push_back(static_cast<float>(raw / 1000.0f));
  }
  const std::string preset = "Syn_" + single_text(g.temperature) + "_" + single_text(g.log_g);
  // An empty answer takes the preset, so the dataset never gets an empty header.
  const platform::InputAnswer a = dialogs.input("Enter Header:", "Add Dataset To Common Graph", preset);
  d.Header = a.text.empty() ? preset : a.text;
  d.ShiftX = 0.0;
  d.FileName = d.Header + "_" + std::to_string(text::round_half_even(w.ViewXMin)) + "_" +
               std::to_string(text::round_half_even(w.ViewXMax)) + ".txt";
  d.HeaderRows = 1;
  d.XColumn = 1;
  d.YColumn = 2;
  d.MultCoeff = 1.0;
  d.Saved = false;
  return AppendCommonDataset(w, std::move(d));
}

int16_t LoadSynthSpectrumCommand(CommonWindowRecord& w, std::string& syn_folder, std::string& synth_file,
                                 std::string& synth_idn_file, platform::Dialogs& dialogs) {
  platform::FileRequest request;
  request.title = "Open Synthetic Spectrum";
  request.folder = syn_folder;
  request.filter = "All Files (*.*)|*.*|SYN Files(*.syn;*.gau;*.rot)|*.syn;*.gau;*.rot";
  request.filter_index = 2;
  request.must_exist = true;
  const platform::FileAnswer a = dialogs.open_file(request);
  if (a.cancelled()) return 0;
  // The three names are set before loading, so they are remembered even if the spectrum is
  // refused; Cancel leaves them as they were.
  synth_file = a.path.string();
  syn_folder = a.path.parent_path().string();
  // The description is expected beside the spectrum under the same name: "a.syn" needs "a.idn".
  synth_idn_file = replace_extension(synth_file, "idn");
  return AddSynthSpectrumToCommon(w, a.path, synth_idn_file, dialogs);
}

}  // namespace telk::specbench
