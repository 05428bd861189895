// IRAF aperture databases: counting the apertures and evaluating their traces and limits.

#include "numlib/include/iraf_database.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "numlib/text_items.hpp"

namespace {

constexpr int32_t kMaxCurveValues = 1000;

bool starts_with(const std::string& line, std::string_view prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

struct Aperture {
  float centre = 0, low = 0, high = 0;
  float sample[4] = {0, 0, 0, 0};  // background ranges relative to the centre
  int type = 0, order = 0;
  float xmin = 0, xmax = 0;
  std::vector<float> coef;
};

// Reads one record after another from the lines of the file; every error names the file, record and line.
class RecordReader {
 public:
  RecordReader(const std::vector<std::string>& lines, std::string path) : lines_(lines), path_(std::move(path)) {}

  std::optional<Aperture> next(int record, bool first_values, std::string& error) {
    record_ = record;
    while (pos_ < lines_.size() && !starts_with(lines_[pos_], "begin")) ++pos_;
    if (pos_ >= lines_.size()) {
      error = path_ + ": record " + std::to_string(record) + " asked for, but the file ends after " +
              std::to_string(record - 1);
      return std::nullopt;
    }
    ++pos_;
    Aperture ap;
    // The lines of a record are found by their first word, matched whole ("low" never takes "low_reject"), so
    // that the lines IRAF adds to some records ("title" after "begin" when apall names its apertures from a
    // table) or that other versions write are passed over. The record ends at its curve; a line beginning
    // "begin" before that starts the next record, so this one ends early.
    bool seen[3] = {false, false, false};  // center, low, high
    bool in_background = false, seen_sample = false;
    for (;;) {
      if (pos_ >= lines_.size() || starts_with(lines_[pos_], "begin")) {
        if (!(seen[0] && seen[1] && seen[2])) return fail(error, "ends within the record");
        if (in_background && !seen_sample) return fail(error, "ends within the background block");
        return fail(error, "ends before its curve");
      }
      const std::string& line = *take_line();
      auto it = telk95::text::items(line);
      if (it.empty()) continue;
      const std::string_view word = it[0];
      static constexpr std::string_view kPlaced[3] = {"center", "low", "high"};
      float* targets[3] = {&ap.centre, &ap.low, &ap.high};
      bool placed = false;
      for (int k = 0; k < 3; ++k) {
        if (word != kPlaced[k]) continue;
        placed = true;
        if (seen[k]) break;  // the first of repeated lines counts
        if (it.size() < 3) return fail(error, "needs a word and two values");
        auto v = number(it[first_values ? 1 : 2]);
        if (!v) return fail(error, "holds a value that is not a number");
        *targets[k] = *v;
        seen[k] = true;
      }
      if (placed) continue;
      if (word == "background") {
        in_background = true;
      } else if (word == "sample" && in_background && !seen_sample) {
        std::string sample = line;
        std::replace(sample.begin(), sample.end(), ':', ' ');
        auto ranges = telk95::text::items(sample);
        if (ranges.size() < 5) return fail(error, "has no two background sample ranges (a:b,c:d)");
        for (int s = 0; s < 4; ++s) {
          auto v = number(ranges[s + 1]);
          if (!v) return fail(error, "has a background sample that is not a number");
          ap.sample[s] = *v;
        }
        seen_sample = true;
      } else if (word == "curve") {
        if (!(seen[0] && seen[1] && seen[2])) return fail(error, "has its curve before its center, low and high");
        if (in_background && !seen_sample) return fail(error, "has no two background sample ranges (a:b,c:d)");
        if (it.size() < 2) return fail(error, "has no curve count");
        break;
      }
      // (Without a background block the sample offsets stay 0.)
    }
    auto it = telk95::text::items(lines_[pos_ - 1]);
    auto count = number(it[1]);
    if (!count || !(*count >= 4 && *count <= kMaxCurveValues))  // NaN fails both comparisons
      return fail(error, "has a curve count outside 4.." + std::to_string(kMaxCurveValues));
    const int n = static_cast<int>(*count);
    std::vector<float> values;
    values.reserve(n);
    for (int k = 0; k < n; ++k) {
      const std::string* v = take_line();
      if (v == nullptr) return fail(error, "ends within its curve values");
      auto vi = telk95::text::items(*v);
      auto value = vi.empty() ? std::nullopt : number(vi[0]);
      if (!value) return fail(error, "has a curve value that is not a number");
      values.push_back(*value);
    }
    if (!(std::fabs(values[0]) < 1e6f) || !(std::fabs(values[1]) < 1e6f))
      return fail(error, "has a curve type or order that is no small number");
    ap.type = static_cast<int>(values[0]);
    ap.order = static_cast<int>(values[1]);
    ap.xmin = values[2];
    ap.xmax = values[3];
    ap.coef.assign(values.begin() + 4, values.end());
    if (ap.type >= 1 && ap.type <= 4) {
      // Sizes come from the file: check them before any coefficient is indexed.
      if (ap.order < 1) return fail(error, "has a curve order below 1");
      const std::size_t needed = static_cast<std::size_t>(ap.order) + (ap.type == 3 ? 3 : ap.type == 4 ? 1 : 0);
      if (ap.coef.size() < needed) return fail(error, "has fewer curve coefficients than its order needs");
      if (!(ap.xmax != ap.xmin) || !std::isfinite(ap.xmax - ap.xmin))
        return fail(error, "has a curve range with xmax equal to xmin");
    }
    return ap;
  }

 private:
  const std::string* take_line() {
    if (pos_ >= lines_.size()) return nullptr;
    return &lines_[pos_++];
  }
  static std::optional<float> number(std::string_view item) {
    auto v = telk95::text::leading_number(item);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
  }
  std::nullopt_t fail(std::string& error, const std::string& what) {
    error = path_ + ": aperture record " + std::to_string(record_) + " (line " + std::to_string(pos_) + ") " + what;
    return std::nullopt;
  }

  const std::vector<std::string>& lines_;
  std::string path_;
  std::size_t pos_ = 0;
  int record_ = 0;
};

// The curve's offset from the centre at pixel x, in 32-bit floats.
float curve_terms(const Aperture& ap, float x) {
  const float* c = ap.coef.data();
  switch (ap.type) {
    case 1:
    case 2: {
      const float n = (2.0f * x - (ap.xmax + ap.xmin)) / (ap.xmax - ap.xmin);
      float z_prev = 1.0f, z = n;  // z1, z2
      float sum = c[0];
      if (ap.order >= 2) sum += c[1] * n;
      for (int k = 3; k <= ap.order; ++k) {
        const float next = ap.type == 1
                               ? 2.0f * n * z - z_prev
                               : ((2.0f * k - 3.0f) * n * z - (k - 2.0f) * z_prev) / (k - 1.0f);
        sum += c[k - 1] * next;
        z_prev = z;
        z = next;
      }
      return sum;
    }
    case 3:
    case 4: {
      const float s = (x - ap.xmin) / (ap.xmax - ap.xmin) * static_cast<float>(ap.order);
      // Pixels beyond xmin..xmax use the first or last piece, never coefficients outside the curve.
      const int j = static_cast<int>(std::clamp(s, 0.0f, static_cast<float>(ap.order - 1)));
      const float a = static_cast<float>(j + 1) - s;
      const float b = s - static_cast<float>(j);
      if (ap.type == 4) return a * c[j] + b * c[j + 1];
      return c[j] * a * a * a + c[j + 1] * (1.0f + 3.0f * a * (1.0f + a * b)) +
             c[j + 2] * (1.0f + 3.0f * b * (1.0f + a * b)) + c[j + 3] * b * b * b;
    }
    default:
      return 0.0f;
  }
}

}  // namespace

extern "C" {

int16_t GETIRAFMASK_NORDERS(const char* file, int32_t file_length) {
  const std::string path = telk95::text_argument(file, file_length);
  std::vector<std::string> lines;
  if (!telk95::text::read_lines(path, lines)) {
    telk95::fail("cannot read the aperture database " + path);
    return 0;
  }
  if (lines.size() < 2 || !starts_with(lines[0], "# ") || !starts_with(lines[1], "begin")) return 0;
  int32_t count = 0;
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (starts_with(lines[k], "begin")) ++count;
  if (count > 32767) {
    telk95::fail(path + ": more apertures (" + std::to_string(count) + ") than the table can hold");
    return 0;
  }
  return static_cast<int16_t>(count);
}

void READIRAFMASK_APERTURES(const int16_t* axis_flag, const int16_t* pixels, const int16_t* orders, float* out,
                            const char* file, int32_t file_length) {
  const std::string path = telk95::text_argument(file, file_length);
  const int32_t np = *pixels, no = *orders;
  if (np < 1 || no < 1) return;
  std::vector<std::string> lines;
  if (!telk95::text::read_lines(path, lines)) return telk95::fail("cannot read the aperture database " + path);

  // Every record is read and checked before the output is touched, so a bad file changes nothing.
  RecordReader reader(lines, path);
  std::vector<Aperture> apertures;
  apertures.reserve(static_cast<std::size_t>(no));
  for (int m = 1; m <= no; ++m) {
    std::string error;
    auto ap = reader.next(m, *axis_flag != 0, error);
    if (!ap) return telk95::fail(error);
    apertures.push_back(std::move(*ap));
  }

  const std::size_t plane = static_cast<std::size_t>(np) * static_cast<std::size_t>(no);
  for (int m = 0; m < no; ++m) {
    const Aperture& ap = apertures[static_cast<std::size_t>(m)];
    if (ap.type < 1 || ap.type > 4) continue;  // unknown curve: the caller's limits stay
    float* base = out + static_cast<std::size_t>(m) * static_cast<std::size_t>(np);
    for (int x = 1; x <= np; ++x) {
      const float t = ap.centre + curve_terms(ap, static_cast<float>(x));
      const float limits[7] = {t + ap.sample[0], t + ap.sample[1], t + ap.low,      t,
                               t + ap.high,      t + ap.sample[2], t + ap.sample[3]};
      for (int l = 0; l < 7; ++l) base[static_cast<std::size_t>(l) * plane + static_cast<std::size_t>(x - 1)] = limits[l];
    }
  }
}

}  // extern "C"
