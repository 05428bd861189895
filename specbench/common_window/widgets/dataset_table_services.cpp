/*
 * Connects the windows table and the cross-correlation to the main window's services and the
 * Common window host. The hooks look up the host and its windows when they are called, and both
 * raise the program's busy flag while their window is shown.
 */
#include "specbench/common_window/widgets/dataset_table_services.hpp"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "specbench/common_window/dataset_commands.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/common_window/widgets/dataset_table_window.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/widgets/telk_fits_app.hpp"
#include "specbench/velocity/widgets/spectrum_velocity_menu.hpp"
#include "specbench/window/widgets/spectrum_window_widget.hpp"

namespace telk::specbench {

// The hooks keep references to `state` and `spectra` and a pointer to the main window, so all
// three must outlive them.
void AttachDatasetTableServices(TelkFitsMainWindow& window, ProgramState& state, SpectrumSlots& spectra) {
  TelkFitsMainWindow* main = &window;
  auto show_table = [main, &state, &spectra] {
    DatasetTableContext ctx;
    ctx.dialogs = nullptr;
    CommonWindowHost& host = main->common_windows();
    ctx.dialogs = &host.dialogs();
    ctx.windows = &host.records();
    ctx.spectra = &spectra;
    ctx.activate = [main](bool spectrum_window, int16_t number) {
      QWidget* w = spectrum_window ? static_cast<QWidget*>(main->spectrum_window(number))
                                   : static_cast<QWidget*>(main->common_windows().widget(number));
      // A missing window, or one not inside an MDI child, ends the request quietly.
      auto* sub = w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
      if (!sub) return;
      // Restored before it is activated, so the chosen window does not stay minimised.
      if (sub->isMinimized()) sub->showNormal();
      main->mdi()->setActiveSubWindow(sub);
      w->setFocus();
    };
    // The earlier value is put back afterwards, so opening the table during another busy step does
    // not clear that step's flag.
    const bool was = state.ModalBusyFlag;
    state.ModalBusyFlag = true;
    ShowWindowsTable(std::move(ctx), main);
    state.ModalBusyFlag = was;
  };
  window.services().show_windows_table = show_table;
  CommonWindowHost& host = window.common_windows();
  host.show_windows_table = show_table;
  host.refspec = &state.Refspec;
  host.dataset_table_path = state.DatasetTablePath;
  host.cross_correlate = [main, &state, &spectra](int16_t slot, int16_t mode) {
    CommonWindowHost& h = main->common_windows();
    // When the correlation returns false, no fit window opens and the busy flag is untouched.
    if (!CommonCrossCorrelation(h.records().record(slot), state.Refspec, mode, state.Ccf, h.dialogs())) return;
    const bool was = state.ModalBusyFlag;
    state.ModalBusyFlag = true;
    ShowCcfFitWindow(state.Ccf, spectra, state.Refspec, h.dialogs(), state.LastCcfVelocity, 0, slot,
                     h.widget(slot));
    state.ModalBusyFlag = was;
  };
}

}  // namespace telk::specbench
