// The converter windows: see converter_windows_widget.hpp.
#include "imagebench/shell/widgets/converter_windows_widget.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace telk::imagebench {
namespace {

// Both directions use UTF-8, so letters outside ASCII survive the way into a text box and back.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// The box and caption are made without a parent. They get one when the form is added to the
// dialog's grid, and the dialog then deletes them.
QLineEdit* labelled_box(QFormLayout* form, const char* label, const std::string& text, bool red = false) {
  auto* box = new QLineEdit(q(text));
  auto* caption = new QLabel(label);
  if (red) caption->setStyleSheet("color: red");
  form->addRow(caption, box);
  return box;
}

// Replaces the whole content of a table. The first row sets the number of columns, so each later
// row must have at least as many cells; they are read without a check.
void fill_table(QTableWidget* t, const std::vector<std::vector<std::string>>& rows, bool first_is_header) {
  // Updates are off while the cells are filled, so the table is repainted once and not for each
  // cell.
  t->setUpdatesEnabled(false);
  // Removes the cells and header labels but keeps the table's dimensions, which is why both counts
  // are set afterwards.
  t->clear();
  const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  t->setColumnCount(columns);
  t->setRowCount(static_cast<int>(rows.size()) - (first_is_header ? 1 : 0));
  if (first_is_header && !rows.empty()) {
    QStringList head;
    for (const auto& c : rows.front()) head << q(c);
    t->setHorizontalHeaderLabels(head);
  }
  // When the first row serves as header, the data moves up by one: rows[1] goes to table row 0.
  // The table takes ownership of each item.
  for (std::size_t r = first_is_header ? 1 : 0; r < rows.size(); ++r)
    for (int c = 0; c < columns; ++c)
      t->setItem(static_cast<int>(r) - (first_is_header ? 1 : 0), c, new QTableWidgetItem(q(rows[r][static_cast<std::size_t>(c)])));
  t->verticalHeader()->hide();
  t->resizeColumnsToContents();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setUpdatesEnabled(true);
}

}  // namespace

// --- BINTABLE -> FITS --------------------------------------------------------------------------------------

BintableWidget::BintableWidget(converters::BintableDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("BINTABLE -> FITS");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QGridLayout(this);
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  for (const auto& file : logic.tree()) {
    // Giving the tree or the upper item as parent both inserts the new item and hands over its
    // ownership.
    auto* top = new QTreeWidgetItem(tree_, QStringList{q(file.path)});
    for (const auto& line : file.lines) new QTreeWidgetItem(top, QStringList{q(line)});
  }
  tree_->expandAll();
  report_ = new QTextEdit;
  report_->setReadOnly(true);
  report_->hide();
  grid_ = new QTableWidget;
  // The column captions go in as row 0, which fill_table turns into the header.
  std::vector<std::vector<std::string>> rows = {{"N", "TTYPE", "TUNIT", "Count", "Type"}};
  for (const auto& r : logic.grid()) rows.push_back({r.begin(), r.end()});
  fill_table(grid_, rows, true);
  progress_ = new QProgressBar;
  progress_->hide();
  auto* form = new QFormLayout;
  wave_ = labelled_box(form, "Wavelength Col.", logic.wave_column_text);
  intensity_ = labelled_box(form, "Intensity Col.", logic.intensity_column_text);
  factor_ = labelled_box(form, "Lambda *", logic.factor_text, /*red=*/true);
  odd_even_ = new QCheckBox("separ. odd/even ords");
  form->addRow(odd_even_);
  prefix_ = labelled_box(form, "prefix", logic.prefix_text);
  table_ = new QCheckBox("make TAB as well");
  form->addRow(table_);
  run_ = new QPushButton("RUN");
  cancel_ = new QPushButton("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(run_);
  buttons->addWidget(cancel_);
  form->addRow(buttons);
  // Tree and report share one grid cell, as do the table and the progress bar below. This works
  // because only one of each pair is visible at a time; `run` switches between them.
  layout->addWidget(tree_, 0, 0);
  layout->addWidget(report_, 0, 0);
  layout->addWidget(grid_, 1, 0);
  layout->addWidget(progress_, 1, 0);
  layout->addLayout(form, 0, 1, 2, 1);
  connect(run_, &QPushButton::clicked, this, [this] { run(); });
  // Puts the caption back, since a run may have changed it, and closes with `accept`, which does
  // not pass through the guard in `reject`.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setText("Cancel");
    accept();
  });
  resize(820, 460);
}

// Any name other than the first three gives the prefix box. The name is copied to a std::string
// because comparing char pointers would compare addresses.
QLineEdit* BintableWidget::box(const char* name) const {
  const std::string n = name;
  return n == "wave" ? wave_ : n == "intensity" ? intensity_ : n == "factor" ? factor_ : prefix_;
}

// Copies the boxes to the logic, converts on the GUI thread and shows the report. The texts are
// copied before anything else, so the logic works with what was on screen when RUN was pressed.
void BintableWidget::run() {
  logic_.wave_column_text = s(wave_);
  logic_.intensity_column_text = s(intensity_);
  logic_.factor_text = s(factor_);
  logic_.prefix_text = s(prefix_);
  logic_.odd_even = odd_even_->isChecked();
  logic_.make_table = table_->isChecked();
  // Both buttons must be off before the first processEvents, which delivers waiting clicks: a
  // second click on RUN would otherwise start a conversion inside the running one.
  run_->setEnabled(false);
  cancel_->setEnabled(false);
  cancel_->setText("Please Wait");
  tree_->hide();
  grid_->hide();
  progress_->setMaximum(static_cast<int>(logic_.tree().size()));
  progress_->setValue(0);
  progress_->show();
  // The conversion blocks the event loop, so the switched panes and the bar would not be painted
  // without this call.
  QApplication::processEvents();
  // The logic reports how many files are done; each report moves the bar and lets the window
  // repaint.
  logic_.run([this](int done) {
    progress_->setValue(done);
    QApplication::processEvents();
  });
  progress_->hide();
  report_->setPlainText(q(logic_.report()));
  report_->show();
  cancel_->setText(q(logic_.cancel_caption()));
  cancel_->setEnabled(logic_.cancel_enabled());
  // The logic decides whether RUN opens again. The other two windows leave it off after a run.
  run_->setEnabled(logic_.run_enabled());
}

// --- ESPADONS -> FITS --------------------------------------------------------------------------------------

EspadonsWidget::EspadonsWidget(converters::EspadonsDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("ESPADONS -> FITS");
  auto* layout = new QGridLayout(this);
  files_ = new QTableWidget;
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : logic.file_rows()) rows.push_back({r.begin(), r.end()});
  // Unlike the BINTABLE grid, the rows from the logic already start with the captions, so none are
  // added here.
  fill_table(files_, rows, true);
  columns_ = new QTableWidget;
  report_ = new QTextEdit;
  report_->setReadOnly(true);
  report_->hide();
  progress_ = new QProgressBar;
  progress_->hide();
  auto* form = new QFormLayout;
  wave_ = labelled_box(form, "Wavelength Col.", logic.wave_column_text);
  intensity_ = labelled_box(form, "Intensity Col.", logic.intensity_column_text);
  factor_ = labelled_box(form, "Lambda *", logic.factor_text, /*red=*/true);
  prefix_ = labelled_box(form, "prefix", logic.prefix_text);
  text_ = new QCheckBox("Write ASCII too");
  form->addRow(text_);
  run_ = new QPushButton("RUN");
  cancel_ = new QPushButton("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(run_);
  buttons->addWidget(cancel_);
  form->addRow(buttons);
  layout->addWidget(files_, 0, 0);
  layout->addWidget(report_, 0, 0);
  layout->addWidget(columns_, 1, 0);
  layout->addWidget(progress_, 1, 0);
  layout->addLayout(form, 0, 1, 2, 1);
  // Shows the columns of the first file before anything has been clicked.
  fill_columns(1);
  // Table rows count from 0 and the logic's files from 1, so a click on the top row asks for file
  // 1.
  connect(files_, &QTableWidget::cellClicked, this, [this](int row, int) { fill_columns(row + 1); });
  connect(run_, &QPushButton::clicked, this, [this] { run(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setText("Cancel");
    accept();
  });
  resize(860, 460);
}

// These rows have no captions, so the first one is shown as data.
void EspadonsWidget::fill_columns(int row) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& c : logic_.columns_of(row)) rows.push_back({c.begin(), c.end()});
  fill_table(columns_, rows, false);
}

QLineEdit* EspadonsWidget::box(const char* name) const {
  const std::string n = name;
  return n == "wave" ? wave_ : n == "intensity" ? intensity_ : n == "factor" ? factor_ : prefix_;
}

void EspadonsWidget::run() {
  logic_.wave_column_text = s(wave_);
  logic_.intensity_column_text = s(intensity_);
  logic_.factor_text = s(factor_);
  logic_.prefix_text = s(prefix_);
  logic_.write_text = text_->isChecked();
  run_->setEnabled(false);
  cancel_->setEnabled(false);
  cancel_->setText("Please Wait");
  // The report later takes the place of the file table, while the column table stays hidden after
  // the run.
  files_->hide();
  columns_->hide();
  // The caption row is not a file: three files give four rows and a maximum of 3.
  progress_->setMaximum(static_cast<int>(logic_.file_rows().size()) - 1);
  progress_->show();
  QApplication::processEvents();
  logic_.run([this](int done) {
    progress_->setValue(done);
    QApplication::processEvents();
  });
  progress_->hide();
  report_->setPlainText(q(logic_.report()));
  report_->show();
  cancel_->setText(q(logic_.cancel_caption()));
  cancel_->setEnabled(logic_.cancel_enabled());
}

// --- KECKTBL -> FITS ---------------------------------------------------------------------------------------

KeckWidget::KeckWidget(converters::KeckDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("KECKTBL -> FITS");
  auto* layout = new QGridLayout(this);
  files_ = new QTableWidget;
  std::vector<std::vector<std::string>> rows = {{"N", "ALL rows", "File Name"}};
  int k = 0;
  // The number is raised before use, so the list starts at 1, matching the numbers file_text
  // expects.
  for (const auto& f : logic.files()) rows.push_back({std::to_string(++k), std::to_string(f.lines), f.path});
  fill_table(files_, rows, true);
  // Visible from the start and in a cell of its own: before a run it shows the text of the file
  // that was clicked.
  report_ = new QTextEdit;
  report_->setReadOnly(true);
  report_->setLineWrapMode(QTextEdit::NoWrap);  // long lines do not wrap
  progress_ = new QProgressBar;
  progress_->hide();
  auto* form = new QFormLayout;
  header_ = labelled_box(form, "Header Rows", logic.header_rows_text);
  wave_ = labelled_box(form, "Wavelength Col.", logic.wave_column_text);
  intensity_ = labelled_box(form, "Intensity Col.", logic.intensity_column_text);
  thar_ = labelled_box(form, "ThAr Col.", logic.thar_column_text);
  echelle_ = new QCheckBox("Make an Echelle Spectrum");
  // Asked once, when the window is built; the box does not follow later changes in the logic.
  echelle_->setEnabled(logic.echelle_enabled());
  form->addRow(echelle_);
  run_ = new QPushButton("RUN");
  cancel_ = new QPushButton("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(run_);
  buttons->addWidget(cancel_);
  form->addRow(buttons);
  layout->addWidget(files_, 0, 0);
  layout->addWidget(report_, 1, 0);
  layout->addWidget(progress_, 2, 0);
  layout->addLayout(form, 0, 1, 3, 1);
  connect(files_, &QTableWidget::cellClicked, this,
          [this](int row, int) { report_->setPlainText(q(logic_.file_text(row + 1))); });
  connect(run_, &QPushButton::clicked, this, [this] { run(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setText("Cancel");
    accept();
  });
  resize(860, 520);
}

// Any name other than the first three gives the ThAr box.
QLineEdit* KeckWidget::box(const char* name) const {
  const std::string n = name;
  return n == "header" ? header_ : n == "wave" ? wave_ : n == "intensity" ? intensity_ : thar_;
}

void KeckWidget::run() {
  logic_.header_rows_text = s(header_);
  logic_.wave_column_text = s(wave_);
  logic_.intensity_column_text = s(intensity_);
  logic_.thar_column_text = s(thar_);
  logic_.make_echelle = echelle_->isChecked();
  run_->setEnabled(false);
  cancel_->setEnabled(false);
  cancel_->setText("Please Wait");
  progress_->setMaximum(static_cast<int>(logic_.files().size()));
  progress_->show();
  // Drops the file text left by an earlier click, so that only the report of this run appears.
  report_->clear();
  QApplication::processEvents();
  logic_.run([this](int done) {
    progress_->setValue(done);
    // The report is set as a whole after each step, so it grows on screen while the files are
    // being converted.
    report_->setPlainText(q(logic_.report()));
    QApplication::processEvents();
  });
  progress_->hide();
  report_->setPlainText(q(logic_.report()));
  cancel_->setText(q(logic_.cancel_caption()));
  cancel_->setEnabled(logic_.cancel_enabled());
}

// Escape and the title bar's close button arrive here and not at the Cancel button, so disabling
// that button does not stop them. They are ignored while the logic does not allow cancelling,
// because processEvents can deliver them in the middle of a run.
void BintableWidget::reject() {
  if (logic_.cancel_enabled()) QDialog::reject();
}
void EspadonsWidget::reject() {
  if (logic_.cancel_enabled()) QDialog::reject();
}
void KeckWidget::reject() {
  if (logic_.cancel_enabled()) QDialog::reject();
}

}  // namespace telk::imagebench
