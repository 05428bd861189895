/*
 * Builds the Qt windows of five image tools and registers them with the main window's tool
 * registry. Four are modal: a form object holding the state is made for each call, a Run function
 * copies its texts into widgets, and button handlers copy them back before calling the form. The
 * gain window is the exception: it is modeless, its object stays in the registry, and its widgets
 * are reused between openings. With either of the two build macros undefined, attaching does
 * nothing.
 */
#include "imagebench/shell/widgets/image_file_tools_widget.hpp"
#include "imagebench/shell/widgets/qt_strings.hpp"

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/gain_finder.hpp"
#include "imagebench/image/image_edit_tools.hpp"
#include "imagebench/shell/group_statistics.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/section_mover.hpp"
#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#endif

namespace telk::imagebench {

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)

namespace {

// The tables end their lines in CR LF; the text boxes break lines at LF alone.
QString shown_lines(const std::string& text) { return to_qstring(text).replace("\r\n", "\n"); }

// Calls must come in pairs, since override cursors are stacked: an extra busy(true) would leave
// the wait cursor on. The erase and section forms also get this function as a hook.
void busy(bool on) {
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

QLineEdit* box(QWidget* parent, const char* name, const std::string& text) {
  auto* e = new QLineEdit(to_qstring(text), parent);
  e->setObjectName(name);
  // Suits a short number; RunArithmetic lifts the limit again for its constant.
  e->setMaximumWidth(70);
  return e;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // Buttons in a QDialog are auto-default otherwise, and Enter typed in a text box would press one
  // of them.
  b->setAutoDefault(false);
  return b;
}

// A fixed tool dialog centred on its owner, outside the task bar.
void fixed_dialog(QDialog& d, const char* name, const char* caption) {
  d.setObjectName(name);
  d.setWindowTitle(caption);
  // Replaces the whole set of flags, so buttons not listed here, such as minimise and maximise,
  // are not requested. It is done before the dialog is shown because changing the flags hides a
  // visible window.
  d.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d.setModal(true);
}

// The four rectangle boxes with their labels "X1 : X2" and "Y1 : Y2" in a frame; `changed` gets (index, text)
// at every keystroke and gives the box's text back.
std::array<QLineEdit*, 4> rectangle_boxes(QWidget* parent, QGridLayout* grid, const std::array<std::string, 4>& texts,
                                          std::function<std::string(int, const std::string&)> changed) {
  // The order is X1, X2, Y1, Y2, the same as in the form's corner_texts, and callers copy by
  // index. The frame owns the boxes; the returned pointers are just for access.
  std::array<QLineEdit*, 4> boxes{};
  const char* names[4] = {"Text1", "Text2", "Text3", "Text4"};
  grid->addWidget(new QLabel("X1 : X2", parent), 0, 0);
  grid->addWidget(new QLabel("Y1 : Y2", parent), 1, 0);
  for (int i = 0; i < 4; ++i) {
    boxes[static_cast<std::size_t>(i)] = box(parent, names[i], texts[static_cast<std::size_t>(i)]);
    // Index 0 and 1 fill row 0, index 2 and 3 row 1, starting at column 1 beside the labels: index
    // 2 (Y1) lands in row 1, column 1.
    grid->addWidget(boxes[static_cast<std::size_t>(i)], i / 2, 1 + i % 2);
    // An empty function means no check while typing; the gain window uses this and reads the boxes
    // when Calculate is pressed.
    if (changed) {
      QLineEdit* e = boxes[static_cast<std::size_t>(i)];
      // textEdited comes from the user's typing and not from setText(), so writing a corrected
      // text below does not call this handler again. `changed` is captured by value because the
      // handler outlives this function.
      QObject::connect(e, &QLineEdit::textEdited, e, [e, i, changed](const QString& t) {
        const std::string after = changed(i, from_qstring(t));
        // Written back only when the form altered the text, since setText() moves the cursor to
        // the end.
        if (after != from_qstring(t)) e->setText(to_qstring(after));
      });
    }
  }
  return boxes;
}

// --- formArith -------------------------------------------------------------------------------------------------

void RunArithmetic(ArithmeticForm& form, QWidget* owner) {
  // The dialog lives on the stack and exec() blocks until it closes, which is why the handlers may
  // capture locals by reference. The same holds for the other Run functions.
  QDialog d(owner);
  fixed_dialog(d, "formArith", "Arithmetics");
  auto* layout = new QVBoxLayout(&d);
  auto* frame = new QGroupBox("Action", &d);
  frame->setObjectName("Frame1");
  auto* options = new QHBoxLayout(frame);
  std::array<QRadioButton*, 3> option{};
  const char* captions[3] = {"+/-", "*", "/"};
  for (int i = 0; i < 3; ++i) {
    option[static_cast<std::size_t>(i)] = new QRadioButton(captions[i], frame);
    option[static_cast<std::size_t>(i)]->setObjectName(QString("Option1_%1").arg(i));
    options->addWidget(option[static_cast<std::size_t>(i)]);
  }
  // The option's value is used as an index, so it must be 0, 1 or 2 in the order of the captions.
  option[static_cast<std::size_t>(form.option)]->setChecked(true);
  layout->addWidget(frame);
  QLineEdit* constant = box(&d, "Text1", form.constant_text);
  constant->setMaximumWidth(QWIDGETSIZE_MAX);
  layout->addWidget(constant);
  auto* buttons = new QHBoxLayout;
  QPushButton* ok = button(&d, "OKButton", "OK");
  QPushButton* cancel = button(&d, "CancelButton", "Cancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The form is written only here, so Cancel leaves its option and constant as they were. If ok()
  // returns false the dialog stays open for another try.
  QObject::connect(ok, &QPushButton::clicked, &d, [&] {
    for (int i = 0; i < 3; ++i)
      if (option[static_cast<std::size_t>(i)]->isChecked()) form.option = static_cast<ArithmeticOption>(i);
    form.constant_text = from_qstring(constant->text());
    if (form.ok()) d.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  d.exec();
}

// --- formSetEraseBox -------------------------------------------------------------------------------------------

void RunEraseBox(EraseBoxForm& form, QWidget* owner) {
  QDialog d(owner);
  fixed_dialog(d, "formSetEraseBox", "Write in the image!");
  auto* layout = new QVBoxLayout(&d);
  auto* frame = new QGroupBox("Rectangle ", &d);
  frame->setObjectName("Frame1");
  auto* grid = new QGridLayout(frame);
  // Must come before the boxes are made, as they take their first texts from the form at that
  // moment.
  form.load();
  const auto boxes = rectangle_boxes(frame, grid, form.corner_texts,
                                     [&form](int i, const std::string& t) { return form.change_corner(i, t); });
  grid->addWidget(new QLabel("Value to be Set", frame), 2, 0);
  QLineEdit* value = box(frame, "Text5", form.value_text);
  // Spans both box columns, so it sits under the four corner boxes.
  grid->addWidget(value, 2, 1, 1, 2);
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  QPushButton* doit = button(&d, "Command2", "Do It!");
  QPushButton* close = button(&d, "Command1", "Close");
  buttons->addWidget(doit);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // The dialog stays open afterwards, so several rectangles can be written in one session.
  QObject::connect(doit, &QPushButton::clicked, &d, [&] {
    for (std::size_t i = 0; i < 4; ++i) form.corner_texts[i] = from_qstring(boxes[i]->text());
    form.value_text = from_qstring(value->text());
    form.do_it();
    // do_it() may have changed the value text, so the box shows the form's version again.
    value->setText(to_qstring(form.value_text));
  });
  QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
  d.exec();
}

// --- formSetSection --------------------------------------------------------------------------------------------

void RunSectionMover(SectionMoverForm& form, QWidget* owner) {
  QDialog d(owner);
  fixed_dialog(d, "formSetSection", "Move Section(s)");
  d.resize(560, 330);
  auto* layout = new QVBoxLayout(&d);
  auto* heading =
      new QLabel("X1      X2      Y1      Y2      dx      dy      (negative shift is Up (for Y) and Left (for X)", &d);
  heading->setObjectName("Label3");
  heading->setStyleSheet("color: red");
  layout->addWidget(heading);
  auto* list = new QPlainTextEdit(&d);
  list->setObjectName("RichTextBox1");
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(list);
  auto* progress = new QProgressBar(&d);
  progress->setObjectName("ProgressBar1");
  progress->hide();
  layout->addWidget(progress);
  auto* size = new QLabel(&d);
  size->setObjectName("Label1");
  size->setStyleSheet("color: darkblue");
  layout->addWidget(size);
  auto* buttons = new QHBoxLayout;
  QPushButton* doit = button(&d, "Command2", "Do It!");
  QPushButton* restore = button(&d, "Command3", "Restore");
  QPushButton* close = button(&d, "Command1", "Close");
  restore->hide();
  buttons->addWidget(doit);
  buttons->addWidget(restore);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  form.load();
  list->setPlainText(shown_lines(form.list_text));
  size->setText(to_qstring(form.size_label));
  // Shows exactly one of the two buttons: "Do It!" before the shifts are applied, "Restore" while
  // they are.
  auto show_state = [&] {
    doit->setVisible(!form.applied);
    restore->setVisible(form.applied);
  };
  QObject::connect(doit, &QPushButton::clicked, &d, [&] {
    // The list is not followed while it is typed, so the form gets the current text here, just
    // before it is used.
    form.list_text = from_qstring(list->toPlainText());
    form.do_it();
    show_state();
  });
  QObject::connect(restore, &QPushButton::clicked, &d, [&] {
    form.restore();
    show_state();
  });
  QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
  // finished is emitted for Close, Escape and the close box alike, so the typed list reaches the
  // form and query_unload() runs whichever way the user leaves.
  QObject::connect(&d, &QDialog::finished, &d, [&] {
    form.list_text = from_qstring(list->toPlainText());
    form.query_unload();
  });
  // The progress fields of the logic drive the bar.
  form.hooks().progress_changed = [&form, progress] {
    progress->setVisible(form.progress_visible);
    // A range of 0 to 0 would turn the Qt bar into an endless busy indicator; a maximum of 0
    // therefore becomes 1.
    progress->setRange(0, std::max(form.progress_max, 1));
    progress->setValue(form.progress_value);
  };
  d.exec();
  // The form belongs to the caller and outlives the dialog, while the hook points at a bar that is
  // destroyed with it.
  form.hooks().progress_changed = nullptr;
}

// --- frmStatInImageGroup ---------------------------------------------------------------------------------------

void RunGroupStatistics(GroupStatisticsForm& form, const GainBox& selection, QWidget* owner) {
  QDialog d(owner);
  fixed_dialog(d, "frmStatInImageGroup", "Statistic info in Image(s)...");
  d.resize(900, 560);
  auto* layout = new QVBoxLayout(&d);
  auto* tree = new QTreeWidget(&d);
  tree->setObjectName("TreeView1");
  tree->setHeaderHidden(true);
  tree->setRootIsDecorated(true);
  layout->addWidget(tree, 1);
  auto* row = new QHBoxLayout;
  auto* frame = new QGroupBox("Rectangle corners", &d);
  frame->setObjectName("Frame1");
  auto* grid = new QGridLayout(frame);
  // Fills the corner texts and the tree of files from the current selection, so it precedes both
  // the boxes and the loop that builds the tree items.
  form.load(selection);
  const auto boxes = rectangle_boxes(frame, grid, form.corner_texts,
                                     [&form](int i, const std::string& t) { return form.change_corner(i, t); });
  row->addWidget(frame);
  QPushButton* run = button(&d, "Command2", "RUN");
  QPushButton* close = button(&d, "Command1", "Close");
  row->addWidget(run);
  row->addWidget(close);
  row->addStretch(1);
  layout->addLayout(row);
  auto* table = new QPlainTextEdit(&d);
  table->setObjectName("TextBox1");
  table->setReadOnly(true);
  table->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::TypeWriter);
  courier.setPointSizeF(8.25);
  table->setFont(courier);
  layout->addWidget(table, 2);
  // Done once, as a run changes the table and not the tree shown. Each item is given its parent on
  // creation, and the parent then owns it.
  for (const StatisticsTreeNode& node : form.tree) {
    auto* top = new QTreeWidgetItem(tree, QStringList{to_qstring(node.text)});
    for (const std::string& child : node.children) new QTreeWidgetItem(top, QStringList{to_qstring(child)});
  }
  QObject::connect(run, &QPushButton::clicked, &d, [&] {
    for (std::size_t i = 0; i < 4; ++i) form.corner_texts[i] = from_qstring(boxes[i]->text());
    // The form has a hook that processes events during the run, so clicks would be delivered in
    // the middle of it. With both buttons disabled a click can neither start a second run nor
    // close the dialog.
    run->setEnabled(false);
    close->setEnabled(false);
    busy(true);
    form.run();
    busy(false);
    table->setPlainText(shown_lines(form.table));
    // Setting the text puts the view back at the top, so the scroll to the last lines has to
    // follow it.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    run->setEnabled(true);
    close->setEnabled(true);
  });
  QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
  d.exec();
}

// --- frmFindGain -----------------------------------------------------------------------------------------------

class GainDialog : public GainFormWindow {
 public:
  // Only stores its arguments; the widgets are made at the first show(). The referenced objects
  // must outlive this one, as show() and the handlers use them later.
  GainDialog(MainWindowLogic& logic, WbImageDisplay& display, WorkbenchSettings& settings, FitsModule& fits,
             platform::Dialogs& dialogs, QWidget* owner)
      : logic_(logic), display_(display), settings_(settings), fits_(fits), dialogs_(dialogs), owner_(owner) {}

  // A hidden dialog counts as closed. The pointer turns null by itself if the main window has
  // already deleted the dialog.
  bool is_open() const override { return dialog_ != nullptr && dialog_->isVisible(); }
  // Closes the form and hides the window without destroying either, and does nothing before the
  // first show(). It does not tell the main window's logic; the Close button does that separately.
  void unload() override {
    if (form_) form_->close();
    if (dialog_) dialog_->hide();
  }
  // Makes a new form at each opening but reuses the dialog. The form must exist before build(),
  // which reads its corner texts, and load() must precede refresh(), which displays what it filled
  // in.
  void show() override {
    GainFinderHooks hooks;
    hooks.process_events = [] { QApplication::processEvents(); };
    hooks.default_folder = [this] { return settings_.DefaultPath; };
    // files_ belongs to this object and not to the form, so the chosen frames are still there when
    // the window is opened again.
    form_ = std::make_unique<GainFinderForm>(display_.image(), files_, fits_, dialogs_, std::move(hooks));
    if (!dialog_) build();
    const ImageViewState& v = display_.view().state();
    // The rectangle starts from the view's current selection, converted with the view's steps in x
    // and y.
    form_->load(GainBoxFromSelection(v.selection.x1, v.selection.x2, v.selection.y1, v.selection.y2, v.step_x,
                                     v.step_y));
    refresh();
    dialog_->show();
    dialog_->raise();
  }
  // Ignored until the first show(), because neither the form nor the boxes exist before it.
  void fill_box(const GainBox& box) override {
    if (!form_) return;
    form_->fill_box(box);
    refresh();
  }

 private:
  void build() {
    dialog_ = new QDialog(owner_);
    QDialog& d = *dialog_;
    d.setObjectName("frmFindGain");
    d.setWindowTitle("  Find gain");
    // No control box: "Close" is the only way out.
    d.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Leaves the main window usable, so a new rectangle can arrive through fill_box() while this
    // window is open.
    d.setModal(false);
    d.resize(760, 420);
    auto* layout = new QVBoxLayout(&d);
    auto* top = new QHBoxLayout;
    auto* frame = new QGroupBox("Rectangle corners", &d);
    frame->setObjectName("Frame1");
    auto* grid = new QGridLayout(frame);
    boxes_ = rectangle_boxes(frame, grid, form_->corner_texts, nullptr);
    top->addWidget(frame);
    auto* files = new QVBoxLayout;
    const char* names[4] = {"LabelBIAS1", "LabelBIAS2", "LabelFF1", "LabelFF2"};
    // Flat buttons serve as clickable labels. The index k ties the name, the default text in the
    // tool tip, the form's label and choose_file() together, so the four lists must keep the same
    // order: k = 2 is LabelFF1.
    for (int k = 0; k < 4; ++k) {
      auto* label = button(&d, names[k], "");
      label->setFlat(true);
      label->setStyleSheet("text-align: left");
      label->setToolTip(to_qstring(GainFinderForm::DefaultLabels()[static_cast<std::size_t>(k)]));
      // Handlers go through form_ instead of capturing the form, since show() replaces it while
      // the widgets and their connections remain.
      QObject::connect(label, &QPushButton::clicked, &d, [this, k] {
        form_->choose_file(k);
        refresh();
      });
      labels_[static_cast<std::size_t>(k)] = label;
      files->addWidget(label);
    }
    top->addLayout(files, 1);
    layout->addLayout(top);
    table_ = new QPlainTextEdit(&d);
    table_->setObjectName("Text5");
    table_->setReadOnly(true);
    table_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier("Courier New");
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSizeF(8.25);
    table_->setFont(courier);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    calculate_ = button(&d, "OKButton", "Calculate");
    close_ = button(&d, "CancelButton", "Close");
    buttons->addWidget(calculate_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // Copies the corners into the form first, because refresh() later overwrites the boxes with
    // the form's texts. The buttons are disabled during the calculation since the form can process
    // events meanwhile.
    QObject::connect(calculate_, &QPushButton::clicked, &d, [this] {
      for (std::size_t i = 0; i < 4; ++i) form_->corner_texts[i] = from_qstring(boxes_[i]->text());
      calculate_->setEnabled(false);
      close_->setEnabled(false);
      busy(true);
      form_->calculate();
      busy(false);
      // Also restores the buttons, by the form's buttons_enabled, so they are not switched on here
      // unconditionally.
      refresh();
      table_->verticalScrollBar()->setValue(table_->verticalScrollBar()->maximum());
    });
    // Hides the window before the logic hears of it, so is_open() is already false inside
    // gain_form_closed().
    QObject::connect(close_, &QPushButton::clicked, &d, [this] {
      unload();
      logic_.gain_form_closed();
    });
  }
  // Works one way, from the form to the widgets, and needs both form_ and the widgets made by
  // build().
  void refresh() {
    for (std::size_t i = 0; i < 4; ++i) {
      boxes_[i]->setText(to_qstring(form_->corner_texts[i]));
      labels_[i]->setText(to_qstring(form_->labels[i]));
    }
    table_->setPlainText(shown_lines(form_->table));
    calculate_->setEnabled(form_->buttons_enabled);
    close_->setEnabled(form_->buttons_enabled);
  }

  MainWindowLogic& logic_;
  WbImageDisplay& display_;
  WorkbenchSettings& settings_;
  FitsModule& fits_;
  platform::Dialogs& dialogs_;
  QWidget* owner_;
  GainFrameFiles files_;  // kept for the whole run of the program
  // Null until the first show(); it then stays after unload() and is replaced at the next show().
  std::unique_ptr<GainFinderForm> form_;
  // Owned by the main window (its child), which may go first when the program ends.
  QPointer<QDialog> dialog_;
  // This and the pointers below are null until build(). The dialog owns the widgets, so nothing is
  // deleted here.
  std::array<QLineEdit*, 4> boxes_{};
  std::array<QPushButton*, 4> labels_{};
  QPlainTextEdit* table_ = nullptr;
  QPushButton* calculate_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace

// Registers the tools without opening a window. The callables keep references to the arguments,
// which must outlive the registry's use of them, but ask the display for its image at each call.
void AttachImageFileTools(MainWindowLogic& logic, WbImageDisplay& display, WorkbenchSettings& settings,
                          FitsModule& fits, platform::Dialogs& dialogs, QMainWindow* main_window,
                          std::function<void()> picture_changed) {
  WorkbenchTools& tools = logic.tools();
  tools.arithmetic = [&display, &dialogs, main_window] {
    // Works on the pixel matrix alone and, unlike the erase and section tools, is given no
    // picture_changed hook.
    ArithmeticForm form(display.image().pixels, dialogs);
    RunArithmetic(form, main_window);
  };
  tools.erase_box = [&display, &dialogs, main_window, picture_changed] {
    EraseBoxHooks hooks;
    // The form itself turns the wait cursor on and off through this hook; the dialog code does
    // not.
    hooks.busy = busy;
    hooks.process_events = [] { QApplication::processEvents(); };
    hooks.picture_changed = picture_changed;
    EraseBoxForm form(display.image(), display.view(), display.overlays(), dialogs, std::move(hooks));
    RunEraseBox(form, main_window);
  };
  tools.move_section = [&display, &dialogs, &settings, main_window, picture_changed] {
    SectionMoverHooks hooks;
    hooks.busy = busy;
    hooks.process_events = [] { QApplication::processEvents(); };
    hooks.picture_changed = picture_changed;
    SectionMoverForm form(display.image(), display.view(), display.overlays(), dialogs, settings.ini_path,
                          std::move(hooks));
    RunSectionMover(form, main_window);
  };
  tools.group_statistics = [&display, &fits, &dialogs, main_window](const ChosenFiles& chosen) {
    GroupStatisticsHooks hooks;
    hooks.process_events = [] { QApplication::processEvents(); };
    const LoadedImage& image = display.image();
    // Byte order and transposition are taken from the loaded image and passed once for the whole
    // group, not file by file.
    GroupStatisticsForm form(chosen, fits, dialogs, image.swap_bytes, image.transpose, std::move(hooks));
    const ImageViewState& v = display.view().state();
    RunGroupStatistics(form,
                       GainBoxFromSelection(v.selection.x1, v.selection.x2, v.selection.y1, v.selection.y2,
                                            v.step_x, v.step_y),
                       main_window);
  };
  // A lasting object instead of a form per call: the window is modeless, so it must survive the
  // call that opens it, and it remembers its frame files.
  tools.gain_form = std::make_shared<GainDialog>(logic, display, settings, fits, dialogs, main_window);
}

#else

// The same signature lets callers attach the tools without a build condition; the registry entries
// keep whatever they held.
void AttachImageFileTools(MainWindowLogic&, WbImageDisplay&, WorkbenchSettings&, FitsModule&, platform::Dialogs&,
                          QMainWindow*, std::function<void()>) {}

#endif

}  // namespace telk::imagebench
