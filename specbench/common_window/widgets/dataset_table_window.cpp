/*
 * Shows tabular information about spectra and Common windows and collects the settings of dataset
 * arithmetic, in two Qt dialogs that leave the work to functions elsewhere. The table takes
 * ready-made content and a context of pointers and callbacks, and its mode decides which controls
 * exist and what a click does. Clicks lead from a grid row back to the content row it was made
 * from, then to a question or a batch call, and afterwards the owner's callback is run. The
 * arithmetic dialog keeps its choices in one state object, which it fills from its controls before
 * handing it on.
 */
#include "specbench/common_window/widgets/dataset_table_window.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/widgets/grid_widget_utilities.hpp"
#include "specbench/shell/stored_placement.hpp"
#include "specbench/common_window/common_captions.hpp"

namespace telk::specbench {

namespace {

// Numbers sort as numbers, other texts as texts.
class TableItem : public QTableWidgetItem {
 public:
  explicit TableItem(const std::string& text) : QTableWidgetItem(QString::fromStdString(text)) {}
  // Used by sortItems. By number "9" comes before "10", while as plain text "10" would come first.
  bool operator<(const QTableWidgetItem& other) const override {
    const std::string a = text().toStdString(), b = other.text().toStdString();
    const auto na = text::trim_blanks(a), nb = text::trim_blanks(b);
    // The number has to cover the whole trimmed text on both sides. An empty cell, or one with
    // letters after its digits, sends the pair to the text comparison below, which uses the
    // untrimmed strings.
    if (!na.empty() && !nb.empty() && text::leading_number_length(na) == na.size() &&
        text::leading_number_length(nb) == nb.size())
      return text::leading_number(na) < text::leading_number(nb);
    return a < b;
  }
};

constexpr PlacementKeys kTableKeys{"diTop", "diHeight", "diLeft", "diWidth"};

}  // namespace

// accept() and reject() both end here, so one override covers the ways of closing. A minimized or
// maximized window is skipped because its geometry would replace the normal placement in the file.
void DatasetTableWindow::done(int result) {
  if (!ctx_.ini.empty() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
    // The file is loaded again just before writing, so that the other settings in it are carried
    // over as they stand now, not as they were when the table opened.
    platform::Profile settings = platform::Profile::load(ctx_.ini);
    WriteStoredPlacement(settings, kTableKeys, y() * double(platform::kTwipsPerPixel),
                         height() * double(platform::kTwipsPerPixel), x() * double(platform::kTwipsPerPixel),
                         width() * double(platform::kTwipsPerPixel), PlacementNumbers::Single);
    // A failed save is reported when there are dialogs to report it with, but it does not keep the
    // window open.
    if (Result r = settings.save(); !r && ctx_.dialogs) ctx_.dialogs->message(r.message());
  }
  QDialog::done(result);
}

DatasetTableWindow::DatasetTableWindow(TableMode mode, TableContent content, DatasetTableContext context,
                                       QWidget* parent)
    : QDialog(parent), mode_(mode), content_(std::move(content)), ctx_(std::move(context)) {
  setObjectName("frmDivisorInfo");
  // The arguments have been moved into the members by now, so the body reads content_ and ctx_,
  // not content and context.
  setWindowTitle(QString::fromStdString(content_.caption));
  // The default size, given in twips: at 15 twips to the pixel it is 1069 by 270 pixels. It stands
  // for whatever the settings file does not hold.
  resize(16035 / platform::kTwipsPerPixel, 4050 / platform::kTwipsPerPixel);
  if (!ctx_.ini.empty()) {
    // The stored placement, each value only when its key holds one.
    const StoredPlacement p = ReadStoredPlacement(platform::Profile::load(ctx_.ini), kTableKeys);
    const auto px = [](double twips) { return static_cast<int>(twips / platform::kTwipsPerPixel); };
    // Without a stored top or left, move() is not called at all and the placing is left to Qt.
    // With just one of them, the other coordinate keeps its current value.
    if (p.top || p.left) move(p.left ? px(*p.left) : x(), p.top ? px(*p.top) : y());
    // A stored size of zero, or a negative one, is raised to one pixel.
    if (p.height || p.width) resize(p.width ? std::max(1, px(*p.width)) : width(), p.height ? std::max(1, px(*p.height)) : height());
  }
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName("MSFlexGrid1");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  layout->addWidget(grid_);
  auto* bar = new QHBoxLayout();
  auto* close = new QPushButton("Close", this);
  close->setObjectName("Command1");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  bar->addWidget(close);
  if (mode_ == TableMode::ShowWave) {
    auto* save = new QPushButton("Save", this);
    save->setObjectName("Command4");
    // The spectrum is read at the time of the click, so the record behind the pointer has to
    // outlive the table.
    connect(save, &QPushButton::clicked, this, [this] {
      if (!ctx_.spectrum || !ctx_.dialogs) return;
      const Result r = SaveWaveFile(*ctx_.spectrum);
      ctx_.dialogs->message(r ? WaveFilePath(ctx_.spectrum->FilePath).string() + " is made" : r.message());
    });
    bar->addWidget(save);
  }
  // These controls are made for DataInfo alone and their pointers stay null in the other modes, so
  // add_to(), move_to() and operation_chosen() may be called only in this mode.
  if (mode_ == TableMode::DataInfo) {
    add_ = new QPushButton("Add to... ->", this);
    add_->setObjectName("Command2");
    combo1_ = new QComboBox(this);
    combo1_->setObjectName("Combo1");
    combo1_->setEditable(true);
    combo1_->addItem("null");
    if (ctx_.windows)
      for (const std::string& c : CommonCaptionsInSlotOrder(*ctx_.windows)) combo1_->addItem(QString::fromStdString(c));
    move_ = new QPushButton("<- Move to...", this);
    move_->setObjectName("Command3");
    combo2_ = new QComboBox(this);
    combo2_->setObjectName("Combo2");
    combo2_->setEditable(true);
    for (const std::string& op : ProcessOperations()) combo2_->addItem(QString::fromStdString(op));
    label1_ = new QLabel("SegmLowLim(pxs)", this);
    text1_ = new QLineEdit("0.0", this);
    text1_->setObjectName("Text1");
    label2_ = new QLabel("LinWidth(pix)", this);
    text2_ = new QLineEdit("20", this);
    text2_->setObjectName("Text2");
    label3_ = new QLabel("SmooPts(pxs)", this);
    text3_ = new QLineEdit("7", this);
    text3_->setObjectName("Text3");
    for (QWidget* w : std::initializer_list<QWidget*>{add_, combo1_, move_, combo2_, label1_, text1_, label2_, text2_,
                                                      label3_, text3_})
      bar->addWidget(w);
    connect(add_, &QPushButton::clicked, this, [this] { add_to(); });
    connect(move_, &QPushButton::clicked, this, [this] { move_to(); });
    connect(combo2_, qOverload<int>(&QComboBox::activated), this, [this](int) { operation_chosen(); });
    // Filling the combo box does not emit activated, which answers the user's choice, so the first
    // visibility has to be set by hand.
    operation_chosen();
    // A chain left by an earlier batch is not reused.
    std::error_code ec;
    // The overload with an error code does not throw, and a file that does not exist is no error
    // for it. The outcome is ignored.
    std::filesystem::remove(ctx_.chain_file, ec);
  }
  bar->addStretch(1);
  layout->addLayout(bar);
  connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) { cell_clicked(r, c); });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { title_clicked(c); });
  fill();
}

// Rebuilds the grid from content_, in content order. An earlier sorting and the marks are lost, as
// clear() deletes the items; refill_data() saves the marks around this call.
void DatasetTableWindow::fill() {
  grid_->clear();
  grid_->setColumnCount(static_cast<int>(content_.titles.size()));
  grid_->setRowCount(static_cast<int>(content_.rows.size()));
  QStringList titles;
  for (const std::string& t : content_.titles) titles << QString::fromStdString(t);
  grid_->setHorizontalHeaderLabels(titles);
  for (int r = 0; r < static_cast<int>(content_.rows.size()); ++r) {
    const TableRow& row = content_.rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
      // The grid takes ownership of the item. It has to be a TableItem, since a plain item would
      // sort numbers as text.
      auto* item = new TableItem(row.cells[static_cast<std::size_t>(c)]);
      // The row's own data travels with it through sorting.
      item->setData(Qt::UserRole, r);
      const bool left = std::find(content_.left_aligned.begin(), content_.left_aligned.end(), c) !=
                        content_.left_aligned.end();
      item->setTextAlignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
      grid_->setItem(r, c, item);
    }
  }
  // Widths are in twips, and one of zero or less leaves the column at the width it has.
  for (int c = 0; c < static_cast<int>(content_.widths.size()); ++c)
    if (content_.widths[static_cast<std::size_t>(c)] > 0)
      grid_->setColumnWidth(c, content_.widths[static_cast<std::size_t>(c)] / platform::kTwipsPerPixel);
  if (mode_ == TableMode::DataInfo) AutoFitGridColumns(*grid_, true, true, 1, 4, 240 / platform::kTwipsPerPixel);
  // The wavelength table's numbers are wider than its first widths: every column shows its whole text and title.
  if (mode_ == TableMode::ShowWave) AutoFitGridColumns(*grid_, true, true, 0, -1, 240 / platform::kTwipsPerPixel);
  // The last column takes up the remaining space, whatever width it was given above.
  grid_->horizontalHeader()->setStretchLastSection(true);
}

// Reads the grid and not content_, because a mark set by a click is kept in its grid item alone.
// The dataset number comes from column 0 of the same row, so the result stays right after sorting:
// with marks on datasets 3 and 1, shown in that order, it is {3, 1}.
std::vector<int16_t> DatasetTableWindow::marked() const {
  std::vector<int16_t> out;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    QTableWidgetItem* mark = grid_->item(r, 4);
    QTableWidgetItem* number = grid_->item(r, 0);
    if (mark && number && mark->text() == "X") out.push_back(static_cast<int16_t>(number->text().toInt()));
  }
  return out;
}

// Callers must have checked ctx_.windows, which is dereferenced here.
void DatasetTableWindow::refill_data() {
  // Marks are collected before fill() discards them and are put back by dataset number, not by
  // row. A number that the new table no longer lists simply loses its mark.
  std::vector<int16_t> kept = marked();
  content_ = DataInfoTable(*ctx_.windows, ctx_.source);
  fill();
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (std::find(kept.begin(), kept.end(), grid_->item(r, 0)->text().toInt()) != kept.end())
      grid_->item(r, 4)->setText("X");
  if (ctx_.changed) ctx_.changed();
}

// Passes the texts on unparsed. Boxes hidden by operation_chosen() are included, as hiding a box
// does not empty it.
ProcessRequest request_of(QComboBox* c2, QLineEdit* t1, QLineEdit* t2, QLineEdit* t3) {
  ProcessRequest r;
  r.operation = c2->currentText().toStdString();
  r.text1 = t1->text().toStdString();
  r.text2 = t2->text().toStdString();
  r.text3 = t3->text().toStdString();
  return r;
}

// The table stays open after adding, so it is read anew and the same datasets stay marked for a
// further step.
void DatasetTableWindow::add_to() {
  if (!ctx_.windows || !ctx_.dialogs) return;
  AddToBatch(*ctx_.windows, ctx_.source, combo1_->currentText().toStdString(), marked(),
             request_of(combo2_, text1_, text2_, text3_), ctx_.chain_file, *ctx_.dialogs);
  refill_data();
}

void DatasetTableWindow::move_to() {
  if (!ctx_.windows || !ctx_.dialogs) return;
  MoveToBatch(*ctx_.windows, ctx_.source, combo1_->currentText().toStdString(), marked(),
              request_of(combo2_, text1_, text2_, text3_), ctx_.chain_file, *ctx_.dialogs);
  // There is no refill here, since the table closes. The owner is told first, while the table is
  // still up.
  if (ctx_.changed) ctx_.changed();
  accept();
}

// The comparison needs the exact text that ProcessOperations() supplies. With the chain operation
// the Move button goes away and adding is what remains; text1_ is not in the list and stays
// visible for every operation.
void DatasetTableWindow::operation_chosen() {
  const bool chain = combo2_->currentText() == "divide by Polygonal chain";
  for (QWidget* w : std::initializer_list<QWidget*>{label1_, label2_, label3_, text2_, text3_}) w->setVisible(chain);
  move_->setVisible(!chain);
}

void DatasetTableWindow::title_clicked(int column) {
  if (mode_ == TableMode::ShowWave || mode_ == TableMode::ShowDivisors) return;
  if (mode_ == TableMode::DataInfo && column == 4) {
    // A click on the mark column's title inverts the marks instead of sorting: X, blank, X becomes
    // blank, X, blank.
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (QTableWidgetItem* m = grid_->item(r, 4)) m->setText(m->text().isEmpty() ? "X" : "");
    return;
  }
  // The order is ascending each time; a second click on the same title does not reverse it. From
  // here on a grid row may differ from its index in content_.rows.
  grid_->sortItems(column, Qt::AscendingOrder);
}

void DatasetTableWindow::cell_clicked(int row, int column) {
  if (row < 0 || row >= grid_->rowCount() || !ctx_.dialogs) return;
  QTableWidgetItem* item = grid_->item(row, column);
  if (!item) return;
  // The item carries the index of its content row, because after sorting the grid row says nothing
  // about it: grid row 0 may show content row 2. The reference lets a change made below stay in
  // content_.
  TableRow& data = content_.rows[static_cast<std::size_t>(item->data(Qt::UserRole).toInt())];
  if (mode_ == TableMode::WindowsInfo) {
    if (column != 0 || !ctx_.spectra) return;
    if (!AskActivateWindow(data, *ctx_.spectra, *ctx_.dialogs)) return;
    // The table closes before the chosen window is shown, so that window does not come up behind a
    // modal dialog. Closing does not destroy this object, so data can still be read in the
    // callback.
    accept();
    if (ctx_.activate) ctx_.activate(data.spectrum_window, data.number);
    return;
  }
  if (mode_ != TableMode::DataInfo || !ctx_.windows) return;
  CommonWindowRecord& w = ctx_.windows->record(ctx_.source);
  if (w.ListCount == 0) return;
  if (column == 4) {
    item->setText(item->text().isEmpty() ? "X" : "");
  } else if (column == 1) {
    AskDatasetHeader(w, data, *ctx_.dialogs);
    // The grid holds a copy of the text, so the cell is set again from the content row after the
    // question.
    item->setText(QString::fromStdString(data.cells[1]));
    if (ctx_.changed) ctx_.changed();
  } else if (column == 0) {
    // The owner redraws only when the question ended in an activation.
    if (AskActivateDataset(w, data.number, *ctx_.dialogs) && ctx_.changed) ctx_.changed();
  }
}

void ShowWindowsTable(DatasetTableContext context, QWidget* parent) {
  if (!context.windows || !context.spectra) return;
  // The content is built before context is moved into the table. It is a snapshot, and exec()
  // blocks until the table closes.
  TableContent content = WindowsInfoTable(*context.windows, *context.spectra);
  DatasetTableWindow table(TableMode::WindowsInfo, std::move(content), std::move(context), parent);
  table.exec();
}

// ---------------------------------------------------------------------------------------------------------------

ArithDialog::ArithDialog(CommonWindowRecord& w, AsciiColumns columns, platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      w_(w),
      columns_(columns),
      dialogs_(dialogs),
      state_(LoadArithDialog(w)) {
  setObjectName("frmArith");
  setWindowTitle("Arithmetics");
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout();
  list2_ = new QListWidget(this);
  list2_->setObjectName("List2");
  // List rows are used as indexes into the state's operations and operands by do_it(), so both
  // lists must keep the order of the state and stay unsorted.
  for (const std::string& op : state_.operations) list2_->addItem(QString::fromStdString(op));
  list3_ = new QListWidget(this);
  list3_->setObjectName("List3");
  for (const std::string& op : state_.operands) list3_->addItem(QString::fromStdString(op));
  lists->addWidget(list2_);
  lists->addWidget(list3_);
  layout->addLayout(lists);
  text1_ = new QLineEdit("0", this);
  text1_->setObjectName("Text1");
  layout->addWidget(text1_);
  auto* frame = new QGroupBox(this);
  frame->setObjectName("Frame1");
  // Radio buttons exclude each other within one parent. The frame makes X and Y a group of their
  // own, apart from the two order buttons, which belong to the dialog.
  auto* fl = new QHBoxLayout(frame);
  option4_ = new QRadioButton("Y", frame);
  option4_->setObjectName("Option4");
  option3_ = new QRadioButton("X", frame);
  option3_->setObjectName("Option3");
  option4_->setChecked(true);
  fl->addWidget(option4_);
  fl->addWidget(option3_);
  layout->addWidget(frame);
  option2_ = new QRadioButton("\"Dataset\" (+-/*) Active ", this);
  option2_->setObjectName("Option2");
  option1_ = new QRadioButton("Active (+-/*) \"Dataset\"", this);
  option1_->setObjectName("Option1");
  option2_->setChecked(true);
  layout->addWidget(option2_);
  layout->addWidget(option1_);
  check1_ = new QCheckBox("Process all datasets", this);
  check1_->setObjectName("Check1");
  layout->addWidget(check1_);
  auto* buttons = new QHBoxLayout();
  auto* doit = new QPushButton("Do It!", this);
  doit->setObjectName("Command1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Command2");
  buttons->addWidget(doit);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // When the state does not allow an order, these three controls stay off for the life of the
  // dialog; sync_enabled() tests the same flag before it touches the order buttons.
  if (!state_.order_enabled) {
    check1_->setEnabled(false);
    option1_->setEnabled(false);
    option2_->setEnabled(false);
  }
  connect(option1_, &QRadioButton::clicked, this, [this] { state_.active_first = true; });
  connect(option2_, &QRadioButton::clicked, this, [this] { state_.active_first = false; });
  connect(list3_, &QListWidget::currentRowChanged, this, [this](int) { sync_enabled(); });
  connect(check1_, &QCheckBox::clicked, this, [this](bool on) {
    state_.process_all = on;
    list3_->setEnabled(!on);
    sync_enabled();
  });
  connect(doit, &QPushButton::clicked, this, [this] { do_it(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The constant box is open when "constant" is the current operand, or when no operand is current
// and not all datasets are processed. With a constant the order buttons are switched off.
void ArithDialog::sync_enabled() {
  const bool constant = list3_->currentItem() && list3_->currentItem()->text() == "constant";
  text1_->setEnabled(constant || (!state_.process_all && !list3_->currentItem()));
  if (state_.order_enabled) {
    option1_->setEnabled(!constant);
    option2_->setEnabled(!constant);
  }
}

void ArithDialog::do_it() {
  // Everything is read from the controls again, because the click handlers do not run when code
  // sets a button or box. A list without a current row gives -1, which is passed on as it is.
  state_.operation = list2_->currentRow();
  state_.operand = list3_->currentRow();
  state_.constant = text1_->text().toStdString();
  state_.on_x = option3_->isChecked();
  state_.active_first = option1_->isChecked();
  state_.process_all = check1_->isChecked();
  const bool close = ArithDoIt(w_, state_, columns_, dialogs_);
  // The constant's text is written back from the state, so that a dialog that stays open shows
  // what the state now holds. A false result keeps it open for another try.
  text1_->setText(QString::fromStdString(state_.constant));
  if (close) accept();
}

}  // namespace telk::specbench
