/*
 * In the classic edition, installs the service that runs the modal echelle continuum dialog for
 * one slot through RunEchelleContinuumCommand, then repaints that slot's window.
 */
#include "specbench/app/echelle_continuum_services.hpp"

#include "specbench/processing/widgets/echelle_continuum_window.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

void AttachEchelleContinuumServices(TelkFitsMainWindow& main, SpectrumSlots& spectra, ProgramState& state,
                                    platform::Dialogs& dialogs, const std::filesystem::path& ini) {
  if (main.edition() != Edition::Classic) return;
  main.services().echelle_continuum = [&main, &spectra, &state, &dialogs, ini](int16_t slot) {
    RunEchelleContinuumCommand(spectra, slot, state.ModalBusyFlag, [&] {
      // Logic and dialog live only for this call, the logic declared first so that it outlives the
      // dialog using it.
      EchelleContinuumWindow logic(spectra, slot, dialogs, ini);
      const SpectrumRecord& r = spectra.record(slot);
      EchelleContinuumDialog window(logic, r.FilePath, r.ObjectName, &main);
      window.exec();
    });
    // Looked up after the dialog has closed; a slot without a window needs no repaint.
    if (SpectrumWindowWidget* w = main.spectrum_window(slot)) {
      w->repaint_plot();
      w->setFocus();
    }
  };
}

}  // namespace telk::specbench
