// The automatic continuum of all orders of an echelle spectrum (telk20t's window " Automatic continuum
// normalization", frmContAuto), without widgets.
//
// A run median-filters every order, builds a first continuum from window-wise upper envelopes, raises it across
// neighbouring orders and with polynomial fits, optionally refines it in six fixed wavelength ranges, then stores
// the normalised flux x 10000 in the spectrum, flags every order as divided and writes the continuum as marks into
// the spectrum's continuum marks file. The numbers come from the numerical library's row filters (MEDIANFILTER,
// SMOO, SIGMAP, SMOO2) and its polynomial fit (LCD). The procedure is tuned on spectra of more than 65 orders
// whose wavelengths grow with the order index.
//
// Not to be confused with AutoContinuumWindow (auto_continuum_window.hpp), the poly-line normalisation of one
// order ("Continuum Normalization by a PolyLine").
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

// TraceUpperEnvelope - the upper envelope of one order, traced window by window
// Given:    s      the source row (pixels 1..N at index 0..N-1)
//           sm     its smoothed row, sigma its local noise (same length)
//           width, step   window width W and step T (pixels)
// Returns:  the envelope E: in each window of W pixels the highest point p (a point standing sigma(p) or more
//           above the smoothed row is replaced by the mean of its neighbours and the window searched again, up to
//           9 times) is lowered by 2 sigma(p) and joined by a straight line to the window's anchor; the last
//           window ends the trace, E(1..f) and E(p+1..N) taking the values at the first and last points found.
//           At most 1000 windows; E(N-9..N) start from S(N-10) and E(1) from the mean of S(1..10). A row of fewer
//           than 11 points, W < 1 or T < 1 comes back unchanged.
std::vector<double> TraceUpperEnvelope(std::span<const double> s, std::span<const double> sm,
                                       std::span<const double> sigma, int32_t width, int32_t step);

// The settings of a run as the window's boxes give them, corrected.
struct EchelleContinuumSettings {
  int32_t median_radius = 15;    // at least 11
  int32_t along_radius = 1;      // smoothing along the order in the first attempt, at least 1
  int32_t envelope_width = 600;  // at least 100
  int32_t envelope_step = 200;   // at least 50
  int32_t power = 2;             // polynomial degree, at least 2
  int32_t x1 = 500, x2 = 3500;   // fitted pixels: x1 at least 1, x2 at most N
  bool improve = true;           // "Do improvement": the refinement in the six wavelength ranges
};

// The refinement ranges in Angstrom, in the order they are worked.
inline constexpr std::array<std::array<double, 2>, 6> kRefinementRanges{
    {{4180, 4290}, {4400, 4760}, {4960, 6370}, {6662, 6695}, {7040, 7550}, {7830, 8150}}};

// What a refinement range reached: its first and last order, or first = 0 when no order holds a wavelength of
// at least its start (the range is skipped). An order that a former range refined is not divided again.
struct RefinedRange {
  int32_t first = 0, last = 0;
};

// The work of one run: every stage's matrix (pixel, order), for the window and for tests.
struct EchelleContinuumStages {
  Matrix<double> median;      // Med
  Matrix<double> first;       // Cont after the first attempt
  Matrix<double> across;      // Cont after the smoothing across orders
  Matrix<double> second;      // Cont after the second attempt
  Matrix<double> ratio;       // Q = Med / Cont
  Matrix<double> normalized;  // Nrm after the second attempt and the refinement
  Matrix<double> final_continuum;  // Cfin
  Matrix<float> flux;         // the normalised flux stored: rounded 10000 x Nrm, at least 1
  std::array<RefinedRange, 6> ranges{};
};

// ComputeEchelleContinuum - a whole run on a spectrum of M orders of N pixels
// Given:    flux         (pixel, order), the spectrum after any flat-fielding
//           wavelengths  (pixel, order) in units of 0.0001 Angstrom
//           settings     as corrected by CorrectEchelleContinuumBoxes
//           log          receives the run's log texts in order (line breaks as "\n")
// Returns:  the stages; Cfin = flux x 10000 / the stored flux.
// Note: the smoothing across orders is laid out for more than 65 orders (SMOO2); fewer orders get its plain
// three-order mean. A fit range holding fewer pixels than the degree + 1 leaves the continuum as the envelopes
// made it.
EchelleContinuumStages ComputeEchelleContinuum(const Matrix<float>& flux, const Matrix<int32_t>& wavelengths,
                                               const EchelleContinuumSettings& settings,
                                               const std::function<void(const std::string&)>& log);

// Mark positions of one order: x = 10, 10 + s, 10 + 2s, ... while x <= N - 10, s = e rounded (halves to even),
// e = (N - 20) / nM as a 32-bit float; while e < 3 the count nM is halved (integer halving, not below 1).
// `count` is the box's value, at least 3.
std::vector<int32_t> ContinuumMarkPositions(int32_t pixel_count, int32_t count);

// The window frmContAuto on one spectrum window.
class EchelleContinuumWindow {
 public:
  // Load on the window of `slot`: the boxes take their defaults, "Marks" of section [AutoContinuum] of `ini`
  // replaces the marks count when stored.
  EchelleContinuumWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, std::filesystem::path ini);

  static constexpr const char* kCaption = " Automatic continuum normalization";
  static constexpr const char* kWarning =
      "WARNING !\nThe procedure is tested for BOES spectra only. \nBefore starting, make sure that: \nall broad strong "
      "emission lines as well as very noise \nedges of blue spectral orders are eliminated.";

  // The boxes (TextMedianFilter1, TextVerticalSmooth, TextExtremWidth, TextExtremStep, TextLSQpower, TextLSQx1,
  // TextLSQx2, TextContMarks), corrected by a run.
  std::string median = "15", along = "1", width = "600", step = "200", power = "2", x1 = "500", x2 = "3500",
              marks = "30";
  bool flat_fielded = true;     // CheckFF "Is done already..."
  bool max_whole = true;        // OptionMAXwhole (else OptionMAXeachorder); enabled while !flat_fielded
  bool improve = true;          // CheckDoImprovement
  bool save_continuum = true;   // CheckSaveContinuum; enables skip_existing
  bool skip_existing = true;    // CheckSkipExisting "Skip orders with existing marks"

  // The log (Text1): the warning at load, then every log text of a run appended.
  const std::string& log() const { return log_; }
  // Which buttons show: Start, Advanced, Cancel (its caption "Cancel", "Close" after a run).
  bool start_visible() const { return start_visible_; }
  bool advanced_visible() const { return advanced_visible_; }
  bool cancel_visible() const { return cancel_visible_; }
  const char* cancel_caption() const { return ran_ ? "Close" : "Cancel"; }
  bool ran() const { return ran_; }

  // CorrectBoxes - the settings as a run takes them: each box read as a number rounded (halves to even), a value
  // below its minimum replaced by it and x2 above N by N; the boxes then show what is used.
  EchelleContinuumSettings correct_boxes();

  // "Start": the run on the spectrum. `yield` runs after each order and pass (the log repainted). False when the
  // flat-fielding was refused, the orders hold no more pixels than twice the largest filter radius (the
  // median's, the smoothing's along the order, 141), or an order holds NaN pixels ("Order <o>: <k> of the <N>
  // pixels 1..<N> are NaN: the automatic continuum needs a value in every pixel. Nothing is changed."): the
  // buttons are shown again, the spectrum is unchanged.
  bool start(const std::function<void()>& yield = {});
  // The stages of the last run.
  const EchelleContinuumStages& stages() const { return stages_; }

 private:
  bool flat_field();
  bool save_marks(const Matrix<double>& cfin);  // false after a failed write (said)
  void append(const std::string& text);

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  std::string log_ = kWarning;
  bool start_visible_ = true, advanced_visible_ = false, cancel_visible_ = true, ran_ = false;
  std::function<void()> yield_;
  EchelleContinuumStages stages_;
};

// The menu command "Continuum - auto" of a spectrum window: a missing or empty continuum marks file is first
// rebuilt from its old marks file; `show` runs the window modally with `modal_busy` (the program's
// ModalBusyFlag) set around it.
void RunEchelleContinuumCommand(SpectrumSlots& records, int16_t slot, bool& modal_busy,
                                const std::function<void()>& show);

// The spectrum's continuum marks file, made ready as a run needs it: a missing or empty one is deleted and
// rebuilt from its old marks file when that exists.
std::string PrepareContinuumMarksFile(SpectrumSlots& records, int16_t slot);

}  // namespace telk::specbench
