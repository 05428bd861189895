/*
 * Builds three dialogs that collect choices and leave the work to code outside the widgets. In the
 * ASCII converter the order list lives in logic_: handlers change it there and then call
 * refresh(), which redraws the list and boxes from it. The merge dialog keeps its state in the
 * texts of five read-only boxes, which names() turns into paths for Merge200Files(). The image
 * dialog copies its controls into an options struct and runs TransformImagesTo200() inside the
 * click handler, with a callback that keeps the log moving. Each passes the Dialogs object on to
 * that code or asks it for file names.
 */
#include "specbench/app/classic_windows.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/shell/ascii_preview.hpp"
#include "specbench/shell/widgets/qt_text.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"

namespace telk::specbench {

// ------------------------------------------------------------------------------------------------ ASCII converter

AsciiConverterWidget::AsciiConverterWidget(AsciiConverterLogic& logic, platform::Dialogs& dialogs,
                                           const std::filesystem::path& folder, std::string& patterns, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs), folder_(folder), patterns_(patterns) {
  setWindowTitle(AsciiConverterLogic::kCaption);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);  // no close box
  auto* grid = new QGridLayout(this);
  tree_ = MakeFolderTree(this, model_, folder_);
  // The box is filled before its signal is connected, so showing "*.*" for an empty pattern does
  // not write "*.*" into patterns_.
  pattern_ = new QLineEdit(qt_text(patterns_.empty() ? "*.*" : patterns_), this);
  files_ = new QListWidget(this);
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chosen_ = new QListWidget(this);
  auto* add = new QPushButton("=>", this);
  add->setToolTip("Select file(s)");
  auto* remove = new QPushButton("<-", this);
  remove->setToolTip("Deselect file");
  auto* clear = new QPushButton("<=", this);
  clear->setToolTip("Deselect all");
  auto* check = new QPushButton("<- Check File ->", this);
  preview_ = new QTextEdit(this);
  preview_->setLineWrapMode(QTextEdit::NoWrap);
  params_ = new QFrame(this);
  auto* pl = new QGridLayout(params_);
  rows_ = new QLineEdit(params_);
  rows_->setToolTip("# Header Rows");
  colx_ = new QLineEdit(params_);
  colx_->setToolTip("X column #");
  coly_ = new QLineEdit(params_);
  coly_->setToolTip("Y column #");
  mul_ = new QLineEdit(params_);
  int col = 0;
  // The first pair is spelled out because the bare braces after it take their type from it. The
  // column advances only after the box is placed, which keeps each label above its own box.
  for (auto [label, box] : {std::pair{"H", rows_}, {"#X", colx_}, {"#Y", coly_}, {"X*", mul_}}) {
    pl->addWidget(new QLabel(label, params_), 0, col);
    pl->addWidget(box, 1, col++);
  }
  object_ = new QLineEdit(qt_text(logic_.object), this);
  ok_ = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  grid->addWidget(tree_, 0, 0, 2, 1);
  grid->addWidget(pattern_, 2, 0);
  grid->addWidget(files_, 0, 1, 3, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add, remove, clear, check}) buttons->addWidget(b);
  grid->addLayout(buttons, 0, 2, 3, 1);
  grid->addWidget(chosen_, 0, 3, 3, 1);
  grid->addWidget(preview_, 3, 0, 1, 4);
  grid->addWidget(params_, 4, 0, 1, 2);
  grid->addWidget(object_, 4, 2);
  auto* okrow = new QHBoxLayout;
  okrow->addWidget(ok_);
  okrow->addWidget(cancel);
  grid->addLayout(okrow, 4, 3);

  // Maps an edit box to the logic's name for it. The handlers below copy this lambda, as they
  // outlive the constructor's local variables.
  auto box_of = [this](QLineEdit* e) {
    return e == rows_ ? AsciiConverterLogic::Box::HeaderRows
           : e == colx_ ? AsciiConverterLogic::Box::ColumnX
           : e == coly_ ? AsciiConverterLogic::Box::ColumnY
                        : AsciiConverterLogic::Box::Multiplier;
  };
  // textEdited fires for typing but not for setText(), so neither the correction made here nor the
  // texts set by refresh() come back as input. type() returns the text to show. The box is
  // rewritten only if that differs, because setText() moves the cursor to the end.
  for (QLineEdit* e : {rows_, colx_, coly_, mul_})
    connect(e, &QLineEdit::textEdited, this, [this, e, box_of](const QString& t) {
      const std::string shown = logic_.type(box_of(e), std_text(t));
      if (logic_.selected() != 0 && qt_text(shown) != t) e->setText(qt_text(shown));
    });
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    folder_ = std_text(model_->filePath(i));
    fill_folder();
  });
  connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& t) {
    patterns_ = std_text(t);
    fill_folder();
  });
  // Walks the rows from top to bottom, so files join the order as listed, whatever order they were
  // clicked in. Full paths are handed over, so files from several folders can be mixed.
  auto add_selected = [this] {
    std::vector<std::filesystem::path> picked;
    for (int i = 0; i < files_->count(); ++i)
      if (files_->item(i)->isSelected()) picked.push_back(folder_ / std_text(files_->item(i)->text()));
    logic_.add(picked);
    refresh();
  };
  connect(add, &QPushButton::clicked, this, add_selected);
  // Adds the file and previews it in one go. If no text comes back, the preview keeps what it
  // showed before.
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    logic_.add({folder_ / std_text(it->text())});
    if (auto text = PreviewAsciiFile(folder_ / std_text(it->text()), logic_dialogs()))
      preview_->setPlainText(qt_text(*text));
    refresh();
  });
  // List rows count from 0 and the logic's selection from 1, with 0 for none: row 0 becomes
  // select(1) and a caption starting " 1:". Row -1 means that no row is current and is ignored.
  connect(chosen_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    logic_.select(row + 1);
    setWindowTitle(qt_text(" " + std::to_string(row + 1) + ":" + logic_.chosen()[static_cast<size_t>(row)].path));
    refresh();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    logic_.remove_selected();
    refresh();
  });
  connect(chosen_, &QListWidget::itemDoubleClicked, this, [this] {
    logic_.remove_selected();
    refresh();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    logic_.clear();
    preview_->clear();
    refresh();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    const int row = chosen_->currentRow();
    // currentRow() is -1 when nothing is current, which must not become an index into chosen().
    if (row < 0 || row >= static_cast<int>(logic_.chosen().size())) return;
    if (auto text = PreviewAsciiFile(logic_.chosen()[static_cast<size_t>(row)].path, logic_dialogs()))
      preview_->setPlainText(qt_text(*text));
  });
  connect(object_, &QLineEdit::textChanged, this, [this](const QString& t) { logic_.object = std_text(t); });
  // The dialog closes only when ok() agrees. refresh() runs either way, so the widgets show
  // whatever ok() left in the logic.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (logic_.ok()) accept();
    refresh();
  });
  // Empties the order first, so that a cancelled dialog leaves no chosen files in the logic.
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.clear();
    reject();
  });
  fill_folder();
  refresh();
}

platform::Dialogs& AsciiConverterWidget::logic_dialogs() { return dialogs_; }

// Refills only the left list. The chosen files are held by the logic, so changing folder or
// pattern does not lose them.
void AsciiConverterWidget::fill_folder() {
  files_->clear();
  for (const std::string& n : platform::list_files(folder_, patterns_)) files_->addItem(qt_text(n));
}

// Call this after each change to the logic's list or selection; the widgets do not follow it by
// themselves.
void AsciiConverterWidget::refresh() {
  // clear() and setCurrentRow() would emit currentRowChanged, whose handler selects a row and
  // calls refresh() again. The blocker stops that loop and the change of selection it would cause.
  const QSignalBlocker block(chosen_);
  chosen_->clear();
  for (const AsciiOrderFile& f : logic_.chosen()) chosen_->addItem(qt_text(f.path));
  if (logic_.selected() != 0) chosen_->setCurrentRow(logic_.selected() - 1);
  // The boxes describe the selected file, so they are hidden while there is none.
  params_->setVisible(logic_.selected() != 0);
  rows_->setText(qt_text(logic_.box(AsciiConverterLogic::Box::HeaderRows)));
  colx_->setText(qt_text(logic_.box(AsciiConverterLogic::Box::ColumnX)));
  coly_->setText(qt_text(logic_.box(AsciiConverterLogic::Box::ColumnY)));
  mul_->setText(qt_text(logic_.box(AsciiConverterLogic::Box::Multiplier)));
}

// ---------------------------------------------------------------------------------------------------------- merge

namespace {
// Describes one box of the merge dialog: its placeholder text and the file request that a double
// click opens.
struct MergeBox {
  const char* prompt;
  const char* title;
  bool spectrum;  // the .200 filter (else the FDS filter)
  bool save;
};
// The order is a contract: the constructor, names() and eventFilter() use the same index, and
// names() fills Merge200Names by position. The prompts also mark a box as unset, so a prompt must
// not be a text that could be a real path.
constexpr MergeBox kMergeBoxes[5] = {
    {"Double click here to set the first file", "Set File 1", true, false},
    {"Double click here to set the first file's FDS", "Set File 1's FDS", false, false},
    {"Double click here to set the second file", "Set File 2", true, false},
    {"Double click here to set the second file's FDS", "Set File 2's FDS", false, false},
    {"Double click here to set a name of the file to be saved", "Set File Name to be saved", true, true},
};
}  // namespace

Merge200Widget::Merge200Widget(platform::Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setWindowTitle(" Merge two 200 files");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  auto* layout = new QVBoxLayout(this);
  const char* frames[] = {" File 1 ", " File 2 ", "File = File1 + File2 "};
  QGroupBox* group = nullptr;
  for (int k = 0; k < 5; ++k) {
    // Boxes 0, 2 and 4 open a new frame with title k / 2, giving 0, 1 and 2. Boxes 1 and 3 join
    // the frame opened just before, which puts each FDS name under its spectrum.
    if (k == 0 || k == 2 || k == 4) {
      group = new QGroupBox(frames[k / 2], this);
      group->setLayout(new QVBoxLayout);
      layout->addWidget(group);
    }
    auto* e = new QLineEdit(kMergeBoxes[k].prompt, group);
    // With typing shut off, the text is either the prompt or a path from a file dialog, and
    // names() relies on that.
    e->setReadOnly(true);
    // QLineEdit has no double-click signal, so the dialog watches the box's events in
    // eventFilter().
    e->installEventFilter(this);
    group->layout()->addWidget(e);
    boxes_[static_cast<size_t>(k)] = e;
  }
  merge_ = new QPushButton("Merge", this);
  auto* cancel = new QPushButton("Cancel", this);
  auto* row = new QHBoxLayout;
  row->addWidget(merge_);
  row->addWidget(cancel);
  layout->addLayout(row);
  // On failure the dialog stays open with its names in place, ready for another try.
  connect(merge_, &QPushButton::clicked, this, [this] {
    if (Merge200Files(names(), dialogs_)) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A box that still shows its prompt yields an empty path, which is how Merge200Files() learns that
// the name was not given.
Merge200Names Merge200Widget::names() const {
  std::array<std::filesystem::path, 5> n;
  for (size_t k = 0; k < 5; ++k)
    if (std_text(boxes_[k]->text()) != kMergeBoxes[k].prompt) n[k] = std_text(boxes_[k]->text());
  return {n[0], n[1], n[2], n[3], n[4]};
}

bool Merge200Widget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (size_t k = 0; k < 5; ++k) {
      if (watched != boxes_[k]) continue;
      const MergeBox& b = kMergeBoxes[k];
      platform::FileRequest r;
      r.title = b.title;
      r.filter = b.spectrum ? "200 Files (*.200)|*.200|All Files (*.*)|*.* " : "FDS Files (*.fds)|*.fds|All Files (*.*)|*.* ";
      r.confirm_overwrite = b.save;
      // The two checks exclude each other: the four inputs must exist, while the output may be new
      // and asks before replacing a file.
      r.must_exist = !b.save;
      const platform::FileAnswer a = b.save ? dialogs_.save_file(r) : dialogs_.open_file(r);
      // A cancelled request keeps the earlier path or prompt.
      if (!a.cancelled()) boxes_[k]->setText(qt_text(a.path.string()));
      // Consumes the double click so the line edit does not also select a word. Other events go on
      // to QDialog below.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------------ image transform

ImageTransformWidget::ImageTransformWidget(const GroupFileTable& files, platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), files_(files), dialogs_(dialogs) {
  setWindowTitle("Image(s) Transform");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  auto* grid = new QGridLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  // The table's rows count from 1 to count() inclusive. Each file becomes a top-level entry with
  // its header values as children.
  for (int k = 1; k <= files_.count(); ++k) {
    const GroupFileRow& r = files_.row(k);
    const GroupHeaderSummary& h = r.summary;
    auto* root = new QTreeWidgetItem(tree_, {qt_text(r.path)});
    const auto g = [](double v) { return text::general_text(v); };
    for (const std::string& t :
         {"Object: " + h.object, "H=" + std::to_string(h.header_length), "X=" + std::to_string(h.naxis1),
          "Y=" + std::to_string(h.naxis2), "Z=" + std::to_string(h.naxis3), "BITPIX=" + std::to_string(h.bitpix),
          "BZERO=" + g(h.bzero), "BSCALE=" + g(h.bscale), "DATAMIN=" + g(h.datamin), "DATAMAX=" + g(h.datamax)})
      new QTreeWidgetItem(root, {qt_text(t)});
  }
  auto* options = new QGroupBox("Options", this);
  auto* ol = new QVBoxLayout(options);
  swap_ = new QCheckBox("Swap Bytes", options);
  swap_->setChecked(true);
  swap_->setToolTip("swap low-high bytes sequence");
  keep_ = new QCheckBox("Keep Original", options);
  keep_->setChecked(true);
  keep_->setToolTip("Keep Original File");
  ol->addWidget(swap_);
  ol->addWidget(keep_);
  auto* scale = new QGroupBox(" Wavelength scale ", this);
  auto* sl = new QVBoxLayout(scale);
  fds_ = new QCheckBox("Create FDS", scale);
  fds_->setToolTip("Create FDS file using IRAF keywords");
  last_ = new QCheckBox("last item only", scale);
  last_->setChecked(true);
  last_->setEnabled(false);
  per_cm_ = new QCheckBox("1/cm to Angstroms", scale);
  per_cm_->setEnabled(false);
  for (QCheckBox* c : {fds_, last_, per_cm_}) sl->addWidget(c);
  coeff_ = new QLineEdit("1", this);
  auto* coeff_label = new QLabel("*Coeff.", this);
  coeff_label->setToolTip("Multiply Intensity bz Coeff.");
  run_ = new QPushButton("RUN", this);
  cancel_ = new QPushButton("Cancel", this);
  log_ = new QTextEdit(this);
  log_->setReadOnly(true);
  grid->addWidget(tree_, 0, 0, 4, 1);
  grid->addWidget(options, 0, 1);
  grid->addWidget(scale, 1, 1);
  auto* crow = new QHBoxLayout;
  crow->addWidget(coeff_);
  crow->addWidget(coeff_label);
  grid->addLayout(crow, 2, 1);
  auto* brow = new QHBoxLayout;
  brow->addWidget(run_);
  brow->addWidget(cancel_);
  grid->addLayout(brow, 3, 1);
  grid->addWidget(log_, 4, 0, 1, 2);
  // Both boxes matter only when an FDS is created. Switching that off also clears the 1/cm choice,
  // while "last item only" keeps its tick for the next time.
  connect(fds_, &QCheckBox::toggled, this, [this](bool on) {
    per_cm_->setEnabled(on);
    last_->setEnabled(on);
    if (!on) per_cm_->setChecked(false);
  });
  connect(run_, &QPushButton::clicked, this, [this, options] {
    // The controls are copied before the work starts, so a change made while events are processed
    // does not reach the run in progress.
    ImageTransformOptions o;
    o.swap_bytes = swap_->isChecked();
    o.keep_original = keep_->isChecked();
    o.create_fds = fds_->isChecked();
    o.fds_last_only = last_->isChecked();
    o.per_cm = per_cm_->isChecked();
    o.coefficient = text::leading_number(std_text(coeff_->text()));
    log_->clear();
    // Has to come before the call below: its callback processes events, and an enabled RUN button
    // could start a second transform inside the first.
    cancel_->setText("Please Wait");
    cancel_->setEnabled(false);
    run_->setEnabled(false);
    options->setEnabled(false);
    // The call holds up this handler until the transform is done. Without processEvents() after
    // each line, the log and the "Please Wait" label would not be repainted until the end.
    TransformImagesTo200(files_, o, dialogs_, [this](const std::string& line) {
      log_->append(qt_text(line));
      log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
      QCoreApplication::processEvents();
    });
    cancel_->setText("Close");
    cancel_->setEnabled(true);
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setText("Cancel");
    accept();
  });
}

}  // namespace telk::specbench
