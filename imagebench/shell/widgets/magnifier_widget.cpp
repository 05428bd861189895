/*
 * Shows an enlarged cut-out of the image in a tool window and manages that window's life.
 * MagnifierTool creates and deletes the widget and passes the cursor pixel on; the widget renders
 * into its own canvas picture_, and painting merely copies that canvas. Both refer to the same
 * view and image, which must outlive them.
 */
#include "imagebench/shell/widgets/magnifier_widget.hpp"

#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QResizeEvent>
#include <QStatusBar>

#include "imagebench/image/display_steps.hpp"

namespace telk::imagebench {

MagnifierWidget::MagnifierWidget(QMainWindow* owner, const ImageView& view, const LoadedImage& image)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      owner_(owner),
      view_(view),
      image_(image),
      picture_(kMagnifierSize, kMagnifierSize, platform::Rgb{255, 255, 255}) {
  setObjectName("Fabit");
  setWindowTitle("Magnify");
  // A closed window deletes itself; the tool's QPointer then turns null and is_open reports false.
  setAttribute(Qt::WA_DeleteOnClose);
  // The picture has the system's window colour as background and its window-text colour as fore colour.
  const QPalette pal = palette();
  const QColor back = pal.color(QPalette::Base);
  const QColor fore = pal.color(QPalette::Text);
  picture_.set_back_colour(platform::Rgb{static_cast<std::uint8_t>(back.red()), static_cast<std::uint8_t>(back.green()),
                                         static_cast<std::uint8_t>(back.blue())});
  picture_.set_fore_colour(platform::Rgb{static_cast<std::uint8_t>(fore.red()), static_cast<std::uint8_t>(fore.green()),
                                         static_cast<std::uint8_t>(fore.blue())});
  // Cleared after both colours are set, so the empty picture already uses them.
  picture_.clear();
  resize(kMagnifierSize, kMagnifierSize);
  if (owner_ != nullptr) {
    const QRect g = owner_->frameGeometry();
    const int status = owner_->statusBar() != nullptr ? owner_->statusBar()->height() : 0;
    const MagnifierPlace p =
        MagnifierPlacement(g.left(), g.top(), g.width(), g.height(), status, kMagnifierSize, kMagnifierSize);
    move(p.left, p.top);
  }
}

bool MagnifierWidget::event(QEvent* e) {
  // The keys belong to the image: the main window takes the focus back at once.
  if (e->type() == QEvent::WindowActivate && owner_ != nullptr) owner_->activateWindow();
  return QWidget::event(e);
}

// Keeps the canvas as large as the window, so paintEvent can draw it unscaled from the corner.
void MagnifierWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  picture_.resize(width(), height());
  setWindowTitle(QString::fromStdString(MagnifierCaption(width(), height())));
}

void MagnifierWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_.image());
}

// Renders at once, but update only schedules the repaint, so several refreshes in a row may end in
// one paint.
void MagnifierWidget::refresh(int column, int row) {
  setWindowTitle(QString::fromStdString(MagnifierCaption(picture_.width(), picture_.height())));
  RefreshMagnifier(picture_, view_.state(), image_.naxis2, column, row);
  update();
}

MagnifierTool::~MagnifierTool() { unload(); }

// If Qt has already deleted the window, for instance along with its owner, the QPointer is null
// and nothing is deleted twice.
void MagnifierTool::unload() {
  if (window_.isNull()) return;
  delete window_.data();
  window_.clear();
}

void MagnifierTool::toggle() {
  if (is_open()) {
    unload();
    return;
  }
  window_ = new MagnifierWidget(owner_, view_, image_);
  window_->show();
}

// Without an open window or a loaded image the call is ignored, so callers needn't check.
void MagnifierTool::refresh(int column, int row) {
  if (!window_.isNull() && image_.loaded()) window_->refresh(column, row);
}

}  // namespace telk::imagebench
