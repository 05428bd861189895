/*
 * Shows the averaging window and the list maker as Qt dialogs over logic objects that hold the
 * state and take the decisions. take_controls copies the controls into the logic and show_state
 * redraws them from it, so an action that depends on typed values has to take them first. A run
 * works through one group per timer shot, which lets the event loop paint and deliver clicks
 * between groups. The two Show functions load the profile, build logic and dialog, and block until
 * the dialog closes.
 */
#include "imagebench/averaging/widgets/averaging_window_widget.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace {
// Both conversions treat std::string as UTF-8, so texts with other than ASCII letters survive the
// way into the controls and back.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
}  // namespace

// The variant decides which controls are created. take_controls and show_state recognise the
// absent ones by a null pointer, so a control added for one variant only needs the same test in
// both.
AveragingWindowWidget::AveragingWindowWidget(AveragingWindow& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  const bool current = logic_.variant() == AveragingVariant::Current;
  setWindowTitle(q(logic_.caption()));
  // The flags leave a title bar without a close button, in line with reject() below.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto* top = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  grid_ = new QTableWidget(0, 5, this);
  // The five columns must match the five entries per row that fill_grid reads.
  grid_->setHorizontalHeaderLabels({"N", "Object", "Xsize", "Orders", "File"});
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The table is rebuilt from the logic's rows and not sorted by Qt, so a table row keeps the
  // position that keyPressEvent passes to the logic.
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    logic_.click_heading(column);
    fill_grid();
  });
  left->addWidget(grid_);
  plot1_ = new QLabel(this);
  plot2_ = new QLabel(this);
  left->addWidget(plot1_);
  left->addWidget(plot2_);
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  left->addWidget(log_);
  top->addLayout(left, 3);

  auto* right = new QVBoxLayout;
  frame_ = new QGroupBox(this);
  auto* f = new QGridLayout(frame_);
  // Advanced with the last widget of each line, so two widgets can share a line and controls
  // missing in a variant leave no gap.
  int row = 0;
  f->addWidget(new QLabel("Median Window", frame_), row, 0);
  median_ = new QLineEdit(frame_);
  f->addWidget(median_, row++, 1);
  auto* sigma_label = new QLabel("N*sigma", frame_);
  f->addWidget(sigma_label, row, 0);
  sigma_ = new QLineEdit(frame_);
  if (!current) {
    sigma_->setToolTip("3 for Sp, 10 for ThAr");
    sigma_label->setToolTip("3 for Sp, 10 for ThAr");
  }
  f->addWidget(sigma_, row++, 1);
  average_ = new QRadioButton("Average", frame_);
  add_ = new QRadioButton("Add", frame_);
  f->addWidget(average_, row, 0);
  f->addWidget(add_, row++, 1);
  if (!current) {
    // Radio buttons exclude each other within one parent. Without a box of their own, Cut and
    // Replace would form a single choice with Average and Add.
    auto* method = new QGroupBox("Method", frame_);
    auto* m = new QHBoxLayout(method);
    cut_ = new QRadioButton("Cut", method);
    replace_ = new QRadioButton("Replace", method);
    m->addWidget(cut_);
    m->addWidget(replace_);
    f->addWidget(method, row++, 0, 1, 2);
  }
  three_sigma_ = new QCheckBox("3sigma clean", frame_);
  three_sigma_->setToolTip(current ? "Applicable for >2 spectra only. Additional Cleaning"
                                   : "Applicable for >2 spectra only");
  f->addWidget(three_sigma_, row++, 0, 1, 2);
  quick_ = new QCheckBox("Quick", frame_);
  quick_->setToolTip(current ? "Skip the pair clean (if nfiles>2 only) and Skip Any Cleaning. !!! Set 3Sigma clean "
                               "ON to provide Cleaning"
                             : "Skip the pair clean (if nfiles>2 only)");
  f->addWidget(quick_, row++, 0, 1, 2);
  keep_ = new QCheckBox("Keep cleaned files", frame_);
  f->addWidget(keep_, row++, 0, 1, 2);
  plot_ = new QCheckBox("Plot processing", frame_);
  f->addWidget(plot_, row++, 0, 1, 2);
  if (current) {
    pause_ = new QCheckBox("Pause with new object", frame_);
    f->addWidget(pause_, row++, 0, 1, 2);
  }
  if (!current) f->addWidget(new QLabel("result file suffix", frame_), row, 0);
  suffix_ = new QLineEdit(frame_);
  suffix_->setToolTip("Result file suffix");
  // With no label in the Current variant, the field spans both columns; otherwise it stands beside
  // its label in column 1.
  f->addWidget(suffix_, row++, current ? 0 : 1, 1, current ? 2 : 1);
  auto* sp = new QPushButton("Sp", frame_);
  auto* thar = new QPushButton("ThAr", frame_);
  if (current) {
    sp->setToolTip("Recommended parameters\nfor general case");
    thar->setToolTip("Recommended parameters\nfor many ThAr spectra\nwith equal EXPTIME");
    auto* thar_frame = new QGroupBox(frame_);
    auto* t = new QGridLayout(thar_frame);
    t->addWidget(new QLabel("M.w.", thar_frame), 0, 0);
    thar_median_ = new QLineEdit(thar_frame);
    thar_median_->setToolTip("Median Window for ThAr 2nd Step");
    t->addWidget(thar_median_, 0, 1);
    t->addWidget(new QLabel("n*Sig", thar_frame), 1, 0);
    thar_sigma_ = new QLineEdit(thar_frame);
    thar_sigma_->setToolTip("N*Sigma for ThAr 2nd Step");
    t->addWidget(thar_sigma_, 1, 1);
    // Adding the button to this layout also moves it from frame_ into thar_frame, next to the
    // values it belongs to.
    t->addWidget(thar, 2, 0, 1, 2);
    f->addWidget(sp, row++, 0, 1, 2);
    f->addWidget(thar_frame, row++, 0, 1, 2);
    fixed_ = new QCheckBox("Fixed Star Name", frame_);
    f->addWidget(fixed_, row++, 0, 1, 2);
    fixed_name_ = new QLineEdit(frame_);
    f->addWidget(fixed_name_, row++, 0, 1, 2);
    // This is the only place where the state of the box reaches the logic, since take_controls
    // does not read it. The name field follows at once, without a full show_state.
    connect(fixed_, &QCheckBox::toggled, this, [this](bool on) {
      logic_.set_fixed_star_name(on);
      fixed_name_->setVisible(on);
    });
  } else {
    sp->setToolTip("Set Parameters for Spectra");
    thar->setToolTip("Set Parameters for ThAr");
    f->addWidget(sp, row, 0);
    f->addWidget(thar, row++, 1);
  }
  // The controls are taken first so that edits the preset does not touch, such as the suffix,
  // survive the show_state at the end.
  connect(sp, &QPushButton::clicked, this, [this] {
    take_controls();
    logic_.preset_spectra();
    show_state();
  });
  connect(thar, &QPushButton::clicked, this, [this] {
    take_controls();
    logic_.preset_thar();
    show_state();
  });
  right->addWidget(frame_);
  bar1_ = new QProgressBar(this);
  bar2_ = new QProgressBar(this);
  right->addWidget(bar1_);
  right->addWidget(bar2_);
  right->addStretch();
  start_ = new QPushButton("Start", this);
  close_ = new QPushButton("Close", this);
  continue_ = new QPushButton("Continue", this);
  cancel_ = new QPushButton("Cancel", this);
  for (QPushButton* b : {start_, close_, continue_, cancel_}) {
    // Push buttons in a QDialog are auto-default, so Enter in a text field could press one of
    // them. These four are left out of that.
    b->setAutoDefault(false);
    right->addWidget(b);
  }
  top->addLayout(right, 1);
  connect(start_, &QPushButton::clicked, this, [this] { press_start(); });
  connect(close_, &QPushButton::clicked, this, [this] {
    logic_.press_close();
    accept();
  });
  // step() queues nothing more once process_next_group returns false, so a run that continues
  // needs a new shot to get going again.
  connect(continue_, &QPushButton::clicked, this, [this] {
    logic_.press_continue();
    show_state();
    QTimer::singleShot(0, this, [this] { step(); });
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    logic_.press_cancel();
    // If the logic is not closed yet, the dialog stays open, and step() accepts it once the state
    // says Closed.
    if (logic_.state() == RunState::Closed) accept();
  });

  // Both hooks lead into this widget, so the logic must not run any more after the dialog is
  // destroyed.
  logic_.plot_sink = &plots_;
  // Called from within the work on a group. It keeps the window painted and lets clicks through,
  // which means that button handlers can run while step() is still on the stack.
  logic_.on_yield = [this] {
    show_state();
    QCoreApplication::processEvents();
  };
  // Comes last because show_state touches the controls built above and reads their state.
  fill_grid();
  show_state();
  resize(1100, 620);
}

// Safe to repeat: setRowCount drops surplus rows, and setItem takes ownership of the new item and
// deletes the one it replaces.
void AveragingWindowWidget::fill_grid() {
  const auto& rows = logic_.rows();
  grid_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < 5; ++c) {
      grid_->setItem(r, c, new QTableWidgetItem(q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
    }
  }
  // The "File" column as wide as the widest path.
  QFontMetrics m(grid_->font());
  // Measured in the table's own font, with 16 pixels added as a margin. Without rows the column
  // shrinks to that margin.
  int widest = 0;
  for (const auto& row : rows) widest = std::max(widest, m.horizontalAdvance(q(row[4])));
  grid_->setColumnWidth(4, widest + 16);
}

// Numbers go over as typed text and nothing is parsed here, so an unusable entry is still there to
// be shown again. The optional controls are read only where the variant has them.
void AveragingWindowWidget::take_controls() {
  logic_.median_window_text = s(median_->text());
  logic_.n_sigma_text = s(sigma_->text());
  logic_.suffix_text = s(suffix_->text());
  AveragingSettings& st = logic_.settings;
  // Average is stored as 2 and Add as 1; show_state reads it the same way and shows anything but 2
  // as Add.
  st.ave_coe = average_->isChecked() ? 2 : 1;
  st.three_sigma_clean = three_sigma_->isChecked();
  st.quick = quick_->isChecked();
  st.keep_cleaned = keep_->isChecked();
  st.show_plot = plot_->isChecked();
  if (pause_) st.pause_with_new_object = pause_->isChecked();
  if (cut_) st.clean_by_cut = cut_->isChecked();
  if (thar_median_) logic_.median_window_thar_text = s(thar_median_->text());
  if (thar_sigma_) logic_.n_sigma_thar_text = s(thar_sigma_->text());
  if (fixed_name_) logic_.fixed_star_text = s(fixed_name_->text());
}

// Overwrites whatever was typed since the last take_controls, so a caller that wants to keep edits
// must take them first.
void AveragingWindowWidget::show_state() {
  const AveragingSettings& st = logic_.settings;
  median_->setText(q(logic_.median_window_text));
  sigma_->setText(q(logic_.n_sigma_text));
  suffix_->setText(q(logic_.suffix_text));
  average_->setChecked(st.ave_coe == 2);
  // Both calls are needed: Qt ignores an attempt to uncheck the checked button of an exclusive
  // group, so the change from Average to Add happens only when add_ is checked.
  add_->setChecked(st.ave_coe != 2);
  if (cut_) {
    cut_->setChecked(st.clean_by_cut);
    replace_->setChecked(!st.clean_by_cut);
  }
  three_sigma_->setChecked(st.three_sigma_clean);
  quick_->setChecked(st.quick);
  keep_->setChecked(st.keep_cleaned);
  plot_->setChecked(st.show_plot);
  if (pause_) pause_->setChecked(st.pause_with_new_object);
  if (thar_median_) thar_median_->setText(q(logic_.median_window_thar_text));
  if (thar_sigma_) thar_sigma_->setText(q(logic_.n_sigma_thar_text));
  if (fixed_) {
    // Shown only while idle. An unchecked box stays visible even when the logic hides the star
    // name controls, as otherwise there would be no way to switch them on.
    fixed_->setVisible(logic_.state() == RunState::Idle && (logic_.fixed_star_controls_visible() || !fixed_->isChecked()));
    fixed_name_->setText(q(logic_.fixed_star_text));
    fixed_name_->setVisible(logic_.fixed_star_controls_visible());
  }
  frame_->setVisible(logic_.options_visible());
  grid_->setVisible(!logic_.list_mode() && !logic_.plots_visible());
  plot1_->setVisible(logic_.plots_visible());
  plot2_->setVisible(logic_.plots_visible());
  log_->setVisible(logic_.log_visible());
  // The control returns plain line feeds, so the log's CRLF is converted before comparing, or the
  // texts would always differ. Unchanged text is not set again, because that would lose the user's
  // selection and scroll position. New text scrolls to the end.
  if (log_->toPlainText() != q(logic_.log_text()).replace("\r\n", "\n")) {
    log_->setPlainText(q(logic_.log_text()).replace("\r\n", "\n"));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  }
  start_->setVisible(logic_.start_visible());
  // In list mode Start can be pressed whatever start_enabled() says.
  start_->setEnabled(logic_.start_enabled() || logic_.list_mode());
  close_->setVisible(logic_.close_visible());
  continue_->setVisible(logic_.continue_visible());
  cancel_->setVisible(logic_.cancel_visible());
  int which = 1;
  for (QProgressBar* b : {bar1_, bar2_}) {
    // The logic numbers its bars from 1.
    const AveragingWindow::Bar& bar = logic_.bar(which++);
    b->setVisible(bar.visible);
    // A maximum of 0 would turn the bar into Qt's busy indicator, hence at least 1. It is set
    // before the value, because QProgressBar ignores a value outside its current range.
    b->setMaximum(std::max(bar.maximum, 1));
    b->setValue(bar.value);
  }
  setWindowTitle(q(logic_.caption()));
  if (logic_.plots_visible()) show_plots();
}

// Converts both panels anew each time; show_state calls it only while the plots are visible.
void AveragingWindowWidget::show_plots() {
  plot1_->setPixmap(QPixmap::fromImage(plots_.panel(0).image()));
  plot2_->setPixmap(QPixmap::fromImage(plots_.panel(1).image()));
}

// Start can end in three ways: the logic closes and the dialog with it, the run begins and its
// first step is queued, or neither happens and the window stays open for another try.
void AveragingWindowWidget::press_start() {
  take_controls();
  logic_.start();
  show_state();
  if (logic_.state() == RunState::Closed) {
    accept();
    return;
  }
  if (logic_.state() == RunState::Running) QTimer::singleShot(0, this, [this] { step(); });
}

// Handles one group and queues the next call instead of looping, so paint events and button clicks
// are served in between. The closed state is tested before queuing, so no step follows the end of
// the dialog.
void AveragingWindowWidget::step() {
  const bool more = logic_.process_next_group();
  show_state();
  if (logic_.state() == RunState::Closed) {
    accept();
    return;
  }
  if (more) QTimer::singleShot(0, this, [this] { step(); });
}

// D and Delete count only while the table has the focus; other keys go on to QDialog.
void AveragingWindowWidget::keyPressEvent(QKeyEvent* event) {
  const bool key = event->key() == Qt::Key_D || event->key() == Qt::Key_Delete;
  if (key && grid_->hasFocus()) {
    const Qt::KeyboardModifiers m = event->modifiers();
    // The logic counts rows from 1. Qt reports -1 when no row is current, which arrives there as
    // 0.
    int row = grid_->currentRow() + 1;
    logic_.key_down(true, m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier, row);
    fill_grid();
    show_state();
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog sends Escape and close requests here. Doing nothing keeps them from ending a run
// halfway, and leaves accept() as the way out.
void AveragingWindowWidget::reject() {
  // Left only through "Close" or "Cancel".
}

// ---------------------------------------------------------------------------------------------------------------

ListMakerWidget::ListMakerWidget(ListMakerWindow& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle(ListMakerWindow::kCaption);
  auto* v = new QVBoxLayout(this);
  // A flat button styled as text, so that the file name on display can itself be clicked to choose
  // another table.
  label_ = new QPushButton(this);
  label_->setFlat(true);
  label_->setStyleSheet("color: red; text-align: left;");
  v->addWidget(label_);
  auto* frames = new QHBoxLayout;
  auto* active = new QGroupBox("Active arguments", this);
  auto* a = new QHBoxLayout(active);
  for (int k = 0; k < 5; ++k) {
    active_[k] = new QCheckBox(QString::number(k + 1), active);
    a->addWidget(active_[k]);
  }
  frames->addWidget(active);
  auto* merge = new QGroupBox("Merge in the Wavelength Space", this);
  auto* m = new QHBoxLayout(merge);
  merge_ = new QCheckBox("Merge EVEN and ODD vectors", merge);
  m->addWidget(merge_);
  frames->addWidget(merge);
  v->addLayout(frames);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("Prefix of the rezulting file", this), 0, 0);
  prefix_ = new QLineEdit(this);
  fields->addWidget(prefix_, 0, 1);
  fields->addWidget(new QLabel("Resulting file", this), 1, 0);
  result_ = new QLineEdit(this);
  fields->addWidget(result_, 1, 1);
  v->addLayout(fields);
  panel_ = new QTextEdit(this);
  panel_->setLineWrapMode(QTextEdit::NoWrap);
  v->addWidget(panel_);
  make_ = new QPushButton("Make List", this);
  v->addWidget(make_);
  // Taking the controls first keeps options and names already entered, which show_state would
  // otherwise replace with older ones.
  connect(label_, &QPushButton::clicked, this, [this] {
    take_controls();
    logic_.choose_table();
    show_state();
  });
  connect(make_, &QPushButton::clicked, this, [this] {
    take_controls();
    logic_.make_list();
    // Names the base class on purpose: make_list has already closed the logic, and this class's
    // done() would take the controls and close it a second time. If the logic is still open, the
    // dialog stays.
    if (logic_.closed()) QDialog::done(QDialog::Accepted);
  });
  show_state();
  resize(640, 420);
}

void ListMakerWidget::take_controls() {
  // The five boxes correspond by position to the entries of options.active, the first box to entry
  // 0.
  for (int k = 0; k < 5; ++k) logic_.options.active[static_cast<std::size_t>(k)] = active_[k]->isChecked();
  logic_.options.merge_odd_even = merge_->isChecked();
  logic_.options.prefix = s(prefix_->text());
  logic_.options.result_name = s(result_->text());
}

void ListMakerWidget::show_state() {
  label_->setText(q(logic_.label()));
  for (int k = 0; k < 5; ++k) active_[k]->setChecked(logic_.options.active[static_cast<std::size_t>(k)]);
  merge_->setChecked(logic_.options.merge_odd_even);
  prefix_->setText(q(logic_.options.prefix));
  result_->setText(q(logic_.options.result_name));
  panel_->setPlainText(q(logic_.panel_text()));
}

// Leaving by Escape or the title bar also passes through here, so the last entries reach the logic
// before it closes. Only a finished list goes round it.
void ListMakerWidget::done(int r) {
  take_controls();
  logic_.close();
  QDialog::done(r);
}

}  // namespace telk::imagebench::averaging

namespace telk::imagebench::averaging {

// Blocks until the dialog ends. The locals are destroyed in reverse order, the widget first, then
// the logic it refers to and last the profile given to that logic, so their order of declaration
// matters.
void ShowAveragingWindow(AveragingVariant variant, const ChosenFiles& chosen, const std::filesystem::path& ini_path,
                         platform::Dialogs& dialogs, FitsModule& fits, QWidget* parent) {
  platform::Profile ini = platform::Profile::load(ini_path);
  AveragingWindow logic(variant, chosen, ini, dialogs, fits);
  AveragingWindowWidget w(logic, parent);
  w.exec();
}

// Has the same order of locals as the averaging window, for the same reason.
void ShowListMaker(const std::filesystem::path& ini_path, platform::Dialogs& dialogs, QWidget* parent) {
  platform::Profile ini = platform::Profile::load(ini_path);
  ListMakerWindow logic(dialogs, ini);
  ListMakerWidget w(logic, parent);
  w.exec();
}

}  // namespace telk::imagebench::averaging
