/*
 * Builds three dialogs over logic objects that hold the state and do the work: wavelength shifts,
 * the velocity template and the template width. Each dialog keeps only a reference, so the logic
 * must outlive it and be loaded before the constructor shows its values. In the first two, most
 * actions copy the typed text into the logic, call it, and then write its state back to the
 * controls; leaving out the copy would let the write-back wipe what was typed. The width dialog
 * passes its one text on only when the profile is modified, and redraws the plot from the logic.
 */
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/gui/canvas.hpp"

namespace telk::specbench {

// ------------------------------------------------------------------------------------- wavelength corrections

WaveShiftsWidget::WaveShiftsWidget(WaveShiftsWindow& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("Wavelength corrections (shifts)");
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  shift_title_ = new QLabel("Current RV shift", this);
  current_ = new QLabel(this);
  head->addWidget(shift_title_);
  head->addWidget(current_, 1);
  top->addLayout(head);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Value", this), 0, 1);
  grid->addWidget(new QLabel("Commentary", this), 0, 2);
  grid->addWidget(new QLabel("Apply", this), 0, 3);
  auto* group = new QButtonGroup(this);
  for (int k = 1; k <= 5; ++k) {
    // Rows are numbered from 1 in the captions, button ids and calls to set(), but from 0 in the
    // arrays.
    const auto i = static_cast<std::size_t>(k - 1);
    grid->addWidget(new QLabel(QString("#%1").arg(k), this), k, 0);
    values_[i] = new QLineEdit(this);
    notes_[i] = new QLineEdit(this);
    sets_[i] = new QRadioButton("set", this);
    group->addButton(sets_[i], k);
    grid->addWidget(values_[i], k, 1);
    grid->addWidget(notes_[i], k, 2);
    grid->addWidget(sets_[i], k, 3);
    QPushButton* put = new QPushButton(k == 1 ? "put CCF" : "put", this);
    put->setToolTip(k == 1 ? "Put Recent Rezult of \"CCF\"" : "Put Recent Rezult of RV  measurements");
    grid->addWidget(put, k, 4);
    // The rows are read first so that show_state() does not overwrite text typed in other rows.
    // Row 1 takes the CCF result; the others count from 0, so row 2 calls put(0) and row 5 calls
    // put(3).
    connect(put, &QPushButton::clicked, this, [this, k] {
      take_rows();
      if (k == 1)
        logic_.put_ccf();
      else
        logic_.put(k - 2);
      show_state();
    });
    // Uses clicked, which setChecked() does not emit, so show_state() can set the buttons without
    // calling back into the logic.
    connect(sets_[i], &QRadioButton::clicked, this, [this, k] { logic_.set(k); });
  }
  notes_[0]->setToolTip("Input the  \"Instrumental Shift\" to modify the WAT keywords of FITS header");
  top->addLayout(grid);
  auto* bottom = new QHBoxLayout;
  total_ = new QLabel(this);
  bottom->addWidget(total_);
  bottom->addWidget(new QLabel("<-Total RV Shift", this));
  auto* init = new QPushButton("Init", this);
  init->setToolTip("Set Wavescale RV-shift to 0");
  apply_ = new QPushButton("Apply", this);
  auto* close_button = new QPushButton("Close", this);
  bottom->addWidget(init);
  bottom->addWidget(apply_);
  bottom->addWidget(close_button);
  top->addLayout(bottom);
  // The rows are not read here, so text typed since the last transfer is replaced by the logic's
  // own rows.
  connect(init, &QPushButton::clicked, this, [this] {
    logic_.init();
    show_state();
  });
  // The dialog closes only if apply() succeeds; otherwise it stays open and shows the state the
  // logic was left in.
  connect(apply_, &QPushButton::clicked, this, [this] {
    take_rows();
    if (logic_.apply())
      accept();
    else
      show_state();
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  show_state();
}

// Overwrites all five rows of the logic, including rows the user left alone.
void WaveShiftsWidget::take_rows() {
  for (std::size_t i = 0; i < 5; ++i)
    logic_.rows()[i] = {values_[i]->text().toStdString(), notes_[i]->text().toStdString()};
}

void WaveShiftsWidget::show_state() {
  for (std::size_t i = 0; i < 5; ++i) {
    values_[i]->setText(QString::fromStdString(logic_.rows()[i].value));
    notes_[i]->setText(QString::fromStdString(logic_.rows()[i].note));
    // The group is exclusive, so unchecking the current button has no effect by itself. When the
    // choice moves from row 1 to row 2, it is the check of row 2 that releases row 1.
    sets_[i]->setChecked(logic_.chosen() == static_cast<int>(i + 1));
  }
  current_->setText(QString::fromStdString(logic_.current_label()));
  total_->setText(QString::fromStdString(logic_.total_label()));
  // The presence of a tip is the signal: with one the title turns red and carries it, without one
  // both colour and tooltip are reset.
  const bool red = logic_.instrumental_tip().has_value();
  shift_title_->setStyleSheet(red ? "color: red;" : "");
  shift_title_->setToolTip(red ? QString::fromStdString(*logic_.instrumental_tip()) : QString());
}

// ------------------------------------------------------------------------------------------ template builder

RvTemplateWidget::RvTemplateWidget(RvTemplateBuilder& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("Create RV template");
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("LIN file to process...", this));
  list_label_ = new QPushButton(this);
  list_label_->setFlat(true);
  list_label_->setToolTip("Click here to change..");
  top->addWidget(list_label_);
  table_ = new QTableWidget(1, 6, this);
  table_->setHorizontalHeaderLabels({"N", "Wave", "Y", "fwhm", "type", "Info"});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  top->addWidget(table_);
  auto* boxes = new QHBoxLayout;
  auto* gauss = new QGroupBox("Gaussian(s)", this);
  auto* gl = new QVBoxLayout(gauss);
  // Both buttons share the group box as parent, which makes them exclusive without a QButtonGroup.
  absorption_ = new QRadioButton("absorption (-1)", gauss);
  emission_ = new QRadioButton("emission (1)", gauss);
  gl->addWidget(absorption_);
  gl->addWidget(emission_);
  boxes->addWidget(gauss);
  // The caption order fixes the numbers used by box() and the indices in take_boxes() and
  // show_state(): 1 is FWHM, 4 is start and 5 is end.
  const char* captions[5] = {"FWHM", "Set To", "step", "start", "end"};
  for (int i = 0; i < 5; ++i) {
    boxes->addWidget(new QLabel(captions[i], this));
    texts_[static_cast<std::size_t>(i)] = new QLineEdit(this);
    boxes->addWidget(texts_[static_cast<std::size_t>(i)]);
  }
  top->addLayout(boxes);
  lines_ = new QLabel(this);
  top->addWidget(lines_);
  auto* row = new QHBoxLayout;
  // The buttons must be stored before the connections below, which find them by caption; a caption
  // changed in one place only would give a null sender.
  for (const char* caption : {"load", "set", "Create", "Close", "Help"}) {
    auto* b = new QPushButton(caption, this);
    row->addWidget(b);
    buttons_.push_back(b);
  }
  top->addLayout(row);
  // Wraps a logic call between reading the boxes and showing the result. The call is copied into
  // the returned handler because that runs long after this constructor has ended.
  const auto action = [this](std::function<void()> f) {
    return [this, f] {
      take_boxes();
      f();
      show_state();
    };
  };
  connect(list_label_, &QPushButton::clicked, this, action([this] { logic_.choose_list(); }));
  connect(button("load"), &QPushButton::clicked, this, action([this] { logic_.load_lines(); }));
  connect(button("set"), &QPushButton::clicked, this, action([this] { logic_.set_all(); }));
  connect(button("Create"), &QPushButton::clicked, this, action([this] { logic_.create(); }));
  connect(button("Help"), &QPushButton::clicked, this, [this] { logic_.help(); });
  // The logic's close() runs in either case; the text it returns becomes the parent's title, or is
  // dropped when there is no parent.
  connect(button("Close"), &QPushButton::clicked, this, [this] {
    if (parentWidget())
      parentWidget()->setWindowTitle(QString::fromStdString(logic_.close()));
    else
      logic_.close();
    accept();
  });
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { take_boxes(); logic_.click_title(column); show_state(); });
  // The logic counts table rows from 1, so the first row is passed as 1, while columns keep Qt's
  // count from 0.
  connect(table_, &QTableWidget::cellClicked, this,
          [this](int r, int c) { take_boxes(); logic_.click_cell(r + 1, c); show_state(); });
  show_state();
}

QPushButton* RvTemplateWidget::button(const QString& caption) const {
  for (QPushButton* b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

// Takes 1 to 5; the number is not checked.
QLineEdit* RvTemplateWidget::box(int n) const { return texts_[static_cast<std::size_t>(n - 1)]; }

void RvTemplateWidget::take_boxes() {
  logic_.fwhm = texts_[0]->text().toStdString();
  logic_.depth = texts_[1]->text().toStdString();
  logic_.step = texts_[2]->text().toStdString();
  logic_.start = texts_[3]->text().toStdString();
  logic_.end = texts_[4]->text().toStdString();
  logic_.absorption = absorption_->isChecked();
}

void RvTemplateWidget::show_state() {
  texts_[0]->setText(QString::fromStdString(logic_.fwhm));
  texts_[1]->setText(QString::fromStdString(logic_.depth));
  texts_[2]->setText(QString::fromStdString(logic_.step));
  texts_[3]->setText(QString::fromStdString(logic_.start));
  texts_[4]->setText(QString::fromStdString(logic_.end));
  absorption_->setChecked(logic_.absorption);
  emission_->setChecked(!logic_.absorption);
  list_label_->setText(QString::fromStdString(logic_.list_label()));
  lines_->setText(QString::fromStdString(logic_.lines_label()));
  const auto& rows = logic_.rows();
  // The row count must be set first, since setItem() ignores cells outside the table. The table
  // owns the new items and deletes those they replace.
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TemplateTableRow& row = rows[static_cast<std::size_t>(r)];
    const std::string cells[6] = {row.number, row.wave, row.depth, row.fwhm, row.type, row.info};
    for (int c = 0; c < 6; ++c) table_->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
}

void RvTemplateWidget::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;
  // The keypad flag is removed so that Delete on the keypad does not count as pressed with a
  // modifier.
  const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
  // Only Delete and D have codes of their own; any other key still reaches the logic, as 0.
  const int key = e->key() == Qt::Key_Delete ? 46 : e->key() == Qt::Key_D ? 68 : 0;
  // Shift is passed apart from the other modifiers, which are merged into one flag. With no
  // current row Qt gives -1, so the logic receives row 0.
  logic_.key_up(key, m & Qt::ShiftModifier, (m & ~Qt::ShiftModifier) != Qt::NoModifier, table_->currentRow() + 1);
  show_state();
}

// -------------------------------------------------------------------------------------- template width window

CcfFwhmWidget::CcfFwhmWidget(CcfFwhmWindow& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("Adjust FWHM");
  setModal(true);
  auto* top = new QVBoxLayout(this);
  plot_ = new QLabel(this);
  plot_->setMinimumSize(480, 300);
  top->addWidget(plot_, 1);
  auto* gauss = new QGroupBox(" Gauss", this);
  auto* gl = new QHBoxLayout(gauss);
  gl->addWidget(new QLabel("Width", gauss));
  width_ = new QLineEdit(QString::fromStdString(logic_.width), gauss);
  gl->addWidget(width_);
  // The connections below use these positions, so the order matters. The doubled ampersand shows
  // as a single one, but button() compares the raw text and needs both.
  for (const char* caption : {"Modify Profile", "Restore", "Accept && Close"}) {
    auto* b = new QPushButton(caption, this);
    gl->addWidget(b);
    buttons_.push_back(b);
  }
  top->addWidget(gauss);
  // If the logic refuses the width, the old plot stays and the typed text is left in the box.
  connect(buttons_[0], &QPushButton::clicked, this, [this] {
    logic_.width = width_->text().toStdString();
    if (logic_.modify_profile()) repaint_plot();
  });
  // restore() changes the logic's width, so the box has to be refilled before the two agree again.
  connect(buttons_[1], &QPushButton::clicked, this, [this] {
    logic_.restore();
    width_->setText(QString::fromStdString(logic_.width));
    repaint_plot();
  });
  // Closing does not read the box: a width typed without "Modify Profile" is not passed to the
  // logic.
  connect(buttons_[2], &QPushButton::clicked, this, &QDialog::accept);
  repaint_plot();
}

QPushButton* CcfFwhmWidget::button(const QString& caption) const {
  for (QPushButton* b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

// The canvas is at least 480 by 300, matching the label's minimum, because the constructor already
// paints before the dialog has been laid out. The label keeps a pixmap of its own, so the canvas
// can go at the end.
void CcfFwhmWidget::repaint_plot() {
  platform::Canvas canvas(std::max(plot_->width(), 480), std::max(plot_->height(), 300));
  logic_.paint(canvas);
  plot_->setPixmap(QPixmap::fromImage(canvas.image()));
}

}  // namespace telk::specbench
