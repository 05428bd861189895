/*
 * Shows the mask tool, its parameter dialog and its question window, with the state kept in logic
 * objects behind them. Input goes to the MaskTool, and refresh() then copies the logic's texts and
 * choices back into the controls. The widget owns the MaskTool from open() to unload(). A button
 * command can itself lead to unload(), so call_logic() counts the running commands and the object
 * is destroyed only after the outermost one returns. Requests to the main window leave through
 * optional callbacks.
 */
#include "imagebench/orders/widgets/mask_tool_widget.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace telk::orders {
namespace {

// Centres `w` on `owner`, falling back to the screen centre in a direction where the top or left would be < 1.
void centre_on(QWidget& w, const QWidget* owner) {
  // Without a screen a 1024 x 768 rectangle stands in, and without an owner the screen takes the
  // owner's place.
  const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  const QRect o = owner ? owner->frameGeometry() : screen;
  int left = o.center().x() - w.width() / 2;
  int top = o.center().y() - w.height() / 2;
  if (left < 1) left = screen.center().x() - w.width() / 2;
  if (top < 1) top = screen.center().y() - w.height() / 2;
  w.move(left, top);
}

}  // namespace

// CustomizeWindowHint with only the title hint gives a title bar without the usual close button.
MaskToolWidget::MaskToolWidget(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  static const char* kCaptions[] = {"1", "2", "3", "Y", "C", "A"};
  static const char* kTips[] = {"App. Polynom Deg.", "App. Polynom Deg.", "App. Polynom Deg.", "", "Clear Marks",
                                "Make the Complete Mask Automatically"};
  for (int i = 0; i < 6; ++i) {
    buttons_[i] = new QPushButton(kCaptions[i], this);
    buttons_[i]->setToolTip(kTips[i]);
    buttons_[i]->setFixedWidth(28);
    grid->addWidget(buttons_[i], 0, i);
  }
  for (int d = 1; d <= 3; ++d)
    connect(buttons_[d - 1], &QPushButton::clicked, this, [this, d] {
      // The aperture box has no edit handler, so its text is handed over here, before the degree
      // command runs.
      const std::string aperture = text1_->text().toStdString();
      call_logic([&](MaskTool& t) {
        t.set_aperture_text(aperture);
        t.degree_button(d);
      });
    });
  connect(buttons_[3], &QPushButton::clicked, this, [this] { call_logic([](MaskTool& t) { t.button_y(); }); });
  connect(buttons_[4], &QPushButton::clicked, this, [this] { call_logic([](MaskTool& t) { t.button_c(); }); });
  connect(buttons_[5], &QPushButton::clicked, this, [this] { call_logic([](MaskTool& t) { t.button_a(); }); });

  grid->addWidget(new QLabel("aperture", this), 1, 0, 1, 2);
  text1_ = new QLineEdit("99", this);
  text1_->setToolTip("Aperture (Pixs)");
  grid->addWidget(text1_, 1, 2, 1, 2);
  label3_ = new QLabel("dx    R", this);
  grid->addWidget(label3_, 2, 0, 1, 2);
  finding_step_ = new QLineEdit("100", this);
  finding_step_->setToolTip("The finding step");
  grid->addWidget(finding_step_, 2, 2, 1, 2);
  text2_ = new QLineEdit("0.3", this);
  text2_->setToolTip("The order end criteria (0.2-0.8)");
  grid->addWidget(text2_, 2, 4, 1, 2);
  auto* cut_label = new QLabel("Crosscut Width (+/- pixs) ", this);
  cut_label->setToolTip("Used in Make Mask");
  grid->addWidget(cut_label, 3, 0, 1, 4);
  text4_ = new QLineEdit("10", this);
  grid->addWidget(text4_, 3, 4, 1, 2);
  static const char* kOptions[] = {"a", "m", "p"};
  static const char* kOptionTips[] = {"Auto", "Manual", "Polar"};
  for (int i = 0; i < 3; ++i) {
    options_[i] = new QRadioButton(kOptions[i], this);
    options_[i]->setToolTip(kOptionTips[i]);
    // Qt does not let the checked button of an exclusive group be unchecked from code. With
    // exclusivity off, refresh() can show whatever the logic reports, even no option at all.
    options_[i]->setAutoExclusive(false);
    grid->addWidget(options_[i], 4, i);
    connect(options_[i], &QRadioButton::clicked, this, [this, i] {
      if (logic_) logic_->option(i + 1);
      // The click has already changed the button itself, so the logic's choice is put back on all
      // three.
      refresh();
    });
  }
  check1_ = new QCheckBox("w", this);
  check1_->setToolTip("Looking for GravCenter instead of Max");
  grid->addWidget(check1_, 4, 3, 1, 2);
  // toggled is also emitted when refresh() sets the box, and refreshing_ keeps that from coming
  // back to the logic as a user's choice.
  connect(check1_, &QCheckBox::toggled, this, [this](bool on) {
    if (logic_ && !refreshing_) logic_->set_gravity_centre(on);
  });
  label2_ = new QLabel("Marks: 0", this);
  grid->addWidget(label2_, 5, 0, 1, 6);
  picture_ = new QLabel(this);
  picture_->setFixedSize(cut_.width(), cut_.height());
  grid->addWidget(picture_, 6, 0, 1, 6);
  cut_drawn();

  // textEdited reports only the user's typing, not setText(), so these three boxes need no such
  // guard.
  connect(finding_step_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (logic_) logic_->change_finding_step(t.toStdString());
  });
  connect(text2_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (logic_) logic_->change_exit_criterion(t.toStdString());
  });
  connect(text4_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (logic_) logic_->change_cross_cut(t.toStdString());
  });
  // Hidden until open() says whether the automatic mask is on offer.
  buttons_[5]->hide();

  // The question window is a child of the owner, not of this widget, so the destructor here has to
  // delete it.
  opinion_ = new OpinionWidget(owner);
  opinion_->on_answer = [this](Opinion a) {
    opinion_->hide();
    // Lets the question disappear from the screen before the answer's command starts.
    QApplication::processEvents();
    call_logic([a](MaskTool& t) { t.auto_mask().opinion(a); });
  };
}

// Commands can nest, since event processing inside one can start another. The raw pointer stays
// good after unload() has moved logic_ away, because retired_ holds the object. When an inner
// command ends, calls_ goes from 2 to 1 and the object is kept; when the outer one ends, it
// reaches 0 and the object is released. refresh() does nothing if the logic is gone.
void MaskToolWidget::call_logic(const std::function<void(MaskTool&)>& command) {
  if (!logic_) return;
  MaskTool* logic = logic_.get();
  ++calls_;
  command(*logic);
  --calls_;
  if (calls_ == 0) retired_.reset();
  refresh();
}

MaskToolWidget::~MaskToolWidget() { delete opinion_.data(); }

// The caption must match exactly; null when no button carries it.
QPushButton* MaskToolWidget::button(const std::string& caption) const {
  for (QPushButton* b : buttons_)
    if (b->text().toStdString() == caption) return b;
  return nullptr;
}

// Takes over the logic and loads it before its texts or mode are read. Which controls show depends
// on creating(): the options, the end criterion and the finding step belong to making a mask, the
// Y button to the other mode.
void MaskToolWidget::open(std::unique_ptr<MaskTool> logic, const std::string& caption, bool auto_button_visible) {
  logic_ = std::move(logic);
  logic_->load();
  logic_->set_caption(caption);
  buttons_[5]->setVisible(auto_button_visible);
  const bool creating = logic_->creating();
  buttons_[3]->setVisible(!creating);
  for (QWidget* w : {static_cast<QWidget*>(options_[0]), static_cast<QWidget*>(options_[1]),
                     static_cast<QWidget*>(options_[2]), static_cast<QWidget*>(check1_), static_cast<QWidget*>(text2_),
                     static_cast<QWidget*>(finding_step_), static_cast<QWidget*>(label3_)})
    w->setVisible(creating);
  // Texts and visibility have to be settled before adjustSize(), and the size before the move,
  // which computes the corner from it.
  refresh();
  adjustSize();
  if (QWidget* owner = parentWidget()) {
    // The lower right corner of the main window.
    const QRect o = owner->frameGeometry();
    // With the owner's right edge at 1000 and bottom at 700, a tool of 200 x 300 goes to 800, 376;
    // the 24 pixels leave a gap below.
    move(o.right() - frameGeometry().width(), o.bottom() - frameGeometry().height() - 24);
  }
  show();
  raise();
}

// The logic is the source: what a box shows is replaced by the logic's text, so anything typed
// must have reached the logic before this runs.
void MaskToolWidget::refresh() {
  if (!logic_) return;
  refreshing_ = true;
  const MaskTool::Texts& t = logic_->texts();
  setWindowTitle(QString::fromStdString(logic_->caption()));
  text1_->setText(QString::fromStdString(t.aperture));
  finding_step_->setText(QString::fromStdString(t.finding_step));
  text2_->setText(QString::fromStdString(t.exit_criterion));
  text4_->setText(QString::fromStdString(t.cross_cut));
  label2_->setText(QString::fromStdString(t.marks_label));
  const int checked = logic_->checked_option();
  for (int i = 0; i < 3; ++i) options_[i]->setChecked(checked == i + 1);
  check1_->setChecked(logic_->gravity_centre());
  refreshing_ = false;
}

void MaskToolWidget::set_marks_label(const std::string& text) { label2_->setText(QString::fromStdString(text)); }

void MaskToolWidget::cut_drawn() { picture_->setPixmap(QPixmap::fromImage(cut_.image())); }

// Does nothing when no logic is held, so hiding the tool by a close after an unload is harmless.
// query_unload() comes before unload(), while the logic is still whole.
void MaskToolWidget::unload() {
  if (!logic_) return;
  logic_->query_unload();
  logic_->unload();
  opinion_->hide();
  // Moving the pointer also empties logic_, so handlers that run before the command returns find
  // no logic and do nothing.
  if (calls_ > 0)
    retired_ = std::move(logic_);  // still running: destroyed when its command returns
  else
    logic_.reset();
  hide();
}

void MaskToolWidget::closeEvent(QCloseEvent* event) {
  unload();
  event->accept();
}

void MaskToolWidget::enterEvent(QEnterEvent*) {
  // While the question is open the tool does not take the keyboard from it.
  if (opinion_->isVisible() || !isVisible()) return;
  // The flag makes one activation per visit of the mouse, and leaveEvent() gives the keyboard back
  // to the image view only if it was taken here.
  if (!focus_flag_) {
    focus_flag_ = true;
    activateWindow();
    setFocus();
  }
}

void MaskToolWidget::leaveEvent(QEvent*) {
  if (opinion_->isVisible()) return;
  if (focus_flag_) {
    focus_flag_ = false;
    if (on_focus_image_view) on_focus_image_view();
  }
}

// exec() blocks until the dialog ends. The edits go straight into the form, so the caller finds
// the values there afterwards.
void MaskToolWidget::run_form(AutoMaskForm& form) {
  AutoMaskFormWidget dialog(form, parentWidget());
  dialog.exec();
}

// Shown without blocking: this returns at once and the answer arrives later through on_answer.
void MaskToolWidget::show_opinion() {
  centre_on(*opinion_, parentWidget());
  opinion_->show();
  opinion_->raise();
}

void MaskToolWidget::redraw_image_view() {
  if (on_redraw_image_view) on_redraw_image_view();
}

void MaskToolWidget::end_mask_creation() {
  if (on_end_mask_creation) on_end_mask_creation();
}

void MaskToolWidget::show_order_finder() {
  if (on_show_order_finder)
    on_show_order_finder();
  else
    show();  // no order finder in this build: the tool stays
}

void MaskToolWidget::set_tool_visible(bool visible) { setVisible(visible); }

// --- the parameter window ---------------------------------------------------------------------------------------

AutoMaskFormWidget::AutoMaskFormWidget(AutoMaskForm& form, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form) {
  setWindowTitle("AutoMask ");
  setModal(true);
  auto* grid = new QGridLayout(this);
  static const char* kLabels[] = {"Orders ", "Marks", "X1", "X2"};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(kLabels[i], this), i, 0);
    boxes_[i] = new QLineEdit(this);
    grid->addWidget(boxes_[i], i, 1);
    connect(boxes_[i], &QLineEdit::textEdited, this, [this, i](const QString& t) {
      const std::string text = t.toStdString();
      if (i == 0) form_.change_orders(text);
      if (i == 1) form_.change_marks(text);
      if (i == 2) form_.change_x1(text);
      if (i == 3) form_.change_x2(text);
      // An edit can change which boxes apply, so the last three are set again after each one.
      // Their texts are left alone, which keeps the cursor in place while typing; the orders box
      // stays enabled.
      for (int j = 1; j < 4; ++j) boxes_[j]->setEnabled(form_.mode_a_boxes_enabled());
    });
  }
  auto* ok = new QPushButton("OK", this);
  grid->addWidget(ok, 4, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, [this] { press_ok(); });
  refresh();
  // centre_on() uses the dialog's width and height, so the size must be fitted first.
  adjustSize();
  centre_on(*this, owner);
}

void AutoMaskFormWidget::refresh() {
  boxes_[0]->setText(QString::fromStdString(form_.orders_text()));
  boxes_[1]->setText(QString::fromStdString(form_.marks_text()));
  boxes_[2]->setText(QString::fromStdString(form_.x1_text()));
  boxes_[3]->setText(QString::fromStdString(form_.x2_text()));
  for (int j = 1; j < 4; ++j) boxes_[j]->setEnabled(form_.mode_a_boxes_enabled());
}

// A refused OK keeps the dialog open and shows the form's texts again, in case ok() changed them.
// After an accepted one the events are processed, so that the dialog leaves the screen before the
// caller goes on.
void AutoMaskFormWidget::press_ok() {
  if (form_.ok()) {
    accept();
    QApplication::processEvents();
  } else {
    refresh();
  }
}

// --- the opinion window -----------------------------------------------------------------------------------------

OpinionWidget::OpinionWidget(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle("What is your opinion?");
  auto* row = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  row->addWidget(icon);
  static const char* kCaptions[] = {"Save Mask", "Repeate Procedure", "Leave Procedure"};
  // The answers stand in the same order as the captions; a change to one array needs the same
  // change in the other.
  static const Opinion kAnswers[] = {Opinion::Save, Opinion::Repeat, Opinion::Leave};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new QPushButton(kCaptions[i], this);
    row->addWidget(buttons_[i]);
    const Opinion a = kAnswers[i];
    connect(buttons_[i], &QPushButton::clicked, this, [this, a] {
      // The window does not hide itself; whoever sets on_answer does that, as the mask tool's
      // handler does.
      if (on_answer) on_answer(a);
    });
  }
}

}  // namespace telk::orders
