// The mask tool window "MaskTool" on Qt Widgets, with the automatic mask's parameter window "AutoMask " and its
// opinion window "What is your opinion?". A small tool window that stays on top of the main window, which owns
// it; the keyboard focus follows the mouse between the tool and the image view. Every control goes to MaskTool;
// the widget is also the MaskToolHost of that logic and passes the main window's part on through callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "imagebench/orders/mask_tool.hpp"
#include "platform/gui/canvas.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace telk::orders {

// The opinion window: three buttons that answer the automatic mask.
class OpinionWidget : public QWidget {
 public:
  explicit OpinionWidget(QWidget* owner);
  std::function<void(Opinion)> on_answer;
  QPushButton* button(int index) const { return buttons_[index]; }

 private:
  QPushButton* buttons_[3] = {};
};

class MaskToolWidget : public QWidget, public MaskToolHost {
 public:
  explicit MaskToolWidget(QWidget* owner);
  ~MaskToolWidget() override;

  // The main window's part of the procedure.
  std::function<void()> on_redraw_image_view;    // RedrawImageView and DrawSelectionBox
  std::function<void()> on_end_mask_creation;    // mode back, menus back, end item hidden, tool unloaded
  std::function<void()> on_show_order_finder;    // "A"
  std::function<void()> on_focus_image_view;     // the mouse left the tool: the image view takes the keys

  // Load: takes the logic for this opening, shows the tool at the main window's lower right corner with
  // `caption` and the button "A" visible or not.
  void open(std::unique_ptr<MaskTool> logic, const std::string& caption, bool auto_button_visible);
  // QueryUnload and Unload.
  void unload();
  bool is_open() const { return logic_ != nullptr; }
  MaskTool* logic() const { return logic_.get(); }
  // The controls show the logic's state again.
  void refresh();
  void set_marks_label(const std::string& text);
  // The picture of the cut under the cursor.
  platform::Canvas& cut_picture() { return cut_; }
  void cut_drawn();

  // --- MaskToolHost ---
  void run_form(AutoMaskForm& form) override;
  void show_opinion() override;
  void redraw_image_view() override;
  void end_mask_creation() override;
  void show_order_finder() override;
  void set_tool_visible(bool visible) override;

  QPushButton* button(const std::string& caption) const;
  QLineEdit* aperture_box() const { return text1_; }
  OpinionWidget* opinion_window() const { return opinion_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a command of the logic; an unload asked for meanwhile retires the logic until the command returned.
  void call_logic(const std::function<void(MaskTool&)>& command);

  std::unique_ptr<MaskTool> logic_;
  std::unique_ptr<MaskTool> retired_;
  int calls_ = 0;
  QPushButton* buttons_[6] = {};
  QLineEdit* text1_ = nullptr;
  QLineEdit* finding_step_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QRadioButton* options_[3] = {};
  QCheckBox* check1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QLabel* picture_ = nullptr;
  QPointer<OpinionWidget> opinion_;  // owned by the main window, deleted with this tool
  platform::Canvas cut_{180, 100};
  bool focus_flag_ = false;
  bool refreshing_ = false;
};

// The parameter window: four boxes and "OK"; closes only when the logic accepts.
class AutoMaskFormWidget : public QDialog {
 public:
  AutoMaskFormWidget(AutoMaskForm& form, QWidget* owner);
  QLineEdit* box(int index) const { return boxes_[index]; }
  void press_ok();

 protected:
  void reject() override {}  // no close box: only "OK" ends it

 private:
  void refresh();
  AutoMaskForm& form_;
  QLineEdit* boxes_[4] = {};
};

}  // namespace telk::orders
