// The slit-tilt map window: see tilt_map_widget.hpp.
#include "imagebench/orders/widgets/tilt_map_widget.hpp"

#include <QCursor>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace telk::orders {

// Builds the controls and connects them; until open() hands over a logic object, run() drops the
// commands they send.
TiltMapWidget::TiltMapWidget(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle("Tilt Map");
  auto* layout = new QVBoxLayout(this);
  label2_ = new QLabel("Active Order:", this);
  label2_->setStyleSheet("color: olive");
  layout->addWidget(label2_);
  picture1_ = new QLabel(this);
  layout->addWidget(picture1_);
  label3_ = new QLabel("Label3", this);
  label3_->setStyleSheet("color: darkred");
  layout->addWidget(label3_);
  auto* options = new QHBoxLayout;
  option1_ = new QRadioButton("3p max", this);
  // The two radio buttons share a parent and so exclude each other; this one being checked means
  // `gravity` starts as false.
  option1_->setChecked(true);
  gravity_ = new QRadioButton("gravity", this);
  options->addWidget(option1_);
  options->addWidget(gravity_);
  layout->addLayout(options);
  auto* spans = new QFormLayout;
  text10_ = new QLineEdit(this);
  text1_ = new QLineEdit(this);
  spans->addRow("Vertical Span Up", text10_);
  spans->addRow("Vertical Span Down", text1_);
  layout->addLayout(spans);
  auto* manual = new QGroupBox(" Manual ", this);
  auto* manual_form = new QFormLayout(manual);
  text5_ = new QLineEdit(manual);
  auto* width_label = new QLabel("X-area Width (+/- pixs) ", manual);
  width_label->setToolTip("Used in Tilt-measure");
  manual_form->addRow(width_label, text5_);
  auto* legend = new QLabel("M -as is, 3 -fit parab.3 maxs, G -grav.cent", manual);
  manual_form->addRow(legend);
  layout->addWidget(manual);
  auto* automatic = new QGroupBox(" Auto ", this);
  auto* auto_form = new QFormLayout(automatic);
  text11_ = new QLineEdit(automatic);
  text12_ = new QLineEdit(automatic);
  text13_ = new QLineEdit(automatic);
  auto_form->addRow("Min Data value (skip weak lines area)", text11_);
  auto_form->addRow("Max Data value (skip saturated lines area)", text12_);
  auto_form->addRow("Order fraction size (pixels)", text13_);
  auto* find = new QPushButton("Find&&Save", automatic);
  auto_form->addRow(find);
  layout->addWidget(automatic);
  picture2_ = new QLabel(this);
  layout->addWidget(picture2_);
  label4_ = new QLabel("Tilt Map: 0 knots", this);
  label4_->setAlignment(Qt::AlignCenter);
  label4_->setFont(QFont("Arial Narrow", 11));
  layout->addWidget(label4_);
  auto* buttons = new QHBoxLayout;
  auto* init = new QPushButton("Initialize", this);
  save_ = new QPushButton("Save map", this);
  buttons->addWidget(init);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  // Both canvases are cleared and put on their labels now, so that the labels have their size
  // before the first cut is drawn.
  measure_.clear();
  cut_.clear();
  pictures_drawn();

  connect(init, &QPushButton::clicked, this, [this] { run([](TiltMapWindow& w) { w.initialize(); }); });
  connect(save_, &QPushButton::clicked, this, [this] { run([](TiltMapWindow& w) { w.save_map(); }); });
  connect(find, &QPushButton::clicked, this, [this] { run([](TiltMapWindow& w) { w.find_and_save(); }); });
  // textChanged also fires when refresh() sets a box. The flag keeps the logic's own text from
  // coming back to it as a command.
  connect(text5_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!refreshing_) run([&](TiltMapWindow& w) { w.change_x_width(t.toStdString()); });
  });
  connect(text10_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!refreshing_) run([&](TiltMapWindow& w) { w.change_span_up(t.toStdString()); });
  });
  connect(text1_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!refreshing_) run([&](TiltMapWindow& w) { w.change_span_down(t.toStdString()); });
  });
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { timer_tick(); });
}

TiltMapWidget::~TiltMapWidget() = default;

// Compares the stored text, in which a shown "&" is written "&&": the search button is found as
// "Find&&Save", not "Find&Save". Gives null when no caption matches.
QPushButton* TiltMapWidget::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

QLineEdit* TiltMapWidget::box(int which) const {
  switch (which) {
    case 5: return text5_;
    case 10: return text10_;
    case 1: return text1_;
    case 11: return text11_;
    case 12: return text12_;
    case 13: return text13_;
    default: return nullptr;
  }
}

// Takes ownership of `logic`, which must not be null. It loads before refresh(), which shows the
// texts that loading has set.
void TiltMapWidget::open(std::unique_ptr<TiltMapWindow> logic) {
  logic_ = std::move(logic);
  logic_->load();
  refresh();
  if (QWidget* main = parentWidget()) {
    // The size must be settled before the position is worked out from it. For an owner of 1000 x
    // 800 at (0, 0) and a window of 300 x 500, the window goes to (700, 276).
    adjustSize();
    const QRect g = main->geometry();
    move(g.x() + g.width() - width(), g.y() + g.height() - height() - 24);
  }
  show();
  timer_->start();
}

// Destroys the logic but keeps the widget, so open() can be called again with a new one. Pointers
// got from logic() are invalid afterwards.
void TiltMapWidget::unload() {
  timer_->stop();
  logic_.reset();
  hide();
}

// The way of every command: the controls are copied into the logic, the command runs on them, and
// refresh() shows what it changed.
void TiltMapWidget::run(const std::function<void(TiltMapWindow&)>& command) {
  if (!logic_) return;
  logic_->gravity = gravity_->isChecked();
  // During a refresh the boxes are only partly set, and copying them back would overwrite texts
  // that have not been shown yet.
  if (!refreshing_) {
    logic_->texts.min_limit = text11_->text().toStdString();
    logic_->texts.max_limit = text12_->text().toStdString();
    logic_->texts.block = text13_->text().toStdString();
    logic_->texts.span_up = text10_->text().toStdString();
    logic_->texts.span_down = text1_->text().toStdString();
    logic_->texts.x_width = text5_->text().toStdString();
  }
  command(*logic_);
  refresh();
}

void TiltMapWidget::refresh() {
  if (!logic_) return;
  refreshing_ = true;
  const auto set = [](QLineEdit* e, const std::string& t) {
    // A box that already shows the text is left alone: setText() would move the cursor to the end
    // while the user is typing in the middle.
    if (e->text().toStdString() != t) e->setText(QString::fromStdString(t));
  };
  set(text5_, logic_->texts.x_width);
  set(text10_, logic_->texts.span_up);
  set(text1_, logic_->texts.span_down);
  set(text11_, logic_->texts.min_limit);
  set(text12_, logic_->texts.max_limit);
  set(text13_, logic_->texts.block);
  label4_->setText(QString::fromStdString(logic_->knots_label));
  save_->setEnabled(logic_->save_enabled);
  refreshing_ = false;
}

void TiltMapWidget::set_order_label(const std::string& text) { label2_->setText(QString::fromStdString(text)); }
void TiltMapWidget::set_max_label(const std::string& text) { label3_->setText(QString::fromStdString(text)); }
// The text goes into the logic as well, because the next refresh() sets the label from there.
void TiltMapWidget::set_knots_label(const std::string& text) {
  if (logic_) logic_->knots_label = text;
  label4_->setText(QString::fromStdString(text));
}
// The logic is told of the knot as well as the button, since refresh() takes the button's state
// from `save_enabled`.
void TiltMapWidget::enable_save_map() {
  if (logic_) logic_->knot_added();
  save_->setEnabled(true);
}
bool TiltMapWidget::gravity_centre() const { return gravity_->isChecked(); }

// The labels hold copies of the canvas images, so a drawing on a canvas becomes visible after this
// call.
void TiltMapWidget::pictures_drawn() {
  picture1_->setPixmap(QPixmap::fromImage(cut_.image()));
  picture2_->setPixmap(QPixmap::fromImage(measure_.image()));
}

// `focus_flag_` remembers that this window took the focus, so it is activated once per visit of
// the mouse and not every second. It gives the focus back when the cursor is over the image view;
// anywhere else the flag stays as it is.
void TiltMapWidget::timer_tick() {
  if (frameGeometry().contains(QCursor::pos())) {
    if (!focus_flag_) {
      focus_flag_ = true;
      activateWindow();
      setFocus();
    }
  } else if (focus_flag_ && cursor_in_image_view && cursor_in_image_view()) {
    focus_flag_ = false;
    if (on_focus_image_view) on_focus_image_view();
  }
}

}  // namespace telk::orders
