/*
 * Shows the grid held by the EwDatabaseWindow logic as an editable table and turns menu choices,
 * cell edits and double clicks on the panels into calls on that logic. The table is only a copy: a
 * command changes the grid, then refresh() rebuilds the cells, caption, panels and check marks
 * from it. Grid row 0 holds the titles, so table row r stands for grid row r + 1, while columns
 * keep their index. The filling_ flag stops a rebuild from being taken for user edits. The logic
 * is held by reference and must outlive the widget.
 */
#include "specbench/lines/widgets/ew_database_window_widget.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/gui/widgets/msg_box_widget.hpp"
#include "specbench/shell/widgets/grid_widget_utilities.hpp"

namespace telk::specbench {

namespace {
// The stored layout is in twips: a width of 12000 becomes 800 pixels here, and layout() multiplies
// it back. The division drops any remainder.
constexpr int kTwipsPerPx = 15;
}

EwDatabaseWindowWidget::EwDatabaseWindowWidget(EwDatabaseWindow& logic, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(logic) {
  setObjectName("FormEWdatabase");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new QTableWidget(this);
  table_->setObjectName("GridEW");
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::DoubleClicked);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(table_, 1);
  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar1");
  // Only the fourth panel gets a stretch factor and so takes the spare width. The event filter is
  // needed because QLabel has no signal for a double click.
  for (std::size_t k = 0; k < panels_.size(); ++k) {
    panels_[k] = new QLabel(status);
    panels_[k]->setObjectName(QString("Panel%1").arg(k + 1));
    panels_[k]->installEventFilter(this);
    status->addWidget(panels_[k], k == 3 ? 1 : 0);
  }
  layout->addWidget(status);
  build_menus();
  // Finds the bar that build_menus() has just made as a child of this window, so that call must
  // come first.
  layout->setMenuBar(findChild<QMenuBar*>());
  connect(table_, &QTableWidget::cellChanged, this, &EwDatabaseWindowWidget::cell_changed);
  connect(table_, &QTableWidget::customContextMenuRequested, this, &EwDatabaseWindowWidget::popup);
  const EwDatabaseLayout stored = logic_.stored_layout();
  // The position is restored only if both coordinates were stored; width and height fall back
  // separately to 800 and 400.
  if (stored.left && stored.top) move(*stored.left / kTwipsPerPx, *stored.top / kTwipsPerPx);
  resize(stored.width ? *stored.width / kTwipsPerPx : 800, stored.height ? *stored.height / kTwipsPerPx : 400);
  refresh();
  logic_.wait = [this](bool shown) {
    if (shown) {
      wait_window_ = std::make_unique<platform::WaitWindow>(this);  // centred on the window before it hides
      hide();
      wait_window_->show();
      wait_window_->repaint();  // paint now: the save runs on the interface thread right after
    } else {
      wait_window_.reset();
      // Showing the window again passes through showEvent, which refills the table.
      show();
    }
  };
}

// The callback captures this widget, so it must not stay in the logic, which lives on after the
// widget.
EwDatabaseWindowWidget::~EwDatabaseWindowWidget() { logic_.wait = nullptr; }

// Gives null for an unknown name, hence the checks in refresh().
QAction* EwDatabaseWindowWidget::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void EwDatabaseWindowWidget::run(const std::function<void()>& command) {
  command();
  refresh();
}

void EwDatabaseWindowWidget::build_menus() {
  auto* bar = new QMenuBar(this);
  auto add = [this](QMenu* m, const char* name, const char* text, const char* key, std::function<void()> f) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    if (*key) a->setShortcut(QKeySequence(key));
    // The command is captured by value, since the local function object is gone once the menus are
    // built.
    connect(a, &QAction::triggered, this, [this, f] { run(f); });
    actions_[name] = a;
    return a;
  };
  // Capturing this reference by reference binds to the logic object itself, so the commands stay
  // valid after this method returns.
  EwDatabaseWindow& L = logic_;
  QMenu* file = bar->addMenu("File");
  add(file, "menuFileNew", "New", "", [&L] { L.New(); });
  add(file, "menuFileOpen", "Open", "F12", [&L] { L.Open(); });
  add(file, "menuUpdate", "Save", "Ctrl+S", [&L] { L.Save(); });
  add(file, "menuFileSaveAs", "Save As...", "", [&L] { L.SaveAs(); });
  QMenu* exp = file->addMenu("Export");
  add(exp, "menuExportToASCII", "to ASCII", "", [&L] { L.ExportToAscii(); });
  add(exp, "menuExportToClipboard", "Selection to Clipboard", "Ctrl+C", [this, &L] {
    const auto ranges = table_->selectedRanges();
    if (ranges.isEmpty()) return;
    const auto& r = ranges.front();
    // Only the first selected range is copied. Its rows move up by one for the title row: table
    // rows 0 to 2 become grid rows 1 to 3.
    L.SelectionToClipboard(r.topRow() + 1, r.leftColumn(), r.bottomRow() + 1, r.rightColumn());
  });
  QAction* wp = add(file, "menuWriteProfile", "Write Profile", "Ctrl+W", [&L] { L.ToggleWriteProfile(); });
  wp->setCheckable(true);
  add(file, "menuCancel", "Exit (no Save)", "", [this] { close(); });
  add(file, "menuSaveAndExit", "Save && Exit", "", [this, &L] {
    L.FileUpdate();
    close();
  });
  QMenu* edit = bar->addMenu("Edit&&View");
  add(edit, "menuAddColumn", "Add 3 Columns", "", [&L] { L.AddColumns(); });
  add(edit, "menuAddRow", "Add Row", "", [&L] { L.AddRow(); });
  // The two Enter items work as a pair without an action group. A click toggles the item's own
  // check mark, then the refresh in run() sets both from enter_moves_down.
  QAction* right = add(edit, "menuEnterMoveRight", "Enter Mode - RIGHT", "", [&L] { L.enter_moves_down = false; });
  QAction* down = add(edit, "menuEnterMoveDown", "Enter Mode - DOWN", "", [&L] { L.enter_moves_down = true; });
  right->setCheckable(true);
  down->setCheckable(true);
  add(edit, "menuAdjuctColumnWidth", "Adjust Columns Width", "", [this] { fit_columns(); });
  QAction* top = add(edit, "menuAlwaysOnTop", "Always On Top", "", [this, &L] {
    L.ToggleAlwaysOnTop();
    // Changing a window flag hides a Qt window, so it has to be shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, L.always_on_top());
    show();
  });
  top->setCheckable(true);
}

void EwDatabaseWindowWidget::refresh() {
  // setItem makes the table emit cellChanged; without this flag each filled cell would come back
  // through cell_changed as an edit.
  filling_ = true;
  const EwDatabaseGrid& g = logic_.grid();
  table_->setColumnCount(g.cols());
  table_->setRowCount(g.rows() - 1);
  QStringList titles;
  for (int c = 0; c < g.cols(); ++c) titles << QString::fromStdString(g.text(0, c));
  table_->setHorizontalHeaderLabels(titles);
  for (int r = 1; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(g.text(r, c)));
      const platform::Rgb b = g.back_colour(r, c), f = g.fore_colour(r, c);
      item->setBackground(QColor(b.r, b.g, b.b));
      item->setForeground(QColor(f.r, f.g, f.b));
      if (c == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      // The table owns the new item and deletes the one it replaces, so no item pointer may be
      // used across a refresh.
      table_->setItem(r - 1, c, item);
    }
  }
  // Stops at the shorter of the stored list and the grid; an empty entry leaves its column as it
  // is.
  const auto& widths = logic_.stored_layout().column_widths;
  for (std::size_t c = 0; c < widths.size() && static_cast<int>(c) < g.cols(); ++c)
    if (widths[c]) table_->setColumnWidth(static_cast<int>(c), *widths[c] / kTwipsPerPx);
  setWindowTitle(QString::fromStdString(logic_.caption()));
  for (std::size_t k = 0; k < 4; ++k) panels_[k]->setText(QString::fromStdString(g.status[k]));
  if (QAction* a = action("menuWriteProfile")) a->setChecked(g.write_profile);
  if (QAction* a = action("menuAlwaysOnTop")) a->setChecked(logic_.always_on_top());
  if (QAction* a = action("menuEnterMoveRight")) a->setChecked(!logic_.enter_moves_down);
  if (QAction* a = action("menuEnterMoveDown")) a->setChecked(logic_.enter_moves_down);
  filling_ = false;
}

void EwDatabaseWindowWidget::fit_columns() { AutoFitGridColumns(*table_, true, true, 0, -1, 8); }

// Commits one edit and moves on to the cell the logic names, opening its editor. Both directions
// shift the row: an edit in table row 4 goes out as grid row 5, and an answer of grid row 6
// selects table row 5.
void EwDatabaseWindowWidget::cell_changed(int row, int col) {
  if (filling_) return;
  const QTableWidgetItem* item = table_->item(row, col);
  const auto next = logic_.CommitEdit(row + 1, col, item ? item->text().toStdString() : std::string());
  refresh();
  fit_columns();
  if (next) {
    table_->setCurrentCell(next->first - 1, next->second);
    if (QTableWidgetItem* n = table_->item(next->first - 1, next->second)) table_->editItem(n);
  }
}

void EwDatabaseWindowWidget::popup(const QPoint& at) {
  // No pop-up while a cell's edit box is open.
  if (QWidget* focus = QApplication::focusWidget(); focus && focus != table_ && table_->isAncestorOf(focus)) return;
  if (logic_.grid().rows() < 2) return;
  // rowAt and columnAt give -1 outside the cells, which becomes row 0 or column -1 and is refused
  // below.
  const int row = table_->rowAt(at.y()) + 1, col = table_->columnAt(at.x());
  if (row < 1 || col < 0) return;
  table_->setCurrentCell(row - 1, col);
  const EwDatabaseWindow::Popup p = logic_.PopupFor(row, col);
  QMenu menu(this);
  QAction* del_row = menu.addAction(QString::fromStdString(p.row_caption));
  del_row->setObjectName("menuDeleteRow");
  del_row->setEnabled(p.row_enabled);
  QAction* del_cols = menu.addAction(QString::fromStdString(p.column_caption));
  del_cols->setObjectName("menuDeleteColumn");
  del_cols->setEnabled(p.column_enabled);
  QAction* sort = menu.addAction("Sort by This Column");
  QAction* adjust = menu.addAction("Adjust This Column Width");
  QAction* shrink = menu.addAction("Shrink This Column Width");
  // Returns null when the menu is dismissed, so none of the branches below runs.
  QAction* chosen = menu.exec(table_->viewport()->mapToGlobal(at));
  if (chosen == del_row) run([&] { logic_.DeleteRow(row); });
  if (chosen == del_cols) run([&] { logic_.DeleteColumns(p.triple_column); });
  if (chosen == sort) run([&] { logic_.SortRowsByColumn(col); });
  // Fitting changes only the view, so it bypasses run() and the refresh that would apply the
  // stored widths again.
  if (chosen == adjust) AutoFitGridColumns(*table_, true, true, col, col, 8);
  if (chosen == shrink) {
    const int w = table_->fontMetrics().horizontalAdvance(table_->horizontalHeaderItem(col)->text()) + 8;
    // The floor is 180 / 15 = 12 pixels, for a column whose title is very short or empty.
    table_->setColumnWidth(col, std::max(w, 180 / kTwipsPerPx));
  }
}

EwDatabaseLayout EwDatabaseWindowWidget::layout() const {
  EwDatabaseLayout l;
  l.left = x() * kTwipsPerPx;
  l.top = y() * kTwipsPerPx;
  l.width = width() * kTwipsPerPx;
  l.height = height() * kTwipsPerPx;
  for (int c = 0; c < table_->columnCount(); ++c) l.column_widths.push_back(table_->columnWidth(c) * kTwipsPerPx);
  return l;
}

void EwDatabaseWindowWidget::closeEvent(QCloseEvent* e) {
  // The logic receives the current layout and may refuse, in which case the window stays open.
  if (!logic_.Close(layout())) {
    e->ignore();
    return;
  }
  e->accept();
}

void EwDatabaseWindowWidget::showEvent(QShowEvent* e) {
  // LineTools::measurement_grid reads this flag to decide whether a refresh is due after a
  // measurement.
  logic_.grid().visible = true;
  refresh();
  QWidget::showEvent(e);
}

bool EwDatabaseWindowWidget::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) refresh();
  return QWidget::event(e);
}

bool EwDatabaseWindowWidget::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick) {
    // Triggering the menu action reaches run() through its own handler, so this line needs no
    // run() of its own, unlike the next two.
    if (watched == panels_[1]) action("menuAlwaysOnTop")->trigger();
    if (watched == panels_[2]) run([this] { logic_.ToggleWriteProfile(); });
    if (watched == panels_[3]) run([this] { logic_.Restore(); });
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace telk::specbench
