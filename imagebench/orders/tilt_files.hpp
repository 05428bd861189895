// The slit-tilt files beside an image:
//   .tilt-map  the knots measured by the tilt map tool (text, read here);
//   .tilt-glb  the fitted surface: "GLB1", error, clip, the two degrees, the normalisation and the coefficients,
//              all little-endian, no coefficient count (it follows from the degrees);
//   .tilt-fds  the surface at every pixel of every order: two 40-character fields (order count n, pixel count m)
//              and then n x m 32-bit little-endian integers of 10000 x tilt, order after order;
//   .tilt-rez  a text sample of the same values at three pixels of every order.
//
// The surface: with y = (order - order centre) / order half-range and x = (pixel - X centre) / X half-range,
// tilt = sum over i = 0..degree by order, j = 0..degree by X of c[i (degree by X + 1) + j + 1] y^i x^j.
//
// Every reader checks the counts and degrees it finds against the length of the file before it uses them, and
// every writer replaces its file whole, so a reader never meets a stale tail of an older, longer file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace telk::orders {

// The name of a tilt file: the tilt map's path with its extension replaced by `extension` ("tilt-glb",
// "tilt-fds", "tilt-rez"); "/obs/a.tilt-map" -> "/obs/a.tilt-glb".
std::string TiltFileName(std::string_view tilt_map_path, std::string_view extension);

// The largest degree the fit accepts in either variable.
inline constexpr int kMaxTiltDegree = 15;

// ---------------------------------------------------------------------------------------------------------
// .tilt-map
// ---------------------------------------------------------------------------------------------------------

// A knot as the fit reads it: all three numbers as 64-bit floats.
struct TiltFitKnot {
  double order = 0.0;
  double column = 0.0;
  double tilt = 0.0;
};

struct TiltMap {
  int orders = 0;  // n, the mask's order count (first line)
  int pixels = 0;  // m, the image width (first line)
  std::vector<TiltFitKnot> knots;
};

// Reads a tilt map: the first line gives n and m, every further line one knot (order, column, tilt; numbers
// separated by blanks or commas). Refused with a message naming the file: a missing file, n or m not a whole
// number in 1..32767, a knot line without three finite numbers, more than 32767 knots. No knot is not an error
// here (the fit window says so itself).
ResultOf<TiltMap> ReadTiltMap(const std::string& path);

// ---------------------------------------------------------------------------------------------------------
// .tilt-glb
// ---------------------------------------------------------------------------------------------------------

struct TiltSurface {
  double error = 0.0;  // mean absolute residual of the fit
  double clip = 0.0;
  std::int16_t degree_by_order = 0;
  std::int16_t degree_by_x = 0;
  double order_centre = 0.0;
  double order_half_range = 0.0;
  double x_centre = 0.0;
  double x_half_range = 0.0;
  std::vector<double> coefficients;  // c[1..N] as c[0..N-1], N = (degree by order + 1) (degree by X + 1)

  std::size_t coefficient_count() const {
    return static_cast<std::size_t>(degree_by_order + 1) * static_cast<std::size_t>(degree_by_x + 1);
  }
  // The surface at (order, pixel).
  double value(double order, double pixel) const;
};

// Size of a .tilt-glb file of N coefficients: 56 + 8 N bytes.
constexpr std::size_t TiltGlbSize(std::size_t coefficient_count) { return 56 + 8 * coefficient_count; }

// Refused unless the degrees are 0..15, the coefficient list has the count they ask for, the half-ranges are
// not 0, and every number is finite: nothing that cannot be evaluated is ever stored.
Result CheckTiltSurface(const TiltSurface& surface);
// The bytes of the file (the surface must pass CheckTiltSurface).
std::string TiltGlbBytes(const TiltSurface& surface);
// Writes the file whole; refuses a surface that fails CheckTiltSurface and leaves the old file as it was.
Result WriteTiltGlb(const std::string& path, const TiltSurface& surface);

enum class TiltGlbStatus {
  Ok,
  Missing,    // no file, or an empty one
  NotGlb1,    // the first 4 bytes are not "GLB1" (or the file is shorter than that)
  Malformed,  // "GLB1" but the length does not match the degrees, or the values cannot be a surface
};

struct TiltGlbRead {
  TiltGlbStatus status = TiltGlbStatus::Missing;
  TiltSurface surface;  // read fields (all of them only with Ok)
  std::string message;  // for Malformed: what is wrong
};

// Reads the whole file and checks it (length 56 + 8 N for its degrees, CheckTiltSurface).
TiltGlbRead ReadTiltGlb(const std::string& path);

// ---------------------------------------------------------------------------------------------------------
// .tilt-fds and .tilt-rez
// ---------------------------------------------------------------------------------------------------------

inline constexpr std::size_t kTiltFdsFieldWidth = 40;
inline constexpr std::size_t kTiltFdsHeaderSize = 2 * kTiltFdsFieldWidth;

// The surface of one tilt solution over all pixels of all orders.
struct TiltTable {
  int orders = 0;  // n
  int pixels = 0;  // m
  std::vector<std::int32_t> values;  // 10000 x tilt, index (order - 1) m + (pixel - 1)

  std::int32_t at(int order, int pixel) const {
    return values[static_cast<std::size_t>(order - 1) * static_cast<std::size_t>(pixels) +
                  static_cast<std::size_t>(pixel - 1)];
  }
};

// One sample line of a .tilt-rez file.
struct TiltRezEntry {
  int order = 0;
  int pixel = 0;
  double tilt = 0.0;
};

struct TiltRez {
  int orders = 0;
  std::vector<TiltRezEntry> entries;  // 3 per order, order after order
};

// The three sample pixels of an order of m pixels: m x 0.1, m x 0.5, m x 0.9 rounded half to even
// (2048 -> 205, 1024, 1843), kept inside 1..m for very short orders.
std::vector<int> TiltRezPixels(int pixels);

// Evaluates the surface at every pixel of orders 1..n through the library's SYCLEW. `on_order` is called
// before each order (the window shows "FDS calculation: Order: l"). Refused when n or m is outside 1..32767 or
// when the library reports a value it could not store (not finite, or beyond the 32-bit range).
ResultOf<TiltTable> EvaluateTiltSurface(const TiltSurface& surface, int orders, int pixels,
                                        const std::function<void(int)>& on_order = {});

std::string TiltFdsBytes(const TiltTable& table);
std::string TiltRezText(const TiltTable& table);

// Writes both files whole: the .tilt-fds file first, then the .tilt-rez file.
Result WriteTiltSolution(const std::string& fds_path, const std::string& rez_path, const TiltTable& table);

// Reads a .tilt-fds file: n and m from the two 40-character fields (whole numbers 1..32767), then n x m
// integers; refused when the file is shorter than 80 + 4 n m bytes. A longer file (an older solution that was
// patched over in place) is read up to its own n x m values.
ResultOf<TiltTable> ReadTiltFds(const std::string& path);

// Reads a .tilt-rez file: the first line n and 3, then 3 n lines of order, pixel and tilt. Refused when the
// counts are not whole numbers in range, the second number is not 3, or fewer than 3 n sample lines follow.
ResultOf<TiltRez> ReadTiltRez(const std::string& path);

}  // namespace telk::orders
