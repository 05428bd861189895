/*
 * Prints one Common window as a picture of fixed size in millimetres, on a printer or into a PDF
 * file, and shows the dialog that asks for its position and size. The page is set up first,
 * because the four boxes are read against the paper's measured width and height. The resulting
 * layout sizes an off-screen canvas, which is drawn and then copied to the page. The dialog takes
 * its starting values from the shared settings and writes the values actually used back there.
 */
#include "specbench/common_window/widgets/classic_print_window.hpp"

#include <cmath>

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/common_print.hpp"
#include "specbench/common_window/widgets/common_print_window.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

namespace {

// Full page mode puts the origin at the corner of the paper and not of the printable area. This
// must run before the paper is measured, because the orientation swaps its sides: A4 measures 210
// by 297 mm upright and 297 by 210 mm in landscape.
void set_up(QPrinter& printer, bool landscape) {
  printer.setResolution(kPrintDpi);
  printer.setFullPage(true);
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

}  // namespace

// Needs a layout already read for this printer's paper, since nothing here checks the picture
// against the page.
bool PrintClassicPicture(QPrinter& printer, CommonWindowRecord& w, const ClassicPrintLayout& l, bool grid, bool labels,
                         platform::Dialogs& dialogs) {
  // At 300 dpi this is about 11.81 pixels per millimetre, so a picture 100 mm wide gets a canvas
  // of 1181 pixels.
  const double px_per_mm = kPrintDpi / 25.4;
  platform::Canvas picture(static_cast<int>(std::lround(l.picture_width_mm * px_per_mm)),
                           static_cast<int>(std::lround(l.picture_height_mm * px_per_mm)));
  const CommonDrawing d = DrawClassicPrintPicture(picture, w, l, grid, labels, dialogs);
  QPainter p;
  if (!p.begin(&printer)) return false;
  if (!d.failed) {
    // The page measures in device pixels at kPrintDpi from the paper's corner.
    const double scale = printer.resolution() / static_cast<double>(kPrintDpi);
    p.scale(scale, scale);
    p.drawImage(0, 0, picture.image());
  }
  return p.end();
}

// `layout` is an output: it returns the values read from the boxes, which the dialog then keeps in
// the settings. The boxes come in the order top, left, width, height.
bool PrintClassicPictureToPdf(const std::string& path, CommonWindowRecord& w, ClassicPrintLayout& layout,
                              const std::string boxes[4], bool landscape, bool grid, bool labels,
                              platform::Dialogs& dialogs) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPageSize(QPageSize(QPageSize::A4));
  set_up(printer, landscape);
  // Measured only after both page size and orientation are set, because these limits go into the
  // reading of the boxes.
  const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter);
  layout = ReadClassicPrintBoxes(boxes[0], boxes[1], boxes[2], boxes[3], paper.width(), paper.height(), dialogs);
  return PrintClassicPicture(printer, w, layout, grid, labels, dialogs);
}

namespace {

// The record is looked up by slot whenever it is needed, and so is the window's widget, which may
// be null.
class ClassicPrintDialog : public QDialog {
 public:
  ClassicPrintDialog(CommonWindowHost& host, int16_t slot, QWidget* parent) : QDialog(parent), host_(host), slot_(slot) {
    setWindowTitle("To print Common window...");
    setObjectName("frmPrint");
    CommonWindowRecord& w = host_.records().record(slot_);
    const SpectrumSettings& s = host_.settings();
    auto* grid = new QGridLayout(this);
    auto* printer_box = new QGroupBox("Printer", this);
    auto* pl = new QGridLayout(printer_box);
    pl->addWidget(new QLabel("Name"), 0, 0);
    printers_ = MakePrinterList(printer_box, host_.dialogs());
    pl->addWidget(printers_, 0, 1);
    auto* orientation = new QGroupBox("Orientation", printer_box);
    auto* ol = new QGridLayout(orientation);
    portrait_ = new QRadioButton("Portrait", orientation);
    landscape_ = new QRadioButton("Landscape", orientation);
    portrait_->setChecked(true);
    ol->addWidget(portrait_, 0, 0);
    ol->addWidget(landscape_, 0, 1);
    pl->addWidget(orientation, 1, 0, 1, 2);
    grid->addWidget(printer_box, 0, 0, 1, 2);
    auto* size = new QGroupBox("Picture shift/size (mm)", this);
    auto* sl = new QGridLayout(size);
    // The boxes start from the shared settings, and edits stay in the controls until print() runs;
    // Cancel leaves the settings as they were.
    top_ = box(sl, 0, "Top margins", s.PrintTop, "txtTop");
    left_ = box(sl, 1, "Left margins", s.PrintLeft, "txtLeft");
    width_ = box(sl, 2, "Width", s.PrintWidth, "txtWidth");
    height_ = box(sl, 3, "Height", s.PrintHeight, "txtHeight");
    grid->addWidget(size, 1, 0, 1, 2);
    auto* title = new QGroupBox("Title", this);
    auto* tl = new QGridLayout(title);
    // The default title only fills the box. The record keeps its empty XTitle until "apply" is
    // pressed.
    title_ = new QLineEdit(QString::fromStdString(w.XTitle.empty() ? "Wavelength (A)" : w.XTitle), title);
    title_->setObjectName("txtTitle");
    tl->addWidget(title_, 0, 0);
    auto* apply = new QPushButton("apply", title);
    apply->setObjectName("cmdApply");
    tl->addWidget(apply, 0, 1);
    grid->addWidget(title, 2, 0, 1, 2);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOK");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    grid->addWidget(ok, 3, 0);
    grid->addWidget(cancel, 3, 1);
    connect(apply, &QPushButton::clicked, this, [this] {
      // This is the one place where the title box reaches the record. print() does not read the
      // box, so a title typed without "apply" is not passed on.
      host_.records().record(slot_).XTitle = title_->text().toStdString();
      if (CommonWindowWidget* cw = host_.widget(slot_)) cw->replot();
    });
    connect(ok, &QPushButton::clicked, this, [this] { print(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }

 private:
  // Adds one labelled row and returns its edit field. The layout already belongs to a group box,
  // which becomes the parent of both widgets.
  QLineEdit* box(QGridLayout* l, int row, const char* label, int16_t value, const char* name) {
    l->addWidget(new QLabel(label), row, 0);
    auto* e = new QLineEdit(QString::number(value));
    e->setObjectName(name);
    l->addWidget(e, row, 1);
    return e;
  }
  void print() {
    CommonWindowRecord& w = host_.records().record(slot_);
    SpectrumSettings& s = host_.settings();
    const std::string boxes[4] = {top_->text().toStdString(), left_->text().toStdString(),
                                  width_->text().toStdString(), height_->text().toStdString()};
    // Used when the slot has no open widget: no grid, but labels. Otherwise the printout follows
    // the window's own drawing options.
    bool grid = false, labels = true;
    if (CommonWindowWidget* cw = host_.widget(slot_)) {
      grid = cw->logic().draw_options().grid;
      labels = cw->logic().draw_options().auto_replot_labels;
    }
    ClassicPrintLayout layout;
    bool ok = false;
    if (printers_->currentText() == kPdfFileChoice) {
      const std::string pdf = AskPdfFileName(host_.dialogs());
      // Cancelling the file dialog leaves before anything is stored, and the print window stays
      // open.
      if (pdf.empty()) return;
      ok = PrintClassicPictureToPdf(pdf, w, layout, boxes, landscape_->isChecked(), grid, labels, host_.dialogs());
    } else {
      // The list entry's text is the printer's name, so it serves directly as the key for the
      // lookup.
      QPrinter printer(QPrinterInfo::printerInfo(printers_->currentText()), QPrinter::HighResolution);
      set_up(printer, landscape_->isChecked());
      const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter);
      layout = ReadClassicPrintBoxes(boxes[0], boxes[1], boxes[2], boxes[3], paper.width(), paper.height(),
                                     host_.dialogs());
      ok = PrintClassicPicture(printer, w, layout, grid, labels, host_.dialogs());
    }
    // The values read (and reduced) are kept.
    s.PrintTop = layout.top;
    s.PrintLeft = layout.left;
    s.PrintWidth = layout.width;
    s.PrintHeight = layout.height;
    if (!ok) {
      host_.dialogs().message(kPrinterProblem);
      // Returning without accept() keeps the window open, so that another printer can be tried.
      return;
    }
    accept();
    if (CommonWindowWidget* cw = host_.widget(slot_)) cw->setFocus();
  }

  CommonWindowHost& host_;
  int16_t slot_;
  QComboBox* printers_ = nullptr;
  QRadioButton *portrait_ = nullptr, *landscape_ = nullptr;
  // These have no initial value; the constructor sets each one before a signal can reach print().
  QLineEdit *top_, *left_, *width_, *height_, *title_;
};

}  // namespace

void ShowClassicPrintWindow(CommonWindowHost& host, int16_t slot, QWidget* parent) {
  // Makes this slot the current window before the dialog is built.
  host.records().CurrentWindowNumber = slot;
  ClassicPrintDialog dialog(host, slot, parent);
  // The flag is optional, hence the null checks. It is up exactly while exec() runs its own event
  // loop.
  if (host.modal_busy) *host.modal_busy = true;
  dialog.exec();
  if (host.modal_busy) *host.modal_busy = false;
}

}  // namespace telk::specbench
