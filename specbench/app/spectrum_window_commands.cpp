// The spectrum window's items that save, restore and describe its spectrum, load its overlays and copy its order
// to the clipboard: each calls one function of the window's logic modules.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_info.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

// Builds the bundle afresh for each command, so a triggered item sees the slot, file name and
// service pointers of that moment and not those of menu building. The repaint callback captures
// this window, so the bundle must not outlive it.
OrderSavingContext SpectrumWindowWidget::saving_context() {
  OrderSavingContext c;
  c.records = context_.spectra;
  c.slot = logic_->my100();
  c.dialogs = context_.dialogs;
  c.progress = context_.progress;
  c.state = context_.state;
  c.settings = context_.settings;
  c.file_name = logic_->file_name();
  c.open_spectrum = host_.open_spectrum;
  c.repaint = [this] { repaint_plot(); };
  return c;
}

// Same pattern as `saving_context()`, but it also lends pointers to the window's own overlay and
// canvas, which the overlay functions work on directly. Callers may add to the returned copy, as
// the line list loader does with its chooser.
OverlayContext SpectrumWindowWidget::overlay_context() {
  OverlayContext c;
  c.records = context_.spectra;
  c.slot = logic_->my100();
  c.dialogs = context_.dialogs;
  c.state = context_.state;
  c.settings = context_.settings;
  c.ini = context_.ini;
  c.overlay = &overlay_;
  c.canvas = &canvas_;
  c.repaint = [this] { repaint_plot(); };
  c.set_panel = host_.set_panel;
  // The jump goes through the window's input logic, and `sync()` then follows so that the widgets
  // match the new position.
  c.go_to_wavelength = [this](double lambda) {
    logic_->input().go_to_line_mark(lambda);
    sync();
  };
  return c;
}

void SpectrumWindowWidget::build_order_commands(QMenu* curve, QMenu* help) {
  // Registers each action in `actions_` under its object name. The popups find these items by that
  // name, so renaming one here breaks their lookup. Unlike the popup's helper, it doesn't call
  // `sync()` after the run.
  auto item = [this](QMenu* menu, const std::string& name, const char* text, std::function<void()> run,
                     const QKeySequence& keys = {}) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromStdString(name));
    if (!keys.isEmpty()) a->setShortcut(keys);
    if (run)
      connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    else
      a->setEnabled(false);  // its chooser is not part of this build
    actions_[name] = a;
    return a;
  };
  curve->addSeparator();
  item(curve, "SaveAs", "Save As ...", [this] { SaveOrdersAs(saving_context()); });
  item(curve, "WriteOrder", "Write current Order", [this] { WriteCurrentOrder(saving_context()); });
  item(curve, "WriteWhole", "Write Whole Spectrum", [this] { WriteWholeSpectrum(saving_context()); });
  item(curve, "RestoreOrder", "Restore current Order from disk", [this] { RestoreCurrentOrder(saving_context()); },
       QKeySequence(Qt::CTRL | Qt::Key_R));
  item(curve, "RestoreWhole", "Restore Whole Spectrum", [this] {
    RestoreWholeSpectrum(saving_context());
    // Puts the keyboard focus back on this window once the restore returns.
    setFocus();
  });

  help->addSeparator();
  item(help, "SpectrumInfo", "&Some info about this stuff...", [this] {
    auto* dialog = new QDialog(this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    // The dialog is shown without blocking and this handler returns at once, so the dialog has to
    // live on the heap and delete itself when closed. Its text is a snapshot taken at opening.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("frmSpectrumInfo");
    dialog->setWindowTitle(kSpectrumInfoCaption);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QTextEdit(dialog);
    text->setReadOnly(true);
    text->setPlainText(QString::fromStdString(SpectrumInfoText(logic_->record())).replace("\r\n", "\n"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(460, 420);
    dialog->show();
  }, QKeySequence(Qt::CTRL | Qt::Key_F));
  // The list chooser (frmLoadLin) is the processing module's, reached through the services; without it the item
  // stays disabled. This entry keeps the list kind the last command asked for; the popup's asks for a LIN list.
  std::function<void()> load_list;
  // Tested once, while the menu is built: a chooser supplied later would not enable the item. The
  // lambda keeps the raw services pointer, which must stay valid as long as the action.
  if (const WindowServices* s = context_.services; s && s->choose_line_list) {
    load_list = [this, s] {
      OverlayContext c = overlay_context();
      c.choose_line_list = s->choose_line_list;
      // The loader takes the current auto-replot flag and returns the new one, so the flag and its
      // check mark are updated together.
      logic_->autoreplot_identification = LoadIdentificationList(c, false, logic_->autoreplot_identification);
      actions_["AutoReplotIdentification"]->setChecked(logic_->autoreplot_identification);
    };
  }
  // An empty `load_list` makes `item` disable the action, and the main popup's entry copies that
  // state.
  item(help, "LoadIdentification", "Load Identification (*.LIN file)", std::move(load_list));
  QAction* autoreplot = item(help, "AutoReplotIdentification", "AutoReplot Identification", [this] {
    logic_->autoreplot_identification = ToggleAutoReplot(overlay_context(), logic_->autoreplot_identification);
    // A click has already flipped the check mark by itself; this sets it to the value the command
    // returned. `setChecked` does not emit `triggered`, so the handler is not entered again.
    actions_["AutoReplotIdentification"]->setChecked(logic_->autoreplot_identification);
  }, QKeySequence(Qt::CTRL | Qt::Key_I));
  autoreplot->setCheckable(true);
  autoreplot->setChecked(logic_->autoreplot_identification);
  // The caption doubles as the display of the current filter: the answer is stored in the logic
  // and then becomes the item's text.
  item(help, "FilterIdentification", logic_->filter_caption.c_str(), [this] {
    logic_->filter_caption = AskListFilter(overlay_context());
    actions_["FilterIdentification"]->setText(QString::fromStdString(logic_->filter_caption));
  });
  item(help, "LoadLineMarks", "Load LineMarks  (ASCII) <-J  K->", [this] { LoadLineMarks(overlay_context()); });
  item(help, "LoadSyn", "Load *.SYN(*.GAU)", [this] {
    // The shift is read at each load, 0.0 without settings, just as the synthetic replot action
    // does.
    LoadSyntheticSpectrum(overlay_context(), context_.settings ? context_.settings->SynShift : 0.0);
    plot_view()->update();
  });
}

// `export_menu` indexes the table: 0 copies the whole order, 1 the seen part, 2 the seen part in
// pixels. From 3 on the menu gets no clipboard item.
void SpectrumWindowWidget::add_clipboard_item(std::size_t export_menu, QMenu* m) {
  // "Whole Order", "seen Part" and "seen Part (in pixels)" also copy to the system clipboard.
  static constexpr struct {
    const char* caption;
    OrderCopy what;
  } kClipboardItems[] = {{"ClipBoard", OrderCopy::WholeOrder},
                         {"Clipboard", OrderCopy::SeenPart},
                         {"Clipboard", OrderCopy::SeenPartPixels}};
  if (export_menu >= std::size(kClipboardItems)) return;
  const auto& entry = kClipboardItems[export_menu];
  QAction* a = m->addAction(entry.caption);
  const OrderCopy what = entry.what;
  connect(a, &QAction::triggered, this, [this, what] {
    // Read at the click, so a changed setting applies without rebuilding the menu; without
    // settings the plain form is used.
    const bool extended = context_.settings && context_.settings->ExtendedClipboard;
    CopyOrderToClipboard(what, logic_->record(), logic_->file_name(), extended, clipboard_, context_.progress);
  });
}

}  // namespace telk::specbench
