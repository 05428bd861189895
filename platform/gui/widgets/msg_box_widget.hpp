// The suite's own message box (frmMsgBox), the wait window (frmWait) and the About box (frmAbout) of both
// workbenches. The message box places its controls from LayOutMsgBox (message_box_layout.hpp).
#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/message_box_layout.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace telk::platform {


class MsgBoxWidget : public QDialog {
 public:
  MsgBoxWidget(const ChoiceRequest& request, QWidget* parent = nullptr);
  // g_lBtnClicked: 1 = leftmost, 0 when closed without a button; g_bDontAsk.
  int clicked() const { return clicked_; }
  bool dont_ask() const { return dont_ask_; }
  const MsgBoxLayout& layout_twips() const { return layout_; }
  QPushButton* button(int k) const { return buttons_.at(static_cast<size_t>(k - 1)); }
  QCheckBox* dont_ask_box() const { return check_; }
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  MsgBoxLayout layout_;
  MessageIcon icon_ = MessageIcon::None;
  std::vector<QPushButton*> buttons_;
  QCheckBox* check_ = nullptr;
  QLabel* label_ = nullptr;
  int clicked_ = 0;
  bool dont_ask_ = false;
};

// frmWait: a borderless window above the others, centred on its owner, showing a fixed picture while a long
// operation runs.
class WaitWindow : public QWidget {
 public:
  explicit WaitWindow(QWidget* owner = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// frmAbout: caption "About... " (telk95: "About " + title), the program's title, "Version " + version, and the
// description; "OK" is both the default and the cancel button.
class AboutBox : public QDialog {
 public:
  AboutBox(const std::string& caption, const std::string& title, const std::string& version,
           const std::string& description, QWidget* owner = nullptr);
  QLabel* title_label() const { return title_; }
  QLabel* version_label() const { return version_; }
  QLabel* description_label() const { return description_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* description_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace telk::platform
