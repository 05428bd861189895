// The mask editor window "Edit Mask" on Qt Widgets: menus, the picture, the label of the cross cut, the status bar
// with six clickable panels and the frames of the fit-and-save dialog and the two background fits. Every event goes
// to MaskEditor; the widget then shows the logic's picture and controls again.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>

#include <vector>

#include <QPointer>

#include "imagebench/apertures/fit_marks_control.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace telk::maskedit {

// The editor's key code of a Qt key: letters 65..90 whatever the Shift state, main-keyboard digits 48..57 (also
// their shifted symbols of a US keyboard), Space 32, Delete 46, arrows 37..40; 0 for keypad digits and every
// other key.
int MaskEditorKeyCode(int qt_key, bool keypad);
// The modifier mask of a key or mouse event: 1 Shift, 2 Ctrl, 4 Alt.
int MaskEditorModifiers(Qt::KeyboardModifiers modifiers);

class MaskEditorWidget : public QMainWindow {
 public:
  explicit MaskEditorWidget(QWidget* parent = nullptr);
  ~MaskEditorWidget() override;

  // Load: takes the logic for this opening, places the window and shows it.
  void open(std::unique_ptr<MaskEditor> logic);
  // QueryUnload and Unload: false when the user keeps the window.
  bool unload();
  bool is_open() const { return logic_ != nullptr; }
  MaskEditor* logic() const { return logic_.get(); }
  // The controls and the picture show the logic's state again.
  void refresh();

  QAction* action(const std::string& caption) const;
  QLabel* panel(int i) const { return panels_[static_cast<std::size_t>(i - 1)]; }
  QWidget* picture() const;
  QLabel* label1() const { return label1_; }
  QGroupBox* frame1() const { return frame1_; }
  QWidget* frame_cmd() const { return frame_cmd_; }
  QWidget* fit_params_window() const { return fit_params_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Picture;
  class FitPanel;
  void show_fit_display(const MaskEditorUi& u);
  void pass_window_state();
  void open_fit_params();
  void build_menus();
  void build_frames();
  // Runs a handler of the logic and shows the result.
  void run(const std::function<void(MaskEditor&)>& handler);
  void picture_resized();
  QAction* add(QMenu* menu, const char* caption, const char* name, std::function<void(MaskEditor&)> handler,
               const char* shortcut_letter = nullptr, bool enabled = true);

  std::unique_ptr<MaskEditor> logic_;
  Picture* picture_ = nullptr;
  platform::KeyPressMemory presses_;  // keys act on a release only after their press came here
  QLabel* label1_ = nullptr;
  std::array<QLabel*, 6> panels_{};
  QMenu* menu_menu_ = nullptr;
  QAction* full_ = nullptr;
  QAction* free_ = nullptr;
  QAction* minmax_ = nullptr;
  QAction* from0_ = nullptr;
  QAction* block4_ = nullptr;
  QAction* all_orders_ = nullptr;
  QAction* analyzator_ = nullptr;
  QAction* recenter_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  QGroupBox* frame4_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QLabel* label14_ = nullptr;
  QLabel* label11_ = nullptr;
  std::array<QRadioButton*, 11> options_{};
  QLineEdit* text3_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label5_ = nullptr;
  QLineEdit* text10_ = nullptr;
  QLineEdit* text11_ = nullptr;
  QCheckBox* check2_ = nullptr;
  QCheckBox* check3_ = nullptr;
  QCheckBox* check4_ = nullptr;
  QLabel* label17_ = nullptr;
  QLineEdit* spline_deg_ = nullptr;
  QLineEdit* text5_ = nullptr;  // Frame2 "X1", "X2"
  QLineEdit* text6_ = nullptr;
  QLineEdit* text7_ = nullptr;  // Frame4 "dX", X1, X2
  QLineEdit* text8_ = nullptr;
  QLineEdit* text9_ = nullptr;
  QLineEdit* spline_iter_ = nullptr;
  bool refreshing_ = false;
  // FrameCmd with the order buttons, the nine panels of the geometry fit and the fit-marks tool window.
  QWidget* frame_cmd_ = nullptr;
  std::vector<QPushButton*> cmd_buttons_;
  std::array<FitPanel*, 9> fit_panels_{};
  apertures::FitMarksControl fit_control_;
  QPointer<QWidget> fit_params_;
};

}  // namespace telk::maskedit
