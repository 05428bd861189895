/*
 * Shows a dispersion fit as a text report above two plots that are drawn once, in the constructor,
 * into canvases owned by the window. Each plot widget paints its canvas and sends mouse positions
 * back to the window, which converts them to plot coordinates for the caption. The host function
 * wraps this in a modal call.
 */
#include "specbench/processing/widgets/dispersion_graph_window.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace telk::specbench {

// One plot: shows its canvas and reports mouse moves in the canvas's pixels.
class DispersionGraphPicture : public QWidget {
 public:
  DispersionGraphPicture(DispersionGraphWindow* owner, const platform::Canvas& canvas, int number)
      : QWidget(owner), owner_(owner), canvas_(canvas), number_(number) {
    setObjectName(number == 1 ? "Picture1" : "Picture2");
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // The widget has exactly the size of its canvas, so a mouse position can be used as a canvas
    // pixel without scaling.
    setFixedSize(canvas.width(), canvas.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, canvas_.image());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    owner_->mouse_moved(number_, static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
  }

 private:
  DispersionGraphWindow* owner_;
  const platform::Canvas& canvas_;
  int number_;
};

DispersionGraphWindow::DispersionGraphWindow(const DispersionGraph& graph, QWidget* parent)
    : QDialog(parent), upper_(560, 220, {0, 0, 0}), lower_(560, 160, {0, 0, 0}) {
  setObjectName("frmLSQgraph");
  setWindowTitle("Dispersion curve approach");
  DrawDispersionDeparturePlot(upper_, graph);
  DrawDispersionResidualPlot(lower_, graph);
  auto* layout = new QVBoxLayout(this);
  report_ = new QTextEdit(this);
  report_->setObjectName("Text1");
  report_->setReadOnly(true);
  report_->setFontFamily("DejaVu Sans Mono");
  // The report's lines end in CR LF; the box shows them as lines.
  QString text = QString::fromStdString(graph.report);
  text.replace("\r\n", "\n");
  report_->setPlainText(text);
  layout->addWidget(report_);
  layout->addWidget(new DispersionGraphPicture(this, upper_, 1));
  layout->addWidget(new DispersionGraphPicture(this, lower_, 2));
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Command1");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok);
}

DispersionGraphWindow::~DispersionGraphWindow() = default;

void DispersionGraphWindow::mouse_moved(int picture, int x_px, int y_px) {
  // Any number other than 1 selects the lower plot. Each canvas converts with its own scale.
  const platform::Canvas& c = picture == 1 ? upper_ : lower_;
  setWindowTitle(QString::fromStdString(DispersionGraphCaption(c.from_px_x(x_px), c.from_px_y(y_px))));
}

DispersionGraphHost DispersionGraphWindowHost(QWidget* parent, std::function<void(bool busy)> set_busy) {
  DispersionGraphHost host;
  // The lambda keeps the bare parent pointer, so the parent must outlive the host. exec() blocks
  // until the dialog closes, so the graph reference is needed only for the duration of the call.
  host.show = [parent](const DispersionGraph& graph) {
    DispersionGraphWindow window(graph, parent);
    window.exec();
  };
  host.set_busy = std::move(set_busy);
  return host;
}

}  // namespace telk::specbench
