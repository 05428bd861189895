// The cosmic-ray cleaner: see cosmic_ray_cleaner.hpp.
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <span>

#include "common/atomic_file.hpp"
#include "common/checked_integer.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/extraction/slit_tilt.hpp"
#include "imagebench/image/image_copy_writer.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"

namespace telk::extraction {

namespace {

// Rows beyond this are off every image: the mask reader takes any finite value (up to 3e38), and a limit out
// there (with the differences of two of them) would not fit an int.
constexpr double kFarthestRow = 1e8;

// The whole-row part of a mask position, held within +-kFarthestRow.
int whole(float v) {
  const double held = std::clamp<double>(v, -kFarthestRow, kFarthestRow);
  const auto row = text::checked_integer(held, -kFarthestRow, kFarthestRow, text::ToInteger::TowardZero);
  return static_cast<int>(row.value_or(0));  // 0 for a NaN
}

// The first aperture limit (3, 4 or 5) of the mask that lies off every image, as a refusal; "" when none does.
std::string limit_off_every_image(const orders::ApertureTable& table) {
  for (int i = 1; i <= table.order_count(); ++i)
    for (int limit = 3; limit <= 5; ++limit)
      for (int x = 1; x <= table.width(); ++x) {
        const float v = table.at(x, i, limit);
        if (text::checked_integer(v, -kFarthestRow, kFarthestRow, text::ToInteger::TowardZero)) continue;
        return "cleaning: the mask puts order " + std::to_string(i) + " at row " +
               text::general_text(v, text::FloatWidth::Single) + " in column " + std::to_string(x) + " (limit " +
               std::to_string(limit) + "), off every image; nothing was cleaned";
      }
  return {};
}

// The least spread of a chunk's profiles at a row, in units of the window's mean level (the profiles are
// normalised to it): on a noiseless frame what the row's line leaves of the order's drift along a chunk (its
// curvature) is a few thousandths of the mean level, and that is not a hit.
constexpr double kLeastSpread = 3e-3;

// The least tilt of the slit [columns per row] the cleaner follows: across the dozen rows of an order's window a
// line tilted less moves by under a column, which the profile's fit along the chunk takes in (the IRAF frames
// turned 3 and 4.6 degrees, their lines tilted about 0.05 and 0.07, are judged as they stand, as before).
constexpr double kLeastFollowedTilt = 0.08;

// A column whose mean level is below this part of the chunk's typical mean is dark (the order in a deep absorption
// line): its pixels must also stand above the same row beside it (see ChunkJudge::along_the_row).
constexpr double kLeastScale = 0.5;

// A marked pixel's column is taken to lie in a spectral line the straight line along the row bridges when its
// order's level departs from the bridge's by more than this many sigma of the levels (see OrderMarks::estimates):
// beyond one sigma the column's own level is the nearer estimate of the two. (At two sigma, 30 of 97 lines whose
// deep core took a hit stayed beyond 5 sigma of the hit-free frame's sums, at one 18.)
constexpr double kLineLevelSigmas = 1.0;

// A dark column's level within this many sigma of nothing is faint: its few rows a hit leaves do not tell the core's
// own light from the light under the order, and the level, held at 0 or above, bounds that light rather than
// measures it (see OrderMarks::along_the_core). (From half a sigma to one and a half the lines left beyond 5 sigma
// were the same.)
constexpr double kFaintLevelSigmas = 1.0;

// The columns either side of a faint dark column whose values along the row a parabola runs through (see
// OrderMarks::along_the_core): a deep core falls to half its depth within two columns of its deepest one, and a
// parabola over five columns follows it where one over seven (three either side) is drawn up by the wings (lines whose
// core took a hit left beyond 5 sigma of the hit-free frame's sums 2, 3, 2, 0 and 11 against 1, 3, 0, 0 and 8 on the
// five families of the IRAF line-core frames; the weighted mean of the three middle columns, 3, 3, 6, 0 and 20).
constexpr int kCoreHalfWidth = 2;

// The rows of a neighbouring order's own light its bell is fitted to: at least this part of its peak (its core and
// upper flanks, where the order's own light rules; see OrderMarks::bell).
constexpr double kBellPart = 0.3;

// The rows a dark column's level over its neighbours' modelled light is taken over: where the order's own light is
// at least this part of its peak (the valleys' rows with them; see OrderMarks::model_the_neighbours).
constexpr double kOwnLevelPart = 0.05;

// The rows a column's level is taken over: where its typical profile is at least this part of its peak (the
// order's own light; a hit in a line's core with the rows beside it leaves few rows brighter than that).
constexpr double kLeastLevelPart = 0.1;

// The rows of a dark column where its typical profile is at least this part of its peak in the order's own light
// hold the order's light: a hit there stands out of the profile as in any column (see ChunkJudge::run).
constexpr double kOwnLightPart = 0.5;

// A column's level taken without a pixel and the rows beside it, below the column's mean by more than this many
// sigma of that level, was raised by them (see ChunkJudge::judge_without_the_pixel).
constexpr double kRaisedMeanSigmas = 2.0;

// A column's rows of the order's own light end at the valley beside its peak, where the profile rises by more than
// this part of the peak above its least value so far (see ChunkJudge::find_humps).
constexpr double kHumpRise = 0.05;

// The rows a dark column's own floor is taken over, and how far below the chunk's pedestal, in sigma of their mean,
// it must lie to be taken (see ChunkJudge::valley_floor).
constexpr std::size_t kValleyRows = 3;
constexpr double kValleyFloorSigmas = 4.0;

// The most passes over a chunk: each normalises the columns without the pixels marked before.
constexpr int kPasses = 3;

// A pixel beside a marked one is part of the same hit when it stands out by this part of the core's threshold.
constexpr double kGrowFraction = 0.6;

// A hit's edge beside its marks by the hit's fitted shape (see OrderMarks::grow_by_shape). The fewest marked pixels
// with their column's value a blob's four numbers are fitted to (with 3, where orders lie 10 rows apart, the marks on
// pixels the hits left alone rose from 87 to 113 and two more lines whose core took a hit stayed beyond 5 sigma of the
// hit-free frame's sums). The widths tried [px]: a hit of IRAF's mknoise of radius 0.7 fits 0.5 to 0.8. How far the
// predicted light on a pixel beside the marks must stand above that pixel's noise about its column's value [sigma],
// and the pixel above that value [parts of the prediction], to be the hit's: at 1 sigma the tails of fits to a few
// pixels lit pixels the hits left all but alone (133 such marks where orders lie 10 rows apart, 6 % of the marked hit
// pixels); at 2 sigma a line more stayed beyond 5 sigma where they lie 32 rows apart.
constexpr std::size_t kFewestShapePixels = 5;
constexpr double kLeastShapeWidth = 0.3, kMostShapeWidth = 1.0, kShapeWidthStep = 0.05;
constexpr double kShapeSigmas = 1.5;
constexpr double kShapePart = 0.5;
// A smaller group of marks, of kFewestSmallShapePixels or more, gets a blob too where it lies in a deep line's core:
// there a small hit (600 e- in a core 32 rows from the next order) left three marks, and its edge raised the level of
// the core's column, against which that edge stood only 2 to 3 sigma out, and kept its line 5.1 sigma above the
// hit-free frame's sum. A blob fitted to so few pixels lights a pixel beside them only where its predicted light
// exceeds kSmallShapeSigmas of that pixel's noise. (No line beyond 5 sigma on the five families of the IRAF line-core
// frames for any bound from 1.5 to 6 sigma, that line at +4.0 sigma up to 5 and at +5.0 at 6; the marks on pixels the
// hits left alone fewer the higher the bound: 15, 22, 51, 33 and 92 at 1.5, 13, 8, 51, 30 and 89 at 5, against 13,
// 6, 51, 30 and 89 without such blobs.)
constexpr std::size_t kFewestSmallShapePixels = 3;
constexpr double kSmallShapeSigmas = 5.0;
// The least part of a blob's light that falls on the marks it is fitted to (see OrderMarks::fit_blob): where orders
// lie 13 rows apart, a group of marks around an unmarked pixel took a narrow blob centred on that pixel, whose light,
// millions of counts, fell almost all on it and the pixels beside the group: repaired to their values less that
// light, they came out millions of counts below nothing. (Three marks of a small hit hold some two fifths of it: at
// half, the line in a deep core such a hit lit stayed 5.1 sigma above the hit-free frame's sum.)
constexpr double kLeastShareOnMarks = 0.3;
// The most columns or rows a group of marks a round blob is fitted to may span: a blob of kMostShapeWidth lights no
// more, and a longer group is a track (a hit at a grazing angle), no round blob, whose fit over a grid of centres
// would also grow with the square of its length.
constexpr int kMostShapeSpan = 7;

// The fewest values of a row for a sloped line; fewer take a level line.
constexpr std::size_t kFewestForSlope = 5;

// The fewest values of a row, and the least range of the centre's fraction of a row among them, for a parabola.
constexpr std::size_t kFewestForCurve = 12;
constexpr double kLeastBendingRange = 0.5;

// The most columns on either side of a chunk judged with it, the nearest first, from as many chunks beside it as
// hold them: where an order runs half a row or more per column its chunks are a column or two long, and the next
// chunk alone (as the columns were taken before) left a few columns to judge by or, beside a chunk of one column,
// none: 40 % of the hits' pixels were found on IRAF frames of orders running up to 0.64 rows per column.
constexpr std::size_t kPooledColumns = 12;

// The fewest columns a run along a row must span to be a dead or hot detector line (see find_defect_lines): IRAF's
// hits lie along a row over up to 5 columns, and where an order runs half a row or more per column its centre
// crosses two whole rows within such a hit, which was then taken for a detector line and never judged.
constexpr int kShortestDefectRun = 10;

// The fewest rows the judged windows reach on either side of the centre's row: a window of an aperture or two
// rows holds no profile to compare (after its minimum is taken off, two rows are always 0 and 2 times their mean),
// and one of a few rows is half covered by a hit; the cleaner looks at least this far across the order, and marks
// and repairs what it finds there.
constexpr int kLeastHalfWindow = 5;

// The farthest column of a row a pixel beside a hit in a window cut by the image's edge is compared with (see
// OrderMarks::above_the_row).
constexpr int kFarthestRowNeighbour = 4;

// The fewest rows, neither marked nor beside a marked one, a column with marks is scaled by to judge the pixels
// beside its marks (see ChunkJudge::judge_beside_the_marks); with fewer the pixels beside its marks are not judged so.
constexpr int kFewestScaleRows = 3;

// The fewest rows a column's scale against the chunk's typical profile is taken over (see
// ChunkJudge::rescale_against_the_chunk).
constexpr std::size_t kFewestRescaleRows = 5;

// The fewest rows of a judged window inside the image: after its minimum is taken off, two rows are always 0 and
// twice their mean, whatever they hold.
constexpr int kFewestInsideRows = 3;

// The threshold a hit's core must pass, in sigma of its pixel's noise: at least k, and so far that noise alone
// departs so far, either way, in fewer than half a pixel of the `judged` pixels of an order (Chauvenet's
// criterion on a normal law). At k = 3 a plain pixel in 740 would stand out by chance, some seventy on a frame of
// 8 orders of 13 rows and 512 columns; the order's 6656 pixels put the core's threshold at 3.96 sigma, and the
// hit's fainter pixels are taken by their neighbourhood (kGrowFraction).
double core_threshold(double k, long judged) {
  if (judged < 1) return k;
  const double tail = 0.25 / static_cast<double>(judged);
  double low = 0.0, high = 40.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (0.5 * std::erfc(mid / std::sqrt(2.0)) > tail ? low : high) = mid;
  }
  return std::max(k, high);
}

// A row's typical profile along the chunk: level + slope * d + curve * d^2, d the column's centre less the chunk's
// mean centre, and the scatter of the values about it.
struct RowLine {
  double level = 0.0;
  double slope = 0.0;
  double curve = 0.0;
  double sigma = 0.0;  // of the values kept (robust, from the median absolute deviation, when fewer than three)
  int kept = 0;        // degrees of freedom of that scatter; 0 when it is the robust one
  int terms = 0;       // 1 (a level), 2 (a line) or 3 (a parabola); 0 before a fit
  double inverse[3][3] = {};  // the inverse of the fit's normal matrix
  double at(double d) const { return level + slope * d + curve * d * d; }
  // The fit's own uncertainty at d, in parts of the values' variance: a line through a dozen values is uncertain
  // most at the chunk's ends.
  double leverage(double d) const {
    const double v[3] = {1.0, d, d * d};
    double h = 0.0;
    for (int a = 0; a < terms; ++a)
      for (int b = 0; b < terms; ++b) h += v[a] * inverse[a][b] * v[b];
    return std::max(h, 0.0);
  }
};

// Least squares of `terms` powers of d (1..3) through (ds, vs) into `line` (coefficients and the inverse of the
// normal matrix), each value weighted by ws (all alike when ws is null); false when the matrix is singular.
bool fit_powers(int terms, const std::vector<double>& ds, const std::vector<double>& vs, RowLine& line,
                const std::vector<double>* ws = nullptr) {
  double a[3][6] = {};
  double b[3] = {};
  for (std::size_t j = 0; j < ds.size(); ++j) {
    const double p[3] = {1.0, ds[j], ds[j] * ds[j]};
    const double w = ws ? (*ws)[j] : 1.0;
    for (int r = 0; r < terms; ++r) {
      b[r] += w * p[r] * vs[j];
      for (int c = 0; c < terms; ++c) a[r][c] += w * p[r] * p[c];
    }
  }
  for (int r = 0; r < terms; ++r) a[r][3 + r] = 1.0;
  for (int c = 0; c < terms; ++c) {  // Gauss-Jordan with partial pivoting
    int pivot = c;
    for (int r = c + 1; r < terms; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-12 * std::max(1.0, std::fabs(a[0][0])))) return false;
    if (pivot != c)
      for (int t = 0; t < 6; ++t) std::swap(a[c][t], a[pivot][t]);
    const double f = a[c][c];
    for (int t = 0; t < 6; ++t) a[c][t] /= f;
    for (int r = 0; r < terms; ++r) {
      if (r == c) continue;
      const double g = a[r][c];
      for (int t = 0; t < 6; ++t) a[r][t] -= g * a[c][t];
    }
  }
  double coefficient[3] = {};
  for (int r = 0; r < terms; ++r) {
    for (int c = 0; c < terms; ++c) {
      line.inverse[r][c] = a[r][3 + c];
      coefficient[r] += a[r][3 + c] * b[c];
    }
  }
  line.level = coefficient[0];
  line.slope = coefficient[1];
  line.curve = coefficient[2];
  line.terms = terms;
  return true;
}

// The typical profile at one row of a chunk: ds are the columns' centres less the chunk's mean centre, vs their
// values, `slope` a first guess of the change of the value with the centre. Within a chunk the order's centre keeps
// its whole row but its fraction moves by up to a row, so at the profile's flanks the normalised values change
// steadily along the chunk: a level line would take that drift for scatter and hide every faint hit there; over a
// whole row of the fraction the change bends (a bright order's peak rows by a few per cent), which a parabola
// follows where the row has values enough. The start is resistant (the median about the guessed slope, the scaled
// median absolute deviation), then the values within k robust sigmas of it are fitted by least squares, twice, so
// that neither a hit nor a second one in the row enters the fit or its scatter.
RowLine fit_row(const std::vector<double>& ds, const std::vector<double>& vs, double slope, double k, double least,
                std::vector<double>& work, std::vector<double>& kd, std::vector<double>& kv) {
  RowLine line;
  const std::size_t n = vs.size();
  if (n == 0) return line;
  // A line needs columns whose centres differ (an order along a row has one centre in a chunk).
  const auto [d_low, d_high] = std::minmax_element(ds.begin(), ds.end());
  const bool can_slope = n >= kFewestForSlope && *d_high - *d_low > 1e-3;
  const bool can_bend = can_slope && *d_high - *d_low > kLeastBendingRange;
  line.slope = can_slope ? slope : 0.0;
  work.resize(n);
  for (std::size_t j = 0; j < n; ++j) work[j] = vs[j] - line.slope * ds[j];
  line.level = numerics::MedianInPlace(work);
  line.terms = 1;
  line.inverse[0][0] = 1.0 / static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) work[j] = std::fabs(vs[j] - line.at(ds[j]));
  double spread = line.sigma = 1.4826 * numerics::MedianInPlace(work);
  for (int round = 0; round < 2; ++round) {
    kd.clear();
    kv.clear();
    const double bound = k * std::max(spread, least);
    for (std::size_t j = 0; j < n; ++j)
      if (std::fabs(vs[j] - line.at(ds[j])) <= bound) {
        kd.push_back(ds[j]);
        kv.push_back(vs[j]);
      }
    if (kv.size() < 3) break;
    const int terms = can_bend && kv.size() >= kFewestForCurve ? 3 : (can_slope && kv.size() >= 4 ? 2 : 1);
    RowLine fitted = line;
    fitted.curve = fitted.slope = 0.0;
    if (!fit_powers(terms, kd, kv, fitted)) break;
    line = fitted;
    double squares = 0.0;
    for (std::size_t j = 0; j < kv.size(); ++j) {
      const double e = kv[j] - line.at(kd[j]);
      squares += e * e;
    }
    const std::size_t free = kv.size() - static_cast<std::size_t>(terms);
    spread = line.sigma = std::sqrt(squares / static_cast<double>(free));
    line.kept = static_cast<int>(free);
  }
  return line;
}

// The chunk's rows share one noise law: a normalised value's variance is its photon noise, in proportion to its
// level, plus the read noise and the level the columns' minimum took off, the same at every row. A dozen values
// give each row's scatter only to a third, so a threshold on each row's own scatter alone marks many a plain
// pixel where the scatter came out low; the law, fitted over all the rows, holds the threshold where it belongs.
// A row that scatters more than the law (an order whose profile changes along the chunk) keeps its own scatter.
// Returns the variance law's (a, b): variance = a * level + b, both at least 0.
std::pair<double, double> noise_law(const std::vector<RowLine>& rows, std::vector<double>& work) {
  // A resistant start (the median of the slopes between rows, the median intercept), then least squares
  // weighted by each row's degrees of freedom over the square of its expected variance (the variance of a
  // variance estimate), leaving out the rows that scatter beyond three times the law.
  work.clear();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[i].kept < 2 || rows[j].kept < 2 || rows[i].level == rows[j].level) continue;
      work.push_back((rows[j].sigma * rows[j].sigma - rows[i].sigma * rows[i].sigma) / (rows[j].level - rows[i].level));
    }
  double a = std::max(0.0, numerics::MedianInPlace(work));
  work.clear();
  for (const RowLine& r : rows)
    if (r.kept >= 2) work.push_back(r.sigma * r.sigma - a * std::max(r.level, 0.0));
  if (work.empty()) return {0.0, 0.0};
  double b = std::max(0.0, numerics::MedianInPlace(work));
  for (int round = 0; round < 2; ++round) {
    double sw = 0, sl = 0, sv = 0, sll = 0, slv = 0;
    for (const RowLine& r : rows) {
      if (r.kept < 2) continue;
      const double level = std::max(r.level, 0.0), var = r.sigma * r.sigma;
      const double expected = std::max(a * level + b, 1e-12);
      if (var > 3.0 * expected) continue;
      const double w = r.kept / (expected * expected);
      sw += w;
      sl += w * level;
      sv += w * var;
      sll += w * level * level;
      slv += w * level * var;
    }
    if (sw <= 0.0) break;
    const double det = sw * sll - sl * sl;
    double na = det > 0.0 ? (sw * slv - sl * sv) / det : 0.0;
    double nb = det > 0.0 ? (sv - na * sl) / sw : sv / sw;
    if (na < 0.0) {
      na = 0.0;
      nb = sv / sw;
    } else if (nb < 0.0) {
      nb = 0.0;
      na = sll > 0.0 ? slv / sll : 0.0;
    }
    a = na;
    b = nb;
  }
  return {a, b};
}

// Judges the pixels of one chunk: normalises each usable column's window (minimum off, divided by the mean),
// fits each row's typical profile along the chunk and marks the pixels that stand more than k sigma above it.
// Up to kPasses passes: a hit raises its column's mean, so the other pixels of that column (a hit covers a few)
// are normalised too low to stand out; each pass normalises the columns without the pixels marked so far and
// judges the pixels not yet marked, until a pass marks nothing more.
struct ChunkJudge {
  std::vector<int> columns;         // the usable columns judged together (in)
  std::vector<int> first_rows;      // the first row of each one's window (in)
  std::vector<double> centres;      // the order's centre at each of them, less its whole row (in)
  bool cut = false;                 // the windows are cut short by the image's edge (in)
  double gain = 1.0;                // the detector's gain: Poisson variance = level / gain (in)
  double read_variance = 0.0;       // the detector's read-noise variance [counts^2] (in)
  std::size_t rows = 0;
  std::vector<double> lowest, scale;  // each column's minimum and the mean it was divided by
  std::vector<std::uint8_t> dark;     // columns whose mean is below kLeastScale of the chunk's typical mean
  std::vector<float> profiles;      // their normalised profiles, column after column
  std::vector<float> excess;        // (value - typical) / sigma of every pixel, as the profiles
  std::vector<float> local;         // the excess over the column's own level (see judge_beside_the_marks)
  std::vector<double> base;         // by column: the least of its typical profile (the order's light ends there)
  double pedestal = 0.0;            // the level below the order's light in the image [counts] (see find_pedestal)
  double typical_scale = 0.0;       // the median mean of the columns that are not dark [counts]
  std::vector<double> floors;       // by column: the level below its own light [counts] (see valley_floor)
  std::vector<std::uint8_t> near;   // pixels among the eight around a marked one (see judge_beside_the_marks)
  std::vector<std::uint8_t> hump;   // pixels of the order's own light in its column (see find_humps)
  std::vector<double> own_peak;     // by column: the highest of its typical profile on those pixels
  std::vector<std::uint8_t> marked;
  std::vector<std::uint8_t> skip;   // pixels of a dead or hot detector line: no reference and never a hit
  const Matrix<std::uint8_t>* defects = nullptr;  // such pixels of the image (in)
  std::vector<std::uint8_t> flat;   // columns with nothing to normalise by
  std::vector<double> typical;      // the typical profile of each pixel (its row's line at its column)
  std::vector<RowLine> lines;
  double mean_centre = 0.0;         // of the centres' fractions
  std::vector<double> median_row;
  std::vector<double> ds, vs, work, kd, kv;
  std::vector<std::pair<double, double>> ratios;  // a column's ratios to the chunk's profile, with their weights

  // The values of row r that a line may take (the pixels not marked), with their columns' centres less the mean
  // centre. A column's lowest pixel is 0 after its minimum is subtracted, and the lowest of a column's edge pixels
  // is the one its noise took down: a line through the zeros of the edge rows lies below their plain pixels, which
  // then stood out by chance. The zeros are left out where the row keeps enough other values, and take part where
  // they are most of them. A zero itself is never a hit.
  void gather(std::size_t r, double mean_centre) {
    ds.clear();
    vs.clear();
    std::size_t zeros = 0, values = 0;
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (!flat[j] && !marked[j * rows + r] && !skip[j * rows + r]) {
        ++values;
        zeros += profiles[j * rows + r] == 0.0f;
      }
    const bool without_zeros = values - zeros >= 2 * kFewestForSlope;
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (!flat[j] && !marked[j * rows + r] && !skip[j * rows + r] &&
          !(without_zeros && profiles[j * rows + r] == 0.0f)) {
        ds.push_back(centres[j] - mean_centre);
        vs.push_back(profiles[j * rows + r]);
      }
  }

  // Marks the pixels that stand more than `core` sigma above the typical profile; each pixel's sigma is the
  // larger of its row's scatter along the chunk and the noise its own level predicts (see pixel_sigma).
  void run(const Matrix<float>& px, int window_rows, double k, double core) {
    rows = static_cast<std::size_t>(window_rows);
    const std::size_t n = columns.size();
    lowest.assign(n, 0.0);
    scale.assign(n, 0.0);
    marked.assign(n * rows, 0);
    skip.assign(n * rows, 0);
    if (defects != nullptr && !defects->empty())
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t r = 0; r < rows; ++r)
          skip[j * rows + r] = (*defects)(static_cast<std::size_t>(columns[j]),
                                          static_cast<std::size_t>(first_rows[j]) + r);
    flat.assign(n, 0);
    typical.assign(n * rows, 0.0);
    profiles.assign(n * rows, 0.0f);
    excess.assign(n * rows, 0.0f);
    local.assign(n * rows, 0.0f);
    lines.assign(rows, RowLine{});
    mean_centre = std::accumulate(centres.begin(), centres.end(), 0.0) / static_cast<double>(n);
    for (int pass = 1; pass <= kPasses; ++pass) {
      normalise(px, k);
      // The first guess of each row's slope: the typical profile's fall across rows (its median at each row),
      // since a centre higher by d moves the profile up by d rows.
      median_row.assign(rows, 0.0);
      for (std::size_t r = 0; r < rows; ++r) {
        gather(r, mean_centre);
        median_row[r] = numerics::MedianInPlace(work = vs);
      }
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t lo = r > 0 ? r - 1 : r, hi = r + 1 < rows ? r + 1 : r;
        const double guess = hi > lo ? -(median_row[hi] - median_row[lo]) / static_cast<double>(hi - lo) : 0.0;
        gather(r, mean_centre);
        lines[r] = fit_row(ds, vs, guess, k, kLeastSpread, work, kd, kv);
      }
      const auto [a, b] = noise_law(lines, work);
      bool more = false;
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < n; ++j) typical[j * rows + r] = lines[r].at(centres[j] - mean_centre);
      find_humps();
      own_peak.assign(n, 0.0);
      for (std::size_t p = 0; p < n * rows; ++p)
        if (hump[p]) own_peak[p / rows] = std::max(own_peak[p / rows], typical[p]);
      for (std::size_t r = 0; r < rows; ++r) {
        const RowLine& line = lines[r];
        const double law = std::sqrt(a * std::max(line.level, 0.0) + b);
        const double row_sigma = std::max({line.sigma, law, kLeastSpread});
        for (std::size_t j = 0; j < n; ++j) {
          const std::size_t p = j * rows + r;
          if (flat[j] || marked[p] || skip[p]) continue;
          const double sigma = std::max(row_sigma, pixel_sigma(j, typical[p])) *
                               std::sqrt(1.0 + line.leverage(centres[j] - mean_centre));
          const double e = profiles[p] == 0.0f ? 0.0 : (profiles[p] - typical[p]) / sigma;
          excess[p] = static_cast<float>(e);
          // In a dark column the order's own light rules the rows about its peak; beyond them the neighbours'
          // light, which the line leaves, stands out of the profile as a hit would (see along_the_row).
          const bool own_rows = hump[p] && own_peak[j] > 0.0 && typical[p] >= kOwnLightPart * own_peak[j];
          if (e > core && (!dark[j] || own_rows || along_the_row(px, j, r) > core)) {
            marked[p] = 1;
            more = true;
          }
        }
      }
      more = judge_without_the_pixel(core) || more;
      if (!more) break;
    }
    judge_beside_the_marks();
  }

  // The typical profile scaled to column j by least squares over its rows that are neither marked, nor a defect's,
  // nor `left_out`, weighted by their predicted noise: the sums of w * value * typical and w * typical^2 (their
  // ratio is the scale, the inverse of the second its variance) and the rows taken.
  struct TypicalFit {
    double st = 0.0, tt = 0.0;
    int count = 0;
  };
  template <class LeftOut>
  TypicalFit fit_to_typical(std::size_t j, LeftOut left_out) const {
    TypicalFit fit;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t p = j * rows + r;
      if (marked[p] || skip[p] || left_out(r) || !(typical[p] > 0.0)) continue;
      const double sigma = pixel_sigma(j, typical[p]);
      if (!(sigma > 0.0)) continue;
      const double w = 1.0 / (sigma * sigma);
      fit.st += w * profiles[p] * typical[p];
      fit.tt += w * typical[p] * typical[p];
      ++fit.count;
    }
    return fit;
  }

  // A hit's own light raises its column's mean, and with it the level the column is divided by. Where a dead or hot
  // line crosses the column's window it takes a bright row of the order out of the column, the hit holds the more
  // of what is left, and beside a dead line a hit's brightest pixel of 10 to 13 sigma stood out of the chunk's
  // profile by less than 4. A hit in a deep line's core holds more light than the faint column itself: the column's
  // mean rises to the chunk's, so that it is not dark by its mean, and the hit stands out of the chunk's profile by
  // less than the core's threshold. In a column (not dark, its window not cut by the image's edge) that a defect line
  // crosses, a pixel that stands out by kGrowFraction of the core's threshold is therefore judged once more against
  // its column's level taken without it and the rows beside it (the typical profile scaled to the column's other
  // rows, least squares weighted by their predicted noise), in the noise its own level predicts and that level's
  // uncertainty; in every other column so too on the rows of the order's own light about its peak (where its
  // profile is at least kOwnLightPart of the peak), where that level lies below the column's mean by more than
  // kRaisedMeanSigmas of its own uncertainty (the pixel and the rows beside it raised the mean). (A deep line's edge
  // rows, where the neighbours' light the line leaves makes the profile's shape depart from the chunk's, the few rows
  // of a cut window and a plain column's noise are not judged so.) Returns whether it marked a pixel.
  bool judge_without_the_pixel(double core) {
    bool any = false;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (flat[j] || dark[j] || cut) continue;
      const bool crossed = std::any_of(skip.begin() + static_cast<std::ptrdiff_t>(j * rows),
                                       skip.begin() + static_cast<std::ptrdiff_t>((j + 1) * rows),
                                       [](std::uint8_t v) { return v != 0; });
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = j * rows + r;
        if (marked[p] || skip[p] || profiles[p] == 0.0f || !(excess[p] > kGrowFraction * core)) continue;
        if (!crossed && !(hump[p] && own_peak[j] > 0.0 && typical[p] >= kOwnLightPart * own_peak[j])) continue;
        const auto [st, tt, count] = fit_to_typical(j, [r](std::size_t t) { return t + 1 >= r && t <= r + 1; });
        if (count < kFewestScaleRows || !(tt > 0.0) || !(st > 0.0)) continue;
        const double f = st / tt;
        if (!crossed && !((1.0 - f) * std::sqrt(tt) > kRaisedMeanSigmas)) continue;
        const double level = f * typical[p];
        const double own = std::sqrt(std::pow(pixel_sigma(j, level), 2.0) *
                                         (1.0 + lines[r].leverage(centres[j] - mean_centre)) +
                                     typical[p] * typical[p] / tt);
        if (!(own > 0.0) || !((profiles[p] - level) / own > core)) continue;
        marked[p] = 1;
        any = true;
      }
    }
    return any;
  }

  // The level below the order's light, in counts: a column's window less its minimum, divided by its mean, is the
  // typical profile, whose least value (the order's light ends there) stands for the column's minimum raised by what
  // the image holds below the order (background, the neighbours' light), so that level is the median over the
  // columns of their minimum plus their mean times that least value. A column far darker than the chunk (the order in
  // a deep line) shares that level: a line darkens the order's own light only. (Its own minimum is a draw of the noise
  // about a level near that, and scaled by the typical profile as the order's light it put a deep core's level at the
  // wings'.)
  void find_pedestal() {
    const std::size_t n = columns.size();
    base.assign(n, 0.0);
    work.clear();
    for (int pass = 0; pass < 2 && work.empty(); ++pass)
      for (std::size_t j = 0; j < n; ++j) {
        if (flat[j]) continue;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t r = 0; r < rows; ++r) least = std::min(least, typical[j * rows + r]);
        base[j] = std::isfinite(least) ? least : 0.0;
        if (pass == 0 && dark[j]) continue;
        work.push_back(lowest[j] + scale[j] * base[j]);
      }
    pedestal = work.empty() ? 0.0 : numerics::MedianInPlace(work);
    floors.assign(n, pedestal);
  }

  // The level below a dark column's own light [counts]: the pedestal, unless the mean of the column's rows where
  // its typical profile is least (the valleys beside the order, kValleyRows of them, neither marked nor among the
  // eight around a mark) lies below it by more than kValleyFloorSigmas of that mean's noise. Where orders lie close
  // the valleys hold the order's own tails, which a deep line darkens with the rest of its light: the chunk's
  // pedestal there (its continuum columns' valleys) stood at two or three times a deep core's level, and the core's
  // repair with it.
  double valley_floor(std::size_t j) const {
    std::array<std::pair<double, double>, kValleyRows> least{};  // (typical, value)
    std::size_t found = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t p = j * rows + r;
      if (marked[p] || near[p] || skip[p]) continue;
      const std::pair<double, double> row{typical[p], profiles[p] * scale[j] + lowest[j]};
      if (found < kValleyRows) {
        least[found++] = row;
      } else {
        auto top = std::max_element(least.begin(), least.end());
        if (row.first < top->first) *top = row;
      }
    }
    if (found < kValleyRows) return pedestal;
    double mean = 0.0;
    for (const auto& [t, v] : least) mean += v / static_cast<double>(kValleyRows);
    const double noise = std::sqrt((std::max(mean - lowest[j], 0.0) / gain + read_variance) / kValleyRows);
    return mean + kValleyFloorSigmas * noise < pedestal ? mean : pedestal;
  }

  // The rows of each column that hold the order's own light: from the typical profile's peak nearest the window's
  // middle row outward while the profile falls. Beyond a valley the profile rises with a neighbouring order's light,
  // which a deep line in this order does not darken: scaled as the order's own it put the level of a deep core's
  // column, and the level its hit's edge was judged against, at two or three times the core's.
  void find_humps() {
    hump.assign(columns.size() * rows, 0);
    if (rows == 0) return;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const double* t = typical.data() + j * rows;
      std::size_t m = rows / 2;
      for (bool moved = true; moved;) {
        moved = false;
        if (m + 1 < rows && t[m + 1] > t[m]) {
          ++m;
          moved = true;
        } else if (m > 0 && t[m - 1] > t[m]) {
          --m;
          moved = true;
        }
      }
      // Outward to the valley: the least value before the profile rises above it by kHumpRise of the peak (a
      // flat top's ripple of a per cent ended the hump a row from its peak, and a deep core's column kept too
      // few rows of its own light to be scaled by).
      const double rise = kHumpRise * std::max(t[m], 0.0);
      std::size_t low = m;
      for (std::size_t r = m; r > 0 && t[r - 1] <= t[low] + rise; --r)
        if (t[r - 1] <= t[low]) low = r - 1;
      for (std::size_t r = low; r <= m; ++r) hump[j * rows + r] = 1;
      low = m;
      for (std::size_t r = m; r + 1 < rows && t[r + 1] <= t[low] + rise; ++r)
        if (t[r + 1] <= t[low]) low = r + 1;
      for (std::size_t r = m; r <= low; ++r) hump[j * rows + r] = 1;
    }
  }

  // The pixels beside a hit, against their column's own level. A hit raises its column's mean, so that its fainter
  // edge in the same column (and, in a window of a few rows, the whole column) comes out low against the chunk's
  // profile: a hit's edge of more than five times its noise stood out by one or two sigma and was left. A column
  // with marks is therefore scaled to the typical profile by its rows that are neither marked nor beside a marked
  // one (least squares weighted by their predicted noise), and each of its pixels' excess over that scaled profile is
  // taken in the noise its own level predicts, widened by the fit's uncertainty; a column without marks keeps its
  // mean. A dark column (the order in a deep line) with marks or beside a column with marks is scaled instead by
  // the order's own light: the typical profile above its least value over the pedestal (see find_pedestal), by its
  // rows of the order's own light (see find_humps) that are neither marked nor among the eight around a marked
  // pixel. OrderMarks::grow marks a pixel beside a marked one by it.
  void judge_beside_the_marks() {
    const std::size_t n = columns.size();
    find_pedestal();  // the humps are the last pass's (see run)
    near.assign(n * rows, 0);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t q = 0; q < n; ++q) {
        if (std::abs(columns[q] - columns[j]) > 1) continue;
        for (std::size_t r = 0; r < rows; ++r) {
          if (!marked[q * rows + r]) continue;
          const long y = first_rows[q] + static_cast<long>(r);
          for (long t = y - 1; t <= y + 1; ++t) {
            const long own = t - first_rows[j];
            if (own >= 0 && own < static_cast<long>(rows)) near[j * rows + static_cast<std::size_t>(own)] = 1;
          }
        }
      }
    work.clear();
    for (std::size_t j = 0; j < n; ++j)
      if (!flat[j] && !dark[j]) work.push_back(scale[j]);
    typical_scale = work.empty() ? 0.0 : numerics::MedianInPlace(work);
    for (std::size_t j = 0; j < n; ++j) {
      if (flat[j]) continue;
      if (!dark[j] && !cut && typical_scale > 0.0 && faint_beside_the_marks(j, typical_scale)) dark[j] = 1;
      const bool own_light = dark[j] != 0;
      floors[j] = own_light && !cut ? valley_floor(j) : pedestal;
      auto left_out = [&](std::size_t r) {
        const std::size_t p = j * rows + r;
        if (own_light) return near[p] != 0 || hump[p] == 0;
        return (r > 0 && marked[p - 1]) || (r + 1 < rows && marked[p + 1]);
      };
      const auto& beside = own_light ? near : marked;
      const bool any = std::any_of(beside.begin() + static_cast<std::ptrdiff_t>(j * rows),
                                   beside.begin() + static_cast<std::ptrdiff_t>((j + 1) * rows),
                                   [](std::uint8_t v) { return v != 0; });
      const double offset = own_light ? (floors[j] - lowest[j]) / scale[j] : 0.0;
      const double least = own_light ? base[j] : 0.0;
      double st = 0.0, tt = 0.0;
      int count = 0;
      if (any)
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t p = j * rows + r;
          const double above = typical[p] - least;
          if (marked[p] || skip[p] || left_out(r) || !(above > 0.0)) continue;
          const double sigma = pixel_sigma(j, offset + above);
          if (!(sigma > 0.0)) continue;
          const double w = 1.0 / (sigma * sigma);
          st += w * (profiles[p] - offset) * above;
          tt += w * above * above;
          ++count;
        }
      // A dark column whose rows lie below the level under the order holds none of the order's light: its level is
      // that alone (its hit's edges stood out of nothing and were left).
      const bool scaled = any && count >= kFewestScaleRows && tt > 0.0 && (st > 0.0 || own_light);
      const double f = scaled ? std::max(st / tt, 0.0) : 1.0;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = j * rows + r;
        if (marked[p] || skip[p] || profiles[p] == 0.0f || (any && !scaled)) continue;
        const double model = scaled ? offset + f * (typical[p] - least) : typical[p];
        const double own = pixel_sigma(j, model) * std::sqrt(1.0 + lines[r].leverage(centres[j] - mean_centre));
        local[p] = own > 0.0 ? static_cast<float>((profiles[p] - model) / own) : 0.0f;
      }
    }
  }

  // Whether column j, beside a mark (among the eight around a marked pixel), holds less than kLeastScale of the
  // chunk's light over the pedestal in its rows of the order's own light away from the marks: a hit in or beside a
  // deep line's core raises the column's mean to the chunk's, so that it is not dark by its mean, and its profile
  // taken over its own minimum (a draw of the read noise far below a faint core) put the hit's edges within the
  // noise.
  bool faint_beside_the_marks(std::size_t j, double typical_scale) const {
    double vt = 0.0, tt = 0.0;
    int count = 0;
    bool any = false;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t p = j * rows + r;
      any = any || near[p];
      const double t = typical_scale * (typical[p] - base[j]);
      if (marked[p] || near[p] || skip[p] || !hump[p] || !(t > 0.0)) continue;
      const double w = 1.0 / (t / gain + 2.0 * read_variance + 1e-12);
      vt += w * (profiles[p] * scale[j] + lowest[j] - pedestal) * t;
      tt += w * t * t;
      ++count;
    }
    return any && count >= kFewestScaleRows && tt > 0.0 && vt / tt < kLeastScale;
  }

  // How far pixel r of a dark column stands above the same row beside it (the least of the two columns on either
  // side), in sigma of the difference: the photon noise of that local level above the column's minimum and the
  // read noise, of both pixels. A deep line darkens the order's own light only: the neighbours' light at the
  // window's edge rows stays, and divided by the dark column's small mean it stands far out of the chunk's
  // profile, though no higher than in the columns beside it (the line's wings). A hit stands above them.
  double along_the_row(const Matrix<float>& px, std::size_t j, std::size_t r) const {
    const int x = columns[j];
    const auto y = static_cast<std::size_t>(first_rows[j]) + r;
    const int naxis1 = static_cast<int>(px.size1());
    double beside = std::numeric_limits<double>::infinity();
    for (const int dx : {-2, -1, 1, 2})
      if (x + dx >= 1 && x + dx <= naxis1) beside = std::min<double>(beside, px(static_cast<std::size_t>(x + dx), y));
    const double value = px(static_cast<std::size_t>(x), y);
    const double variance = 2.0 * (std::max(beside - lowest[j], 0.0) / gain + read_variance);
    if (!std::isfinite(beside) || !(variance > 0.0)) return std::numeric_limits<double>::infinity();
    return (value - beside) / std::sqrt(variance);
  }

  // The noise of a normalised value of column j whose typical value is `value`, as the detector makes it: the
  // photon noise of its level above the column's minimum and the read noise, of the pixel and of the minimum
  // taken off the column. The level above the minimum leaves a bias out of the photon noise.
  double pixel_sigma(std::size_t j, double value) const {
    if (scale[j] <= 0.0) return 0.0;
    const double level = std::max(value, 0.0) * scale[j];
    return std::sqrt(level / gain + 2.0 * read_variance) / scale[j];
  }

  // Each column's window with its minimum taken off, divided by the window's mean level: with marked pixels,
  // the unmarked ones scaled by the part of the typical profile they cover (left out plainly, a bright row
  // would take the column's level down with it).
  void normalise(const Matrix<float>& px, double k) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const auto x = static_cast<std::size_t>(columns[j]);
      const int y1 = first_rows[j];
      float lowest_value = 1e30f;
      for (std::size_t r = 0; r < rows; ++r)
        if (!marked[j * rows + r] && !skip[j * rows + r])
          lowest_value = std::min(lowest_value, px(x, static_cast<std::size_t>(y1) + r));
      double sum = 0.0, covered = 0.0, whole = 0.0;
      bool profile_known = false;
      for (std::size_t r = 0; r < rows; ++r) profile_known = profile_known || typical[j * rows + r] > 0.0;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = j * rows + r;
        // Before the chunk's profile is known a pixel of a defect line counts with the mean of the pixels above and
        // below it (which of the window's rows it falls on changes along the order, and left out it would take that
        // row's share off the mean); after, it is left out as a marked pixel, the rest scaled by the profile.
        float v = px(x, static_cast<std::size_t>(y1) + r) - lowest_value;
        if (skip[p]) {
          double beside = 0.0;
          int count = 0;
          for (const std::size_t t : {r - 1, r + 1})
            if (t < rows && !skip[j * rows + t]) {
              beside += px(x, static_cast<std::size_t>(y1) + t) - lowest_value;
              ++count;
            }
          v = count > 0 ? static_cast<float>(beside / count) : 0.0f;
        }
        profiles[p] = v;
        whole += typical[p];
        if (!marked[p] && (!skip[p] || !profile_known)) {
          sum += v;
          covered += typical[p];
        }
      }
      const double mean = covered == whole ? sum / static_cast<double>(rows)
                                           : (covered > 0.0 ? sum / covered * whole / static_cast<double>(rows) : 0.0);
      // A flat window (all pixels equal) has nothing to normalise by; it cannot hold a hit that stands out.
      flat[j] = !(mean > 0.0) || !std::isfinite(mean);
      lowest[j] = lowest_value;
      scale[j] = flat[j] ? 0.0 : mean;
    }
    // A column far darker than the chunk's (the order in a deep absorption line) is dark: see along_the_row. It is
    // divided by its own mean, so that a hit in the line's core stands out of the profile as one in the continuum.
    work.clear();
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (!flat[j]) work.push_back(scale[j]);
    const double least_scale = work.empty() ? 0.0 : kLeastScale * numerics::MedianInPlace(work);
    dark.assign(columns.size(), 0);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (flat[j]) continue;
      dark[j] = scale[j] < least_scale;
      for (std::size_t r = 0; r < rows; ++r)
        profiles[j * rows + r] = static_cast<float>(profiles[j * rows + r] / scale[j]);
    }
    rescale_against_the_chunk(k);
  }

  // A bright hit that was not marked yet raises its column's mean, so that the column's other pixels come out
  // low and the hit itself stands among a column of wrong values; a hit over several columns of a short chunk then
  // raises the scatter of its rows until nothing stands out. Each column is therefore scaled once more, by the
  // median of its values over the chunk's typical profile (the median of the columns at each row, moved to the
  // column's centre), weighted by their noise, where that profile is at least a quarter of its peak: a hit that covers a minority of those rows leaves the median as the
  // plain pixels give it. Only a column whose values all came out low beyond k times that median's own scatter is
  // scaled (a hit only ever raises a mean): the noise of a plain column's median would otherwise enter every one
  // of its values.
  void rescale_against_the_chunk(double k) {
    const std::size_t n = columns.size();
    median_row.assign(rows, 0.0);
    double peak = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      work.clear();
      for (std::size_t j = 0; j < n; ++j)
        if (!flat[j] && !marked[j * rows + r] && !skip[j * rows + r]) work.push_back(profiles[j * rows + r]);
      median_row[r] = numerics::MedianInPlace(work);
      peak = std::max(peak, median_row[r]);
    }
    if (!(peak > 0.0)) return;
    // A window cut by the image's edge may hold only an order's flank, a few rows above a quarter of the peak, and
    // a hit there covers most of them: the brightest kFewestRescaleRows rows are taken then.
    double bright = 0.25 * peak;
    work.assign(median_row.begin(), median_row.end());
    if (work.size() >= kFewestRescaleRows) {
      std::nth_element(work.begin(), work.begin() + (kFewestRescaleRows - 1), work.end(), std::greater<>());
      if (work[kFewestRescaleRows - 1] > 0.0) bright = std::min(bright, work[kFewestRescaleRows - 1]);
    }
    // The chunk's profile at a column whose centre lies d rows from the columns' median centre: the median profile
    // moved by d rows (to first order). A narrow order's flanks change by tens of per cent over the row of centres a
    // chunk spans, and a column of a centre off the median, taken against the median profile itself, came out low
    // (or high) on both flanks and was scaled by them: its peak then stood out by 5 to 8 sigma on hit-free frames.
    work.clear();
    for (std::size_t j = 0; j < n; ++j)
      if (!flat[j]) work.push_back(centres[j]);
    const double median_centre = work.empty() ? 0.0 : numerics::MedianInPlace(work);
    auto reference = [&](std::size_t j, std::size_t r) {
      const std::size_t lo = r > 0 ? r - 1 : r, hi = r + 1 < rows ? r + 1 : r;
      const double fall = hi > lo ? (median_row[hi] - median_row[lo]) / static_cast<double>(hi - lo) : 0.0;
      return median_row[r] - fall * (centres[j] - median_centre);
    };
    for (std::size_t j = 0; j < n; ++j) {
      if (flat[j]) continue;
      work.clear();
      ratios.clear();
      double weights = 0.0;  // of the ratios, by the noise their pixels' levels predict
      for (std::size_t r = 0; r < rows; ++r) {
        const double expected = reference(j, r);
        if (median_row[r] >= bright && expected > 0.0 && !marked[j * rows + r] && !skip[j * rows + r]) {
          const double sigma = pixel_sigma(j, expected) / expected;
          if (!(sigma > 0.0)) continue;
          work.push_back(profiles[j * rows + r] / expected);
          ratios.emplace_back(work.back(), 1.0 / (sigma * sigma));
          weights += ratios.back().second;
        }
      }
      if (work.size() < 3) continue;
      const std::size_t m = work.size();
      // In a window cut by the image's edge, the median weighted by the ratios' noise: its rows are an order's
      // flank, a faint row's ratio many times noisier than the brightest's, and the plain median fell on one of
      // those (a column whose faint rows came out low by noise was scaled by them, and its bright rows stood out on
      // a hit-free frame). Elsewhere the plain median: there a hit on an order's peak row carries most of the
      // weight, and a column it raised was then left unscaled (a hit-free frame's pixels on a narrow order's flanks
      // are kept apart by the profile's move to the column's centre).
      double f = 0.0;
      if (cut) {
        std::sort(ratios.begin(), ratios.end());
        f = ratios.back().first;
        for (double below = 0.0; const auto& [ratio, w] : ratios) {
          below += w;
          if (below >= 0.5 * weights) {
            f = ratio;
            break;
          }
        }
      } else {
        f = numerics::MedianInPlace(work);
      }
      if (!(f > 0.0) || !std::isfinite(f)) continue;
      for (double& w : work) w = std::fabs(w - f);
      // The median's scatter: from the ratios' own spread, and at least from their pixels' predicted noise (a
      // few ratios can lie close by chance).
      // In a window cut short by the image's edge a hit covers most of the few rows, and their spread is the
      // hit's: the predicted noise alone.
      const double spread = cut ? 0.0 : 1.4826 * numerics::MedianInPlace(work) / std::sqrt(static_cast<double>(m));
      const double f_sigma = 1.2533 * std::max(spread, weights > 0.0 ? 1.0 / std::sqrt(weights) : 0.0);
      if (!(1.0 - f > k * f_sigma)) continue;
      scale[j] *= f;
      for (std::size_t r = 0; r < rows; ++r) profiles[j * rows + r] = static_cast<float>(profiles[j * rows + r] / f);
    }
  }
};

// The verdicts on one order's windows, column by column, so that a hit that spans two chunks grows whole.
class OrderMarks {
 public:
  void reset(int columns, int height) {
    height_ = static_cast<std::size_t>(height);
    first_row_.assign(static_cast<std::size_t>(columns) + 1, 0);
    rows_.assign(static_cast<std::size_t>(columns) + 1, 0);
    excess_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0.0f);
    local_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0.0f);
    cut_.assign(static_cast<std::size_t>(columns) + 1, 0);
    dark_.assign(static_cast<std::size_t>(columns) + 1, 0);
    lowest_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    scale_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    base_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    pedestal_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    typical_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0.0f);
    marked_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0);
    skip_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0);
    hump_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0);
    light_.assign((static_cast<std::size_t>(columns) + 1) * height_, 0.0f);
    centre_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    chunk_pedestal_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    chunk_scale_.assign(static_cast<std::size_t>(columns) + 1, 0.0);
  }

  // The order's centre at column x [image row]; the detector's noise for its windows and the bound a pixel beside a
  // mark is judged by over its column's level (see mark_beside_over_the_neighbours), in sigma.
  void set_centre(int x, double row) { centre_[static_cast<std::size_t>(x)] = row; }
  void set_noise(double gain, double read_variance, double local_bound) {
    gain_ = gain;
    read_variance_ = read_variance;
    local_bound_ = local_bound;
  }

  // The verdicts on column j of a judged chunk whose window starts at row y1.
  void take(const ChunkJudge& judge, std::size_t j, int y1) {
    const auto x = static_cast<std::size_t>(judge.columns[j]);
    const std::size_t rows = std::min(judge.rows, height_);
    first_row_[x] = y1;
    cut_[x] = judge.cut;
    dark_[x] = judge.dark[j];
    lowest_[x] = judge.lowest[j];
    scale_[x] = judge.scale[j];
    // A window cut by the image's edge holds an order's flank, whose least value is no pedestal: its level is taken
    // over its own minimum, by all its rows.
    base_[x] = judge.cut ? 0.0 : judge.base[j];
    pedestal_[x] = judge.cut ? judge.lowest[j] : judge.floors[j];
    chunk_pedestal_[x] = judge.pedestal;
    chunk_scale_[x] = judge.typical_scale;
    rows_[x] = static_cast<int>(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      typical_[x * height_ + r] = static_cast<float>(judge.typical[j * judge.rows + r]);
      excess_[x * height_ + r] = judge.excess[j * judge.rows + r];
      local_[x * height_ + r] = judge.local[j * judge.rows + r];
      marked_[x * height_ + r] = judge.marked[j * judge.rows + r];
      skip_[x * height_ + r] = judge.skip[j * judge.rows + r];
      hump_[x * height_ + r] = judge.cut || judge.hump[j * judge.rows + r];
    }
  }

  // Whether pixel (x, y) of the image is marked by this order.
  bool is_marked(int x, int y) const {
    const auto c = static_cast<std::size_t>(x);
    const int r = y - first_row_[c];
    return r >= 0 && r < rows_[c] && marked_[c * height_ + static_cast<std::size_t>(r)];
  }

  // Whether pixel (x, y) of the image lies in this order's window and a hit's shape lit it (see grow_by_shape).
  bool lit_at(int x, int y) const {
    const auto c = static_cast<std::size_t>(x);
    const int r = y - first_row_[c];
    return r >= 0 && r < rows_[c] && light_[c * height_ + static_cast<std::size_t>(r)] > 0.0f;
  }

  // How far pixel (x, y) stands above the nearest unmarked pixels of its row two columns or more either side of it
  // (a hit is about three columns wide; up to kFarthestRowNeighbour), the lower of the two, in sigma of the
  // difference: the photon noise of that level above the column's minimum and the read noise, of both pixels.
  double above_the_row(const Matrix<float>& px, int x, int y, double gain, double read_variance) const {
    const int naxis1 = static_cast<int>(px.size1());
    const auto row = static_cast<std::size_t>(y);
    double beside = std::numeric_limits<double>::infinity();
    for (const int side : {-1, 1})
      for (int d = 2; d <= kFarthestRowNeighbour; ++d) {
        const int t = x + side * d;
        if (t < 1 || t > naxis1) break;
        if (is_marked(t, y)) continue;
        beside = std::min<double>(beside, px(static_cast<std::size_t>(t), row));
        break;
      }
    const double variance =
        2.0 * (std::max(beside - lowest_[static_cast<std::size_t>(x)], 0.0) / gain + read_variance);
    if (!std::isfinite(beside) || !(variance > 0.0)) return 0.0;
    return (px(static_cast<std::size_t>(x), row) - beside) / std::sqrt(variance);
  }

  // Marks every pixel beside a marked one (the eight around it) that stands out, and again beside those, twice: a
  // hit of a pixel or two in radius leaves its fainter edge there. A pixel stands out when its excess exceeds
  // `bound` or its excess over its column's own level exceeds `local_bound` (see
  // ChunkJudge::judge_beside_the_marks); in a window cut short by the image's edge, where a hit covers most of the
  // column's few rows and little is left to scale the column by, its excess over the same row two columns or more
  // either side (above_the_row) stands for the latter.
  void grow(double bound, double local_bound, const Matrix<float>& px, double gain, double read_variance) {
    const int columns = static_cast<int>(rows_.size()) - 1;
    std::vector<std::pair<int, int>> add;
    for (int round = 0; round < 2; ++round) {
      add.clear();
      for (int x = 1; x <= columns; ++x)
        for (int r = 0; r < rows_[static_cast<std::size_t>(x)]; ++r) {
          if (!marked_[static_cast<std::size_t>(x) * height_ + static_cast<std::size_t>(r)]) continue;
          const int y = first_row_[static_cast<std::size_t>(x)] + r;
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
              const int nx = x + dx;
              if (nx < 1 || nx > columns) continue;
              const int nr = y + dy - first_row_[static_cast<std::size_t>(nx)];
              if (nr < 0 || nr >= rows_[static_cast<std::size_t>(nx)]) continue;
              const std::size_t p = static_cast<std::size_t>(nx) * height_ + static_cast<std::size_t>(nr);
              if (marked_[p] || skip_[p]) continue;
              const double own = cut_[static_cast<std::size_t>(nx)]
                                     ? above_the_row(px, nx, y + dy, gain, read_variance)
                                     : local_[p];
              if (excess_[p] > bound || own > local_bound) add.emplace_back(nx, nr);
            }
        }
      if (add.empty()) break;
      for (const auto& [x, r] : add) marked_[static_cast<std::size_t>(x) * height_ + static_cast<std::size_t>(r)] = 1;
    }
  }

  // A pixel beside a hit's marks that the hit's shape lights, with the hit's light predicted on it [counts].
  struct EdgeLight {
    int x, y;
    double light;
  };

  // A column's value at a row (see profile_value) and that value's variance; a variance < 0 where it has none.
  struct ProfileValue {
    double value = 0.0, variance = -1.0;
  };

  // A round Gaussian blob of width s [px]: the part of its light that falls on a pixel whose middle lies d pixels
  // from its centre, along one axis.
  static double share(double d, double s) {
    const double k = 1.0 / (std::sqrt(2.0) * s);
    return 0.5 * (std::erf((d + 0.5) * k) - std::erf((d - 0.5) * k));
  }

  // A hit's edge beside its marks, by the hit's own shape. Each group of marks (joined among the eight around a
  // pixel) holds a hit whose light on a marked pixel is its excess over the value its column gives it (see
  // profile_value); a round blob of free centre, width and light is fitted to those excesses (see fit_blob), and it
  // predicts the hit's light on each unmarked pixel beside the group. A pixel where that light exceeds kShapeSigmas of
  // its noise about its column's value is the hit's when, its column's level taken again with the predicted light off
  // every such pixel, it stands above its column's value by kShapePart of the prediction. (A hit's edge of 20 to 50
  // counts beside a deep core's marks raised its column's level by as much as the level's own noise, and against that
  // level the edge stood only a part of its light above the value; noise alone on a hit-free pixel stands so far above
  // its value in one case of five.) The pixel is marked and keeps its light: its value less the predicted light, which
  // its column's level then takes as any unmarked row's value (see column_levels) and the repair gives it (see
  // estimates). Repaired from its column's value instead, a deep core's column lost the few rows its level rests on.
  // The values here are the column's own, over the light under the order as its valleys' level, taken order by order
  // before the next order is judged; the neighbours' modelled light (see model_the_neighbours) comes after every
  // order is judged. (Run then, with the values over that light, where orders lie 10 rows apart 2 of 262 lines whose
  // core took a hit stayed beyond 5 sigma of the hit-free frame's sums and 27 beyond 3 sigma, against 1 and 25 so.)
  void grow_by_shape(const Matrix<float>& px, double gain, double read_variance) {
    column_levels(px, gain, read_variance, nullptr, nullptr);
    const int columns = static_cast<int>(rows_.size()) - 1;
    auto index = [&](int x, int y) -> long {  // the pixel's place in the windows, -1 outside them
      if (x < 1 || x > columns) return -1;
      const int r = y - first_row_[static_cast<std::size_t>(x)];
      if (r < 0 || r >= rows_[static_cast<std::size_t>(x)]) return -1;
      return static_cast<long>(static_cast<std::size_t>(x) * height_ + static_cast<std::size_t>(r));
    };
    std::vector<std::uint8_t> grouped(marked_.size(), 0);
    std::vector<std::pair<int, int>> members, stack;
    std::vector<EdgeLight> lit;
    std::vector<std::uint8_t> taken(marked_.size(), 0);  // the pixels in `lit`
    for (int x = 1; x <= columns; ++x)
      for (int r = 0; r < rows_[static_cast<std::size_t>(x)]; ++r) {
        const std::size_t p = static_cast<std::size_t>(x) * height_ + static_cast<std::size_t>(r);
        if (!marked_[p] || grouped[p]) continue;
        members.clear();
        stack.assign(1, {x, first_row_[static_cast<std::size_t>(x)] + r});
        grouped[p] = 1;
        while (!stack.empty()) {
          const auto [cx, cy] = stack.back();
          stack.pop_back();
          members.emplace_back(cx, cy);
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
              const long q = index(cx + dx, cy + dy);
              if (q < 0 || !marked_[static_cast<std::size_t>(q)] || grouped[static_cast<std::size_t>(q)]) continue;
              grouped[static_cast<std::size_t>(q)] = 1;
              stack.emplace_back(cx + dx, cy + dy);
            }
        }
        light_beside(px, gain, read_variance, members, index, lit, taken);
      }
    if (lit.empty()) return;
    for (const auto& [x, y, light] : lit) light_[static_cast<std::size_t>(index(x, y))] = static_cast<float>(light);
    column_levels(px, gain, read_variance, nullptr, nullptr);
    for (const auto& [x, y, light] : lit) {
      const auto q = static_cast<std::size_t>(index(x, y));
      const ProfileValue v = profile_value(static_cast<std::size_t>(x), y);
      const double excess = px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) - v.value;
      if (v.variance >= 0.0 && excess > kShapePart * light)
        marked_[q] = 1;
      else
        light_[q] = 0.0f;
    }
  }

  // Each column's level against the chunk's typical profile: the profile above its least value scaled to the column
  // over the pedestal (see ChunkJudge::find_pedestal) by its unmarked rows where the profile is at least
  // kLeastLevelPart of its peak (the order's own light rather than its neighbours' at the window's edges), least
  // squares weighted by the noise their predicted levels give, with that scale's variance. A column with fewer than
  // kFewestScaleRows such rows has none (variance < 0). The rows beside a mark take part, except in a window cut by
  // the image's edge: grow judged them against the column's own level and left them as the hit's no longer; without
  // them a deep core's column kept two or three faint rows, too few or too noisy to scale it by. (In a cut window
  // grow judges them along the row instead, and a hit's edge there is left beside its marks.) A dark column leaves
  // out its valley row on a side where a neighbouring order's light rises beyond it: the line darkens the order's
  // own light only, and that row's neighbour light, scaled as the order's own, raised the core's repair. A pixel a
  // hit's shape lit (see grow_by_shape) takes part as an unmarked one, its value less the hit's light on it. Such a
  // dark column takes its level over its neighbours' modelled light where they are judged (see model_the_neighbours).
  void column_levels(const Matrix<float>& px, double gain, double read_variance, const OrderMarks* before,
                     const OrderMarks* after) {
    modelled_.assign(rows_.size(), 0);
    under_.assign(marked_.size(), 0.0);
    own_.assign(marked_.size(), 0.0);
    level_.assign(rows_.size(), 0.0);
    level_variance_.assign(rows_.size(), -1.0);
    valley_low_.assign(rows_.size(), -1);
    valley_high_.assign(rows_.size(), -1);
    fall_low_.assign(rows_.size(), 1.0);
    fall_high_.assign(rows_.size(), 1.0);
    for (std::size_t x = 1; x < rows_.size(); ++x) {
      const auto rows = static_cast<std::size_t>(rows_[x]);
      const std::size_t at = x * height_;
      if (rows == 0 || !(scale_[x] > 0.0)) continue;
      double peak = 0.0;
      for (std::size_t r = 0; r < rows; ++r)
        if (hump_[at + r]) peak = std::max(peak, typical_[at + r] - base_[x]);
      if (!(peak > 0.0)) continue;
      // A dark column's valley row on a side where the profile rises beyond it (a neighbouring order's light) holds
      // mostly that neighbour's light, which the line leaves undarkened: it is no measure of the order's own.
      // Where a neighbour's light rises beyond a valley, its share under the order falls from the valley inward by
      // at least the ratio of the valley's typical value to the next row's beyond it, per row (see under_the_order).
      std::size_t first_hump = rows, last_hump = 0;
      for (std::size_t r = 0; r < rows; ++r)
        if (hump_[at + r]) {
          first_hump = std::min(first_hump, r);
          last_hump = std::max(last_hump, r);
        }
      auto neighbour_beyond = [&](std::size_t valley, std::size_t beyond, int& valley_row, double& fall) {
        const float v = typical_[at + valley], b = typical_[at + beyond];
        if (!(b > v)) return;
        valley_row = static_cast<int>(valley);
        fall = b > 0.0f ? std::clamp(v / b, 0.0f, 1.0f) : 1.0f;
      };
      if (in_deep_line(x) && first_hump < rows) {
        if (first_hump > 0) neighbour_beyond(first_hump, first_hump - 1, valley_low_[x], fall_low_[x]);
        if (last_hump + 1 < rows) neighbour_beyond(last_hump, last_hump + 1, valley_high_[x], fall_high_[x]);
        if ((valley_low_[x] >= 0 || valley_high_[x] >= 0) && marks_within_a_column(x) &&
            model_the_neighbours(x, before, after, px))
          continue;
      }
      double vt = 0.0, tt = 0.0;
      int count = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        const bool beside = cut_[x] && ((r > 0 && marked_[at + r - 1]) || (r + 1 < rows && marked_[at + r + 1]));
        const bool neighbours_valley = static_cast<int>(r) == valley_low_[x] || static_cast<int>(r) == valley_high_[x];
        const double t = typical_[at + r] - base_[x];
        const bool lit = light_[at + r] > 0.0f;
        if ((marked_[at + r] && !lit) || skip_[at + r] || !hump_[at + r] || beside || neighbours_valley ||
            t < kLeastLevelPart * peak)
          continue;
        const double w = 1.0 / (std::max(t * scale_[x], 0.0) / gain + 2.0 * read_variance + 1e-12);
        const double value = static_cast<double>(px(x, static_cast<std::size_t>(first_row_[x]) + r)) - light_[at + r];
        vt += w * (value - pedestal_[x]) * t;
        tt += w * t * t;
        ++count;
      }
      if (count < kFewestScaleRows || !(tt > 0.0) || !std::isfinite(vt / tt)) continue;
      level_[x] = dark_[x] ? std::max(vt / tt, 0.0) : vt / tt;
      level_variance_[x] = 1.0 / tt;
    }
  }

  // The marked pixels a straight line along the row would repair wrongly: where a marked pixel's own column's
  // value at its row (the typical profile there at the column's level, over the column's pedestal, as the optimal
  // extraction scales it) departs from the line between the same values of the columns at the ends of its run of
  // marks along the row (the nearest unmarked pixels there) by more than k sigma of those values, the run bridges a
  // spectral line narrower than itself (a hit in a deep line's core, filled from the line's wings), and the pixel
  // takes its own column's value. The values are compared, not the levels: a deep core's column stands on its own
  // floor (see ChunkJudge::valley_floor) and the wings' columns on the chunk's pedestal, and over those two
  // pedestals the levels of a core and of its wings came out alike, so that the straight line filled a core from
  // wings four times as bright. (kLineLevelSigmas is 1, not k: the level of a deep core's column rests on the few
  // rows a hit leaves it, and a line's core a few of those sigmas below its wings already put the straight line 5 to
  // 15 sigma above the line's sum.) A pixel of a dark column (see ChunkJudge::dark) takes its column's value without
  // that comparison: the column lies in a deep line by its own light, and its level, resting on the few faint rows a
  // hit leaves, came within a sigma of the bridge's while the core lay far below the wings (with the comparison there
  // too, 19 of 262 lines whose core took a hit stayed beyond 5 sigma of the hit-free frame's sums where orders lie 10
  // rows apart, without it 15). A dark column whose level is faint takes its value read along the row (see
  // along_the_core). A pixel a hit's shape lit (see grow_by_shape) takes its value less the hit's light on it,
  // whatever its column.
  void estimates(const Matrix<float>& px, const OrderMarks* before, const OrderMarks* after,
                 std::vector<ProfileEstimate>& out) {
    column_levels(px, gain_, read_variance_, before, after);
    mark_beside_over_the_neighbours(px);
    const int columns = static_cast<int>(rows_.size()) - 1;
    for (int x = 1; x <= columns; ++x) {
      const auto cx = static_cast<std::size_t>(x);
      for (int r = 0; r < rows_[cx]; ++r) {
        const std::size_t p = cx * height_ + static_cast<std::size_t>(r);
        const auto y = static_cast<std::size_t>(first_row_[cx] + r);
        if (marked_[p] && light_[p] > 0.0f) out.push_back({x, first_row_[cx] + r, px(cx, y) - light_[p]});
      }
      if (level_variance_[cx] < 0.0) continue;
      for (int r = 0; r < rows_[cx]; ++r) {
        const std::size_t p = cx * height_ + static_cast<std::size_t>(r);
        if (!marked_[p] || light_[p] > 0.0f) continue;
        const int y = first_row_[cx] + r;
        int a = x - 1, b = x + 1;
        while (a >= 1 && is_marked(a, y)) --a;
        while (b <= columns && is_marked(b, y)) ++b;
        if (a < 1 || b > columns) continue;
        const auto ca = static_cast<std::size_t>(a), cb = static_cast<std::size_t>(b);
        const ProfileValue own = profile_value(cx, y), left = profile_value(ca, y), right = profile_value(cb, y);
        if (own.variance < 0.0 || left.variance < 0.0 || right.variance < 0.0) continue;
        const double f = static_cast<double>(x - a) / static_cast<double>(b - a);
        const double bridge = left.value * (1.0 - f) + right.value * f;
        const double spread =
            std::sqrt(own.variance + (1.0 - f) * (1.0 - f) * left.variance + f * f * right.variance);
        // A dark column lies in a deep line by its own light: the bridge spans that line whatever the levels say.
        if (!in_deep_line(cx) && !(std::fabs(own.value - bridge) > kLineLevelSigmas * spread)) continue;
        const double value = in_deep_line(cx) && faint(cx) ? along_the_core(x, y, own.value) : own.value;
        out.push_back({x, y, static_cast<float>(value)});
      }
    }
  }

  // Whether column x's level lies within kFaintLevelSigmas of nothing.
  bool faint(std::size_t x) const {
    return level_variance_[x] >= 0.0 && level_[x] <= kFaintLevelSigmas * std::sqrt(level_variance_[x]);
  }

  // The value at image row y of dark column x read along the row: least squares of a parabola through the values (see
  // profile_value) of the columns within kCoreHalfWidth of it, its own among them, each weighted by its variance (a
  // hit's other columns, whose levels rest on few rows, weigh little), at x; `own` (the column's own value) where fewer
  // than four of them have one. A faint column (see kFaintLevelSigmas) takes it: its own value, the level held at 0,
  // put such cores at the light under the order, 3 to 6 sigma below the hit-free frame's sums of their lines where
  // orders lie 10 rows apart, while the columns beside it in the line's core hold the light the core has. (With every
  // dark column taking the parabola, whatever its level, the cores its own rows measured well were drawn toward their
  // wings: 14 of those 262 lines beyond 5 sigma, against 8. With the hit's edge found by its shape (grow_by_shape), the
  // faint columns taking it left 0, 1, 0, 0 and 7 lines beyond 5 sigma on the five families of the IRAF line-core
  // frames and 5, 20, 8, 20 and 61 beyond 3, against 1, 1, 1, 0 and 4 and 7, 20, 22, 21 and 62 with their own values;
  // with every other dark column held at or below it too, 0, 1, 0, 0 and 9, and 5, 16, 7, 20 and 59.) The reading
  // lifts a faint column's value, never lowers it below `own`: the level held at 0 or above bounds the core's light
  // from below, and a parabola through the neighbouring columns, whose levels rest on the few rows the same hit leaves
  // them, can read lower still. (Where orders lie 10 rows apart it put a core 5.3 sigma below the hit-free frame's sum
  // of its line, its marked pixels 11 to 12 counts where the column's own value gave 22 to 24 and the noiseless frame
  // 39 to 40; held at the column's own value, no line there beyond 5 sigma and 24 beyond 3 sigma, against 1 and 25,
  // the other families' counts the same.)
  double along_the_core(int x, int y, double own) const {
    const int columns = static_cast<int>(rows_.size()) - 1;
    std::vector<double> ds, vs, ws;
    for (int d = -kCoreHalfWidth; d <= kCoreHalfWidth; ++d) {
      if (x + d < 1 || x + d > columns) continue;
      const ProfileValue v = profile_value(static_cast<std::size_t>(x + d), y);
      if (!(v.variance > 0.0)) continue;
      ds.push_back(d);
      vs.push_back(v.value);
      ws.push_back(1.0 / v.variance);
    }
    RowLine line;
    if (ds.size() < 4 || !fit_powers(3, ds, vs, line, &ws)) return own;
    return std::max(line.level, own);
  }

  // The noise of pixel (x, y) about its column's value there (see profile_value), squared: the pixel's own (the
  // photon noise of that value above the column's minimum and the read noise) and the value's.
  double noise_about_value(std::size_t x, const ProfileValue& v, double gain, double read_variance) const {
    return std::max(v.value - lowest_[x], 0.0) / gain + read_variance + v.variance;
  }

  // A round blob fitted to a hit's light: its centre (image column and row), width [px] and whole light [counts].
  struct Blob {
    double x = 0.0, y = 0.0, width = 0.0, light = 0.0;
  };

  // The blob whose light on each of `lights` (pixels with the hit's light on them and its weight, the inverse of its
  // noise squared) comes nearest theirs by least squares: over a grid of centres (a tenth of a pixel apart, from half
  // a pixel before the pixels' first column and row to half a pixel past their last) and widths (kShapeWidthStep
  // apart from kLeastShapeWidth to kMostShapeWidth), the light linear for each. False when no blob of positive light
  // fits, the pixels span more than kMostShapeSpan columns or rows, or the best is as narrow or as broad as the grid
  // allows: narrower, the blob lies in one pixel and predicts nothing beside it; broader, the light is no hit's (on a
  // noiseless frame where orders lie 10 rows apart, the neighbours' light a dark column's value misses made groups of
  // marks that a blob of 1 to 2 px fitted, and the pixels beside them it lit went past 400 marks), or less than
  // kLeastShareOnMarks of the best blob's light falls on the pixels.
  struct Light {
    int x, y;
    double value, weight;
  };
  static bool fit_blob(const std::vector<Light>& lights, Blob& blob) {
    int x_low = std::numeric_limits<int>::max(), x_high = std::numeric_limits<int>::min();
    int y_low = x_low, y_high = x_high;
    for (const Light& l : lights) {
      x_low = std::min(x_low, l.x);
      x_high = std::max(x_high, l.x);
      y_low = std::min(y_low, l.y);
      y_high = std::max(y_high, l.y);
    }
    // A pixel's share of the blob is its share across the columns times its share across the rows, each tabled once
    // per width.
    const int x_span = x_high - x_low + 1, y_span = y_high - y_low + 1;
    if (x_span > kMostShapeSpan || y_span > kMostShapeSpan) return false;
    const int x_steps = 10 * x_span, y_steps = 10 * y_span;
    std::vector<double> along_x(static_cast<std::size_t>((x_steps + 1) * x_span));
    std::vector<double> along_y(static_cast<std::size_t>((y_steps + 1) * y_span));
    const int widths = static_cast<int>(std::lround((kMostShapeWidth - kLeastShapeWidth) / kShapeWidthStep));
    double best = std::numeric_limits<double>::infinity();
    int best_width = 0;
    for (int w = 0; w <= widths; ++w) {
      const double s = kLeastShapeWidth + w * kShapeWidthStep;
      for (int i = 0; i <= x_steps; ++i)
        for (int c = 0; c < x_span; ++c)
          along_x[static_cast<std::size_t>(i * x_span + c)] = share(c + 0.5 - 0.1 * i, s);
      for (int i = 0; i <= y_steps; ++i)
        for (int c = 0; c < y_span; ++c)
          along_y[static_cast<std::size_t>(i * y_span + c)] = share(c + 0.5 - 0.1 * i, s);
      for (int i = 0; i <= x_steps; ++i)
        for (int k = 0; k <= y_steps; ++k) {
          double vg = 0.0, gg = 0.0, vv = 0.0;
          for (const Light& l : lights) {
            const double g = along_x[static_cast<std::size_t>(i * x_span + l.x - x_low)] *
                             along_y[static_cast<std::size_t>(k * y_span + l.y - y_low)];
            vg += l.weight * l.value * g;
            gg += l.weight * g * g;
            vv += l.weight * l.value * l.value;
          }
          if (!(gg > 0.0) || !(vg > 0.0)) continue;
          const double squares = vv - vg * vg / gg;
          if (!(squares < best)) continue;
          best = squares;
          best_width = w;
          blob = {x_low - 0.5 + 0.1 * i, y_low - 0.5 + 0.1 * k, s, vg / gg};
        }
    }
    if (!std::isfinite(best) || best_width == 0 || best_width == widths) return false;
    // Most of a hit's light falls on its marks: a blob whose light lies mostly beside them (its centre in a gap of
    // the group, its light many times the marks' own) is no hit's shape.
    double on_marks = 0.0;
    for (const Light& l : lights) on_marks += share(l.x - blob.x, blob.width) * share(l.y - blob.y, blob.width);
    return on_marks >= kLeastShareOnMarks;
  }

  // The pixels beside a hit's marks (`members`, image columns and rows) that the hit's fitted shape lights by more
  // than kShapeSigmas of their noise about their column's value (see grow_by_shape), with that light, into `lit`
  // (`taken` flags the pixels already there, by their place in the windows); a smaller group in a deep line's core
  // by more than kSmallShapeSigmas.
  template <class Index>
  void light_beside(const Matrix<float>& px, double gain, double read_variance,
                    const std::vector<std::pair<int, int>>& members, const Index& index,
                    std::vector<EdgeLight>& lit, std::vector<std::uint8_t>& taken) const {
    std::vector<Light> lights;
    for (const auto& [x, y] : members) {
      const auto cx = static_cast<std::size_t>(x);
      const ProfileValue v = profile_value(cx, y);
      if (v.variance < 0.0) continue;
      const double variance = noise_about_value(cx, v, gain, read_variance);
      if (!(variance > 0.0)) continue;
      lights.push_back({x, y, px(cx, static_cast<std::size_t>(y)) - v.value, 1.0 / variance});
    }
    const bool small = lights.size() < kFewestShapePixels;
    bool in_a_core = false;
    for (const auto& [x, y] : members) in_a_core = in_a_core || in_deep_line(static_cast<std::size_t>(x));
    if (small && !(in_a_core && lights.size() >= kFewestSmallShapePixels)) return;
    Blob blob;
    if (!fit_blob(lights, blob)) return;
    const double sigmas = small ? kSmallShapeSigmas : kShapeSigmas;
    // A hit's edge is fainter than its core: no pixel beside the marks takes more of its light than the brightest
    // mark holds.
    double brightest = 0.0;
    for (const Light& l : lights) brightest = std::max(brightest, l.value);
    for (const auto& [x, y] : members)
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          const int nx = x + dx, ny = y + dy;
          const long q = index(nx, ny);
          if (q < 0 || marked_[static_cast<std::size_t>(q)] || skip_[static_cast<std::size_t>(q)]) continue;
          if (taken[static_cast<std::size_t>(q)]) continue;
          const ProfileValue v = profile_value(static_cast<std::size_t>(nx), ny);
          if (v.variance < 0.0) continue;
          const double light = std::min(blob.light * share(nx - blob.x, blob.width) * share(ny - blob.y, blob.width),
                                        brightest);
          if (light > sigmas * std::sqrt(noise_about_value(static_cast<std::size_t>(nx), v, gain, read_variance))) {
            lit.push_back({nx, ny, light});
            taken[static_cast<std::size_t>(q)] = 1;
          }
        }
  }

  // Column x's value at image row y from its level (see column_levels) and that value's variance; a variance < 0
  // where the column has no level or its window does not reach the row.
  ProfileValue profile_value(std::size_t x, int y) const {
    const int r = y - first_row_[x];
    if (level_variance_[x] < 0.0 || r < 0 || r >= rows_[x]) return {};
    const std::size_t p = x * height_ + static_cast<std::size_t>(r);
    // A column whose level was taken over its neighbours' light: that light and its own (see model_the_neighbours).
    if (modelled_[x]) return {under_[p] + level_[x] * own_[p], level_variance_[x] * own_[p] * own_[p]};
    const double t = typical_[p] - base_[x];
    return {under_the_order(x, r) + level_[x] * t, level_variance_[x] * t * t};
  }

  // The order's own light at column x as a bell over `floor` [counts]: fitted to its typical profile there in counts
  // over its rows of own light at least kBellPart of the peak, the centre (within 0.6 rows of the trace's) and the
  // width (0.8 to 6 rows) by a grid of 0.05 rows, the height by least squares; not ok where the column was not judged
  // or its window is cut. (Where orders lie 10 rows apart, 1 of 262 lines whose core took a hit stays beyond 5 sigma
  // of the hit-free frame's sums with this grid and with grids of 0.025 and 0.1 rows alike; before a hit's edge was
  // found by its shape, 6, 7 and 8 with those grids.)
  struct Bell {
    double amplitude = 0.0, width = 1.0, centre = 0.0;
    bool ok = false;
    double at(double y) const {
      const double d = (y - centre) / width;
      return amplitude * std::exp(-0.5 * d * d);
    }
  };
  Bell bell(std::size_t x, double floor) const {
    Bell b;
    if (x >= rows_.size()) return b;
    const auto rows = static_cast<std::size_t>(rows_[x]);
    if (rows == 0 || !(scale_[x] > 0.0) || cut_[x]) return b;
    const std::size_t at = x * height_;
    double peak = 0.0;
    for (std::size_t r = 0; r < rows; ++r)
      if (hump_[at + r]) peak = std::max(peak, typical_[at + r] - base_[x]);
    if (!(peak > 0.0)) return b;
    std::vector<std::pair<double, double>> points;
    for (std::size_t r = 0; r < rows; ++r)
      if (hump_[at + r] && !skip_[at + r] && typical_[at + r] - base_[x] >= kBellPart * peak)
        points.emplace_back(first_row_[x] + static_cast<double>(r), lowest_[x] + scale_[x] * typical_[at + r]);
    if (points.size() < 4) return b;
    double best = std::numeric_limits<double>::infinity();
    auto try_bell = [&](double c, double width) {
      double sgg = 0.0, sgv = 0.0;
      for (const auto& [y, v] : points) {
        const double d = (y - c) / width, g = std::exp(-0.5 * d * d);
        sgg += g * g;
        sgv += g * (v - floor);
      }
      if (!(sgg > 0.0)) return;
      const double a = sgv / sgg;
      double squares = 0.0;
      for (const auto& [y, v] : points) {
        const double d = (y - c) / width, e = v - floor - a * std::exp(-0.5 * d * d);
        squares += e * e;
      }
      if (squares < best) {
        best = squares;
        b = {a, width, c, a > 0.0};
      }
    };
    for (int i = -12; i <= 12; ++i)
      for (int w = 16; w <= 120; ++w) try_bell(centre_[x] + 0.05 * i, 0.05 * w);
    return b;
  }

  // A dark column's level over its neighbouring orders' light (`before` and `after` the orders on either side, or
  // null). A deep line darkens the order's own light only, and where orders lie close the rows toward the valleys
  // hold mostly a neighbour's flank: taken flat at the valleys' level and falling inward by a guess, that light put
  // a core's repair some 50 counts low on the line's sum on average where orders lie 10 rows apart, hidden by the
  // hits' edges left in the rows beside the marks, which raised the level as much. Here the light that is not the
  // order's own at each row of the window is the column's minimum (the floor) plus each neighbour's bell at this
  // column (see bell), and the order's own light at the chunk's level is the chunk's typical profile in counts less
  // that light; the column's level scales that own light to its rows where it is at least kOwnLevelPart of its peak
  // (the valleys' rows with them, the neighbour's light taken off), neither marked nor among the eight around a
  // marked pixel (their hit edges), least squares weighted by their predicted noise; with too few such rows, those
  // beside the marks take part. A pixel a hit's shape lit (see grow_by_shape) takes part as an unmarked one, its value
  // less the hit's light on it, and its own neighbours with it: that light is the hit's edge, and the rows beyond it
  // lie farther out (left out too, 2 of those 262 lines stayed beyond 5 sigma and 27 beyond 3 sigma, against 1 and 25
  // with them). False (nothing set) where no neighbour's bell is found, its light stays below the
  // read noise over the whole window (orders far apart: the valleys' level is then this order's own tail), or too
  // few rows are left.
  bool model_the_neighbours(std::size_t x, const OrderMarks* before, const OrderMarks* after, const Matrix<float>& px) {
    const auto rows = static_cast<std::size_t>(rows_[x]);
    const std::size_t at = x * height_;
    Bell bells[2];
    int found = 0;
    const double floor = lowest_[x];
    for (const OrderMarks* o : {before, after}) {
      if (o == nullptr) continue;
      const Bell b = o->bell(x, floor);
      if (b.ok) bells[found++] = b;
    }
    if (found == 0 || !(chunk_scale_[x] > 0.0)) return false;
    double top = 0.0, most = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double y = first_row_[x] + static_cast<double>(r);
      double under = floor;
      for (int b = 0; b < found; ++b) under += bells[b].at(y);
      most = std::max(most, under - floor);
      const double chunk = chunk_pedestal_[x] + chunk_scale_[x] * (typical_[at + r] - base_[x]);
      under_[at + r] = under;
      own_[at + r] = std::max(chunk - under, 0.0);
      top = std::max(top, own_[at + r]);
    }
    if (!(top > 0.0) || !(most > std::sqrt(read_variance_))) return false;
    return fit_over_the_neighbours(x, px);
  }

  // Column x's level over its neighbours' light once that and its own light are set (see model_the_neighbours).
  bool fit_over_the_neighbours(std::size_t x, const Matrix<float>& px) {
    const auto rows = static_cast<std::size_t>(rows_[x]);
    const std::size_t at = x * height_;
    double top = 0.0;
    for (std::size_t r = 0; r < rows; ++r) top = std::max(top, own_[at + r]);
    auto beside = [&](std::size_t r) {
      return beside_a_mark(static_cast<int>(x), first_row_[x] + static_cast<int>(r), false);
    };
    for (const bool beside_too : {false, true}) {
      double a = 0.0, vo = 0.0, oo = 0.0;
      int count = 0;
      for (int round = 0; round < 2; ++round) {
        vo = oo = 0.0;
        count = 0;
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t p = at + r;
          const bool lit = light_[p] > 0.0f;
          if ((marked_[p] && !lit) || skip_[p] || own_[p] < kOwnLevelPart * top || (!beside_too && beside(r)))
            continue;
          const auto y = static_cast<std::size_t>(first_row_[x]) + r;
          const double w = 1.0 / (std::max(under_[p] + a * own_[p], 0.0) / gain_ + read_variance_ + 1e-12);
          vo += w * (static_cast<double>(px(x, y)) - light_[p] - under_[p]) * own_[p];
          oo += w * own_[p] * own_[p];
          ++count;
        }
        if (count < kFewestScaleRows || !(oo > 0.0)) break;
        a = std::max(vo / oo, 0.0);
      }
      if (count < kFewestScaleRows || !(oo > 0.0) || !std::isfinite(vo / oo)) continue;
      level_[x] = std::max(vo / oo, 0.0);
      level_variance_[x] = 1.0 / oo;
      modelled_[x] = 1;
      return true;
    }
    return false;
  }

  // The pixels among the eight around a marked one in a column whose level was taken over its neighbours' light (see
  // model_the_neighbours), judged as grow judges them against the column's own level, by their excess over that
  // model in the noise its value predicts and its level's uncertainty (local_bound_ sigma); the column's level is
  // taken again without the rows beside the new marks. Grow judged them against a level taken over the light under
  // the order as the valleys' level: where orders lie 10 rows apart a 1200 e- hit left an edge of some 46 and 23 e-
  // there, 70 e- on its line's sum (4 sigma) and most of the 8 lines then still beyond 5 sigma of the hit-free
  // frame's sums, 6 once judged so (before a hit's edge was found by its shape).
  void mark_beside_over_the_neighbours(const Matrix<float>& px) {
    std::vector<std::size_t> add;
    for (std::size_t x = 1; x < rows_.size(); ++x) {
      if (!modelled_[x]) continue;
      const auto rows = static_cast<std::size_t>(rows_[x]);
      const std::size_t at = x * height_;
      add.clear();
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = at + r;
        if (marked_[p] || skip_[p]) continue;
        const int y = first_row_[x] + static_cast<int>(r);
        if (!beside_a_mark(static_cast<int>(x), y, true)) continue;
        const double model = under_[p] + level_[x] * own_[p];
        const double sigma =
            std::sqrt(std::max(model, 0.0) / gain_ + read_variance_ + level_variance_[x] * own_[p] * own_[p]);
        if (sigma > 0.0 && (px(x, static_cast<std::size_t>(y)) - model) / sigma > local_bound_) add.push_back(p);
      }
      if (add.empty()) continue;
      for (const std::size_t p : add) marked_[p] = 1;
      fit_over_the_neighbours(x, px);
    }
  }

  // Whether a pixel among the eight around (x, y) is marked; a mark a hit's shape lit (see grow_by_shape) counts only
  // when `lit_too`.
  bool beside_a_mark(int x, int y, bool lit_too) const {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if ((dx != 0 || dy != 0) && x + dx >= 1 && x + dx < static_cast<int>(rows_.size()) &&
            is_marked(x + dx, y + dy) && (lit_too || !lit_at(x + dx, y + dy)))
          return true;
    return false;
  }

  // Whether column x or a column beside it holds a mark: only there is a column's level used (for its own marked
  // pixels, or as the end of a run of marks along a row).
  bool marks_within_a_column(std::size_t x) const {
    for (std::size_t c = std::max<std::size_t>(x, 2) - 1; c <= x + 1 && c < rows_.size(); ++c)
      for (int r = 0; r < rows_[c]; ++r)
        if (marked_[c * height_ + static_cast<std::size_t>(r)]) return true;
    return false;
  }

  // Whether column x lies in a deep line by its own light: far darker than its chunk (ChunkJudge::dark), its window
  // not cut by the image's edge.
  bool in_deep_line(std::size_t x) const { return dark_[x] && !cut_[x]; }

  // The light under the order at row r of column x's window [counts]: its pedestal, except in a dark column whose
  // valley row on a side lies where a neighbouring order's light rises beyond it (see column_levels). There the
  // pedestal is the valley's level, most of it that neighbour's flank, which falls toward the order's centre: the
  // part above the column's minimum falls from the valley row inward by fall_low_/fall_high_ per row (the flank's
  // rise beyond the valley; a bell-shaped flank falls faster still nearer the centre, so some of it is kept), the
  // larger of the two sides' shares. Taken flat at the valley's level it put a deep core's repair some ten counts a
  // pixel too high where orders lie 10 rows apart (15 of 262 lines whose core took a hit beyond 5 sigma of the
  // hit-free frame's sums, now 11). The column's level is still taken over the flat pedestal: over the falling one
  // the rows nearest the valleys, which hold the rest of the neighbour's light, raised the level at the centre more
  // than the pedestal fell there (23).
  double under_the_order(std::size_t x, int r) const {
    if (valley_low_[x] < 0 && valley_high_[x] < 0) return pedestal_[x];
    double share = 0.0;
    if (valley_low_[x] >= 0) share = std::max(share, std::pow(fall_low_[x], std::abs(r - valley_low_[x])));
    if (valley_high_[x] >= 0) share = std::max(share, std::pow(fall_high_[x], std::abs(r - valley_high_[x])));
    const double least = std::min(lowest_[x], pedestal_[x]);
    return least + (pedestal_[x] - least) * share;
  }

  // Writes the order's verdicts into the bad-pixel mask: a pixel covered by two orders keeps the later one's.
  void write(CleanOutcome& out) const {
    for (std::size_t x = 1; x < rows_.size(); ++x)
      for (int r = 0; r < rows_[x]; ++r) {
        const std::uint8_t mark = marked_[x * height_ + static_cast<std::size_t>(r)];
        out.bad(x, static_cast<std::size_t>(first_row_[x] + r)) = mark;
        out.hits += mark;
      }
  }

 private:
  std::size_t height_ = 0;
  std::vector<int> first_row_;  // by column: the first row of its window
  std::vector<int> rows_;       // by column: the rows of its window; 0 for a column not judged
  std::vector<float> excess_;
  std::vector<float> local_;          // the excess over the column's own level (ChunkJudge::local)
  std::vector<std::uint8_t> cut_;     // by column: its window is cut short by the image's edge
  std::vector<std::uint8_t> dark_;    // by column: far darker than its chunk (ChunkJudge::dark)
  std::vector<double> lowest_;        // by column: its window's minimum
  std::vector<double> scale_;         // by column: the mean its window was divided by
  std::vector<double> base_;          // by column: the least of its typical profile (ChunkJudge::base)
  std::vector<double> pedestal_;      // by column: the level below the order's light (ChunkJudge::pedestal)
  std::vector<float> typical_;        // the chunk's typical (normalised) profile at each pixel of the windows
  std::vector<std::uint8_t> marked_;
  std::vector<std::uint8_t> skip_;    // pixels of dead or hot detector lines (ChunkJudge::skip)
  std::vector<std::uint8_t> hump_;    // pixels of the order's own light in their column (ChunkJudge::hump)
  std::vector<float> light_;          // a hit's light predicted on a pixel beside its marks (see grow_by_shape)
  std::vector<double> level_, level_variance_;  // by column: see column_levels
  std::vector<int> valley_low_, valley_high_;    // by column: a neighbour's valley row on each side, -1: none
  std::vector<double> fall_low_, fall_high_;     // by column: that neighbour's light's fall per row inward
  std::vector<double> centre_;                   // by column: the order's centre [image row]
  std::vector<double> chunk_pedestal_, chunk_scale_;  // by column: its chunk's pedestal and typical mean [counts]
  std::vector<std::uint8_t> modelled_;  // by column: its level taken over the neighbours' modelled light
  std::vector<double> under_, own_;     // by pixel of such a column: the light not the order's, its own at the
                                        // chunk's level [counts]
  double gain_ = 1.0, read_variance_ = 0.0, local_bound_ = 0.0;
};

// The pixels of dead or hot detector lines (the image's rows) that cross an order's judged windows: a pixel below both
// its neighbours across the order (the rows beside it) by more than k sigma of their noise (photon noise of the higher
// level, a bias included, and the read noise), or above both by as much, in a run along its row over which the order's
// centre crosses at least two whole rows and which is longer than a hit (kShortestDefectRun). A hit is a few columns
// long, and an order's own peak or trough stays beside its centre: neither follows a row while the order moves across
// it. The run is followed along the whole row, inside the window and out: a detector line is one beyond the window too,
// where the window holds it over a few columns only (at the frame's ends). Such a line is no reference for the pixels
// beside it (a dead pixel was its window's minimum, so the bias entered the profile and the predicted noise of the
// whole column, and a hot one stood out of the pooled neighbouring chunks' profile, whose windows hold it at another
// row), and it is no hit.
void find_defect_lines(const Matrix<float>& px, const std::function<int(int)>& y1_of,
                       const std::function<int(int)>& y2_of, const std::function<int(int)>& centre_row, double k,
                       double gain, double read_variance, Matrix<std::uint8_t>& defects) {
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  int lowest = naxis2, highest = 1;
  for (int x = 1; x <= naxis1; ++x) {
    lowest = std::min(lowest, y1_of(x));
    highest = std::max(highest, y2_of(x));
  }
  // Each pixel against its neighbours across the order; with `step_past`, a neighbour found a defect by the first
  // scan gives way to the pixel beyond it: beside a dead line the next row stands above the dead one and, on the
  // order's outer flank, above the row beyond it too, and was taken for a hot line (the pixels of a hit there were
  // then never judged).
  auto scan = [&](const Matrix<std::uint8_t>* step_past, Matrix<std::uint8_t>& out) {
    for (int y = std::max(2, lowest); y <= std::min(naxis2 - 1, highest); ++y) {
      const auto row = static_cast<std::size_t>(y);
      int start = 0, sign = 0, least = 0, most = 0;
      auto close = [&](int end) {
        if (sign != 0 && most - least >= 2 && end - start >= kShortestDefectRun)
          for (int t = start; t < end; ++t) out(static_cast<std::size_t>(t), row) = 1;
        sign = 0;
      };
      for (int x = 1; x <= naxis1; ++x) {
        int s = 0;
        const auto c = static_cast<std::size_t>(x);
        auto beside = [&](int d) {
          int t = y + d;
          if (step_past != nullptr && (*step_past)(c, static_cast<std::size_t>(t)) && t + d >= 1 && t + d <= naxis2)
            t += d;
          return static_cast<double>(px(c, static_cast<std::size_t>(t)));
        };
        const double v = px(c, row), below = beside(-1), above = beside(1);
        const double high = std::max({v, below, above});
        const double bound = k * std::sqrt(2.0 * read_variance + std::max(high, 0.0) / gain);
        if (v < std::min(below, above) - bound) s = -1;
        if (v > std::max(below, above) + bound) s = 1;
        if (s != sign) {
          close(x);
          if (s != 0) {
            sign = s;
            start = x;
            least = most = centre_row(x);
          }
        } else if (s != 0) {
          least = std::min(least, centre_row(x));
          most = std::max(most, centre_row(x));
        }
      }
      close(naxis1 + 1);
    }
  };
  Matrix<std::uint8_t> first(px.size1(), px.size2(), 0);
  scan(nullptr, first);
  scan(&first, defects);
}

// DrawProgressPercent's figure: the value against the scale, halves to even.
int percent(long value, long scale) {
  if (scale <= 0) return 0;
  value = std::min(value, scale);
  return static_cast<int>(text::round_half_even(static_cast<double>(value) / static_cast<double>(scale) * 100.0));
}

}  // namespace

std::filesystem::path ChunksFilePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + ".chunks";
}
std::filesystem::path CleanedImagePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + "_cl.fits";
}
std::filesystem::path BadPixelImagePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + "_badpixels.fits";
}

std::vector<std::pair<int, int>> SplitOrderIntoChunks(const orders::ApertureTable& table, int order,
                                                      std::int16_t& chunk_limit) {
  if (chunk_limit < 10) chunk_limit = 10;
  std::vector<std::pair<int, int>> chunks;
  const int width = table.width();
  if (width < 1) return chunks;
  int start = 1;
  int run = 0;
  int base = whole(table.at(1, order, 4));
  for (int x = 1; x <= width; ++x) {
    const int d = whole(table.at(x, order, 4));
    if (d == base && run <= chunk_limit) {
      ++run;
    } else {
      chunks.emplace_back(start, x - 1);
      base = d;
      run = 0;
      start = x;
    }
  }
  chunks.emplace_back(start, width);
  return chunks;
}

void RepairMarkedPixels(Matrix<float>& px, const Matrix<std::uint8_t>& bad,
                        const std::function<void(int)>& every_50_rows) {
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  for (int y = 1; y <= naxis2; ++y) {
    const auto row = static_cast<std::size_t>(y);
    int g = 0;
    for (int x = 1; x <= naxis1; ++x) {
      const bool marked = bad(static_cast<std::size_t>(x), row) != 0;
      if (marked) {
        if (g == 0) g = x;
        continue;
      }
      if (g == 0) continue;
      const int r = x - g;
      const float right = px(static_cast<std::size_t>(x), row);
      const float left = g > 1 ? px(static_cast<std::size_t>(g - 1), row) : right;
      // An end that is no number (a dead column flagged NaN) is not drawn from: the run takes its other end, and
      // stays as it is between two such ends.
      if (std::isfinite(left) && std::isfinite(right)) {
        if (g == 1) {
          for (int t = 1; t < x; ++t) px(static_cast<std::size_t>(t), row) = right;
        } else {
          const double s = (static_cast<double>(right) - left) / (r + 1);
          for (int t = 1; t <= r; ++t) px(static_cast<std::size_t>(g - 1 + t), row) = static_cast<float>(left + t * s);
        }
      } else if (std::isfinite(left) || std::isfinite(right)) {
        const float end = std::isfinite(left) ? left : right;
        for (int t = g; t < x; ++t) px(static_cast<std::size_t>(t), row) = end;
      }
      g = 0;
    }
    // A run reaching the last column takes the pixel before it, when that is a number; a row marked whole stays as
    // it is.
    if (g > 1) {
      const float left = px(static_cast<std::size_t>(g - 1), row);
      if (std::isfinite(left))
        for (int t = g; t <= naxis1; ++t) px(static_cast<std::size_t>(t), row) = left;
    }
    if (y % 50 == 0 && every_50_rows) every_50_rows(y);
  }
}

void RepairMarkedPixels(Matrix<float>& px, const Matrix<std::uint8_t>& bad, std::vector<ProfileEstimate> estimates,
                        const std::function<void(int)>& every_50_rows) {
  // The pixels with an estimate take it after the straight lines are in place (each read only unmarked pixels), the
  // later of two estimates of one pixel (the later order's verdict). A hit only adds light: an estimate is held at
  // or below the pixel's own value, and one that is no number leaves the straight line.
  auto inside = [&](const ProfileEstimate& e) {
    return e.x >= 1 && e.y >= 1 && static_cast<std::size_t>(e.x) <= px.size1() &&
           static_cast<std::size_t>(e.y) <= px.size2();
  };
  for (ProfileEstimate& e : estimates) {
    if (!inside(e)) continue;
    const float own = px(static_cast<std::size_t>(e.x), static_cast<std::size_t>(e.y));
    if (std::isfinite(own) && std::isfinite(e.value)) e.value = std::min(e.value, own);
  }
  RepairMarkedPixels(px, bad, every_50_rows);
  for (const ProfileEstimate& e : estimates) {
    if (!inside(e) || !std::isfinite(e.value)) continue;
    const auto cx = static_cast<std::size_t>(e.x), cy = static_cast<std::size_t>(e.y);
    if (bad(cx, cy)) px(cx, cy) = e.value;
  }
}

namespace {

// The text of "<stem>.chunks": every order's chunks with the rows of its window at their first column.
std::string ChunksListing(const orders::ApertureTable& table, std::int16_t& chunk_limit) {
  std::string chunks_text;
  auto crlf = [&](const std::string& line) { chunks_text += line + "\r\n"; };
  for (int i = 1; i <= table.order_count(); ++i) {
    const int d_low = whole(table.at(1, i, 4) - table.at(1, i, 3));
    const int d_high = whole(table.at(1, i, 5) - table.at(1, i, 4)) + 1;
    const auto chunks = SplitOrderIntoChunks(table, i, chunk_limit);
    auto y1_of = [&](int x) { return whole(table.at(x, i, 4) - static_cast<float>(d_low)); };
    auto y2_of = [&](int x) { return whole(static_cast<float>(d_high) + table.at(x, i, 4)); };
    const int w = whole(table.at(1, i, 5)) + 1 - whole(table.at(1, i, 3));
    crlf(text::PrintLine()
             .add_zoned("Aperture=")
             .add_zoned(text::print_text(static_cast<std::int64_t>(i)))
             .add_zoned("Width=")
             .add_zoned(text::print_text(static_cast<std::int64_t>(w)))
             .text());
    crlf("N   X1   X2  length, Y1   Y2");
    int n = 0;
    for (const auto& [x1, x2] : chunks) {
      ++n;
      crlf(std::to_string(n) + "," + std::to_string(x1) + "," + std::to_string(x2) + "," +
           std::to_string(x2 - x1 + 1) + "," + std::to_string(y1_of(x1)) + "," + std::to_string(y2_of(x1)));
    }
  }
  return chunks_text;
}

// The judging and the repair of `px` through `table`, the frame as it is (see the top of cosmic_ray_cleaner.hpp);
// the request gives the settings and the progress reports, `noise_px` through `noise_table` (the same frame, or
// the frame a sheared `px` was made of) the noise measured at the orders' faint edges.
// `no_data` (when given) holds 1 at the pixels that show nothing of the frame (a sheared frame's samples beyond its
// ends): they are treated as a defect line's pixels (left out of every profile and scale, never marked).
CleanOutcome CleanInMemory(const CleanRequest& rq, Matrix<float>& px, const orders::ApertureTable& table,
                           const Matrix<float>& noise_px, const orders::ApertureTable& noise_table,
                           const Matrix<std::uint8_t>* no_data = nullptr) {
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  const bool single = rq.run_kind == "1";
  const int orders_count = table.order_count();
  const double k = rq.sigma;

  CleanOutcome out;
  out.bad = Matrix<std::uint8_t>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2), 0);

  if (single) {
    if (rq.progress) rq.progress->begin("Processing...");
  } else if (rq.view) {
    rq.view->set_caption("Finding the Chuncks...");
    rq.view->set_progress_range(orders_count);
    rq.view->set_progress(0);
  }

  ChunkJudge judge;
  judge.gain = rq.gain > 0.0 ? rq.gain : 1.0;
  // The read-out noise in counts, squared, as the settings give it (0 when not known).
  const double read_variance = std::pow(std::max(rq.read_noise, 0.0) / judge.gain, 2.0);
  std::vector<double> differences;
  // The orders' verdicts, three at a time (order i in marks_of[i % 3]): an order's estimates take its neighbours'
  // light (see OrderMarks::estimates), so they are made once the next order is judged, and then its marks go into the
  // mask, order after order, a pixel covered by two orders keeping the later one's. (Kept for every order, they grew
  // with the orders: the cleaner's benchmark, 40 orders on a 2048 x 2048 frame, peaked at 140 MB against 89 MB.)
  std::array<OrderMarks, 3> marks_of;
  auto marks = [&](int i) -> OrderMarks& { return marks_of[static_cast<std::size_t>(i % 3)]; };
  std::vector<ProfileEstimate> estimates;
  auto finish = [&](int i) {
    marks(i).estimates(px, i > 1 ? &marks(i - 1) : nullptr, i < orders_count ? &marks(i + 1) : nullptr, estimates);
    marks(i).write(out);
  };
  Matrix<std::uint8_t> defects =
      no_data != nullptr ? *no_data
                         : Matrix<std::uint8_t>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2), 0);
  for (int i = 1; i <= orders_count; ++i) {
    const int d_low = whole(table.at(1, i, 4) - table.at(1, i, 3));
    const int d_high = whole(table.at(1, i, 5) - table.at(1, i, 4)) + 1;
    const auto chunks = SplitOrderIntoChunks(table, i, *rq.chunk_limit);
    // The rows judged: every row the extraction sums at any column (Int(limit 3), in part, to Int(limit 5) + 1, in
    // part), at least kLeastHalfWindow either side of the centre's row. (The window's rows, d_low and d_high about
    // the centre, fell a row short of a wide aperture's fractional edge rows at some columns: hits there were
    // summed and never judged.)
    int reach_low = d_low, reach_high = d_high;
    for (int x = 1; x <= std::min(naxis1, table.width()); ++x) {
      const int centre_row = whole(table.at(x, i, 4));
      reach_low = std::max(reach_low, centre_row - whole(table.at(x, i, 3)));
      reach_high = std::max(reach_high, whole(table.at(x, i, 5)) + 1 - centre_row);
    }
    reach_low = std::min(reach_low, naxis2);
    reach_high = std::min(reach_high, naxis2);
    const int judged_low = std::max(reach_low, kLeastHalfWindow), judged_high = std::max(reach_high, kLeastHalfWindow + 1);
    auto judged_y1 = [&](int x) { return whole(table.at(x, i, 4) - static_cast<float>(judged_low)); };
    auto judged_y2 = [&](int x) { return whole(static_cast<float>(judged_high) + table.at(x, i, 4)); };
    const double core = core_threshold(k, static_cast<long>(judged_low + judged_high + 1) * naxis1);
    // The pixels' noise at the order's faint edges, measured: half the variance of the differences between
    // neighbouring columns at the outermost judged rows (from their median absolute deviation, so that hits and the
    // order's own drift do not count), which holds the read-out noise and the little photon noise there. It stands
    // for the read-out noise where that is larger than the settings' (0 when the user did not give it).
    // (A sheared frame's neighbouring samples share their source pixels, so its noise is measured on the frame.)
    judge.read_variance = read_variance;
    {
      differences.clear();
      const int noise_columns = std::min(static_cast<int>(noise_px.size1()), noise_table.width());
      const int noise_rows = static_cast<int>(noise_px.size2());
      for (int x = 1; x < noise_columns; ++x)
        for (const int y : {whole(noise_table.at(x, i, 4) - static_cast<float>(judged_low)),
                            whole(static_cast<float>(judged_high) + noise_table.at(x, i, 4))})
          if (y >= 1 && y <= noise_rows)
            differences.push_back(
                static_cast<double>(noise_px(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) -
                noise_px(static_cast<std::size_t>(x + 1), static_cast<std::size_t>(y)));
      if (differences.size() >= 20) {
        const double middle = numerics::MedianInPlace(differences);
        for (double& d : differences) d = std::fabs(d - middle);
        const double spread = 1.4826 * numerics::MedianInPlace(differences);
        judge.read_variance = std::max(read_variance, spread * spread / 2.0);
      }
    }
    find_defect_lines(px, judged_y1, judged_y2, [&](int x) { return whole(table.at(x, i, 4)); }, k, judge.gain,
                      judge.read_variance, defects);
    judge.defects = &defects;
    OrderMarks& order_marks = marks(i);
    order_marks.reset(naxis1, std::max(1, judged_low + judged_high + 2));
    // The usable columns of each chunk with their judged rows; within a chunk they share their rows (the centre's
    // whole-row part is the same).
    struct Usable {
      int x, y1, rows, offset;  // offset: the first row less the centre's whole row
    };
    std::vector<std::vector<Usable>> usable(chunks.size());
    std::vector<std::pair<int, int>> windows;  // the kinds of window (rows, offset) of a chunk's usable columns
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      const auto [x1, x2] = chunks[c];
      // A mask made on a wider frame reaches past the image's last column: those columns are not judged.
      for (int x = x1; x <= std::min(x2, naxis1); ++x) {
        // The judged rows inside the image: where the aperture crosses the image's edge (an order leaving the
        // frame) the extraction sums the rows inside, and they are judged as any others. (Such a column was passed
        // over whole, and hits there summed unjudged.)
        const int a = std::max(judged_y1(x), 1);
        const int b = std::min(judged_y2(x), naxis2);
        if (b - a + 1 < kFewestInsideRows) continue;
        usable[c].push_back({x, a, b - a + 1, a - whole(table.at(x, i, 4))});
      }
    }
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      const std::vector<Usable>& own = usable[c];
      if (own.empty()) {
        ++out.skipped_chunks;
        continue;
      }
      // The chunk is judged together with the nearest columns of the chunks beside it (kPooledColumns on either
      // side, from as many chunks as hold them): their windows start as far from their centre's whole row as the
      // chunk's, so a row of the window lies as far from the centre in every one of them and the profile there is
      // the same function of the centre's fraction of a row. A short chunk of a steep order alone holds few
      // columns, and a hit over several of them would stand among as many hit values as plain ones; a chunk of a
      // single column is judged so too. Only a column with no other beside it has nothing to compare and marks
      // nothing. Where the image's edge cuts the windows of a
      // chunk unequally (its centre crosses the edge's row), each kind of window is judged on its own.
      windows.clear();
      for (const Usable& u : own)
        if (std::find(windows.begin(), windows.end(), std::pair{u.rows, u.offset}) == windows.end())
          windows.emplace_back(u.rows, u.offset);
      bool all_flat = true;
      for (const auto& [window_rows, offset] : windows) {
        judge.columns.clear();
        judge.first_rows.clear();
        judge.centres.clear();
        auto add = [&, window_rows = window_rows, offset = offset](const Usable& u) {
          if (u.rows != window_rows || u.offset != offset) return;
          const float centre = table.at(u.x, i, 4);
          judge.columns.push_back(u.x);
          judge.first_rows.push_back(u.y1);
          judge.centres.push_back(static_cast<double>(centre) - whole(centre));
        };
        for (const Usable& u : own) add(u);
        const std::size_t own_count = judge.columns.size();
        std::size_t taken = 0;
        for (std::size_t b = c; b-- > 0 && taken < kPooledColumns;)
          for (std::size_t t = usable[b].size(); t-- > 0 && taken < kPooledColumns; ++taken) add(usable[b][t]);
        taken = 0;
        for (std::size_t a = c + 1; a < chunks.size() && taken < kPooledColumns; ++a)
          for (std::size_t t = 0; t < usable[a].size() && taken < kPooledColumns; ++t, ++taken) add(usable[a][t]);
        judge.cut = window_rows < judged_low + judged_high + 1;
        judge.run(px, window_rows, k, core);
        for (std::size_t j = 0; j < own_count; ++j) {
          if (judge.flat[j]) {
            ++out.skipped_columns;
            continue;
          }
          all_flat = false;
          order_marks.take(judge, j, judge.first_rows[j]);
          order_marks.set_centre(judge.columns[j], table.at(judge.columns[j], i, 4));
        }
      }
      if (all_flat) ++out.skipped_chunks;
    }
    // The rest of a hit: a pixel beside a marked one that stands out by kGrowFraction of the core's threshold, or
    // by k sigma of its own noise over its column's own level, is part of it.
    order_marks.grow(core * kGrowFraction, k, px, judge.gain, judge.read_variance);
    order_marks.grow_by_shape(px, judge.gain, judge.read_variance);
    order_marks.set_noise(judge.gain, judge.read_variance, k);
    if (i > 1) finish(i - 1);
    if (single) {
      if (rq.progress) rq.progress->report(percent(i, orders_count));
    } else if (rq.view) {
      rq.view->set_progress(i);
    }
  }

  if (orders_count >= 1) finish(orders_count);

  if (single) {
    if (rq.progress) {
      rq.progress->end();
      rq.progress->begin("Processing...");
    }
  } else if (rq.view) {
    rq.view->set_progress(0);
    rq.view->set_progress_range(naxis2);
    rq.view->set_caption("CLEAN...");
  }

  // Repair along the rows, reporting every 50 rows.
  RepairMarkedPixels(px, out.bad, std::move(estimates), [&](int y) {
    if (single) {
      if (rq.progress) rq.progress->report(percent(y, naxis2));
    } else if (rq.view) {
      rq.view->set_progress(y);
    }
  });
  return out;
}

}  // namespace

ResultOf<CleanOutcome> CleanCosmicRayHits(const CleanRequest& rq) {
  if (rq.pixels == nullptr || rq.table == nullptr || rq.chunk_limit == nullptr)
    return Result::failure("cleaning: no image or no mask");
  Matrix<float>& px = *rq.pixels;
  const orders::ApertureTable& table = *rq.table;
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  if (table.width() < naxis1) return Result::failure("cleaning: the mask is narrower than the image");
  if (const std::string refusal = limit_off_every_image(table); !refusal.empty()) return Result::failure(refusal);
  const bool single = rq.run_kind == "1";

  // A tilted slit: the frame is judged sheared so that the slit's images run along its columns.
  std::span<const std::int32_t> solution;
  if (rq.tilt != nullptr && rq.tilt->pixel_count == naxis1 && rq.tilt->order_count == table.order_count())
    solution = rq.tilt->table;
  // (A table with a limit that is no number is judged as it stands: its orders cannot be followed into the shear.)
  bool finite_limits = true;
  for (int o = 1; o <= table.order_count() && finite_limits; ++o)
    for (int x = 1; x <= naxis1 && finite_limits; ++x)
      for (const int limit : {3, 4, 5}) finite_limits = finite_limits && std::isfinite(table.at(x, o, limit));
  std::vector<double> tilt = naxis1 > 0 && naxis2 > 0 && finite_limits
                                 ? SlitTiltField(px, table, solution, kLeastFollowedTilt)
                                 : std::vector<double>();
  CleanOutcome out;
  if (tilt.empty()) {
    out = CleanInMemory(rq, px, table, px, table);
  } else {
    const SlitShear shear(table, naxis1, naxis2, std::move(tilt));
    Matrix<float> sheared = shear.shear(px);
    const orders::ApertureTable sheared_table = shear.shear(table);
    const Matrix<std::uint8_t> off_frame = shear.off_frame();
    CleanOutcome inner = CleanInMemory(rq, sheared, sheared_table, px, table, &off_frame);
    out.bad = Matrix<std::uint8_t>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2), 0);
    const double gain = rq.gain > 0.0 ? rq.gain : 1.0;
    out.hits = shear.carry_back(sheared, inner.bad, gain, std::pow(std::max(rq.read_noise, 0.0) / gain, 2.0), px,
                                out.bad);
    out.skipped_columns = inner.skipped_columns;
    out.skipped_chunks = inner.skipped_chunks;
  }

  Result written = Result::success();
  if (single) {
    if (auto r = write_file_atomically(ChunksFilePath(rq.image_path), ChunksListing(table, *rq.chunk_limit)); !r)
      written = r;
  }
  if (written && (rq.write_cleaned || rq.write_bad_pixels) && rq.header.size() < 2880)
    written = Result::failure(rq.image_path.string() + " was loaded without a FITS header; no image was written");
  if (written && rq.write_cleaned) {
    auto header = imagebench::CopyHeaderFor(rq.header, {{"BITPIX", "-32"}, {"BZERO", "0"}, {"BSCALE", "1"}});
    written = header ? imagebench::WriteImageFile(PairRewrite(CleanedImagePath(rq.image_path)),
                                                  CleanedImagePath(rq.image_path), *header,
                                                  imagebench::EncodeFloatPixels(px, rq.transpose, 0.0, 1.0,
                                                                                rq.swap_bytes))
                     : header.status();
  }
  if (written && rq.write_bad_pixels) {
    auto header = imagebench::CopyHeaderFor(rq.header, {{"BITPIX", "8"}, {"BZERO", "0"}, {"BSCALE", "1"}});
    written = header ? imagebench::WriteImageFile(PairRewrite(BadPixelImagePath(rq.image_path)),
                                                  BadPixelImagePath(rq.image_path), *header,
                                                  imagebench::EncodeBytePixels(out.bad, rq.transpose))
                     : header.status();
  }

  if (single) {
    if (rq.progress) rq.progress->end();
    if (rq.dialogs) {
      if (written)
        rq.dialogs->message("Done. Badpixels_N=" + text::general_text(static_cast<double>(out.hits)));
      else
        rq.dialogs->message(written.message());
    }
  } else if (rq.view) {
    rq.view->set_progress(0);
  }
  if (!written) return written;
  return out;
}

}  // namespace telk::extraction
