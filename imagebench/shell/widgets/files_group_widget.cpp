/*
 * Builds the picker dialog and keeps it a thin view: each signal handler passes the user's action
 * to FilePickerLogic and then calls show_state(), which copies the logic's state back into the
 * widgets. The logic reports long work through two hooks that the constructor sets and done()
 * clears. OK, Cancel, Escape and the close box all end in done(), which hands the window's place
 * back to the logic before closing. The logic must outlive the widget, which holds it by
 * reference.
 */
#include "imagebench/shell/widgets/files_group_widget.hpp"

#include <set>

#include <QApplication>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>

#include "imagebench/shell/widgets/folder_tree_start.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

namespace {
constexpr int kHeightPx = FilePickerLogic::kHeightTwips / platform::kTwipsPerPixel;  // 277
}

FilesGroupWidget::FilesGroupWidget(FilePickerLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName("frmFilesGroup");
  // Each stored measure is optional and in twips. A missing width becomes 760 pixels, and a
  // missing left or top keeps the present coordinate.
  const PickerPlace place = logic_.load();
  const int k = platform::kTwipsPerPixel;
  resize(place.width ? *place.width / k : 760, kHeightPx);
  if (place.left || place.top) move(place.left ? *place.left / k : x(), place.top ? *place.top / k : y());
  setFixedHeight(kHeightPx);
  // Also widens a window whose stored width is smaller: 300 pixels becomes 420.
  setMinimumWidth(420);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(3);
  pattern_ = new QLineEdit(this);
  pattern_->setObjectName("Text1");
  folders_ = new QTreeView(this);
  folders_->setObjectName("Dir1");
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath("/");
  folders_->setModel(model_);
  // Hides the columns after the name, so the tree shows folder names alone.
  for (int c = 1; c < model_->columnCount(); ++c) folders_->hideColumn(c);
  folders_->header()->hide();
  files_ = new QListWidget(this);
  files_->setObjectName("List1_2");
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chosen_ = new QListWidget(this);
  chosen_->setObjectName("List1_1");
  chosen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The object name given here is the key by which button() finds the button later.
  auto make_button = [this](const char* name, const char* text, const char* tip) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    if (*tip != 0) b->setToolTip(tip);
    return b;
  };
  QPushButton* add = make_button("Command6", "=>", "Add Selected");
  QPushButton* remove = make_button("Command5", "<-", "Remove one file");
  QPushButton* remove_all = make_button("Command7", "<=", "Remove all");
  QPushButton* check = make_button("Command1", "<- Check File ->", "");
  QPushButton* ok = make_button("Command3", "OK", "");
  QPushButton* cancel = make_button("Command4", "Cancel", "");
  header_ = new QTextEdit(this);
  header_->setObjectName("Text2");
  header_->setToolTip("FITS-header");
  header_->setLineWrapMode(QTextEdit::NoWrap);
  header_->setFontFamily("monospace");
  const char* labels[3] = {"H", "#X", "#Y"};
  auto* numbers = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    box_labels_[i] = new QLabel(labels[i], this);
    boxes_[i] = new QLineEdit(this);
    // Gives Text3, Text4 and Text5; Text1 and Text2 are already the pattern and header boxes.
    boxes_[i]->setObjectName(QString("Text%1").arg(i + 3));
    boxes_[i]->setReadOnly(true);
    numbers->addWidget(box_labels_[i]);
    numbers->addWidget(boxes_[i]);
  }
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->hide();

  auto* left = new QVBoxLayout;
  left->addWidget(pattern_);
  left->addWidget(folders_, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addWidget(remove_all);
  middle->addStretch();
  middle->addWidget(ok);
  middle->addWidget(cancel);
  auto* chosen_col = new QVBoxLayout;
  chosen_col->addWidget(chosen_, 1);
  chosen_col->addWidget(progress_);
  auto* right = new QVBoxLayout;
  right->addWidget(check);
  right->addLayout(numbers);
  right->addWidget(header_, 1);
  grid->addLayout(left, 0, 0);
  grid->addWidget(files_, 0, 1);
  grid->addLayout(middle, 0, 2);
  grid->addLayout(chosen_col, 0, 3);
  grid->addLayout(right, 0, 4);
  // Column 2, the buttons, gets no stretch and keeps its natural width. Extra width is shared
  // 2:2:2:3, so 90 pixels go out as about 20, 20, 20 and 30.
  for (int c : {0, 1, 3, 4}) grid->setColumnStretch(c, c == 4 ? 3 : 2);

  logic_.process_events = [] { QApplication::processEvents(); };
  // A value of 0 opens the bar in place of the chosen list, later values move it, and a negative
  // value ends the run. For example (5, 0), (5, 3), (5, -1) shows the bar, moves it to 3 of 5 and
  // brings the list back.
  logic_.progress = [this](int maximum, int value) {
    if (value < 0) {
      progress_->hide();
      chosen_->show();
      QApplication::restoreOverrideCursor();
      return;
    }
    // The isHidden() test lets a repeated 0 push just one wait cursor. Override cursors form a
    // stack and the end of the run pops one.
    if (value == 0 && progress_->isHidden()) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      chosen_->hide();
      progress_->show();
    }
    progress_->setMaximum(maximum);
    progress_->setValue(value);
  };

  // The pattern and the start folder are set before the signals are connected, so these first
  // values, which come from the logic, are not sent back to it as user actions.
  pattern_->setText(QString::fromStdString(logic_.pattern_box()));
  OpenFolderTreeAt(folders_, model_, QString::fromStdString(logic_.folder().string()));
  connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.set_pattern(t.toStdString());
    show_state();
  });
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    logic_.set_folder(model_->filePath(i).toStdString());
    show_state();
  });
  connect(files_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    logic_.click_file(files_->row(item));
    // The logic decides whether a click in the folder's list drops the selection among the chosen
    // files. clearSelection() does not emit itemClicked, so the other handler stays quiet.
    if (logic_.chosen_selection_cleared()) chosen_->clearSelection();
    show_state();
  });
  // The set puts the rows in ascending order whatever order they were clicked in. The "=>" button
  // and a double click share this handler.
  auto add_selected = [this] {
    std::set<int> rows;
    for (QListWidgetItem* item : files_->selectedItems()) rows.insert(files_->row(item));
    logic_.add_selected(rows);
    show_state();
  };
  connect(add, &QPushButton::clicked, this, add_selected);
  connect(files_, &QListWidget::itemDoubleClicked, this, add_selected);
  connect(chosen_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The logic counts chosen files from 1, the list widget from 0: the first row is passed as 1.
    logic_.click_chosen(chosen_->row(item) + 1);
    show_state();
  });
  // No row is passed, so the logic goes by what it was told before, such as by click_chosen(). A
  // double click sends its first click there before it arrives here.
  auto remove_one = [this] {
    logic_.remove_current();
    show_state();
  };
  connect(remove, &QPushButton::clicked, this, remove_one);
  connect(chosen_, &QListWidget::itemDoubleClicked, this, remove_one);
  connect(remove_all, &QPushButton::clicked, this, [this] {
    logic_.remove_all();
    show_state();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    logic_.check_file();
    show_state();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // When ok() returns false the dialog stays open with its state unchanged by this handler.
    if (logic_.ok()) done(QDialog::Accepted);
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.cancel();
    done(QDialog::Rejected);
  });
  for (int i = 0; i < 3; ++i) {
    box_labels_[i]->setVisible(!logic_.keck());
    boxes_[i]->setVisible(!logic_.keck());
  }
  show_state();
}

// Returns null when no button has that object name.
QPushButton* FilesGroupWidget::button(const char* name) const { return findChild<QPushButton*>(name); }

// Lists and header text are rewritten only if they differ from the logic's, because refilling them
// would lose the user's selection and scroll position at every click.
void FilesGroupWidget::show_state() {
  setWindowTitle(QString::fromStdString(logic_.caption()));
  QStringList names;
  for (const auto& n : logic_.listed()) names << QString::fromStdString(n);
  // Comparing the counts first keeps item(i) from being asked for a row that does not exist.
  bool same = files_->count() == names.size();
  for (int i = 0; same && i < names.size(); ++i) same = files_->item(i)->text() == names[i];
  if (!same) {
    files_->clear();
    files_->addItems(names);
  }
  const std::vector<std::string> paths = logic_.chosen_paths();
  QStringList chosen;
  for (const auto& p : paths) chosen << QString::fromStdString(p);
  same = chosen_->count() == chosen.size();
  for (int i = 0; same && i < chosen.size(); ++i) same = chosen_->item(i)->text() == chosen[i];
  if (!same) {
    chosen_->clear();
    chosen_->addItems(chosen);
  }
  if (header_->toPlainText().toStdString() != logic_.header_text())
    header_->setPlainText(QString::fromStdString(logic_.header_text()));
  for (int i = 0; i < 3; ++i)
    boxes_[i]->setText(QString::fromStdString(logic_.number_boxes()[static_cast<std::size_t>(i)]));
}

// Skips logic_.cancel(), unlike the Cancel button, but still passes through done().
void FilesGroupWidget::reject() { done(QDialog::Rejected); }

// Geometry is read while the window still stands and is turned back into twips. The first argument
// tells the logic whether it is that of a normal window, neither minimised nor maximised.
void FilesGroupWidget::done(int result) {
  const int k = platform::kTwipsPerPixel;
  logic_.closing(!isMinimized() && !isMaximized(), y() * k, x() * k, width() * k);
  // Both hooks are cleared because the logic lives on after the dialog, and the progress hook
  // points into this widget.
  logic_.process_events = nullptr;
  logic_.progress = nullptr;
  QDialog::done(result);
}

void run_files_group_widget(ChosenFiles& chosen, PickerHeaderReader& headers, platform::Dialogs& dialogs,
                            const WorkbenchSettings& settings, QWidget* parent) {
  // Declared before the widget so that it is destroyed after it. The result of exec() is not
  // needed, as the logic works on `chosen`.
  FilePickerLogic logic(chosen, headers, dialogs, settings);
  FilesGroupWidget w(logic, parent);
  w.exec();
}

}  // namespace telk::imagebench
