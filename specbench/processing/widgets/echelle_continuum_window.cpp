/*
 * Builds a modal dialog over a continuum logic object and keeps the two in step. The logic holds
 * the settings, the log and the state of the buttons; push() copies the settings and button state
 * to the controls, and pull() copies the edited settings back. Start pulls first, hands the logic
 * a progress callback that redraws the log, then pushes again so that the controls show the state
 * after the run. The logic is held by reference and must outlive the dialog.
 */
#include "specbench/processing/widgets/echelle_continuum_window.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace telk::specbench {

// CustomizeWindowHint with just the title hint leaves the frame without a close button, so the
// visible way out is the Cancel button, whose visibility the logic decides.
EchelleContinuumDialog::EchelleContinuumDialog(EchelleContinuumWindow& logic, const std::string& path,
                                               const std::string& object, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), logic_(logic) {
  setObjectName("frmContAuto");
  setWindowTitle(EchelleContinuumWindow::kCaption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label1 = new QLabel(QString::fromStdString(path), this);
  label1->setObjectName("Label1");
  layout->addWidget(label1);
  auto* object_row = new QHBoxLayout;
  auto* label3 = new QLabel("Object:", this);
  label3->setObjectName("Label3");
  auto* label4 = new QLabel(QString::fromStdString(object), this);
  label4->setObjectName("Label4");
  object_row->addWidget(label3);
  object_row->addWidget(label4, 1);
  layout->addLayout(object_row);
  log_ = new QPlainTextEdit(this);
  log_->setObjectName("Text1");
  log_->setReadOnly(true);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(log_);

  auto* ff = new QGroupBox("Flat-fielding...", this);
  auto* ffl = new QHBoxLayout(ff);
  done_ff_ = new QCheckBox("Is done already...", ff);
  done_ff_->setObjectName("CheckFF");
  whole_ = new QRadioButton("xMAX (whole spectrum)", ff);
  whole_->setObjectName("OptionMAXwhole");
  each_ = new QRadioButton("xMAX (each order separately)", ff);
  each_->setObjectName("OptionMAXeachorder");
  ffl->addWidget(done_ff_);
  ffl->addWidget(whole_);
  ffl->addWidget(each_);
  layout->addWidget(ff);
  improve_ = new QCheckBox("Do improvement", this);
  improve_->setObjectName("CheckDoImprovement");
  layout->addWidget(improve_);
  auto* save = new QGroupBox("Save continuum curve ", this);
  auto* sl = new QHBoxLayout(save);
  save_ = new QCheckBox("Save continuum", save);
  save_->setObjectName("CheckSaveContinuum");
  skip_ = new QCheckBox("Skip orders with existing marks", save);
  skip_->setObjectName("CheckSkipExisting");
  sl->addWidget(save_);
  sl->addWidget(skip_);
  layout->addWidget(save);

  parameters_ = new QGroupBox("Parameters", this);
  auto* form = new QFormLayout(parameters_);
  // Takes the member pointer by reference, so one call creates the box, stores it in its member
  // and adds the labelled row. The object name given here is what box() searches for.
  auto line = [&](QLineEdit*& e, const char* name, const char* label) {
    e = new QLineEdit(parameters_);
    e->setObjectName(name);
    form->addRow(label, e);
  };
  line(median_, "TextMedianFilter1", "Median filter window RADIUS  (Width = R*2+1)");
  line(along_, "TextVerticalSmooth", "Smooth in Cross-Dispersion direction (radius)");
  line(width_, "TextExtremWidth", "Looking for extremums (WIDTH)");
  line(step_, "TextExtremStep", "Looking for extremums (STEP)");
  line(power_, "TextLSQpower", "Least square app. POWER");
  line(x1_, "TextLSQx1", "Least square app. X1");
  line(x2_, "TextLSQx2", "Least square app. X2");
  line(marks_, "TextContMarks", "Continuum marks");
  // Hidden before adjustSize() below, so that the height measured there is that of the collapsed
  // dialog.
  parameters_->hide();
  layout->addWidget(parameters_);

  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton("Start", this);
  start_->setObjectName("CommandStart");
  advanced_ = new QPushButton("Advanced", this);
  advanced_->setObjectName("CommandParam");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("Command2");
  buttons->addWidget(start_);
  buttons->addWidget(advanced_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // Runs before the signals are connected, so the first fill triggers no handler; push() therefore
  // sets the enabled states itself.
  push();
  show_log();
  adjustSize();
  // Base height for the Advanced switch, taken while the parameters are hidden.
  load_height_ = height();
  if (parent) move(parent->geometry().center() - rect().center());

  connect(done_ff_, &QCheckBox::toggled, this, [this](bool on) {
    whole_->setEnabled(!on);
    each_->setEnabled(!on);
  });
  connect(save_, &QCheckBox::toggled, skip_, &QWidget::setEnabled);
  connect(advanced_, &QPushButton::clicked, this, [this] {
    // isHidden() reads the group's own hide flag, so the answer does not depend on whether the
    // dialog itself is on screen.
    const bool open = parameters_->isHidden();
    parameters_->setVisible(open);
    // Opening grows the height to 1.8 times the collapsed one, cut to whole pixels: 401 gives 721.
    // Closing returns to the stored height, so repeated switching does not drift.
    resize(width(), open ? static_cast<int>(load_height_ * 1.8) : load_height_);
    advanced_->setText(open ? "Simple" : "Advanced");
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(start_, &QPushButton::clicked, this, [this] {
    // Must come before start(), or the logic would run with the old settings.
    pull();
    // With all three buttons hidden, a click handled by processEvents() during the run cannot
    // start it again.
    start_->hide();
    advanced_->hide();
    cancel_->hide();
    logic_.start([this] {
      show_log();
      // Lets Qt paint the new log text while the handler is still inside start().
      QCoreApplication::processEvents();
    });
    // Brings back whichever buttons the logic now wants visible, undoing the hiding above.
    push();
    show_log();
  });
}

// Returns null when no line edit has that object name; names are the ones set in the constructor,
// such as "TextLSQpower".
QLineEdit* EchelleContinuumDialog::box(const char* name) const { return findChild<QLineEdit*>(name); }

// Replaces the whole text with the logic's log, then scrolls down and puts the cursor at the end
// so the newest lines stay in view.
void EchelleContinuumDialog::show_log() {
  log_->setPlainText(QString::fromStdString(logic_.log()));
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  QTextCursor end = log_->textCursor();
  end.movePosition(QTextCursor::End);
  log_->setTextCursor(end);
}

// The numeric boxes are handed over as raw text; nothing is parsed or checked here.
void EchelleContinuumDialog::pull() {
  logic_.median = median_->text().toStdString();
  logic_.along = along_->text().toStdString();
  logic_.width = width_->text().toStdString();
  logic_.step = step_->text().toStdString();
  logic_.power = power_->text().toStdString();
  logic_.x1 = x1_->text().toStdString();
  logic_.x2 = x2_->text().toStdString();
  logic_.marks = marks_->text().toStdString();
  logic_.flat_fielded = done_ff_->isChecked();
  // One radio button is enough: both sit in the same group box, so Qt keeps them exclusive and
  // each_ is the opposite.
  logic_.max_whole = whole_->isChecked();
  logic_.improve = improve_->isChecked();
  logic_.save_continuum = save_->isChecked();
  logic_.skip_existing = skip_->isChecked();
}

void EchelleContinuumDialog::push() {
  median_->setText(QString::fromStdString(logic_.median));
  along_->setText(QString::fromStdString(logic_.along));
  width_->setText(QString::fromStdString(logic_.width));
  step_->setText(QString::fromStdString(logic_.step));
  power_->setText(QString::fromStdString(logic_.power));
  x1_->setText(QString::fromStdString(logic_.x1));
  x2_->setText(QString::fromStdString(logic_.x2));
  marks_->setText(QString::fromStdString(logic_.marks));
  done_ff_->setChecked(logic_.flat_fielded);
  whole_->setChecked(logic_.max_whole);
  // Unchecking the checked button of an exclusive pair has no effect in Qt. With max_whole false
  // it is this call, checking each_, that turns whole_ off.
  each_->setChecked(!logic_.max_whole);
  // Set directly because toggled is not emitted when the checked state stays the same.
  whole_->setEnabled(!logic_.flat_fielded);
  each_->setEnabled(!logic_.flat_fielded);
  improve_->setChecked(logic_.improve);
  save_->setChecked(logic_.save_continuum);
  skip_->setChecked(logic_.skip_existing);
  skip_->setEnabled(logic_.save_continuum);
  start_->setVisible(logic_.start_visible());
  advanced_->setVisible(logic_.advanced_visible());
  cancel_->setVisible(logic_.cancel_visible());
  cancel_->setText(logic_.cancel_caption());
}

}  // namespace telk::specbench
