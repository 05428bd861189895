/*
 * Turns a measured line bisector and a hand-drawn or Gauss profile of the current order into text
 * tables, files, clipboard contents and datasets of a Common window. One table builder serves both
 * the bisector file and the clipboard, so the two share columns and number formats. The profile
 * exports check their pixel range against the wavelength array first, then pair each intensity
 * with the wavelength stored for its pixel. Both dataset exports end in the same helper, which
 * asks for a header and changes the window only once one is given. The spectrum record is read,
 * never changed.
 */
#include "specbench/lines/bisector_tools.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/ew_measurement.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/tab_files.hpp"

namespace telk::specbench {
namespace {


// Pads on the left after formatting, so columns line up for values of different length.
std::string column(double value, const char* pattern, std::size_t width) {
  return text::right_align(text::format_pattern(value, pattern), width);
}

// A zero divisor yields 0, so a zero reference level or a bisector without depth prints zeros
// instead of inf or nan.
double ratio(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Wavelengths are stored as integers in units of 0.0001 Angstrom: 65628010 becomes 6562.801. The
// pixel counts from 1 and is not checked here, so callers run order_holds over their range first.
double pixel_wavelength(const SpectrumRecord& r, int32_t p) {
  return r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder)) / 10000.0;
}

// Testing `last` against the array is enough, because the earlier conditions already place `first`
// between 1 and `last`.
bool order_holds(const SpectrumRecord& r, int32_t first, int32_t last) {
  return r.CurrentOrder >= 1 && first >= 1 && first <= last && r.Wavelength.contains(last, r.CurrentOrder);
}

// The closing steps of every export to a Common window: header asked, resolution, fields, dataset, redraw.
bool add_dataset(const SpectrumRecord& r, CommonDatasetEntry& d, int32_t n, const std::string& proposed,
                 CommonWindowTarget& target, platform::Dialogs& dialogs) {
  const platform::InputAnswer answer = dialogs.input("Enter Header:", "Add Dataset To Common Graph", proposed);
  // Leaving here on a cancelled or empty header keeps the target window as it was; everything that
  // alters it comes below.
  if (answer.cancelled || answer.text.empty()) return false;
  // Needs the filled X values, and its result goes into the entry, so it runs before the entry is
  // completed and appended.
  const double e = ResolutionExponent(target, d.XValues, n);
  FillCommonDatasetEntry(target, d, e, n, answer.text, r.CurrentOrder, 1, 1, 2, ".txt", r.FilePath, "");
  target.AppendCommonDataset(d);
  target.ShowShiftMenus();
  target.MarkAndRecompute();
  target.ShowFull();
  return true;
}

}  // namespace

// Takes the last point of the bisector as the line core; every shift is measured from it. Depths
// are distances from the continuum level for a flagged order, otherwise from the plot's upper
// limit.
std::string BisectorTable(const SpectrumRecord& r, const Bisector& b, bool header) {
  std::string t;
  if (header) {
    t = "RI - relative intensity\r\n"
        "Depth - depth in percent (the line core =100%)\r\n"
        "RV - radial velocity shift relative to the line core(km/s) \r\n"
        "X(pix) - pixel position\r\n"
        "dX(pix) - pixel shift relative to the line core\r\n"
        "dX(A) - wavelength shift relative to the line core\r\n"
        "X(A) - wavelength (Angstroms)\r\n"
        "\r\n"
        "  RI    Depth(%)      RV         X(pix)      dX(pix)     dX(A)      X(A)\r\n";
  }
  // The shortest of the three arrays sets the row count, so arrays of unequal length are not read
  // past their end.
  const std::size_t n = std::min({b.wavelength_A.size(), b.position_px.size(), b.level.size()});
  // Without this return, n - 1 below would wrap around to a huge index.
  if (n == 0) return t;
  // Reference level, deepest point and core, all taken before the first line is written.
  const double base = current_order_flagged(r) ? r.ContinuumLevel : r.PlotYMax;
  double dmax = 0.0;
  for (std::size_t i = 0; i < n; ++i) dmax = std::max(dmax, std::fabs(b.level[i] - base));
  // The core wavelength divides in the velocity column, so 0 is replaced by 1.
  const double core_lambda = b.wavelength_A[n - 1] == 0.0 ? 1.0 : b.wavelength_A[n - 1];
  const double core_pixel = b.position_px[n - 1];
  // Summary line ahead of the rows: core wavelength, core depth relative to the reference level,
  // and number of points.
  t += column(b.wavelength_A[n - 1], "#0.0000", 10) + " " +
       column(ratio(std::fabs(b.level[n - 1] - base), base), "#0.000", 6) + "  " + std::to_string(n) + " marks\r\n";
  for (std::size_t i = 0; i < n; ++i) {
    const double depth = std::fabs(b.level[i] - base);
    // With a reference level of 1.0, a point at 0.4 and a deepest point at 0.2, the depth is 0.6
    // of 0.8, printed as 75.00 percent. A point 0.1 Angstrom redward of a core at 5000 gives about
    // +6 km/s; blueward shifts are negative.
    t += column(ratio(depth, base), "#0.000", 6) + "\t" + column(ratio(depth, dmax) * 100.0, "#0.00", 6) + "\t" +
         column(kSpeedOfLightKms * (b.wavelength_A[i] - core_lambda) / core_lambda, "#0.000", 10) + "\t" +
         column(b.position_px[i], "#0.00", 10) + "\t" + column(b.position_px[i] - core_pixel, "#0.00", 10) + "\t" +
         column(b.wavelength_A[i] - core_lambda, "#0.0000", 10) + "\t" + column(b.wavelength_A[i], "#0.0000", 10) +
         "\r\n";
  }
  return t;
}

// Keeps the path through its last period and puts "bi" after it: "dir/star.fits" gives
// "dir/star.bi".
std::filesystem::path BisectorFilePath(const std::string& spectrum_path) {
  const std::size_t dot = spectrum_path.rfind('.');
  return (dot == std::string::npos ? std::string() : spectrum_path.substr(0, dot + 1)) + "bi";
}

Result WriteBisectorFile(const SpectrumRecord& r, const Bisector& b) {
  // Fewer than two points is no error: nothing is written and the caller sees success.
  if (b.level.size() < 2) return Result::success();
  const std::filesystem::path path = BisectorFilePath(r.FilePath);
  std::error_code ec;
  // The column legend is written only into a missing or empty file, so repeated measurements share
  // one. file_size reports failure as a huge value, hence the final test of `ec`.
  const bool has_content = std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
  return append_to_file(path, BisectorTable(r, b, !has_content) + "\r\n");
}

bool CopyBisectorToClipboard(const SpectrumRecord& r, const Bisector& b, platform::Clipboard& clipboard) {
  if (b.level.size() < 2) return false;
  clipboard.set_text(BisectorTable(r, b, true));
  return true;
}

// Gives either a refusal for a normalised order, the integral over the visible pixels, or nothing
// when that integral is zero.
std::optional<std::string> EnergyIntegralText(const SpectrumRecord& r) {
  // A negative order is clamped to 0 before the cast, which would otherwise turn it into a huge
  // index.
  const auto o = static_cast<std::size_t>(std::max<int16_t>(0, r.CurrentOrder));
  if (o < r.DividedFlags.size() && r.DividedFlags[o] == -1) return std::string(kNormalisedRefusal);
  double e = 0.0;
  // View limits can be fractional, so they are rounded to whole pixels, halves to the even one
  // (10.5 to 10, 11.5 to 12). The text below still shows the unrounded limits.
  IntegrateOrderFlux(r, static_cast<int32_t>(text::round_half_even(r.ViewFirstPixel)),
                     static_cast<int32_t>(text::round_half_even(r.ViewLastPixel)), e);
  if (e == 0.0) return std::nullopt;
  return "IntegralEnergy (" + text::general_text(r.ViewFirstPixel) + " : " + text::general_text(r.ViewLastPixel) +
         ")\r\n" + text::general_text(e) + " ADU units";
}

std::string HandProfileClipboardText(const SpectrumRecord& r, int32_t first, int32_t last,
                                     const std::vector<float>& profile, bool extended) {
  std::string t;
  if (extended) {
    const std::size_t slash = r.FilePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? r.FilePath : r.FilePath.substr(slash + 1);
    t = name + "\t" + text::fixed_width(r.ObjectName, 10) + "\r\n" + "A \t y \r\n" + "Wave \to" +
        text::integer_text(r.CurrentOrder) + "x" + text::integer_text(first) + "x" + text::integer_text(last) + "\r\n";
  }
  // For a range outside the order the result is the heading alone, or empty text when `extended`
  // is false.
  if (!order_holds(r, first, last)) return t;
  // Also stops at the end of the profile, so a shorter one gives fewer rows. Pixel p sits at index
  // p - 1.
  for (int32_t p = first; p <= last && static_cast<std::size_t>(p) <= profile.size(); ++p)
    t += text::general_text(pixel_wavelength(r, p)) + "\t" +
         text::general_text(profile[static_cast<std::size_t>(p - 1)], text::FloatWidth::Single) + "\r\n";
  return t;
}

bool SaveHandProfileTab(const SpectrumRecord& r, const std::string& text1, int32_t first, int32_t last, std::vector<float>& profile,
                        std::string& tab_folder, std::string& last_tab_name, DatasetFileContext& ctx) {
  platform::FileRequest request;
  request.title = "Create TAB file";
  request.filter = "All Files (*.*)|*.*|TAB Files(*.tab)|*.tab";
  request.filter_index = 2;
  request.folder = tab_folder;
  request.default_name = last_tab_name.empty() ? "telk30.tab" : last_tab_name;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = ctx.dialogs.save_file(request);
  if (answer.cancelled()) return false;
  // Folder and name are remembered before the write, so the next dialog proposes them even if this
  // write fails.
  tab_folder = answer.path.parent_path().string();
  last_tab_name = answer.path.filename().string();
  if (!WriteSpectrumProfileFile(r, text1, answer.path, first, last, std::span<float>(profile), ctx)) return false;
  // Logged only after the write has succeeded.
  ctx.log_file(answer.path, "WRITE");
  return true;
}

bool AddHandProfileToCommon(const SpectrumRecord& r, int32_t first, int32_t last, const std::vector<float>& profile,
                            CommonWindowTarget& target, platform::Dialogs& dialogs) {
  // Unlike the clipboard text, a profile ending before `last` is refused outright, before the user
  // is asked anything.
  if (!order_holds(r, first, last) || profile.size() < static_cast<std::size_t>(last)) return false;
  CommonDatasetEntry d;
  const int32_t n = last - first + 1;
  // Datasets count from 1, so one extra element is allocated and element 0 stays 0.
  d.XValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  d.YValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t p = first + k - 1;
    d.XValues[static_cast<std::size_t>(k)] = pixel_wavelength(r, p);
    d.YValues[static_cast<std::size_t>(k)] = profile[static_cast<std::size_t>(p - 1)];
  }
  const std::string proposed =
      std::string(text::trim_blanks(r.ObjectName)) + ".hand." + text::integer_text(r.CurrentOrder);
  return add_dataset(r, d, n, proposed, target, dialogs);
}

bool AddGaussCurveToCommon(const SpectrumRecord& r, int32_t drawn_first_pixel, CommonWindowTarget& target,
                           platform::Dialogs& dialogs) {
  const std::vector<float>& g = r.GaussEstimateCurve;
  // Element 0 carries no point, so a curve needs at least two elements.
  if (g.size() < 2) return false;
  // Element i was computed for pixel drawn_first_pixel + i (element 0 is unused).
  const auto n = static_cast<int32_t>(g.size()) - 1;
  // With drawn_first_pixel 200 and 51 elements, n is 50 and pixels 201 to 250 must lie in the
  // order.
  if (!order_holds(r, drawn_first_pixel + 1, drawn_first_pixel + n)) return false;
  CommonDatasetEntry d;
  d.XValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  d.YValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    d.XValues[static_cast<std::size_t>(i)] = pixel_wavelength(r, drawn_first_pixel + i);
    d.YValues[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i)];
  }
  const std::string proposed = std::string(text::trim_blanks(r.ObjectName)) + "." + text::integer_text(r.CurrentOrder);
  return add_dataset(r, d, n, proposed, target, dialogs);
}

}  // namespace telk::specbench
