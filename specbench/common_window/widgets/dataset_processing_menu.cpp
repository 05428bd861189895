// The Common window's averaging, arithmetic, polarization, rebinning, alignment, information, table and
// window-emptying commands, connected to its menu items.
#include "specbench/common_window/widgets/dataset_processing_menu.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/dataset_arithmetic.hpp"
#include "specbench/common_window/dataset_averaging.hpp"
#include "specbench/common_window/dataset_commands.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/common_window/widgets/dataset_table_window.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

// The widget is the context object of each connection, so the handlers end with it. They hold the
// host by reference, so the host must outlive the window.
void ConnectDatasetProcessingMenu(CommonWindowWidget& widget, CommonWindowHost& host) {
  CommonWindowWidget* self = &widget;
  // Connects an item and skips a name the window does not have. The replot follows every normal
  // return of `f`, so a handler may leave early on a cancel or a missing dataset without redrawing
  // itself.
  auto on = [self](const char* name, std::function<void()> f) {
    QAction* a = self->action(name);
    if (!a) return;
    QObject::connect(a, &QAction::triggered, self, [self, f] {
      f();
      self->replot();
    });
  };
  auto record = [self]() -> CommonWindowRecord& { return self->logic().record(); };
  // Read at each trigger, so a changed column setting applies to the next command without
  // connecting again.
  auto columns = [&host] {
    const SpectrumSettings& s = host.settings();
    return AsciiColumns{s.HeaderRows, s.Column_X_No, s.Column_Y_No};
  };
  auto busy = [&host](bool on) {
    if (host.modal_busy) *host.modal_busy = on;
  };
  // Shows progress in the title of the enclosing MDI child. The command holds the event loop while
  // it runs, so pending events are processed here to get the new title painted.
  auto caption = [self](const std::string& text) {
    if (self->parentWidget()) self->parentWidget()->setWindowTitle(QString::fromStdString(text));
    QCoreApplication::processEvents();
  };
  // Both items share one command; `rms` is captured by value, so each connection keeps its own
  // choice.
  for (bool rms : {false, true})
    on(rms ? "menuProcessingRMSspectrum" : "menuFileMakeAverageCurve", [&host, record, columns, caption, rms] {
      AverageCurvesCommand(record(), rms, columns(), host.dialogs(), AveragingFeedback{caption, host.progress});
    });
  on("menuFileMakeWeAver", [&host, record, columns] { WeightedAverageTwoCommand(record(), columns(), host.dialogs()); });
  on("menuFileMakeWeAverALL",
     [&host, record, columns] { WeightedAverageAllCommand(record(), columns(), host.dialogs(), host.progress); });
  on("menuFileMakeAverageCleanCurve", [&host, record, busy] {
    busy(true);
    AverageCleanCommand(record(), host.dialogs(), host.progress);
    busy(false);
  });
  // `k` is the number of datasets the computation needs. With 5 datasets the circular item runs,
  // while the linear one stops with its "<8" message.
  for (int k : {4, 8})
    on(k == 4 ? "menuProcCircPol" : "menuFileLinPol", [&host, record, columns, k] {
      CommonWindowRecord& w = record();
      if (w.DatasetCount < k) {
        host.dialogs().message(k == 4 ? "Not enough datasets (<4)" : "Not enough datasets (<8)");
        return;
      }
      PolarizationResult result;
      // Computed into a local result before any window is made, so a failed or cancelled
      // computation leaves no empty window behind.
      if (!ComputePolarization(w, k, columns(), host.dialogs(), result)) return;
      const int16_t slot = host.create(true);
      FillPolarizationWindow(host.records().record(slot), std::move(result));
      // The new window must be drawn here, since `on` redraws only the window whose menu was used.
      if (CommonWindowWidget* target = host.widget(slot)) target->datasets_loaded();
    });
  on("menuFileArith", [self, &host, record, columns, busy] {
    CommonWindowRecord& w = record();
    if (w.Mode == "FREE" || w.ListCount == 0) return;
    busy(true);
    ArithDialog dialog(w, columns(), host.dialogs(), self);
    dialog.exec();
    busy(false);
    // Done however the dialog was closed, as its result is not looked at; the replot that follows
    // then has a current active dataset and limits.
    MarkActiveDataset(w);
    RecomputeCommonLimits(w);
  });
  on("menuFileRebinAD", [&host, record] { RebinActiveDataset(record(), host.dialogs()); });
  on("menuApproach", [self, &host, record] {
    // Draws the trial curve over the picture as count - 1 segments. With start 5000, step 0.5 and
    // count 3 they run from 5000 to 5000.5 and from 5000.5 to 5001.
    auto draw = [self](const SplineRebin& r, double step) {
      platform::Canvas& c = self->picture();
      const platform::Rgb green = *platform::standard_colour(10);
      for (int32_t i = 1; i < r.count; ++i)
        c.line(r.start + step * (i - 1), r.values[static_cast<std::size_t>(i - 1)], r.start + step * i,
               r.values[static_cast<std::size_t>(i)], green);
      self->update();
      // ApproachCommand is still running when it calls this, so without processing events the
      // curve would not appear until the command ended.
      QCoreApplication::processEvents();
    };
    if (ApproachCommand(record(), host.dialogs(), draw)) self->logic().menu_end_procedure();
  });
  on("menuProcalign", [&host, record] { AlignAllDatasets(record(), host.dialogs()); });
  on("menuInfoThis", [&host, record] {
    // An empty text means there is nothing to tell, and no message box opens.
    const std::string t = ActiveDatasetInfoText(record());
    if (!t.empty()) host.dialogs().message(t);
  });
  on("menuProcessingDeleteADAndImages", [&host, record] { DeleteActiveAndImages(record(), host.dialogs()); });
  on("menuFileRemoveAll", [&host, record] { EmptyCommonWindow(record(), false, host.dialogs()); });
  on("nameDataInfo", [self, &host, record, busy] {
    CommonWindowRecord& w = record();
    if (w.Mode == "FREE" || w.ListCount == 0) return;
    DatasetTableContext ctx;
    ctx.dialogs = &host.dialogs();
    ctx.windows = &host.records();
    ctx.source = self->slot();
    ctx.chain_file = host.dataset_table_path;
    ctx.ini = host.ini;
    // The table is given the records of all windows, so a change redraws each slot in use that has
    // a widget, not just the window that opened it.
    ctx.changed = [&host] {
      for (int16_t s = 1; s <= host.records().slot_count(); ++s)
        if (CommonWindowWidget* cw = host.records().in_use(s) ? host.widget(s) : nullptr) cw->replot();
    };
    busy(true);
    DatasetTableWindow table(TableMode::DataInfo, DataInfoTable(host.records(), self->slot()), ctx, self);
    table.exec();
    busy(false);
  });
  // Builds the names ending in 1, 2 and 3. The temporary string lives until `on` returns, which is
  // enough because the name is used only to look up the action; `mode` is copied into the handler.
  for (int16_t mode : {1, 2, 3})
    on(("menuProcessingCalculateCCF" + std::to_string(mode)).c_str(), [self, &host, mode] {
      if (host.cross_correlate) host.cross_correlate(self->slot(), mode);
    });
  on("menuShowWinTable", [&host] {
    if (host.show_windows_table) host.show_windows_table();
  });
  // These three are enabled here whatever state the menu table gave them.
  if (QAction* a = self->action("menuShowWinTable")) a->setEnabled(true);
  if (QAction* a = self->action("nameDataInfo")) a->setEnabled(true);
  if (QAction* a = self->action("menuApproach")) a->setEnabled(true);
  // "Linear Polarization" only with more than 7 datasets.
  if (QAction* p = self->action("menuProcessing"); p && p->menu())
    QObject::connect(p->menu(), &QMenu::aboutToShow, self, [self, record] {
      // Decided each time the menu opens, because the count changes between openings: 7 datasets
      // disable the item, 8 enable it, matching the handler's own check.
      if (QAction* lin = self->action("menuFileLinPol")) lin->setEnabled(record().DatasetCount > 7);
    });
}

}  // namespace telk::specbench
