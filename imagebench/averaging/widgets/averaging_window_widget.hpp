// "Average vectors" (current and 2022 window) and "Make  a List for Average&Clean Vectors procedure" on Qt
// Widgets. The widgets show the state of their logic (averaging_window.hpp, list_maker.hpp) and forward every
// user action to it; a run goes group by group from the event loop, so the window stays alive and "Continue"
// and "Cancel" work.
#pragma once

#include <QDialog>
#include <memory>

#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/canvas_plot_sink.hpp"
#include "imagebench/averaging/list_maker.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTextEdit;

namespace telk::imagebench::averaging {

class AveragingWindowWidget : public QDialog {
 public:
  AveragingWindowWidget(AveragingWindow& logic, QWidget* parent = nullptr);

  // Shows the logic's state in the controls.
  void show_state();
  // The controls into the logic (before "Start").
  void take_controls();

  QTableWidget* grid() const { return grid_; }
  QPlainTextEdit* log() const { return log_; }
  QPushButton* start_button() const { return start_; }
  QPushButton* continue_button() const { return continue_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* close_button() const { return close_; }
  QLineEdit* median_window_box() const { return median_; }
  QLineEdit* n_sigma_box() const { return sigma_; }

  void press_start();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;  // the window has no close box; Escape does nothing during a run

 private:
  void step();
  void show_plots();
  void fill_grid();

  AveragingWindow& logic_;
  CanvasPlotSink plots_{600, 180};
  QTableWidget* grid_ = nullptr;
  QGroupBox* frame_ = nullptr;
  QLineEdit* median_ = nullptr;
  QLineEdit* sigma_ = nullptr;
  QRadioButton* average_ = nullptr;
  QRadioButton* add_ = nullptr;
  QRadioButton* cut_ = nullptr;
  QRadioButton* replace_ = nullptr;
  QCheckBox* three_sigma_ = nullptr;
  QCheckBox* quick_ = nullptr;
  QCheckBox* keep_ = nullptr;
  QCheckBox* plot_ = nullptr;
  QCheckBox* pause_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QLineEdit* thar_median_ = nullptr;
  QLineEdit* thar_sigma_ = nullptr;
  QCheckBox* fixed_ = nullptr;
  QLineEdit* fixed_name_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* continue_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QLabel* plot1_ = nullptr;
  QLabel* plot2_ = nullptr;
  QProgressBar* bar1_ = nullptr;
  QProgressBar* bar2_ = nullptr;
};

class ListMakerWidget : public QDialog {
 public:
  ListMakerWidget(ListMakerWindow& logic, QWidget* parent = nullptr);
  void show_state();
  QPushButton* label_button() const { return label_; }
  QPushButton* make_button() const { return make_; }

 protected:
  void done(int r) override;

 private:
  void take_controls();
  ListMakerWindow& logic_;
  QPushButton* label_ = nullptr;
  QCheckBox* active_[5] = {};
  QCheckBox* merge_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QLineEdit* result_ = nullptr;
  QTextEdit* panel_ = nullptr;
  QPushButton* make_ = nullptr;
};

}  // namespace telk::imagebench::averaging

namespace telk::imagebench::averaging {

// Opens "Average vectors" modally on the chosen files with the settings file `ini_path`.
void ShowAveragingWindow(AveragingVariant variant, const ChosenFiles& chosen, const std::filesystem::path& ini_path,
                         platform::Dialogs& dialogs, FitsModule& fits, QWidget* parent);
// Opens the list maker modally.
void ShowListMaker(const std::filesystem::path& ini_path, platform::Dialogs& dialogs, QWidget* parent);

}  // namespace telk::imagebench::averaging
