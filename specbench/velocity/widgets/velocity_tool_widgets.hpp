// The wavelength corrections window, the template builder and the template width window on screen: each builds
// its controls with their captions over its logic, reads the typed boxes into the logic before an action and shows
// the logic's state after it.
#pragma once

#include <array>
#include <vector>

#include <QDialog>

#include "specbench/velocity/ccf_fwhm_window.hpp"
#include "specbench/velocity/rv_template_builder.hpp"
#include "specbench/velocity/wave_shifts_window.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace telk::specbench {

class WaveShiftsWidget : public QDialog {
 public:
  // The logic must be loaded already.
  WaveShiftsWidget(WaveShiftsWindow& logic, QWidget* parent = nullptr);
  void show_state();
  QLineEdit* value_box(int k) const { return values_[static_cast<std::size_t>(k - 1)]; }
  QLineEdit* note_box(int k) const { return notes_[static_cast<std::size_t>(k - 1)]; }
  QRadioButton* set_button(int k) const { return sets_[static_cast<std::size_t>(k - 1)]; }
  QPushButton* apply_button() const { return apply_; }
  QLabel* current_label() const { return current_; }

 private:
  void take_rows();
  WaveShiftsWindow& logic_;
  std::array<QLineEdit*, 5> values_{}, notes_{};
  std::array<QRadioButton*, 5> sets_{};
  QLabel *shift_title_ = nullptr, *current_ = nullptr, *total_ = nullptr;
  QPushButton* apply_ = nullptr;
};

class RvTemplateWidget : public QDialog {
 public:
  RvTemplateWidget(RvTemplateBuilder& logic, QWidget* parent = nullptr);
  void show_state();
  QTableWidget* table() const { return table_; }
  QPushButton* button(const QString& caption) const;
  QLineEdit* box(int n) const;  // Text1 .. Text5

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void take_boxes();
  RvTemplateBuilder& logic_;
  QPushButton* list_label_ = nullptr;
  QLabel* lines_ = nullptr;
  QRadioButton *absorption_ = nullptr, *emission_ = nullptr;
  std::array<QLineEdit*, 5> texts_{};
  QTableWidget* table_ = nullptr;
  std::vector<QPushButton*> buttons_;
};

class CcfFwhmWidget : public QDialog {
 public:
  CcfFwhmWidget(CcfFwhmWindow& logic, QWidget* parent = nullptr);
  void repaint_plot();
  QLineEdit* width_box() const { return width_; }
  QLabel* plot() const { return plot_; }
  QPushButton* button(const QString& caption) const;

 private:
  CcfFwhmWindow& logic_;
  QLineEdit* width_ = nullptr;
  QLabel* plot_ = nullptr;
  std::vector<QPushButton*> buttons_;
};

}  // namespace telk::specbench
