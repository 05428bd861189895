/*
 * Puts a modal window of boxes, buttons, a report and three plots over a TiltFitLogic that holds
 * all the state. Box texts are copied into the logic just before a fit or a write, and every
 * change comes back through the logic's `on_changed`, which calls refresh() to show the state
 * again. The plots keep no data: each paint asks the logic to draw them at their current size. The
 * logic is held by reference and must outlive the window, which takes its callback out again on
 * destruction.
 */
#include "imagebench/orders/widgets/tilt_fit_widget.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace telk::orders {

// One residual plot: the logic draws it on a canvas of the widget's size; the mouse position goes to the caption.
class TiltPlotView : public QWidget {
 public:
  TiltPlotView(TiltFitLogic& logic, TiltPlot which, QWidget* parent) : QWidget(parent), logic_(logic), which_(which) {
    // Without tracking, Qt sends move events just while a button is held, and the caption would
    // not follow the mouse.
    setMouseTracking(true);
    // The canvas image covers the whole widget, so Qt need not erase the background first, which
    // would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    platform::Canvas canvas(width(), height());
    logic_.render(which_, canvas);
    QPainter painter(this);
    painter.drawImage(0, 0, canvas.image());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The size is the divisor below. The logic gets fractions of the plot: x = 150 in a width of
    // 300 is passed as 0.5.
    if (width() < 1 || height() < 1) return;
    const QPointF p = event->position();
    logic_.mouse_over(which_, p.x() / width(), p.y() / height());
  }

 private:
  TiltFitLogic& logic_;
  TiltPlot which_;
};

TiltFitWidget::TiltFitWidget(TiltFitLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName("Form1lsq");
  setModal(true);

  settings_ = new QGroupBox("Global Fit", this);
  auto* grid = new QGridLayout(settings_);
  // Puts a label at `column` and its box in the next one, so the pairs start at columns 0 and 2
  // and the full-width rows below span 4.
  auto box = [&](const char* label, int row, int column) {
    auto* edit = new QLineEdit(settings_);
    grid->addWidget(new QLabel(label, settings_), row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
  };
  degree_x_ = box("By X (pixel)", 0, 0);
  degree_order_ = box("By Order", 1, 0);
  clip_ = box("Clip (1.5-5.0)", 0, 2);
  iterations_ = box("Max. Iter.", 1, 2);
  knots_ = new QLabel(settings_);
  grid->addWidget(knots_, 2, 0, 1, 4);
  fit_ = new QPushButton("Global Fit ", settings_);
  fit_->setToolTip("Creates GLB file");
  exit_ = new QPushButton("exit", settings_);
  write_ = new QPushButton("Write && Exit", settings_);
  write_->setToolTip("Creates FDS and update FITS Header(s)");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fit_);
  buttons->addWidget(exit_);
  buttons->addWidget(write_);
  grid->addLayout(buttons, 3, 0, 1, 4);

  report_frame_ = new QGroupBox("Please wait...", this);
  auto* report_layout = new QVBoxLayout(report_frame_);
  report_ = new QPlainTextEdit(report_frame_);
  report_->setReadOnly(true);
  report_layout->addWidget(report_);

  plots_ = {new TiltPlotView(logic_, TiltPlot::ByPixel, this), new TiltPlotView(logic_, TiltPlot::ByOrder, this),
            new TiltPlotView(logic_, TiltPlot::ByTilt, this)};

  orders_ = new QGroupBox("Select Order", this);
  order_grid_ = new QGridLayout(orders_);

  connect(fit_, &QPushButton::clicked, this, [this] {
    // The boxes must be read before the fit: a change reported during it runs refresh(), which
    // overwrites them with the logic's texts.
    take_boxes();
    logic_.global_fit();
  });
  connect(exit_, &QPushButton::clicked, this, [this] { logic_.exit(); });
  connect(write_, &QPushButton::clicked, this, [this] {
    take_boxes();
    logic_.write_and_exit();
  });
  logic_.on_changed = [this] {
    refresh();
    // The evaluation of a solution runs order by order; its caption shows the progress.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  resize(900, 600);
  refresh();
}

// The callback captures `this`; left in place, the logic would call into a destroyed window.
TiltFitWidget::~TiltFitWidget() { logic_.on_changed = nullptr; }

// The enumerator's value is the index, so `plots_` must be filled in the order of those values.
QWidget* TiltFitWidget::plot(TiltPlot which) const { return plots_[static_cast<std::size_t>(which)]; }

void TiltFitWidget::take_boxes() {
  logic_.degree_x_text = degree_x_->text().toStdString();
  logic_.degree_order_text = degree_order_->text().toStdString();
  logic_.clip_text = clip_->text().toStdString();
  logic_.max_iterations_text = iterations_->text().toStdString();
}

void TiltFitWidget::rebuild_order_buttons() {
  const int count = logic_.order_button_count();
  // The count starts at -1, so the first call gets past this test. Later refreshes with the same
  // count keep the buttons.
  if (count == shown_button_count_) return;
  for (QPushButton* b : order_buttons_) delete b;
  order_buttons_.clear();
  shown_button_count_ = count;
  if (!logic_.order_buttons_exist()) return;
  // One button per order and a last one "ok", ten to a row. With count = 12, button 11 starts row
  // 1 and "ok" is k = 13, at row 1, column 2.
  for (int k = 1; k <= count + 1; ++k) {
    const bool ok = k == count + 1;
    auto* b = new QPushButton(ok ? QString("ok") : QString::number(k), orders_);
    b->setMinimumWidth(24);
    order_grid_->addWidget(b, (k - 1) / 10, (k - 1) % 10);
    if (ok) connect(b, &QPushButton::clicked, this, [this] { logic_.ok(); });
    else connect(b, &QPushButton::clicked, this, [this, k] { logic_.select_order(k); });
    order_buttons_.push_back(b);
  }
}

void TiltFitWidget::refresh() {
  if (logic_.closed()) {
    // done() is called just while the window is visible, so a further refresh after closing does
    // not finish the dialog again.
    if (isVisible()) done(QDialog::Accepted);
    return;
  }
  setWindowTitle(QString::fromStdString(logic_.caption()));
  degree_x_->setText(QString::fromStdString(logic_.degree_x_text));
  degree_order_->setText(QString::fromStdString(logic_.degree_order_text));
  clip_->setText(QString::fromStdString(logic_.clip_text));
  iterations_->setText(QString::fromStdString(logic_.max_iterations_text));
  knots_->setText(QString::fromStdString(logic_.knots_label()));
  settings_->setVisible(logic_.settings_shown());
  const bool plots = logic_.plots_shown();
  report_frame_->setVisible(plots);
  QString report = QString::fromStdString(logic_.report());
  // The editor returns its text with "\n" line ends; with "\r\n" left in, the comparison below
  // would find a difference at every refresh and reset the report's scroll position.
  report.replace("\r\n", "\n");
  if (report_->toPlainText() != report) report_->setPlainText(report);
  for (TiltPlotView* p : plots_) {
    p->setVisible(plots);
    p->update();
  }
  rebuild_order_buttons();
  orders_->setVisible(logic_.order_buttons_exist());
}

// Places the parts by hand. At 900 x 600 the left part is 630 wide, the plots start at y = 0, 200
// and 400 and are 180 high, and the right part is 270 wide. The settings frame shares the
// rectangle of the first plot.
void TiltFitWidget::layout_parts() {
  const int w = width(), h = height();
  const int left_w = w * 7 / 10, right_w = w - left_w;
  settings_->setGeometry(0, 0, left_w, h * 3 / 10);
  for (int k = 0; k < 3; ++k) plots_[static_cast<std::size_t>(k)]->setGeometry(0, k * h / 3, left_w, h * 3 / 10);
  report_frame_->setGeometry(left_w, 0, right_w, h / 2);
  orders_->setGeometry(left_w, h / 2, right_w, h - h / 2);
}

void TiltFitWidget::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layout_parts();
}

}  // namespace telk::orders
