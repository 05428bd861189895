// The main window "TELK95" on Qt Widgets: the menu bar built from the menu tree, the status bar with its five
// panels and the image view in a scrolled area. Every action goes to MainWindowLogic.
#pragma once

#include <map>
#include <string>

#include <QMainWindow>

#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/workbench_settings.hpp"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;

namespace telk::imagebench {

class MainWindowWidget : public QMainWindow {
 public:
  MainWindowWidget(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display);

  // Applies the logic's menu states, caption and panels.
  void refresh();
  // Shows the display's current picture.
  void refresh_picture();
  // The window's place from the settings (twips).
  void place_from_settings();

  QAction* action(const std::string& name) const;
  QLabel* panel(int index) const { return panels_[index]; }
  QLabel* picture_label() const { return picture_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MainWindowLogic& logic_;
  WorkbenchSettings& settings_;
  ImageDisplay& display_;
  std::map<std::string, QAction*> actions_;
  QLabel* panels_[5] = {};
  QLabel* picture_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  void view_moved();
};

}  // namespace telk::imagebench
