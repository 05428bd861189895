/*
 * Shows the peak fitting logic as a modal dialog of menus, a table, a resolution row, a plot and a
 * status bar. User actions become calls on the logic, and sync() then reads its state back into
 * the widgets and redraws the plot, so the dialog itself holds little more than the canvas. Plain
 * mouse moves are the exception: they refresh only the status texts, and redraw the plot only
 * while the left button is held. The plot view draws nothing of its own; it shows the shared
 * canvas and passes the mouse on through a callback. JoinPeakFitKey ties this to the spectrum
 * windows: it fills the handover, builds logic and dialog on the stack, then shows, loads and runs
 * them in that order.
 */
#include "specbench/lines/widgets/peak_fit_window_widget.hpp"

#include <QActionGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/gui/widgets/qt_clipboard.hpp"
#include "specbench/window/spectrum_input.hpp"

namespace telk::specbench {
namespace {

// Column widths of a new grid, in twips (15 twips to a screen pixel).
constexpr int kColumnTwips[16] = {500, 1200, 1100, 600, 1500, 1100, 600, 1200, 1100, 600, 1200, 1100, 600, 1200,
                                  2200, 2000};

// Kinds of mouse report passed to plot_mouse(). A negative kind is no mouse event but a request to
// redraw, sent after a resize.
constexpr int kPress = 0, kMove = 1, kRelease = 2;

// Packs the buttons into bits that can be tested one by one: left and right held together give 1 +
// 2 = 3, and the middle button alone gives 4.
int Buttons(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

}  // namespace

// The plot: shows the canvas the logic draws and reports the mouse in the plot's coordinates.
class PeakFitPlotView : public QWidget {
 public:
  PeakFitPlotView(platform::Canvas& canvas, std::function<void(int, int, double, double, const QPoint&)> mouse,
                  QWidget* parent)
      : QWidget(parent), canvas_(canvas), mouse_(std::move(mouse)) {
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt reports moves only while a button is down, and the cursor readout would
    // stand still.
    setMouseTracking(true);
    setMinimumSize(300, 150);
  }
  // Brings the canvas to the view's size and tells whether it had to change. With a 600 x 300
  // canvas and a 900 x 400 view the first call resizes and returns true, the next returns false.
  // The image is painted unscaled, so the two sizes must agree.
  bool fit() {
    if (canvas_.width() == width() && canvas_.height() == height()) return false;
    canvas_.resize(width(), height());
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, canvas_.image());
  }
  void resizeEvent(QResizeEvent*) override {
    // The redraw request ends in sync(), which calls fit() again; by then the sizes agree, so this
    // does not loop.
    if (fit()) emit_redraw();
  }
  void mousePressEvent(QMouseEvent* e) override { forward(kPress, Buttons(e->buttons()), e); }
  void mouseMoveEvent(QMouseEvent* e) override { forward(kMove, Buttons(e->buttons()), e); }
  // On a release buttons() no longer contains the button just let go, so button() is used here;
  // press and move report the buttons still held.
  void mouseReleaseEvent(QMouseEvent* e) override { forward(kRelease, Buttons(e->button()), e); }

 private:
  void forward(int kind, int buttons, QMouseEvent* e) {
    // The position is converted from pixels by the canvas, which holds the scale of the last
    // drawing; the global point stays in screen pixels because the popup menu is placed by it.
    mouse_(kind, buttons, canvas_.from_px_x(e->position().x()), canvas_.from_px_y(e->position().y()),
           e->globalPosition().toPoint());
  }
  void emit_redraw() { mouse_(-1, 0, 0, 0, {}); }

  platform::Canvas& canvas_;
  std::function<void(int, int, double, double, const QPoint&)> mouse_;
};

PeakFitWindowWidget::PeakFitWindowWidget(PeakFitWindow& logic, QWidget* owner)
    : QDialog(owner), logic_(logic), canvas_(600, 300) {
  setObjectName("formDeblending");
  // The dialog is shown before exec() is called, so it has to be modal from that first show.
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  // Adds an action to `menu`, or straight to the bar `top` when `menu` is null, and runs sync()
  // after its work. Quit is made without it, as a closing dialog needs no refresh.
  auto item = [this](QMenu* menu, QMenuBar* top, const char* name, const char* caption, std::function<void()> f) {
    QAction* a = menu ? menu->addAction(caption) : top->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, f] {
      f();
      sync();
    });
    return a;
  };
  QMenu* function = bar->addMenu("Function");
  function->setObjectName("menuFunction");
  auto* models = new QActionGroup(this);
  const std::pair<const char*, const char*> words[] = {{"menuFunctionGaussian", "Gaussian"},
                                                       {"menuFunctionGaussianParabola", "Gauss+Parabola"},
                                                       {"menuFunctionLorentzian", "Lorentzian"},
                                                       {"menuFunctionVoigt", "Voigt"},
                                                       {"menuFunctionColDens", "Column Density"}};
  const char* model_words[] = {"GAUSS", "GAUSS_PARABOLA", "LORENTZ", "VOIGT", "COLDENS"};
  for (int k = 0; k < 5; ++k) {
    // The pointer is captured by value and refers to a string literal, so it stays valid after
    // this local array is gone.
    const char* word = model_words[k];
    QAction* a = item(function, nullptr, words[k].first, words[k].second, [this, word] { choose(word); });
    a->setCheckable(true);
    // The group is exclusive: checking one model clears the mark of the one before.
    models->addAction(a);
  }
  item(nullptr, bar, "menuFit", "Fit", [this] { logic_.fit(false); });
  item(nullptr, bar, "menuRemoveAllPeaks", "Clear_All", [this] { logic_.clear_all(); });
  QAction* quit = bar->addAction("Quit");
  quit->setObjectName("menuQuit");
  connect(quit, &QAction::triggered, this, [this] { accept(); });
  QMenu* ident = bar->addMenu("Additional");
  ident->setObjectName("menuIdent");
  QAction* unconvolved = item(ident, nullptr, "menuShowUnconvolvedCurve", "Show unconvolved curve",
                              [this] { logic_.show_unconvolved = !logic_.show_unconvolved; });
  unconvolved->setCheckable(true);
  // The resolution can change while the dialog is open, so the item's state is decided each time
  // the menu opens; a resolution of 0 greys it.
  connect(ident, &QMenu::aboutToShow, this, [this, unconvolved] {
    unconvolved->setEnabled(logic_.handover().resolution > 0.0f);
  });
  item(ident, nullptr, "menuLoadLIN", "Load *.LIN", [this] { logic_.load_line_list(); });
  item(ident, nullptr, "menuCreatePeaksFromLIN", "Create Peaks using LIN", [] {});
  QAction* show_lin = item(ident, nullptr, "MenuShowLIN", "Show Identification",
                           [this] { logic_.show_identification = !logic_.show_identification; });
  show_lin->setCheckable(true);

  grid_ = new QTableWidget(this);
  grid_->setObjectName("MSFlexGrid1");
  grid_->setColumnCount(16);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  grid_->setFixedHeight(1900 / 15);
  // Integer division turns twips into pixels: 1200 gives 80 and 1100 gives 73. These are starting
  // widths, which sync() may enlarge.
  for (int c = 0; c < 16; ++c) grid_->setColumnWidth(c, kColumnTwips[c] / 15);
  grid_->installEventFilter(this);
  layout->addWidget(grid_);
  connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) {
    // The logic counts the heading as row 0, so table row 0 is its row 1. Clicks on the heading
    // arrive through the header's own signal below and are passed as row 0.
    logic_.click_cell(r + 1, c);
    sync();
  });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
    logic_.click_cell(0, c);
    sync();
  });

  auto* frame = new QHBoxLayout;
  label1_ = new QLabel("Resolution (km/s)", this);
  label1_->setObjectName("Label1");
  text1_ = new QLineEdit(this);
  text1_->setObjectName("Text1");
  text1_->setReadOnly(true);
  // The field is read-only; a click on it is caught in eventFilter(), which has the logic edit the
  // value.
  text1_->installEventFilter(this);
  auto* label2 = new QLabel("VIrtulal pixels", this);
  label2->setObjectName("Label2");
  text2_ = new QLineEdit("0", this);
  text2_->setObjectName("Text2");
  auto button = [this, frame](const char* name, const char* caption, std::function<void()> f) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, f] {
      f();
      sync();
    });
    return b;
  };
  // The typed text reaches the logic only through this button. sync() does not write the field, so
  // an unapplied entry survives other actions.
  QPushButton* apply = button("Command1", "apply", [this] { logic_.apply_virtual_pixels(text2_->text().toStdString()); });
  // Qt takes a single & as the mark of a shortcut letter; the doubled one shows as one &.
  QPushButton* ew = button("Command2", "EW&&c.d.->mem", [this] { logic_.ew_to_clipboard(false); });
  QPushButton* bew = button("Command3", "b && EW && c.d. -> mem", [this] { logic_.ew_to_clipboard(true); });
  for (QWidget* w : {static_cast<QWidget*>(label1_), static_cast<QWidget*>(text1_), static_cast<QWidget*>(label2),
                     static_cast<QWidget*>(text2_), static_cast<QWidget*>(apply), static_cast<QWidget*>(ew),
                     static_cast<QWidget*>(bew)})
    frame->addWidget(w);
  frame->addStretch(1);
  layout->addLayout(frame);

  plot_ = new PeakFitPlotView(
      canvas_, [this](int kind, int buttons, double x, double y, const QPoint& g) { plot_mouse(kind, buttons, x, y, g); },
      this);
  layout->addWidget(plot_, 1);
  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar1");
  panel1_ = new QLabel(this);
  panel1_->setObjectName("Panel1");
  panel2_ = new QLabel(this);
  panel2_->setObjectName("Panel2");
  // The fit's result and its hint need most of the width; the cursor readout keeps the room of a long reading, so
  // that the result does not shift while the mouse moves.
  panel2_->setMinimumWidth(panel2_->fontMetrics().horizontalAdvance("-0000.00000000000 : -0.00000000000000 tau=0.000"));
  status->addWidget(panel1_, 1);
  status->addWidget(panel2_, 0);
  layout->addWidget(status);
  resize(1000, 700);
}

QAction* PeakFitWindowWidget::action(const char* name) const { return findChild<QAction*>(name); }

// Must run before the user works with the dialog. The logic loads first, since the marks and texts
// set afterwards are read from it.
void PeakFitWindowWidget::load() {
  logic_.load();
  // setChecked() does not emit triggered, so these two calls only set the marks: no model is
  // chosen and no flag is flipped.
  action("menuFunctionGaussian")->setChecked(true);
  action("MenuShowLIN")->setChecked(logic_.show_identification);
  text2_->setText(QString::fromStdString(logic_.virtual_pixels_text()));
  sync();
}

void PeakFitWindowWidget::choose(const char* word) { logic_.choose_model(word); }

// Rereads the whole visible state from the logic. A resize can bring it here before load() has
// run, so the logic's grid must have its heading row from the start: g[0] is read unconditionally.
void PeakFitWindowWidget::sync() {
  setWindowTitle(QString::fromStdString(logic_.caption()));
  const std::vector<PeakGridRow>& g = logic_.grid();
  // The heading row is shown by the table's header, so three rows in the logic make two in the
  // table.
  grid_->setRowCount(static_cast<int>(g.size()) - 1);
  for (int c = 0; c < 16; ++c) {
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(g[0][static_cast<std::size_t>(c)])));
    for (std::size_t r = 1; r < g.size(); ++r)
      grid_->setItem(static_cast<int>(r) - 1, c,
                     new QTableWidgetItem(QString::fromStdString(g[r][static_cast<std::size_t>(c)])));
    // Columns widen to their texts (one character more) and never shrink.
    int wanted = 0;
    // Each text is measured as a run of zeros. If a zero is 8 pixels wide, a text of 10 bytes asks
    // for 11 x 8 = 88, which widens a column of 80 but leaves one of 100. Headings are not
    // measured.
    for (std::size_t r = 1; r < g.size(); ++r)
      wanted = std::max(wanted, grid_->fontMetrics().horizontalAdvance(
                                    QString(static_cast<int>(g[r][static_cast<std::size_t>(c)].size()) + 1, '0')));
    if (wanted > grid_->columnWidth(c)) grid_->setColumnWidth(c, wanted);
  }
  text1_->setText(QString::fromStdString(logic_.resolution_text()));
  for (QWidget* w : {static_cast<QWidget*>(text1_), static_cast<QWidget*>(label1_)})
    w->setEnabled(logic_.resolution_enabled());
  show_status();
  // The canvas takes the view's size before the logic draws on it; update() then only schedules
  // the painting.
  plot_->fit();
  logic_.draw(canvas_, height());
  plot_->update();
}

void PeakFitWindowWidget::show_status() {
  panel1_->setText(QString::fromStdString(logic_.status1()));
  panel1_->setToolTip(panel1_->text());  // whole, where a narrow window cuts the panel
  panel2_->setText(QString::fromStdString(logic_.status2()));
}

// Built anew for each right click, so that check marks and greyed items show the logic's state at
// that moment; Qt deletes the menu once it is closed.
void PeakFitWindowWidget::show_popup(const QPoint& global) {
  auto* popup = new QMenu(this);
  popup->setObjectName("mnuPopup");
  popup->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [this, popup](const char* name, const char* caption, std::function<void()> f) {
    QAction* a = popup->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, f] {
      f();
      sync();
    });
    return a;
  };
  QAction* residual = add("menuShowResidual", "Show Residual", [this] { logic_.show_residual = !logic_.show_residual; });
  residual->setCheckable(true);
  residual->setChecked(logic_.show_residual);
  add("menuResidualIsSpectrum", "Residual->Spectrum", [this] { logic_.residual_to_spectrum(); })
      ->setEnabled(logic_.residual_to_spectrum_enabled());
  add("menuPopupFit", "Fit", [this] { logic_.fit(true); });
  add("menuPopupSaveTable", "Save curves in a table", [this] { logic_.save_curves_table(); });
  add("menuPopupSavePeaksInfoClipboard", "Peaks info -> clipboard", [this] { logic_.peaks_info_to_clipboard(); });
  add("menuPopupCopyPeaks", "Copy Peaks", [this] { logic_.copy_peaks(); });
  add("menuPopupPastePeaks", "Paste Peaks", [this] { logic_.paste_peaks(); });
  add("menuPopupSetLambda0", "Set L0 value", [this] { logic_.set_l0(); })->setEnabled(logic_.set_l0_enabled());
  add("menuPopoupSetF", "Set oscillator strength", [this] { logic_.set_oscillator_strength(); })
      ->setEnabled(logic_.oscillator_strength_enabled());
  add("menuPopupDelPeak", "Delete Peak", [this] { logic_.delete_peak_near_cursor(); });
  // Returns at once; the chosen item runs later from the event loop, followed by its own sync().
  popup->popup(global);
}

void PeakFitWindowWidget::plot_mouse(int kind, int buttons, double x, double y, const QPoint& global) {
  if (kind < 0) {
    sync();
    return;
  }
  if (kind == kPress) {
    if (buttons & 2) {
      // Passes the click's position to the logic before the menu opens, so items that work near
      // the cursor use this point. Buttons are given as 0, so it counts as a plain move and not a
      // drag.
      logic_.mouse_move(0, x, y);
      show_popup(global);
    }
    return;
  }
  if (kind == kMove) {
    logic_.mouse_move(buttons, x, y);
    show_status();
    // Only a drag with the left button changes the picture at once; the full sync(), which refills
    // the table, waits for the release.
    if (buttons & 1) {
      logic_.draw(canvas_, height());
      plot_->update();
    }
    return;
  }
  // Only a release is left here, and `buttons` is the button let go, so releasing the right one
  // does nothing.
  if (buttons & 1) {
    logic_.mouse_up(x, y);
    sync();
  }
}

bool PeakFitWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(event);
    // A held key sends repeated releases; skipping them makes one press act once.
    if (!k->isAutoRepeat()) {
      // Qt's key codes are translated to those the logic expects, 0x2E for Delete and 'D' for D;
      // other keys give 0 and are ignored.
      const int key = k->key() == Qt::Key_Delete ? 0x2E : k->key() == Qt::Key_D ? 'D' : 0;
      if (key != 0) {
        logic_.key_up_cell(grid_->currentRow() + 1, grid_->currentColumn(), key);
        sync();
      }
    }
  }
  if (watched == text1_ && event->type() == QEvent::MouseButtonPress && text1_->isEnabled()) {
    logic_.edit_resolution();
    sync();
    // The press is consumed, so the line edit does not also handle it. The key releases above are
    // passed on to the table.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Installs the handler that opens the dialog. `target` is asked at every request, so the handler
// works with the shared state, services and owner current at that time.
void JoinPeakFitKey(SpectrumActions& actions, std::function<PeakFitKeyTarget()> target) {
  actions.deblending = [target](const DeblendingRequest& request) {
    PeakFitKeyTarget t = target();
    // Without the shared state, the records or the dialogs the request is dropped and the handover
    // stays untouched.
    if (t.shared == nullptr || t.services.records == nullptr || t.services.dialogs == nullptr) return;
    PeakFitHandover& h = t.shared->handover;
    h.slot = request.slot;
    h.caller_mode = request.calling_mode;
    // On a scale that is not velocity the laboratory wavelength is not taken, and l0 keeps the
    // value it had.
    if (h.velocity_scale()) h.l0 = request.lab_wavelength;
    h.signal_to_noise = request.signal_to_noise;
    h.first_pixel = request.first_pixel;
    h.last_pixel = request.last_pixel;
    h.velocity_correction = request.velocity_correction;
    h.whole_rv_shift_applied = t.whole_rv_shift_applied;
    h.velocity_correction_kind = t.velocity_correction_kind;
    if (t.services.program_virtual_pix) h.virtual_pixels = *t.services.program_virtual_pix;
    platform::QtClipboard clipboard;
    // A local clipboard stands in when the services bring none. It is declared before the logic
    // and the widget, so it outlives both.
    if (t.services.clipboard == nullptr) t.services.clipboard = &clipboard;
    PeakFitWindow logic(*t.shared, t.services);
    PeakFitWindowWidget widget(logic, t.owner);
    // Shown first, so that load() can draw at the real plot size; exec() then blocks until the
    // dialog closes, which keeps the local objects alive as long as they are used.
    widget.showMaximized();
    widget.load();
    widget.exec();
  };
}

}  // namespace telk::specbench
