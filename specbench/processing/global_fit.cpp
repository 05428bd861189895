/*
 * Fits one wavelength solution to the knots of a whole multi-order spectrum: a Chebyshev series in
 * order and pixel for m times the wavelength, where m = g - k + 1 for order k. GlobalFitWindow
 * reads the knots from the text file beside the spectrum, finds g, solves, drops outlying knots
 * and solves again, then saves the result as a GLB1 file. writeAndExit reads that file back, not
 * the solution in memory, and turns it into per-order entries for the spectrum's header and its
 * FDS file. The knots and their residuals are parallel vectors that the plot functions at the end
 * draw from, so calcError must follow each successful solve.
 */
#include "specbench/processing/global_fit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/multispec_wcs.hpp"
#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numlib/include/surface.h"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_scale.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

const char* const kFitCrLf = "\r\n";

std::string g15(double v) { return text::general_text(v, text::FloatWidth::Double); }

// Appends the value's bits lowest byte first, whatever the machine's own byte order: an int16_t of
// 5 becomes the bytes 05 00. The bit_cast needs equal sizes, so T must be 2, 4 or 8 bytes wide.
template <typename T>
void put(std::string& out, T v) {
  using U = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
  const U u = std::bit_cast<U>(v);
  for (std::size_t b = 0; b < sizeof(T); ++b) out.push_back(static_cast<char>(u >> (8 * b)));
}

// Reverse of put: starts from the highest byte and shifts down to the lowest. Nothing here checks
// the length, so the caller must know that at + sizeof(T) lies within the string.
template <typename T>
T get(const std::string& in, std::size_t at) {
  using U = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
  U u = 0;
  for (std::size_t b = sizeof(T); b-- > 0;) u = static_cast<U>((u << 8) | static_cast<unsigned char>(in[at + b]));
  return std::bit_cast<T>(u);
}

// T_0 .. T_degree at t.
void chebyshev(double t, int degree, std::vector<double>& T) {
  // Filling with 1.0 sets T_0, which is also the whole answer for degree 0. The rest follows from
  // T_i = 2t T_(i-1) - T_(i-2): t = 0.5 gives 1, 0.5, -0.5, -1.
  T.assign(static_cast<std::size_t>(degree + 1), 1.0);
  if (degree >= 1) T[1] = t;
  for (int i = 2; i <= degree; ++i) T[static_cast<std::size_t>(i)] = 2.0 * t * T[static_cast<std::size_t>(i - 1)] - T[static_cast<std::size_t>(i - 2)];
}

// The path up to and including its last "." of the file name, followed by `ext`.
std::string beside(const std::string& filePath, const char* ext) { return replace_extension(filePath, ext); }

}  // namespace

// Reads comma-separated lines whose first three fields are numbers, the order number first.
// Headings, blank lines and other text are passed over without a message, and a file that cannot
// be opened gives an empty list, so callers have to check what came back.
std::vector<GlobalFitKnot> ReadGlobalFitKnots(const std::filesystem::path& path) {
  std::vector<GlobalFitKnot> knots;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The stream is binary, so the CR of a CRLF line end is still there and would stay in the last
    // field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const auto comma = line.find(',', start);
      std::string f = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Quotes are dropped wherever they stand in the field, so "12" in quotes reads as 12. A
      // comma inside quotes still splits the field.
      f.erase(std::remove(f.begin(), f.end(), '"'), f.end());
      fields.push_back(f);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (fields.size() < 3 || !text::has_leading_number(fields[0]) || !text::has_leading_number(fields[1]) ||
        !text::has_leading_number(fields[2]))
      continue;
    const double k = text::leading_number(fields[0]);
    // The range is tested on the double, before the cast to int16_t, because converting a value
    // that does not fit is undefined. The form !(a && b) turns away NaN too. A fraction is cut
    // off: 3.7 becomes order 3.
    if (!(k >= 1.0 && k <= 32767.0)) continue;
    knots.push_back({static_cast<int16_t>(k), text::leading_number(fields[1]), text::leading_number(fields[2])});
  }
  return knots;
}

// Layout: 4 bytes of tag, two doubles, two int16_t, four doubles, one int32_t, which makes 60
// bytes, then the coefficients as doubles. The widths come from the member types, so changing a
// type or the order of these calls shifts the fixed offsets used by ParseGlb1 and by
// GlobalFitWindow::load.
std::string Glb1Bytes(const GlobalFitSolution& s) {
  std::string out = "GLB1";
  put(out, s.err_A);
  put(out, s.clip);
  put(out, s.byOrder);
  put(out, s.byX);
  put(out, s.mMid);
  put(out, s.mHalf);
  put(out, s.xMid);
  put(out, s.xHalf);
  put(out, s.g);
  for (double c : s.coef) put(out, c);
  return out;
}

// Returns a solution only when the tag, the degrees, the exact length and the numbers all hold up.
// The first size test covers the fixed 60 bytes, so the get calls before the coefficients stay
// inside the string.
std::optional<GlobalFitSolution> ParseGlb1(const std::string& bytes) {
  if (bytes.size() < 60 || bytes.compare(0, 4, "GLB1") != 0) return std::nullopt;
  GlobalFitSolution s;
  s.err_A = get<double>(bytes, 4);
  s.clip = get<double>(bytes, 12);
  s.byOrder = get<int16_t>(bytes, 20);
  s.byX = get<int16_t>(bytes, 22);
  // Checked before the degrees are used for a size, so the term count is positive and small.
  // byOrder may be as high as 99 here, more than the 15 that globalFit accepts from the user.
  if (s.byOrder < 1 || s.byOrder > 99 || s.byX < 1 || s.byX > 11) return std::nullopt;
  s.mMid = get<double>(bytes, 24);
  s.mHalf = get<double>(bytes, 32);
  s.xMid = get<double>(bytes, 40);
  s.xHalf = get<double>(bytes, 48);
  s.g = get<int32_t>(bytes, 56);
  const std::size_t terms = static_cast<std::size_t>((s.byX + 1) * (s.byOrder + 1));
  // The length must match exactly: byX = 3 and byOrder = 2 give 4 * 3 = 12 terms, so 60 + 96 = 156
  // bytes. A cut file or one with extra bytes is refused.
  if (bytes.size() != 60 + 8 * terms) return std::nullopt;
  for (std::size_t t = 0; t < terms; ++t) s.coef.push_back(get<double>(bytes, 60 + 8 * t));
  // A solution that would turn into NaN wavelengths is no solution.
  if (!(s.mHalf != 0.0 && std::isfinite(s.mHalf)) || !(s.xHalf != 0.0 && std::isfinite(s.xHalf)) ||
      !std::isfinite(s.mMid) || !std::isfinite(s.xMid) || s.g < 1)
    return std::nullopt;
  for (double c : s.coef)
    if (!std::isfinite(c)) return std::nullopt;
  return s;
}

// The series gives m times the wavelength, so the sum is divided by m = g - k + 1 at the end. mt
// and xt are the order and pixel already scaled by the solution's mid and half values, and k must
// not equal g + 1, which would make the divisor zero.
double EvaluateGlobalFit(std::span<const double> coef, double mt, int32_t k, double xt, int byOrder, int byX,
                         int32_t g) {
  std::vector<double> Tm, Tx;
  chebyshev(mt, byOrder, Tm);
  chebyshev(xt, byX, Tx);
  double sum = 0.0;
  // Coefficients run through the pixel degree q fastest, with byX + 1 of them for each order
  // degree j. BuildGlobalFitMatrix numbers its terms the same way, and the two must stay in step.
  for (int j = 0; j <= byOrder; ++j)
    for (int q = 0; q <= byX; ++q)
      sum += coef[static_cast<std::size_t>(j * (byX + 1) + q)] * Tm[static_cast<std::size_t>(j)] * Tx[static_cast<std::size_t>(q)];
  return sum / static_cast<double>(g - k + 1);
}

// Fills out[0 .. n-1] with the wavelengths of pixels 1 .. n in units of 1/10000 Angstrom, so
// 5012.3456 becomes 50123456. The order needs no knots of its own: mt then may fall outside -1 ..
// 1 and the series is extrapolated.
void FillOrderFromGlobalFit(const GlobalFitSolution& s, int32_t k, int32_t n, std::span<int32_t> out) {
  const double mt = (static_cast<double>(s.g - k + 1) - s.mMid) / s.mHalf;
  for (int32_t p = 1; p <= n; ++p) {
    const double xt = (p - s.xMid) / s.xHalf;
    const double w = EvaluateGlobalFit(s.coef, mt, k, xt, s.byOrder, s.byX, s.g);
    // A solution read from a damaged file can give wavelengths no FDS integer holds: those become 0, never
    // an undefined conversion.
    out[static_cast<std::size_t>(p - 1)] = text::checked_integer<int32_t>(w * 10000.0).value_or(0);
  }
}

// Sets up the least-squares system and stores in s the scaling that goes with it. s.byX and
// s.byOrder must be set beforehand. Returns false for no knots, fewer than two pixels, or knots
// that all lie in one order.
bool BuildGlobalFitMatrix(std::span<const GlobalFitKnot> knots, int32_t g, int32_t n, GlobalFitSolution& s,
                          std::vector<double>& A, std::vector<double>& y) {
  const std::size_t N = knots.size();
  if (N == 0 || n < 2) return false;
  double mmin = 1e300, mmax = -1e300;
  for (const auto& kn : knots) {
    const double m = g - kn.order + 1;
    mmin = std::min(mmin, m);
    mmax = std::max(mmax, m);
  }
  s.g = g;
  // Maps the lowest and highest m among these knots to -1 and +1. The range depends on the knots
  // present, so it can change after clipping, and the coefficients are valid only with the mid and
  // half values stored beside them.
  s.mMid = (mmax + mmin) / 2.0;
  s.mHalf = (mmax - mmin) / 2.0;
  // Pixels 1 and n map to -1 and +1 whichever pixels have knots: n = 2048 gives a mid of 1024.5
  // and a half of 1023.5.
  s.xMid = (n + 1) / 2.0;
  s.xHalf = (n - 1) / 2.0;
  // With a single order mHalf is 0 and the scaling below would divide by it.
  if (!(s.mHalf > 0.0)) return false;
  const std::size_t terms = static_cast<std::size_t>((s.byX + 1) * (s.byOrder + 1));
  A.assign(terms * N, 0.0);
  y.assign(N, 0.0);
  std::vector<double> Tm, Tx;
  for (std::size_t i = 0; i < N; ++i) {
    const double m = g - knots[i].order + 1;
    // Fitting m times the wavelength rather than the wavelength itself takes out the main 1/m
    // dependence between orders, leaving a smoother surface for the series.
    y[i] = m * knots[i].lambda_A;
    chebyshev((m - s.mMid) / s.mHalf, s.byOrder, Tm);
    chebyshev((knots[i].x_px - s.xMid) / s.xHalf, s.byX, Tx);
    for (int j = 0; j <= s.byOrder; ++j)
      for (int q = 0; q <= s.byX; ++q)
        A[static_cast<std::size_t>(j * (s.byX + 1) + q) * N + i] = Tm[static_cast<std::size_t>(j)] * Tx[static_cast<std::size_t>(q)];
  }
  return true;
}

// Finds g from two orders, using the rule that m times the central wavelength is nearly the same
// in neighbouring orders. The lowest two order numbers with at least two knots each are used, and
// the rest do not affect the result.
ResultOf<int32_t> GlobalOrderOffset(std::span<const GlobalFitKnot> knots, int32_t n, int16_t byX,
                                    int16_t orderCount) {
  std::set<int16_t> orders;
  // The set gives each order once and in rising order, so k1 is less than k2 below.
  for (const auto& kn : knots) orders.insert(kn.order);
  std::vector<std::pair<int16_t, double>> central;
  for (int16_t k : orders) {
    std::vector<std::pair<double, double>> pts;
    for (const auto& kn : knots)
      if (kn.order == k) pts.emplace_back(kn.x_px, kn.lambda_A);
    if (pts.size() < 2) continue;
    std::sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> x, y, w(static_cast<std::size_t>(std::max(n, 2)));
    for (const auto& p : pts) {
      x.push_back(p.first);
      y.push_back(p.second);
    }
    // Scratch arrays only: the order's own wavelengths are not this fit's business.
    int16_t degree = byX;
    std::string unused;
    if (!FitDispersionPolynomial(x, y, n, w, degree, unused, k))
      return Result::failure("OverLSQ1: ERROR" + std::string(kFitCrLf) + "Try to reduce ByX or ByOr");
    // Takes the fitted wavelength at pixel n / 2, rounded to 1/10000 Angstrom: for n = 2048 that
    // is index 1023. The max calls here and in the size of w keep the index valid for very small
    // n.
    const double centre = std::nearbyint(w[static_cast<std::size_t>(std::max(n / 2, 1) - 1)] * 10000.0);
    central.emplace_back(k, centre);
    if (central.size() == 2) break;
  }
  if (central.size() < 2) return Result::failure("Global fit needs two orders with two knots or more each");
  const auto [k1, l1] = central[0];
  const auto [k2, l2] = central[1];
  // Equal centres would make the divisor below zero, and l2 = 0 would break the ratio itself.
  if (l1 == l2 || l2 == 0.0)
    return Result::failure("Orders " + std::to_string(k1) + " and " + std::to_string(k2) +
                           " have the same central wavelength: the order numbers cannot be found");
  // From m1 * l1 = m2 * l2 and m2 = m1 - (k2 - k1), the quotient is -m1. Orders 1 and 2 centred at
  // 5000 and 5050 Angstrom give 1 / (0.990099 - 1) = -101, so m1 = 101 and g = 101 + 1 - 1 = 101.
  // Check: 101 * 5000 = 100 * 5050.
  const double M = std::nearbyint(static_cast<double>(k2 - k1) / (l1 / l2 - 1.0));
  // Must come before the cast to int32_t, which is undefined for an infinite or far too large
  // value.
  if (!std::isfinite(M) || std::fabs(M) > 1e6) return Result::failure("The order numbers cannot be found");
  int32_t g = static_cast<int32_t>(std::fabs(M)) + k1 - 1;
  // Keeps m = g - k + 1 at 2 or more for every order up to orderCount, so the division in
  // EvaluateGlobalFit never meets zero for them.
  if (g < orderCount + 1) g = orderCount + 1;
  return g;
}

// ---------------------------------------------------------------------------------------------------------------

GlobalFitWindow::GlobalFitWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, int16_t& byX,
                                 int16_t& byOrder)
    : records_(records), slot_(slot), dialogs_(dialogs), byX_(byX), byOrder_(byOrder) {}

// Both paths are worked out from the record at each call, so they follow the record's FilePath if
// it changes.
std::string GlobalFitWindow::glbPath() const { return beside(records_.record(slot_).FilePath, "glb"); }
std::string GlobalFitWindow::listPath() const { return beside(records_.record(slot_).FilePath, "txt"); }

void GlobalFitWindow::show(const std::string& text) {
  platform::MessageRequest r;
  r.text = text;
  dialogs_.message(r);
}

// Counts lines, not valid knots, so headings count too; globalFit uses the number only to see
// whether there is anything to read. An existing file of zero length is deleted, and that case or
// a missing file leaves the count at 0 and shows the message.
void GlobalFitWindow::countKnots() {
  knotCount_ = 0;
  std::error_code ec;
  const std::string path = listPath();
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == 0) {
    std::filesystem::remove(path, ec);
  } else {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) ++knotCount_;
    Label4 = path + " :" + std::to_string(knotCount_) + " knots";
  }
  if (knotCount_ == 0) show("File " + path + "is not valid");
}

// Brings back the settings of an earlier fit, if there is one, for display. byX_ and byOrder_ are
// references, so the values read here also change the caller's variables. They are not
// range-checked at this point: they go through Text1 and Text2, which globalFit tests.
void GlobalFitWindow::load() {
  const std::string bytes = file_bytes_or_empty(glbPath());
  if (!bytes.empty()) {
    double factor = 0.0, err = 0.0;
    // 24 bytes reach just past byX, the last field read here. The coefficients are not needed to
    // fill the form, so ParseGlb1 is not called.
    if (bytes.size() >= 24 && bytes.compare(0, 4, "GLB1") == 0) {
      err = get<double>(bytes, 4);
      factor = get<double>(bytes, 12);
      byOrder_ = get<int16_t>(bytes, 20);
      byX_ = get<int16_t>(bytes, 22);
      Text3 = g15(factor);
    }
    Label4 = "GLB file found: ByX=" + std::to_string(byX_) + " ByOrder=" + std::to_string(byOrder_) +
             " SigClip=" + g15(factor) + " Err=" + g15(err);
  }
  Text1 = std::to_string(byX_);
  Text2 = std::to_string(byOrder_);
  FileList = platform::list_files(folder_of(records_.record(slot_).FilePath), "*.fits");
  countKnots();
}

// Recomputes the residuals, fitted minus given wavelength, in the order of knots_, with their
// extremes and the error. It must run after solve, which carries the old err_A over into the new
// solution.
void GlobalFitWindow::calcError() {
  const auto& s = solution_;
  residuals_.assign(knots_.size(), 0.0);
  double sum = 0.0;
  minResidual_ = 1e300;
  maxResidual_ = -1e300;
  for (std::size_t i = 0; i < knots_.size(); ++i) {
    const double m = s.g - knots_[i].order + 1;
    const double fitted = EvaluateGlobalFit(s.coef, (m - s.mMid) / s.mHalf, knots_[i].order,
                                            (knots_[i].x_px - s.xMid) / s.xHalf, s.byOrder, s.byX, s.g);
    residuals_[i] = fitted - knots_[i].lambda_A;
    sum += std::fabs(residuals_[i]);
    minResidual_ = std::min(minResidual_, residuals_[i]);
    maxResidual_ = std::max(maxResidual_, residuals_[i]);
  }
  // One knot has no spread: its error is its own residual rather than a division by zero.
  solution_.err_A = knots_.size() > 1 ? sum / static_cast<double>(knots_.size() - 1) : sum;
}

// Fits the current knots_ with the degrees and g already in solution_. The work is done on a copy,
// so a failure leaves the previous solution whole.
bool GlobalFitWindow::solve(bool first) {
  std::vector<double> A, y;
  const int32_t n = records_.record(slot_).PixelCount;
  GlobalFitSolution s = solution_;
  if (!BuildGlobalFitMatrix(knots_, solution_.g, n, s, A, y)) return false;
  std::vector<double> c(static_cast<std::size_t>((s.byX + 1) * (s.byOrder + 1)));
  int16_t status = 0;
  if (first) {
    status = SolveLinearLsq(A, y, c, static_cast<int>(c.size()), static_cast<int>(knots_.size()));
  } else {
    // The term count fits an int16_t, since globalFit limits the degrees to 11 and 15: at most 12
    // * 16 = 192 terms.
    int16_t m = static_cast<int16_t>(c.size());
    int32_t N = static_cast<int32_t>(knots_.size());
    OVERLSQ(A.data(), y.data(), c.data(), &m, &N, &status);
  }
  if (status != 0) return false;
  s.coef = std::move(c);
  solution_ = std::move(s);
  return true;
}

// Checks the form, reads the knots, fits, clips and saves. Returns true once a fit has been made,
// even if the GLB file could not be written, which is only reported. The form fields must be
// filled first, as load does for the two degrees.
bool GlobalFitWindow::globalFit() {
  SpectrumRecord& r = records_.record(slot_);
  if (r.OrderCount <= 1) {
    show("Spectrum has single order. Global fit is not needed.");
    return false;
  }
  const double bx = text::leading_number(Text1), bo = text::leading_number(Text2);
  const double clip = text::leading_number(Text3), iters = text::leading_number(Text4);
  // These tests are written as !(inside) so that NaN is refused as well. Rounding comes afterwards
  // and cannot leave the range, because both limits are whole numbers.
  if (!(bx >= 1 && bx <= 11)) {
    show("Degree ByX must be in range 1-11");
    return false;
  }
  if (!(bo >= 1 && bo <= 15)) {
    show("Degree ByOrder must be in range 1-15");
    return false;
  }
  if (!(clip >= 1.5 && clip <= 5.0)) {
    show("Clip must be in range 1.5-5.0");
    return false;
  }
  byX_ = static_cast<int16_t>(std::nearbyint(bx));
  byOrder_ = static_cast<int16_t>(std::nearbyint(bo));
  clip_ = clip;
  // An iteration count that is missing, below 1 or very large falls back to 1, which means no
  // clipping, and the value used is written back to the form.
  maxIterations_ = iters >= 1 && iters < 1e9 ? static_cast<int32_t>(std::nearbyint(iters)) : 1;
  Text4 = std::to_string(maxIterations_);
  if (knotCount_ == 0) {
    show("Not valid Input file detected");
    Closed = true;
    return false;
  }
  PlotsVisible = true;
  SettingsVisible = false;
  ResultText = listPath() + kFitCrLf;

  knots_ = ReadGlobalFitKnots(listPath());
  std::set<int16_t> covered;
  for (const auto& kn : knots_) covered.insert(kn.order);
  if (covered.size() <= 1) {
    show("Orders=1, no global fit is needed");
    Closed = true;
    return false;
  }
  // Values at N distinct orders fix a polynomial of degree N - 1 at most, so knots in 4 orders
  // allow ByOrder up to 3. The reduced value also reaches the caller through the reference.
  if (byOrder_ > static_cast<int>(covered.size()) - 1) {
    byOrder_ = static_cast<int16_t>(covered.size() - 1);
    show("ByOrder is reduced to " + std::to_string(byOrder_));
    Text2 = std::to_string(byOrder_);
  }
  auto back_to_settings = [&] {
    PlotsVisible = false;
    SettingsVisible = true;
  };
  const auto g = GlobalOrderOffset(knots_, r.PixelCount, byX_, r.OrderCount);
  if (!g) {
    show(g.message());
    back_to_settings();
    return false;
  }
  // Starts from an empty solution so that nothing from an earlier run remains. The degrees and g
  // have to be in place before solve, which reads them from here.
  solution_ = GlobalFitSolution{};
  solution_.byX = byX_;
  solution_.byOrder = byOrder_;
  solution_.clip = clip_;
  solution_.g = g.value();
  if (!solve(true)) {
    show(std::string("OverLSQ1: ERROR") + kFitCrLf + "Try to reduce ByX or ByOr");
    back_to_settings();
    return false;
  }
  calcError();

  int32_t removed = 0;
  if (maxIterations_ >= 2) {
    // Each pass reports the error, removes knots, then fits what is left. It ends when a pass
    // removes nothing or the limit is reached, so a limit of 2 allows the first fit and one refit.
    for (int32_t i = 1;;) {
      ResultText += "Iter=" + std::to_string(i) + kFitCrLf + " Error=" + g15(solution_.err_A) + kFitCrLf;
      bool any = false;
      for (std::size_t q = 0; q < knots_.size();) {
        // The threshold stays fixed during a pass, because err_A changes only in calcError. With
        // an error of 0.03 and a clip of 3, knots more than 0.09 Angstrom off are dropped.
        if (std::fabs(residuals_[q]) > solution_.err_A * clip_) {
          // The last knot takes the place of the removed one, and its residual moves with it to
          // keep the vectors parallel. q is not advanced, so the moved knot is tested next. The
          // order of the knots is lost, which the fit does not depend on.
          knots_[q] = knots_.back();
          residuals_[q] = residuals_.back();
          knots_.pop_back();
          residuals_.pop_back();
          ++removed;
          any = true;
        } else {
          ++q;
        }
      }
      if (!any) break;
      if (++i > maxIterations_) break;
      if (!solve(false)) {
        show("OverLSQ2: ERROR");
        return false;
      }
      calcError();
      ResultText +=
          " Knot(s) removed=" + std::to_string(removed) + "    Knots=" + std::to_string(knots_.size()) + kFitCrLf;
    }
  } else {
    ResultText += std::string("Iter=1") + kFitCrLf + " Error=" + g15(solution_.err_A) + kFitCrLf;
  }
  ResultText +=
      " Knot(s) removed=" + std::to_string(removed) + "    Knots=" + std::to_string(knots_.size()) + kFitCrLf;

  const auto& s = solution_;
  ResultText += "ByX=" + std::to_string(s.byX) + "  ByOr=" + std::to_string(s.byOrder) + kFitCrLf;
  for (double v : {s.mMid, s.mHalf, s.xMid, s.xHalf}) ResultText += g15(v) + kFitCrLf;
  for (double c : s.coef) ResultText += g15(c) + kFitCrLf;
  ResultText += kFitCrLf;
  // writeAndExit takes its solution from this file, so the fit reaches the spectrum only through
  // it.
  if (!write_file_atomically(glbPath(), Glb1Bytes(s))) show("Cannot write " + glbPath());
  selectedOrder_ = 1;
  OrderButtons = true;
  return true;
}

// Returns from the plots to the settings. The knots file is counted again because it may have
// changed on disk in the meantime.
void GlobalFitWindow::okButton() {
  OrderButtons = false;
  countKnots();
  PlotsVisible = false;
  SettingsVisible = true;
  Caption = "Global Fit";
}

// Writes the wavelength scale into the spectrum, then, if Check1 is set, into the selected files
// of the same shape. A single-order spectrum gets a polynomial through the wavelengths it already
// has; one with more orders gets the saved GLB solution. The window closes only after the spectrum
// itself was written, so the early returns leave it open.
void GlobalFitWindow::writeAndExit(const std::vector<std::string>& selected, platform::Progress* progress) {
  SpectrumRecord& r = records_.record(slot_);
  const int32_t n = r.PixelCount;
  if (n < 2 || r.OrderCount < 1) return;
  std::string wat;
  std::string fds;  // the FDS file written with the scale, when the fit makes one
  // Each order is fitted and written over its own pixels (an aperture its file gave a length of its own, IRAF's
  // nw, keeps that length in its entry).
  const auto data_of = [&](int16_t k) {
    const SpectrumRecord::PixelRange d = OrderDataPixels(r, k);
    const int32_t first = std::max(d.first, 1), last = std::min(d.last, n);
    // A range with fewer than two pixels cannot carry a fit, so the whole line is used instead: 5
    // .. 5 becomes 1 .. n.
    return last - first >= 1 ? std::pair{first, last} : std::pair{1, n};
  };
  // The scale's text for apertures of the lengths length_of(k): this file's own, or another file's that takes the
  // same solution (each file keeps its own apertures' lengths, and its entries are the solution along them). With
  // it, the largest miss of those entries against the global solution [Angstrom x 10000], which is reported for
  // each file once the text is in it.
  struct ScaleText {
    std::string text;
    double miss = 0.0;
  };
  std::function<std::optional<ScaleText>(const std::function<int32_t(int16_t)>&)> scale_text;
  const auto report_miss = [&](const std::string& file, double miss) {
    // The miss is in units of 1/10000 Angstrom, so differences up to 0.0001 Angstrom are not
    // mentioned.
    if (miss > 1.0)
      show((file.empty() ? "" : file + ": ") + "Maximal difference between GLB and SINGLEORD is " +
           text::signed_text(miss / 10000.0, text::FloatWidth::Double) + " A");
  };
  double own_miss = 0.0;
  if (r.OrderCount == 1) {
    const auto [first, last] = data_of(1);
    std::vector<double> x(static_cast<std::size_t>(last - first + 1)), y(x.size()), w(static_cast<std::size_t>(n));
    for (int32_t p = first; p <= last; ++p) {
      x[static_cast<std::size_t>(p - first)] = p;
      y[static_cast<std::size_t>(p - first)] = r.Wavelength(p, 1) / 10000.0;
    }
    std::string spec;
    int16_t accepted = 10, fitted_degree = 0;
    std::vector<double> fitted;  // the accepted polynomial at every pixel of the line
    // Tries rising degrees and stops at the first that reproduces each wavelength within 10 units,
    // which is 0.001 Angstrom. A degree that cannot be fitted is skipped, and if none is close
    // enough the last one that was fitted is kept.
    for (int16_t i = 1; i <= 10; ++i) {
      Caption = " Trying Deg=" + std::to_string(i);
      int16_t degree = i;
      if (!FitDispersionPolynomial(x, y, last, w, degree, spec, 1)) continue;
      fitted = w;
      fitted_degree = degree;
      bool within = true;
      for (int32_t p = first; p <= last && within; ++p)
        within = std::fabs(w[static_cast<std::size_t>(p - 1)] * 10000.0 - r.Wavelength(p, 1)) <= 10.0;
      accepted = i;
      if (within) break;
    }
    Caption = "Accepted Deg=" + std::to_string(accepted);
    if (spec.empty()) {
      show("Cannot write the wavelength scale into " + r.FilePath);
      return;
    }
    wat = "wtype=multispec" + spec;
    // Along another length, the same polynomial over that aperture's pixels 1 .. nw.
    scale_text = [last = last, spec = spec, fitted = fitted, fitted_degree = fitted_degree](
                     const std::function<int32_t(int16_t)>& length_of) -> std::optional<ScaleText> {
      const int32_t length = length_of(1);
      if (length == last) return ScaleText{"wtype=multispec" + spec};
      std::vector<double> px(static_cast<std::size_t>(length)), val(px.size()), scratch(px.size());
      for (int32_t p = 1; p <= length; ++p) {
        px[static_cast<std::size_t>(p - 1)] = p;
        val[static_cast<std::size_t>(p - 1)] = fitted[static_cast<std::size_t>(p - 1)];
      }
      int16_t degree = fitted_degree;
      std::string other;
      if (!FitDispersionPolynomial(px, val, length, scratch, degree, other, 1)) return std::nullopt;
      return ScaleText{"wtype=multispec" + other};
    };
  } else {
    const std::string bytes = file_bytes_or_empty(glbPath());
    if (bytes.empty()) {
      show("Make *.GLB at first");
      return;
    }
    const auto s = ParseGlb1(bytes);
    if (!s) {
      show("Incorrect GLB file");
      return;
    }
    auto sg = [](double v) { return text::signed_text(v, text::FloatWidth::Double); };
    show("ByX=" + sg(s->byX) + " ByO=" + sg(s->byOrder) + " e=" + sg(s->err_A) + " c=" + sg(s->clip));
    // One table per order, indexed by k itself, so element 0 stays empty.
    std::vector<std::vector<int32_t>> lams(static_cast<std::size_t>(r.OrderCount) + 1);
    for (int16_t k = 1; k <= r.OrderCount; ++k) {
      Caption = "FDS calculation: Order:" + text::signed_text(static_cast<int64_t>(k));
      std::vector<int32_t>& lam = lams[static_cast<std::size_t>(k)];
      lam.assign(static_cast<std::size_t>(n), 0);
      FillOrderFromGlobalFit(*s, k, n, lam);
      // The record receives the new wavelengths before anything is written, and FdsFileBytes is
      // later handed this same record.
      for (int32_t p = 1; p <= n; ++p) r.Wavelength(p, k) = lam[static_cast<std::size_t>(p - 1)];
    }
    const GlobalFitSolution solution = *s;
    // solution and lams are copied because they end with this branch. What is held by reference,
    // such as r and n, lives until the method returns.
    scale_text = [&, solution, lams](const std::function<int32_t(int16_t)>& length_of) -> std::optional<ScaleText> {
      std::string text = "wtype=multispec";
      double F = 0.0;
      for (int16_t k = 1; k <= r.OrderCount; ++k) {
        const std::vector<int32_t>& lam = lams[static_cast<std::size_t>(k)];
        // The order's entry: the global solution along the order's own pixels 1 .. nw.
        const int32_t length = length_of(k);
        std::vector<double> px(static_cast<std::size_t>(length)), val(px.size());
        for (int32_t p = 1; p <= length; ++p) {
          px[static_cast<std::size_t>(p - 1)] = p;
          val[static_cast<std::size_t>(p - 1)] = lam[static_cast<std::size_t>(p - 1)] / 10000.0;
        }
        // Each entry has its own scaling: pixel 1 maps to -1 and the last pixel to +1, so a length
        // of 2048 gives 1024.5 and 1023.5. The length must be at least 2, or half is zero.
        const double centre = (length + 1) / 2.0, half = (length - 1) / 2.0;
        // For a fixed order the global solution is a polynomial of degree byX in the pixel, so byX
        // + 1 terms can follow it. What difference remains comes from the whole-number wavelengths
        // in lam and from the numerical fit.
        const int terms = solution.byX + 1;
        std::vector<double> c(static_cast<std::size_t>(terms));
        if (FitChebyshevLsq(px, val, terms, c, centre, half, [&](std::string_view t) { show(std::string(t)); }) != 0)
          return std::nullopt;
        std::vector<double> single(static_cast<std::size_t>(length)), T;
        for (int32_t p = 1; p <= length; ++p) {
          chebyshev((p - centre) / half, solution.byX, T);
          double sum = 0.0;
          for (int q = 0; q < terms; ++q) sum += c[static_cast<std::size_t>(q)] * T[static_cast<std::size_t>(q)];
          single[static_cast<std::size_t>(p - 1)] = sum;
          // F keeps the largest miss over all orders, in units of 1/10000 Angstrom to suit
          // report_miss.
          F = std::max(F, std::fabs(sum - val[static_cast<std::size_t>(p - 1)]) * 10000.0);
        }
        // The beam is the echelle order the fit gave the line (an echelle file's apertures and beams, where it
        // has them, replace these when the scale is written).
        fits::ChebyshevEntry entry(fits::ApertureLength::OfData(length));
        entry.spec = k;
        entry.aperture = std::to_string(k);
        entry.beam = std::to_string(solution.g - k + 1);
        entry.low = g15(10.05 + 10.0 * k);
        entry.high = g15(20.05 + 10.0 * k);
        entry.w1 = single[0];
        // The mean step per pixel between the first and last fitted wavelengths; the true step
        // varies along the order.
        entry.dw = (single[static_cast<std::size_t>(length - 1)] - single[0]) / (length - 1);
        entry.coefficients = c;
        text += fits::MultispecChebyshevEntry(entry);
      }
      return ScaleText{text, F};
    };
    // Only the end of the range counts as the length, since an entry starts at pixel 1 even where
    // the order's data begin later.
    const std::optional<ScaleText> own = scale_text([&](int16_t k) { return data_of(k).second; });
    if (!own) return;
    wat = own->text;
    own_miss = own->miss;
    fds = beside(r.FilePath, "fds");
  }
  // The fixed cards and the entries go into the file in one replacement, so that a kill or a full disk leaves it
  // with its old scale or the whole new one; with the FDS file beside it, the two files are one change of the pair
  // (a spectrum that names that FDS file would otherwise read the new wavelengths under its old header).
  int16_t order_count = r.OrderCount;
  const fits::MessageSink say = [&](std::string_view t) { show(std::string(t)); };
  bool written = false;
  // Under the spectrum's pair, from before its header (and the old FDS bytes) are read to the last rename; the
  // fit is of the window's spectrum, so it goes back only over the version the window read.
  const PairRewrite held(WriteBackVersion(r),
                         fds.empty() ? fds_name_for(r.FilePath) : std::filesystem::path(fds));
  if (!held) {
    show(held.problem());
  } else if (fds.empty()) {
    written = fits::WriteMultispecScale(held, r.FilePath, r.HeaderBytes, r.PixelCount, order_count, wat, say);
  } else {
    // The writer gets local copies, and the record takes them over only after both files are in
    // place. Otherwise a failed replacement would leave the record describing a header that is not
    // on disk.
    int32_t header_bytes = r.HeaderBytes, pixels = r.PixelCount;
    const Result pair = replace_spectrum_and_fds(
        held, FdsFileBytes(fds, r), [&](const std::filesystem::path& pending) {
          return edit_copy_atomically(r.FilePath, pending, [&](const std::filesystem::path& copy) {
            return fits::WriteMultispecScale(held, copy, header_bytes, pixels, order_count, wat, say)
                       ? Result::success()
                       : Result::failure("");
          });
        });
    written = pair.ok();
    if (written) {
      r.HeaderBytes = header_bytes;
      r.PixelCount = pixels;
    } else if (!pair.message().empty()) {
      show(pair.message());
    }
  }
  if (!written) {
    show("Cannot write the wavelength scale into " + r.FilePath);
    return;
  }
  report_miss("", own_miss);
  if (Check1) {
    const std::string folder = folder_of(r.FilePath);
    int done = 0;
    if (progress) progress->begin("");
    for (const auto& name : selected) {
      // Counted before the skips below, so the progress still reaches 100 when files are passed
      // over.
      ++done;
      const std::string path = join_path(folder, name);
      if (progress) progress->report(static_cast<int>(100.0 * done / std::max<std::size_t>(selected.size(), 1)));
      // The spectrum itself was written above.
      if (path == r.FilePath) continue;
      // Held from before the header is looked at to the file's replacement.
      const PairRewrite other(path);
      if (!other) {
        show(other.problem());
        continue;
      }
      int32_t header = 0, naxis2 = 0, naxis1 = 0;
      std::string object;
      int16_t verdict = 0;
      Check100File(path, header, object, naxis2, naxis1, verdict);
      // The wavelength tables were made for r.OrderCount orders of n pixels, so a file of another
      // shape cannot take them and is passed over silently.
      if (verdict != -1 || naxis2 != r.OrderCount || naxis1 != n) continue;
      Caption = " Updating FITS header " + path;
      // The solution along that file's own apertures: the lengths its scale gives them (its whole lines without).
      const fits::HeaderCards cards = fits::read_header(path);
      const FitsScaleCards scale = ReadFitsScaleCards(cards);
      std::vector<int32_t> scratch(static_cast<std::size_t>(n));
      const auto length_of = [&](int16_t k) {
        int16_t function_order = 0;
        const DataPixelRange d = DataPixels(FitsOrderWavelengths(scratch, scale, n, k, 0, function_order), n);
        // A length below 2 would make the scaling in scale_text divide by zero, so the whole line
        // is taken.
        return d.last >= 2 ? d.last : n;
      };
      const std::optional<ScaleText> text = scale_text(length_of);
      int32_t pixels = 0;
      int16_t orders = 0;
      // A failure here concerns this file alone: it is reported and the loop goes on to the next.
      if (!text || !fits::WriteMultispecScale(other, path, header, pixels, orders, text->text, say))
        show("Cannot update " + path);
      else
        report_miss(path, text->miss);
    }
    if (progress) progress->end();
  }
  Closed = true;
}

// Draws the residuals of the current fit against pixel, order or wavelength, with lines at zero,
// at plus and minus the error, and at the clipping limits.
void DrawGlobalFitPlot(const GlobalFitWindow& w, GlobalFitPlot plot, int16_t orderCount, platform::Canvas& canvas) {
  const auto& knots = w.knots();
  const auto& res = w.residuals();
  const auto& s = w.solution();
  // globalFit loads new knots before calcError renews the residuals, so the two can differ in
  // length if a fit fails in between. Nothing is drawn then, which keeps res[i] within range.
  if (knots.empty() || res.size() != knots.size()) return;
  double left = -1.05, right = 1.05, radius = 0.0042, selectedRadius = 0.0;
  // Avoids a zero width, and so zero margins and radius, when there is one order.
  const double span = orderCount - 1 > 0 ? orderCount - 1 : 1;
  if (plot == GlobalFitPlot::ByOrder) {
    left = 1 - 0.02 * span;
    right = orderCount + 0.02 * span;
    radius = span / 500.0;
    selectedRadius = orderCount / 500.0;
  } else if (plot == GlobalFitPlot::ByWavelength) {
    left = 1e300;
    right = -1e300;
    for (const auto& k : knots) {
      left = std::min(left, k.lambda_A);
      right = std::max(right, k.lambda_A);
    }
    // Knots that share one wavelength would give a scale of zero width.
    if (!(right > left)) right = left + 1.0;
    radius = selectedRadius = (right - left) / 500.0;
  }
  double top = w.minResidual(), bottom = w.maxResidual();
  // Equal extremes, as with a single knot, would give a scale of zero height, so it is opened by a
  // millionth on each side.
  if (!(bottom > top)) {
    top -= 1e-6;
    bottom += 1e-6;
  }
  auto colour = [](int i) { return *platform::standard_colour(i); };
  canvas.clear();
  canvas.set_scale(left, top, right, bottom);
  canvas.set_line_style(platform::LineStyle::Solid);
  canvas.box(left, top, right, bottom, colour(7));
  canvas.line(left, 0.0, right, 0.0, colour(7));
  canvas.set_line_style(platform::LineStyle::Dot);
  canvas.line(left, s.err_A, right, s.err_A, colour(7));
  canvas.line(left, -s.err_A, right, -s.err_A, colour(7));
  canvas.set_line_style(platform::LineStyle::DashDot);
  canvas.line(left, s.err_A * s.clip, right, s.err_A * s.clip, colour(7));
  canvas.line(left, -s.err_A * s.clip, right, -s.err_A * s.clip, colour(7));
  canvas.set_line_style(platform::LineStyle::Solid);
  auto x_of = [&](std::size_t i) {
    // Drawn in the scaled coordinate, where the line's ends are -1 and +1, which is why the
    // default frame runs from -1.05 to 1.05.
    if (plot == GlobalFitPlot::ByPixel) return (knots[i].x_px - s.xMid) / s.xHalf;
    if (plot == GlobalFitPlot::ByOrder) return static_cast<double>(knots[i].order);
    return knots[i].lambda_A;
  };
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if (knots[i].order == w.selectedOrder()) continue;
    canvas.circle(x_of(i), res[i], radius, colour(15));
  }
  // The selected order is drawn in a second pass so that its circles lie on top of the others.
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if (knots[i].order != w.selectedOrder()) continue;
    if (plot == GlobalFitPlot::ByPixel) {
      // Sixteen rings with radii from 0.0021 to 0.0084 make a thick marker. selectedRadius stays 0
      // for this plot and is not used here.
      for (int q = 0; q <= 15; ++q) canvas.circle(x_of(i), res[i], 0.0021 + 0.00042 * q, colour(14));
    } else {
      canvas.circle(x_of(i), res[i], selectedRadius, colour(14));
    }
  }
}

std::string GlobalFitPlotCaption(const GlobalFitWindow& w, GlobalFitPlot plot, double x, double y) {
  const auto& s = w.solution();
  switch (plot) {
    case GlobalFitPlot::ByPixel:
      // Turns the scaled coordinate back into a pixel, the reverse of x_of in DrawGlobalFitPlot:
      // with n = 2048, x = 0 shows as 1024.5.
      return "By Pixel Position (X=" + g15(s.xMid + x * s.xHalf) + " Y=" + g15(y) + ")";
    case GlobalFitPlot::ByOrder:
      // The cursor can stand between two orders, so its position is rounded to the nearest whole
      // one.
      return "Order =" + g15(std::nearbyint(x)) + " Y=" + g15(y) + ")";
    case GlobalFitPlot::ByWavelength:
      break;
  }
  return "Wavelength (X=" + g15(x) + " Y=" + g15(y) + ")";
}

}  // namespace telk::specbench
