// The fit-marks tool window: see fit_params_widget.hpp.
#include "imagebench/apertures/widgets/fit_params_widget.hpp"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace telk::apertures {

// Builds a small fixed-size tool window over a FitMarksControl, which keeps the settings: the
// boxes start from its values and pass changes back to it. A toggle of the check box is passed at
// once, while the degree text is passed when "Fit" is clicked and is then replaced by the text the
// control returns. The control is held by reference, so it must outlive the window.
FitParamsWindow::FitParamsWindow(FitMarksControl& control, QWidget* editor)
    : QDialog(editor, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      control_(control) {
  setWindowTitle("Fit Marks (Deg=2 - linear fit)");
  // The window deletes itself on closing, so it must be created with new and its pointer dropped
  // after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  // The layout of the original window, 15 twips to a pixel.
  degree_ = new QLineEdit(QString::fromStdString(control.degree_text()), this);
  degree_->setGeometry(6, 6, 55, 19);
  auto* label = new QLabel("degree", this);
  label->move(66, 8);
  label->adjustSize();
  residual_ = new QCheckBox("Residual", this);
  residual_->setGeometry(12, 30, 103, 17);
  // Set before the connect below, so the starting value is not sent back as a change.
  residual_->setChecked(control.residual());
  fit_ = new QPushButton("Fit", this);
  fit_->setGeometry(124, 4, 80, 45);
  leave_ = new QPushButton("Leave Procedure", this);
  leave_->setGeometry(210, 4, 124, 45);
  setFixedSize(338, 52);
  connect(residual_, &QCheckBox::toggled, this, [this](bool on) { control_.set_residual(on); });
  connect(fit_, &QPushButton::clicked, this,
          [this] { degree_->setText(QString::fromStdString(control_.fit(degree_->text().toStdString()))); });
  connect(leave_, &QPushButton::clicked, this, [this] {
    control_.leave();
    close();
  });
  const QRect screen = (editor != nullptr && editor->screen() != nullptr ? editor->screen()
                                                                          : QGuiApplication::primaryScreen())
                           ->geometry();
  WindowBox owner{screen.x(), screen.y(), screen.width(), screen.height()};
  // Without an editor the window is placed against the whole screen rectangle.
  if (editor != nullptr) {
    const QRect g = editor->frameGeometry();
    owner = {g.x(), g.y(), g.width(), g.height()};
  }
  const WindowBox box = FitMarksWindowPlacement(owner, width(), height(), screen.width(), screen.height());
  move(box.left, box.top);
}

}  // namespace telk::apertures
