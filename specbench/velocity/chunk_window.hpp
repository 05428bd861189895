// The chunk cross-correlation window ("CCF of group of files"): how the picked files pair into spectra and ThAr
// exposures, which pair is the reference, the chunk masks, the preparation of the reference and of the measured
// exposures, the clipping factor and the detailed outputs; it starts the run (chunk_run.hpp) and afterwards plots
// the group's velocities against time. No Qt widgets here: the widget shows this state and forwards clicks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/velocity/chunk_run.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

inline constexpr const char* kChunkWindowCaption = "CCF of group of files";
inline constexpr const char* kSpectraMaskCaption = "Spectra Mask File Name";
inline constexpr const char* kThArMaskCaption = "ThAr Mask File Name (Optional)";

// What the CCFchunks button says about the picked group before the window opens; nothing when the group can be
// correlated (an even count of at least 4 files).
std::optional<std::string> ChunkGroupCountMessage(int32_t file_count);

// One row of the pairing grid (row 1 is the first pair).
struct ChunkPairRow {
  std::string object, thar;
  bool reference = false;
  std::string chunks;  // clean spectrum chunks after a run
};

class ChunkWindow {
 public:
  // `table` is the picked group (sorted by path on load); `ini` the program's settings file.
  ChunkWindow(GroupFileTable& table, platform::Dialogs& dialogs, std::filesystem::path ini);

  // The Load event: settings, pairing grid and masks.
  void load();

  // --- the pairing grid
  const std::vector<ChunkPairRow>& pairs() const { return rows_; }
  // A click on the grid (row from 1, column 0 "n", 1 "Object", 2 "ThAr", 3 "Ref", 4 "Chunks"): column 3 moves the
  // reference mark. Returns the clicked row's Object text (the name of the measured spectrum of the CCF).
  std::string click_grid(int32_t row, int32_t column);

  // --- masks
  const std::string& spectra_mask_label() const { return label1_; }
  const std::string& thar_mask_label() const { return label5_; }
  const std::filesystem::path& spectra_mask_path() const { return mask_path_; }
  const std::filesystem::path& thar_mask_path() const { return thar_mask_path_; }
  const ChunkMask& spectra_mask() const { return mask_; }
  const ChunkMask& thar_mask() const { return thar_mask_; }
  // The first "ord" column of the mask grid: the reference spectrum's order of each chunk after a run.
  const std::vector<int16_t>& mask_orders() const { return mask_orders_; }
  void choose_spectra_mask();  // Label1 click
  void choose_thar_mask();     // Label5 click

  // --- settings
  ChunkRunSettings& settings() { return settings_; }
  const ChunkRunSettings& settings() const { return settings_; }
  std::string& sigma_text() { return sigma_text_; }

  // --- the run. `begin_run` makes the checks of the Start click (messages through the dialogs) and returns the
  // run's input, or nothing when the run is refused; the window is then busy until `end_run`.
  std::optional<ChunkRunInput> begin_run();
  // The run has ended: its failure message is shown, the Chunks column, the mask orders and the report box are
  // filled from what it measured.
  void end_run(const ChunkRun& run, const Result& outcome);
  bool running() const { return running_; }
  bool has_results() const { return !results_.empty(); }
  const std::vector<PairResult>& results() const { return results_; }
  const std::string& report_box() const { return report_box_; }

  // --- the scatter plot: option 1..7 (RAW (Sp) .. HelioCentric) into `target`; the mouse read-out caption.
  void plot(int option, platform::Canvas& target);
  std::string mouse_caption(double x, double y) const;

  // Close: the settings are written to [CCFchunks]. Refused (false) while a run is in progress.
  bool close();

 private:
  void read_settings();
  bool read_mask_into(const std::filesystem::path& path, ChunkMask& mask);
  Result check_pairing() const;

  GroupFileTable& table_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  std::vector<ChunkPairRow> rows_;
  std::string label1_ = kSpectraMaskCaption, label5_ = kThArMaskCaption;
  std::filesystem::path mask_path_, thar_mask_path_;
  ChunkMask mask_, thar_mask_;
  std::vector<int16_t> mask_orders_;
  ChunkRunSettings settings_;
  std::string sigma_text_ = "3";
  bool running_ = false;
  std::vector<PairResult> results_;
  std::string report_box_;
  double day_offset_ = 0;
};

}  // namespace telk::specbench
