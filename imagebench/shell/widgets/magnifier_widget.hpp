// The magnifier "Fabit" on Qt Widgets: a small tool window owned by the main window (so it stays above it and hides
// with it), without a close box, that shows the neighbourhood of the cursor about five times enlarged.
// MagnifierTool is what the main window's tool registry holds: it opens and unloads the window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/shell/workbench_tools.hpp"
#include "platform/gui/canvas.hpp"

class QMainWindow;

namespace telk::imagebench {

class MagnifierWidget : public QWidget {
 public:
  MagnifierWidget(QMainWindow* owner, const ImageView& view, const LoadedImage& image);

  // RefreshMagnifier around the image pixel (column, row).
  void refresh(int column, int row);
  const platform::Canvas& picture() const { return picture_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QMainWindow* owner_;
  const ImageView& view_;
  const LoadedImage& image_;
  platform::Canvas picture_;
};

class MagnifierTool : public MagnifierWindow {
 public:
  MagnifierTool(QMainWindow* owner, const ImageView& view, const LoadedImage& image)
      : owner_(owner), view_(view), image_(image) {}
  ~MagnifierTool() override;

  bool is_open() const override { return !window_.isNull(); }
  void unload() override;
  void toggle() override;
  void refresh(int column, int row) override;
  MagnifierWidget* window() const { return window_.data(); }

 private:
  QMainWindow* owner_;
  const ImageView& view_;
  const LoadedImage& image_;
  QPointer<MagnifierWidget> window_;
};

}  // namespace telk::imagebench
