/*
 * Puts a Qt face on an AsciiLoadDialogLogic: user actions are passed to the logic, and the
 * controls are then filled again from what it holds. Handlers call the logic first and refresh()
 * or fill_files() second, so the lists and the preview show its state and not a copy kept here.
 * The constructor fills the controls before it connects their signals. The free function at the
 * end runs the dialog modally, lends ctx.progress to its bar for the length of exec(), and then
 * stores settings and placement.
 */
#include "specbench/common_window/widgets/ascii_load_dialog_widget.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/widgets/qt_text.hpp"

namespace telk::specbench {

// The logic is held by reference and must outlive the dialog. The widgets and the folder model are
// children of the dialog or of its frames, so Qt deletes them with it and the raw pointers need no
// cleanup.
AsciiLoadDialogWidget::AsciiLoadDialogWidget(AsciiLoadDialogLogic& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName("FormLoadASCII");
  patterns_ = new QLineEdit(this);
  patterns_->setObjectName("Text1");
  folders_ = new QFileSystemModel(this);
  // The tree offers folders only; files appear in files_, as the logic lists them.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders_->setRootPath(QDir::rootPath());
  dir_ = new QTreeView(this);
  dir_->setObjectName("Dir1");
  dir_->setModel(folders_);
  // QFileSystemModel also has columns for size, type and date; hiding from column 1 on leaves just
  // the folder name.
  for (int c = 1; c < folders_->columnCount(); ++c) dir_->hideColumn(c);
  dir_->setHeaderHidden(true);
  files_ = new QListWidget(this);
  files_->setObjectName("List1_2");
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* check = new QPushButton("<- Check File ->", this);
  check->setObjectName("Command1");
  auto* add = new QPushButton("=>", this);
  add->setObjectName("Command2");
  add->setToolTip("Select file(s)");
  auto* remove = new QPushButton("<-", this);
  remove->setObjectName("Command5");
  remove->setToolTip("Deselect file");
  auto* remove_all = new QPushButton("<=", this);
  remove_all->setObjectName("Command6");
  remove_all->setToolTip("Deselect all");
  comma_ = new QCheckBox("auto Comma to Dot", this);
  comma_->setObjectName("Check1");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Command3");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Command4");
  preview_ = new QPlainTextEdit(this);
  preview_->setObjectName("Text2");
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  entries_ = new QListWidget(this);
  entries_->setObjectName("List1_1");
  frame1_ = new QWidget(this);
  frame1_->setObjectName("Frame1");
  auto* frame_layout = new QHBoxLayout(frame1_);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  const char* labels[4] = {"H", "#X", "#Y", "X*"};
  const char* tips[4] = {"# Header Rows", "X column #", "Y column #", ""};
  const char* names[4] = {"Text3", "Text4", "Text5", "Text6"};
  // The index b doubles as the logic's Box value in edit_box() and box(), so the order of these
  // three arrays must follow that enum.
  for (int b = 0; b < 4; ++b) {
    frame_layout->addWidget(new QLabel(labels[b], frame1_));
    boxes_[b] = new QLineEdit(frame1_);
    boxes_[b]->setObjectName(names[b]);
    if (*tips[b]) boxes_[b]->setToolTip(tips[b]);
    frame_layout->addWidget(boxes_[b]);
  }
  picture1_ = new QToolButton(this);
  picture1_->setObjectName("Picture1");
  picture1_->setText("CURDIR / Default Dir");
  picture1_->setToolTip("Click to toogle CURDIR/Default Dir");

  auto* left = new QVBoxLayout;
  left->addWidget(patterns_);
  left->addWidget(dir_, 1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(check);
  auto* arrows = new QHBoxLayout;
  arrows->addWidget(add);
  arrows->addWidget(remove);
  arrows->addWidget(remove_all);
  middle->addLayout(arrows);
  middle->addWidget(comma_);
  middle->addStretch(1);
  reading_ = new QWidget(this);
  reading_->setObjectName("FrameProgress");
  auto* reading_layout = new QVBoxLayout(reading_);
  reading_layout->addWidget(new QLabel("Reading data...", reading_));
  bar_ = new QProgressBar(reading_);
  bar_->setObjectName("ProgressBar1");
  reading_layout->addWidget(bar_);
  // An explicit hide() keeps the frame out of sight when the dialog shows its children;
  // show_reading() brings it up.
  reading_->hide();
  middle->addWidget(reading_);
  middle->addWidget(ok);
  middle->addWidget(cancel);
  auto* right = new QVBoxLayout;
  right->addWidget(picture1_);
  right->addWidget(frame1_);
  right->addWidget(preview_, 1);
  right->addWidget(entries_, 1);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 2);
  top->addWidget(files_, 2);
  top->addLayout(middle, 1);
  top->addLayout(right, 3);
  resize(800, 420);

  // These three fills come before the connect() calls, so the check box and the tree do not report
  // the starting values back to the logic as user changes.
  patterns_->setText(qt_text(logic_.patterns()));
  comma_->setChecked(logic_.auto_comma_to_dot());
  show_folder();

  connect(patterns_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.set_patterns(t.toStdString());
    fill_files();
  });
  // The selection model belongs to the model set on the tree, so this connection has to follow
  // setModel(). It also fires when show_folder() moves the current folder from code.
  connect(dir_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    if (!i.isValid()) return;
    logic_.set_folder(folders_->filePath(i).toStdString());
    fill_files();
  });
  connect(files_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
    logic_.click_file(it->text().toStdString());
    refresh();
  });
  // The first click of a double click has already arrived through itemClicked, so the logic sees
  // click_file() before double_click_file() for the same name.
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    logic_.double_click_file(it->text().toStdString());
    refresh();
  });
  connect(add, &QPushButton::clicked, this, [this] {
    // Names are gathered from top to bottom, whatever the order in which they were selected; with
    // nothing selected the logic gets an empty list.
    std::vector<std::string> names;
    for (int r = 0; r < files_->count(); ++r)
      if (files_->item(r)->isSelected()) names.push_back(files_->item(r)->text().toStdString());
    logic_.add_files(names);
    refresh();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    logic_.remove_selected();
    refresh();
  });
  connect(remove_all, &QPushButton::clicked, this, [this] {
    logic_.remove_all();
    refresh();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    logic_.check_file();
    refresh();
  });
  connect(entries_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
    // The row is read before refresh(), which clears the list and so deletes the item that `it`
    // points to.
    logic_.click_entry(entries_->row(it));
    refresh();
  });
  connect(entries_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    logic_.double_click_entry(entries_->row(it));
    refresh();
  });
  for (int b = 0; b < 4; ++b)
    connect(boxes_[b], &QLineEdit::textEdited, this, [this, b](const QString& t) {
      logic_.edit_box(static_cast<AsciiLoadDialogLogic::Box>(b), t.toStdString());
      // With an entry selected the box shows the text as the logic holds it after the edit, which
      // may differ from what was typed. setText() does not emit textEdited, so this cannot call
      // itself again. Without a selected entry the typed text stays.
      if (logic_.selected() >= 0) boxes_[b]->setText(qt_text(logic_.box(static_cast<AsciiLoadDialogLogic::Box>(b))));
    });
  connect(comma_, &QCheckBox::toggled, this, [this](bool on) { logic_.set_auto_comma_to_dot(on); });
  connect(picture1_, &QToolButton::clicked, this, [this] {
    logic_.toggle_folder();
    show_folder();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The inner accept() is QDialog's. When the logic declines, the dialog stays open.
    if (logic_.accept()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.cancel();
    reject();
  });
  refresh();
}

void AsciiLoadDialogWidget::show_folder() {
  std::filesystem::path folder = logic_.folder();
  // The error_code form keeps is_directory() from throwing; a path that cannot be examined counts
  // as no folder.
  std::error_code ec;
  // A folder that is gone: the home folder, else the root.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    folder = QDir::homePath().toStdString();
    // The replacement goes back to the logic as well, so that it and the tree agree on the folder.
    logic_.set_folder(folder);
  }
  const QModelIndex i = folders_->index(qt_text(folder.string()));
  dir_->setCurrentIndex(i);
  dir_->scrollTo(i);
  // Once the constructor has connected the tree, a changed index has already refilled the list.
  // This call serves the constructor's own use and an index that did not change.
  fill_files();
}

void AsciiLoadDialogWidget::fill_files() {
  files_->clear();
  for (const std::string& name : logic_.files()) files_->addItem(qt_text(name));
}

// files_ is left alone here, so its selection survives adding, removing and checking.
void AsciiLoadDialogWidget::refresh() {
  setWindowTitle(qt_text(logic_.caption()));
  entries_->clear();
  for (const AsciiLoadEntry& e : logic_.entries()) entries_->addItem(qt_text(e.FileName));
  // Row k of the list is entry k of the logic. Clearing the list lost the current row, so it is
  // set again unless the logic's index is negative, meaning none.
  if (logic_.selected() >= 0) entries_->setCurrentRow(logic_.selected());
  frame1_->setVisible(logic_.entry_frame_shown());
  // The entry boxes and the folder button take turns: exactly one of them is shown.
  picture1_->setVisible(!logic_.entry_frame_shown());
  for (int b = 0; b < 4; ++b) boxes_[b]->setText(qt_text(logic_.box(static_cast<AsciiLoadDialogLogic::Box>(b))));
  preview_->setPlainText(qt_text(logic_.preview()));
}

void AsciiLoadDialogWidget::show_reading(int done, int total) {
  // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1. With
  // 3 of 12 done the bar stands at 25 %.
  bar_->setRange(0, std::max(total, 1));
  bar_->setValue(done);
  reading_->show();
  // The reading runs inside the OK handler, before control returns to the event loop, so the bar
  // is painted only because events are processed here.
  QCoreApplication::processEvents();
}

// Asks whether the frame would be visible if the dialog were, so the answer holds even while the
// dialog is not on screen.
bool AsciiLoadDialogWidget::reading_shown() const { return reading_->isVisibleTo(this); }

bool RunAsciiLoadDialog(CommonWindowRecords& windows, int16_t n, DatasetFileContext& ctx, std::string& patterns,
                        const std::filesystem::path& ini, QWidget* parent, const std::function<void()>& write_settings) {
  if (!PrepareAsciiLoad(windows.record(n), ctx)) return false;
  std::filesystem::path start = ctx.working_folder;
  if (start.empty()) start = std::filesystem::current_path();
  AsciiLoadDialogLogic logic(windows, n, ctx, patterns, start);
  AsciiLoadDialogWidget dialog(logic, parent);
  constexpr double kTwips = platform::kTwipsPerPixel;
  if (!ini.empty()) {
    const StoredPlacement p =
        ReadAsciiDialogPlacement(platform::Profile::load(ini), dialog.height() * kTwips, dialog.width() * kTwips);
    // The stored placement is in twips and Qt works in pixels. Only the width is restored, never
    // below 1 pixel; the height stays as built.
    if (p.width) dialog.resize(std::max(1, static_cast<int>(*p.width / kTwips)), dialog.height());
    // Starting from the present position lets a missing left or top keep its own coordinate while
    // the other is applied.
    QPoint at = dialog.pos();
    if (p.left) at.setX(static_cast<int>(*p.left / kTwips));
    if (p.top) at.setY(static_cast<int>(*p.top / kTwips));
    if (p.left || p.top) dialog.move(at);
  }
  // OK reads the datasets with the dialog's bar showing how far it has come.
  const auto batch_progress = ctx.progress;
  ctx.progress = [&dialog](int done, int total) { dialog.show_reading(done, total); };
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The callback refers to the local dialog, so the earlier one must be back in ctx before this
  // function returns.
  ctx.progress = batch_progress;
  if (ok && write_settings) write_settings();
  // Placement is stored after Cancel too. A minimized or maximized window is skipped, since its
  // geometry is not the normal one.
  if (!ini.empty() && !(dialog.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
    // Loaded afresh, so that anything write_settings has put into the same file is kept when the
    // profile is saved. A failed save is reported but does not change the result.
    platform::Profile profile = platform::Profile::load(ini);
    StoreAsciiDialogPlacement(profile, dialog.y() * kTwips, dialog.x() * kTwips, dialog.width() * kTwips);
    if (Result r = profile.save(); !r) ctx.dialogs.message(r.message());
  }
  return ok;
}

}  // namespace telk::specbench
