// "Apertures WorkShop": the Qt window over WorkshopWindow. It builds the menus, the picture, the grid
// (QTableWidget, whole rows, the logic's own sort), the status bar of five clickable panels, the labels "Ref:" and
// "Tilt Solution:", the copy button, the "Resize Parameters" frame, the hidden report with its "OK" and the
// progress bar, forwards every event to the logic and shows what the logic changed.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>

#include "imagebench/apertures/workshop_window.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace telk::apertures {

class WorkshopPictureBox;

class WorkshopWindowWidget : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window and runs the logic's loading (the stored place applied). `yield` and `show_wait` of the
  // context are the widget's own.
  explicit WorkshopWindowWidget(WorkshopContext context, QWidget* parent = nullptr);
  ~WorkshopWindowWidget() override;

  WorkshopWindow& logic() { return *logic_; }
  // Called once the window has closed (the workbench shows its main window again).
  std::function<void()> on_closed;

  // For tests and the wiring.
  QAction* action(const std::string& name) const;
  QTableWidget* grid() const { return grid_; }
  QLabel* panel(int i) const { return panels_[static_cast<std::size_t>(i - 1)]; }
  QLabel* ref_label() const { return label1_; }
  QLabel* tilt_label() const { return label3_; }
  QPushButton* copy_button() const { return command10_; }
  QPushButton* report_ok_button() const { return command6_; }
  QPlainTextEdit* report() const { return text2_; }
  QGroupBox* resize_frame() const { return frame1_; }
  QLineEdit* step_box() const { return text1_; }
  QWidget* picture_box() const;
  // Shows what `effects` says changed.
  void show_effects(const WorkshopEffects& effects);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_menus();
  void build_controls();
  void sync_grid();
  void sync_controls();
  void scale_controls();
  void run(const WorkshopEffects& effects) { show_effects(effects); }

  std::unique_ptr<WorkshopWindow> logic_;
  std::vector<std::pair<std::string, QAction*>> actions_;
  QWidget* central_ = nullptr;
  WorkshopPictureBox* picture_ = nullptr;
  QTableWidget* grid_ = nullptr;
  platform::KeyPressMemory grid_presses_;  // the grid's keys act on a release only after their press came there
  std::array<QLabel*, 5> panels_{};
  QLabel* label1_ = nullptr;
  QLabel* label3_ = nullptr;
  QPushButton* command10_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QCheckBox* check_background_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLabel* label2_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPlainTextEdit* text2_ = nullptr;
  QPushButton* command6_ = nullptr;
  // Design geometry of every control and the central area's design size (ScaleControlLayout).
  std::vector<std::pair<QWidget*, QRect>> layout_;
  QSize design_size_;
  bool syncing_ = false;
  bool closed_ = false;
};

// Key codes of the key handlers from a Qt key event: letters as capitals, main-keyboard digits (also with Shift
// on a US layout) 49..57, keypad digits 96..105, F4 115, Space, the arrows, Shift 16, Ctrl 17, Alt 18; 0 others.
int WorkshopKeyCode(const QKeyEvent& event);
// The modifier mask (1 Shift, 2 Ctrl, 4 Alt) of a key or mouse event.
int WorkshopShiftMask(Qt::KeyboardModifiers modifiers);

}  // namespace telk::apertures
