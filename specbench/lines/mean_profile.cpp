#include "specbench/lines/mean_profile.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/number_text.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/lines/whole_text_number.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {


std::string file_title(const std::string& path) {
  const auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The points of one segment between lo and hi (1e-4 A) put on the grid; empty when the spline cannot be made.
std::vector<float> segment_profile(const std::vector<double>& w_A, const std::vector<double>& flux, double lo,
                                   double hi, double l0, double fmax, double range, double step, int32_t n) {
  std::vector<double> u, y;
  for (std::size_t i = 0; i < w_A.size(); ++i) {
    const double w = w_A[i] * 10000.0;
    if (w < lo) continue;
    if (w >= hi) break;
    u.push_back(kSpeedOfLightKms * (w_A[i] - l0) / l0);
    y.push_back(flux[i] / fmax);
  }
  return RunSpline2(u, y, -range, step, n, NanPoints::Bridge);
}

}  // namespace

int32_t MeanProfileGridSize(double range_kms, double step_kms) {
  return static_cast<int32_t>(std::floor(2.0 * range_kms / step_kms + 1e-9)) + 1;
}

MeanProfile::MeanProfile(const SpectrumRecord& spectrum, std::filesystem::path ini, platform::Dialogs& dialogs,
                         platform::Clipboard& clipboard)
    : spectrum_(spectrum), ini_(std::move(ini)), dialogs_(dialogs), clipboard_(clipboard) {}

void MeanProfile::Load() {
  const SpectrumRecord& r = spectrum_;
  if (r.OrderCount > 0 && r.PixelCount > 0) {
    lambda1_text = text::general_text(r.Wavelength(1, 1) / 10000.0);
    lambda2_text = text::general_text(r.Wavelength(r.PixelCount, r.OrderCount) / 10000.0);
  }
  const platform::Profile ini = platform::Profile::load(ini_);
  auto setting = [&](const char* key, double minimum, const char* low, const char* missing) {
    const auto v = ini.find("MeanProfile", key);
    if (!v) return std::string(missing);
    if (text::leading_number(*v) < minimum) return std::string(low);
    return *v;
  };
  range_text = setting("RVrange", 20.0, "20.0", "150.0");
  step_text = setting("RVstep", 0.1, "0.1", "1.0");
  list_path.clear();
  list_label = "Click this to select a line-list file";
  std::error_code ec;
  if (const auto f = ini.find("MeanProfile", "ListFile"); f && !f->empty() && std::filesystem::is_regular_file(*f, ec)) {
    list_path = *f;
    list_label = *f;
  }
  ready_ = false;
  report.clear();
}

void MeanProfile::ChooseList() {
  platform::Profile ini = platform::Profile::load(ini_);
  platform::FileRequest req;
  req.title = "Select a LINES LIST MASK file to apply";
  req.filter = "All Files (*.*)|*.*|SEL Files (*.sel)|*.sel";
  req.filter_index = 2;
  req.folder = ini.get("Path", "DefaultLineMaskDir");
  req.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(req);
  if (a.cancelled()) return;
  list_path = a.path;
  list_label = a.path.string();
  ini.set("Path", "DefaultLineMaskDir", a.path.parent_path().string() + "/");
  if (const Result r = ini.save(); !r) dialogs_.message(r.message());
}

bool MeanProfile::Calc(const CommonWindowRecord* source, const std::string& source_caption) {
  if (list_path.empty()) return false;
  // Every number the calculation reads is checked first: nothing changes when one is not a number.
  const auto l1 = WholeTextNumber(lambda1_text), l2 = WholeTextNumber(lambda2_text);
  if (!l1 || !l2) {
    dialogs_.message(std::string("Lambda") + (!l1 ? "1" : "2") + " is not a number: \"" +
                     (!l1 ? lambda1_text : lambda2_text) + "\"");
    return false;
  }
  std::ifstream f(list_path, std::ios::binary);
  if (!f) {
    dialogs_.message("Cannot read the line list " + list_path.string());
    return false;
  }
  std::vector<double> list;
  {
    std::string line;
    int number = 0;
    while (std::getline(f, line)) {
      ++number;
      const std::vector<std::string> items = SplitBlankFields(line, 1);
      if (items.empty() || (items.size() == 1 && items[0] == "\r")) continue;
      std::string first = items[0];
      if (!first.empty() && first.back() == '\r') first.pop_back();
      const auto v = WholeTextNumber(first);
      if (!v) {
        dialogs_.message("Line " + std::to_string(number) + " of " + list_path.string() + " does not begin with a number: \"" + first + "\"");
        return false;
      }
      list.push_back(*v);
    }
  }
  if (*l2 <= *l1) return false;
  double range = text::leading_number(range_text), step = text::leading_number(step_text);
  if (range < 20.0) {
    range = 20.0;
    range_text = "20.0";
  }
  if (step < 0.1) {
    step = 0.1;
    step_text = "0.1";
  }
  const int32_t n = MeanProfileGridSize(range, step);
  const int datasets = source ? source->DatasetCount : 1;
  if (source && datasets == 0) {
    dialogs_.message("No data found in " + source_caption);
    return false;
  }
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = -range + k * step;
  std::vector<std::vector<double>> means;
  std::string out;
  report_shown = false;
  if (progress) progress->begin("Mean Profile");
  auto finish = [this] {
    if (progress) progress->end();
    report_shown = true;
  };
  for (int j = 1; j <= datasets; ++j) {
    std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
    int lines = 0;
    double fmax = 0.0;
    if (source) {
      for (double y : source->dataset(j).YData) fmax = std::max(fmax, y);
    } else {
      for (int16_t k = 1; k <= spectrum_.OrderCount; ++k)
        for (int32_t i = 1; i <= spectrum_.PixelCount; ++i) fmax = std::max(fmax, double(spectrum_.Flux(i, k)));
    }
    for (std::size_t line = 0; line < list.size(); ++line) {
      const double l0 = list[line];
      if (l0 < *l1 || l0 > *l2) continue;
      out += "Line: " + text::general_text(l0) + " A\r\n";
      const double h = l0 * range / kSpeedOfLightKms + 0.01;
      const double lo = (l0 - h) * 10000.0, hi = (l0 + h) * 10000.0;
      auto add = [&](const std::vector<double>& w, const std::vector<double>& y, int order) {
        if (fmax <= 0.0) return;  // a flat zero source has no profile (flux / Fmax undefined)
        const std::vector<float> p = segment_profile(w, y, lo, hi, l0, fmax, range, step, n);
        if (p.size() != static_cast<std::size_t>(n)) return;
        for (int32_t k = 0; k < n; ++k) sum[static_cast<std::size_t>(k)] += p[static_cast<std::size_t>(k)];
        ++lines;
        out += " N=" + std::to_string(lines) + " :" + " Ord:" + std::to_string(order) + "\r\n";
      };
      if (source) {
        const CommonDataset& d = source->dataset(j);
        if (d.XData.empty()) continue;
        if (lo >= static_cast<double>(text::round_half_even(d.XData.front() * 10000.0)) &&
            hi <= static_cast<double>(text::round_half_even(d.XData.back() * 10000.0)))
          add(d.XData, d.YData, 0);
      } else {
        for (int16_t k = 1; k <= spectrum_.OrderCount; ++k) {
          const int32_t np = spectrum_.PixelCount;
          if (!(lo >= spectrum_.Wavelength(1, k) && hi <= spectrum_.Wavelength(np, k))) continue;
          std::vector<double> w(static_cast<std::size_t>(np)), y(static_cast<std::size_t>(np));
          for (int32_t i = 1; i <= np; ++i) {
            w[static_cast<std::size_t>(i - 1)] = spectrum_.Wavelength(i, k) / 10000.0;
            y[static_cast<std::size_t>(i - 1)] = spectrum_.Flux(i, k);
          }
          add(w, y, k);
        }
      }
      if (progress)
        progress->report(static_cast<int>(100 * (line + 1) / list.size()),
                         std::to_string(j) + " out of " + std::to_string(datasets));
    }
    if (lines < 1) {
      finish();
      dialogs_.message("No lines found");
      report = out;
      return false;
    }
    for (double& s : sum) s /= lines;
    means.push_back(std::move(sum));
  }
  finish();
  v_ = std::move(v);
  means_ = std::move(means);
  step_ = step;
  source_ = source;
  report = out;
  ready_ = true;
  platform::Profile ini = platform::Profile::load(ini_);
  ini.set("MeanProfile", "RVrange", text::general_text(range, text::FloatWidth::Single));
  ini.set("MeanProfile", "RVstep", text::general_text(step, text::FloatWidth::Single));
  ini.set("MeanProfile", "ListFile", list_path.string());
  if (const Result r = ini.save(); !r) dialogs_.message(r.message());
  return true;
}

void MeanProfile::AddToClipboard() {
  if (!ready_ || means_.empty()) return;
  std::string out;
  const std::vector<double>& m = means_.back();
  for (std::size_t k = 0; k < v_.size(); ++k) out += text::general_text(v_[k]) + "\t" + text::general_text(m[k]) + "\r\n";
  clipboard_.set_text(out);
}

void MeanProfile::AddToCommon(CommonWindowTarget& target) {
  if (!ready_ || v_.size() < 2) return;
  const std::size_t d_count = means_.size();
  const std::string suffix = "_" + lambda1_text + "_" + lambda2_text;
  for (std::size_t j = 0; j < d_count; ++j) {
    std::string header = "1";
    if (d_count == 1) {
      const std::string fallback = file_title(spectrum_.FilePath) + "_" +
                                   std::string(text::trim_blanks(spectrum_.ObjectName)) + "_" + lambda1_text + "_" +
                                   lambda2_text + "_A_Step" + text::general_text(step_, text::FloatWidth::Single);
      const platform::InputAnswer a = dialogs_.input("Enter Header:", "Add Dataset To Common Graph", fallback);
      header = a.text.empty() ? fallback : a.text;
    }
    CommonDatasetEntry e;
    e.XValues.assign(1, 0.0);
    e.XValues.insert(e.XValues.end(), v_.begin(), v_.end());
    e.YValues.assign(1, 0.0);
    e.YValues.insert(e.YValues.end(), means_[j].begin(), means_[j].end());
    const double dv = v_[1] - v_[0];
    target.SetXResolution(dv);
    const double exponent = static_cast<double>(text::round_half_even(std::log10(dv / 2.0)));
    std::string caption = header, file = spectrum_.FilePath;
    int16_t header_rows = 1;
    if (source_) {
      const CommonDataset& s = source_->dataset(static_cast<int>(j) + 1);
      file = s.FileName;
      header_rows = s.HeaderRows;
    }
    FillCommonDatasetEntry(target, e, exponent, static_cast<int32_t>(v_.size()), caption, spectrum_.CurrentOrder,
                           header_rows, 1, 2, ".txt", file, suffix);
    target.AppendCommonDataset(e);
  }
  target.ShowShiftMenus();
  target.MarkAndRecompute();
  target.ShowFull();
}

}  // namespace telk::specbench
