/*
 * Builds the windows of the line tools and runs each one against a logic object that keeps its
 * inputs as text. Typing writes straight into the logic's strings, a button calls a logic method,
 * and push() then copies the strings back into the boxes. The modal dialogs are locals declared
 * after the data they refer to, so they are destroyed first; the clipboard options and the EW
 * database window stay open beside the others. The database and its window belong to LineTools and
 * are created at first need. AttachLineToolServices connects the tools to the program's window
 * services.
 */
#include "specbench/lines/widgets/line_tool_windows.hpp"

#include <algorithm>
#include <memory>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/canvas.hpp"
#include "platform/gui/widgets/qt_clipboard.hpp"
#include "specbench/common_window/common_popup.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/common_window/common_windows_port.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/lines/column_density.hpp"
#include "specbench/lines/ew_clipboard_options_window.hpp"
#include "specbench/lines/ew_database_window.hpp"
#include "specbench/lines/flux_calibration.hpp"
#include "specbench/lines/line_generator.hpp"
#include "specbench/lines/mean_profile.hpp"
#include "specbench/lines/spectroscopic_parallax.hpp"
#include "specbench/lines/widgets/ew_database_window_widget.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/window/window_services.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/common_window/common_captions.hpp"

namespace telk::specbench {

namespace {

// A dialog of boxes bound to the logic's texts: an edit writes the text, `push` shows the logic's texts again.
class Form : public QDialog {
 public:
  // The layout takes the dialog as its parent, so widgets added to the grid become children of the
  // dialog and are deleted with it.
  Form(QWidget* parent, const char* name, const char* caption) : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    grid = new QGridLayout(this);
  }
  // Binds a box to a string owned by the caller, which must outlive the form because both
  // callbacks keep a reference to it. An empty label adds no label widget, leaving that grid cell
  // free for a button.
  QLineEdit* box(const char* label, std::string& target, const char* name, int row, int col = 0) {
    if (*label) grid->addWidget(new QLabel(label, this), row, col);
    auto* e = new QLineEdit(QString::fromStdString(target), this);
    e->setObjectName(name);
    grid->addWidget(e, row, col + 1);
    // textEdited fires for typing only, not for setText, so a push cannot write back into the
    // string.
    connect(e, &QLineEdit::textEdited, this, [&target](const QString& t) { target = t.toStdString(); });
    pushes.push_back([e, &target] {
      // Setting equal text would still move the cursor to the end, which would disturb a user
      // typing in the middle of a box while another handler pushes.
      if (e->text().toStdString() != target) e->setText(QString::fromStdString(target));
    });
    return e;
  }
  // Every button made here ends with a push, so its command only has to change the logic's values
  // and need not touch the widgets.
  QPushButton* button(const char* text, const char* name, int row, int col, std::function<void()> f) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    grid->addWidget(b, row, col);
    connect(b, &QPushButton::clicked, this, [this, f] {
      f();
      push();
    });
    return b;
  }
  void push() {
    for (auto& p : pushes) p();
  }
  QGridLayout* grid = nullptr;
  // Run in the order they were added. Callers append their own entries for labels, reports and
  // captions that box() does not cover.
  std::vector<std::function<void()>> pushes;
};

// The progress bar of a window's own progress frame: `begin` shows `frame` and hides `hidden_while` (the report a
// calculation is rewriting), `report` moves the bar and captions `label`, `end` puts both back.
class FrameProgress : public platform::Progress {
 public:
  // The widgets are borrowed, not owned. The label may be null, as in the flux calibration, and
  // the list of widgets to hide may be empty.
  FrameProgress(QWidget* frame, QProgressBar* bar, QLabel* label, std::vector<QWidget*> hidden_while)
      : frame_(frame), bar_(bar), label_(label), hidden_(std::move(hidden_while)) {
    bar_->setRange(0, 100);
    frame_->hide();
  }
  void begin(const std::string&) override {
    for (QWidget* w : hidden_) w->hide();
    bar_->setValue(0);
    if (label_) label_->clear();
    frame_->show();
    // Painted at once, as in report(), since the event loop gets no turn before the calculation
    // starts.
    frame_->repaint();
  }
  void report(int percent, const std::string& text) override {
    // Values outside 0 to 100 are clamped, since QProgressBar ignores a value out of its range:
    // 120 shows as 100. An empty text keeps the caption shown before.
    bar_->setValue(std::clamp(percent, 0, 100));
    if (label_ && !text.empty()) label_->setText(QString::fromStdString(text));
    // Paint now: the calculation runs on the interface thread and returns to the event loop only at its end.
    frame_->repaint();
  }
  void set_caption(const std::string&) override {}
  void end() override {
    frame_->hide();
    // Shows every listed widget again, whether or not it was visible before begin(), so the list
    // should hold only widgets that are normally on view.
    for (QWidget* w : hidden_) w->show();
  }

 private:
  QWidget* frame_;
  QProgressBar* bar_;
  QLabel* label_;
  std::vector<QWidget*> hidden_;
};

// Copies a table of texts into a read-only widget owned by the parent. The first row sets the
// column count, so there must be at least one row, and no row should be longer than the first.
QTableWidget* table_of(const ParallaxTable& t, QWidget* parent) {
  const auto& cells = *t.cells;
  auto* w = new QTableWidget(static_cast<int>(cells.size()), static_cast<int>(cells[0].size()), parent);
  w->horizontalHeader()->hide();
  w->verticalHeader()->hide();
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (std::size_t r = 0; r < cells.size(); ++r)
    for (std::size_t c = 0; c < cells[r].size(); ++c)
      w->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(QString::fromStdString(cells[r][c])));
  return w;
}

}  // namespace

void ShowLineGenerator(CommonWindowsPort& windows, int16_t slot, const std::filesystem::path& ini, bool* modal_busy,
                       QWidget* parent) {
  // Leaves before any dialog is built when the slot has no window or its record is marked FREE.
  if (!windows.has_window(slot)) return;
  CommonWindowRecord& record = windows.records().record(slot);
  if (record.Mode == "FREE") return;
  // Declared before the form, whose boxes and handlers refer to its members, so it is destroyed
  // after the form.
  LineGenerator g(ini, windows.dialogs());
  g.Open();
  Form f(parent, "frmGenerateLine", "Generate Line");
  f.box("Central Position (Angstrom)", g.x0_text, "Text1_0", 0);
  f.box("", g.fwhm_text, "Text1_1", 1);
  f.box("", g.amplitude_text, "Text1_2", 2);
  f.box("", g.ew_text, "Text1_3", 3);
  // These three buttons stand in column 0 where a label would be, which is why the boxes of rows 1
  // to 3 have an empty one. Each calculates the quantity it names, and the push shows the new
  // value beside it.
  f.button("FWHM", "LabelFwhm", 1, 0, [&g] { g.CalcFwhm(); });
  f.button("Amplitude ", "LabelAmplitude", 2, 0, [&g] { g.CalcAmplitude(); });
  f.button("EW (Angstroms)", "LabelEw", 3, 0, [&g] { g.CalcEw(); });
  auto* unit_a = new QRadioButton("A", &f);
  auto* unit_kms = new QRadioButton("km/s", &f);
  unit_a->setChecked(true);
  f.grid->addWidget(unit_a, 1, 2);
  f.grid->addWidget(unit_kms, 1, 3);
  QObject::connect(unit_a, &QRadioButton::clicked, &f, [&] { g.SetFwhmUnit(false); f.push(); });
  QObject::connect(unit_kms, &QRadioButton::clicked, &f, [&] { g.SetFwhmUnit(true); f.push(); });
  auto* gauss = new QRadioButton("Gauss", &f);
  auto* lorentz = new QRadioButton("Lorentz", &f);
  // Radio buttons with the same parent exclude one another. Without this group, choosing Gauss
  // would uncheck the FWHM unit, as all four belong to the form.
  auto* profiles = new QButtonGroup(&f);
  profiles->addButton(gauss);
  profiles->addButton(lorentz);
  gauss->setChecked(true);
  f.grid->addWidget(gauss, 2, 2);
  f.grid->addWidget(lorentz, 2, 3);
  QObject::connect(gauss, &QRadioButton::clicked, &f, [&] { g.SetProfile(false); f.push(); });
  QObject::connect(lorentz, &QRadioButton::clicked, &f, [&] { g.SetProfile(true); f.push(); });
  auto* emission = new QCheckBox("emission", &f);
  f.grid->addWidget(emission, 3, 2);
  QObject::connect(emission, &QCheckBox::toggled, &f, [&g](bool on) { g.emission = on; });
  f.box("Lam1", g.l1_text, "Text5", 4);
  f.box("Lam2", g.l2_text, "Text6", 5);
  f.box("Continuum", g.continuum_text, "Text7", 6);
  f.box("deltaLam", g.step_text, "Text8", 7);
  f.grid->addWidget(new QLabel("Center(A) Intensity FWHM(A) G|L"), 8, 0, 1, 4);
  auto* list = new QPlainTextEdit(QString::fromStdString(g.list), &f);
  list->setObjectName("RichTextBox1");
  f.grid->addWidget(list, 9, 0, 1, 4);
  QObject::connect(list, &QPlainTextEdit::textChanged, &f, [&g, list] { g.list = list->toPlainText().toStdString(); });
  // Unlike textEdited, textChanged also fires when the program sets the text. The comparison
  // avoids a needless setPlainText, which would send the cursor back to the start and clear the
  // undo history.
  f.pushes.push_back([&g, list] {
    if (list->toPlainText().toStdString() != g.list) list->setPlainText(QString::fromStdString(g.list));
  });
  f.button("Add a LIne", "Command3", 10, 0, [&g] { g.AddLine(); });
  f.button("calc", "Command1", 10, 1, [&] {
    // An empty result adds nothing and leaves the window as it was. Otherwise the curve is written
    // to the slot's record first and the window is replotted from it.
    if (auto d = g.Calc()) {
      CommonWindowRecordTarget target(record, windows.menus(slot));
      LineGenerator::AddToCommon(target, *d);
      windows.replot(slot);
    }
  });
  QPushButton* remove = f.button("Rm. last curve", "Command5", 10, 2, [&] {
    if (DeleteActiveDataset(record)) {
      // When the last curve is gone the four menu flags are cleared together, provided the slot
      // has menus. The replot follows in either case, so the removed curve also leaves the screen.
      if (record.DatasetCount == 0) {
        if (CommonMenus* m = windows.menus(slot)) m->Full = m->Free = m->ShiftX = m->ShiftYmain = false;
      }
      windows.replot(slot);
    }
  });
  remove->setToolTip("Remove the last Curve");
  f.button("example", "Command4", 10, 3, [&g] { g.Example(); });
  f.button("Close", "Command2", 11, 3, [&f] { f.accept(); });
  f.push();
  // The flag is up exactly while exec() runs its own event loop. The caller may pass null and do
  // without it.
  if (modal_busy) *modal_busy = true;
  f.exec();
  if (modal_busy) *modal_busy = false;
  // Reached however the dialog was ended, by its Close button, Escape or the title bar.
  g.Close();
}

// Being a QObject child of the owner, the object is deleted with it. The other references are kept
// for its whole life, so what they refer to must last as long.
LineTools::LineTools(QWidget& owner, CommonWindowsPort& commons, Edition edition, ProgramState& state,
                     SpectrumSlots& records, platform::Dialogs& dialogs, std::filesystem::path ini)
    : QObject(&owner), main_(owner), commons_(commons), edition_(edition), state_(state), records_(records),
      dialogs_(dialogs), ini_(std::move(ini)), clipboard_(std::make_unique<platform::QtClipboard>()) {}

LineTools::~LineTools() = default;

void LineTools::modal(QWidget& dialog) {
  state_.ModalBusyFlag = true;
  // The cast is unchecked, so callers must pass a QDialog; the forms in the methods below qualify.
  static_cast<QDialog&>(dialog).exec();
  state_.ModalBusyFlag = false;
}

// Loads once and returns at once afterwards, so both the window and the measurements may call it
// freely and work on the same grid.
void LineTools::load_ew_database() {
  if (database_) return;
  database_ = std::make_unique<EwDatabaseWindow>(grid_, state_.EwDatabasePath, ini_, dialogs_, *clipboard_);
  database_->Load();
}

void LineTools::show_ew_database() {
  load_ew_database();
  // The widget is made once and reused, and it keeps a reference to *database_, so the load above
  // has to come first.
  if (!database_widget_) database_widget_ = std::make_unique<EwDatabaseWindowWidget>(*database_, &main_);
  database_widget_->show();
  database_widget_->raise();
}

// Answers whether the program may end. With no database loaded there is nothing to settle, and a
// refusal from the logic is passed on before its window is touched.
bool LineTools::ew_database_at_end() {
  if (!database_) return true;
  if (!database_->SettleBeforeProgramEnd()) return false;
  // Its close keeps the window's settings and the database in use for the next start (nothing left to ask).
  if (database_widget_ && database_widget_->isVisible()) database_widget_->close();
  return true;
}

EwDatabaseGrid* LineTools::measurement_grid() {
  // Every recorded width enters the database in use, loaded at the first one when its window was never opened:
  // the window shows what was recorded, whenever it is opened.
  load_ew_database();
  if (database_widget_ && grid_.visible) {
    QPointer<EwDatabaseWindowWidget> shown = database_widget_.get();
    // The caller writes into the grid only after this method returns, so a refresh made here would
    // show the old cells. The zero timer delays it until control is back in the event loop, and
    // the QPointer turns null if the window has been destroyed by then.
    QTimer::singleShot(0, this, [shown] {
      if (shown) shown->refresh();
    });
  }
  return &grid_;
}

void LineTools::ew_clipboard_options() {
  // Not modal: the window stays beside the spectrum windows until its OK (or close box) stores the choice.
  auto logic = std::make_shared<EwClipboardOptionsWindow>(state_.EwClipboardColumns, state_.EwClipboardMilliAngstrom,
                                                          ini_, *clipboard_, dialogs_);
  logic->Open();
  auto* f = new Form(&main_, "FormEWclipboardOptions", "Clipboard Options");
  // The form outlives this method, so it is allocated on the heap and deletes itself when closed.
  f->setAttribute(Qt::WA_DeleteOnClose);
  std::array<QCheckBox*, 11> boxes{};
  // The index ties caption, check box and stored flag together, so all three must keep the same
  // order and provide at least 11 entries.
  for (std::size_t k = 0; k < 11; ++k) {
    boxes[k] = new QCheckBox(kEwClipboardCaptions[k], f);
    boxes[k]->setObjectName(QString("Check1_%1").arg(k));
    boxes[k]->setChecked(logic->checks[k]);
    f->grid->addWidget(boxes[k], static_cast<int>(k), 0, 1, 2);
  }
  auto* a = new QRadioButton("A", f);
  auto* ma = new QRadioButton("mA", f);
  a->setObjectName("Option1_0");
  ma->setObjectName("Option1_1");
  (logic->milli_angstrom ? ma : a)->setChecked(true);
  f->grid->addWidget(a, 11, 0);
  f->grid->addWidget(ma, 11, 1);
  f->button("OK", "Command1", 12, 1, [f] { f->accept(); });
  // finished is emitted for OK and for the close box alike. The handler holds the shared pointer,
  // which keeps the logic alive after this method returns and until the form is destroyed.
  QObject::connect(f, &QDialog::finished, f, [logic, boxes, ma] {
    for (std::size_t k = 0; k < 11; ++k) logic->checks[k] = boxes[k]->isChecked();
    logic->milli_angstrom = ma->isChecked();
    logic->Close();
  });
  f->show();
}

void LineTools::spectroscopic_parallax() {
  SpectroscopicParallax p;
  p.edition = edition_;
  Form f(&main_, "FormSpecParr", "Spectral parallax");
  f.grid->addWidget(new QLabel("Mv = V - 5 log (d)  + 5 - R*E(B-V)"), 0, 0, 1, 4);
  f.box("V magnitude", p.V, "TextV", 1);
  f.box("Mv (absolute magnitude)", p.Mv, "TextMv", 2);
  f.box("R", p.R, "TextR", 3);
  f.box("Reddening(E(B-V))", p.EBV, "TextEBV", 4);
  f.box("B-V", p.BV, "TextBV", 5);
  f.box("(B-V)0", p.BV0, "TextBV0", 6);
  auto* answer = new QLabel(&f);
  answer->setObjectName("answer");
  answer->setStyleSheet("color: red; font-weight: bold;");
  f.grid->addWidget(answer, 7, 0, 1, 2);
  // The answer and the window title also come from the logic, so any push updates them along with
  // the boxes.
  f.pushes.push_back([&] {
    answer->setText(QString::fromStdString(p.answer));
    f.setWindowTitle(QString::fromStdString(p.caption));
  });
  f.button("Calculate Distance", "Command1", 8, 0, [&p] { p.CalculateDistance(); });
  f.button("calc", "Command3", 8, 1, [&p] { p.CalculateReddening(); });
  auto* caii = new QGroupBox(CaIIFrameCaption(p.edition), &f);
  auto* cg = new QGridLayout(caii);
  f.grid->addWidget(caii, 9, 0, 1, 4);
  auto* k = new QLineEdit(QString::fromStdString(p.K), caii);
  auto* h = new QLineEdit(QString::fromStdString(p.H), caii);
  k->setObjectName("TextcaIIK");
  h->setObjectName("TextCaIIH");
  cg->addWidget(new QLabel("K line (mA)"), 0, 0);
  cg->addWidget(k, 0, 1);
  cg->addWidget(new QLabel("H ine(mA)"), 1, 0);
  cg->addWidget(h, 1, 1);
  // These two boxes are made without box() because storing the text is not enough: each keystroke
  // also calls the logic, and the push then shows what it changed.
  QObject::connect(k, &QLineEdit::textEdited, &f, [&](const QString& t) { p.K = t.toStdString(); p.KChanged(); f.push(); });
  QObject::connect(h, &QLineEdit::textEdited, &f, [&](const QString& t) { p.H = t.toStdString(); p.HChanged(); f.push(); });
  // Holds one page per table in the order the options are created, so option t turns to page t.
  // Page 0 is shown at the start and matches the option checked in the loop.
  auto* stack = new QStackedWidget(&f);
  f.grid->addWidget(stack, 1, 2, 8, 2);
  for (int t = 0; t < 4; ++t) {
    const ParallaxTable& table = ParallaxTables()[static_cast<std::size_t>(t)];
    auto* option = new QRadioButton(QString::fromStdString(table.caption), &f);
    option->setObjectName(QString("Option%1").arg(t + 1));
    option->setChecked(t == 0);
    f.grid->addWidget(option, 10 + t, 0, 1, 4);
    QTableWidget* w = table_of(table, stack);
    w->setObjectName(QString("MSFlexGrid%1").arg(t + 1));
    stack->addWidget(w);
    QObject::connect(option, &QRadioButton::clicked, stack, [stack, t] { stack->setCurrentIndex(t); });
    // The table number is captured by value because the loop variable is gone when a cell is
    // clicked. The logic gets table, row and column, and the push shows what it took from that
    // cell.
    QObject::connect(w, &QTableWidget::cellClicked, &f, [&, t](int r, int c) {
      p.ClickCell(t, r, c);
      f.push();
    });
  }
  f.button("Close", "Command2", 14, 3, [&f] { f.accept(); });
  f.push();
  modal(f);
}

void LineTools::column_density() {
  // Plain strings serve as the logic here. They are declared before the form that refers to them,
  // and all of them start empty.
  std::string w, l, fo, n;
  Form f(&main_, "frmColDens", "Column Density Calculatior");
  f.grid->addWidget(new QLabel("Warning: Only for optically THIN  IS-medium"), 0, 0, 1, 2);
  f.box("E.W. (in Angstroms)", w, "Text1", 1);
  f.box("Wavelength (in Angstroms)", l, "Text2", 2);
  f.box("Oscillator strength", fo, "Text3", 3);
  f.box("Column Density (1/cm^2)", n, "Text4", 4);
  // Only the result string is assigned; the push that follows in button() puts it in the fourth
  // box, replacing anything typed there.
  f.button("Calculate", "Command1", 5, 0, [&] { n = ColumnDensityText(w, l, fo, edition_); });
  f.button("Close", "Command2", 5, 1, [&f] { f.accept(); });
  modal(f);
}

void LineTools::flux_calibration(int16_t slot) {
  if (!records_.in_use(slot)) return;
  FluxCalibration c(records_.record(slot), state_.Refspec, ini_, dialogs_);
  const std::filesystem::path file = records_.record(slot).FilePath;
  // Gives the logic a way to look up values by key in the header of the slot's own spectrum file.
  c.Load([&file](const std::string& key) { return SpectrumHeaderValue(file, key); });
  Form f(&main_, "formFluxCalib", "  Calibrate Flux");
  f.box("Primary", c.primary, "TextPrimaryMirror", 0);
  f.box("Secondary", c.secondary, "TextSecondaryMirror", 1);
  f.box("CCD gain (e/ADU)", c.gain, "TextGain", 2);
  f.box("exposure time (s)", c.exposure, "TextExposure", 3);
  QLineEdit* zd = f.box("Zenith distance (deg)", c.zenith_distance, "TextZD", 4);
  QLineEdit* x = f.box("Airmass", c.airmass, "TextAirmass", 5);
  // Typing only stores the text; the logic is called when Enter is pressed, and the push then
  // shows its values in both boxes.
  QObject::connect(zd, &QLineEdit::returnPressed, &f, [&] { c.ZenithDistanceEntered(); f.push(); });
  QObject::connect(x, &QLineEdit::returnPressed, &f, [&] { c.AirmassEntered(); f.push(); });
  auto* ext = new QCheckBox("Use extinction curve", &f);
  ext->setChecked(c.use_extinction);
  f.grid->addWidget(ext, 6, 0);
  QObject::connect(ext, &QCheckBox::toggled, &f, [&c](bool on) { c.use_extinction = on; });
  auto* ref = new QCheckBox("Use Intensity from REFSPEC", &f);
  ref->setChecked(c.use_refspec);
  ref->setEnabled(c.refspec_enabled);
  ref->setToolTip(QString::fromStdString(state_.Refspec.Description));
  f.grid->addWidget(ref, 6, 1);
  QObject::connect(ref, &QCheckBox::toggled, &f, [&c](bool on) { c.use_refspec = on; });
  auto* ext_path = new QLabel(&f);
  auto* std_path = new QLabel(&f);
  f.grid->addWidget(ext_path, 7, 1);
  f.grid->addWidget(std_path, 8, 1);
  f.pushes.push_back([&] {
    ext_path->setText(QString::fromStdString(c.extinction_path.string()));
    std_path->setText(QString::fromStdString(c.standard_path.string()));
  });
  // Asks for an existing file, with the current path as the default name, and writes the answer
  // into the path given by reference. The path labels change through the push that follows each
  // button command.
  auto choose = [&](std::filesystem::path& path, const char* filter) {
    platform::FileRequest req;
    req.filter = filter;
    req.filter_index = 2;
    req.default_name = path.string();
    req.must_exist = true;
    path = dialogs_.open_file(req).path;  // Cancel empties the path
  };
  f.button("...", "Picture1", 7, 0, [&] { choose(c.extinction_path, "All Files (*.*)|*.*|EXT Files(*.ext)|*.ext"); });
  f.button("...", "Picture2", 8, 0, [&] {
    choose(c.standard_path, "All Files (*.*)|*.*|FLUX (micro Jy) Files(*.txt;*.dat)|*.txt;*.dat");
  });
  auto* report = new QPlainTextEdit(&f);
  report->setObjectName("TextReport");
  report->setReadOnly(true);
  f.grid->addWidget(report, 9, 0, 1, 3);
  f.pushes.push_back([&] { report->setPlainText(QString::fromStdString(c.report)); });
  auto* progress_frame = new QGroupBox("Progress...", &f);
  progress_frame->setObjectName("Frame6");
  auto* progress_bar = new QProgressBar(progress_frame);
  progress_bar->setObjectName("ProgressBar1");
  (new QVBoxLayout(progress_frame))->addWidget(progress_bar);
  f.grid->addWidget(progress_frame, 11, 0, 1, 3);
  FrameProgress progress(progress_frame, progress_bar, nullptr, {});
  c.progress = &progress;
  // Declared ahead of the OK handler, which captures them by reference. Both are assigned before
  // the dialog runs, so they are valid at the first click.
  QPushButton* copy = nullptr;
  QPushButton* cancel = nullptr;
  f.button("OK", "OKButton", 10, 0, [&] {
    // Only a successful run reveals the copy button and renames Cancel to Close. After a failure
    // the dialog stays as it was, so the inputs can be changed and tried again.
    if (c.Ok()) {
      cancel->setText("Close");
      copy->show();
    }
  });
  cancel = f.button("Cancel", "CancelButton", 10, 1, [&] {
    c.Cancel();
    f.reject();
  });
  copy = f.button("Close and Copy Data", "CloseAndPlotButton", 10, 2, [&f] { f.accept(); });
  copy->setToolTip("Create Common Windows with Calculated data");
  copy->hide();
  f.push();
  modal(f);
  // The dialog's own result code is not used; only the state left in the run decides whether
  // Common Windows are made.
  if (c.run.IsSet != -1) return;
  CommonWindowsPort& host = commons_;
  // Each target is held by pointer because the callback hands out references to them, and these
  // must stay valid while the vector grows.
  std::vector<std::unique_ptr<CommonWindowRecordTarget>> targets;
  std::vector<int16_t> made;
  const SpectrumSettings& st = host.settings();
  // The callback is called for each window wanted: it creates one, notes its slot and returns a
  // target for its record and menus.
  AddFluxCalibrationToCommon(c.ExportResult(), AsciiColumns{st.HeaderRows, st.Column_X_No, st.Column_Y_No},
                             [&]() -> CommonWindowTarget& {
                               const int16_t n = host.create(true);
                               made.push_back(n);
                               targets.push_back(std::make_unique<CommonWindowRecordTarget>(host.records().record(n),
                                                                                            host.menus(n)));
                               return *targets.back();
                             });
  // Plotted only after the export has finished, when every new window has its data.
  for (int16_t n : made) host.replot(n);
}

void LineTools::mean_profile(int16_t slot) {
  if (!records_.in_use(slot)) return;
  MeanProfile m(records_.record(slot), ini_, dialogs_, *clipboard_);
  m.Load();
  CommonWindowsPort& host = commons_;
  Form f(&main_, "FormMeanProfile", "Mean Profile");
  f.box("Lambda1", m.lambda1_text, "Text1", 0);
  f.box("Lambda2", m.lambda2_text, "Text2", 1);
  f.box("Width +/- RV (km/s)", m.range_text, "Text3", 2);
  f.box("dRV (km/s)", m.step_text, "Text5", 3);
  auto* source = new QComboBox(&f);
  source->setObjectName("Combo1");
  source->setToolTip("Source data");
  // Entry 0 stands for the spectrum of this slot; the Common Windows follow in slot order from
  // index 1.
  source->addItem("this window");
  for (const std::string& caption : CommonCaptionsInSlotOrder(host.records()))
    source->addItem(QString::fromStdString(caption));
  f.grid->addWidget(source, 4, 0, 1, 2);
  // A button takes the place of a label: its caption comes from the logic at each push, and a
  // click chooses another list.
  QPushButton* list = f.button("", "Label5", 5, 0, [&m] { m.ChooseList(); });
  f.pushes.push_back([&] { list->setText(QString::fromStdString(m.list_label)); });
  auto* report = new QPlainTextEdit(&f);
  report->setObjectName("Text4");
  report->setReadOnly(true);
  f.grid->addWidget(report, 6, 0, 1, 2);
  f.pushes.push_back([&] { report->setPlainText(QString::fromStdString(m.report)); });
  // Calc hides the report and the list label; Label6 and the bar show the dataset and the list line meanwhile.
  auto* progress_frame = new QWidget(&f);
  auto* progress_layout = new QVBoxLayout(progress_frame);
  auto* progress_text = new QLabel(progress_frame);
  progress_text->setObjectName("Label6");
  auto* progress_bar = new QProgressBar(progress_frame);
  progress_bar->setObjectName("ProgressBar1");
  progress_layout->addWidget(progress_text);
  progress_layout->addWidget(progress_bar);
  f.grid->addWidget(progress_frame, 8, 0, 1, 2);
  // Hides the report and the list button while the bar is shown, and brings both back at the end.
  FrameProgress progress(progress_frame, progress_bar, progress_text, {report, list});
  m.progress = &progress;
  auto* plot = new QLabel(&f);
  plot->setObjectName("Picture1");
  plot->setMinimumSize(400, 300);
  plot->setContextMenuPolicy(Qt::CustomContextMenu);
  f.grid->addWidget(plot, 0, 2, 8, 1);
  f.button("Calc", "Command1", 7, 0, [&] {
    const CommonWindowRecord* from = nullptr;
    const std::string caption = source->currentText().toStdString();
    // A choice above 0 is looked up by its caption, and 0 from the search means that no window
    // bears it. For "this window" the pointer stays null.
    if (source->currentIndex() > 0) {
      const int16_t n = host.records().find_by_caption(caption);
      if (n == 0) return;
      from = &host.records().record(n);
    }
    // On failure the earlier plot stays in place, while the push in button() still shows the
    // current report.
    if (!m.Calc(from, caption)) return;
    // The canvas has the label's minimum size, 400 by 300, and not its size on screen.
    platform::Canvas canvas(plot->minimumWidth(), plot->minimumHeight());
    // The curve is passed with a filler at index 0, so its points start at index 1: three
    // velocities make vectors of four elements. The last entry of means() supplies the y values.
    std::vector<double> x(1, 0.0), y(1, 0.0);
    x.insert(x.end(), m.velocities().begin(), m.velocities().end());
    y.insert(y.end(), m.means().back().begin(), m.means().back().end());
    PlotCurveWithAxes(canvas, x, y, "km/s", 1.0f);
    plot->setPixmap(QPixmap::fromImage(canvas.image()));
  });
  f.button("Close", "Command2", 7, 1, [&f] { f.accept(); });
  QObject::connect(plot, &QLabel::customContextMenuRequested, &f, [&](const QPoint& at) {
    // Until there is a result there is nothing to add or copy, so no menu appears.
    if (!m.result_ready()) return;
    QMenu menu(&f);
    for (const std::string& caption : CommonCaptionsInSlotOrder(host.records())) {
      // The caption is copied into the handler because the loop variable no longer exists when the
      // menu runs. The slot is looked up again at the click, and 0 drops the request.
      menu.addAction(QString::fromStdString(caption), &f, [&, caption] {
        const int16_t n = host.records().find_by_caption(caption);
        if (n == 0) return;
        CommonWindowRecordTarget target(host.records().record(n), host.menus(n));
        m.AddToCommon(target);
        host.replot(n);
      });
    }
    menu.addAction("Add to ClipBoard", &f, [&m] { m.AddToClipboard(); });
    // exec() runs the chosen handler before it returns, so the references captured above are still
    // valid.
    menu.exec(plot->mapToGlobal(at));
  });
  f.push();
  modal(f);
}

// Creates the tools and hands them out through the service callbacks, which hold a plain pointer.
// The callbacks must therefore not be called once the owner has been destroyed. Only the flux
// calibration and the mean profile use the slot number; the other windows belong to no single
// spectrum.
LineTools& AttachLineToolServices(QWidget& owner, WindowServices& services, CommonWindowsPort& commons, Edition edition,
                                  ProgramState& state, SpectrumSlots& records, platform::Dialogs& dialogs,
                                  const std::filesystem::path& ini) {
  auto* tools = new LineTools(owner, commons, edition, state, records, dialogs, ini);  // owned by `owner`
  WindowServices& s = services;
  s.show_ew_database = [tools](int16_t) { tools->show_ew_database(); };
  s.ew_clipboard_options = [tools](int16_t) { tools->ew_clipboard_options(); };
  s.spectroscopic_parallax = [tools](int16_t) { tools->spectroscopic_parallax(); };
  s.column_density = [tools](int16_t) { tools->column_density(); };
  s.flux_calibration = [tools](int16_t slot) { tools->flux_calibration(slot); };
  s.mean_profile = [tools](int16_t slot) { tools->mean_profile(slot); };
  s.ew_database = [tools] { return tools->measurement_grid(); };
  s.ew_database_changed = [tools] { return tools->ew_database_changed(); };
  s.ew_database_at_end = [tools] { return tools->ew_database_at_end(); };
  return *tools;
}

}  // namespace telk::specbench
