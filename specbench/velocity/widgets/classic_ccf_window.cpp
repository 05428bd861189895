/*
 * Lets the user choose a precision, a velocity window and the spectrum type, computes a CCF
 * through a logic object and shows its plot and log. The constructor builds the controls, then
 * loads the logic and fills them from it. run() goes the other way: it copies the controls into
 * the logic, calculates, draws on the canvas and shows the outcome. All of this happens on the GUI
 * thread, so the window does not respond until the calculation ends.
 */
#include "specbench/velocity/widgets/classic_ccf_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>


namespace telk::specbench {

namespace {

// The canvas gets this size once and the view copies it, so one canvas pixel is one widget pixel
// and mouse positions need no scaling.
constexpr int kPictureWidth = 440, kPictureHeight = 260;

// Picture1: shows the canvas and reports the mouse position.
class CcfPicture : public QWidget {
 public:
  // The canvas is kept by reference and must already have its final size, because the view's fixed
  // size is taken from it here. `moved` is called without a test and must not be empty.
  CcfPicture(const platform::Canvas& canvas, std::function<void(int, int)> moved, QWidget* parent)
      : QWidget(parent), canvas_(canvas), moved_(std::move(moved)) {
    setFixedSize(canvas.width(), canvas.height());
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, canvas_.image());
  }
  void mouseMoveEvent(QMouseEvent* e) override { moved_(e->pos().x(), e->pos().y()); }

 private:
  const platform::Canvas& canvas_;
  std::function<void(int, int)> moved_;
};

}  // namespace

// `help` and `changed` may both be empty; each is tested before it is called.
ClassicCcfDialog::ClassicCcfDialog(ClassicCcfWindow& logic, std::function<void()> help, std::function<void()> changed,
                                   QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      logic_(logic),
      changed_(std::move(changed)),
      canvas_(kPictureWidth, kPictureHeight) {
  setObjectName("frmCCF");
  setWindowTitle("CCF");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  log_ = new QPlainTextEdit(this);
  log_->setObjectName("Text1");
  log_->setReadOnly(true);
  log_->setMinimumWidth(260);
  left->addWidget(log_);
  auto* frame = new QGroupBox("Calculate CCF", this);
  frame->setObjectName("Frame1");
  auto* fl = new QGridLayout(frame);
  auto* precision = new QGroupBox("Precision", frame);
  precision->setObjectName("Frame2");
  auto* pl = new QVBoxLayout(precision);
  // The index k is the value of logic_.option and the position in kCcfPrecisionTexts, while the
  // object names count from 1: k = 0 is "Option1".
  for (int k = 0; k < 6; ++k) {
    options_[k] = new QRadioButton(QString(kCcfPrecisionTexts[static_cast<std::size_t>(k)]) + " km/s", precision);
    options_[k]->setObjectName(QString("Option%1").arg(k + 1));
    pl->addWidget(options_[k]);
  }
  fl->addWidget(precision, 0, 0, 4, 1);
  auto* window_label = new QLabel("Window (km/s)", frame);
  window_label->setObjectName("Label3");
  fl->addWidget(window_label, 0, 1, 1, 2);
  auto* from_label = new QLabel("from", frame);
  from_label->setObjectName("Label4");
  from_ = new QLineEdit(frame);
  from_->setObjectName("Text2");
  fl->addWidget(from_label, 1, 1);
  fl->addWidget(from_, 1, 2);
  auto* to_label = new QLabel("to", frame);
  to_label->setObjectName("Label2");
  to_ = new QLineEdit(frame);
  to_->setObjectName("Text3");
  fl->addWidget(to_label, 2, 1);
  fl->addWidget(to_, 2, 2);
  emission_ = new QCheckBox("Spectra are of Emission-type", frame);
  emission_->setObjectName("Check1");
  fl->addWidget(emission_, 4, 0, 1, 3);
  start_ = new QPushButton("Start", frame);
  start_->setObjectName("Command2");
  fl->addWidget(start_, 3, 1, 1, 2);
  left->addWidget(frame);
  auto* buttons = new QHBoxLayout();
  auto* close = new QPushButton("Close", this);
  close->setObjectName("Command1");
  auto* help_button = new QPushButton("Help", this);
  help_button->setObjectName("Command3");
  buttons->addWidget(close);
  buttons->addWidget(help_button);
  left->addLayout(buttons);
  top->addLayout(left);
  auto* right = new QVBoxLayout();
  // Cleared before the view can paint it, so the picture is blank until the first run.
  canvas_.clear();
  view_ = new CcfPicture(canvas_, [this](int x, int y) { picture_mouse(x, y); }, this);
  view_->setObjectName("Picture1");
  right->addWidget(view_);
  position_ = new QLabel(this);
  position_->setObjectName("Label1");
  right->addWidget(position_);
  right->addStretch();
  top->addLayout(right);
  // Fixed only after all controls are in the layout, since sizeHint() is computed from them.
  setFixedSize(sizeHint());

  // load() must come before the lines below, which show its option and texts. The option is used
  // as an index and has to be in 0..5.
  logic_.load();
  options_[logic_.option]->setChecked(true);
  from_->setText(QString::fromStdString(logic_.from_text));
  to_->setText(QString::fromStdString(logic_.to_text));
  position_->clear();

  connect(start_, &QPushButton::clicked, this, [this] { run(); });
  connect(close, &QPushButton::clicked, this, [this] { accept(); });
  connect(help_button, &QPushButton::clicked, this, [help = std::move(help)] {
    if (help) help();
  });
}

// Turns widget pixels into the canvas's coordinates for the logic, then shows the label text the
// logic gives after the move.
void ClassicCcfDialog::picture_mouse(int x, int y) {
  logic_.mouse_move(canvas_.from_px_x(x), canvas_.from_px_y(y));
  position_->setText(QString::fromStdString(logic_.position_label()));
}

void ClassicCcfDialog::run() {
  // The radio buttons exclude one another, so at most one index is taken; the texts below are
  // passed on as typed.
  for (int k = 0; k < 6; ++k)
    if (options_[k]->isChecked()) logic_.option = k;
  logic_.from_text = from_->text().toStdString();
  logic_.to_text = to_->text().toStdString();
  logic_.emission = emission_->isChecked();
  // Override cursors are stacked, so this call needs its matching restore, here after both the
  // calculation and the drawing.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  logic_.start();
  logic_.plot(canvas_);
  QApplication::restoreOverrideCursor();
  // Whether another run may be started is the logic's decision.
  start_->setEnabled(logic_.start_enabled());
  log_->setPlainText(QString::fromStdString(logic_.log()));
  // Setting the text anew puts the view at its top; this moves it to the end of the log.
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  setWindowTitle(QString::fromStdString(logic_.caption()));
  view_->update();
  // The owner is told last, when the window already shows the new state, and only if the logic
  // reports changed datasets.
  if (logic_.datasets_changed() && changed_) changed_();
}

}  // namespace telk::specbench
