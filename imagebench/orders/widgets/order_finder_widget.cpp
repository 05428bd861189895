// The order finder window: see order_finder_widget.hpp.
#include "imagebench/orders/widgets/order_finder_widget.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "imagebench/orders/order_finder_view.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

namespace telk::orders {

// The plot box: paints the canvas, reports the mouse in the plot's units and the keys on release.
class OrderFinderWidget::Plot : public QWidget {
 public:
  // The owner is both Qt parent and data source: the plot reads its canvas for painting and sends
  // mouse and key input through its run().
  explicit Plot(OrderFinderWidget& owner) : QWidget(&owner), owner_(owner) {
    // Without tracking Qt sends move events just while a button is held, so the logic would get no
    // hover moves with button code 0.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
  }

 protected:
  // Copies the canvas one to one. Drawing happens beforehand in replot() and draw_band(), which
  // then ask for this paint with update().
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, owner_.canvas_.image());
  }
  // Packs the buttons into bits, so left and right held together give 1 + 2 = 3 and no button
  // gives 0.
  static int buttons_of(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
  }
  float user_x(const QMouseEvent* e) const {
    return static_cast<float>(owner_.canvas_.from_px_x(e->position().x()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int b = buttons_of(e->buttons());
    const float x = user_x(e);
    owner_.run([&](OrderFinder& f) { f.mouse_move(b, x); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // On a release buttons() no longer contains the button that went up, hence button() here and
    // buttons() in the move handler.
    const int b = buttons_of(e->button());
    const float x = user_x(e);
    owner_.run([&](OrderFinder& f) { f.mouse_up(b, x); });
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // Auto-repeats, and a release whose press closed a dialog (Escape, Enter), are no keys of the plot.
    if (e->isAutoRepeat() || !presses_.released(e->key())) return;
    int code = 0;
    const int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) code = k;  // the letters' codes are those of the capitals
    else if (k == Qt::Key_Space) code = finder_keys::kSpace;
    else if (k == Qt::Key_Left) code = finder_keys::kLeft;
    else if (k == Qt::Key_Right) code = finder_keys::kRight;
    else if (k == Qt::Key_Insert) code = finder_keys::kInsert;
    else if (k == Qt::Key_Delete) code = finder_keys::kDelete;
    // Code 0 marks a key the finder has no use for; it must not start a command.
    if (code != 0) owner_.run([&](OrderFinder& f) { f.key_up(code); });
  }
  // A press is merely remembered, and keyReleaseEvent acts on it. Auto-repeated presses are not
  // recorded.
  void keyPressEvent(QKeyEvent* e) override {
    if (!e->isAutoRepeat()) presses_.pressed(e->key());
    e->accept();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    // A release that goes to another window would leave its press remembered, and a later
    // unrelated release of that key would then count as a plot key.
    presses_.forget();
  }

 private:
  OrderFinderWidget& owner_;
  platform::KeyPressMemory presses_;
};

// QLabel has no clicked signal, so the release handler calls the callback itself, whichever mouse
// button was used.
class OrderFinderWidget::ClickLabel : public QLabel {
 public:
  ClickLabel(const QString& text, QWidget* parent, std::function<void()> clicked)
      : QLabel(text, parent), clicked_(std::move(clicked)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { clicked_(); }

 private:
  std::function<void()> clicked_;
};

OrderFinderWidget::OrderFinderWidget(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle("FormFindOrders");
  resize(900, 560);
  plot_ = new Plot(*this);
  text1_ = new QLineEdit("20", this);
  auto* smoo = new QPushButton("smoo", this);
  auto* find = new QPushButton("find", this);
  check1_ = new QCheckBox("SigmaClip", this);
  write_log_ = new QCheckBox("WriteLog", this);
  auto* accept = new QPushButton("Accept", this);
  auto* close = new QPushButton("Close", this);
  label1_ = new ClickLabel("Ycut=", this, [this] { run([](OrderFinder& f) { f.click_ycut_label(); }); });
  label1_->setStyleSheet("color: blue");
  label2_ = new ClickLabel("Zoom=10%", this, [this] { run([](OrderFinder& f) { f.click_zoom_label(); }); });
  label2_->setStyleSheet("color: red");
  text2_ = new QPlainTextEdit(this);
  text2_->setReadOnly(true);
  text2_->setFont(QFont("Courier New", 8));
  text2_->setLineWrapMode(QPlainTextEdit::NoWrap);
  int x = 4;
  // Lays the controls out left to right with gaps of 4: text1_ at 4 with width 60, smoo at 68,
  // find at 132, check1_ at 196 with width 84, write_log_ at 284.
  for (QWidget* w : std::initializer_list<QWidget*>{text1_, smoo, find, check1_, write_log_, accept, close, label1_, label2_}) {
    w->setGeometry(x, 2, w == check1_ || w == write_log_ || w == label1_ || w == label2_ ? 84 : 60, 22);
    x += w->width() + 4;
  }
  connect(smoo, &QPushButton::clicked, this, [this] { run([](OrderFinder& f) { f.smoo(); }); });
  connect(find, &QPushButton::clicked, this, [this] { run([](OrderFinder& f) { f.find(); }); });
  connect(accept, &QPushButton::clicked, this, [this] { run([](OrderFinder& f) { (void)f.accept(); }); });
  connect(close, &QPushButton::clicked, this, [this] { run([](OrderFinder& f) { f.close_button(); }); });
  // The keys are handled by the plot alone, so a click on a check box must hand the focus back to
  // it.
  for (QCheckBox* c : {check1_, write_log_})
    connect(c, &QCheckBox::clicked, this, [this] { plot_->setFocus(); });
}

OrderFinderWidget::~OrderFinderWidget() = default;

QWidget* OrderFinderWidget::plot() const { return plot_; }

QPushButton* OrderFinderWidget::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void OrderFinderWidget::open(std::unique_ptr<OrderFinder> logic) {
  // The logic is stored before load() because host calls such as replot() and draw_band() do
  // nothing while logic_ is null.
  logic_ = std::move(logic);
  logic_->load();
  show();
  // The handler ignores its argument. The direct call lays out the children, sizes the canvas and
  // plots even if show() brought no resize event.
  resizeEvent(nullptr);
  refresh();
}

// Wraps user commands: the controls are copied into the logic, the command runs, then refresh()
// shows the result. A window text set directly in the logic is overwritten here unless refresh()
// put it into the box first.
void OrderFinderWidget::run(const std::function<void(OrderFinder&)>& command) {
  if (!logic_) return;
  logic_->window_text = text1_->text().toStdString();
  logic_->sigma_clip = check1_->isChecked();
  logic_->write_log = write_log_->isChecked();
  // While this is set, unload() just notes the request; destroying the logic inside its own method
  // would leave that method running on a dead object.
  running_ = true;
  command(*logic_);
  running_ = false;
  // "Close" arrives here: the command calls the host's close(), whose unload() was postponed. Now
  // that the command has returned the logic can go, and no refresh follows.
  if (unload_pending_) {
    unload_pending_ = false;
    unload();
    return;
  }
  refresh();
}

void OrderFinderWidget::refresh() {
  if (!logic_) return;
  text1_->setText(QString::fromStdString(logic_->window_text));
  label1_->setText(QString::fromStdString(logic_->ycut_label));
  label2_->setText(QString::fromStdString(logic_->zoom_label));
  // The text box returns its lines separated by a bare line feed, so without this conversion the
  // comparison below would differ for any listing with line breaks.
  const QString listing = QString::fromStdString(logic_->listing).replace("\r\n", "\n");
  // setPlainText resets the cursor and the scroll position, so an unchanged listing is left alone.
  if (text2_->toPlainText() != listing) text2_->setPlainText(listing);
}

void OrderFinderWidget::replot() {
  if (!logic_) return;
  PlotFree(canvas_, *logic_);
  plot_->update();
  // Taking the focus here lets the keys work right after a plot, without a click on it.
  plot_->setFocus();
}

void OrderFinderWidget::draw_band(float x1, float x2) {
  if (!logic_) return;
  DrawFinderBand(canvas_, *logic_, x1, x2);
  plot_->update();
}

void OrderFinderWidget::caption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void OrderFinderWidget::show_mask_tool() {
  if (on_show_mask_tool) on_show_mask_tool();
}

// The host's close, which hides QWidget::close() for this type. closing_ keeps closeEvent from
// repeating the title bar procedure should a close event arrive during hide().
void OrderFinderWidget::close() {
  closing_ = true;
  hide();
  closing_ = false;
  unload();
}

void OrderFinderWidget::unload() {
  if (!logic_) return;
  if (running_) {
    unload_pending_ = true;
    return;
  }
  // The logic is gone before the callback runs, so is_open() is already false there and the
  // callback may open a new finder.
  logic_.reset();
  if (on_closed) on_closed();
}

// At 900 x 560 the plot gets 630 x 448 at (0, 28) and the listing 261 x 509 at (630, 28), both
// below the control row, which ends at 24.
void OrderFinderWidget::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  plot_->setGeometry(0, h * 5 / 100, w * 70 / 100, h * 80 / 100);
  text2_->setGeometry(w * 70 / 100, 28, w * 29 / 100, h * 96 / 100 - 28);
  // The canvas must have the plot's size: it is painted unscaled, and user_x() converts widget
  // pixels with the canvas's own scale.
  canvas_.resize(plot_->width(), plot_->height());
  if (logic_) replot();
}

void OrderFinderWidget::closeEvent(QCloseEvent* event) {
  // Closed from the title bar: the dead zones are stored and the mask tool comes back, as "Close" does.
  if (logic_ && !closing_) {
    // The order matters: query_unload() needs the logic alive, and unload() destroys it.
    logic_->query_unload();
    show_mask_tool();
    unload();
  }
  event->accept();
}

}  // namespace telk::orders
