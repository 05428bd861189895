/*
 * Puts the cleaning parameters on screen and passes them to a CleaningWindow held by reference.
 * show_logic() loads the controls from it and take_controls() stores most of them back; the slider
 * and the comparison box report through their own handlers instead. A run takes the controls,
 * calls the logic, reloads the controls, shows the collected messages and then repaints the owner
 * if the logic reports that it ran. The logic and the dialogs object must both outlive the widget.
 */
#include "specbench/processing/widgets/cleaning_window_widget.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/gui/dialogs.hpp"
#include "specbench/processing/widgets/qt_text.hpp"

namespace telk::specbench {
namespace {
}  // namespace

CleaningWindowWidget::CleaningWindowWidget(CleaningWindow& logic, std::function<void()> repaint,
                                           std::function<void()> end, std::function<bool(int16_t)> restore_order,
                                           platform::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      logic_(logic),
      repaint_(std::move(repaint)),
      end_(std::move(end)),
      restore_order_(std::move(restore_order)),
      dialogs_(dialogs) {
  setWindowTitle("Clean the spectrum");
  setObjectName("FormClean");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  block_ = new QLineEdit(this);
  block_->setObjectName("Text1");
  sigma_ = new QLineEdit(this);
  sigma_->setObjectName("Text2");
  grid->addWidget(new QLabel("Block Width (pix)", this), 0, 0);
  grid->addWidget(block_, 0, 1);
  grid->addWidget(new QLabel("Sigma-Clip Coeff.", this), 1, 0);
  grid->addWidget(sigma_, 1, 1);
  layout->addLayout(grid);

  auto* spikes = new QGroupBox("Remove spikes", this);
  auto* spikes_layout = new QVBoxLayout(spikes);
  emissions_ = new QCheckBox("remove Emissions", spikes);
  emissions_->setObjectName("Check1");
  absorptions_ = new QCheckBox("Remove Absorptions", spikes);
  absorptions_->setObjectName("Check2");
  spikes_layout->addWidget(emissions_);
  spikes_layout->addWidget(absorptions_);
  layout->addWidget(spikes);

  auto* edges = new QGroupBox(" Cut Noisy Edges", this);
  auto* edges_layout = new QVBoxLayout(edges);
  edges_ = new QCheckBox("Cut Noisy Edges", edges);
  edges_->setObjectName("Check4");
  slider_ = new QSlider(Qt::Horizontal, edges);
  slider_->setObjectName("Slider1");
  // Raising the minimum to 20 moves the slider off its initial 0 and emits valueChanged. The
  // handler is connected further down, so this does not overwrite the percentage held by the
  // logic.
  slider_->setRange(20, 50);
  auto* ticks = new QHBoxLayout;
  for (const char* t : {"20% ", "35% ", "50% "}) ticks->addWidget(new QLabel(t, edges));
  label_ = new QLabel(edges);
  label_->setObjectName("Label6");
  edges_layout->addWidget(edges_);
  edges_layout->addWidget(slider_);
  edges_layout->addLayout(ticks);
  edges_layout->addWidget(label_);
  layout->addWidget(edges);

  all_ = new QCheckBox("Process all Orders", this);
  all_->setObjectName("Check3");
  turbo_ = new QCheckBox("Turbo", this);
  turbo_->setObjectName("Check5");
  turbo_->setToolTip("Up to 20 cleaning iterations");
  comparison_ = new QCheckBox("comparison mode", this);
  comparison_->setObjectName("Check7");
  layout->addWidget(all_);
  layout->addWidget(turbo_);
  layout->addWidget(comparison_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->hide();
  layout->addWidget(progress_);

  auto* buttons = new QGridLayout;
  auto* run = new QPushButton("Run", this);
  run->setObjectName("Command1");
  auto* close = new QPushButton("End", this);
  close->setObjectName("Command2");
  auto* defaults = new QPushButton("Restore Default Parameters", this);
  defaults->setObjectName("Command3");
  auto* restore = new QPushButton("Restore Sp.", this);
  restore->setObjectName("Command4");
  buttons->addWidget(run, 0, 0);
  buttons->addWidget(close, 0, 1);
  buttons->addWidget(defaults, 1, 0);
  buttons->addWidget(restore, 1, 1);
  layout->addLayout(buttons);

  // The logic builds the label text from the new percentage, so it must be told before the label
  // is read.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    logic_.slider_moved(v);
    label_->setText(to_qtext(logic_.label));
  });
  // clicked is emitted for user actions but not for setChecked(), so the show_logic() call inside
  // this handler cannot trigger it again.
  connect(comparison_, &QCheckBox::clicked, this, [this](bool on) {
    logic_.comparison_clicked(on);
    show_logic();
  });
  connect(run, &QPushButton::clicked, this, [this] { run_clicked(); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (end_) end_();
  });
  connect(defaults, &QPushButton::clicked, this, [this] {
    // The controls are stored first so that entries which restore_defaults() leaves alone survive
    // the reload by show_logic().
    take_controls();
    logic_.restore_defaults();
    show_logic();
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    // Without a callback for rereading orders the restore is skipped, but the owner is still
    // repainted.
    if (restore_order_) logic_.restore_spectrum(restore_order_);
    if (repaint_) repaint_();
  });
  show_logic();
  // The stored position counts 15 units per pixel, and take_controls() multiplies by 15 again. A
  // left of 1507 puts the window at pixel 100 and is later stored as 1500.
  move(logic_.left / 15, logic_.top / 15);
}

void CleaningWindowWidget::show_logic() {
  block_->setText(to_qtext(logic_.block_text));
  sigma_->setText(to_qtext(logic_.sigma_text));
  {
    // With signals blocked, loading the slider does not call slider_moved(). A stored percentage
    // outside 20 to 50 is therefore only clamped on screen: 60 shows as 50 while the logic keeps
    // 60. The label needs its own update below for the same reason.
    const QSignalBlocker hold(slider_);
    slider_->setValue(logic_.slider_percent);
  }
  label_->setText(to_qtext(logic_.label));
  emissions_->setChecked(logic_.emissions);
  absorptions_->setChecked(logic_.absorptions);
  all_->setChecked(logic_.all_orders);
  edges_->setChecked(logic_.cut_edges);
  turbo_->setChecked(logic_.turbo);
  comparison_->setEnabled(logic_.comparison_enabled);
  comparison_->setChecked(logic_.comparison);
}

// The slider and the comparison box are left out because their handlers have already passed each
// change to the logic. The position is stored here too, so it is only as recent as the last run or
// reset to defaults.
void CleaningWindowWidget::take_controls() {
  logic_.block_text = block_->text().toStdString();
  logic_.sigma_text = sigma_->text().toStdString();
  logic_.emissions = emissions_->isChecked();
  logic_.absorptions = absorptions_->isChecked();
  logic_.all_orders = all_->isChecked();
  logic_.cut_edges = edges_->isChecked();
  logic_.turbo = turbo_->isChecked();
  logic_.left = x() * 15;
  logic_.top = y() * 15;
}

void CleaningWindowWidget::run_clicked() {
  take_controls();
  if (logic_.all_orders) progress_->show();
  const bool ran = logic_.run();
  progress_->hide();
  // The controls are reloaded before the message boxes open, so the user reads the messages next
  // to the values the logic ended up with.
  show_logic();
  // Messages are shown whether or not the run succeeded; only the repaint depends on the result.
  for (const std::string& m : logic_.messages) dialogs_.message(m);
  if (ran && repaint_) repaint_();
}

}  // namespace telk::specbench
