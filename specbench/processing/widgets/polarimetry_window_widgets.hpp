// FormMeasurePol, FormCircularPol and FormLinearPol: the beam choices, Calculate and the project saves of the
// polarimetry windows over their logic (polarimetry_windows.hpp). All three are modal over the main window.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "specbench/processing/polarimetry_windows.hpp"

class QComboBox;
class QPushButton;
class QTextEdit;

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

enum class PolarimetryKind { Measure, Circular, Linear };

// What the three windows share with the program: the mask path and the project folder outlive them.
struct PolarimetryShared {
  std::string mask_path;
  std::filesystem::path project_folder;
  std::function<std::vector<CommonWindowEntry>()> common_windows;
};

class PolarimetryWindowWidget : public QDialog {
 public:
  PolarimetryWindowWidget(PolarimetryKind kind, const SpectrumSlots& spectra, PolarimetryShared& shared,
                          platform::Dialogs& dialogs, QWidget* parent = nullptr);
  // The buttons (also for tests).
  void calculate();
  void save_results();
  void save_project();
  void choose_mask();
  QTextEdit* results() const { return results_; }
  QPushButton* mask_label() const { return mask_; }
  const BeamChoices& choices() const { return choices_; }

 private:
  void take_combos();
  PolarimetryKind kind_;
  const SpectrumSlots& spectra_;
  PolarimetryShared& shared_;
  platform::Dialogs& dialogs_;
  BeamChoices choices_;
  std::vector<QComboBox*> combos_;
  QPushButton* mask_ = nullptr;
  QTextEdit* results_ = nullptr;
  std::string last_project_ = "telk30.p20";
};

}  // namespace telk::specbench
