// The main window "TELK95" on Qt Widgets: the menu bar built from the menu tree, the status bar with its five
// panels, and the image view: the picture canvas with its two scroll bars, placed as the view's layout says.
// Every action goes to MainWindowLogic; the canvas's mouse, keys and focus go to CanvasInput, and only what a
// drawing changed is painted again.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QWidget>

#include "imagebench/shell/canvas_input.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"
#include "platform/gui/widgets/qt_clipboard.hpp"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;

namespace telk::imagebench {

// The picture `PicPreviewSource` in its viewport: shows the view's picture at its place, with the margin bands
// over it, and forwards the mouse, keys and focus.
class PictureCanvas : public QWidget {
 public:
  PictureCanvas(ImageDisplay& display, CanvasInput& input, QWidget* parent);
  // Repaints what the last drawings changed (all of it when `all`).
  void flush(bool all = false);
  int repainted_pixels() const { return repainted_; }  // pixels asked to be repainted so far

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CanvasMouse mouse(QMouseEvent* event, int buttons) const;
  ImageDisplay& display_;
  CanvasInput& input_;
  int repainted_ = 0;
  std::string shown_bands_;  // the margin bands as last painted, to notice a change
  platform::KeyPressMemory presses_;  // keys act on a release only after their press came here
};

class MainWindowWidget : public QMainWindow {
 public:
  MainWindowWidget(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display);

  // Applies the logic's menu states, caption and panels, and shows the picture where the view puts it.
  void refresh();
  // Shows the display's current picture (after a rendering).
  void refresh_picture();
  // The window's place from the settings (twips).
  void place_from_settings();

  QAction* action(const std::string& name) const;
  QLabel* panel(int index) const { return panels_[index]; }
  PictureCanvas* picture_canvas() const { return canvas_; }
  QScrollBar* horizontal_bar() const { return hbar_; }
  QScrollBar* vertical_bar() const { return vbar_; }
  CanvasInput& input() { return input_; }
  platform::Clipboard& clipboard() { return clipboard_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();         // the window's size changed: the view lays itself out again
  void apply_layout();     // canvas and bars where the view's layout puts them
  void refresh_panels();

  MainWindowLogic& logic_;
  WorkbenchSettings& settings_;
  ImageDisplay& display_;
  platform::QtClipboard clipboard_;
  CanvasInput input_;
  std::map<std::string, QAction*> actions_;
  QLabel* panels_[5] = {};
  QWidget* area_ = nullptr;
  PictureCanvas* canvas_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  bool applying_ = false;
};

}  // namespace telk::imagebench
