// The divide dialog of telk-fits: two batch jobs over the group picked in the file-group picker.
//  - "Divide group of FITS-files by FITS file": every file divided pixel by pixel by one divisor of the same size,
//    rescaled to the divisor's maximum (whole divisor or per order), written beside the input under a suffix.
//  - "Convert Single-order FITS file(s) to Multi-orders File(s)": every single-order spectrum resampled by a
//    natural cubic spline onto the wavelength grid of a .wave file and written as a multi-order spectrum ("_m");
//    grid pixels outside the wavelengths of the spectrum's data (a short aperture's own pixels) hold 0.
// Outputs are written whole (data padded to 2880 bytes) through the pair's write path, under the output's pair
// transaction held from before the input is read: an output that lands on a spectrum replaces it in that pair's
// transaction, and the FDS file the replaced spectrum named beside it, which the output does not name, is kept aside
// (star_n.fds.old) and named in the report; an output whose pair another program holds is refused by name. Only
// 32-bit float (BITPIX -32) files are processed; the report names every file written or skipped and, at the end,
// how many failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/fits_header_info.hpp"
#include "common/multispec_wcs.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/edition.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kDivideJob = "Divide group of FITS-files by FITS file";
inline constexpr const char* kSingleToMultiJob = "Convert Single-order FITS file(s) to Multi-orders File(s)";
// telk20t's one job: .200 files divided by a .200 divisor, written as .200 files.
inline constexpr const char* kClassicDivideJob = " Divide group of 200-files 200 by 200 file";

// The output name: the input up to (not including) the last "." of its file name, the suffix and ".fits"
// (`extension` replaces ".fits" for the FDS file).
std::string DivideOutputName(const std::string& input, const std::string& suffix, const std::string& extension = ".fits");

// The HISTORY text of a divided file.
std::string DividedHistoryText(const std::string& divisorPath, Edition edition = Edition::Telk30);

struct TreeNode {
  std::string key;   // " 1r", " 2r", ...
  std::string text;  // the file's path
  std::vector<std::string> children;
};

class DivideDialogLogic {
 public:
  // telk20t (Edition::Classic) has only the divide job, on .200 files: a file whose name does not end in "200"
  // is skipped, the quotients are stored as 32-bit integers (nearest, halves to even) in "<stem><suffix>.200", and
  // the divisor must be a .200 file as well. The output names no FDS file, and a .200 file is paired with the FDS
  // file of its name: one found there ("<stem><suffix>.fds", an earlier output's) is kept aside in the same
  // transaction and named in the report.
  DivideDialogLogic(std::string whatToDo, const GroupFileTable& table, platform::Dialogs& dialogs,
                    std::filesystem::path lastGroupFolder, Edition edition = Edition::Telk30);

  bool is_conversion() const { return conversion_; }
  const std::string& title() const { return what_; }
  const std::string& label() const { return label_; }
  const std::vector<TreeNode>& tree() const { return tree_; }
  bool run_enabled() const { return run_enabled_; }
  bool close_enabled() const { return close_enabled_; }
  const std::string& close_caption() const { return close_caption_; }
  bool options_visible() const { return !conversion_; }
  const std::string& report() const { return report_; }
  bool report_visible() const { return report_visible_; }

  bool global_max = true;     // "Global MAX"; false: "Each order MAX"
  std::string suffix = "_n";  // the suffix box

  // Click on the label: the divisor (or .wave file) is chosen in an open-file dialog.
  void choose_file();
  // Chooses a file without the dialog (the command line of tests and the widget's drop).
  void use_file(const std::filesystem::path& path);
  // RUN: the job over every row; `step(k, count)` is called after each file (the progress bar). The divisor (the
  // .wave file) is read again first, as it stands now: one that another program changed since it was chosen is
  // divided by as it is (the report's first line says so, naming it), and one that is gone or can no longer be used
  // is said, naming it, and nothing is written.
  void run(const std::function<void(int, int)>& step = {});

  // Number of files that failed in the last run.
  int failures() const { return failures_; }
  // HISTORY time of the multispec cards written by the conversion (tests fix it).
  fits::LocalTimeSource now;

 private:
  void say(const std::string& line) { report_ += line + "\r\n"; }
  bool divide_one(const GroupFileRow& row);
  bool divide_one_200(const GroupFileRow& row);
  // The row's summary read again as the file stands now (under the output's transaction: the table's was read when
  // the files were picked); false, said in the report, when it is no longer a FITS file.
  bool read_as_it_stands(const GroupFileRow& row, GroupFileRow& current);
  // Whether a file has the divisor's size; the report says why not.
  bool matches_divisor(const GroupFileRow& row);
  // The chosen file as the job uses it: the divisor (its sizes, values and header) or the .wave grid (its sizes,
  // wavelengths and WAT2 text).
  struct Divisor {
    std::string refusal;  // why it cannot be used (naming it), or ""
    int32_t naxis1 = 0, naxis2 = 0;
    std::vector<float> values;
    fits::HeaderCards header;  // a divisor's wavelength scale, when it has one, is every file's
    std::string wat2;          // the .wave grid's multispec text
    bool same_as(const Divisor& other) const;
  };
  // Reads the chosen file as it stands on disk, for the choice and again for every run.
  Divisor load_divisor(const std::filesystem::path& path) const;
  // The quotients of one file's values (P pixels x R orders) by the divisor, rescaled to its maximum.
  void divide_values(std::vector<float>& data, size_t P, size_t R);
  Edition edition_;
  bool convert_one(const GroupFileRow& row);

  std::string what_;
  bool conversion_ = false;
  const GroupFileTable& table_;
  platform::Dialogs& dialogs_;
  std::filesystem::path last_folder_;
  std::string label_;
  std::vector<TreeNode> tree_;
  std::filesystem::path chosen_;
  bool run_enabled_ = false, close_enabled_ = true, report_visible_ = true;
  std::string close_caption_ = "Close";
  std::string report_;
  int failures_ = 0;
  // The file as it was when chosen (to tell a run that it changed since), and as the run read it: the divisor's
  // zeros become 1 in the run's copy and stay so for its later files.
  Divisor picked_, divisor_;
};

}  // namespace telk::specbench
