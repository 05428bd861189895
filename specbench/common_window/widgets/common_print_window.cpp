/*
 * Draws the page of a Common window as one image and sends it to a preview label, a printer or a
 * PDF file. All three go through page_image(), which lays the page out from a PrintBoxes and the
 * paper size, so they differ only in resolution and paper. The dialog keeps its own PrintBoxes:
 * the fields are read into it before each drawing, and some of them are written back afterwards.
 * The printer list and the PDF file question are shared with the classic print window, which the
 * last function opens for the classic edition.
 */
#include "specbench/common_window/widgets/common_print_window.hpp"

#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/widgets/classic_print_window.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

namespace {

// ActiveDataset counts from 1. With three datasets 1 to 3 are valid; 0 or 4 gives an empty header
// and not an access outside the list.
std::string active_header(const CommonWindowRecord& w) {
  return (w.ActiveDataset >= 1 && w.ActiveDataset <= static_cast<int>(w.Datasets.size()))
             ? w.dataset(w.ActiveDataset).Header
             : std::string();
}

// The page of window `w` on paper of the given size (mm) at `dpi`.
QImage page_image(const CommonWindowRecord& w, PrintBoxes& boxes, double paper_w_mm, double paper_h_mm, int dpi) {
  // The boxes are passed by reference so that a caller can show them again as they stand after the
  // layout.
  const PrintLayout layout = PreparePicturesForPlot(boxes, paper_w_mm, paper_h_mm);
  // Millimetres become pixels by way of inches: A4 upright at 300 dpi is 2480 by 3508 pixels, and
  // at 96 dpi 794 by 1123. MakePrintPage() must get the same dpi as the canvas was sized with.
  platform::Canvas page(static_cast<int>(std::lround(paper_w_mm / 25.4 * dpi)),
                        static_cast<int>(std::lround(paper_h_mm / 25.4 * dpi)));
  MakePrintPage(page, w, layout, boxes, dpi);
  return page.image();
}

}  // namespace

// Takes its own copy of the boxes, so what the layout does to them stays within this call.
bool PrintCommonPage(QPrinter& printer, const CommonWindowRecord& w, PrintBoxes boxes) {
  printer.setResolution(kPrintDpi);
  printer.setFullPage(true);
  printer.setPageOrientation(boxes.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setDocName(QString::fromStdString(active_header(w)));
  // Read after the orientation is set, which decides which side of the paper is the width.
  const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter);
  const QImage image = page_image(w, boxes, paper.width(), paper.height(), kPrintDpi);
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRect target = printer.paperRect(QPrinter::DevicePixel).toRect();
  // The image is stretched over the whole sheet in device pixels, so it fills the page even if the
  // printer uses another resolution or rounds the size differently. Full page mode is what makes
  // 0, 0 the corner of the paper.
  p.drawImage(QRect(0, 0, target.width(), target.height()), image);
  return p.end();
}

bool PrintCommonPageToPdf(const std::string& path, const CommonWindowRecord& w, const PrintBoxes& boxes) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  // A4 is fixed only for PDF output; a real printer keeps the page size it came with.
  printer.setPageSize(QPageSize(QPageSize::A4));
  return PrintCommonPage(printer, w, boxes);
}

// The combo box belongs to `parent`. Its texts are used later as they stand: compared with
// kPdfFileChoice, or looked up as a printer name.
QComboBox* MakePrinterList(QWidget* parent, platform::Dialogs& dialogs) {
  auto* printers = new QComboBox(parent);
  printers->setObjectName("Combo1");
  std::vector<std::string> installed;
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) installed.push_back(info.printerName().toStdString());
  for (const std::string& name : PrinterChoices(installed, dialogs)) printers->addItem(QString::fromStdString(name));
  return printers;
}

std::string AskPdfFileName(platform::Dialogs& dialogs) {
  platform::FileRequest r;
  r.title = "PDF file";
  r.filter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*";
  r.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs.save_file(r);
  // An empty name is the sign for both print windows to stop without printing.
  return a.cancelled() ? std::string() : a.path.string();
}

namespace {

// Unlike the classic window this one stays open after printing, so several copies or settings can
// be tried in a row; only rejecting it closes it.
class CommonPrintDialog : public QDialog {
 public:
  CommonPrintDialog(CommonWindowHost& host, int16_t slot, QWidget* parent)
      : QDialog(parent), host_(host), slot_(slot) {
    setWindowTitle("Print a Common window");
    setObjectName("frmPrint");
    CommonWindowRecord& w = host_.records().record(slot_);
    SpectrumSettings& s = host_.settings();
    // The boxes are built from the title as the record holds it, before the next line fills in a
    // default.
    boxes_ = PrintBoxesFromSettings(s.PrintTop, s.PrintLeft, s.PrintWidth, s.PrintHeight, w.XTitle);
    // The default goes into the record itself as soon as the window opens, so it remains there
    // after Cancel.
    if (w.XTitle.empty()) w.XTitle = "Wavelength (A)";
    auto* grid = new QGridLayout(this);
    auto* printer_box = new QGroupBox("Printer", this);
    auto* pl = new QGridLayout(printer_box);
    pl->addWidget(new QLabel("Name"), 0, 0);
    printers_ = MakePrinterList(printer_box, host_.dialogs());
    pl->addWidget(printers_, 0, 1);
    portrait_ = new QRadioButton("Portrait", printer_box);
    landscape_ = new QRadioButton("Landscape", printer_box);
    portrait_->setChecked(true);
    pl->addWidget(portrait_, 1, 0);
    pl->addWidget(landscape_, 1, 1);
    grid->addWidget(printer_box, 0, 0, 1, 2);
    auto* margins = new QGroupBox("Margins/size (mm)", this);
    auto* ml = new QGridLayout(margins);
    top_ = box(ml, 0, "Top margins", boxes_.top, "txtTop");
    left_ = box(ml, 1, "Left margins", boxes_.left, "txtLeft");
    width_ = box(ml, 2, "Width", boxes_.width, "txtWidth");
    height_ = box(ml, 3, "Height", boxes_.height, "txtHeight");
    fx_ = box(ml, 4, "*dx", boxes_.factor_x, "Text14");
    fy_ = box(ml, 5, "*dy", boxes_.factor_y, "Text15");
    draw_ = box(ml, 6, "Draw Width", boxes_.draw_width, "Text13");
    grid->addWidget(margins, 1, 0);
    auto* font = new QGroupBox("Font", this);
    auto* fl = new QGridLayout(font);
    fonts_ = new QComboBox(font);
    fonts_->setObjectName("Combo2");
    fonts_->addItems(QFontDatabase::families());
    fonts_->setCurrentText("Arial");
    fonts_->setEditText("Arial");
    fl->addWidget(fonts_, 0, 0, 1, 2);
    size_ = box(fl, 1, "Font Size", boxes_.font_size, "Text8");
    auto* titles = new QGroupBox("Title", this);
    auto* tl = new QGridLayout(titles);
    xtitle_ = box(tl, 0, "xTitle", boxes_.x_title, "Text6");
    ytitle_ = box(tl, 1, "yTitle", boxes_.y_title, "Text7");
    auto* right = new QGridLayout;
    right->addWidget(font, 0, 0);
    right->addWidget(titles, 1, 0);
    grid->addLayout(right, 1, 1);
    auto* preview = new QPushButton("Preview", this);
    auto* print = new QPushButton("Print", this);
    auto* cancel = new QPushButton("Cancel", this);
    grid->addWidget(preview, 2, 0);
    grid->addWidget(print, 2, 1);
    grid->addWidget(cancel, 3, 1);
    preview_ = new QLabel(this);
    preview_->setObjectName("PicPreviewSource");
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("PicPreview");
    // A scroll area does not resize its widget by default, so the label keeps the size
    // make_preview() gives it and larger pages can be scrolled.
    scroll->setWidget(preview_);
    scroll->setMinimumSize(420, 420);
    grid->addWidget(scroll, 0, 2, 4, 1);
    connect(preview, &QPushButton::clicked, this, [this] { make_preview(); });
    connect(print, &QPushButton::clicked, this, [this] { print_page(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }

 private:
  // Takes the value as text, because PrintBoxes holds its numbers as strings and they are passed
  // on to the layout unparsed.
  QLineEdit* box(QGridLayout* l, int row, const char* label, const std::string& text, const char* name) {
    l->addWidget(new QLabel(label), row, 0);
    auto* e = new QLineEdit(QString::fromStdString(text));
    e->setObjectName(name);
    l->addWidget(e, row, 1);
    return e;
  }
  // Has to run before each drawing: boxes_ does not follow the controls while the user types.
  void read_boxes() {
    boxes_.top = top_->text().toStdString();
    boxes_.left = left_->text().toStdString();
    boxes_.width = width_->text().toStdString();
    boxes_.height = height_->text().toStdString();
    boxes_.factor_x = fx_->text().toStdString();
    boxes_.factor_y = fy_->text().toStdString();
    boxes_.draw_width = draw_->text().toStdString();
    boxes_.font_name = fonts_->currentText().toStdString();
    boxes_.font_size = size_->text().toStdString();
    boxes_.x_title = xtitle_->text().toStdString();
    boxes_.y_title = ytitle_->text().toStdString();
    boxes_.landscape = landscape_->isChecked();
  }
  // Returns only the two factors and the draw width to the controls; the other fields keep what
  // the user typed.
  void write_back() {
    fx_->setText(QString::fromStdString(boxes_.factor_x));
    fy_->setText(QString::fromStdString(boxes_.factor_y));
    draw_->setText(QString::fromStdString(boxes_.draw_width));
  }
  void make_preview() {
    read_boxes();
    // The preview stores the typed title in the record, where it stays after the window closes.
    // print_page() hands the title over in the boxes alone.
    host_.records().record(slot_).XTitle = boxes_.x_title;
    // The preview assumes A4 whichever printer is chosen, with the sides swapped for landscape.
    const double pw = boxes_.landscape ? 297 : 210, ph = boxes_.landscape ? 210 : 297;
    const QImage image = page_image(host_.records().record(slot_), boxes_, pw, ph, 96);
    // Comes after page_image(), which works on boxes_ itself, so the fields show the values the
    // preview was drawn with.
    write_back();
    preview_->setPixmap(QPixmap::fromImage(image));
    // The label follows the image: 794 by 1123 pixels upright, 1123 by 794 in landscape.
    preview_->resize(image.size());
  }
  void print_page() {
    read_boxes();
    const CommonWindowRecord& w = host_.records().record(slot_);
    bool ok = false;
    if (printers_->currentText() == kPdfFileChoice) {
      const std::string pdf = AskPdfFileName(host_.dialogs());
      // Cancelling the file dialog ends the attempt without a message and leaves the fields
      // untouched.
      if (pdf.empty()) return;
      ok = PrintCommonPageToPdf(pdf, w, boxes_);
    } else {
      QPrinter printer(QPrinterInfo::printerInfo(printers_->currentText()), QPrinter::HighResolution);
      ok = PrintCommonPage(printer, w, boxes_);
    }
    write_back();
    if (!ok) host_.dialogs().message(kPrinterProblem);
  }

  CommonWindowHost& host_;
  int16_t slot_;
  // The controls' contents as last read, or as the last preview left them.
  PrintBoxes boxes_;
  QComboBox* printers_ = nullptr;
  QComboBox* fonts_ = nullptr;
  QRadioButton *portrait_ = nullptr, *landscape_ = nullptr;
  // Left without initial values; the constructor assigns all of them before any button can be
  // pressed.
  QLineEdit *top_, *left_, *width_, *height_, *fx_, *fy_, *draw_, *size_, *xtitle_, *ytitle_;
  QLabel* preview_ = nullptr;
};

}  // namespace

void ShowCommonPrintWindow(CommonWindowHost& host, int16_t slot, QWidget* parent) {
  // Checked before the edition, so the classic window too is opened only for a window with
  // something in its list.
  if (host.records().record(slot).ListCount == 0) {
    host.dialogs().message("Save a paper :)");
    return;
  }
  if (host.edition == Edition::Classic) {
    // The classic function sets the current window number and the busy flag itself, so nothing is
    // prepared for it here.
    ShowClassicPrintWindow(host, slot, parent);
    return;
  }
  host.records().CurrentWindowNumber = slot;
  CommonPrintDialog dialog(host, slot, parent);
  // The flag may be absent. When present it is true only while exec() runs.
  if (host.modal_busy) *host.modal_busy = true;
  dialog.exec();
  if (host.modal_busy) *host.modal_busy = false;
}

}  // namespace telk::specbench
