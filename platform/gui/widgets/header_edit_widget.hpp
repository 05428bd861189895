// HeaderEditWidget: the window "FITSedit" of both workbenches over a HeaderEditModel: one row per card (a
// fixed-pitch text box, "clear", "insert" and, where the model wants it, the row number) in a scrolled panel,
// the menus "Font", "Cancel" and "Apply&Exit", and a status bar. The window keeps no data of its own: every
// typed text goes to the model, and after "clear" and "insert" the rows show the model again.
#pragma once

#include <vector>

#include <QDialog>
#include <QFont>

#include "common/header_edit_model.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QVBoxLayout;

namespace telk::platform {

class HeaderEditWidget : public QDialog {
 public:
  HeaderEditWidget(HeaderEditModel& model, HeaderEditPrompts& prompts, QWidget* parent = nullptr);

  // Rows (1-based) and menu actions, for tests.
  int shown_rows() const { return static_cast<int>(rows_.size()); }
  QLineEdit* row_box(int k) const { return rows_.at(static_cast<std::size_t>(k - 1)).box; }
  QPushButton* clear_button(int k) const { return rows_.at(static_cast<std::size_t>(k - 1)).clear; }
  QPushButton* insert_button(int k) const { return rows_.at(static_cast<std::size_t>(k - 1)).insert; }
  QLabel* row_label(int k) const { return rows_.at(static_cast<std::size_t>(k - 1)).label; }
  QAction* font_action() const { return font_action_; }
  QAction* cancel_action() const { return cancel_action_; }
  QAction* apply_action() const { return apply_action_; }
  QScrollArea* scroll_area() const { return scroll_; }
  // The font chosen in the font dialog, given to every row's box.
  void apply_font(const QFont& font);

 protected:
  // The close box and Escape: QDialog's close handling calls reject(), which asks the model first.
  void reject() override;

 private:
  struct Row {
    QLineEdit* box = nullptr;
    QPushButton* clear = nullptr;
    QPushButton* insert = nullptr;
    QLabel* label = nullptr;
  };
  void add_row();
  void show_model();
  void choose_font();

  HeaderEditModel& model_;
  HeaderEditPrompts& prompts_;
  std::vector<Row> rows_;
  QScrollArea* scroll_ = nullptr;
  QWidget* panel_ = nullptr;
  QVBoxLayout* panel_layout_ = nullptr;
  QStatusBar* status_ = nullptr;
  QAction* font_action_ = nullptr;
  QAction* cancel_action_ = nullptr;
  QAction* apply_action_ = nullptr;
  QFont row_font_;
  int box_width_ = 0;
};

}  // namespace telk::platform
