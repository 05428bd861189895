/*
 * Builds the controls for a polyline continuum run and keeps them in step with a logic object held
 * by reference. push() copies the logic's fields to the controls and pull() copies them back,
 * together with the window position. A run goes through pull(), the logic's do_it() with a
 * progress callback, and push(), and then the result decides which owner callback is called. The
 * logic object must outlive the widget, because the handlers use it on each click.
 */
#include "specbench/processing/widgets/auto_continuum_window.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/gui/canvas.hpp"

namespace telk::specbench {

AutoContinuumWidget::AutoContinuumWidget(AutoContinuumWindow& logic, std::function<void()> show_owner,
                                         std::function<void()> end, std::function<void()> repaint_all,
                                         QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      logic_(logic), show_owner_(std::move(show_owner)), end_(std::move(end)), repaint_all_(std::move(repaint_all)) {
  setObjectName("FormConti");
  setWindowTitle("Continuum Normalization by a PolyLine");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  segment_ = new QLineEdit(this);
  segment_->setObjectName("Text1");
  line_ = new QLineEdit(this);
  line_->setObjectName("Text2");
  smoothing_ = new QLineEdit(this);
  smoothing_->setObjectName("Text3");
  form->addRow("Segment Length (pix)", segment_);
  form->addRow("Minimal Line Width (pix)", line_);
  form->addRow("Smoothing by N pixels", smoothing_);
  layout->addLayout(form);
  make_marks_ = new QCheckBox("Make *.CCM", this);
  make_marks_->setObjectName("Check1");
  layout->addWidget(make_marks_);
  auto* process = new QGroupBox("Process", this);
  auto* p = new QHBoxLayout(process);
  all_orders_ = new QRadioButton("all orders", process);
  all_orders_->setObjectName("Option1");
  visible_ = new QRadioButton("visible zone", process);
  visible_->setObjectName("Option2");
  p->addWidget(all_orders_);
  p->addWidget(visible_);
  layout->addWidget(process);
  all_windows_ = new QCheckBox("all windows", this);
  all_windows_->setObjectName("Check2");
  layout->addWidget(all_windows_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->hide();
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  do_it_ = new QPushButton("Do it!", this);
  do_it_->setObjectName("Command1");
  end_button_ = new QPushButton("End", this);
  end_button_->setObjectName("Command2");
  defaults_ = new QPushButton("Defaults", this);
  defaults_->setObjectName("Command3");
  restore_ = new QPushButton("Restore Sp.", this);
  restore_->setObjectName("Command4");
  for (QPushButton* b : {do_it_, end_button_, defaults_, restore_}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // The controls are filled before the signals are connected, so this first setChecked() cannot
  // write back into the logic.
  push();
  // The logic stores the position in twips while Qt moves windows in pixels; pull() multiplies by
  // the same constant on the way back.
  move(logic_.left / platform::kTwipsPerPixel, logic_.top / platform::kTwipsPerPixel);

  connect(all_windows_, &QCheckBox::toggled, this, [this](bool on) {
    logic_.all_windows = on;
    restore_->setEnabled(logic_.restore_enabled());
  });
  connect(defaults_, &QPushButton::clicked, this, [this] {
    logic_.defaults();
    push();
  });
  connect(do_it_, &QPushButton::clicked, this, [this] {
    pull();
    // The bar appears only for a run over all orders of a single window; in the other modes it
    // stays hidden although the callback may still set it.
    if (logic_.all_orders && !logic_.all_windows) progress_->show();
    const bool closes = logic_.do_it([this](int16_t order, int16_t count) {
      // The maximum goes first because QProgressBar ignores a value outside its current range.
      progress_->setMaximum(count);
      progress_->setValue(order);
    });
    progress_->hide();
    push();
    if (closes) {
      // The repaint comes before end_(), which unloads this window; nothing in this handler may
      // touch a member after that call.
      if (repaint_all_) repaint_all_();
      if (end_) end_();
    } else if (show_owner_) {
      show_owner_();
    }
  });
  connect(restore_, &QPushButton::clicked, this, [this] {
    logic_.restore();
    if (show_owner_) show_owner_();
  });
  connect(end_button_, &QPushButton::clicked, this, [this] {
    if (end_) end_();
  });
}

void AutoContinuumWidget::pull() {
  logic_.segment = segment_->text().toStdString();
  logic_.line_width = line_->text().toStdString();
  logic_.smoothing = smoothing_->text().toStdString();
  logic_.make_marks = make_marks_->isChecked();
  logic_.all_orders = all_orders_->isChecked();
  logic_.all_windows = all_windows_->isChecked();
  logic_.left = pos().x() * platform::kTwipsPerPixel;
  logic_.top = pos().y() * platform::kTwipsPerPixel;
}

void AutoContinuumWidget::push() {
  segment_->setText(QString::fromStdString(logic_.segment));
  line_->setText(QString::fromStdString(logic_.line_width));
  smoothing_->setText(QString::fromStdString(logic_.smoothing));
  make_marks_->setChecked(logic_.make_marks);
  all_orders_->setChecked(logic_.all_orders);
  // Both radio buttons are set because Qt refuses to uncheck the checked button of an exclusive
  // group. With all_orders false, the call above may change nothing, and it is checking this
  // button that clears the other one.
  visible_->setChecked(!logic_.all_orders);
  all_windows_->setChecked(logic_.all_windows);
  restore_->setEnabled(logic_.restore_enabled());
}

}  // namespace telk::specbench
