// frmBINTABLE "BINTABLE -> FITS": the chosen files with their header facts, the table layout, the conversion
// options, and RUN over every chosen file with a report of the files that were not converted. No Qt here: the
// widget shows these fields and forwards the buttons.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::imagebench::converters {

// The run state of a converter window: ready after opening, running, done after RUN (the window runs once).
enum class ConverterRunState { Ready, Running, Done };

class BintableDialog {
 public:
  BintableDialog(FitsModule& module, const ChosenFiles& chosen);

  // --- what the window shows at opening ---
  struct TreeFile {
    std::string path;
    std::vector<std::string> lines;  // "Object: ...", "H=...", "X=...", "Y=...", "BITPIX=...", "BZERO=...", "BSCALE=..."
  };
  const std::vector<TreeFile>& tree() const { return tree_; }
  // One row per table column: number, TTYPE, TUNIT ("n/a" without one), value count, type code.
  const std::vector<std::array<std::string, 5>>& grid() const { return grid_; }

  // --- the boxes, as the user leaves them ---
  std::string wave_column_text = "1";
  std::string intensity_column_text = "2";
  std::string factor_text = "1";
  std::string prefix_text = "a";
  bool odd_even = false;
  bool make_table = false;

  // RUN: converts every chosen file; `progress(i)` after file i (the widget gives the event loop a turn there).
  void run(const std::function<void(int done)>& progress = {});
  ConverterRunState state() const { return state_; }
  // The caption of the Cancel button: "Cancel", "Please Wait" while running, "Done" after the run.
  const std::string& cancel_caption() const { return cancel_caption_; }
  bool run_enabled() const { return state_ == ConverterRunState::Ready; }
  bool cancel_enabled() const { return state_ != ConverterRunState::Running; }
  // The report (lines ended by CR LF).
  const std::string& report() const { return report_; }
  // The spectra written by the run.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  FitsModule& module_;
  ChosenFiles chosen_;
  std::vector<TreeFile> tree_;
  std::vector<std::array<std::string, 5>> grid_;
  ConverterRunState state_ = ConverterRunState::Ready;
  std::string cancel_caption_ = "Cancel";
  std::string report_;
  std::vector<std::filesystem::path> written_;
};

}  // namespace telk::imagebench::converters
