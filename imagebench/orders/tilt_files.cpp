/*
 * Reads and writes the text and binary files of a tilt solution: the knots, the fitted surface,
 * the table worked out from it and a short sample of that table. A TiltSurface goes through
 * CheckTiltSurface before it is written, after it is read and before it is evaluated, so the
 * scaling never divides by zero. EvaluateTiltSurface turns a surface into a TiltTable of 32-bit
 * integers, the tilt times 10000, stored order after order; WriteTiltSolution stores that table
 * whole and as three samples per order. Readers check a file's size or line count against its
 * header before taking values, and report failures as messages that begin with the path or come
 * from the file helpers.
 */
#include "imagebench/orders/tilt_files.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numlib/include/surface.h"
#include "numlib/include/telk95.h"

namespace telk::orders {

namespace {

// The largest value of a std::int16_t. EvaluateTiltSurface narrows the pixel count to that type
// for SYCLEW, so a higher bound here would break that cast.
constexpr int kMaxCount = 32767;

// A whole number written as text (a count of a file): finite, integral, within 1..32767.
bool whole_count(double v) { return std::isfinite(v) && v == std::floor(v) && v >= 1 && v <= kMaxCount; }

// Splits at blanks, tabs and commas, where a run of separators counts as one: "1,,3" gives two
// numbers, not an empty one between them. "1 80.5 x" gives 1, 80.5 and NaN, and the callers'
// finite or whole-number tests then reject the line if the NaN stands in a place they use.
std::vector<double> line_numbers(const std::string& line) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    // Separators at the end of the line leave nothing to read; without this stop an empty item
    // would be added as NaN.
    if (i >= line.size()) break;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ',') ++end;
    const std::string_view item(line.data() + i, end - i);
    const text::LeadingNumber n = text::parse_leading_number(item);
    // An item that is not wholly a number makes the line unreadable rather than a silent 0.
    if (!n.found || n.length != item.size()) out.push_back(std::numeric_limits<double>::quiet_NaN());
    else out.push_back(n.value);
    i = end;
  }
  return out;
}

bool blank_line(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Appends the value's own bytes with no padding, so the argument's type alone sets the width in
// the file: changing a field's type changes the layout.
template <class T>
void put(std::string& out, T value) {
  // The files are little-endian whatever the host is; this suite runs on little-endian machines only.
  static_assert(std::endian::native == std::endian::little);
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Copies with memcpy because an offset such as 4 need not be aligned for a double. There is no
// bounds check here; the caller must have compared the size first.
template <class T>
T get(const std::string& in, std::size_t offset) {
  T value;
  std::memcpy(&value, in.data() + offset, sizeof(T));
  return value;
}

}  // namespace

std::string TiltFileName(std::string_view tilt_map_path, std::string_view extension) {
  return replace_extension(tilt_map_path, extension);
}

// ---------------------------------------------------------------------------------------------------------
// .tilt-map

ResultOf<TiltMap> ReadTiltMap(const std::string& path) {
  auto lines = read_text_lines(path);
  if (!lines) return ResultOf<TiltMap>::failure(lines.message());
  TiltMap map;
  std::size_t first = 0;
  while (first < lines->size() && blank_line((*lines)[first])) ++first;
  if (first >= lines->size()) return ResultOf<TiltMap>::failure(path + ": the file is empty");
  // Numbers after the first two on this line are ignored.
  const std::vector<double> head = line_numbers((*lines)[first]);
  if (head.size() < 2 || !whole_count(head[0]) || !whole_count(head[1]))
    return ResultOf<TiltMap>::failure(path + ": the first line must give the order count and the image width");
  map.orders = static_cast<int>(head[0]);
  map.pixels = static_cast<int>(head[1]);
  for (std::size_t i = first + 1; i < lines->size(); ++i) {
    const std::string& line = (*lines)[i];
    if (blank_line(line)) continue;
    const std::vector<double> v = line_numbers(line);
    // The order stays a double and need only be finite here. The message counts lines from 1 and
    // includes blank ones, so it matches what an editor shows.
    if (v.size() < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
      return ResultOf<TiltMap>::failure(path + ": line " + text::integer_text(static_cast<std::int64_t>(i + 1)) +
                                        " is not a knot (order, column, tilt)");
    // Tested before the knot is added, so exactly 32767 knots pass and the next one fails.
    if (map.knots.size() >= static_cast<std::size_t>(kMaxCount))
      return ResultOf<TiltMap>::failure(path + ": more than 32767 knots");
    map.knots.push_back({v[0], v[1], v[2]});
  }
  return map;
}

// ---------------------------------------------------------------------------------------------------------
// .tilt-glb

double TiltSurface::value(double order, double pixel) const {
  // Maps the centre to 0 and one half-range either side to -1 and 1: with centre 200.5 and
  // half-range 199.5, pixel 1 becomes -1 and pixel 400 becomes 1. The half-ranges must not be 0,
  // which CheckTiltSurface ensures and this method does not test.
  const double y = (order - order_centre) / order_half_range;
  const double x = (pixel - x_centre) / x_half_range;
  return telk95::surface_value(coefficients.data(), y, x, degree_by_order, degree_by_x);
}

// The degrees are tested first because the expected number of coefficients follows from them.
Result CheckTiltSurface(const TiltSurface& s) {
  if (s.degree_by_order < 0 || s.degree_by_order > kMaxTiltDegree || s.degree_by_x < 0 ||
      s.degree_by_x > kMaxTiltDegree)
    return Result::failure("the degrees must lie in 0..15");
  if (s.coefficients.size() != s.coefficient_count())
    return Result::failure("the coefficient count does not match the degrees");
  for (double v : {s.error, s.clip, s.order_centre, s.order_half_range, s.x_centre, s.x_half_range})
    if (!std::isfinite(v)) return Result::failure("a value of the surface is not a finite number");
  if (s.order_half_range == 0 || s.x_half_range == 0) return Result::failure("a half-range of the surface is 0");
  for (double c : s.coefficients)
    if (!std::isfinite(c)) return Result::failure("a coefficient of the surface is not a finite number");
  return Result::success();
}

// The layout is the tag at 0, error at 4, clip at 12, the two-byte degrees at 20 and 22, four
// doubles from 24 and the coefficients from 56. ReadTiltGlb uses these offsets as plain numbers,
// so both must change together.
std::string TiltGlbBytes(const TiltSurface& s) {
  std::string out = "GLB1";
  put(out, s.error);
  put(out, s.clip);
  put(out, s.degree_by_order);
  put(out, s.degree_by_x);
  put(out, s.order_centre);
  put(out, s.order_half_range);
  put(out, s.x_centre);
  put(out, s.x_half_range);
  for (double c : s.coefficients) put(out, c);
  return out;
}

// A surface that fails the check is refused before the path is touched, so a file already there
// stays as it was.
Result WriteTiltGlb(const std::string& path, const TiltSurface& surface) {
  if (Result r = CheckTiltSurface(surface); !r) return Result::failure(path + " not written: " + r.message());
  return write_file_atomically(path, TiltGlbBytes(surface));
}

TiltGlbRead ReadTiltGlb(const std::string& path) {
  TiltGlbRead out;
  std::error_code ec;
  // An absent or empty file returns the result as it was constructed, without a message. The last
  // test of ec catches a failed file_size, which returns a huge value rather than 0.
  if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec) return out;
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    out.status = TiltGlbStatus::Malformed;
    out.message = bytes.message();
    return out;
  }
  const std::string& b = *bytes;
  if (b.size() < 4 || b.compare(0, 4, "GLB1") != 0) {
    out.status = TiltGlbStatus::NotGlb1;
    return out;
  }
  // Set ahead of the checks, so each early return below need only add its message; Ok is set once
  // everything has passed.
  out.status = TiltGlbStatus::Malformed;
  if (b.size() < TiltGlbSize(0)) {
    out.message = path + ": the file ends before its coefficients";
    return out;
  }
  TiltSurface& s = out.surface;
  s.error = get<double>(b, 4);
  s.clip = get<double>(b, 12);
  s.degree_by_order = get<std::int16_t>(b, 20);
  s.degree_by_x = get<std::int16_t>(b, 22);
  s.order_centre = get<double>(b, 24);
  s.order_half_range = get<double>(b, 32);
  s.x_centre = get<double>(b, 40);
  s.x_half_range = get<double>(b, 48);
  // Must come before the size test, which derives the coefficient count from these degrees.
  if (s.degree_by_order < 0 || s.degree_by_order > kMaxTiltDegree || s.degree_by_x < 0 ||
      s.degree_by_x > kMaxTiltDegree) {
    out.message = path + ": the degrees must lie in 0..15";
    return out;
  }
  const std::size_t n = s.coefficient_count();
  // The size must match exactly, so a longer file fails as well as a cut one. Six coefficients,
  // for example, occupy bytes 56 to 103.
  if (b.size() != TiltGlbSize(n)) {
    out.message = path + ": " + text::integer_text(static_cast<std::int64_t>(b.size())) + " bytes, but degrees " +
                  text::integer_text(s.degree_by_order) + " and " + text::integer_text(s.degree_by_x) + " need " +
                  text::integer_text(static_cast<std::int64_t>(TiltGlbSize(n)));
    return out;
  }
  s.coefficients.resize(n);
  for (std::size_t k = 0; k < n; ++k) s.coefficients[k] = get<double>(b, 56 + 8 * k);
  // Degrees and count already hold here; this finds non-finite values and zero half-ranges. The
  // surface stays filled in on failure, so callers must go by the status.
  if (Result r = CheckTiltSurface(s); !r) {
    out.message = path + ": " + r.message();
    return out;
  }
  out.status = TiltGlbStatus::Ok;
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// .tilt-fds and .tilt-rez

std::vector<int> TiltRezPixels(int pixels) {
  // Gives the pixels at 10, 50 and 90 percent of the width: 40, 200 and 360 for 400. Narrow widths
  // are clamped and may repeat: a width of 1 gives 1, 1, 1. There are three entries in every case,
  // as the .tilt-rez header promises.
  std::vector<int> out;
  for (double f : {0.1, 0.5, 0.9}) {
    std::int64_t p = text::round_half_even(pixels * f);
    if (p < 1) p = 1;
    if (p > pixels) p = pixels;
    out.push_back(static_cast<int>(p));
  }
  return out;
}

ResultOf<TiltTable> EvaluateTiltSurface(const TiltSurface& surface, int orders, int pixels,
                                        const std::function<void(int)>& on_order) {
  if (Result r = CheckTiltSurface(surface); !r) return ResultOf<TiltTable>::failure(r.message());
  if (orders < 1 || orders > kMaxCount || pixels < 1 || pixels > kMaxCount)
    return ResultOf<TiltTable>::failure("the order count and the pixel count must lie in 1..32767");
  TiltTable t;
  t.orders = orders;
  t.pixels = pixels;
  t.values.assign(static_cast<std::size_t>(orders) * static_cast<std::size_t>(pixels), 0);
  std::vector<double> coef = surface.coefficients;
  std::vector<double> x(static_cast<std::size_t>(pixels));
  // The same scaling as in TiltSurface::value, done once because it does not depend on the order.
  for (int p = 1; p <= pixels; ++p) x[static_cast<std::size_t>(p - 1)] = (p - surface.x_centre) / surface.x_half_range;
  std::int16_t m = static_cast<std::int16_t>(pixels);
  std::int16_t count = static_cast<std::int16_t>(coef.size());
  std::int16_t d_order = surface.degree_by_order;
  std::int16_t d_x = surface.degree_by_x;
  // The failure flag outlives a call, so one left from earlier work would be blamed on the first
  // order.
  telk95_clear_failure();
  for (int l = 1; l <= orders; ++l) {
    if (on_order) on_order(l);
    // The library's scalar is the variable of the outer powers: the order; the pixels are the array.
    double y = (l - surface.order_centre) / surface.order_half_range;
    // Each call fills one order's row: with 400 pixels, order 2 starts at index 400.
    SYCLEW(coef.data(), x.data(), &y, &m, &count, &d_order, &d_x,
           t.values.data() + static_cast<std::size_t>(l - 1) * static_cast<std::size_t>(pixels));
    // The flag is cleared again before leaving, and the rows already computed are dropped with the
    // table.
    if (telk95_failed() != 0) {
      telk95_clear_failure();
      return ResultOf<TiltTable>::failure("the surface is not a finite 32-bit value x 10000 in order " +
                                          text::integer_text(l));
    }
  }
  return t;
}

// Two fixed-width text counts come first, then the raw 32-bit values, all pixels of order 1 before
// those of order 2.
std::string TiltFdsBytes(const TiltTable& t) {
  std::string out;
  out.reserve(kTiltFdsHeaderSize + 4 * t.values.size());
  out += text::fixed_width(text::integer_text(t.orders), kTiltFdsFieldWidth);
  out += text::fixed_width(text::integer_text(t.pixels), kTiltFdsFieldWidth);
  for (std::int32_t v : t.values) put(out, v);
  return out;
}

std::string TiltRezText(const TiltTable& t) {
  std::string out;
  text::PrintLine line;
  line.add_zoned_integer(t.orders).add_zoned_integer(3);
  out += line.text() + "\r\n";
  const std::vector<int> pixels = TiltRezPixels(t.pixels);
  for (int l = 1; l <= t.orders; ++l) {
    for (int p : pixels) {
      line.clear();
      // Undoes the table's scale: a stored 400 is printed as 0.04.
      line.add_zoned_integer(l).add_zoned_integer(p).add_zoned(t.at(l, p) / 10000.0, text::FloatWidth::Double);
      out += line.text() + "\r\n";
    }
  }
  return out;
}

// Each file is replaced atomically, but not the two as a pair: if the first write fails the second
// is not tried, and if the second fails the new first file remains.
Result WriteTiltSolution(const std::string& fds_path, const std::string& rez_path, const TiltTable& table) {
  if (Result r = write_file_atomically(fds_path, TiltFdsBytes(table)); !r) return r;
  return write_file_atomically(rez_path, TiltRezText(table));
}

ResultOf<TiltTable> ReadTiltFds(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return ResultOf<TiltTable>::failure(bytes.message());
  const std::string& b = *bytes;
  if (b.size() < kTiltFdsHeaderSize)
    return ResultOf<TiltTable>::failure(path + ": the file ends inside its two count fields");
  // A field that is not wholly a number becomes 0, which whole_count rejects, so one test covers
  // unreadable and out-of-range counts.
  auto field = [&](std::size_t offset) {
    const std::string_view f = text::trim_blanks(std::string_view(b).substr(offset, kTiltFdsFieldWidth));
    const text::LeadingNumber n = text::parse_leading_number(f);
    return n.found && n.length == f.size() ? n.value : 0.0;
  };
  const double n = field(0), m = field(kTiltFdsFieldWidth);
  if (!whole_count(n) || !whole_count(m))
    return ResultOf<TiltTable>::failure(path + ": the order count and the pixel count must be whole numbers in 1..32767");
  TiltTable t;
  t.orders = static_cast<int>(n);
  t.pixels = static_cast<int>(m);
  const std::size_t count = static_cast<std::size_t>(t.orders) * static_cast<std::size_t>(t.pixels);
  // Only a shortage is an error; bytes after the last value are ignored.
  if (b.size() < kTiltFdsHeaderSize + 4 * count)
    return ResultOf<TiltTable>::failure(
        path + ": " + text::integer_text(static_cast<std::int64_t>(b.size())) + " bytes, but " + text::integer_text(t.orders) +
        " orders of " + text::integer_text(t.pixels) + " pixels need " +
        text::integer_text(static_cast<std::int64_t>(kTiltFdsHeaderSize + 4 * count)));
  t.values.resize(count);
  std::memcpy(t.values.data(), b.data() + kTiltFdsHeaderSize, 4 * count);
  return t;
}

// Blank lines are dropped first, so the sample numbers in messages count only filled lines after
// the header.
ResultOf<TiltRez> ReadTiltRez(const std::string& path) {
  auto lines = read_text_lines(path);
  if (!lines) return ResultOf<TiltRez>::failure(lines.message());
  std::vector<std::vector<double>> rows;
  for (const std::string& line : *lines)
    if (!blank_line(line)) rows.push_back(line_numbers(line));
  if (rows.empty() || rows[0].size() < 2 || !whole_count(rows[0][0]) || rows[0][1] != 3)
    return ResultOf<TiltRez>::failure(path + ": the first line must give the order count and 3");
  TiltRez rez;
  rez.orders = static_cast<int>(rows[0][0]);
  const std::size_t want = 3 * static_cast<std::size_t>(rez.orders);
  // Two orders need six sample lines; further lines are not read. The subtraction cannot wrap,
  // since rows is known not to be empty.
  if (rows.size() - 1 < want)
    return ResultOf<TiltRez>::failure(path + ": " + text::integer_text(static_cast<std::int64_t>(rows.size() - 1)) +
                                      " sample lines for " + text::integer_text(rez.orders) + " orders, which need " +
                                      text::integer_text(static_cast<std::int64_t>(want)));
  for (std::size_t k = 1; k <= want; ++k) {
    const std::vector<double>& v = rows[k];
    if (v.size() < 3 || !whole_count(v[0]) || !whole_count(v[1]) || !std::isfinite(v[2]))
      return ResultOf<TiltRez>::failure(path + ": sample line " + text::integer_text(static_cast<std::int64_t>(k)) +
                                        " is not an order, a pixel and a tilt");
    rez.entries.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), v[2]});
  }
  return rez;
}

}  // namespace telk::orders
