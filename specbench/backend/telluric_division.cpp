/*
 * Divides the orders of a spectrum by those of a divisor, either at once or by tuning a pixel
 * shift and a depth ratio. OpenDivisor checks the divisor's header and read_divisor_rows fetches
 * its fluxes. The two grids must then agree or, in wavelength mode, both orders are resampled onto
 * one even grid. TelluricTuning::begin must succeed before command accepts anything. Tuning works
 * on member copies, and the record's flux changes only at EXIT, which also writes the .div record.
 * The numeric helpers use arrays counted from 1, while file rows and Flux lines count from 0.
 */
#include "specbench/backend/telluric_division.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/wavelength_grid.hpp"
#include "numlib/include/fits_io.h"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/wavelength_scale.hpp"

namespace telk::specbench {
namespace {

// One record is the ratio (8 bytes), the shift (8 bytes) and the blank-padded name (256 bytes).
// The offsets 8 and 16 used further down follow from this layout.
constexpr std::size_t kDivRecordBytes = 272;
constexpr std::size_t kDivNameBytes = 256;

// Guards the unchecked indexing in the rest of the code: the order and all its pixels must lie
// inside both the flux and the wavelength table. Three pixels are the least that the three-point
// interpolation of ShiftArrayByPixels can work with.
bool telluric_order_ok(const SpectrumRecord& r, int16_t order) {
  return order >= 1 && order <= r.OrderCount && static_cast<std::size_t>(order) <= r.Flux.size2() &&
         r.PixelCount >= 3 && static_cast<std::size_t>(r.PixelCount) <= r.Flux.size1() &&
         r.Wavelength.size1() >= static_cast<std::size_t>(r.PixelCount) &&
         r.Wavelength.size2() >= static_cast<std::size_t>(order);
}

// Reads count little-endian 32-bit integers at `offset`; false when the file does not hold them.
bool read_int32_le(const std::filesystem::path& path, int64_t offset, std::span<int32_t> out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(offset);
  std::vector<unsigned char> bytes(out.size() * 4);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The top byte is widened to unsigned before its shift, because a byte of 128 or more moved up
    // by 24 bits would not fit a signed int.
    const uint32_t u = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                       (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
    out[i] = static_cast<int32_t>(u);
  }
  return true;
}

std::string trim(std::string_view s) { return std::string(text::trim_blanks(s)); }

// Shifting the bits out one byte at a time gives the same file bytes whatever the byte order of
// the machine. get_le_double is the exact inverse.
void put_le_double(unsigned char* at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int b = 0; b < 8; ++b) at[b] = static_cast<unsigned char>(u >> (8 * b));
}

double get_le_double(const unsigned char* at) {
  uint64_t u = 0;
  for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(at[b]) << (8 * b);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

}  // namespace

// Replaces values[i] by the curve's value at pixel i + shift, from a parabola through three
// neighbouring pixels. A positive shift therefore moves features to lower pixel numbers. The array
// is left as it is when the shift is 0, n is below 3 or the array is shorter than n + 1.
void ShiftArrayByPixels(float shift, int32_t n, std::vector<double>& values) {
  if (shift == 0.0f || n < 3 || values.size() < as_index(n) + 1) return;
  std::vector<double> out(as_index(n) + 1, 0.0);
  // The middle node j stays within 2..n - 1 so that both its neighbours exist. It never has to
  // step back, since c rises with i.
  int32_t j = 2;
  for (int32_t i = 1; i <= n; ++i) {
    const float c = static_cast<float>(i) + shift;
    // Pixels whose source lies outside 1..n keep the 0 set above, and DivideByScaledDivisor later
    // gives them a quotient of 0.
    if (c < 1.0f || c > static_cast<float>(n)) continue;
    while (j < n - 1 && c - static_cast<float>(j) > 0.0f) ++j;
    // For shift = 0.25 and i = 5, c is 5.25, j is 6 and t is -0.75. Pixels 5, 6 and 7 get the
    // weights 0.65625, 0.4375 and -0.09375, which add up to 1. A NaN in any of the three makes the
    // result NaN.
    const double t = static_cast<double>(c) - j;
    out[as_index(i)] = t * (t - 1) / 2 * values[as_index(j - 1)] + (1 - t * t) * values[as_index(j)] +
                       t * (t + 1) / 2 * values[as_index(j + 1)];
  }
  std::copy(out.begin() + 1, out.end(), values.begin() + 1);
}

// Gives the linear correlation of a[i] with b[i - k], where k is the shift cut to a whole number.
// If fewer than two pixels overlap or an array is too short, it returns nothing and raises the
// caller's shift by 1.
std::optional<double> CorrelationAtShift(float& shift, int32_t n, const std::vector<double>& a,
                                         const std::vector<double>& b) {
  const auto k = static_cast<int32_t>(shift);
  // Keeps both i and i - k within 1..n. For n = 100, k = 3 pairs a[4..100] with b[1..97], and k =
  // -3 pairs a[1..97] with b[4..100].
  const int32_t lo = k > 0 ? 1 + k : 1;
  const int32_t hi = k < 0 ? n + k : n;
  if (hi - lo + 1 <= 1 || a.size() < as_index(n) + 1 || b.size() < as_index(n) + 1) {
    shift += 1.0f;
    return std::nullopt;
  }
  double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
  int32_t pairs = 0;
  for (int32_t i = lo; i <= hi; ++i) {
    const double x = a[as_index(i)], y = b[as_index(i - k)];
    // A pair with a NaN pixel (a gap the reduction left in either spectrum) holds no measurement: the
    // correlation is that of the other pairs, not NaN at every shift.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    ++pairs;
    sa += x;
    sb += y;
    sab += x * y;
    saa += x * x;
    sbb += y * y;
  }
  const double count = pairs;
  const double root = std::sqrt((count * saa - sa * sa) * (count * sbb - sb * sb));
  // A constant curve or a lack of valid pairs makes the root 0. The negated test also catches a
  // NaN root, which rounding below zero would give.
  if (!(root > 0.0)) return 0.0;
  return (count * sab - sa * sb) / root;
}

// Fits y = a0 + a1 x + a2 x^2 to elements 1..n by least squares. With three points at different x,
// the parabola passes through all of them.
void FitParabolaLsq(int32_t n, const std::vector<double>& x, const std::vector<double>& y, double& a0, double& a1,
                    double& a2) {
  double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
  for (int32_t i = 1; i <= n; ++i) {
    // p holds x^e, so s[e] collects the sum of x^e and t[e] the sum of x^e y.
    double p = 1.0;
    for (int e = 0; e <= 4; ++e) {
      s[e] += p;
      if (e <= 2) t[e] += p * y[as_index(i)];
      p *= x[as_index(i)];
    }
  }
  // Normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a0 a1 a2) = (t0 t1 t2), by Cramer's rule.
  auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
                 double m22) {
    return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
  };
  const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  // The system has no unique solution here, for example with fewer than three different x, and the
  // caller gets a parabola that is 0 everywhere.
  if (d == 0.0 || !std::isfinite(d)) {
    a0 = a1 = a2 = 0.0;
    return;
  }
  a0 = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
  a1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
  a2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
}

// Finds the shift that best lines the divisor up with the spectrum: correlations at whole lags
// from -5 to 5, then a parabola through the best lag and its two neighbours. The result can be
// passed straight to ShiftArrayByPixels.
double FirstDivisorShift(int32_t n, const std::vector<double>& spectrum, const std::vector<double>& divisor) {
  double r[11];
  int32_t best = -5;
  for (int32_t k = -5; k <= 5; ++k) {
    float lag = static_cast<float>(k);
    // A correlation coefficient does not go below -1, so the -2 given to a lag without a result
    // cannot beat a real one.
    r[k + 5] = CorrelationAtShift(lag, n, spectrum, divisor).value_or(-2.0);
    // The strict comparison keeps the lowest lag on a tie. If all lags are equal, best stays at -5
    // and the shift returned is 0.
    if (r[k + 5] > r[best + 5]) best = k;
  }
  // A peak at the end of the lags searched is no peak at all.
  if (best == 5 || best == -5) return 0.0;
  // Element 0 is filler, because FitParabolaLsq counts from 1. The test above guarantees that both
  // neighbours of best lie inside r.
  const std::vector<double> x = {0.0, best - 1.0, static_cast<double>(best), best + 1.0};
  const std::vector<double> y = {0.0, r[best + 4], r[best + 5], r[best + 6]};
  double a0, a1, a2;
  FitParabolaLsq(3, x, y, a0, a1, a2);
  double t_best = best - 1.0, v_best = -1e300;
  // Samples the parabola at 21 places one tenth of a pixel apart. For best = 3 they run from 2.0
  // to 4.0.
  for (int step = 0; step <= 20; ++step) {
    const double t = best - 1.0 + 0.1 * step;
    const double v = a0 + a1 * t + a2 * t * t;
    if (v > v_best) {
      v_best = v;
      t_best = t;
    }
  }
  // The sign turns because the correlation reads the divisor at i - k and ShiftArrayByPixels reads
  // it at i + shift. A line at pixel 100 of the spectrum and 97 of the divisor peaks at lag 3 and
  // needs a shift of about -3.
  return -text::round_to_decimals_half_even(t_best, 3);
}

// Divides by the divisor after stretching its depth below its own maximum dm by the ratio. The
// ratio is an in-out argument: without keep_ratio it is set to 1 for the caller too, which means
// the divisor is used at its own depth.
void DivideByScaledDivisor(double& ratio, bool keep_ratio, int32_t n, const std::vector<double>& spectrum,
                           std::vector<double>& quotient, const std::vector<double>& shifted) {
  double dm = 0.0;
  // With the running maximum as first argument, std::max passes over NaN pixels, so they cannot
  // spoil dm.
  for (int32_t i = 1; i <= n; ++i) dm = std::max(dm, shifted[as_index(i)]);
  if (!keep_ratio) ratio = 1.0;
  if (quotient.size() < as_index(n) + 1) quotient.resize(as_index(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    const double s = shifted[as_index(i)];
    // A divisor pixel that holds no number (NaN) gives no quotient, not the 0 of a divisor at or below 0.
    double q = std::isnan(s) ? s : 0.0;
    if (s > 0.0) {
      // This equals dm - ratio * (dm - s). For dm = 100 and s = 80, a ratio of 1.5 gives 70 and a
      // ratio of 0.5 gives 90; a ratio of 0 would give a flat divisor of 100.
      const double d = dm * (1.0 - ratio * (dm - s) / dm);
      if (d != 0.0) q = spectrum[as_index(i)] / d;
    }
    quotient[as_index(i)] = q;
  }
}

// Reads pixels first..last and overwrites elements 1..n of both arrays with the spline on n even
// points from start to end, which are in the unit of the wavelengths. On failure both arrays are
// unchanged, because the writing starts only after the spline has succeeded.
Result ResampleToLinearGrid(int32_t first, int32_t last, std::vector<double>& values, std::vector<int32_t>& wavelengths,
                            double start, double end, int32_t n) {
  if (first < 1 || last - first < 1 || n < 2 || values.size() < as_index(last) + 1 ||
      wavelengths.size() < as_index(last) + 1)
    return Result::failure("Nothing to resample");
  // The source pixels are copied out first, since the results go back into the same arrays.
  std::vector<double> x(as_index(last - first + 1)), y(x.size());
  for (int32_t i = first; i <= last; ++i) {
    x[as_index(i - first)] = wavelengths[as_index(i)];
    y[as_index(i - first)] = values[as_index(i)];
  }
  // Dividing by n - 1 puts point 1 on start and point n on end: 50000000 to 50000900 with n = 10
  // gives a step of 100.
  const double step = (end - start) / (n - 1);
  // The default NanPoints::Keep applies, so gaps in the data stay NaN on the grid. An empty answer
  // here means that two neighbouring wavelengths are equal or fall.
  const std::vector<float> grid = RunSpline2(x, y, start, step, n);
  if (grid.empty()) return Result::failure("The wavelength scale does not rise");
  if (values.size() < as_index(n) + 1) values.resize(as_index(n) + 1, 0.0);
  if (wavelengths.size() < as_index(n) + 1) wavelengths.resize(as_index(n) + 1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    values[as_index(k)] = grid[as_index(k - 1)];
    wavelengths[as_index(k)] = static_cast<int32_t>(text::round_half_even(start + step * (k - 1)));
  }
  return Result::success();
}

std::filesystem::path DivisorRecordPath(const std::filesystem::path& spectrum) {
  return replace_extension(spectrum.string(), "div");
}

// A divisor in the spectrum's folder is recorded by its file name alone, so the record still holds
// when both files move together. Any other divisor keeps its path as it was given.
std::string DivisorRecordName(const std::filesystem::path& spectrum, const std::filesystem::path& divisor) {
  const auto spectrum_folder = std::filesystem::absolute(spectrum).parent_path();
  const auto divisor_abs = std::filesystem::absolute(divisor);
  if (divisor_abs.parent_path() == spectrum_folder) return divisor_abs.filename().string();
  return divisor.string();
}

// Stores one order's record at its fixed place and leaves the records of the other orders alone.
// The name length, the order and the file name are checked before the file is touched.
Result WriteDivisorRecord(const std::filesystem::path& div_file, int16_t order_count, int16_t order,
                          const DivisorRecord& record, platform::Progress* progress) {
  if (record.divisor.size() > kDivNameBytes)
    return Result::failure("Cannot record the divisor in " + div_file.string() +
                           ": its path is longer than 256 characters");
  if (order < 1 || order > order_count) return Result::failure("Cannot record order " + std::to_string(order) +
                                                                " in " + div_file.string());
  // A ".div" name that is a spectrum or an FDS file (a spectrum "star.div", or one a spectrum names as its FDS
  // file) is that file, which changes only with its pair.
  if (std::string refusal = pair_file_refusal(div_file); !refusal.empty()) return Result::failure(refusal);
  std::error_code ec;
  const auto size = std::filesystem::exists(div_file, ec) ? std::filesystem::file_size(div_file, ec) : 0;
  std::fstream f;
  if (size == 0 || ec) {
    // A new or empty file gets one empty record per order.
    std::string blank(kDivRecordBytes, '\0');
    // The 16 zero bytes in front read back as ratio 0 and shift 0, and the blanks are trimmed to
    // an empty name. That is what ReadDivisorRecord returns for an order that was not recorded
    // yet.
    std::fill_n(blank.begin() + 16, kDivNameBytes, ' ');
    if (progress) progress->begin("Initialize *.div...");
    std::ofstream init(div_file, std::ios::binary | std::ios::trunc);
    bool written = static_cast<bool>(init);
    for (int16_t r = 1; written && r <= order_count; ++r) {
      written = static_cast<bool>(init.write(blank.data(), static_cast<std::streamsize>(blank.size())));
      if (progress)
        progress->report(static_cast<int>(text::round_half_even(100.0 * r / static_cast<double>(order_count))));
    }
    written = written && init.flush();
    if (progress) {
      progress->set_caption("Processing...");
      progress->end();
    }
    if (!written) return Result::failure("Cannot write " + div_file.string());
  }
  // Opening for both input and output keeps the existing content but needs an existing file, which
  // is why the blank records are written and that stream is closed first.
  f.open(div_file, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return Result::failure("Cannot write " + div_file.string());
  unsigned char bytes[kDivRecordBytes];
  put_le_double(bytes, record.ratio);
  put_le_double(bytes + 8, record.shift_px);
  std::memset(bytes + 16, ' ', kDivNameBytes);
  // Fits because longer names were refused at the top. The blanks set just before pad the rest of
  // the field.
  std::memcpy(bytes + 16, record.divisor.data(), record.divisor.size());
  // Order 1 starts at byte 0 and order 3 at byte 544.
  f.seekp(static_cast<std::streamoff>(kDivRecordBytes * as_index(order - 1)));
  if (!f.write(reinterpret_cast<const char*>(bytes), kDivRecordBytes) || !f.flush())
    return Result::failure("Cannot write " + div_file.string());
  return Result::success();
}

// Returns nothing when the order is below 1, the file cannot be opened or it ends before this
// order's record is complete. A blank record is still a record and is returned with zeros and an
// empty name.
std::optional<DivisorRecord> ReadDivisorRecord(const std::filesystem::path& div_file, int16_t order) {
  if (order < 1) return std::nullopt;
  std::ifstream in(div_file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(kDivRecordBytes * as_index(order - 1)));
  unsigned char bytes[kDivRecordBytes];
  if (!in.read(reinterpret_cast<char*>(bytes), kDivRecordBytes)) return std::nullopt;
  DivisorRecord r;
  r.ratio = get_le_double(bytes);
  r.shift_px = get_le_double(bytes + 8);
  r.divisor = trim(std::string_view(reinterpret_cast<const char*>(bytes + 16), kDivNameBytes));
  return r;
}

// Checks that the divisor has the same pixel and order counts as the record and a readable number
// format. It reads no rows, but returns what is needed to find and scale them.
ResultOf<DivisorFile> OpenDivisor(const SpectrumRecord& record) {
  // A replacement of the divisor and its FDS file that a kill cut short is finished first (as every loader does).
  const ReadSpectrumPair pair(record.DivisorPath);
  if (!pair) return Result::failure(pair.problem());
  fits::FitsHeaderInfo info;
  std::string shown;
  // The callback catches the reader's message, so it can be handed back as the failure text.
  fits::getFitsHeaderInfo(info, record.DivisorPath, [&](std::string_view t) { shown = std::string(t); });
  if (!info.ok) return Result::failure(shown.empty() ? "Cannot read " + record.DivisorPath : shown);
  if (info.naxis1 != record.PixelCount) return Result::failure("Not valid Divisor (Xsize not equal)");
  if (info.naxis2 != record.OrderCount) return Result::failure("Not valid Divisor (Orders number not equal)");
  // The rows are read as 32-bit floats, or as the little-endian integers of a .200 file (whose header says BITPIX
  // 32); any other data would read as meaningless numbers.
  const bool rows200 = info.bitpix == 32 && HasName200(record.DivisorPath);
  if (info.bitpix != -32 && !rows200)
    return Result::failure(record.DivisorPath + ": Cannot read Bitpix=" + std::to_string(info.bitpix) +
                           " data (a divisor is read from 32-bit float spectra, BITPIX -32)");
  DivisorFile d;
  d.rows200 = rows200;
  d.header_length = info.header_length;
  d.bscale = info.bscale;
  d.bzero = info.bzero;
  // An empty fds_path makes read_divisor_wavelengths turn to the scale in the header.
  if (!info.fds_file.empty()) d.fds_path = FdsPathFor(record.DivisorPath, info.fds_file);
  return d;
}

namespace {

// Fills rows with the given number of consecutive orders, PixelCount values each, so the first
// value of first_order is at index 0.
Result read_divisor_rows(const SpectrumRecord& record, const DivisorFile& d, int16_t first_order, int16_t orders,
                         std::vector<float>& rows) {
  rows.assign(as_index(record.PixelCount) * static_cast<std::size_t>(orders), 0.0f);
  if (d.rows200) {
    // Straight to the wanted orders' rows.
    Spectrum200Data data;
    // Counted in values here, while the offset for the float file below is counted in bytes. The
    // 64-bit start of the product keeps large images from overflowing.
    const int64_t skip = int64_t{record.PixelCount} * (first_order - 1);
    if (Result r = Read200Data(record.DivisorPath, int64_t{record.PixelCount} * orders, data, skip); !r) return r;
    std::transform(data.values.begin(), data.values.end(), rows.begin(),
                   [](int32_t v) { return static_cast<float>(v); });
    return Result::success();
  }
  // With 2048 pixels per order, order 3 begins 16384 bytes after the header.
  const int64_t offset = d.header_length + int64_t{4} * record.PixelCount * (first_order - 1);
  const auto io = telk95::fits_body_io(record.DivisorPath, offset, rows, d.bscale, d.bzero, telk95::DataMode::ReadScaled);
  if (!io) return Result::failure(io.message.empty() ? "Cannot read " + record.DivisorPath : io.message);
  return Result::success();
}

// The divisor's wavelengths of one order [0.0001 A], from its own FDS file or its header (the pixel numbers x 10000
// when it has no scale), and the pixels of that order that hold data (all of them but for an aperture shorter than
// the image, IRAF's nw).
Result read_divisor_wavelengths(const SpectrumRecord& record, const DivisorFile& d, int16_t order,
                                std::span<int32_t> theirs, DataPixelRange& data) {
  const int32_t n = record.PixelCount;
  // The FDS branch keeps this full range; only a scale from the header can narrow it.
  data = DataPixelRange{1, n};
  if (!d.fds_path.empty()) {
    // The FDS file is read as plain 32-bit integers, n for each order, without a header.
    if (!read_int32_le(d.fds_path, int64_t{4} * n * (order - 1), theirs))
      return Result::failure("The FDS file " + d.fds_path + " of the divisor is too short");
    return Result::success();
  }
  int16_t function_order = 0;
  data = DataPixels(
      ReadFitsWavelengthScale(theirs, record.DivisorPath, n, order, record.WavenumberScale, function_order), n);
  return Result::success();
}

// The pixels where both the spectrum's order and the divisor's hold data.
DataPixelRange common_data(const SpectrumRecord& record, int16_t order, DataPixelRange divisor) {
  // The overlap of two ranges. It may come out empty, so callers test its count before they use
  // it.
  const SpectrumRecord::PixelRange own = OrderDataPixels(record, order);
  return {std::max(own.first, divisor.first), std::min(own.last, divisor.last)};
}

// A scale that gives the pixel numbers themselves (x 10000): a spectrum or divisor without wavelengths.
bool pixel_scale(std::span<const int32_t> w) {
  // Matches 10000, 20000, 30000 and so on without exception; a single different value makes it a
  // wavelength scale.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] != static_cast<int32_t>(10000 * (i + 1))) return false;
  return true;
}

// Whether an order of the divisor may meet the spectrum's order pixel by pixel: "" when either has no wavelength
// scale (a flat field or a response in pixels meets each pixel as it stands) or their grids agree (CompareGrids);
// else why not, naming both. The spectrum's wavelengths are compared as the file gives them, without the velocity
// shift the window applies to them: the telluric lines lie where the observation put them.
// `divisor_data` returns the pixels of the divisor's order that hold data.
Result order_grids_agree(const SpectrumRecord& record, const DivisorFile& d, int16_t order,
                         DataPixelRange& divisor_data) {
  const int32_t n = record.PixelCount;
  std::vector<int32_t> theirs(as_index(n), 0);
  if (Result r = read_divisor_wavelengths(record, d, order, theirs, divisor_data); !r) return r;
  const int32_t* own = record.Wavelength.line(static_cast<std::size_t>(order));
  // Works on a copy, so that taking the velocity shift out does not alter the record.
  std::vector<int32_t> unshifted(own, own + n);
  if (record.RvShiftInUse != 0.0)
    for (int32_t& w : unshifted) w = RvUnshiftedWavelength(w, record.RvShiftInUse);
  // Tested before the common range, because a scale in pixels asks for no comparison of
  // wavelengths.
  if (pixel_scale(theirs) || pixel_scale(unshifted)) return Result::success();
  // Compared over the pixels that hold data in both: past an aperture's own length the scale's function says
  // nothing of the data.
  const DataPixelRange both = common_data(record, order, divisor_data);
  if (both.count() < 2)
    return Result::failure(record.FilePath + " order " + std::to_string(order) + " and " + record.DivisorPath +
                           " order " + std::to_string(order) +
                           " hold no pixels of data in common: nothing was divided");
  std::vector<double> a(as_index(both.count())), b(as_index(both.count()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Pixel ranges count from 1 and these arrays from 0, hence first - 1. Both sides are turned
    // from 0.0001 A into A.
    a[i] = unshifted[as_index(both.first - 1) + i] / 10000.0;
    b[i] = theirs[as_index(both.first - 1) + i] / 10000.0;
  }
  const GridComparison same = CompareGrids(a, b);
  if (same) return Result::success();
  const std::string o = " order " + std::to_string(order);
  return Result::failure(GridDifferenceText(same, record.FilePath + o, record.DivisorPath + o) +
                         ": nothing was divided");
}

Result refuse_empty_order(const float* row, int32_t n, int16_t order) {
  // NaN fails the comparison, so an order holding nothing but NaN is refused as well.
  if (std::any_of(row, row + n, [](float v) { return v > 0.0f; })) return Result::success();
  return Result::failure("Divisor order " + std::to_string(order) + " has no value above 0");
}

}  // namespace

// Divides all orders in one pass and writes the result into the record's flux. Each order's grid
// is checked before the first flux value changes, so a failure leaves the spectrum as it was.
Result DivideWholeSpectrum(SpectrumRecord& record, const std::string& method, bool multiply) {
  // Checking the highest order is enough, since every lower one then fits the tables too.
  if (record.OrderCount < 1 || !telluric_order_ok(record, record.OrderCount)) return Result::failure("No spectrum");
  const auto divisor = OpenDivisor(record);
  if (!divisor) return divisor.status();
  std::vector<float> rows;
  if (Result r = read_divisor_rows(record, divisor.value(), 1, record.OrderCount, rows); !r) return r;
  const int32_t n = record.PixelCount;
  // A zero pixel becomes 1, so the spectrum's value there is not divided by 0.
  for (float& v : rows)
    if (v == 0.0f) v = 1.0f;
  for (int16_t o = 1; o <= record.OrderCount; ++o)
    if (Result r = refuse_empty_order(rows.data() + as_index(n) * as_index(o - 1), n, o); !r) return r;
  // The divisor's pixels past its apertures' own lengths are no data: no spectrum pixel is divided by them, and
  // the quotient is NaN there.
  for (int16_t o = 1; o <= record.OrderCount; ++o) {
    DataPixelRange data;
    if (Result r = order_grids_agree(record, divisor.value(), o, data); !r) return r;
    BlankNoData(std::span<float>(rows.data() + as_index(n) * as_index(o - 1), as_index(n)), data);
  }
  // WHOLE, also the meaning of an empty word, scales by one maximum for the whole divisor and so
  // keeps the divisor's level differences between orders. ORDER scales each order by its own
  // maximum.
  const bool whole = method.empty() || method == "WHOLE";
  if (!whole && method != "ORDER") return Result::success();
  // The largest value of the data (a NaN pixel is none).
  const auto largest = [](const float* from, const float* to, double start) {
    for (const float* v = from; v != to; ++v)
      if (*v > start) start = *v;
    return start;
  };
  double m_all = largest(rows.data(), rows.data() + rows.size(), -2000000.0);
  if (m_all == 0.0) m_all = 1.0;
  for (int16_t o = 1; o <= record.OrderCount; ++o) {
    const float* row = rows.data() + as_index(n) * as_index(o - 1);
    float* flux = record.Flux.line(static_cast<std::size_t>(o));
    double m = m_all;
    if (!whole) {
      m = largest(row, row + n, -std::numeric_limits<double>::infinity());
      // An order without any number leaves the start value of minus infinity, which must not be
      // used as a factor.
      if (m == 0.0 || !std::isfinite(m)) m = 1.0;
    }
    for (int32_t i = 0; i < n; ++i) {
      const double f = flux[i], d = row[i];
      // For f = 500, d = 80 and m = 100, division gives 625 and multiplication gives 400.
      // Multiplying by m keeps the quotient near the level of the spectrum.
      flux[i] = static_cast<float>(whole ? (multiply ? f * d / m : f / d * m) : m * f / d);
    }
  }
  return Result::success();
}

// Loads the current order and its divisor, puts them on a common footing and runs the first
// division. Preset values then replay a shift step and a ratio step. running_ is set only after
// all the checks, so command refuses to work after a failed start.
Result TelluricTuning::begin(SpectrumRecord& record, const TelluricStart& start) {
  running_ = false;
  record.QuickStep = 0;
  if (record.DivisorPath.empty()) return Result::failure("No divisor chosen");
  const int16_t order = record.CurrentOrder;
  if (!telluric_order_ok(record, order)) return Result::failure("No order to divide");
  const auto divisor = OpenDivisor(record);
  if (!divisor) return divisor.status();
  const int32_t n = record.PixelCount;
  std::vector<float> row;
  if (Result r = read_divisor_rows(record, divisor.value(), order, 1, row); !r) return r;
  if (Result r = refuse_empty_order(row.data(), n, order); !r) return r;
  std::vector<double> spectrum(as_index(n) + 1, 0.0), div(as_index(n) + 1, 0.0);
  const float* flux = record.Flux.line(static_cast<std::size_t>(order));
  for (int32_t i = 1; i <= n; ++i) {
    spectrum[as_index(i)] = flux[i - 1];
    div[as_index(i)] = row[as_index(i - 1)];
  }
  angstrom_ = !start.pixel_mode;
  // Pixel by pixel only on one grid; on wavelengths both are resampled onto one below. Either way the divisor's
  // pixels past its aperture's own length (IRAF's nw) divide nothing: the quotient is NaN there.
  if (!angstrom_) {
    DataPixelRange data;
    if (Result r = order_grids_agree(record, divisor.value(), order, data); !r) return r;
    for (int32_t i = 1; i <= n; ++i)
      if (!data.holds(i)) div[as_index(i)] = std::numeric_limits<double>::quiet_NaN();
  }
  if (angstrom_) {
    // Both onto the even grid between the order's end wavelengths, each from the pixels that hold its data; a grid
    // point beyond either's data holds none.
    std::vector<int32_t> own(as_index(n) + 1, 0), theirs(as_index(n) + 1, 0);
    // The copies count from 1 like the other working arrays. The wavelength reader fills from 0,
    // hence the subspan that skips element 0.
    for (int32_t i = 1; i <= n; ++i) own[as_index(i)] = record.Wavelength(as_index(i), static_cast<std::size_t>(order));
    DataPixelRange data;
    if (Result r = read_divisor_wavelengths(record, divisor.value(), order, std::span<int32_t>(theirs).subspan(1),
                                            data);
        !r)
      return r;
    const SpectrumRecord::PixelRange mine = OrderDataPixels(record, order);
    if (data.count() < 2 || mine.last - mine.first < 1)
      return Result::failure("Divisor order " + std::to_string(order) + " holds fewer than two pixels of data");
    // These limits must be taken now, because the resampling overwrites theirs with the grid's
    // wavelengths.
    const double their_low = theirs[as_index(data.first)], their_high = theirs[as_index(data.last)];
    const double own_low = own[as_index(mine.first)], own_high = own[as_index(mine.last)];
    // The grid spans the whole order, even where an aperture holds no data at its ends. The spline
    // runs past its points there, and the loop below turns those values into NaN.
    const double lo = own[1], hi = own[as_index(n)];
    if (Result r = ResampleToLinearGrid(data.first, data.last, div, theirs, lo, hi, n); !r) return r;
    // Starts as the order's own wavelengths and is then overwritten with the even grid, which EXIT
    // stores in the record.
    grid_ = own;
    if (Result r = ResampleToLinearGrid(mine.first, mine.last, spectrum, grid_, lo, hi, n); !r) return r;
    const bool their_short = data.count() < n, own_short = mine.last - mine.first + 1 < n;
    for (int32_t i = 1; i <= n; ++i) {
      const double w = grid_[as_index(i)];
      if (their_short && (w < their_low || w > their_high)) div[as_index(i)] = std::numeric_limits<double>::quiet_NaN();
      if (own_short && (w < own_low || w > own_high)) spectrum[as_index(i)] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  n_ = n;
  spectrum_ = std::move(spectrum);
  quotient_ = std::move(div);
  // Keeps the divisor before scaling and shifting, so that each later shift can start afresh from
  // it.
  unscaled_ = quotient_;
  m_ = -2e9;
  double dmax = -2e9;
  for (int32_t i = 1; i <= n; ++i) {
    m_ = std::max(m_, spectrum_[as_index(i)]);
    dmax = std::max(dmax, quotient_[as_index(i)]);
  }
  // Tested again because blanking and resampling may have removed the positive values seen in the
  // raw row. The test also protects the division by dmax.
  if (!(dmax > 0.0)) return Result::failure("Divisor order " + std::to_string(order) + " has no value above 0");
  // Brings the divisor's maximum up to the spectrum's: 5000 against 1.25 gives a factor of 4000.
  // The quotient is then near 1 where both are at their highest.
  f_ = m_ / dmax;
  for (int32_t i = 1; i <= n; ++i) quotient_[as_index(i)] *= f_;
  captions_.clear();
  // At this point quotient_ still holds the scaled divisor. It becomes a quotient only in
  // ratio_step, which shift_step calls.
  first_shift_ = FirstDivisorShift(n, spectrum_, quotient_);
  record.DivisorShift = first_shift_;
  running_ = true;
  shift_step(record);
  if (start.preset_ratio != 0.0) {
    record.QuickStep = 1;
    record.DivisorShift = start.preset_shift;
    // The first shift_step has overwritten quotient_, so the unshifted divisor is rebuilt before
    // the preset shift is applied.
    for (int32_t i = 1; i <= n; ++i) quotient_[as_index(i)] = unscaled_[as_index(i)] * f_;
    shift_step(record);
    record.QuickStep = 2;
    record.DivisorRatio = start.preset_ratio;
    quotient_ = shifted_;
    record.KeptDivisorRatio = record.DivisorRatio;
    ratio_step(record, true);
  }
  return Result::success();
}

// Expects the scaled, unshifted divisor in quotient_. It shifts that, keeps the result in shifted_
// for later ratio steps, and leaves the quotient in quotient_.
void TelluricTuning::shift_step(SpectrumRecord& record) {
  ShiftArrayByPixels(static_cast<float>(record.DivisorShift), n_, quotient_);
  shifted_ = quotient_;
  bool keep = false;
  // A ratio kept from an earlier step survives a change of shift. Without one, the division starts
  // from ratio 1.
  if (record.KeptDivisorRatio != 0.0) {
    record.DivisorRatio = record.KeptDivisorRatio;
    keep = true;
  }
  ratio_step(record, keep);
}

// Computes the quotient from spectrum_ and shifted_ alone, so it can be repeated with another
// ratio without shifting again. Each call adds one caption with the values used.
void TelluricTuning::ratio_step(SpectrumRecord& record, bool keep) {
  if (record.DivisorRatio != 0.0) record.KeptDivisorRatio = record.DivisorRatio;
  DivideByScaledDivisor(record.DivisorRatio, keep, n_, spectrum_, quotient_, shifted_);
  record.TuningState.clear();
  captions_.push_back("R=" + text::general_text(record.DivisorRatio) + " S=" + text::general_text(record.DivisorShift) +
                      " i=" + std::to_string(record.QuickStep) + " " + record.DivisorPath);
}

// Carries out one tuning word. RATIO and SHIFT take the new value from the record, where it must
// be set beforehand; SAVE writes a table; EXIT ends the tuning and stores its result.
Result TelluricTuning::command(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs,
                               platform::Progress* progress) {
  if (!running_) return Result::failure("No telluric division runs");
  if (word == "RATIO") {
    quotient_ = shifted_;
    record.KeptDivisorRatio = record.DivisorRatio;
    ratio_step(record, true);
    return Result::success();
  }
  if (word == "SHIFT") {
    // Starting from the untouched divisor makes DivisorShift absolute: -3 followed by -2.5 gives a
    // shift of -2.5, not -5.5. It also avoids interpolating values that were interpolated before.
    for (int32_t i = 1; i <= n_; ++i) quotient_[as_index(i)] = unscaled_[as_index(i)] * f_;
    shift_step(record);
    return Result::success();
  }
  if (word == "SAVE") {
    // Local copies, because SaveDivisionTable corrects the limits in place and the record's view
    // should stay as it is.
    auto x1 = static_cast<int32_t>(text::round_half_even(record.ViewFirstPixel));
    auto x2 = static_cast<int32_t>(text::round_half_even(record.ViewLastPixel));
    record.TuningState.clear();
    return SaveDivisionTable(record, dialogs, table_name, n_, x1, x2, spectrum_, quotient_, shifted_);
  }
  if (word == "EXIT") {
    // Cleared before anything is stored, so further commands are refused even if writing the .div
    // file fails. The flux has already been replaced in that case.
    running_ = false;
    record.TuningState.clear();
    const int16_t order = record.CurrentOrder;
    float* flux = record.Flux.line(static_cast<std::size_t>(order));
    // Undoes the normalisation: with m_ = 5000 a quotient of 0.9 becomes a flux of 4500.
    for (int32_t i = 1; i <= n_; ++i) flux[i - 1] = static_cast<float>(quotient_[as_index(i)] * m_);
    if (angstrom_) {
      // The quotient lies on the even grid: the order takes the grid's wavelengths with it.
      for (int32_t i = 1; i <= n_; ++i)
        record.Wavelength(as_index(i), static_cast<std::size_t>(order)) = grid_[as_index(i)];
      if (record.LinearizedFlags.size() > static_cast<std::size_t>(order)) record.LinearizedFlags[as_index(order)] = -1;
    }
    DivisorRecord rec;
    // The sign carries the mode: a ratio of 1.2 is recorded as -1.2 when the division was done on
    // wavelengths.
    rec.ratio = angstrom_ ? -record.DivisorRatio : record.DivisorRatio;
    rec.shift_px = record.DivisorShift;
    rec.divisor = DivisorRecordName(record.FilePath, record.DivisorPath);
    return WriteDivisorRecord(DivisorRecordPath(record.FilePath), record.OrderCount, order, rec, progress);
  }
  return Result::failure("Unknown tuning command " + word);
}

// Forces the limits into 1..n with x1 below x2, provided n is at least 3. For n = 2048, 3000 and
// 2100 become 2046 and 2048, while 10 and 1 become 3 and 10. Equal limits are widened by one
// pixel, so a curve always has a segment to draw.
void ClampDivisionView(int32_t n, int32_t& x1, int32_t& x2) {
  if (x1 <= 0) x1 = 1;
  if (x2 < 3) x2 = 3;
  if (x1 > n - 2) x1 = n - 2;
  if (x2 > n) x2 = n;
  if (x1 == x2) x2 = x1 + 1;
  if (x1 > x2) std::swap(x1, x2);
}

// Draws the quotient in one half of the canvas, and the spectrum with the shifted divisor in the
// other. The limits are corrected in place for the caller, and the plot range is stored in the
// record even without a canvas.
void PlotDivisionPanels(SpectrumRecord& record, platform::Canvas* canvas, int32_t n, int32_t& x1, int32_t& x2,
                        const std::vector<double>& spectrum, const std::vector<double>& quotient,
                        const std::vector<double>& shifted, bool auto_replot) {
  ClampDivisionView(n, x1, x2);
  double lo = 1e300, hi = -1e300, h = -1e300, g = 1e300, f = 0.0;
  for (int32_t i = x1; i <= x2; ++i) {
    lo = std::min(lo, quotient[as_index(i)]);
    hi = std::max(hi, quotient[as_index(i)]);
    h = std::max(h, spectrum[as_index(i)]);
    g = std::min({g, spectrum[as_index(i)], shifted[as_index(i)]});
    f = std::max(f, shifted[as_index(i)]);
  }
  // A flat curve would give a scale of zero height, so the range is widened by 1.
  if (lo == hi) lo = hi - 1;
  if (g == h) g = h - 1;
  // Draws the divisor with its highest shown value at the spectrum's highest. A maximum of 0 is
  // replaced by 1 to keep the division valid.
  const double fscale = h / (f == 0.0 ? 1.0 : f);
  if (canvas) {
    // The range is doubled beyond lo, so the quotient fills only the half next to hi. For lo = 0.8
    // and hi = 1.2 the scale runs from 1.2 to 0.4.
    canvas->set_scale(x1, hi, x2, lo - (hi - lo));
    canvas->box(x1, hi, x2, lo, standard_rgb(0), true);
    canvas->box(x1, hi, x2, lo, standard_rgb(9), false);
    for (int32_t i = x1 + 1; i <= x2; ++i)
      canvas->line(i - 1, quotient[as_index(i - 1)], i, quotient[as_index(i)], standard_rgb(15));
    // Doubled the other way, which leaves the quotient's half free: g = 1000 and h = 5000 give a
    // scale from 9000 down to 1000.
    canvas->set_scale(x1, h + (h - g), x2, g);
    canvas->box(x1, h, x2, g, standard_rgb(0), true);
    canvas->box(x1, h, x2, g, standard_rgb(9), false);
    for (int32_t i = x1 + 1; i <= x2; ++i) {
      canvas->line(i - 1, spectrum[as_index(i - 1)], i, spectrum[as_index(i)], standard_rgb(15));
      canvas->line(i - 1, shifted[as_index(i - 1)] * fscale, i, shifted[as_index(i)] * fscale, standard_rgb(14));
    }
  }
  record.PlotYMax = h + (h - g);
  record.PlotYMin = g;
  const auto order = static_cast<std::size_t>(record.CurrentOrder);
  // Line identifications need real wavelengths. A first value of 10000 is pixel 1 on a scale of
  // pixel numbers, so nothing is marked then.
  if (auto_replot && canvas && !record.LineListFile.empty() && order >= 1 && order <= record.Wavelength.size2() &&
      record.Wavelength.size1() >= 1 && record.Wavelength(1, order) != 10000) {
    bool drawing = false;
    PlotLineIdentifications(record, canvas, x1, x2, record.PlotYMin, record.PlotYMax, false, drawing);
  }
}

Result SaveDivisionTable(const SpectrumRecord& record, platform::Dialogs& dialogs, std::string& table_name,
                         int32_t n, int32_t& x1, int32_t& x2, const std::vector<double>& spectrum,
                         const std::vector<double>& quotient, const std::vector<double>& shifted) {
  platform::FileRequest request;
  request.title = "Create TAB file";
  request.filter = "All Files (*.*)|*.*|TAB Files (*.tab)|*.tab";
  request.filter_index = 2;
  request.default_name = table_name;
  request.confirm_overwrite = true;
  const auto answer = dialogs.save_file(request);
  // Cancelling is no error: nothing is written, and the suggested name and the limits stay
  // unchanged.
  if (answer.cancelled()) return Result::success();
  // Remembered through the reference, so the next save offers the same name.
  table_name = answer.path.string();
  ClampDivisionView(n, x1, x2);
  std::string out = "WII\t rez \t div \t orig \r\n";
  const auto order = static_cast<std::size_t>(record.CurrentOrder);
  for (int32_t i = x1; i <= x2; ++i) {
    const double lambda = record.Wavelength(as_index(i), order) / 10000.0;
    out += text::right_align(text::format_pattern(lambda, "#####0.0000"), 11);
    for (double v : {quotient[as_index(i)], spectrum[as_index(i)], shifted[as_index(i)]})
      out += "\t" + trim(text::general_text(v));
    out += "\r\n";
  }
  // The name is the user's: over an existing spectrum the table goes through the pair's write path, and an FDS
  // file that spectrum named beside it is kept aside.
  const Result written = write_output(PairRewrite(answer.path), answer.path, out, ReplacedFds::kept_aside);
  if (!written) return Result::failure("The table " + answer.path.string() + " was not written: " + written.message());
  return Result::success();
}

// Divides one order by a reference given as two lists that count from 1. The caller must set ok
// beforehand: it becomes -1 after a division and 0 when too few reference points fall in the
// order, and the other early returns leave it alone.
void DivideOrderByRefspec(SpectrumRecord& record, int16_t order, const std::vector<double>& ref_wavelengths_A,
                          const std::vector<double>& ref_fluxes, int16_t& ok) {
  if (!telluric_order_ok(record, order) || ref_wavelengths_A.size() < 2 ||
      ref_fluxes.size() != ref_wavelengths_A.size())
    return;
  const int32_t n = record.PixelCount;
  const auto count = static_cast<int32_t>(ref_wavelengths_A.size()) - 1;
  const double l1 = record.Wavelength(1, static_cast<std::size_t>(order)) / 10000.0;
  const double ln = record.Wavelength(as_index(n), static_cast<std::size_t>(order)) / 10000.0;
  if (ln < ref_wavelengths_A[1] || l1 > ref_wavelengths_A[as_index(count)]) return;
  // a becomes the first reference point above the order's start, and b below the last one not
  // beyond its end.
  int32_t a = 1;
  while (a <= count && !(ref_wavelengths_A[as_index(a)] > l1)) ++a;
  int32_t b = count;
  while (b >= 1 && ref_wavelengths_A[as_index(b)] > ln) --b;
  // Requires at least 30 reference points inside the order: a = 10 and b = 39 just pass.
  if (b - a < 29) {
    ok = 0;
    return;
  }
  const double step = (ln - l1) / (n - 1);
  // The flux is copied out before the division, because the results are written over the same
  // line.
  std::vector<double> x(as_index(n)), y(as_index(n));
  const float* flux = record.Flux.line(static_cast<std::size_t>(order));
  for (int32_t i = 1; i <= n; ++i) {
    x[as_index(i - 1)] = record.Wavelength(as_index(i), static_cast<std::size_t>(order)) / 10000.0;
    y[as_index(i - 1)] = flux[i - 1];
  }
  // Spectrum and reference are evaluated on the same n points from l1 to ln, so they can be
  // divided element by element.
  const std::vector<float> spec = RunSpline2(x, y, l1, step, n);
  const std::vector<double> rx(ref_wavelengths_A.begin() + a, ref_wavelengths_A.begin() + b + 1);
  const std::vector<double> ry(ref_fluxes.begin() + a, ref_fluxes.begin() + b + 1);
  const std::vector<float> ref = RunSpline2(rx, ry, l1, step, n);
  // Either list not rising strictly ends the work here, before the record is changed.
  if (spec.empty() || ref.empty()) return;
  float* out = record.Flux.line(static_cast<std::size_t>(order));
  for (int32_t k = 1; k <= n; ++k) {
    const double r = ref[as_index(k - 1)];
    // The quotient is stored times 10000: 900 over 1000 gives 9000. A zero reference gives 0, and
    // the clamp below keeps very large quotients within the range of a 32-bit integer.
    const double q = r == 0.0 ? 0.0 : 10000.0 * spec[as_index(k - 1)] / r;
    out[k - 1] = static_cast<float>(std::clamp(q, -2.147e9, 2.147e9));
    // The order takes over the even grid's wavelengths, turned back into 0.0001 A. l1 and step
    // were computed beforehand, so overwriting the table does not disturb the loop.
    record.Wavelength(as_index(k), static_cast<std::size_t>(order)) =
        static_cast<int32_t>(text::round_half_even((l1 + step * (k - 1)) * 10000.0));
  }
  ok = -1;
}

}  // namespace telk::specbench
