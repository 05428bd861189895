// The velocity template builder of a Common window: one Gaussian per line of a line list on a continuum of 1,
//   Y(X) = 1 + sum_k A_k exp(-((X - lambda_k) / (w_k / 2))^2),   A_k = depth_k * sign_k,
// sampled on an even wavelength grid and added to the Common window as a new dataset. The width w is the full
// width at which a line falls to 1/e of its depth (not the width at half depth). The lines come from the window's
// identification list over its shown range into an editable table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "specbench/shell/help_file.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct CommonWindowRecord;
struct SpectrumSettings;

inline constexpr int kTemplateHelpContext = 1062;
// The largest template the builder makes (a tiny step would otherwise ask for more memory than a machine has).
inline constexpr int64_t kTemplateMaxPoints = 20'000'000;

// One row of the line table: number, wavelength [A], depth, width w [A], sign (-1 absorption, 1 emission), name.
struct TemplateTableRow {
  std::string number, wave, depth, fwhm, type, info;
};

// The template of the table's lines on the grid start, start + step, ... (count points); the caller has
// checked that every width is above 0.
struct TemplateCurve {
  std::vector<double> x, y;
};
TemplateCurve GaussianTemplate(const std::vector<TemplateTableRow>& rows, double start, double step, int64_t count);

class RvTemplateBuilder {
 public:
  RvTemplateBuilder(CommonWindowRecord& window, SpectrumSettings& settings, std::filesystem::path settings_file,
                    platform::Dialogs& dialogs, std::filesystem::path program_folder, ProgramStarter start);

  // Loading: start and end from the shown range, the table's first row numbered "1".
  void load();

  // The boxes.
  std::string fwhm = "1", depth = ".5", step = "0.1", start, end;
  bool absorption = true;  // "Gaussian(s)": the first option (-1) chosen

  const std::vector<TemplateTableRow>& rows() const { return rows_; }
  int32_t LinesToDo() const { return lines_to_do_; }
  std::string lines_label() const;  // "Lines: " and LinesToDo
  std::string list_label() const;   // the list's path, or "Click here to indicate LIN file"

  // A click on the list label: the list chosen in an open-file dialog.
  void choose_list();
  // "load": the list's lines inside the shown range are appended to the table.
  void load_lines();
  // "set": sign, width and depth into every row.
  void set_all();
  // A click on the title row: the rows sorted by that column.
  void click_title(int column);
  // A click on a cell (row from 1): depth and width are asked for, the sign negated.
  void click_cell(int row, int column);
  // Key release in the table: Delete (46) or D (68) removes the selected row (row from 1).
  void key_up(int key, bool shift, bool other_modifier, int selected_row);
  // "Create": true when a dataset was added to the Common window.
  bool create();
  // "Help".
  void help();
  // "Close": the Common window leaves its template mode; the caption it is to show.
  std::string close();

 private:
  CommonWindowRecord& window_;
  SpectrumSettings& settings_;
  std::filesystem::path settings_file_;
  platform::Dialogs& dialogs_;
  std::filesystem::path program_folder_;
  ProgramStarter start_;
  std::vector<TemplateTableRow> rows_{TemplateTableRow{"1", "", "", "", "", ""}};
  int32_t lines_to_do_ = 0;
};

}  // namespace telk::specbench
