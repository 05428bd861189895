/*
 * Builds the closures that open the windows table and the wave and divisor tables of one spectrum,
 * and hands them to the main window's services and to the Common windows' host. Each closure fills
 * a fresh DatasetTableContext when it is called and shows its window between a save and a restore
 * of ModalBusyFlag. The closures keep references to the program state and the spectra, so both
 * must outlive the windows that call them.
 */
#include "specbench/app/dataset_table_services.hpp"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/gui/widgets/screen_fit.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/common_window/dataset_commands.hpp"
#include "specbench/common_window/dataset_table.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/common_window/widgets/dataset_table_window.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/velocity/widgets/spectrum_velocity_menu.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

void AttachDatasetTableServices(TelkFitsMainWindow& window, ProgramState& state, SpectrumSlots& spectra) {
  TelkFitsMainWindow* main = &window;
  auto show_table = [main, &state, &spectra] {
    DatasetTableContext ctx;
    ctx.dialogs = nullptr;
    CommonWindowHost& host = main->common_windows();
    ctx.dialogs = &host.dialogs();
    ctx.windows = &host.records();
    ctx.spectra = &spectra;
    ctx.ini = host.ini;
    // Spectrum and Common windows are numbered separately, so the flag picks the collection in
    // which the number is looked up.
    ctx.activate = [main](bool spectrum_window, int16_t number) {
      QWidget* w = spectrum_window ? static_cast<QWidget*>(main->spectrum_window(number))
                                   : static_cast<QWidget*>(main->common_windows().widget(number));
      // The widget must sit directly in its QMdiSubWindow; a number with no window, or a widget
      // with another parent, changes nothing.
      auto* sub = w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
      if (!sub) return;
      platform::bring_into_view(*sub);
      w->setFocus();
    };
    // The earlier value is put back rather than false, so a table opened while the flag is already
    // true leaves it true.
    const bool was = state.ModalBusyFlag;
    state.ModalBusyFlag = true;
    ShowWindowsTable(std::move(ctx), main);
    state.ModalBusyFlag = was;
  };
  window.services().show_windows_table = show_table;
  // The tables of one spectrum, modal over the main window.
  auto show_spectrum_table = [main, &state, &spectra](int16_t slot, TableMode mode) {
    CommonWindowHost& host = main->common_windows();
    const SpectrumRecord& r = spectra.record(slot);
    TableContent content;
    if (mode == TableMode::ShowWave) {
      content = WaveInfoTable(r);
    } else {
      // The divisors are read before the flag is touched, so a failed read can show its message
      // and return with nothing to restore.
      ResultOf<TableContent> read = DivisorTable(DivisorRecordPath(r.FilePath), r.OrderCount);
      if (!read) {
        host.dialogs().message(read.message());
        return;
      }
      content = std::move(*read);
    }
    DatasetTableContext ctx;
    ctx.dialogs = &host.dialogs();
    ctx.windows = &host.records();
    ctx.spectra = &spectra;
    ctx.spectrum = &r;
    ctx.ini = host.ini;
    const bool was = state.ModalBusyFlag;
    state.ModalBusyFlag = true;
    DatasetTableWindow table(mode, std::move(content), std::move(ctx), main);
    table.exec();
    state.ModalBusyFlag = was;
  };
  window.services().show_wave_info = [show_spectrum_table](int16_t slot) {
    show_spectrum_table(slot, TableMode::ShowWave);
  };
  window.services().show_divisors = [show_spectrum_table](int16_t slot) {
    show_spectrum_table(slot, TableMode::ShowDivisors);
  };
  CommonWindowHost& host = window.common_windows();
  host.show_windows_table = show_table;
  // The host gets the address, not a copy, so it sees later changes of the program's REFSPEC.
  host.refspec = &state.Refspec;
  host.dataset_table_path = state.DatasetTablePath;
  host.cross_correlate = [main, &state, &spectra](int16_t slot, int16_t mode) {
    CommonWindowHost& h = main->common_windows();
    // A false result ends the command before the fit window, which works on the state.Ccf passed
    // to this call.
    if (!CommonCrossCorrelation(h.records().record(slot), state.Refspec, mode, state.Ccf, h.dialogs())) return;
    const bool was = state.ModalBusyFlag;
    state.ModalBusyFlag = true;
    ShowCcfFitWindow(state.Ccf, spectra, state.Refspec, h.dialogs(), state.LastCcfVelocity, 0, slot,
                     h.widget(slot), h.ini);
    state.ModalBusyFlag = was;
  };
}

}  // namespace telk::specbench
