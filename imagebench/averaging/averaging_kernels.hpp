// The numerical kernels of the averaging windows: the pair kernels that clean two spectra of one object against
// each other (FITS floats in the current and the 2022 window, .200/.100 integers), the many-file average `Am00`
// and the running medians they use.
//
// One order of every file is held in memory at a time. Every result and cleaned copy is built in a temporary file
// beside its target and renamed over it only when complete (spectrum_rows.hpp), so a failed or refused call never
// leaves a half-written file and never deletes an existing one. A result or cleaned copy whose path is one of the
// call's inputs is refused, so that an input is never lost.
//
// Kernel inputs must be what the extraction writes: FITS spectra with BITPIX -32, BSCALE 1 and BZERO 0 (the
// rows are moved raw), with all the rows their header announces present in the file; .200 and .100 spectra with
// their rows present. Other inputs are refused with a log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/averaging/averaging_settings.hpp"
#include "imagebench/averaging/spectrum_rows.hpp"

namespace telk::imagebench {
class FitsModule;
}

namespace telk::imagebench::averaging {

// Drawing of the kernels into the window's two plot panels (0 = upper, 1 = lower). Colours are numbers of the
// standard 16-colour palette; x runs over pixels 1..n.
class PlotSink {
 public:
  virtual ~PlotSink() = default;
  // Clears a panel and sets its scale: x from left to right, y from top (upper edge) to bottom.
  virtual void clear(int panel, double left, double top, double right, double bottom) = 0;
  // A polyline through (i, y[i - 1]), i = 1..n.
  virtual void polyline(int panel, int colour, std::span<const double> y) = 0;
  // Points at (i, y[i - 1]).
  virtual void points(int panel, int colour, std::span<const double> y) = 0;
  virtual void circle(int panel, int colour, double x, double y, double radius_px) = 0;
  virtual void line(int panel, int colour, double x0, double y0, double x1, double y1) = 0;
};

// What the kernels need of their window: the log, message boxes, progress bars, the caption, the plot panels
// and a chance to keep the window alive.
class AveragingHost {
 public:
  virtual ~AveragingHost() = default;
  // Appends text to the log (callers pass whole lines ending in CR LF).
  virtual void append_log(std::string_view text) = 0;
  virtual void message(const std::string& text) = 0;
  virtual void yield() {}
  // bar 1 or 2
  virtual void progress(int /*bar*/, int /*maximum*/, int /*value*/, bool /*visible*/) {}
  virtual void set_caption(const std::string& /*caption*/) {}
  // nullptr while "Plot processing" is unticked.
  virtual PlotSink* plot() { return nullptr; }
};

// The options a kernel call reads from its window.
struct KernelOptions {
  AveragingVariant variant = AveragingVariant::Current;
  std::int16_t ave_coe = 1;  // 1 add, 2 average
  bool keep_cleaned = false;
  bool three_sigma_clean = false;
  bool quick = false;
  double median_window_thar = 31;
  double n_sigma_thar = 10;
  bool clean_by_cut = false;  // 2022 window: true Cut, false Replace
  bool odd_even_mode = false;
  std::int16_t odd_offset = 0;   // the number before "+" of the list's ODD+EVEN parameter
  std::int16_t even_offset = 0;  // the number after it
  int run_number = 0;            // the group's number, shown in the caption
};

// The kind of a spectrum file by its name: "...200" a .200 file, "...100" a .100 file, anything else FITS.
SpectrumKind KindOfSpectrumFile(const std::string& path);

// The header of one spectrum file as the kernels use it.
struct SpectrumFileInfo {
  std::filesystem::path path;
  SpectrumKind kind = SpectrumKind::Fits;
  bool readable = false;        // ReadFitsHeaderInfo succeeded
  std::int32_t header_length = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
  std::int16_t bitpix = 0;
  double bscale = 1, bzero = 0;
  float exposure_s = 0;
  std::string date_text, time_text;
  double mjd_obs = 0;
  std::string header;           // the first header_length bytes
};

SpectrumFileInfo ReadSpectrumFileInfo(FitsModule& fits, const std::filesystem::path& path);

// Why an input cannot go into a kernel (empty when it can): wrong BITPIX or scaling, sizes out of range, rows
// missing from the file.
std::string KernelInputProblem(const SpectrumFileInfo& info);

enum class KernelStatus { Done, Skipped, Failed };

struct PairOutcome {
  KernelStatus status = KernelStatus::Failed;
  bool exchanged = false;  // the two inputs were exchanged (the second had fewer orders)
  // 2022 window with "Keep cleaned files": the copy of each input in the sub-folder "Orig" was made and has the
  // input's size.
  bool original_kept[2] = {false, false};
};

// AddRmvv_R4 (current window) and AddRmvv_R4 (2022 window, options.variant) - the FITS pair kernels
// Given:    a1, a2   the inputs; exchanged in the caller's variables when a2 has fewer orders
//           a3       the output; a4 the second output or "NONE" for one output
//           SSd      median window; SigCoe the clip factor
// One output: the combination (sum for AveCoe 1, mean for 2) of the two cleaned spectra with a2's header,
// EXPTIME the sum and the mid-exposure keywords of the pair. Two outputs: the cleaned a1 to a3 with a1's header,
// the cleaned a2 to a4 with a2's header, not combined. Outside the odd-plus-even mode (which resamples a1 onto a2's
// wavelengths) an order's pixels are paired as they are only when the two grids agree (CompareGrids); an order
// whose grids differ is resampled onto a2's wavelengths like that mode's orders, with a WARNING in the log naming
// both files, the order and where they lie apart; with two outputs (each keeping its own input's header) such a
// pair is skipped with that text as its ERROR.
PairOutcome AddRmvv_R4(AveragingHost& host, FitsModule& fits, const KernelOptions& options, std::string& a1,
                       std::string& a2, const std::string& a3, const std::string& a4, double SSd, double SigCoe);

// AddRmvv - the pair kernel for .200 and .100 spectra (integers; no keyword is set).
PairOutcome AddRmvv(AveragingHost& host, FitsModule& fits, const KernelOptions& options, const std::string& a1,
                    const std::string& a2, const std::string& a3, const std::string& a4, double SSd,
                    double SigCoe);

// Am00 - the many-file average of a group into `FileSave`
// Returns:  retCode 1 on success; 0 (with a message box or a log line, nothing written) when a header cannot be
//           read, sizes differ, an input cannot go into a kernel, an order of a FITS input lies on another
//           wavelength grid than the first input's (outside the odd-plus-even mode; the log names both) or the
//           result would replace an input.
std::int16_t Am00(AveragingHost& host, FitsModule& fits, const KernelOptions& options,
                  const std::vector<std::string>& FileNameS, const std::string& FileSave);

// Median - running median of 32-bit integers (window below 3 raised to 3, even made odd; changed in `ss`)
// Positions h+1..n-h take the median of their window, the ends repeat the nearest one (h = ss \ 2). A row shorter
// than the window is copied unchanged.
void Median(std::span<const std::int32_t> in, std::span<std::int32_t> out, int& ss);
// Sort - the gap-halving exchange sort of the integer median, ascending.
void Sort(std::span<std::int32_t> b);

// MedianR - running median of 64-bit floats of the 2022 window (even ss raised by 1, no lower bound; the sort is
// Qsort1D). A vector shorter than the window is copied unchanged.
void MedianR(std::span<const double> in, std::span<double> out, int& ss);
// Qsort1D - ascending quicksort with the middle element's value as pivot.
void Qsort1D(std::span<double> v);

// The window of the pair kernels: SSd rounded (halves to even), at least 3, made odd.
int PairKernelWindow(double SSd);

}  // namespace telk::imagebench::averaging
