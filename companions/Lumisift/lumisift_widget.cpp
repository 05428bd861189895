/*
 * Turns clicks and menu choices into commands of the Lumisift logic and paints the logic's state
 * back into the controls. run() carries a command: it copies the two boxes into the logic,
 * executes, then calls sync(), which copies everything the other way. During a walk the logic
 * calls the refresh hook, which syncs and lets Qt handle events, so handlers here can be entered
 * while a command is still on the stack. The logic's busy flag keeps a second command out, and
 * close_pending_ puts off closing until the first has returned.
 */
#include "companions/Lumisift/lumisift_widget.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <ctime>
#include <functional>

namespace telk::lumisift {
namespace {

// The logic holds text as bytes in the local 8-bit encoding; run() converts the boxes back with
// toLocal8Bit(), so both directions must use the same encoding or paths would change on the way.
QString q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size())); }

// Label2 acts on a click.
class ClickLabel : public QLabel {
 public:
  std::function<void()> clicked;

 protected:
  // Any mouse button counts as a click, and an unset handler is passed over.
  void mousePressEvent(QMouseEvent*) override {
    if (clicked) clicked();
  }
};

// Rebuilds the list only when a row differs, because clear() drops the selection and the scroll
// position and sync() runs again and again during a walk. Equal counts are compared text by text;
// a fourth row after three shows in the count alone.
void fill(QListWidget* list, const std::vector<std::string>& items) {
  if (list->count() == static_cast<int>(items.size())) {
    bool same = true;
    for (int k = 0; k < list->count() && same; ++k) same = list->item(k)->text() == q(items[static_cast<std::size_t>(k)]);
    if (same) return;
  }
  list->clear();
  for (const std::string& item : items) list->addItem(q(item));
}

}  // namespace

LumisiftWidget::LumisiftWidget(Lumisift& logic, QWidget* parent) : QMainWindow(parent), logic_(logic) {
  // No maximize button is asked for; the fixed-size hint has an effect on Windows only.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);

  auto* top = new QHBoxLayout;
  text1_ = new QLineEdit;
  names_ = new QPlainTextEdit;
  QFont courier("Courier New", 9);
  courier.setStyleHint(QFont::Monospace);
  names_->setFont(courier);
  names_->setMaximumHeight(80);
  command1_ = new QPushButton("Find Files");
  command1_->setToolTip("Find Spectra in the List");
  // The path box with its label and the folder chooser beside it, the object names under their own label.
  auto* folder = new QVBoxLayout;
  auto* folder_label = new QLabel("Folder of the spectra:");
  folder_label->setBuddy(text1_);
  auto* folder_row = new QHBoxLayout;
  browse_ = new QPushButton("...");
  browse_->setObjectName("chooseFolder");
  browse_->setToolTip("Choose the folder whose tree is searched");
  folder_row->addWidget(text1_, 1);
  folder_row->addWidget(browse_);
  folder->addWidget(folder_label);
  folder->addLayout(folder_row);
  folder->addStretch(1);
  auto* names = new QVBoxLayout;
  auto* names_label = new QLabel("Object names, one a line:");
  names_label->setBuddy(names_);
  names->addWidget(names_label);
  names->addWidget(names_);
  top->addLayout(folder, 2);
  top->addLayout(names, 2);
  top->addWidget(command1_);
  column->addLayout(top);

  progress_ = new QProgressBar;
  progress_->hide();
  column->addWidget(progress_);

  label1_ = new QLabel;
  auto* click_label = new ClickLabel;
  // Goes through run() like the menu commands, so a click during a walk is ignored.
  click_label->clicked = [this] { run([this] { logic_.click_label2(); }); };
  label2_ = click_label;
  for (QLabel* red : {label1_, label2_}) red->setStyleSheet("color: red");
  column->addWidget(label1_);
  column->addWidget(label2_);

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel("Path:"), 0, 0);
  lists->addWidget(new QLabel("Object Name (from the FITS header)"), 0, 1);
  list1_ = new QListWidget;
  list2_ = new QListWidget;
  lists->addWidget(list1_, 1, 0);
  lists->addWidget(list2_, 1, 1);
  lists->setColumnStretch(0, 3);
  lists->setColumnStretch(1, 1);
  column->addLayout(lists, 1);
  setCentralWidget(central);

  menu_ = menuBar()->addMenu("File");
  menu_->addAction("Make list of All spectra", [this] { run([this] { logic_.make_list(); }); });
  menu_->addSeparator();
  menu_->addAction("Find *.fits  in Disc (slow)", [this] { run([this] { logic_.disc_search(); }); });
  menu_->addAction("Find in List", QKeySequence("Ctrl+F"), [this] { run([this] { logic_.find_in_list(); }); });
  menu_->addAction("Save findings in *.p20", QKeySequence("Ctrl+S"), [this] {
    run([this] {
      double width = 0, height = 0;
      if (const QScreen* s = screen()) {
        // Pixels to twips, 1440 to the logical inch: 1920 pixels at 96 dots per inch give 1920 *
        // 1440 / 96 = 28800. Without a screen both sizes stay 0.
        width = s->geometry().width() * 1440.0 / s->logicalDotsPerInchX();
        height = s->geometry().height() * 1440.0 / s->logicalDotsPerInchY();
      }
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      logic_.save_findings(width, height, local);
    });
  });
  menu_->addSeparator();
  menu_->addAction("Load all files ");  // has no command
  menu_->addSeparator();
  menu_->addAction("Exit", [this] { close(); });

  connect(command1_, &QPushButton::clicked, this, [this] { run([this] { logic_.find_in_list(); }); });
  connect(browse_, &QPushButton::clicked, this, [this] { run([this] { logic_.choose_search_folder(); }); });
  // The two lists keep one selection and one top row.
  connect(list1_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The comparison with the other list's current row ends the exchange after one step each way.
    // The bounds matter while sync() has refilled one list and not yet the other.
    if (row >= 0 && row < list2_->count() && list2_->currentRow() != row) list2_->setCurrentRow(row);
  });
  connect(list2_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < list1_->count() && list1_->currentRow() != row) list1_->setCurrentRow(row);
  });
  // The two connections do not loop: a scroll bar emits valueChanged only when its value really
  // changes.
  connect(list1_->verticalScrollBar(), &QScrollBar::valueChanged, list2_->verticalScrollBar(), &QScrollBar::setValue);
  connect(list2_->verticalScrollBar(), &QScrollBar::valueChanged, list1_->verticalScrollBar(), &QScrollBar::setValue);
  // A double-click opens the spectrum, also while a search is still running.
  connect(list1_, &QListWidget::itemDoubleClicked, this, [this] { logic_.open_entry(list1_->currentRow()); });
  // Calls the logic directly, since run() would drop the double-click while the logic is busy.
  connect(list2_, &QListWidget::itemDoubleClicked, this, [this] { logic_.open_entry(list2_->currentRow()); });

  // Events are handled in the middle of a command here, so a click, a key or a close request can
  // arrive before that command has returned.
  logic_.set_refresh([this] {
    sync();
    QApplication::processEvents();
  });
  resize(760, 480);
  sync();
}

// The caption must match to the blank, as in "Find *.fits  in Disc (slow)" with its two blanks;
// null when no entry has it.
QAction* LumisiftWidget::action(const QString& caption) const {
  for (QAction* a : menu_->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

void LumisiftWidget::sync() {
  setWindowTitle(q(logic_.title()));
  // The boxes are set only when they differ, since setting the text again would move the cursor.
  // Text typed since the last run() is replaced by what the logic holds.
  if (text1_->text() != q(logic_.path_box)) text1_->setText(q(logic_.path_box));
  if (names_->toPlainText() != q(logic_.names_box)) names_->setPlainText(q(logic_.names_box));
  label1_->setText(q(logic_.label1()));
  label2_->setText(q(logic_.label2()));
  fill(list1_, logic_.list1());
  fill(list2_, logic_.list2());
  const bool busy = logic_.busy();
  menu_->setEnabled(!busy);
  text1_->setVisible(!busy);
  browse_->setVisible(!busy);
  names_->setVisible(!busy);
  command1_->setVisible(!busy);
  // The start-up correction's progress goes before that of a walk; both share one bar.
  const Lumisift::ProgressState& p = logic_.splash().shown ? logic_.splash() : logic_.progress();
  progress_->setVisible(p.shown);
  // With maximum and value both 0 the range is 0 to 0, which Qt draws as a busy indicator.
  if (p.shown) {
    // Files that appear between the count and the walk may push the value past the maximum.
    progress_->setRange(0, static_cast<int>(std::max(p.maximum, p.value)));
    progress_->setValue(static_cast<int>(p.value));
  }
  // Override cursors form a stack, so each set needs exactly one restore; waiting_ lets only a
  // change of the busy state through, however often sync() runs.
  if (busy != waiting_) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    waiting_ = busy;
  }
}

template <typename Command>
void LumisiftWidget::run(Command command) {
  // Reached while busy when the refresh hook handles an event; returning before the copy keeps the
  // boxes of the running command unchanged.
  if (logic_.busy()) return;
  logic_.path_box = text1_->text().toLocal8Bit().toStdString();
  logic_.names_box = names_->toPlainText().toLocal8Bit().toStdString();
  command();
  sync();
  // Makes up for a close that closeEvent() refused during the command.
  if (close_pending_) close();
}

// Destroying or leaving the window during a walk would pull it from under the command on the
// stack, so the close is refused and only noted.
void LumisiftWidget::closeEvent(QCloseEvent* event) {
  if (logic_.busy()) {
    // The walk below us stops at its next file; the window closes when it has returned.
    logic_.request_stop();
    close_pending_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace telk::lumisift
