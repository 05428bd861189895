// The "Mean Profile" window: the lines of a line list that fall in [Lambda1, Lambda2] are put on one velocity grid
// (natural cubic spline of flux / Fmax against u = c (w - L0) / L0) and averaged, per source dataset: the spectrum
// of the window (all its orders, a line counted once per order that holds its whole window) or each dataset of a
// Common window. The mean can go to the clipboard and, as a dataset with a velocity X axis, to a Common window.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/common_export.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// MeanProfileGridSize - floor(2R/s + 1e-9) + 1 velocities v_k = -R + (k - 1) s, so that the grid stays within +-R.
int32_t MeanProfileGridSize(double range_kms, double step_kms);

class MeanProfile {
 public:
  // `ini` is telk-fits.ini ([MeanProfile] and [Path] DefaultLineMaskDir).
  MeanProfile(const SpectrumRecord& spectrum, std::filesystem::path ini, platform::Dialogs& dialogs,
              platform::Clipboard& clipboard);

  // The boxes: Lambda1, Lambda2 [A], RV range R and step s [km/s]; the report; the list path ("" none).
  std::string lambda1_text, lambda2_text, range_text, step_text, report;
  std::filesystem::path list_path;
  std::string list_label;

  // Load - the boxes from the spectrum and the settings, the list from [MeanProfile] ListFile when it exists.
  void Load();
  // ChooseList - the list dialog; a choice becomes the list and its folder the line-mask folder.
  void ChooseList();
  // Calc - the mean profiles from `source` (null: the spectrum of the window; else each dataset of that Common
  // window). Lambda boxes and list lines that are not numbers stop it before any work with a message.
  // Returns:  true when a result was made.
  bool Calc(const CommonWindowRecord* source = nullptr, const std::string& source_caption = {});

  // While Calc makes the profiles the report and the list label are hidden (`report_shown` false) and `progress`
  // (when set) runs: begun with the window's caption, then per list line its place in the list (percent) and the
  // dataset as "j out of D", ended before the report shows again.
  platform::Progress* progress = nullptr;
  bool report_shown = true;

  bool result_ready() const { return ready_; }
  const std::vector<double>& velocities() const { return v_; }          // 0-based
  const std::vector<std::vector<double>>& means() const { return means_; }  // per dataset, 0-based

  // "Add to ClipBoard": velocity TAB mean of the last dataset, CR LF per point.
  void AddToClipboard();
  // "Add To Common": each dataset's mean as a new dataset of `target` (header asked for one dataset).
  void AddToCommon(CommonWindowTarget& target);

 private:
  const SpectrumRecord& spectrum_;
  std::filesystem::path ini_;
  platform::Dialogs& dialogs_;
  platform::Clipboard& clipboard_;
  bool ready_ = false;
  double step_ = 1.0;
  std::vector<double> v_;
  std::vector<std::vector<double>> means_;
  // What AddToCommon names the datasets after.
  const CommonWindowRecord* source_ = nullptr;
};

}  // namespace telk::specbench
