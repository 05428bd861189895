// The chunk cross-correlation window on screen: the pairing grid, the mask grid, the preparation frames, the
// clipping factor and the detailed outputs of ChunkWindow as controls; "Start" runs ChunkRun on a worker thread
// while a timer shows its progress, and the plot frame shows the scatter plots the logic draws.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QDialog>

#include "platform/gui/canvas.hpp"
#include "specbench/velocity/chunk_run.hpp"
#include "specbench/velocity/chunk_window.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace telk::specbench {

class ChunkWindowWidget : public QDialog {
 public:
  // The logic must be loaded already; the widget neither owns it nor outlives it.
  ChunkWindowWidget(ChunkWindow& logic, QWidget* parent = nullptr);
  ~ChunkWindowWidget() override;

  QTableWidget* pairing_grid() const { return pairs_; }
  QTableWidget* mask_grid() const { return mask_; }
  QPushButton* button(const std::string& caption) const;
  QCheckBox* check(const std::string& name) const;  // "Check1".."Check9", "CheckPlotChunk"
  QLineEdit* sigma_box() const { return sigma_; }
  QPlainTextEdit* report_box() const { return report_; }
  QLabel* picture() const { return picture_; }
  QGroupBox* plot_frame() const { return plot_frame_; }
  bool running() const { return logic_.running(); }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_state();
  void take_settings();
  void start();
  void poll();
  void finish();
  void show_plot(int option);

  ChunkWindow& logic_;
  QTableWidget* pairs_ = nullptr;
  QTableWidget* mask_ = nullptr;
  QPushButton* label1_ = nullptr;
  QPushButton* label5_ = nullptr;
  std::map<std::string, QCheckBox*> checks_;
  std::map<std::string, QPushButton*> buttons_;
  QRadioButton* ref_norm_[3] = {};   // Polyline, Mean, no
  QRadioButton* spec_norm_[3] = {};
  QRadioButton* plot_option_[7] = {};
  QLineEdit* sigma_ = nullptr;
  QGroupBox* refspec_ = nullptr;
  QGroupBox* spectra_ = nullptr;
  QGroupBox* details_ = nullptr;
  QGroupBox* progress_frame_ = nullptr;
  QGroupBox* plot_frame_ = nullptr;
  QLabel* sigma_label_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* chunk_label_ = nullptr;
  QLabel* time_label_ = nullptr;
  QProgressBar* bar1_ = nullptr;
  QProgressBar* bar2_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  QLabel* picture_ = nullptr;
  QTimer* timer_ = nullptr;
  platform::Canvas canvas_;

  // The run on its worker thread; `latest_` is written by the worker and read by the timer.
  std::unique_ptr<ChunkRun> run_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex progress_mutex_;
  ChunkProgress latest_;
  Result outcome_;
};

}  // namespace telk::specbench
