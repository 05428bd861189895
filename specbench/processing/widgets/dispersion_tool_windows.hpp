// Thin Qt windows of the dispersion tools over their logic (specbench/processing): the global fit (Form1lsq), the
// marks-from-list window (FormLoadLinMarks), the identification-list picker (frmLoadLin), the matching window of the
// marks transfer (frmAutoLoadDis), the order picker (frmContInfo) and the guide-curve tuning frame
// (frmAlienContTune). Plots are drawn by the logic on platform canvases; the widgets only show them.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "platform/gui/canvas.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/marks_transfer.hpp"

class QAction;
class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTreeView;

namespace telk::specbench {

class GlobalFitWidget : public QDialog {
 public:
  GlobalFitWidget(GlobalFitWindow& logic, int16_t orderCount, QWidget* parent = nullptr);
  void refresh();  // controls and plots from the logic
  QPushButton* fit_button() const { return fit_; }
  QPushButton* write_button() const { return write_; }
  QLineEdit* by_x() const { return text1_; }
  QTextEdit* result() const { return result_; }
  QLabel* status() const { return label4_; }
  const std::vector<QPushButton*>& order_buttons() const { return orderButtons_; }
  // The residual plots (by pixel position, by order, by wavelength) and their pictures.
  QLabel* plot(int k) const { return plots_[k]; }
  const platform::Canvas& plot_canvas(int k) const { return canvases_[k]; }

 protected:
  // The mouse over a plot writes its position in the plot's scale into the caption.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pull();  // the boxes into the logic
  void rebuild_order_buttons();
  GlobalFitWindow& logic_;
  int16_t orders_;
  QLineEdit *text1_, *text2_, *text3_, *text4_, *text5_;
  QLabel* label4_;
  QCheckBox* check1_;
  QListWidget* list1_;
  QTextEdit* result_;
  QPushButton *fit_, *exit_, *write_;
  QLabel* plots_[3];
  platform::Canvas canvases_[3];
  QWidget* orderFrame_;
  std::vector<QPushButton*> orderButtons_;
};

class LoadLinMarksWidget : public QDialog {
 public:
  LoadLinMarksWidget(LoadLinMarksWindow& logic, QWidget* parent = nullptr);
  QPushButton* load_button() const { return load_; }
  QPushButton* adjust_button() const { return adjust_; }

 private:
  void pull();
  LoadLinMarksWindow& logic_;
  QLineEdit *sep_, *rad_, *em_, *abs_, *depth_;
  QRadioButton* method_[3];
  QCheckBox *emission_, *keep_, *all_, *skip_;
  QPushButton *load_, *adjust_, *cancel_;
};

class LoadLinPickerWidget : public QDialog {
 public:
  LoadLinPickerWidget(LoadLinPicker& logic, QWidget* parent = nullptr);
  QListWidget* file_list() const { return files_; }
  QListWidget* recent_list() const { return recent_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  void fill();
  LoadLinPicker& logic_;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_;
  QLineEdit* pattern_;
  QListWidget *files_, *recent_;
  QPushButton *ok_, *cancel_;
};

// frmAutoLoadDis: keys and the menus "&FULL", "F&REE", "&Info" and "&Close" go to the transfer logic; the plot
// (below the menu bar) is redrawn after each.
class AutoLoadDisWidget : public QWidget {
 public:
  AutoLoadDisWidget(AutoLoadDispersion& logic, SpectrumRecord& record, QWidget* parent = nullptr);
  void refresh();
  const platform::Canvas& canvas() const { return canvas_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QRect plot_area() const;  // below the menu bar
  AutoLoadDispersion& logic_;
  SpectrumRecord& record_;
  platform::Canvas canvas_;
  QMenuBar* bar_ = nullptr;
  QAction *full_ = nullptr, *free_ = nullptr, *close_ = nullptr;
};

// frmContInfo: one button per order, ten to a row; `chosen` receives the clicked order.
class ContInfoWidget : public QDialog {
 public:
  ContInfoWidget(const ContInfo& info, int32_t& chosen, QWidget* parent = nullptr);
  const std::vector<QPushButton*>& buttons() const { return buttons_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const ContInfo& info_;
  std::vector<QPushButton*> buttons_;
};

// frmAlienContTune: "mult" / "rot" and "ok" (which calls `done`); `rotate_changed` hears the option chosen.
class AlienContTuneFrame : public QWidget {
 public:
  AlienContTuneFrame(std::function<void()> done, QWidget* parent = nullptr,
                     std::function<void(bool rotate)> rotate_changed = {});
  bool rotate() const;
  QPushButton* ok_button() const { return ok_; }

 private:
  QRadioButton *mult_, *rot_;
  QPushButton* ok_;
};

}  // namespace telk::specbench
