/*
 * Lets the user prepare a chunk run, carries it out on a worker thread and shows its plots, with
 * results and settings held by the logic object. start() moves the controls into the settings,
 * gets the run's input from the logic and launches the thread. A timer then calls poll() on the
 * GUI thread to show progress until the worker sets done_, when finish() joins it and hands the
 * run back to the logic. The two threads exchange progress and outcome through members filled
 * under a mutex, and signal each other with two atomic flags. The controls are shown and hidden by
 * phase: preparing, running, viewing plots.
 */
#include "specbench/velocity/widgets/chunk_window_widget.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/number_text.hpp"
#include "specbench/shell/widgets/grid_widget_utilities.hpp"
#include "specbench/velocity/chunk_outputs.hpp"

namespace telk::specbench {

namespace {

// Leaving out the editable flag makes the cell read-only while it can still be clicked. The table
// owns the item and deletes the one it replaces.
void set_cell(QTableWidget* grid, int row, int col, const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  grid->setItem(row, col, item);
}

}  // namespace

// The logic's settings are read at the end of this constructor, so they must be in place before
// it. The divisions come out whole: a canvas of 581 by 309 pixels and, below, a fixed window of
// 972 by 532.
ChunkWindowWidget::ChunkWindowWidget(ChunkWindow& logic, QWidget* parent)
    : QDialog(parent), logic_(logic), canvas_(8715 / 15, 4635 / 15) {
  setWindowTitle(kChunkWindowCaption);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(14580 / 15, 7980 / 15);
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  top->addLayout(left, 3);
  top->addLayout(right, 2);

  pairs_ = new QTableWidget(this);
  pairs_->setColumnCount(5);
  pairs_->setHorizontalHeaderLabels({"n", "Object", "ThAr", "Ref", "Chunks"});
  pairs_->verticalHeader()->hide();
  left->addWidget(pairs_, 3);
  // Table rows count from 0 and the logic's from 1, so the first pair is passed as row 1.
  connect(pairs_, &QTableWidget::cellClicked, this, [this](int row, int col) {
    logic_.click_grid(row + 1, col);
    show_state();
  });

  picture_ = new QLabel(this);
  picture_->setCursor(Qt::CrossCursor);
  picture_->setMouseTracking(true);
  // The picture is a plain label without a mouse handler of its own; its moves are caught in
  // eventFilter(), and tracking makes them arrive with no button held.
  picture_->installEventFilter(this);
  picture_->hide();
  left->addWidget(picture_, 3);

  report_ = new QPlainTextEdit(this);
  report_->setReadOnly(true);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  left->addWidget(report_, 1);

  label1_ = new QPushButton(this);
  label1_->setFlat(true);
  label1_->setStyleSheet("color: red; text-align: left;");
  label1_->setToolTip("Click to change the mask file");
  connect(label1_, &QPushButton::clicked, this, [this] {
    logic_.choose_spectra_mask();
    show_state();
  });
  label5_ = new QPushButton(this);
  label5_->setFlat(true);
  label5_->setStyleSheet("color: red; text-align: left;");
  label5_->setToolTip("Click to change the ThAr mask file");
  connect(label5_, &QPushButton::clicked, this, [this] {
    logic_.choose_thar_mask();
    show_state();
  });
  right->addWidget(label1_);
  right->addWidget(label5_);
  mask_ = new QTableWidget(this);
  mask_->setColumnCount(5);
  mask_->setHorizontalHeaderLabels({"n", "Lambda_1", "Lambda_2", "ord", "ord"});
  mask_->verticalHeader()->hide();
  right->addWidget(mask_, 2);

  // The preparation frames.
  auto frame = [&](const char* title, const char* ce, const char* ca, const char* te, const char* ta,
                   QRadioButton** norm) {
    // Each call builds one frame, enters its four boxes in checks_ under the names given and fills
    // the caller's array of three radio buttons through `norm`.
    auto* box = new QGroupBox(title, this);
    auto* grid = new QGridLayout(box);
    const std::pair<const char*, const char*> boxes[] = {{ce, "Sp e"}, {ca, "Sp a"}, {te, "ThAr e"}, {ta, "ThAr a"}};
    int i = 0;
    for (auto [name, caption] : boxes) {
      auto* c = new QCheckBox(caption, box);
      // Even positions are emissions and odd ones absorptions, two to a row: i = 2, "ThAr e",
      // lands in row 1, column 0. The names must therefore be passed in the order spectrum
      // emission, spectrum absorption, ThAr emission, ThAr absorption.
      c->setToolTip(i % 2 == 0 ? "Fix emissions" : "Fix absorptions");
      checks_[name] = c;
      grid->addWidget(c, i / 2, i % 2);
      ++i;
    }
    // A group box of its own makes the three radio buttons exclusive within this frame, so the
    // choice for REFSPEC does not disturb the one for Spectra.
    auto* n = new QGroupBox("Normalization", box);
    auto* nl = new QHBoxLayout(n);
    // The position is cast to and from ChunkNormalization elsewhere in this class, so the captions
    // must keep the order of its values.
    const char* captions[] = {"Polyline", "Mean", "no"};
    for (int k = 0; k < 3; ++k) {
      norm[k] = new QRadioButton(captions[k], n);
      nl->addWidget(norm[k]);
    }
    grid->addWidget(n, 2, 0, 1, 2);
    right->addWidget(box);
    return box;
  };
  refspec_ = frame("REFSPEC", "Check2", "Check8", "Check3", "Check6", ref_norm_);
  spectra_ = frame("Spectra", "Check4", "Check9", "Check5", "Check7", spec_norm_);

  auto* sigma_row = new QHBoxLayout;
  sigma_label_ = new QLabel("Sigma Clipping", this);
  sigma_ = new QLineEdit(this);
  sigma_->setToolTip("In the range 1.0-3.0");
  sigma_row->addWidget(sigma_label_);
  sigma_row->addWidget(sigma_);
  right->addLayout(sigma_row);

  details_ = new QGroupBox("Detailed report ", this);
  auto* dl = new QHBoxLayout(details_);
  checks_["Check1"] = new QCheckBox("Write CCF to TAB", details_);
  checks_["CheckPlotChunk"] = new QCheckBox("Plot Chunks", details_);
  dl->addWidget(checks_["Check1"]);
  dl->addWidget(checks_["CheckPlotChunk"]);
  right->addWidget(details_);

  progress_frame_ = new QGroupBox(this);
  auto* pl = new QVBoxLayout(progress_frame_);
  caption_ = new QLabel(progress_frame_);
  bar1_ = new QProgressBar(progress_frame_);
  bar2_ = new QProgressBar(progress_frame_);
  chunk_label_ = new QLabel(progress_frame_);
  time_label_ = new QLabel("Time Left: ", progress_frame_);
  chunk_label_->setStyleSheet("color: red;");
  time_label_->setStyleSheet("color: red;");
  for (QWidget* w : std::initializer_list<QWidget*>{caption_, bar1_, chunk_label_, bar2_, time_label_}) pl->addWidget(w);
  progress_frame_->hide();
  right->addWidget(progress_frame_);

  plot_frame_ = new QGroupBox(this);
  auto* ol = new QGridLayout(plot_frame_);
  // Four options to a row: k = 5 goes to row 1, column 1. Options are numbered from 1 for the
  // logic, hence k + 1.
  for (int k = 0; k < 7; ++k) {
    plot_option_[k] = new QRadioButton(kScatterPlots[k].option, plot_frame_);
    ol->addWidget(plot_option_[k], k / 4, k % 4);
    // clicked fires for the user but not for setChecked(), so code that selects an option must
    // also call show_plot() itself, as "Show Plot" and finish() do.
    connect(plot_option_[k], &QRadioButton::clicked, this, [this, k] { show_plot(k + 1); });
  }
  plot_option_[6]->setChecked(true);
  plot_frame_->hide();
  right->addWidget(plot_frame_);

  auto* buttons = new QHBoxLayout;
  // The caption is also the key in buttons_. Every lookup must spell it exactly, since operator[]
  // would insert a null pointer for an unknown key.
  for (const char* caption : {"Start", "Stop", "Show Plot", "ok", "Close"}) {
    auto* b = new QPushButton(caption, this);
    buttons_[caption] = b;
    buttons->addWidget(b);
  }
  right->addLayout(buttons);
  buttons_["Stop"]->hide();
  buttons_["Show Plot"]->hide();
  buttons_["ok"]->hide();
  connect(buttons_["Start"], &QPushButton::clicked, this, [this] { start(); });
  // This only raises the flag. The window stays in its running state until the worker has returned
  // and poll() sees done_.
  connect(buttons_["Stop"], &QPushButton::clicked, this, [this] { stop_ = true; });
  // Swaps the pairing grid for the picture and takes "Start" away, so that no run is started from
  // the plot view; "ok" leads back.
  connect(buttons_["Show Plot"], &QPushButton::clicked, this, [this] {
    plot_option_[6]->setChecked(true);
    show_plot(7);
    plot_frame_->show();
    picture_->show();
    pairs_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{refspec_, spectra_, buttons_["Show Plot"], buttons_["Start"], sigma_})
      w->hide();
    buttons_["ok"]->show();
  });
  connect(buttons_["ok"], &QPushButton::clicked, this, [this] {
    plot_frame_->hide();
    picture_->hide();
    pairs_->show();
    buttons_["ok"]->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{refspec_, spectra_, buttons_["Start"], sigma_label_, sigma_})
      w->show();
    // The button returns only when there are results to draw.
    if (logic_.has_results()) buttons_["Show Plot"]->show();
  });
  connect(buttons_["Close"], &QPushButton::clicked, this, [this] {
    // The controls are read before the logic closes, so it sees the last edits. If close() returns
    // false, the window stays open.
    take_settings();
    if (logic_.close()) accept();
  });

  // Created idle; start() sets it going and finish() stops it.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { poll(); });

  // The controls from the logic's settings.
  const ChunkRunSettings& s = logic_.settings();
  // The same pairing of box names and fields appears in take_settings(); a change to one must be
  // made in the other, or a setting would come back under another box.
  checks_["Check2"]->setChecked(s.reference.spectrum_emission);
  checks_["Check8"]->setChecked(s.reference.spectrum_absorption);
  checks_["Check3"]->setChecked(s.reference.thar_emission);
  checks_["Check6"]->setChecked(s.reference.thar_absorption);
  checks_["Check4"]->setChecked(s.measured.spectrum_emission);
  checks_["Check9"]->setChecked(s.measured.spectrum_absorption);
  checks_["Check5"]->setChecked(s.measured.thar_emission);
  checks_["Check7"]->setChecked(s.measured.thar_absorption);
  checks_["Check1"]->setChecked(s.write_ccf_tab);
  checks_["CheckPlotChunk"]->setChecked(s.plot_chunks);
  // The enumeration's value is the array index, so it must lie in 0..2. Checking one button clears
  // the others in its group.
  ref_norm_[static_cast<int>(s.reference.normalization)]->setChecked(true);
  spec_norm_[static_cast<int>(s.measured.normalization)]->setChecked(true);
  sigma_->setText(QString::fromStdString(logic_.sigma_text()));
  show_state();
}

// Destroying a joinable std::thread ends the program, and the worker uses members of this object.
// The stop flag goes up first so that the join need not wait for a full run if the run heeds it.
ChunkWindowWidget::~ChunkWindowWidget() {
  if (worker_.joinable()) {
    stop_ = true;
    worker_.join();
  }
}

// Uses find() so that an unknown caption gives a null pointer and adds no entry to the map.
QPushButton* ChunkWindowWidget::button(const std::string& caption) const {
  auto it = buttons_.find(caption);
  return it == buttons_.end() ? nullptr : it->second;
}

QCheckBox* ChunkWindowWidget::check(const std::string& name) const {
  auto it = checks_.find(name);
  return it == checks_.end() ? nullptr : it->second;
}

// Refills both grids, the mask labels and the report from the logic. It is called after each
// action that can change them, and it does not touch the check boxes or the sigma text.
void ChunkWindowWidget::show_state() {
  const auto& rows = logic_.pairs();
  pairs_->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    set_cell(pairs_, r, 0, std::to_string(i + 1));
    set_cell(pairs_, r, 1, rows[i].object);
    set_cell(pairs_, r, 2, rows[i].thar);
    set_cell(pairs_, r, 3, rows[i].reference ? "x" : "");
    set_cell(pairs_, r, 4, rows[i].chunks);
  }
  AutoFitGridColumns(*pairs_, true, true, 0, -1, 8);
  label1_->setText(QString::fromStdString(logic_.spectra_mask_label()));
  label5_->setText(QString::fromStdString(logic_.thar_mask_label()));
  const ChunkMask& m = logic_.spectra_mask();
  mask_->setVisible(m.count() > 0);
  mask_->setRowCount(m.count());
  const auto& orders = logic_.mask_orders();
  for (int j = 0; j < m.count(); ++j) {
    set_cell(mask_, j, 0, std::to_string(j + 1));
    set_cell(mask_, j, 1, text::general_text(m.lambda1[static_cast<size_t>(j)]));
    set_cell(mask_, j, 2, text::general_text(m.lambda2[static_cast<size_t>(j)]));
    // The list of orders can be shorter than the mask; rows beyond its end get an empty cell.
    set_cell(mask_, j, 3, static_cast<size_t>(j) < orders.size() ? std::to_string(orders[static_cast<size_t>(j)]) : "");
  }
  AutoFitGridColumns(*mask_, true, true, 0, -1, 8);
  report_->setPlainText(QString::fromStdString(logic_.report_box()));
}

// The reverse of the last part of the constructor. start() and "Close" call it before the logic
// uses the settings; until then edits live only in the controls.
void ChunkWindowWidget::take_settings() {
  ChunkRunSettings& s = logic_.settings();
  s.reference.spectrum_emission = checks_["Check2"]->isChecked();
  s.reference.spectrum_absorption = checks_["Check8"]->isChecked();
  s.reference.thar_emission = checks_["Check3"]->isChecked();
  s.reference.thar_absorption = checks_["Check6"]->isChecked();
  s.measured.spectrum_emission = checks_["Check4"]->isChecked();
  s.measured.spectrum_absorption = checks_["Check9"]->isChecked();
  s.measured.thar_emission = checks_["Check5"]->isChecked();
  s.measured.thar_absorption = checks_["Check7"]->isChecked();
  s.write_ccf_tab = checks_["Check1"]->isChecked();
  s.plot_chunks = checks_["CheckPlotChunk"]->isChecked();
  // One button in each group is checked from construction on, so each normalization is set once
  // here.
  for (int k = 0; k < 3; ++k) {
    if (ref_norm_[k]->isChecked()) s.reference.normalization = static_cast<ChunkNormalization>(k);
    if (spec_norm_[k]->isChecked()) s.measured.normalization = static_cast<ChunkNormalization>(k);
  }
  logic_.sigma_text() = sigma_->text().toStdString();
}

void ChunkWindowWidget::start() {
  // The thread stays joinable until finish() has joined it, even after its work has ended.
  // Assigning a new thread over it would end the program.
  if (worker_.joinable()) return;
  take_settings();
  std::optional<ChunkRunInput> input = logic_.begin_run();
  // The box takes the logic's text again after begin_run(), also when no run follows.
  sigma_->setText(QString::fromStdString(logic_.sigma_text()));
  // Without an input nothing has been hidden yet, so the window simply stays ready for another
  // try.
  if (!input) return;
  for (QWidget* w : std::initializer_list<QWidget*>{refspec_, spectra_, details_, sigma_label_, sigma_,
                                                    buttons_["Start"], buttons_["Show Plot"], plot_frame_, picture_})
    w->hide();
  pairs_->show();
  progress_frame_->show();
  buttons_["Stop"]->show();
  // The run and both flags are set before the thread exists. A stop_ left from an earlier run
  // would otherwise reach the new one, and an old done_ would make the first poll() finish it.
  run_ = std::make_unique<ChunkRun>(std::move(*input));
  stop_ = false;
  done_ = false;
  worker_ = std::thread([this] {
    Result r = run_->run(
        [this](const ChunkProgress& p) {
          // The progress is copied under the lock because poll() reads the same strings and counts
          // on the GUI thread.
          std::lock_guard<std::mutex> lock(progress_mutex_);
          latest_ = p;
        },
        &stop_);
    {
      std::lock_guard<std::mutex> lock(progress_mutex_);
      outcome_ = r;
    }
    // Set last, after the outcome is stored, so whoever sees it true finds the outcome complete.
    done_ = true;
  });
  // Progress is fetched every 50 ms instead of being pushed, because Qt widgets may be used only
  // on the GUI thread.
  timer_->start(50);
}

void ChunkWindowWidget::poll() {
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    caption_->setText(QString::fromStdString(latest_.caption));
    chunk_label_->setText(QString::fromStdString(latest_.chunk_label));
    // An empty text leaves the previous estimate, or the initial "Time Left: ", on screen.
    if (!latest_.time_left.empty()) time_label_->setText(QString::fromStdString(latest_.time_left));
    // Qt shows a 0 to 0 range as a busy bar, so the maximum is at least 1. The value is capped to
    // it: chunk 7 of a maximum of 5 is shown as 5.
    bar1_->setRange(0, std::max(1, latest_.chunk_max));
    bar1_->setValue(std::min(latest_.chunk, std::max(1, latest_.chunk_max)));
    bar2_->setRange(0, std::max(1, latest_.file_max));
    bar2_->setValue(std::min(latest_.file, std::max(1, latest_.file_max)));
  }
  // The lock is already released here, since its block has ended, so the worker is not joined
  // while the mutex is held.
  if (done_) finish();
}

// Stopping the timer first keeps a further poll() from calling this again. The join is short
// because setting done_ is the worker's last step, and after it outcome_ can be read without the
// lock.
void ChunkWindowWidget::finish() {
  timer_->stop();
  worker_.join();
  progress_frame_->hide();
  buttons_["Stop"]->hide();
  details_->show();
  logic_.end_run(*run_, outcome_);
  show_state();
  // With results the plot view opens at once on option 7, and the preparation frames and "Start"
  // stay hidden until "ok". Without results they come back directly.
  if (logic_.has_results()) {
    plot_option_[6]->setChecked(true);
    show_plot(7);
    plot_frame_->show();
    picture_->show();
    pairs_->hide();
    buttons_["ok"]->show();
  } else {
    for (QWidget* w : std::initializer_list<QWidget*>{refspec_, spectra_, sigma_label_, sigma_, buttons_["Start"]})
      w->show();
  }
}

// `option` runs from 1 to 7. The label holds a pixmap made from the canvas, so it must be set
// again after each drawing.
void ChunkWindowWidget::show_plot(int option) {
  logic_.plot(option, canvas_);
  picture_->setPixmap(QPixmap::fromImage(canvas_.image()));
}

// Shows the logic's text for the mouse position in the window title while there are results. The
// event always goes on to the base class, so the label still handles it.
bool ChunkWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::MouseMove && logic_.has_results()) {
    const auto* m = static_cast<QMouseEvent*>(event);
    setWindowTitle(QString::fromStdString(
        logic_.mouse_caption(canvas_.from_px_x(m->position().x()), canvas_.from_px_y(m->position().y()))));
  }
  return QDialog::eventFilter(watched, event);
}

// No close while a run is in progress. The settings are kept only by "Close"; the window manager's close and
// Escape leave the settings file alone.
void ChunkWindowWidget::closeEvent(QCloseEvent* e) {
  if (logic_.running()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// Escape calls reject() without a close event, so the test in closeEvent() alone would let it hide
// the window during a run.
void ChunkWindowWidget::reject() {
  if (logic_.running()) return;
  QDialog::reject();
}

}  // namespace telk::specbench
