/*
 * Puts Qt windows over logic objects that hold the real state: a handler passes the user's action
 * to the logic, then a refresh or show function reads the result back into the widgets. Refilling
 * a widget raises the same signals as a user does, so the open dialog and the text window keep a
 * filling_ flag that handlers test. The logic is held by reference and must outlive its window.
 * Stored sizes count 15 units to the pixel. The picker, text window and options read the edition
 * while being built, so it must be set first.
 */
#include "specbench/shell/widgets/tool_windows.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/gui/dialogs.hpp"
#include "specbench/shell/widgets/qt_text.hpp"

namespace telk::specbench {

namespace {

// clear() and the new items can raise the list's current-item signals, so a caller with handlers
// on those has to mute them, as OpenDialogWidget does with filling_.
void fill(QListWidget* list, const std::vector<std::string>& items) {
  list->clear();
  for (const std::string& i : items) list->addItem(qt_text(i));
}

// Walks the rows from the top, so the result follows the list and not the order of clicking: row 2
// picked before row 0 still comes out as 0, 2. The text is the file name the logic receives.
std::vector<std::string> selected_in_order(QListWidget* list) {
  std::vector<std::string> out;
  for (int k = 0; k < list->count(); ++k)
    if (list->item(k)->isSelected()) out.push_back(std_text(list->item(k)->text()));
  return out;
}

}  // namespace

// Hands back two objects, the tree as the result and the model through the reference parameter.
// Both are owned by the parent widget, so the caller must not delete them.
QTreeView* MakeFolderTree(QWidget* parent, QFileSystemModel*& model, const std::filesystem::path& folder) {
  model = new QFileSystemModel(parent);
  model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model->setRootPath(QStringLiteral("/"));
  auto* tree = new QTreeView(parent);
  tree->setModel(model);
  // Column 0 holds the name; size, type and date are hidden so that the tree shows folders alone.
  for (int c = 1; c < model->columnCount(); ++c) tree->hideColumn(c);
  tree->setHeaderHidden(true);
  const QString wanted = qt_text(folder.string());
  const QModelIndex at = model->index(wanted);
  tree->setCurrentIndex(at);
  tree->scrollTo(at);
  // The model reads folders in the background: show the folder once its parents are read.
  QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree, model](const QString&) {
    // The tree's present index is read again at each loaded folder, not the one wanted at the
    // start, so a user who has moved on is not scrolled back.
    const QModelIndex current = tree->currentIndex();
    if (current.isValid()) tree->scrollTo(current, QAbstractItemView::PositionAtCenter);
  });
  return tree;
}

// ---------------------------------------------------------------------------------------------------- open dialog

OpenDialogWidget::OpenDialogWidget(OpenDialogLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);  // closes only through its buttons
  // Lets the logic take the dialog off the screen from inside one of its own calls. The accept()
  // that sets the result follows in after(), once the stage is Closed.
  logic_.close_dialog = [this] { hide(); };
  auto* grid = new QGridLayout(this);
  tree_ = MakeFolderTree(this, model_, logic_.folder());
  patterns_ = new QLineEdit(qt_text(logic_.patterns()), this);
  spectra_ = new QListWidget(this);
  spectra_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fds_ = new QListWidget(this);
  fds_->hide();
  recent_ = new QListWidget(this);
  recent_->setToolTip("Recently Loaded Files");
  info_ = new QLabel(this);
  info_->setToolTip("Click to toogle CURDIR/Default Dir");
  info_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  info_->setMinimumHeight(36);
  // A QLabel has no clicked signal, so presses on it are caught in eventFilter().
  info_->installEventFilter(this);
  auto_rv_ = new QCheckBox("Auto RV-Shift", this);
  auto_rv_->setToolTip("only for 200-files");
  kaiser_ = new QCheckBox("1/cm to Angstroms", this);
  kaiser_->setEnabled(false);
  stage_ = new QLabel("NOW, SELECT A FDS FILE", this);
  stage_->setStyleSheet("color: red; font-weight: bold;");
  stage_->hide();
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  // Each stage has an OK button of its own with its own handler; refresh() shows one and hides the
  // other.
  ok2_ = new QPushButton("OK", this);
  ok2_->hide();
  grid->addWidget(tree_, 0, 0, 3, 1);
  grid->addWidget(patterns_, 0, 1);
  grid->addWidget(spectra_, 1, 1);
  grid->addWidget(stage_, 0, 2);
  grid->addWidget(fds_, 1, 2);
  grid->addWidget(info_, 2, 1);
  grid->addWidget(recent_, 3, 0, 1, 2);
  auto* row = new QHBoxLayout();
  row->addWidget(auto_rv_);
  row->addWidget(kaiser_);
  row->addStretch(1);
  row->addWidget(ok_);
  row->addWidget(ok2_);
  row->addWidget(cancel_);
  grid->addLayout(row, 4, 0, 1, 3);
  spectra_->installEventFilter(this);
  fds_->installEventFilter(this);
  // Key events reach the list itself, but mouse events go to its viewport, so the filter has to
  // sit on both.
  spectra_->viewport()->installEventFilter(this);
  resize(720, 480);

  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    // refresh() moves the tree's current index too. The flag and the comparison with the logic's
    // folder keep that from setting the same folder a second time.
    if (filling_ || std::filesystem::path(std_text(model_->filePath(i))) == logic_.folder()) return;
    logic_.set_folder(std_text(model_->filePath(i)));
    refresh();
  });
  // Raised by Return or when the box loses focus, not at each key, so a half-typed pattern does
  // not filter the list.
  connect(patterns_, &QLineEdit::editingFinished, this, [this] {
    logic_.set_patterns(std_text(patterns_->text()));
    refresh();
  });
  connect(spectra_, &QListWidget::currentTextChanged, this, [this](const QString& t) {
    // An empty text means that the list has lost its current entry, as when it is cleared, and not
    // that a file was clicked.
    if (filling_ || t.isEmpty()) return;
    logic_.click_spectrum(std_text(t));
    logic_.list_clicked();
    refresh();
  });
  // A click on the entry that is already current selects nothing new: the Shift-click rename still starts.
  connect(spectra_, &QListWidget::itemClicked, this, [this] {
    logic_.list_clicked();
    refresh();
  });
  connect(spectra_, &QListWidget::itemDoubleClicked, this, [this] {
    logic_.ok(selected_in_order(spectra_));
    after();
  });
  connect(fds_, &QListWidget::currentTextChanged, this, [this](const QString& t) {
    if (!filling_ && !t.isEmpty()) logic_.click_fds(std_text(t));
  });
  // Only the title is updated. A full refresh() would refill this list and drop its current row,
  // which the double click below still needs.
  connect(recent_, &QListWidget::currentRowChanged, this, [this](int r) {
    if (filling_) return;
    logic_.click_recent(r);
    setWindowTitle(qt_text(logic_.title()));
  });
  connect(recent_, &QListWidget::itemDoubleClicked, this, [this] {
    logic_.double_click_recent(recent_->currentRow());
    after();
  });
  connect(auto_rv_, &QCheckBox::toggled, this, [this](bool on) { logic_.auto_rv_shift = on; });
  connect(ok_, &QPushButton::clicked, this, [this] {
    logic_.ok(selected_in_order(spectra_));
    after();
  });
  connect(ok2_, &QPushButton::clicked, this, [this] {
    logic_.second_stage_ok();
    after();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    logic_.cancel();
    after();
  });
  refresh();
}

// Redraws everything from the logic. While filling_ is set, the handlers that test it ignore the
// signals caused here, so they are not taken for clicks by the user.
void OpenDialogWidget::refresh() {
  filling_ = true;
  setWindowTitle(qt_text(logic_.title()));
  patterns_->setText(qt_text(logic_.patterns()));
  const QModelIndex at = model_->index(qt_text(logic_.folder().string()));
  if (at.isValid() && tree_->currentIndex() != at) tree_->setCurrentIndex(at);
  // The current entry and the selection are remembered by text, because fill() deletes the items
  // and the same file may come back in another row. Names missing from the new list simply drop
  // out.
  const std::string current = spectra_->currentItem() ? std_text(spectra_->currentItem()->text()) : std::string();
  std::vector<std::string> selected = selected_in_order(spectra_);
  fill(spectra_, logic_.spectrum_files());
  for (int k = 0; k < spectra_->count(); ++k) {
    const std::string t = std_text(spectra_->item(k)->text());
    // NoUpdate moves the current row without touching the selection, which the next line restores
    // on its own. A plain setCurrentRow would select this row and could clear others.
    if (t == current) spectra_->setCurrentRow(k, QItemSelectionModel::NoUpdate);
    if (std::find(selected.begin(), selected.end(), t) != selected.end()) spectra_->item(k)->setSelected(true);
  }
  fill(fds_, logic_.fds_files());
  for (int k = 0; k < fds_->count(); ++k)
    if (std_text(fds_->item(k)->text()) == logic_.chosen_fds()) fds_->setCurrentRow(k);
  fill(recent_, logic_.recent());
  info_->setText(qt_text(logic_.info()));
  auto_rv_->setChecked(logic_.auto_rv_shift);
  auto_rv_->setVisible(!logic_.divisor_request());
  kaiser_->setVisible(!logic_.divisor_request());
  // The second stage swaps the spectrum list and pattern box for the .fds list, and one OK button
  // for the other.
  const bool second = logic_.stage() == OpenDialogLogic::Stage::SecondStage;
  stage_->setVisible(second);
  stage_->setText(qt_text(logic_.stage_label()));
  fds_->setVisible(second);
  patterns_->setVisible(!second);
  spectra_->setVisible(!second);
  ok2_->setVisible(second);
  ok_->setVisible(!second);
  filling_ = false;
}

// Follows the logic calls that may end the dialog. A Closed stage leads to accept() whichever
// button caused it, Cancel included, so a caller has to learn the outcome from the logic and not
// from the dialog's result code.
void OpenDialogWidget::after() {
  if (logic_.stage() == OpenDialogLogic::Stage::Closed) {
    accept();
    return;
  }
  refresh();
}

void OpenDialogWidget::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Queued so that activate() runs from the event loop once showing is finished. It may close the
  // dialog through after(), which should not happen in the middle of the show event.
  QMetaObject::invokeMethod(this, [this] {
    logic_.activate();
    after();
  }, Qt::QueuedConnection);
}

bool OpenDialogWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == info_ && event->type() == QEvent::MouseButtonPress) {
    logic_.toggle_folder();
    refresh();
    return true;
  }
  if (watched == spectra_ && event->type() == QEvent::KeyPress) {
    // The state with the key just pressed: Qt reports a modifier key's press without its own modifier.
    const auto* k = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers m = k->modifiers();
    // Packs the modifiers into bits: Shift 1, Ctrl 2, Alt 4. Pressing Shift while Ctrl is held
    // gives 1 + 2 = 3, the Shift coming from the key and the Ctrl from the modifiers. The event is
    // not consumed, so the list still handles the key itself.
    logic_.list_key_down((m & Qt::ShiftModifier || k->key() == Qt::Key_Shift ? 1 : 0) |
                         (m & Qt::ControlModifier || k->key() == Qt::Key_Control ? 2 : 0) |
                         (m & Qt::AltModifier || k->key() == Qt::Key_Alt ? 4 : 0));
  }
  // Acts on the release of N and skips auto-repeat, since a held key sends repeated releases and
  // would start the rename several times.
  if ((watched == spectra_ || watched == fds_) && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_N && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    logic_.change_star_name();
    refresh();
    return true;
  }
  // A right click on the spectrum list does the same as the N key. Returning true keeps the
  // release from the list's own handling.
  if (watched == spectra_->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    logic_.change_star_name();
    refresh();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------- group picker

GroupPickerWidget::GroupPickerWidget(GroupPickerLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  auto* grid = new QGridLayout(this);
  tree_ = MakeFolderTree(this, model_, logic_.folder());
  pattern_ = new QLineEdit(this);
  files_ = new QListWidget(this);
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chosen_ = new QListWidget(this);
  chosen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  add_ = new QPushButton("=>", this);
  add_->setToolTip("Add Selected");
  auto* remove = new QPushButton("<-", this);
  remove->setToolTip("Remove one file");
  auto* remove_all = new QPushButton("<=", this);
  remove_all->setToolTip("Remove all");
  auto* check = new QPushButton("<- Check File ->", this);
  header_ = new QTextEdit(this);
  header_->setToolTip("FITS-header");
  header_->setReadOnly(true);
  header_->setFontFamily("Monospace");
  h_ = new QLineEdit("0", this);
  x_ = new QLineEdit("0", this);
  y_ = new QLineEdit("0", this);
  for (QLineEdit* e : {h_, x_, y_}) e->setReadOnly(true);
  ok_ = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  progress_ = new QProgressBar(this);
  progress_->hide();
  auto* buttons = new QVBoxLayout();
  for (QPushButton* b : {add_, remove, remove_all}) buttons->addWidget(b);
  buttons->addStretch(1);
  grid->addWidget(tree_, 0, 0, 2, 1);
  grid->addWidget(pattern_, 0, 1);
  grid->addWidget(files_, 1, 1);
  grid->addLayout(buttons, 1, 2);
  grid->addWidget(chosen_, 1, 3);
  grid->addWidget(progress_, 0, 3);
  grid->addWidget(check, 2, 1);
  grid->addWidget(header_, 3, 0, 1, 4);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("H", this));
  row->addWidget(h_);
  row->addWidget(new QLabel("#X", this));
  row->addWidget(x_);
  row->addWidget(new QLabel("#Y", this));
  row->addWidget(y_);
  row->addStretch(1);
  row->addWidget(ok_);
  row->addWidget(cancel);
  grid->addLayout(row, 4, 0, 1, 4);
  // Read once, here: the window's size rule and the way files are added are both settled for the
  // life of the widget.
  const bool classic = logic_.edition == Edition::Classic;
  if (classic) setFixedSize(900, 420);
  else resize(900, 420);

  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    // The comparison skips an index that points at the folder already in use. No filling flag is
    // needed, as this window's refresh() leaves the tree alone.
    if (std::filesystem::path(std_text(model_->filePath(i))) == logic_.folder()) return;
    logic_.set_folder(std_text(model_->filePath(i)));
    refresh();
  });
  connect(pattern_, &QLineEdit::editingFinished, this, [this] {
    logic_.set_pattern(std_text(pattern_->text()));
    refresh();
  });
  // Shared by the => button and a double click in the folder list. Both editions pass a progress
  // callback that runs pending events, so the window keeps repainting while files are read.
  auto do_add = [this, classic] {
    if (classic) {
      logic_.add(selected_in_order(files_), [](int, int) { QApplication::processEvents(); });
      return refresh();
    }
    // The bar takes the chosen list's place while the files are added; the list returns before
    // refresh() fills it with the result.
    chosen_->hide();
    progress_->show();
    logic_.add(selected_in_order(files_), [this](int k, int n) {
      // The total arrives with each call, so the range is set again every time and need not be
      // known beforehand.
      progress_->setRange(0, n);
      progress_->setValue(k);
      QApplication::processEvents();
    });
    progress_->hide();
    chosen_->show();
    refresh();
  };
  connect(add_, &QPushButton::clicked, this, do_add);
  connect(files_, &QListWidget::itemDoubleClicked, this, do_add);
  auto do_remove = [this] {
    // The logic counts chosen files from 1, Qt from 0. With no current row Qt gives -1, which
    // reaches the logic as 0.
    logic_.remove_one(chosen_->currentRow() + 1);
    refresh();
  };
  connect(remove, &QPushButton::clicked, this, do_remove);
  connect(chosen_, &QListWidget::itemDoubleClicked, this, do_remove);
  connect(remove_all, &QPushButton::clicked, this, [this] {
    logic_.remove_all();
    refresh();
  });
  connect(chosen_, &QListWidget::itemClicked, this, [this] {
    logic_.click_chosen(chosen_->currentRow() + 1);
    refresh();
  });
  connect(files_, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
    // Clears the mark in the other list, so refresh() has no chosen row to restore and a following
    // "<-" would pass 0 instead of an earlier file's number.
    chosen_->setCurrentRow(-1);
    logic_.click_folder_entry(std_text(i->text()));
    refresh();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    logic_.check_file();
    refresh();
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    // A false answer from the logic leaves the picker open with its lists as they are.
    if (logic_.ok()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.cancel();
    reject();
  });
  refresh();
}

void GroupPickerWidget::refresh() {
  setWindowTitle(qt_text(logic_.window_title()));
  pattern_->setText(qt_text(logic_.pattern()));
  // The chosen row is kept by number, not by name. After the last of three files is removed, row 2
  // is no longer below the count of 2, so no row is marked; after removing an earlier one, its
  // successor takes the mark.
  const int row = chosen_->currentRow();
  fill(files_, logic_.folder_files());
  fill(chosen_, logic_.chosen());
  if (row >= 0 && row < chosen_->count()) chosen_->setCurrentRow(row);
  header_->setPlainText(qt_text(logic_.header_text()));
  h_->setText(qt_text(logic_.h()));
  x_->setText(qt_text(logic_.x()));
  y_->setText(qt_text(logic_.y()));
}

// ---------------------------------------------------------------------------------------------------- divide dialog

DivideDialogWidget::DivideDialogWidget(DivideDialogLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle(qt_text(logic_.title()));
  auto* layout = new QVBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  // The tree is built once from the logic's nodes, with one level of children, and refresh() does
  // not touch it. The table behind it therefore has to be filled before this window is created.
  // Each item belongs to its parent, so none is deleted by hand.
  for (const TreeNode& n : logic_.tree()) {
    auto* root = new QTreeWidgetItem(tree_, QStringList(qt_text(n.text)));
    for (const std::string& c : n.children) new QTreeWidgetItem(root, QStringList(qt_text(c)));
  }
  label_ = new QLabel(this);
  label_->setStyleSheet("color: red;");
  label_->setToolTip("Click to Select a File");
  // The label acts as the button for choosing a file; eventFilter() catches the press.
  label_->installEventFilter(this);
  global_ = new QRadioButton("Global MAX", this);
  each_ = new QRadioButton("Each order MAX", this);
  global_->setChecked(true);
  suffix_label_ = new QLabel("Resulting file suffix", this);
  suffix_ = new QLineEdit("_n", this);
  report_ = new QTextEdit(this);
  report_->setReadOnly(true);
  progress_ = new QProgressBar(this);
  progress_->hide();
  run_ = new QPushButton("RUN", this);
  close_ = new QPushButton("Close", this);
  layout->addWidget(tree_, 2);
  layout->addWidget(label_);
  auto* options = new QHBoxLayout();
  options->addWidget(global_);
  options->addWidget(each_);
  options->addStretch(1);
  options->addWidget(suffix_label_);
  options->addWidget(suffix_);
  layout->addLayout(options);
  layout->addWidget(report_, 2);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(run_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  // The list type is spelled out because the four pointers have different classes and the compiler
  // could not deduce a common one. Visibility is decided here once and does not change with
  // refresh().
  for (QWidget* w : std::initializer_list<QWidget*>{global_, each_, suffix_label_, suffix_})
    w->setVisible(logic_.options_visible());
  connect(run_, &QPushButton::clicked, this, [this] {
    // The two options live in the widgets until Run is pressed, so they must be copied to the
    // logic before run() is called.
    logic_.global_max = global_->isChecked();
    logic_.suffix = std_text(suffix_->text());
    progress_->show();
    // Report and progress bar take turns: the report is hidden for the run, and refresh() shows it
    // again if the logic says so.
    report_->hide();
    logic_.run([this](int k, int n) {
      progress_->setRange(0, n);
      progress_->setValue(k);
      // The job runs on the GUI thread, so without this the bar would not move until the end.
      QApplication::processEvents();
    });
    progress_->hide();
    refresh();
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  resize(620, 520);
  refresh();
}

// The logic decides which buttons are usable and what Close is called; this function has no rule
// of its own. It is needed after each change made directly on the logic.
void DivideDialogWidget::refresh() {
  label_->setText(qt_text(logic_.label()));
  run_->setEnabled(logic_.run_enabled());
  close_->setEnabled(logic_.close_enabled());
  close_->setText(qt_text(logic_.close_caption()));
  report_->setVisible(logic_.report_visible());
  report_->setPlainText(qt_text(logic_.report()));
  // Moves to the end so that the latest lines of a long report are in view.
  report_->moveCursor(QTextCursor::End);
}

bool DivideDialogWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::MouseButtonPress) {
    logic_.choose_file();
    refresh();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------- text window

TextWindowWidget::TextWindowWidget(TextWindowLogic& logic, platform::Profile& ini, QWidget* parent)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint), logic_(logic), ini_(ini) {
  edit_ = new QTextEdit(this);
  // Pasted text loses its formatting, in keeping with the logic, which stores plain text only.
  edit_->setAcceptRichText(false);
  setCentralWidget(edit_);
  QMenu* menu = menuBar()->addMenu("Window");
  menu->addAction("Save", this, [this] { logic_.save(); });
  menu->addAction("Open", this, [this] {
    logic_.open();
    show_logic();
    // Also brings the window back if it was minimized or maximized when the file was opened.
    showNormal();
  });
  menu->addAction("Clear all...", this, [this] {
    logic_.clear_all();
    show_logic();
  });
  if (logic_.edition != Edition::Classic) {
    menu->addSeparator();
    menu->addAction("Sort by first column", this, [this] {
      logic_.sort_by_first_column();
      show_logic();
    });
  }
  menu->addSeparator();
  QAction* top = menu->addAction("Always on top");
  top->setCheckable(true);
  // Set before the signal is connected, so the initial check mark does not run the handler; the
  // matching window flag was already given to the constructor.
  top->setChecked(true);
  connect(top, &QAction::toggled, this, [this](bool on) {
    logic_.always_on_top = on;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window flag hides a Qt window, so without show() it would vanish when the item is
    // toggled.
    show();
  });
  menu->addSeparator();
  menu->addAction("Close", this, [this] { close(); });
  connect(edit_, &QTextEdit::textChanged, this, [this] {
    // Every edit is passed on at once, which keeps the logic's text and its saved state current.
    // Text placed by show_logic() comes from the logic and must not be reported back as an edit.
    if (!filling_) logic_.set_text(std_text(edit_->toPlainText()));
  });
  const TextPlacement p = logic_.load(ini_);
  // Stored sizes are divided by 15 to get pixels. With nothing stored the window becomes 3765 / 15
  // = 251 wide and 3210 / 15 = 214 high.
  resize(static_cast<int>(p.width.value_or(3765) / 15), static_cast<int>(p.height.value_or(3210) / 15));
  // One stored coordinate is enough to move the window, and the missing one counts as 0. With
  // neither stored, the placing is left to the window system.
  if (p.left || p.top) move(static_cast<int>(p.left.value_or(0) / 15), static_cast<int>(p.top.value_or(0) / 15));
  show_logic();
}

void TextWindowWidget::show_logic() {
  filling_ = true;
  setWindowTitle(qt_text(logic_.caption));
  // The text is replaced only when it differs, because setPlainText() also throws away the
  // editor's undo history.
  if (std_text(edit_->toPlainText()) != logic_.text()) edit_->setPlainText(qt_text(logic_.text()));
  edit_->moveCursor(QTextCursor::End);
  filling_ = false;
}

void TextWindowWidget::closeEvent(QCloseEvent* e) {
  // The logic may refuse, for example when the user cancels the save. Ignoring the event keeps the
  // window open, makes close() return false and leaves the stored placement untouched.
  if (!logic_.query_close()) {
    e->ignore();
    return;
  }
  const WindowState state = isMinimized() ? WindowState::Minimized : isMaximized() ? WindowState::Maximized
                                                                                   : WindowState::Normal;
  // Pixels times 15, the reverse of the constructor: a width of 251 is stored as 3765. The
  // arguments run top, height, left, width, so take care not to swap them.
  logic_.store_placement(ini_, state, y() * 15.0, height() * 15.0, x() * 15.0, width() * 15.0);
  e->accept();
}

// ---------------------------------------------------------------------------------------------------- journal

int JournalTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no rows below a cell, so a valid parent gets 0; the column count follows the same
  // rule.
  return parent.isValid() ? 0 : static_cast<int>(logic_.rows().size());
}
int JournalTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(logic_.columns().size());
}
QVariant JournalTableModel::data(const QModelIndex& index, int role) const {
  // The edit role gives the same text as the display role, so a cell's editor opens with its
  // present content instead of blank.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const auto& v = logic_.rows().at(static_cast<size_t>(index.row())).values.at(static_cast<size_t>(index.column()));
  // A missing value becomes an invalid QVariant and shows as a blank cell, kept apart from a value
  // that is an empty text.
  return v ? QVariant(qt_text(*v)) : QVariant();
}
QVariant JournalTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Horizontal) return qt_text(logic_.columns().at(static_cast<size_t>(section)));
  // Row headings count from 1, matching the "Record:" label below the grid.
  return section + 1;
}
Qt::ItemFlags JournalTableModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}
// Writes one cell through the logic. If that refuses, false goes back to the view, no change is
// announced and the cell keeps showing the logic's value.
bool JournalTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  const std::optional<std::string> v =
      value.isNull() ? std::nullopt : std::optional<std::string>(std_text(value.toString()));
  if (!logic_.set_value(index.row(), index.column(), v)) return false;
  emit dataChanged(index, index);
  return true;
}

JdCalculatorWidget::JdCalculatorWidget(JdCalculatorLogic& logic, platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), logic_(logic), dialogs_(dialogs) {
  setWindowTitle("Calculate JD (and phase)");
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox("Middle of Exp. (UT !!!)", this);
  auto* f = new QGridLayout(frame);
  // Each box takes two grid columns, the label in col and the edit in col + 1. The date row
  // therefore uses 0, 2, 4, and the time row 1, 3, 5 because "UT:" fills its first column.
  auto box = [&](const char* label, int row, int col) {
    f->addWidget(new QLabel(label, frame), row, col);
    auto* e = new QLineEdit(frame);
    e->setMaximumWidth(60);
    f->addWidget(e, row, col + 1);
    return e;
  };
  day_ = box("Day", 0, 0);
  month_ = box("Month", 0, 2);
  year_ = box("Year", 0, 4);
  f->addWidget(new QLabel("UT:", frame), 1, 0);
  hour_ = box("H", 1, 1);
  minutes_ = box("M", 1, 3);
  sec_ = box("S", 1, 5);
  auto* var = new QGroupBox("Var. Equation", this);
  auto* v = new QHBoxLayout(var);
  v->addWidget(new QLabel("JD*", var));
  jd0_ = new QLineEdit(var);
  v->addWidget(jd0_);
  v->addWidget(new QLabel("Period", var));
  period_ = new QLineEdit(var);
  v->addWidget(period_);
  log_ = new QTextEdit(this);
  log_->setReadOnly(true);
  log_->setFontFamily("Monospace");
  log_->setLineWrapMode(QTextEdit::NoWrap);
  auto* buttons = new QHBoxLayout();
  auto* calc = new QPushButton("Calculate", this);
  auto* close = new QPushButton("Close", this);
  buttons->addWidget(calc);
  buttons->addWidget(close);
  layout->addWidget(frame);
  layout->addWidget(var);
  layout->addWidget(log_);
  layout->addLayout(buttons);
  connect(calc, &QPushButton::clicked, this, [this] { calculate(row_); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  show_boxes();
  // 4755 / 15 = 317 pixels wide and 3360 / 15 + 80 = 304 high.
  resize(4755 / 15, 3360 / 15 + 80);
}

// Copies the logic's fields into the boxes and overwrites whatever was typed there, so it belongs
// after a change in the logic, such as take() in the journal.
void JdCalculatorWidget::show_boxes() {
  day_->setText(qt_text(logic_.day));
  month_->setText(qt_text(logic_.month));
  year_->setText(qt_text(logic_.year));
  hour_->setText(qt_text(logic_.hour));
  minutes_->setText(qt_text(logic_.minutes));
  sec_->setText(qt_text(logic_.sec));
  jd0_->setText(qt_text(logic_.jd0));
  period_->setText(qt_text(logic_.period));
}

// The opposite direction of show_boxes(). The edits have no handlers of their own, so typed values
// reach the logic here and nowhere else in this class.
void JdCalculatorWidget::take_boxes() {
  logic_.day = std_text(day_->text());
  logic_.month = std_text(month_->text());
  logic_.year = std_text(year_->text());
  logic_.hour = std_text(hour_->text());
  logic_.minutes = std_text(minutes_->text());
  logic_.sec = std_text(sec_->text());
  logic_.jd0 = std_text(jd0_->text());
  logic_.period = std_text(period_->text());
}

void JdCalculatorWidget::calculate(const std::vector<std::string>& row) {
  // The row is remembered for the Calculate button. That button passes row_ itself, and assigning
  // a vector to itself leaves it unchanged.
  row_ = row;
  // Must come before the logic calculates, or it would work with the values from before the user's
  // typing.
  take_boxes();
  logic_.calculate(row, dialogs_);
  log_->setPlainText(qt_text(logic_.log));
  log_->moveCursor(QTextCursor::End);
}

JournalWidget::JournalWidget(JournalLogic& logic, platform::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(logic), dialogs_(dialogs), model_(std::make_unique<JournalTableModel>(logic)) {
  setWindowTitle(qt_text(logic_.caption()));
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableView(this);
  grid_->setModel(model_.get());
  // Makes the grid raise customContextMenuRequested on a right click, which is connected below.
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  position_ = new QLabel(this);
  layout->addWidget(grid_, 1);
  layout->addWidget(position_);
  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton("&Add", this);
  auto* del = new QPushButton("&Delete", this);
  auto* sort = new QPushButton("&Sort", this);
  auto* update = new QPushButton("&Update", this);
  auto* close = new QPushButton("&Close", this);
  for (QPushButton* b : {add, del, sort, update, close}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  const auto widths = logic_.stored_column_widths();
  // Widths can be set only now that the grid has its model and therefore its columns. A column
  // without a stored width keeps Qt's default; a stored 1500 becomes 100 pixels.
  for (size_t i = 0; i < widths.size(); ++i)
    if (widths[i]) grid_->setColumnWidth(static_cast<int>(i), *widths[i] / 15);
  connect(add, &QPushButton::clicked, this, [this] {
    const auto row = logic_.add();
    // The model is reloaded before the new row is selected, since an index for that row is valid
    // only once the model counts it.
    model_->reload();
    if (row) grid_->setCurrentIndex(model_->index(*row, 0));
    update_position();
  });
  connect(del, &QPushButton::clicked, this, [this] {
    // With no current cell the row passed is -1, which the logic has to deal with. What comes back
    // is the row to select next, if there is one.
    const auto row = logic_.remove(grid_->currentIndex().row());
    model_->reload();
    if (row) grid_->setCurrentIndex(model_->index(*row, 0));
    update_position();
  });
  connect(sort, &QPushButton::clicked, this, [this] {
    const platform::InputAnswer a = dialogs_.input("Enter Column Name To Sort", "");
    // Cancelling leaves the order alone, whereas an empty name confirmed with OK still goes to the
    // logic.
    if (a.cancelled) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logic_.sort(a.text);
    // Override cursors are stacked, so each set needs its own restore or the wait cursor stays on.
    QApplication::restoreOverrideCursor();
    model_->reload();
  });
  connect(update, &QPushButton::clicked, this, [this] {
    // Edits are written as they are made; Update re-reads the table.
    logic_.refresh();
    model_->reload();
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // A click below the last row gives an invalid index with row -1, which right_click() turns away.
  connect(grid_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& p) { right_click(grid_->indexAt(p).row()); });
  // The selection model is created by setModel(), so this connection has to come after it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { update_position(); });
  resize(8895 / 15, 4155 / 15);
  update_position();
}

void JournalWidget::update_position() {
  const int row = grid_->currentIndex().row();
  // The label counts from 1, so row 0 reads "Record: 1"; with no current row it is empty.
  position_->setText(row >= 0 ? QStringLiteral("Record: %1").arg(row + 1) : QString());
}

void JournalWidget::right_click(int row) {
  // The date and time are taken from fixed columns, 1 and 7, so a table with fewer than 20 columns
  // is not accepted as a journal of the expected form.
  if (row < 0 || logic_.columns().size() < 20) return;
  const std::vector<std::string> texts = logic_.row_texts(row);
  // While the velocity-correction window is open it takes the row; otherwise the calculator takes date and time.
  if (hand_to_correction_window && hand_to_correction_window(VelocityHandOverOf(texts))) return;
  // Made at the first use and then kept, so later rows reuse the same window. It is a child of the
  // journal and is deleted with it.
  if (!calculator_) calculator_ = new JdCalculatorWidget(jd_, dialogs_, this);
  jd_.take(JournalDateRule(texts[1]), JournalTimeRule(texts[7]));
  // take() changes only the logic, so the boxes must be filled again before the window is shown.
  calculator_->show_boxes();
  calculator_->show();
}

void JournalWidget::closeEvent(QCloseEvent* e) {
  if (calculator_) calculator_->close();
  std::vector<int> widths;
  // Every column's width is saved, times 15, as the constructor expects: 100 pixels become 1500.
  for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(grid_->columnWidth(c) * 15);
  logic_.close(widths, y() * 15, height() * 15, x() * 15, width() * 15);
  e->accept();
}

// ---------------------------------------------------------------------------------------------------- options

OptionsWidget::OptionsWidget(OptionsLogic& logic, std::function<void()> help, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setWindowTitle("Options");
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  layout->addWidget(tabs);
  // Builds a number box and ties it to the logic. A box that the edition lacks gets no row and no
  // entry in boxes_, and box() then returns null for it.
  auto make_box = [&](QFormLayout* form, const char* caption, OptionsLogic::Box b) -> QLineEdit* {
    if (!logic_.has_box(b)) return nullptr;
    auto* e = new QLineEdit(qt_text(logic_.box(b)));
    form->addRow(caption, e);
    boxes_[b] = e;
    connect(e, &QLineEdit::textEdited, this, [this, e, b](const QString& t) {
      // The logic answers each edit with the text to show, so 75 typed as the line width turns
      // into 51. setText() does not raise textEdited, so the correction does not loop, and
      // skipping equal text keeps the cursor in place.
      const QString shown = qt_text(logic_.type(b, std_text(t)));
      if (shown != t) e->setText(shown);
    });
    connect(e, &QLineEdit::editingFinished, this, [this, e, b] { e->setText(qt_text(logic_.finish(b))); });
    return e;
  };
  // The box writes straight into the logic's own flag, held by reference, so the argument has to
  // be a member that lives as long as the dialog and not a temporary.
  auto check = [&](QFormLayout* form, const char* caption, bool& flag) {
    auto* c = new QCheckBox(caption);
    c->setChecked(flag);
    connect(c, &QCheckBox::toggled, this, [&flag](bool on) { flag = on; });
    form->addRow(c);
    return c;
  };
  auto* general = new QWidget;
  auto* g = new QFormLayout(general);
  auto* zoom_frame = new QGroupBox(" Zoom (by space bar) ");
  auto* zf = new QFormLayout(zoom_frame);
  make_box(zf, "Zoom in Percent (1-50%)", OptionsLogic::Box::Zoom);
  if (logic_.is_classic()) {
    auto* percent = new QRadioButton(" Percent of Order Length");
    auto* angstroms = new QRadioButton("Angstroms (100-windows only)");
    (logic_.zoom_in_percent ? percent : angstroms)->setChecked(true);
    // One connection serves both buttons: they exclude each other as siblings in the frame, so
    // choosing Angstroms unchecks Percent and sends false here.
    connect(percent, &QRadioButton::toggled, this, [this](bool on) { logic_.zoom_in_percent = on; });
    zf->addRow(percent, angstroms);
  }
  g->addRow(zoom_frame);
  auto* assoc = new QGroupBox("File Association");
  auto* af = new QVBoxLayout(assoc);
  fits_ = new QCheckBox(logic_.is_classic() ? "*.200" : "*.fits");
  tab_ = new QCheckBox("*.tab");
  // The handlers below listen to clicked, which setChecked() does not raise, so showing the
  // present state changes no file association.
  fits_->setChecked(logic_.fits_box);
  tab_->setChecked(logic_.tab_box);
  af->addWidget(fits_);
  af->addWidget(tab_);
  g->addRow(assoc);
  // Written when the user clicks, as the box says; not undone by Cancel.
  connect(fits_, &QCheckBox::clicked, this, [this](bool on) { logic_.click_fits_box(on); });
  connect(tab_, &QCheckBox::clicked, this, [this](bool on) { logic_.click_tab_box(on); });
  check(g, "Silent Mode", logic_.silent_mode);
  if (logic_.has_extended_clipboard()) check(g, "Extended Info to Clipboard ", logic_.extended_clipboard);
  tabs->addTab(general, "General");

  auto* white = new QWidget;
  auto* w = new QFormLayout(white);
  make_box(w, "Header rows", OptionsLogic::Box::HeaderRows);
  make_box(w, "X column number", OptionsLogic::Box::ColumnX);
  make_box(w, "Y column number", OptionsLogic::Box::ColumnY);
  auto* title = new QLineEdit(qt_text(logic_.x_title_box));
  // Free text, stored at each edit as it stands; unlike the boxes from make_box it is not
  // corrected while typing.
  connect(title, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.x_title_box = std_text(t); });
  w->addRow("X-axe title", title);
  check(w, "Half-Maximum's  Line", logic_.hm_line);
  tabs->addTab(white, "\"White\" windows");

  auto* black = new QWidget;
  auto* b = new QFormLayout(black);
  auto* yshift = new QLineEdit(qt_text(logic_.y_shift));
  connect(yshift, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.y_shift = std_text(t); });
  b->addRow("Y-Shift", yshift);
  check(b, "Show Identification", logic_.show_identification);
  auto* in_caption = new QRadioButton("In Window Caption");
  auto* in_status = new QRadioButton("In Status Bar");
  (logic_.star_name_in_caption ? in_caption : in_status)->setChecked(true);
  connect(in_caption, &QRadioButton::toggled, this, [this](bool on) { logic_.star_name_in_caption = on; });
  b->addRow(in_caption, in_status);
  auto* ref = new QLineEdit(qt_text(logic_.ref_marks));
  connect(ref, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.ref_marks = std_text(t); });
  b->addRow("Continuum marks generated (from REFSPEC)", ref);
  auto* gen = new QLineEdit(qt_text(logic_.gen_marks));
  connect(gen, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.gen_marks = std_text(t); });
  b->addRow("Continuum marks generated (on Continuum Level)", gen);
  check(b, "Continuum always shown", logic_.continuum_always_shown);
  check(b, "Write Cutted edges info", logic_.save_cutted_edges);
  check(b, "Show Window width in RV scale", logic_.show_rv);
  make_box(b, "Mask line width (km/s)", OptionsLogic::Box::MaskWidth);
  make_box(b, "Line width (in pixels)", OptionsLogic::Box::LineWidth);
  make_box(b, "Dis.LSQ-fit sigmas", OptionsLogic::Box::FitSigmas);
  auto* global = new QRadioButton("global Maximum");
  auto* each = new QRadioButton("Each Order Maximum");
  (logic_.each_order_maximum ? each : global)->setChecked(true);
  connect(each, &QRadioButton::toggled, this, [this](bool on) { logic_.each_order_maximum = on; });
  b->addRow(global, each);
  tabs->addTab(black, "\"Black\" windows");

  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  auto* help_button = new QPushButton("&Help");
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help_button);
  layout->addLayout(buttons);
  // Return in a text box therefore presses OK.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Sends the text of every number box once more, so ok() works with what the boxes show even if
    // the last edit raised no signal.
    for (auto& [box, edit] : boxes_) logic_.type(box, std_text(edit->text()));
    logic_.ok();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.cancel();
    reject();
  });
  connect(help_button, &QPushButton::clicked, this, [help] {
    // The function is copied into the handler, so the caller's may go away. An empty one is
    // skipped, since calling it would throw.
    if (help) help();
  });
}

// Null means that the edition has no such box, so callers must test the result before using it.
QLineEdit* OptionsWidget::box(OptionsLogic::Box b) const {
  const auto it = boxes_.find(b);
  return it == boxes_.end() ? nullptr : it->second;
}

}  // namespace telk::specbench
