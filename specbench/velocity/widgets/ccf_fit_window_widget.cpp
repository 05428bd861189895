/*
 * Puts a fit dialog on screen as a thin layer over a logic object that does the work. Grid clicks,
 * the fitting and stepping buttons and mouse releases call the logic and then sync(), which
 * refills the controls from its state and lets it redraw both canvases. Mouse moves take a shorter
 * path and change just the three status labels. The constructor does not call sync(), so the
 * controls hold nothing from the logic until load() has run. The dialog owns the canvases and the
 * picture views refer to them.
 */
#include "specbench/velocity/widgets/ccf_fit_window_widget.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/number_text.hpp"

namespace telk::specbench {

// A picture box: shows a canvas stretched to the widget's size and reports the mouse in the canvas's coordinates.
class CcfPictureView : public QWidget {
 public:
  // The canvas is kept by reference and must stay alive while the view can paint or get mouse
  // events. Both callbacks are called without a test, so neither may be empty.
  CcfPictureView(platform::Canvas& canvas, std::function<void(double)> released,
                 std::function<void(double, double)> moved, QWidget* parent)
      : QWidget(parent), canvas_(canvas), released_(std::move(released)), moved_(std::move(moved)) {
    setCursor(Qt::CrossCursor);
    // Without tracking Qt sends move events only while a button is held down, and the readout
    // would not follow a free mouse.
    setMouseTracking(true);
    setMinimumSize(200, 100);
  }
  // Gives the canvas one pixel per widget pixel, because paintEvent() draws it unscaled and the
  // mouse handlers pass widget positions straight to from_px_x(). The picture has to be drawn
  // after this call, as sync() does.
  void fit() {
    if (canvas_.width() != width() || canvas_.height() != height()) canvas_.resize(width(), height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, canvas_.image());
  }
  // A release of any mouse button counts, and only its x is passed on.
  void mouseReleaseEvent(QMouseEvent* e) override { released_(canvas_.from_px_x(e->position().x())); }
  void mouseMoveEvent(QMouseEvent* e) override {
    moved_(canvas_.from_px_x(e->position().x()), canvas_.from_px_y(e->position().y()));
  }

 private:
  platform::Canvas& canvas_;
  std::function<void(double)> released_;
  std::function<void(double, double)> moved_;
};

CcfFitWindowWidget::CcfFitWindowWidget(CcfFitWindow& logic, std::function<void(const std::string&)> set_clipboard,
                                       QWidget* owner)
    : QDialog(owner), logic_(logic), set_clipboard_(std::move(set_clipboard)), canvas1_(400, 300),
      canvas2_(400, 120) {
  // The object names set here are the keys that button() searches by, so a renamed control is no
  // longer found.
  setObjectName("frmCCFfit");
  setWindowTitle("CCF fit");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  grid_ = new QTableWidget(this);
  grid_->setObjectName("MSFlexGrid1");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  left->addWidget(grid_);
  auto* row = new QHBoxLayout;
  prev_ = new QPushButton("<", this);
  next_ = new QPushButton(">", this);
  row->addWidget(prev_);
  row->addWidget(next_);
  left->addLayout(row);
  auto* frame = new QGroupBox("Show", this);
  auto* f = new QVBoxLayout(frame);
  ccf_view_ = new QRadioButton("CCF", frame);
  spectra_view_ = new QRadioButton("normalized spectra", frame);
  // Checked before toggled is connected below, so that this default does not call the logic and
  // sync() during construction.
  ccf_view_->setChecked(true);
  f->addWidget(ccf_view_);
  f->addWidget(spectra_view_);
  left->addWidget(frame);
  fit_ = new QPushButton("Fit Selected", this);
  fit_->setObjectName("CommandFit");
  text2_ = new QLineEdit("2", this);
  x0_ = new QPushButton("+/-x0", this);
  x0_->setObjectName("Command2");
  auto_ = new QPushButton("Auto", this);
  auto_->setObjectName("Command4");
  copy_ = new QPushButton("Copy To Clipboard", this);
  copy_->setObjectName("Command3");
  close_ = new QPushButton("Close", this);
  close_->setObjectName("Command1");
  for (QWidget* w : {static_cast<QWidget*>(fit_), static_cast<QWidget*>(text2_), static_cast<QWidget*>(x0_),
                     static_cast<QWidget*>(auto_), static_cast<QWidget*>(copy_), static_cast<QWidget*>(close_)}) {
    left->addWidget(w);
  }
  layout->addLayout(left);
  auto* right = new QVBoxLayout;
  // The flag tells the pictures apart: true for the upper one on canvas1_, false for the lower one
  // on canvas2_.
  view1_ = new CcfPictureView(canvas1_, [this](double x) { picture_released(true, x); },
                              [this](double x, double y) { picture_moved(true, x, y); }, this);
  view2_ = new CcfPictureView(canvas2_, [this](double x) { picture_released(false, x); },
                              [this](double x, double y) { picture_moved(false, x, y); }, this);
  right->addWidget(view1_, 3);
  right->addWidget(view2_, 1);
  text1_ = new QPlainTextEdit(this);
  text1_->setObjectName("Text1");
  text1_->setReadOnly(true);
  text1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text1_->setFont(QFont(QString::fromStdString(platform::CanvasFontFamily("Courier New")), 8));
  right->addWidget(text1_, 1);
  auto* status = new QHBoxLayout;
  // The loop variable is a reference to the pointer, so each new label is stored in panels_
  // itself.
  for (QLabel*& panel : panels_) {
    panel = new QLabel(this);
    status->addWidget(panel);
  }
  right->addLayout(status);
  layout->addLayout(right, 1);

  // The logic counts the heading as row 0, while the table keeps it outside its rows. A click on
  // table row 0 is therefore row 1 for the logic, and a click on the heading goes in as row 0
  // below.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) {
    logic_.click_grid(r + 1, c);
    sync();
  });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
    logic_.click_grid(0, c);
    sync();
  });
  connect(prev_, &QPushButton::clicked, this, [this] {
    logic_.prev();
    sync();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    logic_.next();
    sync();
  });
  // One connection serves both radio buttons: they exclude each other, so choosing "normalized
  // spectra" unchecks this one and arrives here with `on` false.
  connect(ccf_view_, &QRadioButton::toggled, this, [this](bool on) {
    logic_.set_ccf_view(on);
    sync();
  });
  connect(fit_, &QPushButton::clicked, this, [this] {
    logic_.fit_selected();
    sync();
  });
  connect(x0_, &QPushButton::clicked, this, [this] {
    logic_.plus_minus_x0(text2_->text().toStdString());
    sync();
  });
  connect(auto_, &QPushButton::clicked, this, [this] {
    logic_.auto_fit();
    sync();
  });
  connect(copy_, &QPushButton::clicked, this, [this] {
    setCursor(Qt::WaitCursor);
    // The clipboard function may be empty; the button then copies nothing.
    if (set_clipboard_) set_clipboard_(logic_.clipboard_text());
    unsetCursor();
  });
  connect(close_, &QPushButton::clicked, this, [this] { close(); });
  resize(1000, 650);
}

// Searches by object name, such as "CommandFit", not by caption; an unknown name gives a null
// pointer.
QPushButton* CcfFitWindowWidget::button(const char* name) const { return findChild<QPushButton*>(name); }

// The logic loads first, since both the caption and everything sync() shows are read from it.
void CcfFitWindowWidget::load(int32_t dialog_result_value, int16_t opener_window) {
  logic_.load(dialog_result_value, opener_window);
  setWindowTitle(QString::fromStdString(logic_.caption()));
  sync();
}

void CcfFitWindowWidget::sync() {
  const TextGrid& g = logic_.grid();
  grid_->setVisible(logic_.grid_visible());
  grid_->setColumnCount(g.cols());
  // Row 0 of the logic's grid is the heading: 6 rows give 5 table rows, and 0 rows give 0 instead
  // of -1. A grid with columns must have at least that heading row, as cells[0] is read for each
  // column.
  grid_->setRowCount(std::max(0, g.rows() - 1));
  for (int32_t c = 0; c < g.cols(); ++c) {
    // The table takes ownership of the new items and deletes those they replace, so refilling at
    // every sync() does not pile up memory.
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(g.cells[0][c])));
    // The width list may be shorter than the column count; columns beyond it keep the width they
    // have.
    if (static_cast<std::size_t>(c) < g.col_width_twips.size()) {
      grid_->setColumnWidth(c, g.col_width_twips[static_cast<std::size_t>(c)] / platform::kTwipsPerPixel);
    }
    for (int32_t r = 1; r < g.rows(); ++r)
      grid_->setItem(r - 1, c, new QTableWidgetItem(QString::fromStdString(g.cells[r][c])));
  }
  prev_->setVisible(logic_.prev_next_visible());
  next_->setVisible(logic_.prev_next_visible());
  for (QWidget* w : {static_cast<QWidget*>(text2_), static_cast<QWidget*>(x0_), static_cast<QWidget*>(auto_),
                     static_cast<QWidget*>(copy_)}) {
    w->setVisible(logic_.fit_buttons_visible());
  }
  // The report's lines end in CR LF; the box shows them as lines.
  QString report = QString::fromStdString(logic_.report());
  report.replace("\r\n", "\n");
  text1_->setPlainText(report);
  // The order matters: the canvases get their size, the logic draws at that size, and only then
  // are the views asked to repaint.
  view1_->fit();
  view2_->fit();
  logic_.paint(canvas1_, canvas2_);
  view1_->update();
  view2_->update();
}

// Both pictures treat a release alike, so the flag is unused. The refresh follows at once to show
// whatever the logic made of the position.
void CcfFitWindowWidget::picture_released(bool, double x) {
  logic_.mouse_up(x);
  sync();
}

// Only the labels change here. Calling sync() would rebuild the grid and redraw both pictures at
// every mouse move.
void CcfFitWindowWidget::picture_moved(bool first, double x, double y) {
  const CcfMouseReadout r = logic_.readout(x, y, first);
  panels_[0]->setText(QString::fromStdString(r.x));
  panels_[1]->setText(QString::fromStdString(r.y));
  panels_[2]->setText(QString::fromStdString(r.velocity));
}

// The logic is told before Qt handles the event; the "Close" button comes through here too, since
// it calls close().
void CcfFitWindowWidget::closeEvent(QCloseEvent* e) {
  logic_.close();
  QDialog::closeEvent(e);
}

}  // namespace telk::specbench
