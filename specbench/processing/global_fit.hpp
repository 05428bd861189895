// Global dispersion fit of an echelle spectrum: m * lambda(x, m) as one two-dimensional Chebyshev series in the
// absolute order number m and the pixel x, fitted to the dispersion marks of all orders, stored in the GLB1 file and
// turned into every order's wavelengths, the FDS file and the multispec WCS of the FITS header.
//
// Model: m lambda = sum over j = 0..ByOrder, k = 0..ByX of c(j (ByX + 1) + k + 1) T_j(mt) T_k(xt), with
//   mt = (m - mMid) / mHalf over the knots' m, xt = (x - xMid) / xHalf, xMid = (n + 1) / 2, xHalf = (n - 1) / 2,
//   and m = g - k + 1 for spectrum order k (g: the absolute order of spectrum order 1).
//
// GLB1 file (little-endian): "GLB1", Err (f64, A), clipping factor (f64), ByOrder (i16), ByX (i16), mMid, mHalf,
//   xMid, xHalf (f64), g (i32), then the (ByX + 1)(ByOrder + 1) coefficients (f64): 60 + 8 (ByX + 1)(ByOrder + 1)
//   bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// One line of the marks list file: spectrum order, pixel position and laboratory wavelength [A].
struct GlobalFitKnot {
  int16_t order = 0;
  double x_px = 0.0;
  double lambda_A = 0.0;
};

struct GlobalFitSolution {
  double err_A = 0.0;      // mean absolute residual of the accepted fit
  double clip = 0.0;       // clipping factor
  int16_t byOrder = 0, byX = 0;
  double mMid = 0.0, mHalf = 0.0, xMid = 0.0, xHalf = 0.0;
  int32_t g = 0;           // absolute order of spectrum order 1
  std::vector<double> coef;  // (byX + 1)(byOrder + 1), j (order) outer, k (pixel) inner
};

// The marks list file: `order,"x","lambda"` per line (LF or CR LF); lines without three numbers are skipped.
std::vector<GlobalFitKnot> ReadGlobalFitKnots(const std::filesystem::path& path);

// The GLB1 bytes of a solution, and a solution read back. ParseGlb1 refuses (nullopt) a text not beginning with
// "GLB1", degrees outside 1..11 / 1..99, a length other than the degrees require, a half range of 0, g below 1 or
// a value that is not finite.
std::string Glb1Bytes(const GlobalFitSolution& s);
std::optional<GlobalFitSolution> ParseGlb1(const std::string& bytes);

// EvaluateGlobalFit - wavelength [A] of spectrum order k at normalised pixel xt (mt the order's normalised m):
// the series divided by g - k + 1.
double EvaluateGlobalFit(std::span<const double> coef, double mt, int32_t k, double xt, int byOrder, int byX,
                         int32_t g);

// FillOrderFromGlobalFit - the wavelengths of spectrum order k at pixels 1..n, each round(lambda 10000) (halves
// to even), into out[0..n-1]; 0 where that is not a 32-bit integer (a solution of a damaged file).
void FillOrderFromGlobalFit(const GlobalFitSolution& s, int32_t k, int32_t n, std::span<int32_t> out);

// BuildGlobalFitMatrix - the design matrix (term t = j (byX + 1) + k + 1 in row t: A[(t - 1) N + i]) and targets
// m lambda of the knots for offset g over n pixels; fills the normalisation of `s` (mMid, mHalf, xMid, xHalf).
// Returns false when the knots' m do not span a range (mHalf 0) or n < 2.
bool BuildGlobalFitMatrix(std::span<const GlobalFitKnot> knots, int32_t g, int32_t n, GlobalFitSolution& s,
                          std::vector<double>& A, std::vector<double>& y);

// GlobalOrderOffset - g from the first two orders (ascending) holding more than one knot: each is fitted with
// degree byX into scratch arrays (the spectrum's wavelengths stay), lambda_c its wavelength at pixel n / 2 in units
// of 0.0001 A; M = round((k2 - k1) / (lc1 / lc2 - 1)), g = |M| + k1 - 1, at least orderCount + 1.
// Returns:  failure with the message to show when there are not two such orders, an order fit is singular, or
//           the two central wavelengths are equal.
ResultOf<int32_t> GlobalOrderOffset(std::span<const GlobalFitKnot> knots, int32_t n, int16_t byX,
                                    int16_t orderCount);

// Logic of the global fit window (Form1lsq): settings view, fit with clipping and report, order selection of the
// residual plots, Write && Exit.
class GlobalFitWindow {
 public:
  // byX, byOrder: the program's global degrees (read at load, updated by a fit).
  GlobalFitWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, int16_t& byX,
                  int16_t& byOrder);

  // Load: reads the GLB1 file's head into Label4, sets Text1/Text2, fills the file list, counts the knots.
  void load();
  // "Global Fit ": returns true when a solution was made and stored.
  bool globalFit();
  // "Write && Exit": with `selected` the files chosen in the list (names in the spectrum's folder). Once a file's
  // entries are written, the largest difference between them and the global solution is shown when it exceeds
  // 0.0001 A, for the window's spectrum as "Maximal difference between GLB and SINGLEORD is ... A", for another file
  // after its path and ": ".
  void writeAndExit(const std::vector<std::string>& selected, platform::Progress* progress = nullptr);
  // An order button (1..OrderCount) selects that order in the plots; ok returns to the settings view.
  void selectOrder(int16_t order) { selectedOrder_ = order; }
  void okButton();

  // Controls, as the widget shows them.
  std::string Text1, Text2, Text3 = "3", Text4 = "2", Text5 = "*.fits", Label4, ResultText, Caption = "Global  Fit";
  bool Check1 = false;
  std::vector<std::string> FileList;  // sorted names of the spectrum's folder matching Text5
  bool PlotsVisible = false, SettingsVisible = true, OrderButtons = false, Closed = false;

  // State of the last fit.
  const std::vector<GlobalFitKnot>& knots() const { return knots_; }
  const std::vector<double>& residuals() const { return residuals_; }  // fitted - laboratory, per knot [A]
  const GlobalFitSolution& solution() const { return solution_; }
  int32_t knotCount() const { return knotCount_; }
  int16_t selectedOrder() const { return selectedOrder_; }
  double minResidual() const { return minResidual_; }
  double maxResidual() const { return maxResidual_; }
  int32_t maxIterations() const { return maxIterations_; }
  std::string glbPath() const;
  std::string listPath() const;

 private:
  bool solve(bool first);
  void calcError();
  void show(const std::string& text);
  void countKnots();

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  int16_t& byX_;
  int16_t& byOrder_;
  double clip_ = 3.0;
  int32_t maxIterations_ = 2;
  int32_t knotCount_ = 0;
  std::vector<GlobalFitKnot> knots_;
  std::vector<double> residuals_;
  GlobalFitSolution solution_;
  int16_t selectedOrder_ = 1;
  double minResidual_ = 0.0, maxResidual_ = 0.0;
};

// The three residual plots of the window: against x~ of the knots (Picture1), against the order number (form3lsq),
// against the wavelength (Form4lsq). Residuals run from the smallest (top) to the largest (bottom); a grey frame, the
// zero line, dotted +-Err and dash-dot +-Err x factor; every knot a white circle, the selected order's in yellow.
enum class GlobalFitPlot { ByPixel, ByOrder, ByWavelength };
void DrawGlobalFitPlot(const GlobalFitWindow& w, GlobalFitPlot plot, int16_t orderCount, platform::Canvas& canvas);
// The caption of a plot while the mouse is at (x, y) in its scale.
std::string GlobalFitPlotCaption(const GlobalFitWindow& w, GlobalFitPlot plot, double x, double y);

}  // namespace telk::specbench
