// The graph window "Vector" on Qt Widgets: a menu bar, the pop-up menu "Set Active Frame" and a drawing area that
// shows the logic's canvas. Every event goes to GraphWindow; the widget keeps no data of its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "imagebench/orders/graph_window.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace telk::orders {

class GraphWindowWidget : public QWidget, public GraphWindowView {
 public:
  // `owner`: the main window (the graph window stays above it). The logic is attached afterwards.
  explicit GraphWindowWidget(QWidget* owner);
  ~GraphWindowWidget() override;

  // The logic this widget shows; set once after construction.
  void attach(GraphWindow& logic) { logic_ = &logic; }
  GraphWindow* logic() const { return logic_; }

  // --- GraphWindowView ---
  void show_window() override;
  void restore_window() override;
  void place_window(std::optional<double> top, std::optional<double> height, std::optional<double> width,
                    std::optional<double> left) override;
  void close_window() override { close(); }
  void set_caption(const std::string& caption) override;
  void refresh() override;
  void menus_changed() override;
  int outer_height_px() const override { return frameGeometry().height(); }
  void yield() override;

  // Whether the window is loaded (shown and not closed), and closing it as the main window does at its end.
  bool is_open() const { return open_; }
  void unload() { close(); }

  QAction* action(const std::string& name) const;
  QMenu* frame_menu() const { return frame_menu_; }
  QWidget* drawing_area() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Area;
  QAction* add(QMenu* menu, const std::string& name, const char* caption, void (GraphWindow::*command)());

  GraphWindow* logic_ = nullptr;
  QMenuBar* bar_ = nullptr;
  QMenu* frame_menu_ = nullptr;
  Area* area_ = nullptr;
  bool open_ = false;
  bool placed_ = false;
  platform::KeyPressMemory presses_;  // keys act on a release only after their press came here
  std::map<std::string, QAction*> actions_;
};

}  // namespace telk::orders
