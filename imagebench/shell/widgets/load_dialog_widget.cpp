/*
 * Puts three windows on screen over logic objects that hold the real state: a file chooser, a size
 * prompt and a wait notice. In the chooser an edit or click goes to logic_ first, and show_state
 * or show_list then reads the result back into the boxes, so the widgets keep no data of their own
 * beyond what they display. Loading ends in accept, other ways out in reject, and closing_ keeps
 * the two from both reporting to the logic. The size prompt blocks until it is answered, while the
 * wait notice returns at once and pumps events itself so that it gets painted.
 */
#include "imagebench/shell/widgets/load_dialog_widget.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "imagebench/shell/widgets/folder_tree_start.hpp"
#include "imagebench/shell/widgets/qt_strings.hpp"

namespace telk::imagebench {

// Builds the widgets, fills them from the logic, connects the signals and only then opens the
// folder tree. `logic` is held by reference and must outlive the dialog.
LoadDialogWidget::LoadDialogWidget(LoadDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName("Form1");
  setWindowTitle("Select File to Load");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);

  pattern_ = new QLineEdit(this);
  pattern_->setObjectName("Text1");
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath("/");
  folders_ = new QTreeView(this);
  folders_->setObjectName("Dir1");
  folders_->setModel(model_);
  // Column 0 holds the folder name; the remaining columns (size, type, date) are hidden, which
  // leaves a plain tree.
  for (int c = 1; c < model_->columnCount(); ++c) folders_->hideColumn(c);
  folders_->header()->hide();
  list_ = new QListWidget(this);
  list_->setObjectName("List1");
  header_ = new QTextEdit(this);
  header_->setObjectName("Text3");
  header_->setReadOnly(true);
  header_->setLineWrapMode(QTextEdit::NoWrap);
  header_->setFont(QFont("Courier New", 9));
  object_ = new QLabel(this);
  object_->setObjectName("Label5");
  object_->setAlignment(Qt::AlignCenter);
  object_->setStyleSheet("color: red");
  QFont object_font("Courier New");
  object_font.setPointSizeF(9.75);
  object_->setFont(object_font);
  native_ = new QCheckBox("Native FITS", this);
  native_->setObjectName("Check1");
  rotate_ = new QCheckBox("Rotate", this);
  rotate_->setObjectName("Check2");
  length_ = new QLineEdit(this);
  length_->setObjectName("Text6");
  bitpix_ = new QLineEdit(this);
  bitpix_->setObjectName("Text2");
  bscale_ = new QLineEdit(this);
  bscale_->setObjectName("Text4");
  bzero_ = new QLineEdit(this);
  bzero_->setObjectName("Text5");
  auto* load = new QPushButton("Load", this);
  load->setObjectName("Command1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Command2");
  // Enter belongs to the box that has the focus (the pattern box applies its filter): it never presses a button
  // that the user did not choose.
  load->setAutoDefault(false);
  cancel->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(pattern_);
  left->addWidget(folders_, 1);
  left->addWidget(list_, 1);
  auto* numbers = new QGridLayout;
  numbers->addWidget(new QLabel("FITSlength", this), 0, 0);
  numbers->addWidget(length_, 0, 1);
  numbers->addWidget(new QLabel("BITPIX", this), 1, 0);
  numbers->addWidget(bitpix_, 1, 1);
  numbers->addWidget(new QLabel("BSCALE", this), 2, 0);
  numbers->addWidget(bscale_, 2, 1);
  numbers->addWidget(new QLabel("BZERO", this), 3, 0);
  numbers->addWidget(bzero_, 3, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(object_);
  right->addWidget(header_, 1);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(native_);
  boxes->addWidget(rotate_);
  boxes->addLayout(numbers);
  boxes->addWidget(load);
  boxes->addWidget(cancel);
  right->addLayout(boxes);
  auto* all = new QHBoxLayout(this);
  all->addLayout(left, 1);
  all->addLayout(right, 2);
  resize(900, 560);

  // Filled before the connections exist, so ticking the boxes here sends nothing back. In later
  // calls a box that changes does emit toggled, which hands the logic the same value it has just
  // given.
  show_state();
  show_list();

  // textEdited fires for typing only, not for setText, so show_state can rewrite the boxes without
  // triggering these handlers.
  connect(pattern_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.set_pattern(from_qstring(t));
    show_list();
  });
  connect(pattern_, &QLineEdit::returnPressed, this, [this] {
    logic_.set_pattern(from_qstring(pattern_->text()));
    show_list();
  });
  // The selection model comes into being with setModel, so this connection has to follow it; a new
  // model would bring a new selection model without this handler.
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    logic_.set_folder(from_qstring(model_->filePath(index)));
    show_list();
  });
  connect(list_, &QListWidget::itemClicked, this, [this] {
    logic_.click(list_->currentRow());
    show_state();
  });
  // Qt reports a single click before the double click. The row is selected once more here, so that
  // do_load works on the row under the mouse.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    logic_.click(list_->currentRow());
    show_state();
    do_load();
  });
  connect(native_, &QCheckBox::toggled, this, [this](bool on) { logic_.set_native_fits(on); });
  connect(rotate_, &QCheckBox::toggled, this, [this](bool on) { logic_.set_rotate(on); });
  connect(bitpix_, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.set_bitpix_text(from_qstring(t)); });
  connect(bscale_, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.set_bscale_text(from_qstring(t)); });
  connect(bzero_, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.set_bzero_text(from_qstring(t)); });
  connect(load, &QPushButton::clicked, this, [this] { do_load(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  // Comes after the connections: if this makes another folder current, the handler above passes it
  // to the logic and lists its files.
  OpenFolderTreeAt(folders_, model_, to_qstring(logic_.folder()));
}

void LoadDialogWidget::show_state() {
  // setText moves the cursor to the end and drops the undo history even for equal text, hence the
  // comparison first.
  if (pattern_->text() != to_qstring(logic_.pattern())) pattern_->setText(to_qstring(logic_.pattern()));
  header_->setPlainText(to_qstring(logic_.header_text()).replace("\r\n", "\n"));
  object_->setText(to_qstring(logic_.object_label()));
  native_->setChecked(logic_.native_fits());
  rotate_->setChecked(logic_.rotate());
  length_->setText(to_qstring(logic_.header_length_text()));
  bitpix_->setText(to_qstring(logic_.bitpix_text()));
  bscale_->setText(to_qstring(logic_.bscale_text()));
  bzero_->setText(to_qstring(logic_.bzero_text()));
}

// Adds the files in the order of logic_.files(), so list row n is file n. The click handlers rely
// on this when they pass currentRow() to the logic.
void LoadDialogWidget::show_list() {
  list_->clear();
  for (const std::string& f : logic_.files()) list_->addItem(to_qstring(f));
}

// On success closing_ is set before accept, so a later reject can't cancel a finished load. On
// failure the dialog stays open and shows whatever state the logic is left in.
void LoadDialogWidget::do_load() {
  if (logic_.load()) {
    closing_ = true;
    accept();
  } else {
    show_state();
  }
}

// Tells the logic about the cancel at most once: closing_ is set on the first pass and also by a
// successful load.
void LoadDialogWidget::reject() {
  if (!closing_) logic_.cancel();
  closing_ = true;
  QDialog::reject();
}

// The dialog lives on the stack and exec blocks until it closes, so the handlers may capture the
// local variables by reference.
void run_manual_size_widget(ManualSizeDialog& sizes, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("frmManualXY");
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* label = new QLabel(to_qstring(sizes.label()), &dialog);
  label->setAlignment(Qt::AlignCenter);
  auto* x = new QLineEdit(&dialog);
  x->setObjectName("Text1");
  x->setToolTip("Enter Xsize here");
  auto* y = new QLineEdit(&dialog);
  y->setObjectName("Text2");
  y->setToolTip("Enter Ysize here");
  // Keeps the autoDefault that a push button has inside a QDialog. As the first such button, OK is
  // what Enter in a size box presses, unlike in the load dialog.
  auto* ok = new QPushButton("OK", &dialog);
  auto* cancel = new QPushButton("Cancel", &dialog);
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(label, 0, 0, 1, 4);
  grid->addWidget(new QLabel("X", &dialog), 1, 0);
  grid->addWidget(x, 1, 1);
  grid->addWidget(new QLabel("Y", &dialog), 1, 2);
  grid->addWidget(y, 1, 3);
  grid->addWidget(ok, 2, 1);
  grid->addWidget(cancel, 2, 3);
  bool done = false;
  // A refused size is named with its range by the logic; the window stays for another.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    if (sizes.ok(from_qstring(x->text()), from_qstring(y->text()))) {
      done = true;
      dialog.accept();
    }
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] { dialog.reject(); });
  dialog.exec();
  // `done` is true only after an accepted size, so the Cancel button and Escape both end in this
  // one call.
  if (!done) sizes.cancel();
}

// dialog_ is null if the window was never shown, and deleting null does nothing. It is also a Qt
// child of owner_, so this object has to go before the owner does.
WaitWindow::~WaitWindow() { delete dialog_; }

// The dialog is created on the first show(true) and then reused; show(false) before that has
// nothing to hide.
void WaitWindow::show(bool on) {
  if (on) {
    if (dialog_ == nullptr) {
      dialog_ = new QDialog(owner_, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
      dialog_->setObjectName("FormWait");
      auto* label = new QLabel("PLEASE WAIT...", dialog_);
      label->setAlignment(Qt::AlignCenter);
      label->setStyleSheet("color: red; font-weight: bold");
      auto* bar = new QProgressBar(dialog_);
      bar->hide();
      auto* layout = new QVBoxLayout(dialog_);
      layout->addWidget(label);
      layout->addWidget(bar);
      // Integer division gives 210 by 33 pixels.
      dialog_->setFixedSize(3150 / 15, 495 / 15);
    }
    dialog_->show();
  } else if (dialog_ != nullptr) {
    dialog_->hide();
  }
  // The caller is about to block the event loop with its work, so the window would stay unpainted
  // without this. Other waiting events are delivered too, so handlers may run inside this call.
  QApplication::processEvents();
}

}  // namespace telk::imagebench
