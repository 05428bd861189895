// The tool window "profile9" of the nine-line profile mode on Qt Widgets: the buttons "App" and "C", the aperture
// box and the marks label. A small tool window that stays above the main window; its buttons go to Profile9Tool.
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "imagebench/maskedit/profile9_tool.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace telk::maskedit {

class Profile9ToolWidget : public QWidget {
 public:
  explicit Profile9ToolWidget(QWidget* owner);
  ~Profile9ToolWidget() override;

  // Load: takes the logic for this opening and shows the window at the owner's lower right corner.
  void open(std::unique_ptr<Profile9Tool> logic, int status_bar_height);
  void unload();
  bool is_open() const { return logic_ != nullptr; }
  void set_marks_label(const std::string& text);
  void refresh();

  QPushButton* app_button() const { return app_; }
  QPushButton* clear_button() const { return clear_; }
  QLineEdit* aperture_box() const { return text1_; }
  QLabel* marks_label() const { return label2_; }

 private:
  std::unique_ptr<Profile9Tool> logic_;
  QPushButton* app_ = nullptr;
  QPushButton* clear_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLabel* label2_ = nullptr;
};

}  // namespace telk::maskedit
