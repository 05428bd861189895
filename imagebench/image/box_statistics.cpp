#include "imagebench/image/box_statistics.hpp"

#include <cmath>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::imagebench {

namespace {

using text::FloatWidth;

// A run of n "@": the signed text right-aligned in n characters, never cut.
std::string field(double v, std::size_t n, FloatWidth w) { return text::right_align(text::signed_text(v, w), n); }
std::string field(std::int64_t v, std::size_t n) { return text::right_align(text::signed_text(v), n); }

}  // namespace

BoxStatistics ComputeBoxStatistics(const LoadedImage& image, const ImageBox& box) {
  BoxStatistics s;
  s.n = static_cast<std::int32_t>(box_columns(box)) * box_rows(box);
  // An infinite pixel, like NaN, has no level: it is taken as NaN.
  const auto px = [&](int x, int y) {
    const float v = image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    return std::isinf(v) ? std::numeric_limits<float>::quiet_NaN() : v;
  };

  // The extremes start from the first pixel, so boxes whose values all lie beyond any fixed start value still
  // report their own extremes. A NaN start gives way to the first number after it.
  s.maximum = s.minimum = px(box.x1, box.y1);
  s.max_column = s.min_column = box.x1;
  s.max_row = s.min_row = box.y1;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      const float v = px(x, y);
      s.sum += v;
      s.sum_of_squares += static_cast<double>(v) * v;
      if (v > s.maximum || (std::isnan(s.maximum) && !std::isnan(v))) {
        s.maximum = v;
        s.max_column = x;
        s.max_row = y;
      }
      if (v < s.minimum || (std::isnan(s.minimum) && !std::isnan(v))) {
        s.minimum = v;
        s.min_column = x;
        s.min_row = y;
      }
    }
  }
  const double n = s.n;
  s.mean = s.sum / n;

  double a = 0.0, m2 = 0.0, m3 = 0.0, m4 = 0.0, sx = 0.0, sy = 0.0;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      const double v = px(x, y);
      const double d = v - s.mean;
      const double d2 = d * d;
      a += std::fabs(d);
      m2 += d2;
      m3 += d2 * d;
      m4 += d2 * d2;
      sx += v * x;
      sy += v * y;
    }
  }
  s.rms = std::sqrt(s.sum_of_squares / n);
  s.average_deviation = a / n;
  s.variance = m2 / (n - 1.0);
  s.sd = std::sqrt(s.variance);
  if (s.variance != 0.0) {
    s.skewness = m3 / (n * s.sd * s.sd * s.sd);
    s.kurtosis = m4 / (n * s.variance * s.variance) - 3.0;
  } else {
    s.skewness = -1000.0;
    s.kurtosis = -1000.0;
  }
  if (s.sum != 0.0) {
    s.centre_x = sx / s.sum;
    s.centre_y = sy / s.sum;
  }
  return s;
}

std::string BoxStatisticsText(const ImageBox& b, const BoxStatistics& s) {
  using text::format_pattern;
  using text::general_text;
  using text::integer_text;
  const std::string nl = "\r\n";
  std::string t;
  t += " X= from " + field(b.x1, 5) + " to " + field(b.x2, 5) + " deltaX=" + integer_text(b.x2 - b.x1 + 1) + nl;
  t += " Y= from " + field(b.y1, 5) + " to " + field(b.y2, 5) + " deltaY=" + integer_text(b.y2 - b.y1 + 1) + nl;
  t += "TotalSum=    " + field(s.sum, 14, FloatWidth::Double) + nl;
  // The extremes are widened to 64 bits before they are written, so they show 15 significant digits.
  t += "Max=" + field(static_cast<double>(s.maximum), 6, FloatWidth::Double) + " at " + integer_text(s.max_column) +
       ":" + integer_text(s.max_row) + nl;
  t += "Min=" + field(static_cast<double>(s.minimum), 6, FloatWidth::Double) + " at " + integer_text(s.min_column) +
       ":" + integer_text(s.min_row) + nl;
  t += "MEAN=" + general_text(s.mean) + nl;
  t += "Variance=((x1-MEAN)^2+...+ (xn-MEAN)^2) /(N-1)=   " + format_pattern(s.variance, "##########.####") + nl;
  t += "St.Deviation= sqrt(Variance)=    " + general_text(s.sd) + nl;
  if (s.sd != 0.0) t += " S/N =    " + general_text(s.mean / s.sd) + nl;
  t += "AverDev=  " + format_pattern(s.average_deviation, "#######.####") + nl;
  t += "Skewness=  " + format_pattern(s.skewness, "#######.#### ") + "Kurtosis=" +
       format_pattern(s.kurtosis, "##########.####") + nl;
  t += "Sum of squares (x1^2 +...xn^2)=   " + general_text(s.sum_of_squares) + nl;
  t += "RMS = sqrt(Sum of squares/N) =   " + general_text(s.rms) + nl;
  // A box whose values sum to 0 has no centre of mass: "n/a" rather than a division by zero.
  const auto centre = [](const std::optional<double>& c) {
    return c ? format_pattern(*c, "#######.00") : std::string("n/a");
  };
  t += "Center mass:  X=  " + centre(s.centre_x) + "Y=" + centre(s.centre_y);
  return t;
}

std::string TableField(const std::string& signed_text) {
  if (signed_text.size() > 8) return " " + signed_text;
  return text::right_align(signed_text, 8);
}

std::string BoxTableHeader(const ImageBox& box) {
  std::string line = " row\\col";
  for (int x = box.x1; x <= box.x2; ++x) line += TableField(text::signed_text(static_cast<std::int64_t>(x)));
  return line;
}

std::string BoxTableLine(const LoadedImage& image, const ImageBox& box, int y) {
  std::string line = TableField(text::signed_text(static_cast<std::int64_t>(y)));
  for (int x = box.x1; x <= box.x2; ++x)
    line += TableField(text::signed_text(
        static_cast<double>(image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y))),
        FloatWidth::Single));
  return line;
}

// The name is the user's: over an existing spectrum the table goes through the pair's write path, and an FDS file
// that spectrum named beside it is kept aside.
Result WriteBoxTable(const LoadedImage& image, const ImageBox& box, const std::filesystem::path& path) {
  const PairRewrite held(path);
  AtomicFileWriter w;
  if (Result r = w.open(path); !r) return r;
  w.write(BoxTableHeader(box) + "\r\n");
  for (int y = box.y1; y <= box.y2; ++y) {
    if (Result r = w.write(BoxTableLine(image, box, y) + "\r\n"); !r) return r;
  }
  return commit_output(held, w, ReplacedFds::kept_aside);
}

std::optional<std::string> RunBoxStatistics(const LoadedImage& image, const SelectionBox& selection, double step_x,
                                            double step_y, const BoxCommandHooks& hooks) {
  if (!image.loaded() || image.naxis1 < 1 || image.naxis2 < 1) return std::nullopt;
  const ImageBox box = ImageBoxFromSelection(selection, step_x, step_y, image.naxis1, image.naxis2);
  if (box.x2 - box.x1 < 1 || box.y2 - box.y1 < 1) return std::nullopt;
  if (hooks.busy) hooks.busy(true);
  std::string report = BoxStatisticsText(box, ComputeBoxStatistics(image, box));
  if (hooks.show_statistics) hooks.show_statistics(report);
  if (hooks.busy) hooks.busy(false);
  return report;
}

void RunBoxTableExport(const LoadedImage& image, const SelectionBox& selection, double step_x, double step_y,
                       platform::Dialogs& dialogs, const BoxCommandHooks& hooks) {
  if (!image.loaded() || image.naxis1 < 1 || image.naxis2 < 1) return;
  const ImageBox box = ImageBoxFromSelection(selection, step_x, step_y, image.naxis1, image.naxis2);
  if (box.x2 - box.x1 < 5 || box.y2 - box.y1 < 5) return;
  if (hooks.busy) hooks.busy(true);
  platform::FileRequest request;
  request.filter = "All Files (*.*)|*.*|DAT Files(*.dat)|*.dat";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  request.folder = image.path.parent_path();
  const platform::FileAnswer answer = dialogs.save_file(request);
  if (!answer.cancelled()) {
    // A table that was not written must not look written: say why.
    if (Result r = WriteBoxTable(image, box, answer.path); !r)
      dialogs.message("The table was not written: " + r.message());
  }
  if (hooks.busy) hooks.busy(false);
}

}  // namespace telk::imagebench
