// The slit-tilt map window "Tilt Map" (FormTilt) on Qt Widgets over TiltMapWindow: a small dialog-bordered tool
// window without caption buttons that the main window owns; the keyboard focus follows the mouse between it and
// the image view (checked once a second).
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "imagebench/orders/tilt_map_window.hpp"
#include "platform/gui/canvas.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace telk::orders {

class TiltMapWidget : public QWidget {
 public:
  explicit TiltMapWidget(QWidget* owner);
  ~TiltMapWidget() override;

  std::function<void()> on_focus_image_view;  // the mouse is over the image view again
  std::function<bool()> cursor_in_image_view;

  void open(std::unique_ptr<TiltMapWindow> logic);
  void unload();
  bool is_open() const { return logic_ != nullptr; }
  TiltMapWindow* logic() const { return logic_.get(); }
  void refresh();

  void set_order_label(const std::string& text);
  void set_max_label(const std::string& text);
  void set_knots_label(const std::string& text);
  void enable_save_map();
  bool gravity_centre() const;
  platform::Canvas& cut_picture() { return cut_; }
  platform::Canvas& measure_picture() { return measure_; }
  void pictures_drawn();
  QPushButton* button(const QString& caption) const;
  QLineEdit* box(int which) const;  // 5, 10, 1, 11, 12, 13 as the window numbers them

 private:
  void run(const std::function<void(TiltMapWindow&)>& command);
  void timer_tick();

  std::unique_ptr<TiltMapWindow> logic_;
  platform::Canvas cut_{280, 60};
  platform::Canvas measure_{280, 120};
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* picture1_ = nullptr;
  QLabel* picture2_ = nullptr;
  QRadioButton* option1_ = nullptr;
  QRadioButton* gravity_ = nullptr;
  QLineEdit* text5_ = nullptr;
  QLineEdit* text10_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* text11_ = nullptr;
  QLineEdit* text12_ = nullptr;
  QLineEdit* text13_ = nullptr;
  QPushButton* save_ = nullptr;
  QTimer* timer_ = nullptr;
  bool focus_flag_ = false;
  bool refreshing_ = false;
};

}  // namespace telk::orders
