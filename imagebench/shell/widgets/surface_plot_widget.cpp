/*
 * Presents a surface plot that its logic object computes piece by piece, and lets the user choose
 * between two drawing types. A click on an option reaches choose, which starts a zero-interval
 * timer; each timeout runs slice until the logic reports that the drawing is finished. show_state
 * is the one path from the logic to the widgets, so it has to run after a change of the logic's
 * state that the user should see. Closing the window stops the timer before it cancels the
 * drawing.
 */
#include "imagebench/shell/widgets/surface_plot_widget.hpp"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

namespace {

constexpr int twips_to_px(int twips) { return (twips + platform::kTwipsPerPixel / 2) / platform::kTwipsPerPixel; }

}  // namespace

SurfacePlotWidget::SurfacePlotWidget(SurfacePlot& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName("frm3Dplot");
  setWindowTitle("Surface Plot");
  // A fixed-size tool window without minimise and maximise buttons; the close box stays.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(twips_to_px(8430), twips_to_px(5625));

  picture2_ = new QLabel(this);
  picture2_->setObjectName("Picture2");
  picture2_->setGeometry(twips_to_px(120), twips_to_px(120), logic_.display().width(), logic_.display().height());
  picture2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  label2_ = new QLabel(picture2_);
  label2_->setObjectName("Label2");
  // The label is a child of picture2_, so the picture's own offset of 120 twips is subtracted from
  // the window coordinates: 2220 becomes 2100 across and 1860 becomes 1740 down, apart from
  // rounding.
  label2_->setGeometry(twips_to_px(2220) - twips_to_px(120), twips_to_px(1860) - twips_to_px(120), twips_to_px(3816),
                       twips_to_px(552));
  label2_->setAlignment(Qt::AlignCenter);
  label2_->setStyleSheet("color: white; background: transparent;");
  QFont big("MS Sans Serif");
  big.setPointSize(24);
  label2_->setFont(big);

  label1_ = new QLabel(this);
  label1_->setObjectName("Label1");
  // Three lines of the box description: the label reaches down to the window's edge so that none is cut.
  label1_->setGeometry(twips_to_px(120), twips_to_px(4980), twips_to_px(3072), height() - twips_to_px(4980) - 1);
  QFont small = label1_->font();
  small.setPointSizeF(8.0);
  label1_->setFont(small);
  label1_->setWordWrap(true);
  label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  command1_ = new QPushButton("OK", this);
  command1_->setObjectName("Command1");
  command1_->setGeometry(twips_to_px(3540), twips_to_px(5100), twips_to_px(1392), twips_to_px(372));
  // The caption changes with the logic's state but the action does not: a click closes the window,
  // and closing cancels a running drawing.
  connect(command1_, &QPushButton::clicked, this, [this] { close(); });

  frame1_ = new QFrame(this);
  frame1_->setObjectName("Frame1");
  frame1_->setGeometry(twips_to_px(6480), twips_to_px(4980), twips_to_px(1812), twips_to_px(612));
  option1_ = new QRadioButton(frame1_);
  option1_->setObjectName("Option1");
  option1_->setGeometry(4, 10, 20, 20);
  auto* label3 = new QLabel("YX   /   XY", frame1_);
  label3->setObjectName("Label3");
  label3->setGeometry(26, 10, frame1_->width() - 52, 20);
  label3->setAlignment(Qt::AlignCenter);
  option2_ = new QRadioButton(frame1_);
  option2_->setObjectName("Option2");
  option2_->setGeometry(frame1_->width() - 24, 10, 20, 20);
  connect(option1_, &QRadioButton::clicked, this, [this] { choose(SurfacePlotType::YX); });
  connect(option2_, &QRadioButton::clicked, this, [this] { choose(SurfacePlotType::XY); });

  timer_ = new QTimer(this);
  // Interval 0 fires again as soon as the pending events are handled, so drawing uses the idle
  // time between user input and repaints.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] { slice(); });
  show_state();
}

void SurfacePlotWidget::show_state() {
  picture2_->setPixmap(QPixmap::fromImage(logic_.display().image()));
  label1_->setText(QString::fromStdString(logic_.label1()).replace("\r\n", "\n"));
  label2_->setText(QString::fromStdString(logic_.label2()));
  label2_->setVisible(logic_.label2_visible());
  command1_->setText(QString::fromStdString(logic_.button_caption()));
  frame1_->setVisible(logic_.options_visible());
}

void SurfacePlotWidget::choose(SurfacePlotType type) {
  // When the logic turns the choice down, neither the widgets nor the timer are touched.
  if (!logic_.choose(type)) return;
  // Shown before the first slice, so that the caption, label and options match the started drawing
  // while it runs.
  show_state();
  timer_->start();
}

void SurfacePlotWidget::slice() {
  // The clock is read between batches of 64, so a slice can overrun its 15 milliseconds by the
  // length of one batch. An unfinished drawing leaves the timer running and goes on at the next
  // timeout.
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  while (!done && clock.elapsed() < kSliceMilliseconds) done = logic_.draw_some(64);
  if (done) {
    timer_->stop();
    show_state();
  }
}

void SurfacePlotWidget::closeEvent(QCloseEvent* event) {
  timer_->stop();
  // QDialog::closeEvent rejects a visible dialog, which leads to done(), so cancel() can be called
  // twice for one closing and has to allow that.
  logic_.cancel();
  QDialog::closeEvent(event);
}

void SurfacePlotWidget::done(int result) {
  // Escape and close() end here too: a drawing stops with the window.
  timer_->stop();
  logic_.cancel();
  QDialog::done(result);
}

void ShowSurfacePlotWindow(QWidget* parent, SurfacePlot& logic) {
  SurfacePlotWidget w(logic, parent);
  w.exec();
}

}  // namespace telk::imagebench
