// The order finder window "FormFindOrders" on Qt Widgets: the plot of the cross-cut (mouse zoom, keys on
// release), the candidate listing and the buttons of OrderFinder. The widget is the finder's host.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "imagebench/orders/order_finder.hpp"
#include "platform/gui/canvas.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace telk::orders {

class OrderFinderWidget : public QWidget, public OrderFinderHost {
 public:
  explicit OrderFinderWidget(QWidget* owner);
  ~OrderFinderWidget() override;

  std::function<void()> on_show_mask_tool;  // Close and Accept give the mask tool back
  std::function<void()> on_closed;          // the finder was unloaded

  // Load: takes the logic of this opening and shows the window.
  void open(std::unique_ptr<OrderFinder> logic);
  void unload();
  bool is_open() const { return logic_ != nullptr; }
  OrderFinder* logic() const { return logic_.get(); }
  platform::Canvas& picture() { return canvas_; }
  QWidget* plot() const;
  QPlainTextEdit* listing() const { return text2_; }
  QPushButton* button(const QString& caption) const;
  void refresh();

  // --- OrderFinderHost ---
  void replot() override;
  void set_visible(bool shown) override { setVisible(shown); }
  void show_mask_tool() override;
  void close() override;
  void caption(const std::string& text) override;
  void draw_band(float x1, float x2) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class Plot;
  class ClickLabel;
  void run(const std::function<void(OrderFinder&)>& command);

  std::unique_ptr<OrderFinder> logic_;
  platform::Canvas canvas_;
  Plot* plot_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QCheckBox* write_log_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QPlainTextEdit* text2_ = nullptr;
  bool closing_ = false;
  bool running_ = false;         // a command of the logic is under way
  bool unload_pending_ = false;  // an unload asked for meanwhile waits until it returned
};

}  // namespace telk::orders
