// Chunk cross-correlation of a group of files: every chunk of every spectrum of a night against the same chunk of
// a reference spectrum, every chunk of every ThAr exposure against the reference ThAr, the chunk shifts of one
// exposure sigma-clipped and combined into weighted means, and the ThAr mean (the instrumental drift) subtracted.
//
// The group is a list of files in sorted order, paired by position: file 2p-1 is the spectrum of pair p and file
// 2p its ThAr exposure. One pair is the reference; the others are measured in file order (measured pair m is the
// m-th of them). Velocities are in km/s, wavelengths in Angstrom, wavelength arrays in 0.0001 Angstrom.
//
// A chunk whose correlation has no valid fit (CcfResult::FitValid false, or a correlation refused by the engine)
// keeps its row in the tables but is left out of every list: it counts neither in the raw means nor in the
// clipping and is never clean; its report line says "no valid fit".
//
// A pair's chunks run in mask order (the ThAr cleaning of one exposure builds up from chunk to chunk). Pairs may be
// measured on several threads; what each writes is kept and written in file order, so tables, files, stores,
// messages and the first failure are those of a one-thread run. The exposures are read through the library's typed
// reader, which keeps no state of the process, so several are read at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/wavelength_scale.hpp"
#include "specbench/backend/ccf_engine.hpp"

namespace telk::specbench {

// The chunk list of a CCF chunk mask file (".ccfm"): first line "TELK CCF CHUNKS", then one chunk a line,
// "lambda1 lambda2" or "lambda1,lambda2" [A], up to the first line that is empty after trimming blanks.
struct ChunkMask {
  std::vector<double> lambda1;  // [A], chunk j at index j - 1
  std::vector<double> lambda2;
  int32_t count() const { return static_cast<int32_t>(lambda1.size()); }
};

inline constexpr const char* kChunkMaskFirstLine = "TELK CCF CHUNKS";

enum class ChunkMaskStatus { Read, Unreadable, WrongFirstLine };

// ReadChunkMaskFile - the chunks of `path` into `mask` (emptied first). A line whose two leading numbers cannot be
// read gives the chunk 0..0, as a grid cell holding no number would.
ChunkMaskStatus ReadChunkMaskFile(const std::filesystem::path& path, ChunkMask& mask);

// GetOrderNumber2 - the order of wave(Xs x KolPor, 0.0001 A) that overlaps lam1..lam2 [A] most (the first of
// equal overlaps, so ties go to the lower order)
// Returned: first, last   the pixels of that order nearest to the overlap's ends (0 when no order overlaps)
//           lam1, lam2    replaced by the wavelengths of those pixels [A]; unchanged when no order overlaps
// Given:    data  the pixels of each order (indexed by order) that hold data (DataPixels): an order is looked up
//                 over them alone, and first and last lie among them; empty: every order holds pixels 1..Xs
// Returns:  the order, 0 when no order overlaps the range
int16_t GetOrderNumber2(double& lam1, double& lam2, const Matrix<int32_t>& wave, int32_t xs, int16_t kol_por,
                        int32_t& first, int32_t& last, std::span<const DataPixelRange> data = {});

// SigmaClip - clips values(1..measured) (1-based, element 0 unused) at n_sigma standard deviations
// Returned: measured  the number kept; iterations  the passes; stdev  the scatter of the kept values (0 when fewer
//           than two remain); good(1..measured as given)  1 kept, 0 clipped. With measured 0 or 1 only stdev is
//           set (to 0) and the flags keep their values. Means and variances are rounded to 6 decimals.
void SigmaClip(double n_sigma, const std::vector<double>& values, int32_t& measured, int16_t& iterations,
               double& stdev, std::vector<uint8_t>& good);

// Statistics of one list of chunk shifts (values x, errors e > 0), every result rounded to 6 decimals:
// mean; sd = sqrt(sum (x - mean)^2 / (n - 1)) (0 for n 1); weights (emin / e)^2; the weighted mean and its error
// sqrt(sum w (x - wmean)^2 / (n - 1)) / sqrt(sum w) (0 for n 1). `count` 0: nothing to compute (all zero).
struct ChunkStatistics {
  int32_t count = 0;
  double mean = 0, sd = 0, weighted_mean = 0, weighted_error = 0;
  double simple_error() const;  // sd / sqrt(n)
};
ChunkStatistics ComputeChunkStatistics(const std::vector<double>& values, const std::vector<double>& errors);

// How one exposure is prepared before it is correlated.
enum class ChunkNormalization : int { Polyline, Mean, None };
struct ChunkPreparation {
  bool spectrum_emission = true;    // "Sp e"
  bool spectrum_absorption = false; // "Sp a"
  bool thar_emission = false;       // "ThAr e"
  bool thar_absorption = false;     // "ThAr a"
  ChunkNormalization normalization = ChunkNormalization::None;
};

struct ChunkRunSettings {
  ChunkPreparation reference;  // the REFSPEC frame
  ChunkPreparation measured;   // the Spectra frame
  double n_sigma = 3.0;        // 1..3
  bool write_ccf_tab = false;
  bool plot_chunks = false;
};

// One chunk as found in one file.
struct ChunkLocation {
  int16_t order = 0;
  int32_t first_pixel = 0, last_pixel = 0;
  double lambda1 = 0, lambda2 = 0;  // [A] at those pixels
};

// The measurement of one chunk of one exposure.
struct ChunkShift {
  double shift_kms = 0, error_kms = 0;
  bool valid = false;  // the fit is valid: the chunk enters the lists
  ChunkLocation location;
};

// One exposure's statistics and clean chunks.
struct ExposureResult {
  std::vector<ChunkShift> chunks;   // chunk j at index j - 1
  ChunkStatistics raw, clean;
  std::vector<int32_t> clean_chunks;  // chunk numbers (from 1) of the clean chunks, in chunk order
  double clip_stdev = 0;              // of the clip of the shifts
  int16_t clip_iterations = 0;
};

// ExposureRawStatistics - exposure.raw over the chunks with a valid fit.
// CleanExposure - clips the valid chunks' shifts, errors and inverse errors (SigmaClip, n_sigma) each with its own
// flags; a chunk kept by all three is clean. Fills clean_chunks, clean, clip_stdev and clip_iterations.
void ExposureRawStatistics(ExposureResult& exposure);
void CleanExposure(ExposureResult& exposure, double n_sigma);

// One measured pair.
struct PairResult {
  std::string spectrum_path, thar_path;
  std::string stem;       // the spectrum's file name without folder and extension
  std::string object;     // OBJECT without surrounding blanks
  double exptime_s = 0;
  double hjd = 0;         // TELK-HJD-OBS
  double helio_kms = 0;   // TELK-HELIOCORRECTION
  ExposureResult spectrum, thar;
  // GroupVelocityTable columns 1..16 at index 1..16 (index 0 unused).
  double table[17] = {};
  bool clean_valid() const { return spectrum.clean.count > 0 && thar.clean.count > 0; }
};

// What the run reads: the sorted group, the reference pair, the masks and the settings.
struct ChunkRunInput {
  std::vector<GroupFileRow> files;  // sorted by path; files[0] is file 1
  int32_t reference_pair = 1;       // k: spectrum 2k-1, ThAr 2k
  std::filesystem::path spectra_mask_path, thar_mask_path;
  ChunkMask spectra_mask;
  ChunkMask thar_mask;              // empty: one ThAr chunk per order of the reference ThAr
  ChunkRunSettings settings;
  int32_t threads = 1;  // pairs measured at once; 0: one per core. The results are those of one thread.
};

// Progress of a run, as the window shows it.
struct ChunkProgress {
  std::string caption;     // "Processing the Template Spectrum...", ..., "Calculation...", or a file name
  std::string chunk_label; // " Chunk: <j>"
  std::string time_left;   // "Time left: hh:mm:ss" after each measured pair
  int32_t chunk = 0, chunk_max = 0;
  int32_t file = 0, file_max = 0;
};

// The whole run and its results.
class ChunkRun {
 public:
  explicit ChunkRun(ChunkRunInput input);

  // Runs the group and writes the results folder; `progress` is called after every chunk and every pair, `stop`
  // is tested as often (a stop ends the run with the message "Stopped"). Failure: the message the window shows.
  Result run(const std::function<void(const ChunkProgress&)>& progress = {},
             const std::atomic<bool>* stop = nullptr);

  const ChunkRunInput& input() const { return in_; }
  std::filesystem::path results_folder() const;
  int32_t pair_count() const { return static_cast<int32_t>(in_.files.size() / 2); }
  // The measured pairs in file order (ResultCount rows).
  const std::vector<PairResult>& pairs() const { return pairs_; }
  // The order of each spectra chunk in the reference spectrum (the mask grid's first "ord" column).
  const std::vector<int16_t>& reference_orders() const { return reference_orders_; }
  const std::vector<double>& thar_lambda1() const { return thar_l1_; }
  const std::vector<double>& thar_lambda2() const { return thar_l2_; }
  // Whether the means were computed (more than one spectra chunk).
  bool has_means() const { return has_means_; }

 private:
  ChunkRunInput in_;
  std::vector<PairResult> pairs_;
  std::vector<int16_t> reference_orders_;
  std::vector<double> thar_l1_, thar_l2_;
  bool has_means_ = false;
};

// The stem of a file: its name without folder and without the part from the last "." (the whole name without one).
std::string ChunkFileStem(const std::filesystem::path& path);

}  // namespace telk::specbench
