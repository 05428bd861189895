/*
 * A modal dialog that edits the settings of one SavGolWindow, previews the filtered curve and
 * applies it; all calculation stays in that logic object. The boxes and the logic's texts are two
 * copies of the same settings: push fills the boxes, and pull must run before a preview, a cut or
 * an apply so the logic sees what was typed. The picture keeps no data of its own and reads the
 * curves and plot limits from the logic at each paint, so a change becomes visible only after an
 * update. With the bad-pixel flag the same dialog runs the cut of noisy edges instead.
 */
#include "specbench/processing/widgets/savgol_window.hpp"

#include <cmath>

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/number_text.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/common_window/plot_utilities.hpp"

namespace telk::specbench {

// The picture: user scale from (first - mx, max + my) at the top left to (last + mx, min - my).
class SavGolPicture : public QWidget {
 public:
  SavGolPicture(SavGolWidget* owner, SavGolWindow& logic) : QWidget(owner), owner_(owner), logic_(logic) {
    setObjectName("Picture1");
    setMinimumSize(400, 250);
  }
  // Inverse of the X mapping in paintEvent. With pixels 1 to 200 the scale runs from -18.9 to
  // 219.9, so the middle of a 400 wide picture gives 100.5. The lower limit of 1 keeps a picture
  // of no width from dividing by zero.
  double user_x(double px) const {
    const auto [x0, x1] = xs();
    return x0 + (x1 - x0) * px / std::max(1, width());
  }
  // Screen rows grow downward, so row 0 is the top of the scale and the value falls as py rises.
  double user_y(double py) const {
    const auto [y0, y1] = ys();
    return y1 - (y1 - y0) * py / std::max(1, height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int a = logic_.plot_first, b = logic_.plot_last;
    // An empty pixel range would make the X scale divide by zero, so the picture stays white.
    if (a >= b) return;
    auto X = [this](double x) {
      const auto [x0, x1] = xs();
      return (x - x0) / (x1 - x0) * width();
    };
    auto Y = [this](double y) {
      const auto [y0, y1] = ys();
      return (y1 - y) / (y1 - y0) * height();
    };
    p.setPen(Qt::black);
    // The title is centred in the margin above the box; that margin is a tenth of the flux range
    // out of 1.2 ranges, a twelfth of the height.
    p.drawText(QRectF(0, 0, width(), Y(logic_.y_max)), Qt::AlignCenter, QString::fromStdString(logic_.title()));
    p.drawRect(QRectF(QPointF(X(a), Y(logic_.y_max)), QPointF(X(b), Y(logic_.y_min))));
    // Pixels count from 1 and the vector from 0, so pixel i is v[i - 1]. The last segment reads
    // v[b - 1], so both curves need at least plot_last values.
    auto curve = [&](const std::vector<float>& v, QColor c) {
      p.setPen(c);
      for (int i = a; i < b; ++i) p.drawLine(QPointF(X(i), Y(v[i - 1])), QPointF(X(i + 1), Y(v[i])));
    };
    curve(logic_.unsmoothed(), Qt::black);
    const platform::Rgb red = platform::kStandardPalette[12];
    // Drawn after the unsmoothed curve so that it lies on top where the two coincide.
    curve(logic_.smoothed(), QColor(red.r, red.g, red.b));
    p.setPen(Qt::black);
    // A tick is 1/70 of the flux range, drawn upward from the lower edge of the box.
    const double tick = (logic_.y_max - logic_.y_min) / 70.0;
    for (double t : AxisTicks(a, b)) {
      p.drawLine(QPointF(X(t), Y(logic_.y_min)), QPointF(X(t), Y(logic_.y_min + tick)));
      p.drawText(QPointF(X(t), Y(logic_.y_min) + 12), QString::fromStdString(AxisTickText(t)));
    }
    for (double t : AxisTicks(logic_.y_min, logic_.y_max))
      p.drawText(QPointF(X(b) + 2, Y(t)), QString::fromStdString(AxisTickText(t)));
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    menu.setObjectName("mnuPopup");
    QAction* full = menu.addAction("Full");
    QAction* free = menu.addAction("Free");
    // The menu blocks until it closes and returns null when dismissed; then neither action matches
    // and the picture is only repainted.
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen == full) logic_.full();
    if (chosen == free) logic_.arm_zoom();
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Other buttons stop at the first test and never reach the logic. The logic gets the position
    // in user scale and tells by its result whether a repaint is needed.
    if (e->button() == Qt::LeftButton && logic_.zoom_click(user_x(e->position().x()), user_y(e->position().y())))
      update();
  }

 private:
  // A tenth of the range is added on each side; dividing by 10.0 keeps the fraction that integer
  // division would drop.
  std::pair<double, double> xs() const {
    const double m = (logic_.plot_last - logic_.plot_first) / 10.0;
    return {logic_.plot_first - m, logic_.plot_last + m};
  }
  std::pair<double, double> ys() const {
    const double m = (logic_.y_max - logic_.y_min) / 10.0;
    return {logic_.y_min - m, logic_.y_max + m};
  }
  SavGolWidget* owner_;
  SavGolWindow& logic_;
};

// All filter widgets are built in both modes and merely hidden for the cut, so pull and push can
// use the six filter boxes without a test.
SavGolWidget::SavGolWidget(SavGolWindow& logic, QWidget* parent, bool cut_bad_pixels)
    : QDialog(parent), logic_(logic), cut_bad_pixels_(cut_bad_pixels) {
  setObjectName("formSavGol");
  setWindowTitle("Smoothing Filters");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  QMenu* function = bar->addMenu("Function");
  function->setObjectName("menuFunction");
  // An action group is exclusive by default, so checking one filter unchecks the others.
  auto* group = new QActionGroup(this);
  const char* names[] = {"Savitzky-Golay", "Median", "Gaussian convolution", "Fourier"};
  for (int k = 0; k < 4; ++k) {
    functions_[k] = function->addAction(names[k]);
    functions_[k]->setObjectName(QString("menuFuncTosm%1").arg(k + 1));
    functions_[k]->setCheckable(true);
    group->addAction(functions_[k]);
    connect(functions_[k], &QAction::triggered, this, [this, k] {
      // The filter values follow the menu order starting at 1; show_frame subtracts the 1 again.
      logic_.choose(static_cast<SmoothingFilter>(k + 1));
      show_frame();
    });
  }
  auto frame = [this](int k, const char* name) {
    frames_[k] = new QFrame(this);
    frames_[k]->setObjectName(QString("Frame%1").arg(k + 1));
    frames_[k]->setToolTip(name);
    return new QFormLayout(frames_[k]);
  };
  auto box = [this](QFormLayout* f, const char* name, const char* label) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // The row moves the box from the dialog into the frame that carries the layout, so hiding a
    // frame hides its boxes too.
    f->addRow(label, e);
    return e;
  };
  QFormLayout* f1 = frame(0, "Savitzky-Golay");
  nl_ = box(f1, "TextNL", "Leftward points");
  nr_ = box(f1, "TextNR", "Rightward points");
  m_ = box(f1, "TextM", "Order of the smoothing polinomial ((up to 12)");
  median_ = box(frame(1, "Median Filter "), "TextMedianW", "Filtering Window (>2)");
  QFormLayout* f3 = frame(2, "Gaussian convolution");
  gauss_ = box(f3, "TextGausR", "FWHM of gauss profile (A). Enter negative number as FWHM in pixels");
  auto* two = new QPushButton("2 pixels width", this);
  two->setObjectName("CommandSet2pixWidth");
  f3->addRow(two);
  fourier_ = box(frame(3, "Fourier "), "TextFourierW", "Window width (in pixels)");
  for (QFrame* f : frames_) layout->addWidget(f);
  picture_ = new SavGolPicture(this, logic_);
  layout->addWidget(picture_, 1);
  auto* buttons = new QHBoxLayout;
  preview_ = new QPushButton("Apply", this);
  preview_->setObjectName("CommandApply");
  apply_current_ = new QPushButton("Apply for current order", this);
  apply_current_->setObjectName("OKButton");
  apply_all_ = new QPushButton("Apply for ALL orders", this);
  apply_all_->setObjectName("CommandApplyALL");
  close_ = new QPushButton("Close", this);
  close_->setObjectName("CancelButton");
  for (QPushButton* b : {preview_, apply_current_, apply_all_, close_}) buttons->addWidget(b);
  if (cut_bad_pixels_) {
    // The cut of noisy edges: its four boxes in place of the filters, "Apply" runs it.
    setWindowTitle("Cut noisy edges using Sigma-Clip");
    bar->hide();
    picture_->hide();
    apply_current_->hide();
    apply_all_->hide();
    auto* cut = new QFrame(this);
    cut->setObjectName("FrameSigmaClip");
    auto* f = new QFormLayout(cut);
    sigma_ = box(f, "TextSigmaClip", "Sigma (cut where the noise exceeds sigma times the typical noise)");
    segments_ = box(f, "TextSegments", "Segments per order");
    ord1_ = box(f, "TextOrd1", "From order");
    ord2_ = box(f, "TextOrd2", "To order (empty: the last one)");
    // Takes the place just before the hidden picture, which leaves the buttons added below at the
    // bottom.
    layout->insertWidget(layout->indexOf(picture_), cut);
  }
  layout->addLayout(buttons);
  // Needs every box to exist, the four cut boxes included, so it runs only after both groups are
  // built.
  push();
  show_frame();

  connect(two, &QPushButton::clicked, this, [this] {
    // The logic changes only its texts; push brings the new width into the box.
    logic_.two_pixels_width();
    push();
  });
  connect(preview_, &QPushButton::clicked, this, [this] {
    pull();
    if (cut_bad_pixels_) {
      // Progress goes to the window title. On a false result the dialog stays open with its
      // entries.
      const bool done = logic_.cut_noisy_edges([this](int16_t order, int16_t count) {
        setWindowTitle(QString("Order %1 of %2 done").arg(order).arg(count));
      });
      if (done) accept();
      return;
    }
    logic_.preview();
    picture_->update();
  });
  connect(apply_current_, &QPushButton::clicked, this, [this] { apply(false); });
  connect(apply_all_, &QPushButton::clicked, this, [this] { apply(true); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// Shared by both apply buttons. The dialog closes as accepted only if the logic reports success;
// otherwise it stays open.
void SavGolWidget::apply(bool all_orders) {
  pull();
  const bool done = logic_.apply(all_orders, [this](int16_t order, int16_t count) {
    setWindowTitle(QString("Order %1 of %2 done").arg(order).arg(count));
  });
  if (done) accept();
}

// Brings frames and menu checks in line with the logic's filter: value 3 shows frame index 2. In
// cut mode no filter frame is shown.
void SavGolWidget::show_frame() {
  const int chosen = static_cast<int>(logic_.filter()) - 1;
  for (int k = 0; k < 4; ++k) {
    frames_[k]->setVisible(!cut_bad_pixels_ && k == chosen);
    functions_[k]->setChecked(k == chosen);
  }
  picture_->update();
}

// Texts are copied as typed, without parsing. The cut boxes are null outside cut mode, hence the
// test.
void SavGolWidget::pull() {
  SavGolTexts& t = logic_.texts;
  t.nl = nl_->text().toStdString();
  t.nr = nr_->text().toStdString();
  t.m = m_->text().toStdString();
  t.median = median_->text().toStdString();
  t.gauss = gauss_->text().toStdString();
  t.fourier = fourier_->text().toStdString();
  if (cut_bad_pixels_) {
    t.sigma_clip = sigma_->text().toStdString();
    t.segments = segments_->text().toStdString();
    t.ord1 = ord1_->text().toStdString();
    t.ord2 = ord2_->text().toStdString();
  }
}

// Mirror of pull: a setting added to one has to be added to the other, or box and logic drift
// apart.
void SavGolWidget::push() {
  const SavGolTexts& t = logic_.texts;
  nl_->setText(QString::fromStdString(t.nl));
  nr_->setText(QString::fromStdString(t.nr));
  m_->setText(QString::fromStdString(t.m));
  median_->setText(QString::fromStdString(t.median));
  gauss_->setText(QString::fromStdString(t.gauss));
  fourier_->setText(QString::fromStdString(t.fourier));
  if (cut_bad_pixels_) {
    sigma_->setText(QString::fromStdString(t.sigma_clip));
    segments_->setText(QString::fromStdString(t.segments));
    ord1_->setText(QString::fromStdString(t.ord1));
    ord2_->setText(QString::fromStdString(t.ord2));
  }
}

}  // namespace telk::specbench
