// The automatic order finder: see order_finder.hpp.
#include "imagebench/orders/order_finder.hpp"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "common/atomic_file.hpp"
#include "common/line_end.hpp"
#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/deferred_tracing_view.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "numerics/peak_centroid.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/smooth_fft.hpp"
#include "platform/profile.hpp"

namespace telk::orders {
namespace {

using text::kCrLf;
constexpr int kMarksPerOrder = 50;

int round_int(double v) { return static_cast<int>(text::round_half_even(v)); }

// The full width at half maximum [rows] of an order's profile in one image column about row `centre`, above
// `floor`: the peak is the brightest row within a row of the centre (or, with `vertex`, the vertex of the parabola
// through it and the rows beside it, where that lies higher); on each side the level half-way from the floor to the
// peak is crossed between two rows (linearly interpolated) within `reach` rows of the centre. 0 when a side does
// not cross it within reach. With `side` -1 (towards lower rows) or 1, twice the distance from the parabola's
// vertex (the peak row without `vertex`) to that side's crossing alone: a neighbour's wing on the other side, which
// raises the profile about the crossing there, moves that crossing outward.
double ProfileFwhmAbove(const Matrix<float>& image, int column, double centre, int reach, double floor,
                        bool vertex = false, int side = 0) {
  const int height = static_cast<int>(image.size2());
  const int c = round_int(centre);
  if (column < 1 || column > static_cast<int>(image.size1()) || c - reach < 1 || c + reach > height) return 0.0;
  auto at = [&](int r) { return static_cast<double>(image(static_cast<std::size_t>(column), static_cast<std::size_t>(r))); };
  int peak = c;
  for (int r = c - 1; r <= c + 1; ++r)
    if (at(r) > at(peak)) peak = r;
  double top = at(peak), summit = peak;
  if (vertex && peak > 1 && peak < height) {
    const double curve = at(peak - 1) - 2.0 * at(peak) + at(peak + 1), slope = 0.5 * (at(peak + 1) - at(peak - 1));
    if (curve < 0.0) {
      top = std::max(top, at(peak) - slope * slope / (2.0 * curve));
      summit = peak + std::clamp(-slope / curve, -0.5, 0.5);
    }
  }
  const double half = 0.5 * (top + floor);
  if (!(at(peak) > floor)) return 0.0;
  double left = 0.0, right = 0.0;
  for (int r = peak; r > c - reach; --r)
    if (at(r - 1) <= half) {
      left = (r - 1) + (half - at(r - 1)) / (at(r) - at(r - 1));
      break;
    }
  for (int r = peak; r < c + reach; ++r)
    if (at(r + 1) <= half) {
      right = r + (at(r) - half) / (at(r) - at(r + 1));
      break;
    }
  if (side < 0) return left > 0.0 ? 2.0 * (summit - left) : 0.0;
  if (side > 0) return right > 0.0 ? 2.0 * (right - summit) : 0.0;
  return left > 0.0 && right > 0.0 ? right - left : 0.0;
}

// The same above the faintest row within `reach` rows of the centre.
double ProfileFwhm(const Matrix<float>& image, int column, double centre, int reach) {
  const int height = static_cast<int>(image.size2());
  const int c = round_int(centre);
  if (column < 1 || column > static_cast<int>(image.size1()) || c - reach < 1 || c + reach > height) return 0.0;
  double floor = 1e300;
  for (int r = c - reach; r <= c + reach; ++r)
    floor = std::min(floor, static_cast<double>(image(static_cast<std::size_t>(column), static_cast<std::size_t>(r))));
  return ProfileFwhmAbove(image, column, centre, reach, floor);
}

std::string print_int(std::int64_t v) { return text::print_text(v); }

// The sum of three rows at each place, taken from 0 in the rows' order (the pointers name separate rows: vectorised).
void add_three_rows(const double* __restrict up, const double* __restrict at, const double* __restrict down,
                    double* __restrict into, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) into[k] = ((0.0 + up[k]) + at[k]) + down[k];
}

void widen_row(const float* __restrict line, double* __restrict into, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) into[k] = static_cast<double>(line[k]);
}

// Where an order can be followed along a frame: from the middle column outwards, every tenth column where the
// order stands above the troughs beside it in the ten columns about it (as apall sums ten lines for each step of its
// trace), until three in a row do not (or the rows run off the image). In each column the order's peak is the mean of
// the three rows about its centre, the level the mean of the troughs beside it (on either side the lowest mean of
// three rows 2 to `half` + 5 rows from the centre); the order stands where the median of the ten columns' peaks
// above their levels exceeds five sigmas of that median's noise. (A single column judged alone failed wherever a
// deep absorption line crossed it or the noise dipped: at a frame's end, where no three columns remain to show the
// order back, an order of a noisy tight frame was cut 10 to 25 columns short of it. The median over ten columns
// passes over a line a few columns wide.) Returns the first and the last column so found, 1 and NAXIS1 where the
// order is followed to the frame's edges (within ten columns); the whole frame when the middle column itself shows
// no order.
// finite_image: the caller knows every pixel to be a finite number (ColumnFloors::all_finite); a block is then
// followed as soon as enough of its columns stand well above the bar (see below), the same answer as from all.
std::pair<int, int> FollowedColumns(const Matrix<float>& image, const ApertureTable& table, int order, int half,
                                    double pixel_noise, bool finite_image) {
  const int width = static_cast<int>(image.size1()), height = static_cast<int>(image.size2());
  const int h = std::max(1, half);
  constexpr int kBlock = 10;
  // The row an order's centre in a column rounds to (inline where it is a plain row number).
  auto centre_row = [&](int col) {
    const double centre = table.at(col, order, 4);
    return std::fabs(centre) <= 2147483647.0 ? text::round_half_even_int32(centre) : round_int(centre);
  };
  // The order's peak above the troughs beside it in one column whose centre rounds to row c, from `sum3(row)`, the
  // sum of the column's rows row - 1..row + 1 taken in that order from 0.
  auto net_from_sums = [&](int c, auto&& sum3) {
    // The lowest mean of three rows is the lowest sum's third (a third keeps the sums' order): one division a side.
    double below = std::numeric_limits<double>::infinity(), above = below;
    for (int k = 2; k <= h + 5; ++k) {
      below = std::min(below, sum3(c - k));
      above = std::min(above, sum3(c + k));
    }
    return sum3(c) / 3.0 - 0.5 * (std::min(1e300, below / 3.0) + std::min(1e300, above / 3.0));
  };
  // The same from `at(row)`, the column's pixel there. The three-row sums are taken once for each row about the
  // centre (each summed in the same order, so to the same bits as when every trough's mean summed its own three rows).
  std::vector<double> sums(static_cast<std::size_t>(2 * h + 11));
  auto net_at = [&](int c, auto&& at) {
    const int lowest = c - h - 5;  // the middle row of the first sum
    for (int row = lowest; row <= c + h + 5; ++row) {
      double s = 0;
      for (int r = row - 1; r <= row + 1; ++r) s += at(r);
      sums[static_cast<std::size_t>(row - lowest)] = s;
    }
    return net_from_sums(c, [&](int row) { return sums[static_cast<std::size_t>(row - lowest)]; });
  };
  // The rows a column's measure reads run off the image (it then gives no value).
  auto off_image = [&](int c) { return c - h - 6 < 1 || c + h + 6 > height; };
  // A block's columns lie side by side in each image row, and its rows a frame's width apart (the same cache set,
  // for a frame of a power of two columns): the block's rows are read row by row into `tile` once, rather than
  // every column's rows afresh. Where the centres of a block spread over more rows than kTileSpread, each column
  // reads its own.
  constexpr int kTileSpread = 32;
  std::vector<double> tile, tile_sums;
  int centres[kBlock];
  std::vector<double> nets;
  // `ahead`: the next block's middle column, whose rows about this block's centres are asked for the cache while
  // this block is measured (each row's pixels there are read for the first time).
  auto followed = [&](int col, int ahead) {
    nets.clear();
    const int x1 = std::max(1, col - kBlock / 2 + 1), x2 = std::min(width, col + kBlock / 2);
    if (x1 > x2) return false;
    if (ahead >= 1 && ahead <= width) {
      const int a1 = std::max(1, ahead - kBlock / 2 + 1), a2 = std::min(width, ahead + kBlock / 2);
      const int c = std::clamp(centre_row(ahead), h + 7, std::max(h + 7, height - h - 6));
      for (int r = std::max(1, c - h - 7); r <= std::min(height, c + h + 7); ++r) {
        __builtin_prefetch(&image(static_cast<std::size_t>(a1), static_cast<std::size_t>(r)));
        __builtin_prefetch(&image(static_cast<std::size_t>(a2), static_cast<std::size_t>(r)));
      }
    }
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    for (int x = x1; x <= x2; ++x) {
      const int c = centre_row(x);
      if (off_image(c)) return false;
      centres[x - x1] = c;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    const int columns = x2 - x1 + 1;
    // The median of n values has about 1.25 / sqrt(n) of one value's noise.
    const double noise = pixel_noise * std::sqrt(1.0 / 3.0 + 1.0 / 6.0) * 1.25 / std::sqrt(static_cast<double>(columns));
    const double bar = 5.0 * noise;
    // The median is the value of rank n/2 (from 0), for an even n the mean of it and the one below: once more
    // columns than lie below those ranks stand above twice the bar, both stand there, their sum is no less than four
    // bars and its half no less than two, so the median passes the bar (on finite values, whose order is sure).
    const bool early = finite_image && bar > 0.0 && std::isfinite(bar);
    const int needed = columns - columns / 2 + (columns % 2 == 0 ? 1 : 0);
    int above = 0;
    if (hi - lo <= kTileSpread) {
      const int top = lo - h - 6, bottom = hi + h + 6;
      const auto stride = static_cast<std::size_t>(columns), rows = static_cast<std::size_t>(bottom - top + 1);
      tile.resize(rows * stride);
      for (int r = top; r <= bottom; ++r) {
        const float* line = &image(static_cast<std::size_t>(x1), static_cast<std::size_t>(r));
        widen_row(line, &tile[static_cast<std::size_t>(r - top) * stride], stride);
      }
      // Every tile row's three-row sum in all the block's columns at once (each summed as net_at sums it, from 0 over
      // the rows above, at and below), then each column's measure from its own rows of them, as net_at takes it.
      tile_sums.resize(rows * stride);
      for (std::size_t t = 1; t + 1 < rows; ++t) {
        const double* up = &tile[(t - 1) * stride];
        const double* at = up + stride;
        const double* down = at + stride;
        add_three_rows(up, at, down, &tile_sums[t * stride], stride);
      }
      for (int x = x1; x <= x2; ++x) {
        const std::size_t k = static_cast<std::size_t>(x - x1);
        const double* column_sums = &tile_sums[k];
        nets.push_back(net_from_sums(centres[k] - top, [&](int t) {  // t: a tile row
          return column_sums[static_cast<std::size_t>(t) * stride];
        }));
        if (early && nets.back() > 2.0 * bar && ++above >= needed) return true;
      }
    } else {
      for (int x = x1; x <= x2; ++x)
        nets.push_back(net_at(centres[x - x1], [&](int r) {
          return static_cast<double>(image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)));
        }));
    }
    return numerics::MedianInPlace(nets) > bar;
  };
  const int middle = std::max(1, width / 2);
  if (!followed(middle, middle - 10)) return {1, width};
  int first = middle, last = middle;
  for (int col = middle - 10, misses = 0; col >= 1 && misses < 3; col -= 10) {
    if (followed(col, col - 10 >= 1 ? col - 10 : middle + 10)) {
      first = col;
      misses = 0;
    } else {
      ++misses;
    }
  }
  for (int col = middle + 10, misses = 0; col <= width && misses < 3; col += 10) {
    if (followed(col, col + 10)) {
      last = col;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return {first <= 10 ? 1 : first, last > width - 10 ? width : last};
}

// A full well's plateau holds its level within this part of it, where its pixels are not one number: the read noise
// on them, the flat field a frame was divided by, a detector whose saturated pixels differ by a few units. An
// order's own peak is not so flat: the rows beside the peak of a profile of FWHM 8 lie 4 % below it.
constexpr float kPlateauTolerance = 0.01f;
// A plateau is the full well's only where it lies near the frame's highest pixel (a bled plateau that a hit or a
// hot pixel tops by a little is still one); an order flat at its top far below that is no saturated order.
constexpr float kFullWellNearTop = 0.95f;

// The longest run of rows first..last of `column` at `floor` or above: its first and last row ({1, 0}: none).
std::pair<int, int> LongestRunFrom(const Matrix<float>& image, int column, int first, int last, float floor) {
  std::pair<int, int> best{1, 0};
  for (int r = first, start = 0; r <= last; ++r) {
    if (!(image(static_cast<std::size_t>(column), static_cast<std::size_t>(r)) >= floor)) {
      start = 0;
      continue;
    }
    if (start == 0) start = r;
    if (r - start > best.second - best.first) best = {start, r};
  }
  return best;
}

// The frame's highest finite pixel (0 for a frame without a positive one). A pixel that is not finite counts as 0,
// and the frame is taken in eight interleaved lanes whose highest values are then compared: the compiler makes the
// lanes one vector instruction each (the highest of numbers is the same in any order), where the pass pixel by
// pixel with a branch took as long as a tenth of the whole Accept.
float HighestPixel(const Matrix<float>& image) {
  constexpr std::size_t kLanes = 8;
  float lane[kLanes] = {};
  const float* p = image.data();
  const std::size_t n = image.size(), whole = n / kLanes * kLanes;
  auto finite_or_zero = [](float v) { return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f; };
  for (std::size_t k = 0; k < whole; k += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) {
      const float v = finite_or_zero(p[k + j]);
      lane[j] = v > lane[j] ? v : lane[j];
    }
  float top = 0.0f;
  for (std::size_t k = whole; k < n; ++k) {
    const float v = finite_or_zero(p[k]);
    top = v > top ? v : top;
  }
  for (const float v : lane) top = v > top ? v : top;
  return top;
}

// The title of the closing message's list of saturated orders.
constexpr const char* kSaturatedTitle = "Left out, saturated (flat at the top of their profiles):";

// A saturated order at the cut: in most of the fifteen columns about `column` (those on the frame; at least 8 of
// 15) the column's highest value among the rows `centre` +- `reach` is matched within kPlateauTolerance by 3 rows in
// a row or more, those columns' highest values agree within kPlateauTolerance of their median (one plateau, not
// each column's own peak), and that median lies within kFullWellNearTop of `frame_top`, the frame's highest pixel:
// the detector's full well clipped the order's profile into a plateau (and the charge beyond it bled along the
// dispersion, where no order's tilt is). Returns the plateau's rows in the cut's own column (0 when the order is
// not saturated) and its level (the median) in `level`. (Three flat highest rows in one column alone also happen on
// a faint order of whole data units; in most of fifteen columns at one level near the frame's top they do not.)
int SaturatedPlateau(const Matrix<float>& image, int column, int centre, int reach, float frame_top, float& level) {
  const int width = static_cast<int>(image.size1()), height = static_cast<int>(image.size2());
  const int first = std::max(1, centre - reach), last = std::min(height, centre + reach);
  level = 0.0f;
  if (first > last) return 0;
  std::vector<float> tops;
  int own = 0;
  for (int x = std::max(1, column - 7); x <= std::min(width, column + 7); ++x) {
    float top = -std::numeric_limits<float>::infinity();
    for (int r = first; r <= last; ++r) {
      const float v = image(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
      if (std::isfinite(v)) top = std::max(top, v);
    }
    if (!(top > 0.0f)) continue;
    const auto [from, to] = LongestRunFrom(image, x, first, last, top * (1.0f - kPlateauTolerance));
    const int run = to - from + 1;
    if (run >= 3) tops.push_back(top);
    if (x == column) own = run;
  }
  if (tops.size() < 8) return 0;
  std::vector<float> sorted = tops;
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  const float median = *mid;
  const auto agreeing = std::count_if(tops.begin(), tops.end(), [&](float t) {
    return std::fabs(t - median) <= kPlateauTolerance * median;
  });
  if (agreeing < 8 || median < kFullWellNearTop * frame_top) return 0;
  level = median;
  return std::max(own, 1);
}

// A plateau anywhere on the cut, as SaturatedPlateau finds one over the whole height. Returns whether there is one,
// its level in `level`, and the first and last rows of its longest run in the cut's own column in `first` and `last`.
bool SaturatedRows(const Matrix<float>& image, int column, float frame_top, float& level, int& first, int& last) {
  const int height = static_cast<int>(image.size2());
  float top = 0.0f;
  const int rows = SaturatedPlateau(image, column, (height + 1) / 2, height, frame_top, top);
  if (rows == 0) return false;
  level = top;
  std::tie(first, last) = LongestRunFrom(image, column, 1, height, top * (1.0f - kPlateauTolerance));
  return last >= first;
}

// Whether two plateaus' levels are one full well's.
bool SameLevel(float a, float b) { return std::fabs(a - b) <= kPlateauTolerance * std::max(a, b); }

// The row-to-row noise of a cut: a robust sigma of each value against the mean of its two neighbours (which has 1.5
// times a value's variance); the smooth run of the orders' profiles hardly enters it.
double RowNoise(const std::vector<double>& cut, std::size_t first = 0, std::size_t last = 0) {
  if (last == 0 || last > cut.size()) last = cut.size();
  std::vector<double> departures, work;
  for (std::size_t k = first + 1; k + 1 < last; ++k) departures.push_back(cut[k] - 0.5 * (cut[k - 1] + cut[k + 1]));
  if (departures.empty()) return 0.0;
  return numerics::MedianAndScaledMad(departures, work).sigma / std::sqrt(1.5);
}

}  // namespace

const std::string& OrderFinder::HelpText() {
  static const std::string help = [] {
    const char* lines[] = {"FREE - click left mouse button,",
                           "       keep it pressed, draw a box ",
                           "",
                           "FULL - click right mouse button",
                           "",
                           "Zoom/Unzoom - SPACE key",
                           "",
                           "Y - set Dead-zone ",
                           "",
                           "L - set Dead-zone to the left ",
                           "",
                           "R - set Dead-zone to the Right",
                           "",
                           "Delete bad Pixel (+corresponding row in the Image) - Z key",
                           "",
                           "Delete Aperture - Del or D key ",
                           "               near the peak.",
                           "",
                           "Insert As Is - Ins or I key ",
                           "               in the desired place.",
                           "",
                           "Insert GravCent - F or W key ",
                           "               in the desired place.",
                           "",
                           "Scroll zoomed fragment - use Left/Right arrows"};
    std::string s;
    for (const char* l : lines) s += std::string(l) + kCrLf;
    return s;
  }();
  return help;
}

bool FinalFitSettled(std::span<const double> curve, std::span<const double> set_about, int first, int last,
                     double limit) {
  for (int col = std::max(first, 0); col <= last; ++col) {
    const auto x = static_cast<std::size_t>(col);
    if (x >= curve.size() || x >= set_about.size()) break;
    // Written as "not within": a move that is no number settles nothing.
    if (!(std::fabs(curve[x] - set_about[x]) < limit)) return false;
  }
  return true;
}

std::filesystem::path DefaultMaskPath(const std::filesystem::path& image_path) {
  const std::string p = image_path.string();
  const std::size_t slash = p.find_last_of('/');
  const std::size_t dot = p.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return p + ".msk";
  return p.substr(0, dot + 1) + "msk";
}

OrderFinder::OrderFinder(OrderFinderContext context, platform::Dialogs& dialogs, platform::Progress& progress,
                         OrderTracingView& view, OrderFinderHost& host)
    : ctx_(std::move(context)), dialogs_(dialogs), progress_(progress), view_(view), host_(host) {}

void OrderFinder::message(const std::string& text) { dialogs_.message(text, ""); }

int OrderFinder::default_cut_column() const {
  const int middle = naxis1() / 2;
  auto finite_column = [&](int x) {
    for (int y = 1; y <= naxis2(); ++y)
      if (!std::isfinite(ctx_.image(static_cast<std::size_t>(x), static_cast<std::size_t>(y)))) return false;
    return true;
  };
  // A column holding a pixel that is no number (a dead column flagged NaN) is no cut to start from: the nearest
  // column without one is, within the columns the cut may take.
  for (int d = 0; d <= middle; ++d)
    for (const int x : {middle - d, middle + d})
      if (x > 9 && x < naxis1() - 10 && finite_column(x)) return x;
  return middle;
}

void OrderFinder::load() {
  ycut_x = default_cut_column();
  set_params();
  listing = HelpText();
}

void OrderFinder::set_params() {
  ycut_label = "Ycut=" + text::integer_text(ycut_x);
  candidates_.clear();
  narrow_peaks.clear();
  side_cut_orders.clear();
  const int n = naxis2();
  prof_.assign(static_cast<std::size_t>(n), 0.0);
  smoo_prof_.assign(static_cast<std::size_t>(n), 0.0);
  const int column = std::clamp(ycut_x, 1, std::max(1, naxis1()));
  for (int i = 1; i <= n && naxis1() > 0; ++i) {
    // A pixel that is no number (a dead pixel or column flagged NaN) takes the wide cut's value there.
    const float v = ctx_.image(static_cast<std::size_t>(column), static_cast<std::size_t>(i));
    prof_[static_cast<std::size_t>(i - 1)] = std::isfinite(v) ? v : wide_cut_at(i);
  }
  plot_x1 = 1;
  plot_x2 = n;
  // The smoothing must take out the orders' own period: where they lie further apart than 5 % of the cut (a
  // frame of few orders), a window of 5 % keeps most of that period, the smoothed cut dips below the gaps' noise,
  // and a candidate stands in every gap. The window then spans one and a half spacings.
  const std::int64_t five_percent = text::round_half_even(n * 0.05);
  const int spacing = OrderSpacing(despiked_cut());  // a hit's spike is no period of the orders
  window_text = text::integer_text(spacing > five_percent ? text::round_half_even(spacing * 1.5) : five_percent);
  zoom_frac = 0.1;
  zoom_label = "Zoom=10%";  // the label says the zoom that a new column starts with
  kfactor = 1.0;
}

int OrderFinder::OrderSpacing(const std::vector<double>& cut) {
  const std::size_t n = cut.size();
  if (n < 8) return 0;
  const double mean = std::accumulate(cut.begin(), cut.end(), 0.0) / static_cast<double>(n);
  double power = 0.0;
  for (double v : cut) power += (v - mean) * (v - mean);
  if (!(power > 0.0)) return 0;
  // The correlations of every lag up to a third of the cut, four lags at a time: each sum takes its terms in its
  // own order (as a sweep of its own would), and the four run side by side rather than each waiting for its last
  // term.
  const std::size_t last = n / 3;
  std::vector<double> centred(n), correlations(last + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) centred[i] = cut[i] - mean;
  for (std::size_t lag = 1; lag <= last; lag += 4) {
    const std::size_t lags = std::min<std::size_t>(4, last - lag + 1);
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t together = n - (lag + lags - 1);  // the terms every one of the lags has
    std::size_t i = 0;
    if (lags == 4) {
      for (; i < together; ++i) {
        s[0] += centred[i] * centred[i + lag];
        s[1] += centred[i] * centred[i + lag + 1];
        s[2] += centred[i] * centred[i + lag + 2];
        s[3] += centred[i] * centred[i + lag + 3];
      }
    }
    for (std::size_t k = 0; k < lags; ++k) {
      for (std::size_t j = i; j + lag + k < n; ++j) s[k] += centred[j] * centred[j + lag + k];
      correlations[lag + k] = s[k] / power;
    }
  }
  auto correlation = [&](std::size_t lag) { return correlations[lag]; };
  std::size_t lag = 1;
  while (lag <= last && correlation(lag) >= 0.0) ++lag;
  std::size_t best = 0;
  double highest = 0.2;
  for (; lag <= last; ++lag)
    if (const double c = correlation(lag); c >= highest) {
      highest = c;
      best = lag;
    }
  return static_cast<int>(best);
}

void OrderFinder::query_unload() {
  if (ctx_.settings_file.empty()) return;
  platform::Profile ini = platform::Profile::load(ctx_.settings_file);
  ini.set("MaskCreate", "marginY1", text::integer_text(ctx_.create.marginY1));
  ini.set("MaskCreate", "marginY2", text::integer_text(ctx_.create.marginY2));
  if (Result r = ini.save(); !r) dialogs_.message(r.message(), "ERROR");
}

void OrderFinder::close_button() {
  query_unload();
  host_.show_mask_tool();
  host_.close();
}

// --- smoothing and search ---------------------------------------------------------------------------------------

void OrderFinder::smoo() {
  const int w = round_int(text::leading_number(window_text));
  const int n = npix();
  if (n < 1) return;
  std::vector<double> work(static_cast<std::size_t>(std::max(numerics::SmoothFftLength(n, w), n)));
  // A hit on the cut would lift the smoothed cut over the orders beside it (and sink their excess): the cut is
  // smoothed without its narrow spikes.
  const std::vector<double> cut = despiked_cut();
  std::copy(cut.begin(), cut.end(), work.begin());
  if (Result r = numerics::SmoothFft(work, n, w); !r) {
    message(r.message());
    smoo_prof_ = prof_;
  } else {
    std::copy(work.begin(), work.begin() + n, smoo_prof_.begin());
  }
  host_.replot();
}

double OrderFinder::wide_cut_at(int row) const {
  const int first = std::max(1, ycut_x - 7), last = std::min(naxis1(), first + 14);
  thread_local std::vector<double> values;  // kept from row to row
  auto median_of = [&](int r) {
    values.clear();
    if (r >= 1 && r <= naxis2())
      for (int x = first; x <= last; ++x) {
        const float v = ctx_.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
        if (std::isfinite(v)) values.push_back(v);
      }
    return values.empty() ? std::numeric_limits<double>::quiet_NaN() : numerics::MedianInPlace(values);
  };
  const double here = median_of(row);
  if (std::isfinite(here)) return here;
  double sum = 0.0;
  int count = 0;
  for (const int r : {row - 1, row + 1})
    if (const double v = median_of(r); std::isfinite(v)) {
      sum += v;
      ++count;
    }
  return count > 0 ? sum / count : 0.0;
}

std::vector<double> OrderFinder::despiked_cut() const {
  std::vector<double> cut = prof_;
  const int n = npix();
  if (naxis1() < 1 || naxis2() != n) return cut;
  const int column = std::clamp(ycut_x, 1, naxis1());
  const std::vector<float> clean = DespikedCut(ctx_.image, column, 1, n);
  for (int i = 1; i <= n && static_cast<std::size_t>(i) <= clean.size(); ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (std::isfinite(clean[k]) && clean[k] != ctx_.image(static_cast<std::size_t>(column), static_cast<std::size_t>(i)))
      cut[k] = clean[k];
  }
  return cut;
}

// The search for candidates on the cut: the runs of the cut's excess over its smoothed version, each judged against
// the cut's noise (or the median cut's), the order the frame's side cuts named, and the candidates' widths and
// centres set. `find` runs its steps in that order.
struct OrderFinder::CutSearch {
  // A run of rows where a cut stands above its smoothed version: its excess, the centroid of its excess and its
  // width (as a candidate holds them), and its first and last rows.
  struct Run {
    Candidate c;
    int first, last;
  };

  explicit CutSearch(OrderFinder& finder);

  // The runs of `cut`'s excess over `smoothed` (times kfactor) between the margins; `open` the rows of a run still
  // open at the bottom margin (0 if none).
  std::vector<Run> excess_runs(const std::vector<double>& cut, const std::vector<double>& smoothed, int& open) const;
  // The runs of the cut, two runs one row apart joined; `open_first` set.
  void find_runs();
  // Whether a row of the cut's rows first..last (clipped to the cut) holds a spike that the clean cut has not.
  bool spiked(int first, int last) const;
  double mean3(const std::vector<double>& v, int i) const;
  // The median of the fifteen columns about the cut, row by row, and the bar an order stands above on it: made
  // together when first asked for, so that the bar is never read before the cut that sets it is made.
  struct WideCut {
    std::vector<double> rows;
    double threshold = 0.0;
  };
  const WideCut& wide_cut();
  bool stands(const std::vector<double>& cut, double cut_threshold, const Run& run, double& level,
              bool both_sides) const;
  double height_on(const std::vector<double>& cut, const Run& run, int& peak) const;
  bool in_line(const Run& run);
  // The steps of the search, in their order.
  void name_side_cut_order();
  void take_standing_runs();
  void add_median_candidates();
  void widen_lined_candidates();
  void clip_by_width();
  void centre_candidates();
  void drop_repeated_centres();

  OrderFinder& finder;
  std::vector<Candidate>& candidates;
  const std::vector<double>& prof;
  const int n, top, bottom;
  std::vector<Run> runs;
  int open_first = 0;          // the first row of a run open at the frame's last row (0: none)
  std::vector<double> clean;   // the cut without its narrow spikes
  double threshold = 0.0;      // the bar an order stands above on the cut
  WideCut wide;                // the median cut and its bar (once asked; rows empty before)
  std::vector<char> lined;     // by candidate: it lies in a deep line at the cut
};

OrderFinder::CutSearch::CutSearch(OrderFinder& f)
    : finder(f),
      candidates(f.candidates_),
      prof(f.prof_),
      n(f.npix()),
      top(std::max(1, f.ctx_.create.marginY1 + 1)),
      bottom(f.npix() - f.ctx_.create.marginY2) {}

std::vector<OrderFinder::CutSearch::Run> OrderFinder::CutSearch::excess_runs(const std::vector<double>& cut,
                                                                             const std::vector<double>& smoothed,
                                                                             int& open) const {
  std::vector<Run> found;
  double s = 0, t = 0, w = 0;
  for (int i = top; i <= bottom; ++i) {
    const double d = cut[static_cast<std::size_t>(i - 1)] - smoothed[static_cast<std::size_t>(i - 1)] * finder.kfactor;
    if (d > 0) {
      s += d;
      t += i * d;
      w += 1;
      continue;
    }
    if (s > 0) found.push_back({{s, t / s, w}, i - static_cast<int>(w), i - 1});
    s = t = w = 0;
  }
  open = s > 0 ? static_cast<int>(w) : 0;
  return found;
}

void OrderFinder::CutSearch::find_runs() {
  int open = 0;
  runs = excess_runs(prof, finder.smoo_prof_, open);
  // A run still open at the frame's last row gives no candidate (its excess is cut short by the side); the run
  // is kept aside to be named (name_side_cut_order) when it is an order the side cuts.
  open_first = open > 0 && bottom == n ? bottom - open + 1 : 0;
  // Two runs one row apart are one order whose cut the noise took below the smoothed cut at one row (a faint
  // order in a deep line of a noisy frame fell so into two runs, neither holding the order's peak, and was lost):
  // they are joined, the row between them counted in the width. Between two orders the cut lies below its smoothed
  // version over several rows.
  // A run that holds a spike of the cut (a cosmic-ray hit beside an order) is joined to nothing.
  clean = finder.despiked_cut();
  std::vector<Run> joined;
  for (const Run& run : runs) {
    if (!joined.empty() && run.first == joined.back().last + 2 && !spiked(run.first, run.last) &&
        !spiked(joined.back().first, joined.back().last)) {
      Run& before = joined.back();
      const double ew = before.c.ew + run.c.ew;
      before.c.gc = (before.c.gc * before.c.ew + run.c.gc * run.c.ew) / ew;
      before.c.ew = ew;
      before.c.width += run.c.width + 1;
      before.last = run.last;
      continue;
    }
    joined.push_back(run);
  }
  runs = std::move(joined);

  // Every run of excess is judged against the cut's noise before it becomes a candidate: on a noisy frame the cut
  // crosses its smoothed version every few rows wherever no order lies (and where the smoothing rings beside the
  // orders, even on a noiseless one), and each crossing was offered as an order. An order stands as a peak of the
  // cut (its three-row mean highest inside the run) above the cut's level beside it by more than four sigmas of the
  // cut's row-to-row noise. The level is the higher of the two troughs beside the peak (the lowest three-row mean
  // within twice the run's width on either side): the median of those rows, taken before, lay on the neighbours'
  // flanks where the orders are packed 10 to 14 rows apart, and faint orders there stood "in the noise" at half
  // their height. (The higher trough, not the lower: a bump of noise on an order's flank has its lower trough far
  // down the flank.) A run that stands so only with the spikes of the cut in it is narrower than an order (a
  // cosmic-ray hit): it is no candidate but is listed as a narrow peak.
  const double noise = RowNoise(clean, static_cast<std::size_t>(top - 1), static_cast<std::size_t>(bottom));
  double lowest = 1e300, highest = -1e300;
  for (int i = top; i <= bottom; ++i) {
    lowest = std::min(lowest, clean[static_cast<std::size_t>(i - 1)]);
    highest = std::max(highest, clean[static_cast<std::size_t>(i - 1)]);
  }
  threshold = std::max(4.0 * noise, highest > lowest ? 1e-3 * (highest - lowest) : 0.0);
}

bool OrderFinder::CutSearch::spiked(int first, int last) const {
  for (int r = std::max(1, first); r <= std::min(n, last); ++r)
    if (clean[static_cast<std::size_t>(r - 1)] != prof[static_cast<std::size_t>(r - 1)]) return true;
  return false;
}

double OrderFinder::CutSearch::mean3(const std::vector<double>& v, int i) const {
  const int a = std::max(1, i - 1), b = std::min(n, i + 1);
  double sum = 0;
  for (int r = a; r <= b; ++r) sum += v[static_cast<std::size_t>(r - 1)];
  return sum / (b - a + 1);
}

// Whether a run's peak stands above the level beside it on `cut` by more than `cut_threshold` (and the local
// bar), with `both_sides` only where a trough lies on either side of it; `level` as found there.
bool OrderFinder::CutSearch::stands(const std::vector<double>& cut, double cut_threshold, const Run& run,
                                    double& level, bool both_sides) const {
  const int reach = std::max(3, 2 * static_cast<int>(run.c.width));
  int peak = run.first;
  for (int r = std::max(1, run.first - 1); r <= std::min(n, run.last + 1); ++r)
    if (mean3(cut, r) > mean3(cut, peak)) peak = r;
  double below = 1e300, above = 1e300;
  for (int r = std::max(1, run.first - reach); r < peak; ++r) below = std::min(below, mean3(cut, r));
  for (int r = peak + 1; r <= std::min(n, run.last + reach); ++r) above = std::min(above, mean3(cut, r));
  level = below < 1e300 && above < 1e300 ? std::max(below, above) : std::min(below, above);
  // Where the cut around the run is noisier than the frame's cut as a whole (the photon noise of strong
  // scattered light, where bumps of noise stood that high above their troughs), the threshold rises with it: four
  // fifths of the row-to-row noise of the 60 rows about the run stand for the frame's noise where they are more.
  const double local = 0.8 * RowNoise(cut, static_cast<std::size_t>(std::max(0, run.first - 31)),
                                      static_cast<std::size_t>(std::min(n, run.last + 30)));
  const double bar = std::max(cut_threshold, 4.0 * local);
  if (both_sides && !(below < mean3(cut, peak) && above < mean3(cut, peak))) return false;
  return peak >= run.first && peak <= run.last && mean3(cut, peak) - level > bar;
}

// A faint order (peaks of a few read noises) can sink into the noise of the one column the cut is: a run that
// does not stand there is judged again on the median of the fifteen columns about the cut's column, row by
// row, as a user's eye (and apall's find, which sums ten lines) takes the order in; the bar is the same four
// sigmas of that cut's own noise. The median leaves out a hit on the cut, which reaches into up to five columns
// (of ten, a bright hit's wings held the median up and it was taken for an order). The peak must stand between
// two troughs there: at the cut's end the flank of an order whose centre lies beyond the frame rose so.
const OrderFinder::CutSearch::WideCut& OrderFinder::CutSearch::wide_cut() {
  if (!wide.rows.empty()) return wide;
  std::vector<double>& rows = wide.rows;
  rows.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i) rows[static_cast<std::size_t>(i - 1)] = finder.wide_cut_at(i);
  double low = 1e300, high = -1e300;
  for (int i = top; i <= bottom; ++i) {
    low = std::min(low, rows[static_cast<std::size_t>(i - 1)]);
    high = std::max(high, rows[static_cast<std::size_t>(i - 1)]);
  }
  wide.threshold = std::max(4.0 * RowNoise(rows, static_cast<std::size_t>(top - 1), static_cast<std::size_t>(bottom)),
                            high > low ? 1e-3 * (high - low) : 0.0);
  return wide;
}

// The order's height on a cut: its highest three-row mean within a row of the run above the lower of the troughs
// within twice the run's width beside it (as `stands` measures it), and that row.
double OrderFinder::CutSearch::height_on(const std::vector<double>& cut, const Run& run, int& peak) const {
  const int reach = std::max(3, 2 * static_cast<int>(run.c.width));
  peak = run.first;
  for (int r = std::max(1, run.first - 1); r <= std::min(n, run.last + 1); ++r)
    if (mean3(cut, r) > mean3(cut, peak)) peak = r;
  double low = 1e300;
  for (int r = std::max(1, run.first - reach); r <= std::min(n, run.last + reach); ++r)
    if (std::abs(r - peak) > 1) low = std::min(low, mean3(cut, r));
  return low < 1e300 ? mean3(cut, peak) - low : 0.0;
}

// A deep line crossing an order at the cut's column sinks the order's excess over the smoothed cut there: its run
// of excess, and so the aperture taken from it, is narrower than the order (cut in a line's core, 6 rows where its
// neighbours got 9). An order that stands on the cut at less than two thirds of its height on the median of the
// fifteen columns about it lies in a line there; its width is then that of its nearest candidates outside lines
// (the median of the two on either side), where its own is less (widen_lined_candidates).
bool OrderFinder::CutSearch::in_line(const Run& run) {
  if (finder.naxis2() != n || finder.naxis1() < 15) return false;
  int peak = 0, wide_peak = 0;
  const double on_cut = height_on(clean, run, peak);
  const double beside = height_on(wide_cut().rows, run, wide_peak);
  return beside > 0.0 && on_cut < 2.0 / 3.0 * beside;
}

// An order whose profile the frame's side cuts (its excess runs on to the last row) is no candidate, and no key
// inserts one so near the side; it is named below the candidates with its row, so that a user knows the mask
// will not hold it. It is an order where its peak lies two rows or more inside the frame (beyond, the rise is
// the flank of an order off the frame) and stands above the trough on its inner side as an order stands on the
// cut or on the median of the fifteen columns about it. Its row is the centroid over rows symmetric about the
// peak, as many as the frame holds beyond it.
void OrderFinder::CutSearch::name_side_cut_order() {
  if (open_first <= 0) return;
  const Run run{{0.0, 0.0, static_cast<double>(n - open_first + 1)}, open_first, n};
  auto side_peak = [&](const std::vector<double>& cut, double bar, int& peak) {
    const int reach = std::max(3, 2 * static_cast<int>(run.c.width));
    peak = run.first;
    for (int r = run.first; r <= n; ++r)
      if (mean3(cut, r) > mean3(cut, peak)) peak = r;
    double trough = 1e300;
    for (int r = std::max(1, run.first - reach); r < peak; ++r) trough = std::min(trough, mean3(cut, r));
    return peak <= n - 2 && trough < 1e300 && mean3(cut, peak) - trough > bar;
  };
  int peak = 0;
  const std::vector<double>* on = &clean;
  bool order = side_peak(clean, threshold, peak);
  if (!order && finder.naxis2() == n && finder.naxis1() >= 1) {
    const WideCut& median_cut = wide_cut();
    on = &median_cut.rows;
    order = side_peak(*on, median_cut.threshold, peak);
  }
  if (!order) return;
  const int h = std::min(n - peak, static_cast<int>(finder.ctx_.ycut_pm));
  double floor = 1e300, sum = 0, moment = 0;
  for (int r = peak - h; r <= peak + h; ++r) floor = std::min(floor, (*on)[static_cast<std::size_t>(r - 1)]);
  for (int r = peak - h; r <= peak + h; ++r) {
    sum += (*on)[static_cast<std::size_t>(r - 1)] - floor;
    moment += ((*on)[static_cast<std::size_t>(r - 1)] - floor) * r;
  }
  finder.side_cut_orders.push_back(std::round((sum > 0 ? moment / sum : peak) * 10) / 10);
}

// Each run that stands on the cut, or on the median cut between two troughs, is a candidate; one that stands only
// with a spike of the cut in it is listed as a narrow peak. On the median cut the bar is that cut's own (four
// sigmas of its noise, at least a thousandth of its range), as for every run judged there. (The bar was once read
// as an argument beside the call that makes the median cut: where that cut was first made for a run here, the
// order in which the compiler took the arguments decided whether the run met the bar or a bar of 0.)
void OrderFinder::CutSearch::take_standing_runs() {
  const bool median_cut = finder.naxis2() == n && finder.naxis1() >= 1;
  auto stands_on_median_cut = [&](const Run& run, double& level) {
    const WideCut& median = wide_cut();
    return stands(median.rows, median.threshold, run, level, true);
  };
  for (const Run& run : runs) {
    double level = 0.0, wide_level = 0.0;
    if (stands(clean, threshold, run, level, false) || (median_cut && stands_on_median_cut(run, wide_level))) {
      candidates.push_back(run.c);
      lined.push_back(in_line(run));
      continue;
    }
    bool spiked = false;
    double raw_peak = -1e300;
    for (int r = run.first; r <= run.last; ++r) {
      spiked = spiked || clean[static_cast<std::size_t>(r - 1)] != prof[static_cast<std::size_t>(r - 1)];
      raw_peak = std::max(raw_peak, mean3(prof, r));
    }
    if (spiked && raw_peak - level > threshold) finder.narrow_peaks.push_back(std::round(run.c.gc * 10) / 10);
  }
}

// A faint order beside a bright one (a sky fibre's order a quarter as bright, 9.5 rows from the object's) lies a
// few counts above the smoothed cut, and on one noisy column its excess can break up or sink below it, leaving no
// run to judge: one or two sky orders a frame were not found. The median of the fifteen columns about the cut,
// over its own smoothed version, shows such an order: a run there with no candidate within a row of it and no
// hit on the cut within two rows that stands between two troughs, as a run is judged on that median above, is a
// candidate too.
void OrderFinder::CutSearch::add_median_candidates() {
  if (finder.naxis2() != n || finder.naxis1() < 15) return;
  const WideCut& median = wide_cut();
  const std::vector<double>& median_cut = median.rows;
  const int window = round_int(text::leading_number(finder.window_text));
  std::vector<double> work(static_cast<std::size_t>(std::max(numerics::SmoothFftLength(n, window), n)));
  std::copy(median_cut.begin(), median_cut.end(), work.begin());
  if (!numerics::SmoothFft(work, n, window)) return;
  int wide_open = 0;  // a run open at the last row is no candidate here either (the side order is named above)
  const std::vector<Run> wide_runs = excess_runs(median_cut, work, wide_open);
  bool added = false;
  for (const Run& run : wide_runs) {
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](const Candidate& c) { return c.gc >= run.first - 1 && c.gc <= run.last + 1; }))
      continue;
    // A hit on the cut there leaves the choice to the user (its row is listed as a narrow peak).
    double level = 0.0;
    if (spiked(run.first - 2, run.last + 2) || !stands(median_cut, median.threshold, run, level, true)) continue;
    candidates.push_back(run.c);
    candidates.back().by_median = true;
    lined.push_back(0);
    added = true;
  }
  if (!added) return;
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return candidates[a].gc < candidates[b].gc; });
  std::vector<Candidate> sorted;
  std::vector<char> sorted_lined;
  for (std::size_t k : order) {
    sorted.push_back(candidates[k]);
    sorted_lined.push_back(lined[k]);
  }
  candidates = std::move(sorted);
  lined = std::move(sorted_lined);
}

void OrderFinder::CutSearch::widen_lined_candidates() {
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (!lined[j]) continue;
    std::vector<double> beside;
    for (std::size_t k = j; k-- > 0 && beside.size() < 2;)
      if (!lined[k]) beside.push_back(candidates[k].width);
    const std::size_t below = beside.size();
    for (std::size_t k = j + 1; k < candidates.size() && beside.size() < below + 2; ++k)
      if (!lined[k]) beside.push_back(candidates[k].width);
    if (beside.empty()) continue;
    std::vector<double> work;
    const double width = numerics::MedianAndScaledMad(beside, work).median;
    candidates[j].width = std::max(candidates[j].width, width);
  }
}

// Clipping by width needs two candidates to measure a spread; with fewer every candidate stays.
void OrderFinder::CutSearch::clip_by_width() {
  if (!finder.sigma_clip || candidates.size() < 2) return;
  std::vector<double> widths;
  for (const Candidate& c : candidates) widths.push_back(c.width);
  std::vector<std::int16_t> flags(widths.size(), 0);
  numerics::SigmaClippedMeanMarked(2.5, widths, flags);
  std::vector<Candidate> kept;
  for (std::size_t j = 0; j < candidates.size(); ++j)
    if (flags[j]) kept.push_back(candidates[j]);
  candidates = std::move(kept);
}

// Each candidate's centre on the image, to a tenth of a row.
void OrderFinder::CutSearch::centre_candidates() {
  const int ycut_pm = finder.ctx_.ycut_pm, height = finder.naxis2();
  for (Candidate& c : candidates) {
    const int lo = std::clamp(round_int(c.gc - ycut_pm), 1, height);
    const int hi = std::clamp(round_int(c.gc + ycut_pm), 1, height);
    if (lo == hi) break;
    float level = 0;
    float g = 0;
    const bool spiked = this->spiked(lo, std::min(hi, n));
    if (c.by_median) {
      // An order the one column does not show (its noise, a hit on it) is centred on the median cut it was found
      // on: at the vertex of the parabola through its highest row there and the rows beside it.
      const std::vector<double>& median_cut = wide_cut().rows;
      auto at = [&](int r) { return median_cut[static_cast<std::size_t>(r - 1)]; };
      int peak = std::clamp(round_int(c.gc), 2, n - 1);
      for (int r = std::max(2, round_int(c.gc - c.width)); r <= std::min(n - 1, round_int(c.gc + c.width)); ++r)
        if (at(r) > at(peak)) peak = r;
      const double curve = at(peak - 1) - 2.0 * at(peak) + at(peak + 1);
      g = static_cast<float>(curve < 0.0 ? peak + 0.5 * (at(peak - 1) - at(peak + 1)) / curve : peak);
    } else if (!spiked) {
      g = numerics::ImageColumnCentroid(finder.ctx_.image, finder.ycut_x, lo, hi, level);
    } else {
      // A hit beside the order would pull the centre towards it: the centre is taken on the cut without it.
      double floor = 1e300, sum = 0, moment = 0;
      for (int r = lo; r <= hi; ++r) floor = std::min(floor, clean[static_cast<std::size_t>(r - 1)]);
      for (int r = lo; r <= hi; ++r) {
        sum += clean[static_cast<std::size_t>(r - 1)] - floor;
        moment += (clean[static_cast<std::size_t>(r - 1)] - floor) * r;
      }
      g = sum > 0 ? static_cast<float>(moment / sum) : 0.0f;
    }
    if (g > 0 && g < height) c.gc = g;
    c.gc = static_cast<double>(text::round_half_even(c.gc * 10)) / 10;
  }
}

void OrderFinder::CutSearch::drop_repeated_centres() {
  std::vector<Candidate> unique;
  for (std::size_t j = 0; j < candidates.size(); ++j)
    if (j == 0 || candidates[j].gc != candidates[j - 1].gc) unique.push_back(candidates[j]);
  candidates = std::move(unique);
}

void OrderFinder::find() {
  smoo();
  candidates_.clear();
  narrow_peaks.clear();
  side_cut_orders.clear();
  prof_max = -1e30;
  CutSearch search(*this);
  for (int i = search.top; i <= search.bottom; ++i) prof_max = std::max(prof_max, prof_[static_cast<std::size_t>(i - 1)]);
  search.find_runs();
  search.name_side_cut_order();
  search.take_standing_runs();
  search.add_median_candidates();
  search.widen_lined_candidates();
  search.clip_by_width();
  search.centre_candidates();
  search.drop_repeated_centres();
  list_candidates();
  host_.replot();
}

void OrderFinder::sort_apertures() {
  // Quicksort over an explicit stack of ranges, as the tool always did; equal centres keep no order.
  const int n = static_cast<int>(candidates_.size());
  if (n < 2) return;
  auto at = [&](int i) -> Candidate& { return candidates_[static_cast<std::size_t>(i - 1)]; };
  std::vector<std::pair<int, int>> stack{{1, n}};
  while (!stack.empty()) {
    auto [low, high] = stack.back();
    stack.pop_back();
    while (low < high) {
      const double pivot = at((low + high) / 2).gc;
      int i = low, j = high;
      while (i <= j) {
        while (at(i).gc < pivot) ++i;
        while (pivot < at(j).gc) --j;
        if (i <= j) {
          std::swap(at(i), at(j));
          ++i;
          --j;
        }
      }
      if (i < high) stack.push_back({i, high});
      high = j;
    }
  }
}

std::string OrderFinder::CandidateLine(int i, double gc, double ew, double width, double dx) {
  return text::right_align(text::integer_text(i), 3) + " " + text::right_align(text::format_pattern(gc, "#0.0"), 8) +
         " " + text::right_align(text::format_pattern(ew, "#0.000E+000"), 11) + " " +
         text::right_align(text::format_pattern(width, "#0.0"), 6) + " " +
         text::right_align(text::format_pattern(dx, "#0.0"), 6);
}

void OrderFinder::list_candidates() {
  std::string out = std::string(" N      gC       EW       width    dx ") + kCrLf;
  for (std::size_t j = 0; j < candidates_.size(); ++j) {
    const Candidate& c = candidates_[j];
    const double dx = j == 0 ? 0.0 : candidates_[j - 1].gc - c.gc;
    out += CandidateLine(static_cast<int>(j + 1), c.gc, c.ew, c.width, dx) + kCrLf;
  }
  out += kCrLf;
  if (!narrow_peaks.empty()) {
    out += std::string("Not taken, narrower than an order (a cosmic-ray hit?):") + kCrLf;
    for (double row : narrow_peaks) out += "  row " + text::format_pattern(row, "#0.0") + kCrLf;
    out += kCrLf;
  }
  if (!side_cut_orders.empty()) {
    out += "Not taken, cut by the frame's side (beyond row " + text::integer_text(npix() - 5) +
           " no aperture is inserted):" + kCrLf;
    for (double row : side_cut_orders) out += "  row " + text::format_pattern(row, "#0.0") + kCrLf;
    out += kCrLf;
  }
  out += HelpText();
  listing = std::move(out);
  for (const Candidate& c : candidates_) {
    const int r = round_int(c.gc);
    if (r >= 1 && r <= npix()) smoo_prof_[static_cast<std::size_t>(r - 1)] = prof_max;
  }
}

// --- Accept -------------------------------------------------------------------------------------------------------

namespace {

// The full well's pixels carry no profile: a bleed trail crossing another order would draw its centroids onto
// the trail. While the orders are traced they are no numbers (a centroid skips them, a column whose aperture
// holds one gives the final fit no sample); the image is given back as it was however Accept ends.
struct FullWellPixels {
  FullWellPixels(Matrix<float>& frame, const std::vector<float>& levels) : image(frame) {
    if (levels.empty()) return;
    // Each plateau's pixels: its level, or within three times kPlateauTolerance below it (a plateau's pixels spread
    // about its level; a bleed trail's pixel left a little below one tolerance of it drew a neighbour's centroids
    // onto the trail by rows).
    const float floor = *std::min_element(levels.begin(), levels.end()) * (1.0f - 3.0f * kPlateauTolerance);
    float* p = image.data();
    for (std::size_t k = 0; k < image.size(); ++k)
      if (p[k] >= floor) {
        held.emplace_back(k, p[k]);
        p[k] = std::numeric_limits<float>::quiet_NaN();
      }
  }
  FullWellPixels(const FullWellPixels&) = delete;
  FullWellPixels& operator=(const FullWellPixels&) = delete;
  ~FullWellPixels() {
    for (const auto& [k, v] : held) image.data()[k] = v;
  }
  Matrix<float>& image;
  std::vector<std::pair<std::size_t, float>> held;
};

// The curve of a fitted trace (four terms, then the interval it was fitted on) from column `k` of `coefficients`.
ChebyshevSeries TraceSeries(const Matrix<double>& coefficients, std::size_t k) {
  ChebyshevSeries series;
  for (std::size_t j = 1; j <= 4; ++j) series.coefficients.push_back(coefficients(j, k));
  series.a = coefficients(5, k);
  series.b = coefficients(6, k);
  return series;
}

}  // namespace

FinalTrace FitFinalTrace(const FinalFitInput& in) {
  FinalTrace out;
  const ApertureTable& kept = in.kept;
  const int o = in.order;
  const int width = static_cast<int>(in.image.size1()), height = static_cast<int>(in.image.size2());
  const int xc = width / 2;
  const float half = static_cast<float>(std::max<int>(1, in.half));
  auto curve_at = [&](const ChebyshevSeries& series, int col) { return in.column_ts.at(series, col); };
  out.followed = FollowedColumns(in.image, kept, o, in.ycut_pm, in.pixel_noise, in.floors.all_finite());
  // An order that leaves the frame's side is sampled only where two rows or more of the frame lie on either side
  // of its course (the columns about the middle one where it does): beyond, its centroids sat on the frame's
  // last row and bent the curve by rows where the order was still on the frame.
  {
    auto inside = [&](int col) {
      const float c = kept.at(col, o, 4);
      return c - 2.0f >= 1.0f && c + 2.0f <= static_cast<float>(height);
    };
    if (inside(xc)) {
      int a = xc, b = xc;
      while (a > 1 && inside(a - 1)) --a;
      while (b < width && inside(b + 1)) ++b;
      out.followed = {std::max(out.followed.first, a), std::min(out.followed.second, b)};
    }
  }
  ApertureTable one;  // order o's limits 3..5, the low and high edges held within the half-width
  one.mask_type = kMaskTypeCentral;
  one.limits.resize(static_cast<std::size_t>(width), 1, 5);
  // Where the frame's side cuts the rows about the trace, the centroid is taken over rows symmetric about it,
  // as many on each side as the frame holds: the light cut off on one side drew it inwards by 0.6 rows.
  const float rows = static_cast<float>(height);
  auto within = [&](float c) { return std::max(0.5f, std::min({half, c - 1.0f, rows - c})); };
  for (int col = 1; col <= width; ++col) {
    const float c = kept.at(col, o, 4);
    one.at(col, 1, 3) = std::max(kept.at(col, o, 3), c - within(c));
    one.at(col, 1, 4) = c;
    one.at(col, 1, 5) = std::min(kept.at(col, o, 5), c + within(c));
  }
  Matrix<double> coefficient(3 + 3, 1), samples(static_cast<std::size_t>(width), 1);
  std::vector<float> centre(1);
  // A faint order beside a bright one is fitted in five passes: the column's floor under its window lies
  // well below its own faint level, and holds each centroid towards the window's middle, so that each pass
  // closes only part of the gap to the order's centre (after three, its ends lay 0.4 row off on a noisy frame;
  // with eight, the noise columns at a faint end drew one trace 6 rows away).
  // A pass whose fitted trace lies within the settling limit (kFinalFitSettled_rows) of the curve its apertures were set about (the first
  // pass's: the trace from the marks), at every followed column, ends them: the next pass's apertures would lie
  // where this one's did to that amount, and its centroids move the trace by less again.
  const int passes = in.beside_bright ? 5 : 3;
  std::vector<ColumnFloorHint> floor_hints(static_cast<std::size_t>(width) + 1);  // from one pass to the next
  std::vector<double> curve(static_cast<std::size_t>(width) + 1), set_about(curve.size());
  for (int col = 1; col <= width; ++col) set_about[static_cast<std::size_t>(col)] = kept.at(col, o, 4);
  for (int pass = 0; pass < passes; ++pass) {
    if (pass > 0) {
      const ChebyshevSeries series = TraceSeries(coefficient, 1);
      for (int col = 1; col <= width; ++col) curve[static_cast<std::size_t>(col)] = centre[0] + curve_at(series, col);
      if (FinalFitSettled(curve, set_about, out.followed.first, out.followed.second, in.settled_rows)) break;
      curve.swap(set_about);
      for (int col = 1; col <= width; ++col) {
        const float c = static_cast<float>(set_about[static_cast<std::size_t>(col)]);
        const float shift = c - kept.at(col, o, 4);
        one.at(col, 1, 3) = std::max(kept.at(col, o, 3) + shift, c - within(c));
        one.at(col, 1, 5) = std::min(kept.at(col, o, 5) + shift, c + within(c));
      }
    }
    out.fitted = FitOrderTrace(1, 3, in.own_light, coefficient, centre, one, samples, kMaskTypeCentral, &in.floors,
                               out.followed.first, out.followed.second, 1, &floor_hints);
    if (!out.fitted) return out;
  }
  out.covered = out.followed;
  // Where the order is faint, each column's centroid is mostly noise: the trace is refined twice from the
  // order's offsets measured in bins of columns as wide as its light needs (FitOrderTraceInBins), which also
  // follow it farther than single columns can. Where the order is bright in most columns, or too few bins
  // show it, the fit above stands.
  {
    Matrix<double> binned = coefficient;
    std::vector<float> reference = centre;
    std::vector<double> course(static_cast<std::size_t>(width));
    bool refined = true;
    std::pair<int, int> covered = out.followed;
    for (int pass = 0; pass < 2 && refined; ++pass) {
      const ChebyshevSeries series = TraceSeries(pass == 0 ? coefficient : binned, 1);
      for (int col = 1; col <= width; ++col) course[static_cast<std::size_t>(col - 1)] = centre[0] + curve_at(series, col);
      int a = 0, b = 0;
      refined = FitOrderTraceInBins(1, 3, in.own_light, course, centre[0], in.pixel_noise, binned, reference, a, b,
                                    &in.own_light == &in.image && in.floors.all_finite())
                    .ok();
      if (refined) covered = {a <= 10 ? 1 : a, b > width - 10 ? width : b};
    }
    if (refined) {
      for (std::size_t j = 1; j <= 6; ++j) coefficient(j, 1) = binned(j, 1);
      out.covered = covered;
    }
  }
  for (std::size_t j = 1; j <= 6; ++j) out.coefficients[j - 1] = coefficient(j, 1);
  out.reference = centre[0];
  return out;
}

// What Accept carries from one step to the next: the candidates' apertures and traces, and the notes of the
// closing message and the log.
struct OrderFinder::AcceptRun {
  int n = 0;       // candidates
  int width = 0;   // NAXIS1
  int xc = 0;      // the middle column
  int x0 = 0;      // the cut's column, where every trace starts
  ApertureTable table;  // every candidate's limits
  // The rows about its course in which each candidate (1-based) is followed and centred, and those its first trace
  // takes (fewer where the frame's side cuts it).
  std::vector<int> reach, follow_reach;
  TracingSettings tracing;
  std::string log = std::string("FindRepersAuto") + kCrLf;
  std::string step_note;                 // the step shortened for tilted orders ("" when not)
  std::vector<char> saturated;           // by candidate: left out, saturated
  std::vector<std::string> saturated_notes;
  std::vector<float> levels;             // the saturated plateaus' values
  std::vector<char> fitted;              // by candidate: its trace from the marks was fitted
  std::vector<int> mark_counts;
  std::vector<std::vector<int>> lost;    // by candidate: the columns where its trace left the order's course
  std::vector<char> carried;             // by candidate: followed about a neighbour's trace
  std::vector<double> off_bound;         // by candidate: how far its trace may pass from it at the cut
  std::vector<int> traced;               // the candidates (1-based) whose trace was fitted
  std::vector<FoundOrder> found;         // their marks for the mask file
  // Candidates not written; traces ended where the order was lost; traces fitted over part of the frame; and the
  // other notes of the closing message, by its lists.
  std::vector<std::string> left_out, lost_notes, span_notes, carried_notes, mended_notes, refused_notes;
  // The traced orders' limits (only they, in their order), their curves and reference centres.
  ApertureTable compacted;
  ApertureTable* kept = nullptr;         // &table when every candidate was traced, else &compacted
  int nt = 0;
  Matrix<double> coefficients;
  std::vector<float> centres;
  std::vector<FinalTrace> traces;        // by traced order
};

// The table of the candidates' apertures at the middle column, and the rows each is followed within: Ycut_pm, or
// half the distance to its nearest neighbour on the cut where that is less (at least two rows). A window reaching
// past the middle between two orders took in the neighbour's flank: where a faint order lay 9.5 rows from a bright
// one (the sky fibre beside the object's), its centroid was pulled towards the bright one step by step, and its
// trace ran onto it.
void OrderFinder::start_accept(AcceptRun& run) const {
  const int n = run.n;
  run.table.mask_type = kMaskTypeCentral;
  run.table.limits.resize(static_cast<std::size_t>(run.width), static_cast<std::size_t>(n), 7, 0.0f);
  for (int i = 1; i <= n; ++i) {
    const Candidate& c = candidates_[static_cast<std::size_t>(i - 1)];
    run.table.at(run.xc, i, 4) = static_cast<float>(c.gc);
    run.table.at(run.xc, i, 3) = static_cast<float>(c.gc - c.width * 0.5);
    run.table.at(run.xc, i, 5) = static_cast<float>(c.width * 0.5 + c.gc);
  }
  run.reach.assign(static_cast<std::size_t>(n) + 1, ctx_.ycut_pm);
  run.follow_reach = run.reach;
  for (int i = 1; i <= n; ++i) {
    double gap = 1e30;
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    if (i > 1) gap = std::min(gap, gc - candidates_[static_cast<std::size_t>(i - 2)].gc);
    if (i < n) gap = std::min(gap, candidates_[static_cast<std::size_t>(i)].gc - gc);
    if (gap < 1e30)
      run.reach[static_cast<std::size_t>(i)] =
          std::min<int>(ctx_.ycut_pm, std::max(2, static_cast<int>(std::floor(0.5 * gap))));
    // An order that the frame's side cuts at the cut is followed within the rows the frame still holds beside it
    // (a window reaching past the side was clamped, and the order left out). Its centroids in the final fit are
    // taken over rows symmetric about its trace, as many as the frame holds there.
    const double inside = std::min(gc - 1.0, naxis2() - gc) - 1.0;
    run.follow_reach[static_cast<std::size_t>(i)] = run.reach[static_cast<std::size_t>(i)];
    if (inside < run.reach[static_cast<std::size_t>(i)])
      run.follow_reach[static_cast<std::size_t>(i)] = std::max(2, static_cast<int>(std::floor(inside)));
  }
  run.tracing.step = ctx_.create.FindingStep;
  run.tracing.half_width = ctx_.ycut_pm;
  run.tracing.exit_criterion = static_cast<float>(ctx_.create.FindingExitCriteria);
  run.tracing.margins = TracingMargins{ctx_.create.marginY1, ctx_.create.marginY2};
  run.saturated.assign(static_cast<std::size_t>(n) + 1, 0);
  run.fitted.assign(static_cast<std::size_t>(n) + 1, 0);
  run.mark_counts.assign(static_cast<std::size_t>(n) + 1, 0);
  run.lost.assign(static_cast<std::size_t>(n) + 1, {});
  run.carried.assign(static_cast<std::size_t>(n) + 1, 0);
  // How far a trace may pass from its candidate at the cut and still be on its own order: a row, or a fifth of the
  // distance to the nearest candidate where that is more (a candidate set by hand beside a bright order may lie a
  // row or two off its order's centre).
  run.off_bound.assign(static_cast<std::size_t>(n) + 1, 1.0);
  for (int i = 1; i <= n; ++i) {
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    double gap = 1e30;
    if (i > 1) gap = std::min(gap, gc - candidates_[static_cast<std::size_t>(i - 2)].gc);
    if (i < n) gap = std::min(gap, candidates_[static_cast<std::size_t>(i)].gc - gc);
    if (gap < 1e30) run.off_bound[static_cast<std::size_t>(i)] = std::max(1.0, 0.2 * gap);
  }
}

// Saturated orders (a plateau at the top of the profile, the charge bled along the dispersion) are not traced:
// their centre is no centre, and a bleed trail leads a trace off the order's course. Each is named by its row.
void OrderFinder::name_saturated_orders(AcceptRun& run) const {
  const float frame_top = HighestPixel(ctx_.image);
  for (int i = 1; i <= run.n; ++i) {
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    float level = 0.0f;
    const int rows =
        SaturatedPlateau(ctx_.image, run.x0, round_int(gc), run.reach[static_cast<std::size_t>(i)], frame_top, level);
    if (rows == 0) continue;
    run.saturated[static_cast<std::size_t>(i)] = 1;
    const std::string note = "order " + text::integer_text(i) + " (row " + text::integer_text(round_int(gc)) +
                             "): flat over " + text::integer_text(rows) + " rows at " +
                             text::general_text(static_cast<double>(level));
    run.saturated_notes.push_back(note);
    run.log += " " + note + kCrLf;
    run.levels.push_back(level);
  }
  // An order so bright that its plateau fills the trough to its neighbours is no candidate at all (its excess over
  // the smoothed cut is none): a plateau at the cut's highest value that no candidate's is, is named by its rows.
  float level = 0.0f;
  int first = 0, last = 0;
  if (SaturatedRows(ctx_.image, run.x0, frame_top, level, first, last) &&
      std::none_of(run.levels.begin(), run.levels.end(), [&](float l) { return SameLevel(l, level); })) {
    const std::string note = "no candidate (rows " + text::integer_text(first) + " to " + text::integer_text(last) +
                             "): flat over " + text::integer_text(last - first + 1) + " rows at " +
                             text::general_text(static_cast<double>(level));
    run.saturated_notes.push_back(note);
    run.log += " " + note + kCrLf;
    run.levels.push_back(level);
  }
}

// The first stride of each trace predicts the order on its start row: on tilted orders a FindingStep that a frame
// of level orders takes would put the order outside the cut's window. The strongest candidate's tilt tells how
// long the step may be; the setting itself is left as the user has it.
// The tilt is measured on the strongest order that can be measured, else the next: a hit on the cut is no order
// (its "tilt" is none), nor is an order the frame's side cuts (its window would reach past the side), and a
// saturated order's plateau and straight bleed trails have no tilt at all (the step then stayed as long as the
// setting, too long for the tilted orders: every trace was lost).
void OrderFinder::choose_tracing_step(AcceptRun& run) {
  std::vector<std::size_t> measurable;
  for (std::size_t k = 0; k < candidates_.size(); ++k) {
    const Candidate& c = candidates_[k];
    int spikes = 0;
    DespikedCut(ctx_.image, run.x0, round_int(c.gc) - ctx_.ycut_pm, round_int(c.gc) + ctx_.ycut_pm, &spikes);
    const bool whole = round_int(c.gc) - ctx_.ycut_pm - 1 >= 1 && round_int(c.gc) + ctx_.ycut_pm + 1 <= naxis2();
    if (spikes == 0 && whole && !run.saturated[k + 1]) measurable.push_back(k);
  }
  std::stable_sort(measurable.begin(), measurable.end(),
                   [&](std::size_t a, std::size_t b) { return candidates_[a].ew > candidates_[b].ew; });
  if (measurable.empty()) {
    // Nothing to choose from: the strongest candidate, as it is.
    measurable.push_back(static_cast<std::size_t>(
        std::max_element(candidates_.begin(), candidates_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.ew < b.ew; }) -
        candidates_.begin()));
  }
  double tilt = 0.0;
  int allowed = run.tracing.step;
  for (std::size_t k : measurable) {
    allowed = StepForOrderTilt(ctx_.image, run.x0, round_int(candidates_[k].gc), run.tracing, view_, tilt);
    if (tilt > 0.0) break;
  }
  if (allowed < run.tracing.step) {
    run.step_note = "FindingStep " + text::integer_text(run.tracing.step) + " is too long for orders tilted " +
                    text::general_text(std::round(tilt * 1000.0) / 1000.0) + " rows per column (Ycut_pm " +
                    text::integer_text(run.tracing.half_width) + "): the orders were traced every " +
                    text::integer_text(allowed) + " columns";
    run.log += " " + run.step_note + kCrLf;
    run.tracing.step = allowed;
  }
}

// Follows candidate i from (column, row) with `marks` and fits its cubic into the table; false when fewer than four
// marks (at distinct columns) were set. `count` the marks set.
bool OrderFinder::follow(AcceptRun& run, MaskMarks& marks, OrderTracingView& view, int i, int column, int row,
                         std::vector<int>& lost_at, int& count) const {
  marks.mark_count = 0;
  TracingSettings own = run.tracing;
  own.half_width = std::min(run.tracing.half_width, run.follow_reach[static_cast<std::size_t>(i)]);
  const Result followed = AddOrderMark(ctx_.image, marks, column, row, own, false, view, &lost_at);
  count = followed ? marks.mark_count : 0;
  std::vector<float> xs(marks.mark_x.begin(), marks.mark_x.begin() + count);
  std::vector<float> ys(marks.mark_y.begin(), marks.mark_y.begin() + count);
  // A cubic needs four marks at distinct columns.
  const std::set<float> columns(xs.begin(), xs.end());
  return columns.size() >= 4 && numerics::FitOrderCentreTrace(3, xs, ys, 1, run.width, run.table.limits, i).ok();
}

// Every candidate's first trace, from the cut's column. Each reads only the image and writes only its own centres,
// so the candidates can be shared out among threads (accept_threads), each with marks of its own and a view that
// keeps its drawing; the drawing is then shown, the log written and the progress reported candidate by candidate,
// as one thread did. On one thread the candidates are traced in turn straight onto the view: kept drawings would
// only be shown the same way, and their blocks hold a huge page (2 MB) for as long as the process runs.
void OrderFinder::trace_candidates(AcceptRun& run) {
  const int n = run.n;
  auto begin_entry = [&](int i) {
    const int y0 = round_int(candidates_[static_cast<std::size_t>(i - 1)].gc);
    run.log += " order=" + print_int(i) + " x0=" + print_int(run.x0) + " y0= " + print_int(y0) + "FindingStep=" +
               print_int(run.tracing.step) + " Ycut_pm=" + print_int(ctx_.ycut_pm) + " begin ";
  };
  auto end_entry = [&](int i) {
    run.log += " Repers=" + print_int(run.mark_counts[static_cast<std::size_t>(i)]) + " end" + kCrLf;
    progress_.report(static_cast<int>(100LL * i / n));
    view_.yield();
  };
  // The mask tool's marks are left as the last candidate's trace left them.
  auto keep_last_marks = [&](const MaskMarks& last) {
    ctx_.marks.mark_count = 0;
    for (int k = 0; k < last.mark_count; ++k)
      ctx_.marks.append(last.mark_x[static_cast<std::size_t>(k)], last.mark_y[static_cast<std::size_t>(k)]);
  };
  if (std::min(accept_threads > 0 ? accept_threads : core_count(), static_cast<std::size_t>(n)) <= 1) {
    MaskMarks marks;
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      begin_entry(i);
      marks.mark_count = 0;
      if (!run.saturated[k + 1])
        run.fitted[k + 1] = follow(run, marks, view_, i, run.x0, round_int(candidates_[k].gc), run.lost[k + 1],
                                   run.mark_counts[k + 1]);
      end_entry(i);
    }
    keep_last_marks(marks);
    return;
  }
  struct FirstTrace {
    MaskMarks marks;
    DeferredTracingView view;
    std::exception_ptr thrown;
  };
  std::vector<FirstTrace> first_traces(static_cast<std::size_t>(n));
  for_each_in_parallel(static_cast<std::size_t>(n), [&](std::size_t k) {
    FirstTrace& t = first_traces[k];
    const std::size_t i = k + 1;
    if (run.saturated[i]) return;
    try {
      run.fitted[i] = follow(run, t.marks, t.view, static_cast<int>(i), run.x0, round_int(candidates_[k].gc),
                             run.lost[i], run.mark_counts[i]);
    } catch (...) {
      t.thrown = std::current_exception();
    }
  }, accept_threads);
  for (int i = 1; i <= n; ++i) {
    FirstTrace& t = first_traces[static_cast<std::size_t>(i - 1)];
    begin_entry(i);
    t.view.replay(view_);
    if (t.thrown) std::rethrow_exception(t.thrown);
    end_entry(i);
  }
  keep_last_marks(first_traces.back().marks);
}

// A trace strays when it crosses into a neighbour's course (it comes within two rows of a traced neighbour's trace,
// which it lay farther from at the cut).
bool OrderFinder::strays(const AcceptRun& run, int i) const {
  for (int j : {i - 1, i + 1}) {
    if (j < 1 || j > run.n || !run.fitted[static_cast<std::size_t>(j)]) continue;
    const double at_cut = run.table.at(run.x0, j, 4) - run.table.at(run.x0, i, 4);
    if (std::fabs(at_cut) < 4.0) continue;
    for (int col = 1; col <= run.width; ++col)
      if ((run.table.at(col, j, 4) - run.table.at(col, i, 4)) * (at_cut > 0 ? 1.0 : -1.0) < 2.0) return true;
  }
  return false;
}

// Follows candidate i again from `column`, at the row its nearest traced neighbour's trace carries it to; the
// new trace is kept when it passes within two rows of the candidate at the cut's column and strays into no
// neighbour. False (the order as it was) otherwise, or when no neighbour is traced.
bool OrderFinder::follow_again(AcceptRun& run, int i, int column, const std::string& from) {
  const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
  int nearest = 0;
  for (int j = 1; j <= run.n; ++j)
    if (j != i && run.fitted[static_cast<std::size_t>(j)] && !strays(run, j) &&
        (nearest == 0 || std::fabs(candidates_[static_cast<std::size_t>(j - 1)].gc - gc) <
                             std::fabs(candidates_[static_cast<std::size_t>(nearest - 1)].gc - gc)))
      nearest = j;
  if (nearest == 0) return false;
  const double row = gc + run.table.at(column, nearest, 4) - run.table.at(run.x0, nearest, 4);
  std::vector<int> lost_again;
  int count = 0;
  std::vector<float> kept(static_cast<std::size_t>(run.width));
  for (int col = 1; col <= run.width; ++col) kept[static_cast<std::size_t>(col - 1)] = run.table.at(col, i, 4);
  if (follow(run, ctx_.marks, view_, i, column, round_int(row), lost_again, count) &&
      std::fabs(run.table.at(run.x0, i, 4) - gc) <= 2.0 && !strays(run, i)) {
    run.fitted[static_cast<std::size_t>(i)] = 1;
    run.mark_counts[static_cast<std::size_t>(i)] = count;
    run.lost[static_cast<std::size_t>(i)] = lost_again;
    run.log += " order " + print_int(i) + " followed again from " + from + ": " + print_int(count) + " marks" + kCrLf;
    return true;
  }
  for (int col = 1; col <= run.width; ++col) run.table.at(col, i, 4) = kept[static_cast<std::size_t>(col - 1)];
  return false;
}

void OrderFinder::follow_lost_orders_again(AcceptRun& run) {
  // A candidate found on a cut typed away from the middle column can lie where its order is faint or dark there
  // (an order's end, a deep line), or a trace from there can stray: such an order is followed again from the
  // middle column, at the row its nearest traced neighbour's trace carries it to, and kept when that trace passes
  // within two rows of the candidate at the cut's column.
  if (run.x0 != run.xc) {
    std::vector<int> again;
    for (int i = 1; i <= run.n; ++i)
      if (!run.saturated[static_cast<std::size_t>(i)] && (!run.fitted[static_cast<std::size_t>(i)] || strays(run, i)))
        again.push_back(i);
    for (int i : again) follow_again(run, i, run.xc, "the middle column");
  }
  // The tracer judges each step's light against the order's light over the fifteen columns about its start. Where
  // those columns are not the order's usual light (on a lamp frame a cluster of bright lines, against which the
  // continuum between the lines is "dark" at every step) the trace ends after a few marks. Such an order is
  // followed again from columns 25, 50, ... 100 columns either side of the cut, nearer first, until one gives
  // its trace.
  for (int i = 1; i <= run.n; ++i) {
    if (run.fitted[static_cast<std::size_t>(i)] || run.saturated[static_cast<std::size_t>(i)]) continue;
    for (int away = 25; away <= 100; away += 25) {
      bool done = false;
      for (int side : {-1, +1}) {
        const int column = run.x0 + side * away;
        if (column < 1 || column > run.width || column == run.xc) continue;
        if ((done = follow_again(run, i, column, "column " + text::integer_text(column)))) break;
      }
      if (done) break;
    }
  }
}

// A trace that does not pass near its own candidate at the cut's column followed another order's light from its
// first steps on (a faint sky order 9.5 rows beside a bright object order, whose flank drew each step's centre
// towards it). Its course is then its nearest neighbour's trace that does pass through its own candidate and strays
// nowhere, moved onto the candidate's row: orders of one frame run side by side, and the centring of the final fit
// about that course finds the order's own light.
// So too an order the frame's side cuts at the cut whose trace was lost on the way: followed within the few rows the
// frame holds beside it, its centroids on a noisy frame jumped, and the cubic through the marks before that ran
// rows off the order.
void OrderFinder::carry_off_course_traces(AcceptRun& run) {
  const int n = run.n;
  auto off_own = [&](int i) {
    return std::fabs(run.table.at(run.x0, i, 4) - candidates_[static_cast<std::size_t>(i - 1)].gc) >
           run.off_bound[static_cast<std::size_t>(i)];
  };
  std::vector<int> off;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (run.fitted[k] && (off_own(i) || (run.follow_reach[k] < run.reach[k] && !run.lost[k].empty())))
      off.push_back(i);
  }
  for (int i : off) {
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    int nearest = 0;
    for (int j = 1; j <= n; ++j)
      if (j != i && run.fitted[static_cast<std::size_t>(j)] && !run.carried[static_cast<std::size_t>(j)] &&
          !off_own(j) && !strays(run, j) &&
          (nearest == 0 || std::fabs(candidates_[static_cast<std::size_t>(j - 1)].gc - gc) <
                               std::fabs(candidates_[static_cast<std::size_t>(nearest - 1)].gc - gc)))
        nearest = j;
    if (nearest == 0) continue;
    const float shift = static_cast<float>(gc - run.table.at(run.x0, nearest, 4));
    for (int col = 1; col <= run.width; ++col) run.table.at(col, i, 4) = run.table.at(col, nearest, 4) + shift;
    run.carried[static_cast<std::size_t>(i)] = 1;
    run.lost[static_cast<std::size_t>(i)].clear();
    const std::string note = "order " + text::integer_text(i) + " (row " + text::integer_text(round_int(gc)) +
                             "): its own trace left it; followed about order " + text::integer_text(nearest) +
                             "'s trace moved onto its row";
    run.log += " " + note + kCrLf;
    run.carried_notes.push_back(note);
  }
}

// The traced candidates with their 50 marks for the mask file; the notes of traces ended early and of candidates
// left out.
void OrderFinder::collect_traced(AcceptRun& run) const {
  const int step = (run.width - 100) / 49;
  for (int i = 1; i <= run.n; ++i) {
    const int y0 = round_int(candidates_[static_cast<std::size_t>(i - 1)].gc);
    for (int col : run.lost[static_cast<std::size_t>(i)]) {
      const std::string note = "order " + text::integer_text(i) + " (row " + text::integer_text(y0) +
                               "): the trace ends at column " + text::integer_text(col) +
                               ", where the centre leaves the order's course";
      run.log += " " + note + kCrLf;
      run.lost_notes.push_back(note);
    }
    if (run.fitted[static_cast<std::size_t>(i)]) {
      // The candidate's edges were found on the cut: they follow the trace from there to the middle column.
      const Candidate& c = candidates_[static_cast<std::size_t>(i - 1)];
      const double shift = run.table.at(run.xc, i, 4) - run.table.at(run.x0, i, 4);
      run.table.at(run.xc, i, 3) = static_cast<float>(c.gc - c.width * 0.5 + shift);
      run.table.at(run.xc, i, 5) = static_cast<float>(c.width * 0.5 + c.gc + shift);
      FoundOrder order;
      for (int j = 1; j <= kMarksPerOrder; ++j) {
        const int col = 50 + (j - 1) * step;
        order.columns.push_back(col);
        order.rows.push_back(run.table.at(col, i, 4));
      }
      run.found.push_back(std::move(order));
      run.traced.push_back(i);
    } else if (!run.saturated[static_cast<std::size_t>(i)]) {
      const int count = run.mark_counts[static_cast<std::size_t>(i)];
      run.left_out.push_back("order " + text::integer_text(i) + " (row " + text::integer_text(y0) + ", " +
                             text::integer_text(count) + " marks)");
      run.log += " order " + print_int(i) + " left out: " + print_int(count) + " marks" + kCrLf;
    }
  }
  run.nt = static_cast<int>(run.traced.size());
}

// The profile width shared by the frame's traced orders: the median over them of each order's full width at half
// maximum, itself the median over the fifteen columns about the middle one (each column's profile about the order's
// trace there). The half level lies half-way from the order's peak to the floor beside it: the lowest row, within
// twice the distance to the nearest candidate on either side (at most 30 rows), of the median of those fifteen
// columns. (The faintest row within Ycut_pm of the centre, as taken for a lone order, lies on the order's own wing
// between fibres 11 rows apart, 4 % of the peak or more, and the width measured above it came out 2 to 3 % short.)
// An order whose neighbouring candidate on one side lies nearer than three quarters of the distance to the one on
// the other side gives twice its half width on that other side: the near neighbour's wing raises the profile about
// the crossing on its own side and moves it outward (a sky fibre a quarter of the object's brightness 9.5 rows
// beside it measured 5.17 rows where the object measured 5.08, and the frame's width came out 5.12).
// 0 when no order gives one.
double OrderFinder::typical_profile_fwhm(const AcceptRun& run) const {
  const int height = naxis2(), x1 = std::max(1, run.xc - 7), x2 = std::min(run.width, run.xc + 7);
  std::vector<double> fwhms, columns;
  for (int i : run.traced) {
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    const double below = i > 1 ? gc - candidates_[static_cast<std::size_t>(i - 2)].gc : 1e30;
    const double above = i < run.n ? candidates_[static_cast<std::size_t>(i)].gc - gc : 1e30;
    const double gap = std::min(below, above);
    // A neighbour clearly nearer on one side: the width from the other side's crossing alone.
    const int side = below < 0.75 * above ? 1 : above < 0.75 * below ? -1 : 0;
    const int reach = static_cast<int>(std::min(30.0, std::max<double>(ctx_.ycut_pm, 2.0 * gap)));
    const int c = round_int(run.table.at(run.xc, i, 4));
    double floor = 1e300;
    for (int r = std::max(1, c - reach); r <= std::min(height, c + reach); ++r) {
      columns.clear();
      for (int col = x1; col <= x2; ++col)
        columns.push_back(ctx_.image(static_cast<std::size_t>(col), static_cast<std::size_t>(r)));
      floor = std::min(floor, numerics::MedianInPlace(columns));
    }
    if (!(floor < 1e300)) continue;
    columns.clear();
    for (int col = x1; col <= x2; ++col)
      if (const double f = ProfileFwhmAbove(ctx_.image, col, run.table.at(col, i, 4), ctx_.ycut_pm, floor, true, side);
          f > 0.0)
        columns.push_back(f);
    if (!columns.empty()) fwhms.push_back(numerics::MedianInPlace(columns));
  }
  return fwhms.empty() ? 0.0 : numerics::MedianInPlace(fwhms);
}

// Each aperture against its order's own profile in the middle column: a candidate set by hand beside a bright
// neighbour (its excess over the smoothed cut only a few rows wide) gave an aperture narrower than the order and
// off its centre. The aperture is centred on the order's traced centre there, and one narrower than the
// profile's full width at half maximum is widened to that width or the typical candidate's, whichever is
// wider; each order so mended is named. A candidate inserted with F narrower than the typical candidate (a hit
// beside the order cut its excess short) is widened so too: its aperture is set as its neighbours' are.
//
// An order whose neighbouring candidate lies within three profile widths (FWHM) of it (the fibres of a bundle,
// whose profiles meet between them) takes no width from its excess over the smoothed cut: that excess ends where
// the cut dips between the fibres, which the noise and the neighbours' brightness move, and its apertures kept
// 0.84 to 1.09 of the light of an aperture 7 rows wide about fibres 11 rows apart whose profiles were 5 rows wide.
// Its edges lie where the frame's typical profile falls to a quarter of its peak, FWHM / sqrt(2) from the centre
// (the first and last rows of the sum half a row inside them), the same for every such order; an edge that would
// pass the midpoint to a neighbouring candidate is held there, and that order is named.
void OrderFinder::mend_apertures(AcceptRun& run) const {
  std::vector<double> widths;
  for (const Candidate& c : candidates_) widths.push_back(c.width);
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
  const double typical = widths[widths.size() / 2];
  const int xc = run.xc;
  const double profile_fwhm = typical_profile_fwhm(run);
  const double edge = profile_fwhm / std::sqrt(2.0);
  bool bundled = false;
  for (int i : run.traced) {
    double gap = 1e30;
    const double gc = candidates_[static_cast<std::size_t>(i - 1)].gc;
    if (i > 1) gap = std::min(gap, gc - candidates_[static_cast<std::size_t>(i - 2)].gc);
    if (i < run.n) gap = std::min(gap, candidates_[static_cast<std::size_t>(i)].gc - gc);
    if (profile_fwhm > 0.0 && gap < 3.0 * profile_fwhm) {
      const double centre = run.table.at(xc, i, 4);
      const double held = std::min(edge, 0.5 * gap);
      run.table.at(xc, i, 3) = static_cast<float>(centre - std::max(0.0, held - 0.5));
      run.table.at(xc, i, 5) = static_cast<float>(centre + std::max(0.0, held - 0.5));
      bundled = true;
      if (held < edge) {
        const std::string note = "order " + text::integer_text(i) + " (row " + text::integer_text(round_int(gc)) +
                                 "): aperture held to " + text::general_text(std::round(2.0 * held * 100.0) / 100.0) +
                                 " rows, its edges at the midpoints to its neighbours";
        run.log += " " + note + kCrLf;
        run.mended_notes.push_back(note);
      }
      continue;
    }
    const double lo = run.table.at(xc, i, 3), hi = run.table.at(xc, i, 5), centre = run.table.at(xc, i, 4);
    const double fwhm = ProfileFwhm(ctx_.image, xc, centre, ctx_.ycut_pm);
    const double offset = 0.5 * (lo + hi) - centre;
    const bool by_key = candidates_[static_cast<std::size_t>(i - 1)].by_key;
    const bool recentre = std::fabs(offset) > 0.25, widen = hi - lo < fwhm || (by_key && hi - lo < typical);
    const double need = widen ? std::max(typical, fwhm) : hi - lo;
    if (!recentre && !widen) continue;
    run.table.at(xc, i, 3) = static_cast<float>(centre - 0.5 * need);
    run.table.at(xc, i, 5) = static_cast<float>(centre + 0.5 * need);
    std::string note = "order " + text::integer_text(i) + " (row " +
                       text::integer_text(round_int(candidates_[static_cast<std::size_t>(i - 1)].gc)) + "):";
    if (recentre)
      note += " aperture moved " + text::general_text(std::round(-offset * 100.0) / 100.0) +
              " rows onto the order's centre";
    if (widen)
      note += std::string(recentre ? ";" : "") + " aperture widened from " +
              text::general_text(std::round((hi - lo) * 100.0) / 100.0) + " to " +
              text::general_text(std::round(need * 100.0) / 100.0) + " rows (profile FWHM " +
              text::general_text(std::round(fwhm * 100.0) / 100.0) + ")";
    run.log += " " + note + kCrLf;
    run.mended_notes.push_back(note);
  }
  if (bundled) {
    const std::string note = "orders within 3 FWHM of a neighbour: apertures " +
                             text::general_text(std::round(2.0 * edge * 100.0) / 100.0) +
                             " rows wide, their edges where the profile falls to a quarter of its peak (profile FWHM " +
                             text::general_text(std::round(profile_fwhm * 100.0) / 100.0) + ")";
    run.log += " " + note + kCrLf;
    run.mended_notes.insert(run.mended_notes.begin(), note);
  }
}

// The background distance: from the first traced order to the cut's minimum towards the second; a lone order
// takes its own width. Candidates left out have no part in it. The rows are those of the cut's column. Then only
// the traced orders go on, in their order, so the database gets one good record per written mask order (when
// every candidate was traced the table is already that).
void OrderFinder::set_background_zones(AcceptRun& run) {
  const int first = run.traced[0], width = run.width, xc = run.xc, x0 = run.x0;
  ApertureTable& table = run.table;
  double g = candidates_[static_cast<std::size_t>(first - 1)].width;
  if (run.nt >= 2) {
    const int r1 = round_int(table.at(x0, first, 4));
    const int r2 = round_int(table.at(x0, run.traced[1], 4));
    int row = 0;
    double lowest = 0;
    for (int r = std::max(r1, 1); r <= std::min(r2, npix()); ++r)
      if (row == 0 || prof_[static_cast<std::size_t>(r - 1)] < lowest) {
        row = r;
        lowest = prof_[static_cast<std::size_t>(r - 1)];
      }
    g = std::abs(row - table.at(x0, first, 4));
  }
  for (int i : run.traced) {
    const float gf = static_cast<float>(g);
    for (int col = 1; col <= width; ++col) {
      if (col == xc) continue;
      table.at(col, i, 3) = table.at(col, i, 4) - gf;
      table.at(col, i, 5) = table.at(col, i, 4) + gf;
    }
    const float c = table.at(xc, i, 4);
    table.at(xc, i, 6) = c + gf - 0.5f;
    table.at(xc, i, 7) = c + gf + 0.5f;
    table.at(xc, i, 1) = c - gf - 0.5f;
    table.at(xc, i, 2) = c - gf + 0.5f;
  }
  if (run.nt < run.n) {
    run.compacted.mask_type = kMaskTypeCentral;
    run.compacted.limits.resize(static_cast<std::size_t>(width), static_cast<std::size_t>(run.nt), 7, 0.0f);
    for (int o = 1; o <= run.nt; ++o)
      for (int lim = 1; lim <= 7; ++lim)
        for (int col = 1; col <= width; ++col)
          run.compacted.at(col, o, lim) = table.at(col, run.traced[static_cast<std::size_t>(o - 1)], lim);
  }
  run.kept = run.nt < run.n ? &run.compacted : &run.table;
}

namespace {

// A faint order beside a much brighter one (a sky fibre's order a quarter as bright 9.5 rows beside the
// object's) has that order's flank under its own window: its centroids lean towards the bright order, by 0.2 row
// on a noiseless frame and beyond 0.3 with the noise. Its centroids are taken on a copy of the frame from which
// the bright order's flank is taken away on its side (FrameWithoutFlanks). BrightNeighbours gives, by traced order
// (1-based; element 0 unused), the brighter neighbour within 2 Ycut_pm + 2 rows at the middle column at least three
// times as bright (the brighter of two), 0 for none. An order's light is its peak above its columns' floor, the
// median of the fifteen columns about the middle one.
std::vector<int> BrightNeighbours(const Matrix<float>& image, const ColumnFloors& floors, const ApertureTable& kept,
                                  int nt, int ycut_pm) {
  const int width = static_cast<int>(image.size1()), height = static_cast<int>(image.size2());
  const int xc = width / 2;
  std::vector<int> bright_beside(static_cast<std::size_t>(nt) + 1, 0);
  auto light = [&](int o) {
    std::vector<double> peaks;
    for (int col = std::max(1, xc - 7); col <= std::min(width, xc + 7); ++col) {
      const int r = round_int(kept.at(col, o, 4));
      if (r >= 1 && r <= height)
        peaks.push_back(image(static_cast<std::size_t>(col), static_cast<std::size_t>(r)) - floors.at(col, height));
    }
    return peaks.empty() ? 0.0 : numerics::MedianInPlace(peaks);
  };
  std::vector<double> lights(static_cast<std::size_t>(nt) + 1, 0.0);
  for (int o = 1; o <= nt; ++o) lights[static_cast<std::size_t>(o)] = light(o);
  for (int o = 1; o <= nt; ++o) {
    for (int b : {o - 1, o + 1}) {
      if (b < 1 || b > nt) continue;
      const double d = std::fabs(kept.at(xc, b, 4) - kept.at(xc, o, 4));
      const double own = lights[static_cast<std::size_t>(o)], other = lights[static_cast<std::size_t>(b)];
      if (d <= 2.0 * ycut_pm + 2.0 && other >= 3.0 * std::max(own, 0.0) && other > 0.0 &&
          (bright_beside[static_cast<std::size_t>(o)] == 0 ||
           other > lights[static_cast<std::size_t>(bright_beside[static_cast<std::size_t>(o)])]))
        bright_beside[static_cast<std::size_t>(o)] = b;
    }
  }
  return bright_beside;
}

// The frame with each bright neighbour's flank taken away on the side of the faint order beside it: at each row
// the bright order's light at the same distance on its far side (the mean of the seven columns about it, each about
// its own course) above the trough there. `courses[b]` holds bright order b's trace by column (element col - 1):
// the bright orders' own traces, fitted first, carry their flanks (the traces from the marks lay a tenth of a row
// or more off, and the flank mirrored about them twice that).
Matrix<float> FrameWithoutFlanks(const Matrix<float>& image, const ApertureTable& kept,
                                 const std::vector<int>& bright_beside,
                                 const std::vector<std::vector<double>>& courses) {
  const int width = static_cast<int>(image.size1()), height = static_cast<int>(image.size2());
  const int nt = static_cast<int>(bright_beside.size()) - 1;
  auto course = [&](int b, int col) { return courses[static_cast<std::size_t>(b)][static_cast<std::size_t>(col - 1)]; };
  Matrix<float> unflanked = image;
  // The frame's value at a fractional row of a column (linear between rows; 0 off the frame).
  auto at_row = [&](int col, double row) {
    const int r = static_cast<int>(std::floor(row));
    if (r < 1 || r + 1 > height) return 0.0;
    const double f = row - r;
    return (1.0 - f) * image(static_cast<std::size_t>(col), static_cast<std::size_t>(r)) +
           f * image(static_cast<std::size_t>(col), static_cast<std::size_t>(r + 1));
  };
  std::vector<double> mirrored;
  std::vector<int> rows;
  for (int o = 1; o <= nt; ++o) {
    const int b = bright_beside[static_cast<std::size_t>(o)];
    if (b == 0) continue;
    for (int col = 1; col <= width; ++col) {
      const double cb = course(b, col), co = kept.at(col, o, 4);
      const double d = std::fabs(co - cb), side = co > cb ? 1.0 : -1.0;
      if (d < 1.0) continue;
      rows.clear();
      mirrored.clear();
      for (int r = static_cast<int>(std::ceil(std::min(cb, co))); r <= static_cast<int>(std::floor(std::max(cb, co)));
           ++r) {
        const double u = (r - cb) * side;
        if (u <= 0.0 || u > d || r < 1 || r > height) continue;
        double sum = 0.0;
        int count = 0;
        for (int x = std::max(1, col - 3); x <= std::min(width, col + 3); ++x) {
          const double m = course(b, x) - side * u;
          if (m < 1.0 || m + 1.0 > height) continue;
          sum += at_row(x, m);
          ++count;
        }
        if (count == 0) continue;
        rows.push_back(r);
        mirrored.push_back(sum / count);
      }
      // The bright order's own flank falls away from its centre; where the light on its far side rises again, that
      // is another order's (the third fibre of a bundle 11 rows beyond the object's), not the flank: the mirror is
      // held at the lowest value it reached nearer the centre.
      if (side > 0.0) {
        for (std::size_t k = 1; k < mirrored.size(); ++k) mirrored[k] = std::min(mirrored[k], mirrored[k - 1]);
      } else {
        for (std::size_t k = mirrored.size(); k-- > 1;) mirrored[k - 1] = std::min(mirrored[k - 1], mirrored[k]);
      }
      double trough = 1e300;
      for (std::size_t k = 0; k < rows.size(); ++k)
        if ((rows[k] - cb) * side >= 0.5 * d) trough = std::min(trough, mirrored[k]);
      if (trough >= 1e300) continue;
      for (std::size_t k = 0; k < rows.size(); ++k)
        unflanked(static_cast<std::size_t>(col), static_cast<std::size_t>(rows[k])) -=
            static_cast<float>(std::max(0.0, mirrored[k] - trough));
    }
  }
  return unflanked;
}

}  // namespace

// The final fit of every traced order's trace (FitFinalTrace). Each order's trace depends on its own aperture alone
// (the image, the floors and the kept apertures are only read), so the orders can be shared out among threads
// (accept_threads); the orders beside a much brighter one are fitted after the others, on the frame without their
// flanks. Then, in the orders' order as one thread did: a failure stops Accept (its message returned), and each
// trace measured over part of the frame is noted.
Result OrderFinder::fit_final_traces(AcceptRun& run) {
  const int nt = run.nt, width = run.width;
  const ApertureTable& kept = *run.kept;
  progress_.report(0);
  run.log += std::string("Fit_Aperture ") + kCrLf;
  run.coefficients = Matrix<double>(3 + 3, static_cast<std::size_t>(nt));
  run.centres.assign(static_cast<std::size_t>(nt), 0.0f);
  run.traces.assign(static_cast<std::size_t>(nt), FinalTrace{});
  const ColumnFloors floors(ctx_.image, 1, 1);  // the columns FitOrderTrace samples
  const double pixel_noise = RowNoise(despiked_cut());
  const std::vector<int> bright_beside = BrightNeighbours(ctx_.image, floors, kept, nt, ctx_.ycut_pm);
  Matrix<float> unflanked;
  const ColumnTs column_ts(width);  // the traces' curves are fitted over columns 1..NAXIS1
  std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(nt));
  auto fit_order = [&](std::size_t k) {
    try {
      const bool beside_bright = bright_beside[k + 1] != 0;
      const FinalFitInput in{ctx_.image,
                             beside_bright ? unflanked : ctx_.image,
                             floors,
                             column_ts,
                             kept,
                             static_cast<int>(k) + 1,
                             run.reach[static_cast<std::size_t>(run.traced[k])],
                             ctx_.ycut_pm,
                             pixel_noise,
                             beside_bright,
                             settled_rows};
      FinalTrace& trace = run.traces[k] = FitFinalTrace(in);
      if (!trace.fitted) return;
      for (std::size_t j = 1; j <= 3 + 3; ++j) run.coefficients(j, k + 1) = trace.coefficients[j - 1];
      run.centres[k] = trace.reference;
    } catch (...) {
      thrown[k] = std::current_exception();
    }
  };
  std::vector<std::size_t> first_fits, second_fits;
  for (std::size_t k = 0; k < static_cast<std::size_t>(nt); ++k)
    (bright_beside[k + 1] != 0 ? second_fits : first_fits).push_back(k);
  for_each_in_parallel(first_fits.size(), [&](std::size_t j) { fit_order(first_fits[j]); }, accept_threads);
  if (!second_fits.empty()) {
    std::vector<std::vector<double>> courses(static_cast<std::size_t>(nt) + 1);
    for (int b : bright_beside) {
      const auto k = static_cast<std::size_t>(b);
      if (b == 0 || !courses[k].empty()) continue;
      courses[k].resize(static_cast<std::size_t>(width));
      const ChebyshevSeries series = TraceSeries(run.coefficients, k);
      const bool fitted = run.traces[k - 1].fitted && !thrown[k - 1];
      for (int col = 1; col <= width; ++col)
        courses[k][static_cast<std::size_t>(col - 1)] =
            fitted ? run.centres[k - 1] + series.value(col) : kept.at(col, b, 4);
    }
    unflanked = FrameWithoutFlanks(ctx_.image, kept, bright_beside, courses);
    for_each_in_parallel(second_fits.size(), [&](std::size_t j) { fit_order(second_fits[j]); }, accept_threads);
  }
  for (int o = 1; o <= nt; ++o) {
    run.log += "  order=" + print_int(o) + "begin";
    const int i = run.traced[static_cast<std::size_t>(o - 1)];
    const FinalTrace& trace = run.traces[static_cast<std::size_t>(o - 1)];
    if (thrown[static_cast<std::size_t>(o - 1)]) std::rethrow_exception(thrown[static_cast<std::size_t>(o - 1)]);
    if (!trace.fitted)
      return Result::failure("The trace of order " + text::integer_text(o) + " could not be fitted (" +
                             trace.fitted.message() + "); the aperture database was not written.");
    const auto [first_column, last_column] = trace.covered;
    if (first_column > 1 || last_column < width) {
      const std::string note = "order " + text::integer_text(i) + " (row " +
                               text::integer_text(round_int(candidates_[static_cast<std::size_t>(i - 1)].gc)) +
                               "): followed over columns " + text::integer_text(first_column) + ".." +
                               text::integer_text(last_column) +
                               "; beyond them it is too faint to follow (or leaves the image), and its trace is "
                               "extrapolated";
      run.log += " " + note + kCrLf;
      run.span_notes.push_back(note);
    }
    run.log += print_int(o) + "end" + kCrLf;
    progress_.report(static_cast<int>(100LL * o / nt));
    view_.yield();
  }
  return Result::success();
}

// No trace may leave its order for another: a fitted trace that passes farther than a row from its candidate at
// the cut's column, or comes within two rows of a neighbour's trace (which it lay four rows or more from at the
// cut) where both are followed, is refused, by order, with the column where it leaves its own. Of two traces that
// run together the fainter order's is refused (the faint one is drawn onto the bright one). Whatever column the
// cut was made at, the test is the same. The refused orders are taken out of the written table, curves and marks;
// false when none is left.
bool OrderFinder::refuse_traces_off_their_orders(AcceptRun& run) {
  const int nt = run.nt, width = run.width, x0 = run.x0;
  const ColumnTs column_ts(width);
  std::vector<ChebyshevSeries> curves(static_cast<std::size_t>(nt));
  for (int o = 1; o <= nt; ++o) curves[static_cast<std::size_t>(o - 1)] = TraceSeries(run.coefficients, static_cast<std::size_t>(o));
  auto at = [&](int o, int col) {
    return run.centres[static_cast<std::size_t>(o - 1)] + column_ts.at(curves[static_cast<std::size_t>(o - 1)], col);
  };
  auto candidate = [&](int o) -> const Candidate& {
    return candidates_[static_cast<std::size_t>(run.traced[static_cast<std::size_t>(o - 1)] - 1)];
  };
  std::vector<std::string> reasons(static_cast<std::size_t>(nt) + 1);
  for (int o = 1; o <= nt; ++o) {
    const double off = at(o, x0) - candidate(o).gc;
    if (std::fabs(off) > run.off_bound[static_cast<std::size_t>(run.traced[static_cast<std::size_t>(o - 1)])])
      reasons[static_cast<std::size_t>(o)] = "its trace passes " + text::general_text(std::round(off * 100.0) / 100.0) +
                                              " rows from it at column " + text::integer_text(x0) +
                                              ", on another order's light";
  }
  // Each order's trace over the columns it was followed on, taken once for the two neighbours it is compared with
  // (the last two kept).
  std::vector<double> traced_rows[2];
  int traced_order[2] = {0, 0};
  auto trace_of = [&](int o) -> const std::vector<double>& {
    const int slot = traced_order[0] == o ? 0 : traced_order[1] == o ? 1 : -1;
    if (slot >= 0) return traced_rows[slot];
    const int fresh = traced_order[0] < traced_order[1] ? 0 : 1;  // the lower order's slot is free now
    const auto [first, last] = run.traces[static_cast<std::size_t>(o - 1)].covered;
    std::vector<double>& rows = traced_rows[fresh];
    rows.assign(static_cast<std::size_t>(width) + 1, 0.0);
    for (int col = std::max(1, first); col <= std::min(width, last); ++col) rows[static_cast<std::size_t>(col)] = at(o, col);
    traced_order[fresh] = o;
    return rows;
  };
  for (int o = 1; o < nt; ++o) {
    const double at_cut = at(o + 1, x0) - at(o, x0);
    if (std::fabs(at_cut) < 4.0) continue;
    const auto& a = run.traces[static_cast<std::size_t>(o - 1)].covered;
    const auto& b = run.traces[static_cast<std::size_t>(o)].covered;
    const std::vector<double>& lower = trace_of(o);
    const std::vector<double>& upper = trace_of(o + 1);
    for (int col = std::max(a.first, b.first); col <= std::min(a.second, b.second); ++col) {
      if ((upper[static_cast<std::size_t>(col)] - lower[static_cast<std::size_t>(col)]) * (at_cut > 0 ? 1.0 : -1.0) >= 2.0)
        continue;
      const bool upper_fainter = candidate(o + 1).ew < candidate(o).ew;
      const int faint = upper_fainter ? o + 1 : o, bright = upper_fainter ? o : o + 1;
      if (reasons[static_cast<std::size_t>(faint)].empty())
        reasons[static_cast<std::size_t>(faint)] =
            "its trace runs into order " + text::integer_text(run.traced[static_cast<std::size_t>(bright - 1)]) +
            "'s at column " + text::integer_text(col);
      break;
    }
  }
  std::vector<int> kept_orders;
  for (int o = 1; o <= nt; ++o) {
    const std::string& why = reasons[static_cast<std::size_t>(o)];
    if (why.empty()) {
      kept_orders.push_back(o);
      continue;
    }
    const std::string note = "order " + text::integer_text(run.traced[static_cast<std::size_t>(o - 1)]) + " (row " +
                             text::integer_text(round_int(candidate(o).gc)) + "): " + why;
    run.log += " " + note + "; left out" + kCrLf;
    run.refused_notes.push_back(note);
  }
  // The notes of a refused order's aperture and span would read as mended: only the refusal is said of it.
  for (int o = 1; o <= nt; ++o) {
    if (reasons[static_cast<std::size_t>(o)].empty()) continue;
    const std::string prefix = "order " + text::integer_text(run.traced[static_cast<std::size_t>(o - 1)]) + " (";
    for (std::vector<std::string>* notes : {&run.mended_notes, &run.lost_notes, &run.span_notes, &run.carried_notes})
      std::erase_if(*notes, [&](const std::string& note) { return note.rfind(prefix, 0) == 0; });
  }
  if (kept_orders.empty()) return false;
  if (static_cast<int>(kept_orders.size()) < nt) {
    const int left = static_cast<int>(kept_orders.size());
    const ApertureTable& kept = *run.kept;
    ApertureTable fewer;
    fewer.mask_type = kMaskTypeCentral;
    fewer.limits.resize(static_cast<std::size_t>(width), static_cast<std::size_t>(left), 7, 0.0f);
    Matrix<double> fewer_coefficients(3 + 3, static_cast<std::size_t>(left));
    std::vector<float> fewer_centres;
    std::vector<FoundOrder> fewer_found;
    for (int k = 1; k <= left; ++k) {
      const int o = kept_orders[static_cast<std::size_t>(k - 1)];
      for (int lim = 1; lim <= 7; ++lim)
        for (int col = 1; col <= width; ++col) fewer.at(col, k, lim) = kept.at(col, o, lim);
      for (std::size_t j = 1; j <= 6; ++j)
        fewer_coefficients(j, static_cast<std::size_t>(k)) = run.coefficients(j, static_cast<std::size_t>(o));
      fewer_centres.push_back(run.centres[static_cast<std::size_t>(o - 1)]);
      fewer_found.push_back(run.found[static_cast<std::size_t>(o - 1)]);
    }
    run.compacted = std::move(fewer);
    run.coefficients = std::move(fewer_coefficients);
    run.centres = std::move(fewer_centres);
    run.found = std::move(fewer_found);
    run.nt = left;
  }
  return true;
}

// The closing message: the orders written and where, then each list of notes under its title, where it has any.
std::string OrderFinder::accept_report(const AcceptRun& run, const std::filesystem::path& mask_path,
                                       const std::string& database) const {
  std::string report = text::integer_text(run.nt) + " orders found and saved to " + kCrLf + mask_path.string() +
                       kCrLf + " and to " + kCrLf + database;
  auto add_notes = [&](const char* title, const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    report += kCrLf + std::string(title);
    for (const std::string& s : notes) report += kCrLf + s;
  };
  add_notes(kSaturatedTitle, run.saturated_notes);
  add_notes("Left out (fewer than four marks):", run.left_out);
  if (!run.step_note.empty()) report += kCrLf + run.step_note;
  add_notes("Apertures set from the orders' profiles:", run.mended_notes);
  add_notes("Traces ended early:", run.lost_notes);
  add_notes("Traces followed about a neighbour's:", run.carried_notes);
  add_notes("Left out, their traces not their own orders':", run.refused_notes);
  add_notes("Traces followed over part of the frame:", run.span_notes);
  return report;
}

// The failure of the mask's, log's and database's commit, named from what it put in place: a rename that failed
// after others leaves those files written, and the message says so.
namespace {
std::string unplaced_files_text(const AtomicFileBatch& files, const Result& failure) {
  if (files.placed().empty())
    return "The mask and the aperture database could not be put in place: " + failure.message();
  auto names = [](const std::vector<std::filesystem::path>& paths) {
    std::string list;
    for (const std::filesystem::path& p : paths) list += kCrLf + p.string();
    return list;
  };
  return "Written:" + names(files.placed()) + kCrLf + "Not written:" + names(files.not_placed()) + kCrLf +
         failure.message();
}
}  // namespace

Result OrderFinder::accept() {
  if (candidates_.empty()) return Result::success();
  const int width = naxis1();
  if (width < 149) {
    const std::string text = "The image has " + text::integer_text(width) +
                             " columns; the automatic mask needs at least 149 to place its 50 marks.";
    message(text);
    return Result::failure(text);
  }
  host_.set_visible(false);
  view_.show_wait_window(true);
  auto give_back = [&](const std::string& text) {
    progress_.end();
    view_.show_wait_window(false);
    if (ctx_.show_dead_zones) ctx_.show_dead_zones(true);
    message(text);
    host_.set_visible(true);
    return Result::failure(text);
  };

  AcceptRun run;
  run.n = static_cast<int>(candidates_.size());
  run.width = width;
  run.xc = width / 2;
  // The candidates' rows are those of the cut: every trace starts there, at the column the user chose for the cut
  // (a cut moved away from a hit or a flaw), and the apertures are then carried to the middle column.
  run.x0 = std::clamp(ycut_x, 1, width);
  start_accept(run);
  const std::filesystem::path mask_path =
      ctx_.files.mask_path.empty() ? DefaultMaskPath(ctx_.files.image_path) : ctx_.files.mask_path;
  if (ctx_.show_dead_zones) ctx_.show_dead_zones(false);
  progress_.begin("");

  name_saturated_orders(run);
  const FullWellPixels full_well(ctx_.image, run.levels);
  choose_tracing_step(run);
  trace_candidates(run);
  follow_lost_orders_again(run);
  carry_off_course_traces(run);
  collect_traced(run);
  if (run.nt == 0) {
    std::string why = "No order could be traced; nothing was written.";
    if (!run.step_note.empty()) why += kCrLf + run.step_note;
    if (!run.saturated_notes.empty()) why += kCrLf + std::string(kSaturatedTitle);
    for (const std::string& note : run.saturated_notes) why += kCrLf + note;
    return give_back(why);
  }
  mend_apertures(run);
  set_background_zones(run);
  if (Result r = fit_final_traces(run); !r) return give_back(r.message());
  if (!refuse_traces_off_their_orders(run))
    return give_back(std::string("No order could be traced; nothing was written.") + kCrLf +
                     run.refused_notes.front());

  ApertureTable& written = run.refused_notes.empty() ? *run.kept : run.compacted;
  // The mask, the log and the database are written whole beside their files first and put in place together,
  // each folder synced once after the last: a file that cannot be written leaves all three as they were.
  AtomicFileBatch files;
  if (Result r = files.add(mask_path, FinderMaskText(run.found)); !r)
    return give_back("The mask file " + mask_path.string() + " could not be written: " + r.message());
  if (write_log && !ctx_.files.log_path.empty())
    if (Result r = files.add(ctx_.files.log_path, run.log); !r)
      return give_back("The log file " + ctx_.files.log_path.string() + " could not be written: " + r.message());

  const std::string database = ctx_.files.database_path.empty()
                                   ? MakeApertureDatabasePath(ctx_.files.image_path.string())
                                   : ctx_.files.database_path.string();
  int background = 2;
  std::string name = ctx_.files.image_name;
  if (Result r = WriteIrafApertureDatabase(3, run.nt, width, run.centres, written.limits, run.coefficients, database,
                                           background, name, ctx_.files.rotated, system_record_clock(), &files);
      !r)
    return give_back("The aperture database " + database + " could not be written: " + r.message());
  if (Result r = files.commit(); !r) return give_back(unplaced_files_text(files, r));

  progress_.end();
  view_.show_wait_window(false);
  marks_written = run.nt;
  message(accept_report(run, mask_path, database));
  if (ctx_.show_dead_zones) ctx_.show_dead_zones(true);
  ctx_.marks.mark_count = 0;
  view_.marks_label("Marks: 0");
  close_button();
  return Result::success();
}


// --- labels -------------------------------------------------------------------------------------------------------

void OrderFinder::click_ycut_label() {
  const auto answer = dialogs_.input({"Enter Y cut coordinate between 10 and " + text::integer_text(naxis1() - 10),
                                      "Y cut coordinate", text::integer_text(ycut_x)});
  // Cancel keeps the column and the candidates (a new column starts the candidates afresh).
  if (answer.cancelled) return;
  const double v = text::leading_number(answer.text);
  if (v > 9 && v < naxis1() - 10) {
    ycut_x = round_int(v);
  } else {
    message("Incorrect Value. Ycut is set to the default value");
    ycut_x = default_cut_column();
  }
  set_params();
  host_.replot();
}

void OrderFinder::click_zoom_label() {
  const auto answer = dialogs_.input({"Enter Zoom value (1-30%)", "Zoom factor", "10"});
  if (answer.cancelled) return;
  const double v = std::clamp(text::leading_number(answer.text), 1.0, 30.0);
  zoom_frac = v / 100;
  zoom_label = "Zoom=" + text::format_pattern(v, "0") + "%";
  host_.replot();
}

// --- keys ---------------------------------------------------------------------------------------------------------

int OrderFinder::cursor_row() const { return round_int(last_x); }

void OrderFinder::insert_as_is() {
  smoo();
  const int k = cursor_row();
  const int n = npix();
  if (k < 5 || k > n - 5) return message("Insert Aperture in the range 5 " + text::general_text(n - 5));
  if (prof_max <= 0)
    for (double p : prof_) prof_max = std::max(prof_max, p);
  candidates_.push_back({1.0, static_cast<double>(k), 1.0});
  sort_apertures();
  list_candidates();
  host_.replot();
}

void OrderFinder::insert_gravity_centre() {
  smoo();
  const int k = cursor_row();
  const int n = npix();
  if (k < 5 || k > n - 5) return message("Insert Aperture in the range 5 " + text::general_text(n - 5));
  // A hit beside the order is no part of it: the excess is taken on the cut without its spikes.
  const std::vector<double> cut = despiked_cut();
  auto excess = [&](int i) {
    return cut[static_cast<std::size_t>(i - 1)] - smoo_prof_[static_cast<std::size_t>(i - 1)];
  };
  if (excess(k) < 0) return message("Insert Aperture in Sp>Smoo area");
  if (prof_max <= 0)
    for (double p : prof_) prof_max = std::max(prof_max, p);
  double s = excess(k), w = k * s;
  int count = 0;
  auto walk = [&](int i) {
    const float d = static_cast<float>(excess(i));
    if (static_cast<float>(0.01 * s) >= d) return false;
    s += d;
    w += i * static_cast<double>(d);
    ++count;
    return true;
  };
  for (int i = k - 1; i >= 1 && walk(i); --i) {
  }
  for (int i = k + 1; i <= n && walk(i); ++i) {
  }
  if (s > 0) {
    candidates_.push_back({s, w / s, static_cast<double>(count), true});
    sort_apertures();
    list_candidates();
  }
  host_.replot();
}

void OrderFinder::delete_nearest() {
  if (!candidates_.empty()) {
    const int k = cursor_row();
    std::size_t best = 0;
    float distance = 1e30f;
    for (std::size_t j = 0; j < candidates_.size(); ++j) {
      const float d = static_cast<float>(std::abs(candidates_[j].gc - k));
      if (d < distance) {
        distance = d;
        best = j;
      }
    }
    const int t = round_int(candidates_[best].gc);
    if (t > 1 && t < npix())
      smoo_prof_[static_cast<std::size_t>(t - 1)] =
          (smoo_prof_[static_cast<std::size_t>(t - 2)] + smoo_prof_[static_cast<std::size_t>(t)]) / 2;
    candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(best));
    list_candidates();
  }
  host_.replot();
}

void OrderFinder::key_up(int key_code) {
  const int n = npix();
  const int k = cursor_row();
  auto zone = [](double v) { return std::max(0, round_int(v)); };
  switch (key_code) {
    case 'L':
      if (last_x > 10 && last_x < n) ctx_.create.marginY1 = zone(last_x);
      break;
    case 'R':
      if (last_x > 10 && last_x < n) ctx_.create.marginY2 = zone(n - static_cast<double>(last_x));
      break;
    case 'Y':
      if (last_x < n / 4)
        ctx_.create.marginY1 = zone(last_x);
      else if (last_x > static_cast<float>(0.75f * n))
        ctx_.create.marginY2 = zone(n - static_cast<double>(last_x));
      break;
    case 'I':
    case finder_keys::kInsert:
      return insert_as_is();
    case 'F':
    case 'W':
      return insert_gravity_centre();
    case finder_keys::kSpace:
      if (saved_x1 != 0) {
        plot_x1 = saved_x1;
        plot_x2 = saved_x2;
        saved_x1 = 0;
      } else {
        saved_x1 = plot_x1;
        saved_x2 = plot_x2;
        const int h = round_int(n * 0.5 * zoom_frac);
        plot_x1 = k - h;
        plot_x2 = k + h;
        if (plot_x1 < 1) {
          plot_x1 = 1;
          plot_x2 = 2 * h + 1;
        }
        if (plot_x2 > n) {
          plot_x2 = n;
          plot_x1 = n - 2 * h;
        }
      }
      break;
    case finder_keys::kRight:
    case finder_keys::kLeft: {
      const int w = plot_x2 - plot_x1;
      if (w > 2) {
        const double s = std::max(1.0, w / 10.0);
        if (key_code == finder_keys::kRight) {
          plot_x1 = round_int(plot_x2 - s);
          plot_x2 = plot_x1 + w;
          if (plot_x2 > n) {
            plot_x2 = n;
            plot_x1 = n - w;
          }
        } else {
          plot_x2 = round_int(plot_x1 - s);
          plot_x1 = plot_x2 - w;
          if (plot_x1 < 1) {
            plot_x1 = 1;
            plot_x2 = 1 + w;
          }
        }
        saved_x1 = 0;
      }
      break;
    }
    case 'Z':
      if (k > 1 && k < n) {
        auto& p = prof_;
        p[static_cast<std::size_t>(k - 1)] = (p[static_cast<std::size_t>(k - 2)] + p[static_cast<std::size_t>(k)]) / 2;
        for (int i = 1; i <= naxis1(); ++i) {
          auto px = [&](int row) -> float& { return ctx_.image(static_cast<std::size_t>(i), static_cast<std::size_t>(row)); };
          px(k) = (px(k - 1) + px(k + 1)) / 2;
        }
      }
      break;
    case 'D':
    case finder_keys::kDelete:
      return delete_nearest();
    default:
      return;
  }
  host_.replot();
}

// --- mouse --------------------------------------------------------------------------------------------------------

void OrderFinder::mouse_move(int buttons, float x) {
  host_.caption(text::general_text(x, text::FloatWidth::Single));
  last_x = x;
  if (buttons != 1) return;
  if (!box_on) {
    box_on = true;
    box_x1 = x;
    return;
  }
  if (box_shown) host_.draw_band(box_x1, box_x2);
  host_.draw_band(box_x1, x);
  box_shown = true;
  box_x2 = x;
}

void OrderFinder::mouse_up(int buttons, float x) {
  double lo = 0, hi = 0;
  if (buttons == 1) {
    box_on = false;
    if (!box_shown) return;
    box_shown = false;
    lo = std::min(box_x1, x);
    hi = std::max(box_x1, x);
    if (lo == hi) return;
    if (lo < 1) lo = 1;
    if (hi > npix()) hi = npix();
    saved_x1 = 0;
  } else if (buttons == 2) {
    lo = 1;
    hi = npix();
    saved_x1 = 0;
  } else {
    return;
  }
  if (lo * hi == 0) return;
  plot_x1 = round_int(lo);
  plot_x2 = round_int(hi);
  if (hi - lo > 2) host_.replot();
}

}  // namespace telk::orders
