// The "CCF fit" window on screen: a sizable tool window over CcfFitWindow (ccf_fit_window.hpp). It shows the list,
// the two pictures the logic draws, the report and the mouse readout, and forwards clicks and buttons.
#pragma once

#include <QDialog>

#include "platform/gui/canvas.hpp"
#include "specbench/velocity/ccf_fit_window.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace telk::specbench {

class CcfPictureView;

class CcfFitWindowWidget : public QDialog {
 public:
  // `logic` must outlive the widget; the opener calls logic.load() through load() below.
  CcfFitWindowWidget(CcfFitWindow& logic, std::function<void(const std::string&)> set_clipboard,
                     QWidget* owner = nullptr);
  // Load with the opener's value and window, then show what the first fit gave.
  void load(int32_t dialog_result_value, int16_t opener_window);
  // Takes the logic's state into the controls and repaints the pictures.
  void sync();

  QTableWidget* grid() const { return grid_; }
  QPlainTextEdit* report() const { return text1_; }
  QPushButton* button(const char* name) const;
  const platform::Canvas& picture1() const { return canvas1_; }

 private:
  void picture_released(bool first, double x);
  void picture_moved(bool first, double x, double y);
  void closeEvent(QCloseEvent* e) override;

  CcfFitWindow& logic_;
  std::function<void(const std::string&)> set_clipboard_;
  platform::Canvas canvas1_, canvas2_;
  QTableWidget* grid_ = nullptr;
  QPushButton *prev_ = nullptr, *next_ = nullptr, *fit_ = nullptr, *x0_ = nullptr, *auto_ = nullptr,
              *copy_ = nullptr, *close_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QRadioButton *ccf_view_ = nullptr, *spectra_view_ = nullptr;
  CcfPictureView *view1_ = nullptr, *view2_ = nullptr;
  QPlainTextEdit* text1_ = nullptr;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace telk::specbench
