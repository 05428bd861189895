// The files of a chunk cross-correlation run: CCF tables, per-exposure reports, the group summary, the
// heliocentric list, the nightly means and the pictures, all in the results folder
// <folder of the reference spectrum>/rez_vs_<reference stem>. Text files end their lines with CR LF and are written
// whole (temporary file renamed into place); pictures are JPEG of quality 70.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/ccf_engine.hpp"
#include "specbench/velocity/chunk_run.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

class ChunkRun;

// Column titles of the group summary and of the window's report box.
inline constexpr const char* kChunkSummaryTitle =
    "     HJD2450000+  HelioCorr   CleanRvSp     err    CleanRvThar    err    CleanRv  CleanHelioRv   err       "
    "ObjName  Exptime fName";
inline constexpr const char* kChunkReportBoxTitle =
    "   N HJD2450000+  HelioCorr  CleanRvSp     err    CleanRvThar    err     CleanRv  CleanHelioRv   err        "
    "ObjName Exptime fName";

// The CCF table of one chunk: "# WII <file>_<v>+/-<err> Fit", then Lag, Ccf and FittedCurve of every point in
// 14-column print zones. A fit that is not valid reads "# WII <file>_no valid fit Fit".
std::string ChunkCcfTableText(const std::string& file_name, const CcfResult& result);

// Its file name: <stem>_<jjj>_<lambda1>_<lambda2>.tab (wavelengths in general format).
std::string ChunkCcfTableName(const std::string& stem, int32_t chunk, double lambda1, double lambda2);

// One report line of a chunk: number (right-aligned in 3), shift (13), error, `gap` blanks, order ("000"),
// first and last pixel (7 each) and the centre wavelength ("0.000", 9). A chunk without a valid fit shows
// "no valid fit" in place of its shift and error.
std::string ChunkReportLine(int32_t number, const ChunkShift& chunk, int gap);

// The statistics block of the spectrum report (ends with an empty line).
std::string ChunkStatisticsBlock(const ChunkStatistics& s);
// The ThAr block of the ThAr report (ends with an empty line).
std::string ThArStatisticsBlock(const ChunkStatistics& s);

// The whole spectrum report (<stem>.txt) and ThAr report (<stem>-ThAr.txt) of one pair.
std::string SpectrumReportText(const PairResult& pair);
std::string ThArReportText(const PairResult& pair);

// One summary row of a measured pair (row r): the group summary's and the report box's line.
std::string ChunkSummaryRow(int32_t row, const PairResult& pair);

// The group summary, the heliocentric list and the nightly means. Pairs without clean chunks in the spectrum or
// the ThAr exposure show "---" in place of their clean velocities and are left out of the means.
std::string GroupSummaryText(const std::vector<PairResult>& pairs, const std::string& mask_path,
                             const std::string& thar_mask_path);
std::string HelioListText(const std::vector<PairResult>& pairs);
std::string NightlyMeansText(const std::vector<PairResult>& pairs);

// PlotScatter - column `column` of the velocity table (error: column + 1) against column 15 of every pair, with
// the title; returns DayOffset (the whole part of the least HJD). The canvas keeps its size.
double PlotScatter(platform::Canvas& target, const std::vector<PairResult>& pairs, int column,
                   const std::string& title);

// The seven scatter-plot columns, titles and file name ends.
struct ScatterPlotKind {
  int column;
  const char* title;
  const char* file_end;
  const char* option;
};
extern const ScatterPlotKind kScatterPlots[7];

// A chunk plot store: a temporary little-endian file of a run with "Plot Chunks" (Sp.dummy, Th.dummy, SpCCF.dummy,
// ThCCF.dummy). It opens with a table of `entries` 32-bit positions, all 0 at creation; records are appended
// after it and entry e (from 1) holds the 1-based byte position of its record. A chunk record is n (32-bit), n
// wavelengths [A] and n fluxes (64-bit floats); a correlation record is N (32-bit), N Lag, N Ccf and
// N FittedCurve values, then Velocity and VelocityError (64-bit floats).
class ChunkPlotStore {
 public:
  Result create(const std::filesystem::path& path, int32_t entries);
  // Arrays 1-based (element 0 unused).
  Result put_chunk(int32_t entry, const std::vector<double>& wavelength, const std::vector<double>& flux);
  Result put_ccf(int32_t entry, const CcfResult& result);
  // False for an entry without a record (or a store that cannot be read).
  bool get_chunk(int32_t entry, std::vector<double>& wavelength, std::vector<double>& flux);
  bool get_ccf(int32_t entry, CcfResult& result);
  // Closes and deletes the file.
  void remove();
  const std::filesystem::path& path() const { return path_; }
  bool is_open() const { return file_.is_open(); }

 private:
  Result put_record(int32_t entry, const std::string& bytes);
  int64_t position(int32_t entry);
  std::filesystem::path path_;
  std::fstream file_;
  int32_t entries_ = 0;
};

// PlotChunkBand - one band of a chunk picture on `target` (which keeps its size): band i > 0 the correlation of
// measured pair i (Ccf blue, FittedCurve red, the X axis labelled `label`), band 0 the chunk spectra (the
// measured ones black, the reference, spectra[0], red over them; "Wavelength (A)"). `bands` is the number of bands.
void PlotChunkBand(platform::Canvas& target, int band, int bands, const CcfResult* ccf,
                   const std::vector<std::pair<std::vector<double>, std::vector<double>>>* spectra,
                   const std::string& label);

// WriteChunkPictures - the picture of every chunk (<folder>/<jjj>_<a>_<b>.jpg, a and b the reference chunk's ends
// rounded to whole Angstrom, halves to even) from the stores: 600 pixels wide, 200 high per row of the pairing
// grid (pairs + 1), with the correlation of every measured pair above the spectra; with more than 39 pairs only
// the spectra, 200 pixels high. The pictures are made on `threads` threads at once (0: one per core); `step`
// is called on the calling thread, in chunk order, once they are written. Returns the first failure in chunk
// order.
Result WriteChunkPictures(const std::filesystem::path& folder, ChunkPlotStore& spectra, ChunkPlotStore& ccfs,
                          int32_t chunks, int32_t pair_count,
                          const std::function<void(int32_t)>& step = {}, int32_t threads = 0);

// WriteChunkReports - every measured pair's two reports and two chunk-shift pictures, the three summaries and the
// seven scatter plots, made on the run's threads at once. Returns the first failure to write (in that order).
Result WriteChunkReports(const ChunkRun& run);

}  // namespace telk::specbench
