// The window "Statistical data" (frmStatData) on Qt Widgets: the report in a text box, the help picture in its
// place on "show help", and "ok", which closes it. Modal, without a close box.
#pragma once

#include <string>

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

namespace telk::imagebench {

class StatDataWidget : public QDialog {
 public:
  StatDataWidget(const std::string& report, QWidget* parent);

  QTextEdit* text() const { return text_; }
  QLabel* help_picture() const { return picture_; }
  QPushButton* help_button() const { return help_; }
  QPushButton* ok_button() const { return ok_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void toggle_help();

  QTextEdit* text_ = nullptr;
  QLabel* picture_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* help_ = nullptr;
};

// Shows the window modally over `parent`; returns when "ok" closed it.
void ShowStatDataWindow(QWidget* parent, const std::string& report);

}  // namespace telk::imagebench
