/*
 * Builds a synthetic spectrum from a text list of Gaussian and Lorentzian lines over a constant
 * continuum. The box texts are the working state: the calculators parse them into numbers and
 * write one result back as text. AddLine turns the boxes into a row of the list, and Calc parses
 * that list, not the boxes, to sum the profiles into a dataset. AddToCommon then hands such a
 * dataset to the target window. Open restores the boxes and the list, and Close stores them.
 */
#include "specbench/lines/line_generator.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

constexpr double kRoundedPi = 3.14159265359;
// Area factor of a Gaussian: amplitude * FWHM * factor / 2 is its integral. With amplitude 1 and
// FWHM 1 that gives about 1.0645, against pi / 2 = 1.5708 for a Lorentzian.
const double kGaussFactor = std::sqrt(kRoundedPi / std::log(2.0));

// Ties a profile key to its box through a member pointer, so Open and Close walk the same table
// and cannot disagree on keys. The equivalent width is absent because Open recomputes it from the
// others.
struct GeneratorKey {
  const char* key;
  const char* fallback;
  std::string LineGenerator::*box;
};
const GeneratorKey kGeneratorKeys[] = {{"x0", "6000.0000", &LineGenerator::x0_text},
                                       {"fwhm", "1.0000", &LineGenerator::fwhm_text},
                                       {"Ampl", "1.0000", &LineGenerator::amplitude_text},
                                       {"L1", "5990.0000", &LineGenerator::l1_text},
                                       {"L2", "6010.0000", &LineGenerator::l2_text},
                                       {"Cont", "1.0000", &LineGenerator::continuum_text},
                                       {"dL", "0.1", &LineGenerator::step_text}};

// One parsed list row: intensity is signed (negative absorbs) and fwhm is in wavelength units,
// never km/s.
struct GeneratedLine {
  double centre, intensity, fwhm;
  bool lorentz;
};

}  // namespace

LineGenerator::LineGenerator(std::filesystem::path ini, platform::Dialogs& dialogs)
    : ini_(std::move(ini)), dialogs_(dialogs) {}

std::filesystem::path LineGenerator::list_file() const { return ini_.parent_path() / "LastGenerateLineList.txt"; }

void LineGenerator::Open() {
  const platform::Profile ini = platform::Profile::load(ini_);
  for (const GeneratorKey& k : kGeneratorKeys) this->*k.box = ini.get("GenerateLine", k.key, k.fallback);
  list.clear();
  if (std::ifstream f(list_file(), std::ios::binary); f)
    list.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  kms_ = lorentz_ = false;
  ew_text.clear();
  CalcEw();
}

// A failed save of the settings is reported but does not stop the list from being written. An
// empty list is not written, so an earlier list file stays as it was.
void LineGenerator::Close() {
  platform::Profile ini = platform::Profile::load(ini_);
  for (const GeneratorKey& k : kGeneratorKeys) ini.set("GenerateLine", k.key, text::trim_blanks(this->*k.box));
  if (const Result r = ini.save(); !r) dialogs_.message(r.message());
  if (!list.empty()) {
    if (const Result r = write_file_atomically(list_file(), list); !r) dialogs_.message(r.message());
  }
}

void LineGenerator::read_boxes() {
  x0_ = text::leading_number(x0_text);
  fwhm_ = text::leading_number(fwhm_text);
  amplitude_ = text::leading_number(amplitude_text);
  ew_ = text::leading_number(ew_text);
}

// Width in wavelength units whatever unit the box shows: 100 km/s at 6000 A is about 2.0 A. It
// uses the numbers of the last read_boxes, so call that first.
double LineGenerator::fwhm_A() const { return kms_ ? fwhm_ * x0_ / kSpeedOfLightKms : fwhm_; }

void LineGenerator::CalcEw() {
  read_boxes();
  const double w = fwhm_A();
  const double ew = lorentz_ ? amplitude_ * w * kRoundedPi / 2.0 : amplitude_ * w * kGaussFactor / 2.0;
  ew_text = text::format_pattern(ew, "#0.0000");
}

void LineGenerator::CalcAmplitude() {
  read_boxes();
  const double w = fwhm_A();
  // Also catches a km/s width with x0 at 0, which converts to 0; the amplitude box then keeps its
  // text.
  if (w == 0.0) return;
  const double a = lorentz_ ? ew_ / (kRoundedPi * w / 2.0) : ew_ / (kGaussFactor * w / 2.0);
  amplitude_text = text::format_pattern(a, "#0.0000");
}

void LineGenerator::CalcFwhm() {
  read_boxes();
  if (amplitude_ == 0.0) return;
  double w = lorentz_ ? 2.0 * ew_ / (amplitude_ * kRoundedPi) : 2.0 * ew_ / (amplitude_ * kGaussFactor);
  // The width was solved in wavelength units; a km/s box needs it divided by x0, so without x0 the
  // box is left alone.
  if (kms_) {
    if (x0_ == 0.0) return;
    w = kSpeedOfLightKms * w / x0_;
  }
  fwhm_text = text::format_pattern(w, "#0.000000");
}

// Converts the shown width so that it describes the same line in the new unit. The early return
// keeps a repeated choice from converting twice.
void LineGenerator::SetFwhmUnit(bool kms) {
  if (kms == kms_) return;
  const double f = text::leading_number(fwhm_text);
  double v = 0.0;
  if (kms) {
    if (x0_ != 0.0) v = kSpeedOfLightKms * f / x0_;
  } else {
    v = f * x0_ / kSpeedOfLightKms;
  }
  kms_ = kms;
  fwhm_text = text::format_pattern(v, "#0.000000");
}

void LineGenerator::SetProfile(bool lorentz) {
  lorentz_ = lorentz;
  ew_text.clear();
  CalcEw();
}

void LineGenerator::AddLine() {
  read_boxes();
  if (fwhm_ == 0.0) {
    dialogs_.message("ERROR: FWHM is 0");
    return;
  }
  const double w = fwhm_A();
  double sign = 1.0;
  if (!emission) {
    if (amplitude_ > 1.0) {
      dialogs_.message("Absorption Amplitude cannot be >1");
      return;
    }
    sign = -1.0;
  }
  // A list whose last line has no line end gets one first, so the new line stays a line of its own.
  if (!list.empty() && list.back() != '\n' && list.back() != '\r') list += "\r\n";
  // The row always holds the width in wavelength units and the sign in the amplitude, since Calc
  // knows neither the unit nor the emission choice.
  list += text::format_pattern(x0_, "#.0000") + " " + text::format_pattern(sign * amplitude_, "#0.0000") + " " +
          text::format_pattern(w, "#0.0000") + " " + (lorentz_ ? "L" : "G") + "\r\n";
}

void LineGenerator::Example() {
  list = "6000.000  -1.0 1.0 g  !abs gauss\r\n6005.000   0.5 0.5 l  !emiss Lorentz";
  l1_text = "5990.0000";
  l2_text = "6010.0000";
  step_text = "0.05";
  continuum_text = "1.0";
}

std::optional<CommonDatasetEntry> LineGenerator::Calc() {
  std::vector<GeneratedLine> lines;
  bool any = false;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::trim_blanks_tabs(line).empty()) continue;
    any = true;
    const std::vector<std::string> f = SplitBlankFields(line, 4);
    if (f.size() < 4) continue;
    const std::string& p = f[3];
    if (p != "G" && p != "g" && p != "L" && p != "l") continue;
    // A line of width 0 has no profile (its points would be 0 / 0): it is skipped like a malformed line.
    if (text::leading_number(f[2]) == 0.0) continue;
    lines.push_back({text::leading_number(f[0]), text::leading_number(f[1]), text::leading_number(f[2]),
                     p == "L" || p == "l"});
  }
  // An empty list, or one with no usable row, ends without a message.
  if (!any || lines.empty()) return std::nullopt;
  const double l1 = text::leading_number(l1_text), l2 = text::leading_number(l2_text);
  const double dl = text::leading_number(step_text);
  const double continuum = text::leading_number(continuum_text);
  if (l1 >= l2) {
    dialogs_.message("ERROR: Incorrect Wavelength range");
    return std::nullopt;
  }
  const double count = (l2 - l1) / dl + 1.0;
  // The negated comparison also rejects a NaN count, and testing before the cast keeps a huge
  // count out of int32_t.
  if (dl == 0.0 || !(count <= kMaxGeneratedPoints)) {
    dialogs_.message("ERROR: Incorrect wavelength step dL (" + step_text + "): at most " +
                     text::general_text(kMaxGeneratedPoints) + " points");
    return std::nullopt;
  }
  // The step is kept exact and the end gives way: a range of 10 with step 0.6 gives 17.67, so 18
  // points, the last at L1 + 10.2.
  const auto n = static_cast<int32_t>(text::round_half_even(count));
  if (n <= 9) {
    dialogs_.message("ERROR: Too short spectrum. Check L1, L2, dL");
    return std::nullopt;
  }
  CommonDatasetEntry d;
  // Points are 1-based; element 0 is an unused zero.
  d.XValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  d.YValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    const double x = l1 + dl * (j - 1);
    double y = continuum;
    for (const GeneratedLine& l : lines) {
      // Both profiles fall to half their intensity at h from the centre: the Lorentzian gives h^2
      // / (2 h^2), and the Gaussian constant is sqrt(ln 2). For intensity -1 and FWHM 1 on
      // continuum 1, the flux is 0 at the centre and 0.5 at 0.5 A from it.
      const double h = 0.5 * l.fwhm;
      if (l.lorentz) {
        y += l.intensity * h * h / ((x - l.centre) * (x - l.centre) + h * h);
      } else {
        const double u = (x - l.centre) * 0.8325546111577 / h;
        y += l.intensity * std::exp(-u * u);
      }
    }
    d.XValues[static_cast<std::size_t>(j)] = x;
    // Overlapping absorption can sum below zero: -1.0 and -0.5 at one centre on continuum 1 give
    // -0.5, stored as 0.
    d.YValues[static_cast<std::size_t>(j)] = y < 0.0 ? 0.0 : y;
  }
  std::string name;
  if (lines.size() == 1) {
    name = std::string(lorentz_ ? "Lor" : "Gau") + "_" + text::general_text(x0_) + "_Ampl-" +
           text::general_text(amplitude_) + "_fwhm-" + text::general_text(fwhm_A());
  } else {
    name = "Lines_" + std::to_string(lines.size()) + "_spectrum";
  }
  d.PointCount = n;
  d.Caption = name;
  d.FileName = name + ".txt";
  d.HeaderRows = 1;
  d.XColumn = 1;
  d.YColumn = 2;
  d.XShift = 0.0;
  d.SavedToFile = 0;
  return d;
}

void LineGenerator::AddToCommon(CommonWindowTarget& target, const CommonDatasetEntry& dataset) {
  // Appending comes first, so the calls after it run on a target already given the dataset.
  target.AppendCommonDataset(dataset);
  target.MarkAndRecompute();
  target.ShowFull();
  target.ShowShiftMenus();
}

}  // namespace telk::specbench
