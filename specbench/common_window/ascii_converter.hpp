// The ASCII converter window of telk20t ("Select ASCII File(s) To Transform "), without widgets: the chosen ASCII
// files (one echelle order each) with their header rows, X and Y columns and intensity multiplier, the object
// name, and OK, which reads every file and hands the orders to the writer of .200 or FITS spectra.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class AsciiConverterLogic {
 public:
  enum class Box { HeaderRows, ColumnX, ColumnY, Multiplier };

  // `open_result` opens the written spectrum in a new spectrum window (a .200 file with its FDS file).
  AsciiConverterLogic(SpectrumSettings& settings, platform::Dialogs& dialogs,
                      std::function<void(const BinaryOutput&)> open_result, fits::LocalTimeSource now = {});

  static constexpr const char* kCaption = "Select ASCII File(s) To Transform ";
  // The chosen files (paths as listed) and their records, in the order of the output's rows before sorting.
  const std::vector<AsciiOrderFile>& chosen() const { return records_; }
  // The selected chosen file (1-based), 0 when none; the parameter frame is shown only while one is selected.
  int selected() const { return selected_; }
  std::string box(Box b) const;
  std::string object = "StarName";  // Text7

  // "=>" and double clicks: files not yet listed are added with the boxes' values.
  void add(const std::vector<std::filesystem::path>& files);
  // "<-": the selected chosen file is removed.
  void remove_selected();
  // "<=": all chosen files removed.
  void clear();
  // A click on chosen file k: its values fill the boxes.
  void select(int k);
  // A box edited while a chosen file is selected: its record and the default take the number; returns the box's
  // text as rewritten. Without a selection the text is kept for files added next.
  std::string type(Box b, const std::string& text);
  // OK: reads every file; when all were read, asks for the output name and writes. True when the output was written
  // (the window closes); false when nothing was written (the window stays; after a failed read the list is empty).
  bool ok();

 private:
  bool read_all();
  SpectrumSettings& settings_;
  platform::Dialogs& dialogs_;
  std::function<void(const BinaryOutput&)> open_result_;
  fits::LocalTimeSource now_;
  std::vector<AsciiOrderFile> records_;
  int selected_ = 0;
  std::string rows_, colx_, coly_, mul_;
};

}  // namespace telk::specbench
