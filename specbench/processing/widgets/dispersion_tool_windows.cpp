/*
 * Holds the windows used around a dispersion solution: the global fit, the loading of marks, a
 * file picker, the automatic match, a grid of order buttons and a small tuning frame. Apart from
 * the last two, each wraps a logic object held by reference, which must outlive it. Handlers pass
 * the user's input to the logic, call one of its actions, and then redraw from its fields or close
 * the window. Where closing depends on the outcome, the logic's flag or return value decides.
 */
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/processing/widgets/qt_text.hpp"

namespace telk::specbench {

// --- Form1lsq ----------------------------------------------------------------------------------------------------

GlobalFitWidget::GlobalFitWidget(GlobalFitWindow& logic, int16_t orderCount, QWidget* parent)
    : QDialog(parent), logic_(logic), orders_(orderCount) {
  setWindowTitle(to_qtext(logic_.Caption));
  auto* grid = new QGridLayout;
  auto box = [&](const char* label, int row) {
    grid->addWidget(new QLabel(label), row, 0);
    auto* e = new QLineEdit;
    grid->addWidget(e, row, 1);
    return e;
  };
  text1_ = box("By X (pixel)", 0);
  text2_ = box("By Order", 1);
  text3_ = box("Clip (1.5-5.0)", 2);
  text4_ = box("Max. Iter.", 3);
  label4_ = new QLabel;
  grid->addWidget(label4_, 4, 0, 1, 2);
  fit_ = new QPushButton("Global Fit ");
  exit_ = new QPushButton("exit");
  write_ = new QPushButton("Write && Exit");
  check1_ = new QCheckBox("process group of files in the directory");
  text5_ = new QLineEdit;
  list1_ = new QListWidget;
  list1_->setSelectionMode(QAbstractItemView::MultiSelection);
  result_ = new QTextEdit;
  result_->setReadOnly(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fit_);
  buttons->addWidget(exit_);
  buttons->addWidget(write_);
  auto* left = new QVBoxLayout;
  left->addLayout(grid);
  left->addLayout(buttons);
  left->addWidget(check1_);
  left->addWidget(text5_);
  left->addWidget(list1_);
  for (auto*& p : plots_) {
    p = new QLabel;
    // p refers to the array element itself, so its address minus the start of the array is the
    // index, giving names that end in 0, 1 and 2.
    p->setObjectName(QString("GlobalFitPlot%1").arg(&p - plots_));
    // Top-left alignment makes a position in the label equal to a pixel of its canvas, which
    // eventFilter() relies on when it converts the mouse position.
    p->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    p->setMouseTracking(true);
    p->installEventFilter(this);
    left->addWidget(p);
  }
  orderFrame_ = new QWidget;
  auto* right = new QVBoxLayout;
  right->addWidget(result_);
  right->addWidget(orderFrame_);
  auto* all = new QHBoxLayout(this);
  all->addLayout(left, 7);
  all->addLayout(right, 3);

  connect(fit_, &QPushButton::clicked, this, [this] {
    // The typed values must reach the logic before the fit, because refresh() then overwrites
    // every box with the logic's text. The order buttons are rebuilt in between, since the fit may
    // change whether they are wanted.
    pull();
    logic_.globalFit();
    rebuild_order_buttons();
    refresh();
    if (logic_.Closed) reject();
  });
  connect(exit_, &QPushButton::clicked, this, [this] { reject(); });
  connect(write_, &QPushButton::clicked, this, [this] {
    pull();
    std::vector<std::string> selected;
    // The selected names are gathered as text and handed over in one call; the dialog closes only
    // if the logic sets Closed.
    for (auto* item : list1_->selectedItems()) selected.push_back(from_qtext(item->text()));
    logic_.writeAndExit(selected);
    if (logic_.Closed) accept();
  });
  // refresh() also sets this box, but setChecked() does not emit clicked, so the handler runs for
  // user clicks only.
  connect(check1_, &QCheckBox::clicked, this, [this](bool on) {
    logic_.Check1 = on;
    refresh();
  });
  refresh();
}

void GlobalFitWidget::pull() {
  logic_.Text1 = from_qtext(text1_->text());
  logic_.Text2 = from_qtext(text2_->text());
  logic_.Text3 = from_qtext(text3_->text());
  logic_.Text4 = from_qtext(text4_->text());
  logic_.Text5 = from_qtext(text5_->text());
  logic_.Check1 = check1_->isChecked();
}

void GlobalFitWidget::rebuild_order_buttons() {
  for (auto* b : orderButtons_) delete b;
  orderButtons_.clear();
  // A widget accepts a new layout only when it has none, so the old grid must go before the next
  // one is made. On the first call there is no layout, and deleting null does nothing.
  delete orderFrame_->layout();
  if (!logic_.OrderButtons) return;
  auto* grid = new QGridLayout(orderFrame_);
  // The loop runs one past the last order, and that extra button becomes "ok". With 12 orders, k =
  // 13 is the "ok" button.
  for (int16_t k = 1; k <= orders_ + 1; ++k) {
    auto* b = new QPushButton(k <= orders_ ? QString::number(k) : QString("ok"));
    // Ten buttons fill a row: k = 10 lands in row 0, column 9, and k = 11 in row 1, column 0.
    grid->addWidget(b, (k - 1) / 10, (k - 1) % 10);
    orderButtons_.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, k] {
      if (k <= orders_) {
        logic_.selectOrder(k);
      } else {
        logic_.okButton();
        rebuild_order_buttons();
      }
      refresh();
    });
  }
}

void GlobalFitWidget::refresh() {
  setWindowTitle(to_qtext(logic_.Caption));
  text1_->setText(to_qtext(logic_.Text1));
  text2_->setText(to_qtext(logic_.Text2));
  text3_->setText(to_qtext(logic_.Text3));
  text4_->setText(to_qtext(logic_.Text4));
  text5_->setText(to_qtext(logic_.Text5));
  label4_->setText(to_qtext(logic_.Label4));
  check1_->setChecked(logic_.Check1);
  // The list is refilled from scratch, so a refresh also drops the selection made in it.
  list1_->clear();
  for (const auto& f : logic_.FileList) list1_->addItem(to_qtext(f));
  list1_->setVisible(logic_.Check1 && logic_.SettingsVisible);
  result_->setPlainText(to_qtext(logic_.ResultText));
  result_->setVisible(logic_.PlotsVisible);
  // The index ties together a plot kind, its label and its canvas. eventFilter() repeats this
  // order, and the two lists must stay the same or the caption would use the wrong scale.
  const GlobalFitPlot kinds[] = {GlobalFitPlot::ByPixel, GlobalFitPlot::ByOrder, GlobalFitPlot::ByWavelength};
  for (int i = 0; i < 3; ++i) {
    plots_[i]->setVisible(logic_.PlotsVisible);
    // While the plots are hidden their canvases keep an earlier drawing or none, so eventFilter()
    // tests the same flag before it uses them.
    if (!logic_.PlotsVisible) continue;
    platform::Canvas& canvas = canvases_[i];
    // A new black canvas replaces the old one each time, so nothing from the previous fit remains
    // beneath the new drawing.
    canvas = platform::Canvas(480, 160, {0, 0, 0});
    DrawGlobalFitPlot(logic_, kinds[i], orders_, canvas);
    plots_[i]->setPixmap(QPixmap::fromImage(canvas.image()));
  }
}

bool GlobalFitWidget::eventFilter(QObject* watched, QEvent* event) {
  // The mouse over a residual plot: the caption shows the position in that plot's scale.
  if (event->type() == QEvent::MouseMove && logic_.PlotsVisible) {
    const GlobalFitPlot kinds[] = {GlobalFitPlot::ByPixel, GlobalFitPlot::ByOrder, GlobalFitPlot::ByWavelength};
    for (int i = 0; i < 3; ++i) {
      if (watched != plots_[i]) continue;
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      const platform::Canvas& c = canvases_[i];
      setWindowTitle(to_qtext(GlobalFitPlotCaption(logic_, kinds[i], c.from_px_x(at.x()), c.from_px_y(at.y()))));
    }
  }
  // The event is passed on, not consumed, so the labels still handle their mouse moves as usual.
  return QDialog::eventFilter(watched, event);
}

// --- FormLoadLinMarks --------------------------------------------------------------------------------------------

LoadLinMarksWidget::LoadLinMarksWidget(LoadLinMarksWindow& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle("Load Disp.curve  marks");
  // load() comes first because the boxes below take their starting values from the logic's Boxes.
  logic_.load();
  const auto& b = logic_.Boxes;
  auto* grid = new QGridLayout(this);
  // A field takes two cells, the label in the given column and the box in the next one. With an
  // empty label the first cell stays free for something else: the depth field at row 3, column 2
  // puts only its box in column 3.
  auto edit = [&](const char* label, const std::string& value, int row, int column) {
    if (*label) grid->addWidget(new QLabel(label), row, column);
    auto* e = new QLineEdit(to_qtext(value));
    grid->addWidget(e, row, column + 1);
    return e;
  };
  sep_ = edit("Minimal separation", b.separation, 0, 0);
  rad_ = edit("Finding Radius", b.radius, 1, 0);
  em_ = edit("", b.minEmission, 2, 0);
  grid->addWidget(new QLabel("<-Em  Minimal intensity Abs ->"), 2, 2);
  abs_ = edit("", b.minAbsorption, 2, 2);
  depth_ = edit("", b.adjustDepth, 3, 2);
  depth_->setToolTip("IntensityLimit ");
  const char* methods[] = {"no tune", "grav. center", "peak position"};
  for (int i = 0; i < 3; ++i) {
    method_[i] = new QRadioButton(methods[i]);
    // The stored method counts from 1 while the buttons count from 0, so method 3 checks the
    // button with index 2, "peak position".
    method_[i]->setChecked(b.fitMethod == i + 1);
    grid->addWidget(method_[i], 4, i);
  }
  emission_ = new QCheckBox("Spectrum is of emission type");
  keep_ = new QCheckBox("Do not move existing marks");
  all_ = new QCheckBox("Process all Orders");
  skip_ = new QCheckBox("Skip Orders with existing marks");
  emission_->setChecked(b.emission);
  keep_->setChecked(b.keepExisting);
  all_->setChecked(b.allOrders);
  skip_->setChecked(b.skipOrders);
  grid->addWidget(emission_, 5, 0, 1, 2);
  grid->addWidget(keep_, 5, 2, 1, 2);
  grid->addWidget(all_, 6, 0, 1, 2);
  grid->addWidget(skip_, 6, 2, 1, 2);
  load_ = new QPushButton("Load");
  adjust_ = new QPushButton("Adjust");
  adjust_->setToolTip("Adjust by Grav.Center");
  cancel_ = new QPushButton("Cancel");
  grid->addWidget(load_, 7, 0);
  grid->addWidget(adjust_, 3, 0);
  grid->addWidget(cancel_, 7, 3);
  connect(load_, &QPushButton::clicked, this, [this] {
    pull();
    logic_.loadButton();
    accept();
  });
  connect(adjust_, &QPushButton::clicked, this, [this] {
    pull();
    logic_.adjustButton();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    int32_t handOver = 0;
    logic_.cancelButton(handOver);
    reject();
  });
}

void LoadLinMarksWidget::pull() {
  auto& b = logic_.Boxes;
  b.separation = from_qtext(sep_->text());
  b.radius = from_qtext(rad_->text());
  b.minEmission = from_qtext(em_->text());
  b.minAbsorption = from_qtext(abs_->text());
  b.adjustDepth = from_qtext(depth_->text());
  // Maps the buttons back to 1, 2 or 3. The middle value is the fallback, so "grav. center" is
  // also the result if no button is checked, as when the stored method was outside 1 to 3.
  b.fitMethod = method_[0]->isChecked() ? 1 : method_[2]->isChecked() ? 3 : 2;
  b.emission = emission_->isChecked();
  b.keepExisting = keep_->isChecked();
  b.allOrders = all_->isChecked();
  b.skipOrders = skip_->isChecked();
}

// --- frmLoadLin --------------------------------------------------------------------------------------------------

LoadLinPickerWidget::LoadLinPickerWidget(LoadLinPicker& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  // The caption, folder and pattern used below are read from the logic, so it has to load before
  // the controls are built.
  logic_.load();
  setWindowTitle(to_qtext(logic_.Caption));
  tree_ = MakeFolderTree(this, model_, logic_.Folder);
  pattern_ = new QLineEdit(to_qtext(logic_.Pattern));
  files_ = new QListWidget;
  recent_ = new QListWidget;
  recent_->setToolTip("Recently Loaded Files");
  ok_ = new QPushButton("OK");
  cancel_ = new QPushButton("Cancel");
  auto* grid = new QGridLayout(this);
  grid->addWidget(tree_, 0, 0, 2, 1);
  grid->addWidget(pattern_, 0, 1);
  grid->addWidget(files_, 1, 1);
  grid->addWidget(recent_, 2, 0, 1, 2);
  grid->addWidget(ok_, 3, 0);
  grid->addWidget(cancel_, 3, 1);
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    logic_.Folder = from_qtext(model_->filePath(i));
    logic_.refresh();
    fill();
  });
  // Each edit of the pattern lists the files again. The starting text was given to the constructor
  // before this connection, so it causes no extra refresh.
  connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.Pattern = from_qtext(t);
    logic_.refresh();
    fill();
  });
  connect(files_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* i) { logic_.clickFile(from_qtext(i->text())); });
  // A double click chooses the file and confirms it in one step. If ok() refuses, the dialog stays
  // open with that file still chosen.
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
    logic_.clickFile(from_qtext(i->text()));
    if (logic_.ok()) accept();
  });
  connect(recent_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* i) { logic_.clickRecent(from_qtext(i->text())); });
  connect(recent_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
    logic_.clickRecent(from_qtext(i->text()));
    std::error_code ec;
    // A recent entry may name a file that has since been removed, so its existence is tested
    // before ok() is called. The error_code overload reports a failed lookup as false instead of
    // throwing, and the dialog then stays open.
    if (std::filesystem::exists(logic_.Chosen, ec) && logic_.ok()) accept();
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (logic_.ok()) accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  fill();
}

void LoadLinPickerWidget::fill() {
  files_->clear();
  for (const auto& f : logic_.Files) files_->addItem(to_qtext(f));
  recent_->clear();
  for (const auto& f : logic_.Recent) recent_->addItem(to_qtext(f));
}

// --- frmAutoLoadDis ----------------------------------------------------------------------------------------------

AutoLoadDisWidget::AutoLoadDisWidget(AutoLoadDispersion& logic, SpectrumRecord& record, QWidget* parent)
    : QWidget(parent), logic_(logic), record_(record), canvas_(640, 360, {0, 0, 0}) {
  // The window works with digits, arrows and letters, so it must be able to take the keyboard
  // focus by click or by Tab.
  setFocusPolicy(Qt::StrongFocus);
  // The menus: FULL shows the whole order again, FREE waits for two clicks that give the range; Info has no
  // command; Close is hidden while the matching runs.
  bar_ = new QMenuBar(this);
  auto add = [this](const char* name, const char* text, std::function<void()> run) {
    QAction* a = bar_->addAction(text);
    a->setObjectName(name);
    if (run) {
      // Every command is followed by a redraw, and the window closes if the command made the logic
      // clear WindowShown. An entry with an empty function gets no connection and does nothing.
      connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        refresh();
        if (!logic_.WindowShown) close();
      });
    }
    return a;
  };
  full_ = add("mnuFULL", "&FULL", [this] { logic_.fullMenu(); });
  free_ = add("mnuFREE", "F&REE", [this] { logic_.freeMenu(); });
  add("mnuInfo", "&Info", {});
  close_ = add("mnuClose", "&Close", [this] { close(); });
  resize(640, 360 + bar_->sizeHint().height());
  refresh();
}

// The plot fills the widget below the menu bar. Painting and click scaling both use this
// rectangle, so they agree after a resize.
QRect AutoLoadDisWidget::plot_area() const { return rect().adjusted(0, bar_->sizeHint().height(), 0, 0); }

void AutoLoadDisWidget::resizeEvent(QResizeEvent* e) {
  // No layout manages the menu bar, so its width has to follow the window here.
  bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  QWidget::resizeEvent(e);
}

void AutoLoadDisWidget::refresh() {
  setWindowTitle(to_qtext(logic_.Caption));
  full_->setVisible(logic_.FullFreeVisible);
  free_->setVisible(logic_.FullFreeVisible);
  close_->setVisible(logic_.CloseVisible);
  // The match is drawn into the canvas here, and paintEvent() only copies that image. A change in
  // the logic therefore stays invisible until refresh() runs.
  DrawAutoLoadMatch(logic_, record_, canvas_);
  update();
}

void AutoLoadDisWidget::keyPressEvent(QKeyEvent* e) {
  // Combinations with Shift, Ctrl or Alt stop here and reach neither the logic nor the base class.
  if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
  const int k = e->key();
  // Qt numbers the digit keys consecutively, so subtracting Key_0 gives the digit: Key_7 yields 7.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) logic_.digitKey(k - Qt::Key_0);
  else if (k == Qt::Key_Left) logic_.arrowKey(-1);
  else if (k == Qt::Key_Right) logic_.arrowKey(+1);
  else if (k == Qt::Key_A) logic_.searchKey();
  else if (k == Qt::Key_Escape) logic_.escapeKey();
  else return QWidget::keyPressEvent(e);
  refresh();
  if (!logic_.WindowShown) close();
}

void AutoLoadDisWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The canvas keeps its 640 pixels while the plot is stretched to the window, so a click has to
  // be scaled back. With a plot 1280 wide the factor is 0.5, and a click at 400 means canvas pixel
  // 200. The lower limit of 1 prevents a division by zero.
  const double sx = static_cast<double>(canvas_.width()) / std::max(1, plot_area().width());
  logic_.leftClick(canvas_.from_px_x(e->position().x() * sx));
  refresh();
}

void AutoLoadDisWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(plot_area(), canvas_.image());
}

void AutoLoadDisWidget::closeEvent(QCloseEvent* e) {
  // While the logic still counts the window as shown, closeMenu() decides, and false keeps the
  // window open. Once WindowShown is cleared, the close() calls in the handlers above pass without
  // asking again.
  if (logic_.WindowShown && !logic_.closeMenu()) {
    e->ignore();
    return;
  }
  e->accept();
}

// --- frmContInfo -------------------------------------------------------------------------------------------------

ContInfoWidget::ContInfoWidget(const ContInfo& info, int32_t& chosen, QWidget* parent)
    : QDialog(parent), info_(info) {
  setWindowTitle("Continuum Info...");
  auto* grid = new QGridLayout(this);
  grid->setSpacing(0);
  for (std::size_t i = 0; i < info.counts.size(); ++i) {
    // Orders count from 1 and the counts from 0. Ten buttons fill a row, so order 11 sits in row
    // 1, column 0.
    const auto k = static_cast<int16_t>(i + 1);
    auto* b = new QPushButton(QString::number(k));
    // Orders without marks look like the dark workspace.
    if (info.counts[i] <= 0) b->setStyleSheet("background-color: #808080");
    b->installEventFilter(this);
    grid->addWidget(b, static_cast<int>(i / 10), static_cast<int>(i % 10));
    buttons_.push_back(b);
    // The choice is written straight into the caller's variable, which must live as long as the
    // dialog. Closing the dialog without a click on a button leaves it unchanged.
    connect(b, &QPushButton::clicked, this, [this, k, &chosen] {
      chosen = k;
      accept();
    });
  }
}

bool ContInfoWidget::eventFilter(QObject* watched, QEvent* event) {
  // The buttons send their events here through the installed filter, so entering one shows its
  // order's caption. The title is not reset when the mouse leaves.
  if (event->type() == QEvent::Enter) {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i] == watched) setWindowTitle(to_qtext(info_.caption(static_cast<int16_t>(i + 1))));
  }
  return QDialog::eventFilter(watched, event);
}

// --- frmAlienContTune --------------------------------------------------------------------------------------------

AlienContTuneFrame::AlienContTuneFrame(std::function<void()> done, QWidget* parent,
                                       std::function<void(bool rotate)> rotate_changed)
    : QWidget(parent) {
  mult_ = new QRadioButton("mult");
  mult_->setObjectName("optMult");
  rot_ = new QRadioButton("rot");
  rot_->setObjectName("optRot");
  mult_->setChecked(true);
  ok_ = new QPushButton("ok");
  ok_->setObjectName("cmdACT_OK");
  // toggled fires when "rot" is switched on and also when choosing "mult" switches it off, so this
  // one connection reports both changes.
  if (rotate_changed) connect(rot_, &QRadioButton::toggled, this, std::move(rotate_changed));
  auto* row = new QHBoxLayout(this);
  row->addWidget(mult_);
  row->addWidget(rot_);
  row->addWidget(ok_);
  // The frame does not close itself; what happens after "ok" is left to the callback, which may be
  // empty.
  connect(ok_, &QPushButton::clicked, this, [done = std::move(done)] {
    if (done) done();
  });
}

bool AlienContTuneFrame::rotate() const { return rot_->isChecked(); }

}  // namespace telk::specbench
