/*
 * Installs the main window's handler that hands a spectrum window's current line wavelength and
 * depth to AppendRvMeasurement.
 */
#include "specbench/app/velocity_list_services.hpp"

#include "platform/gui/dialogs.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/backend/rv_support.hpp"

namespace telk::specbench {

// The handler keeps references to both arguments, so they must outlive it; the window is looked up
// at each call, and an empty slot returns silently.
void AttachVelocityListServices(TelkFitsMainWindow& main, platform::Dialogs& dialogs) {
  main.services().append_rv_measurement = [&main, &dialogs](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    if (!w) return;
    const InputState& in = w->logic().input().state();
    if (Result written = AppendRvMeasurement(r, in.cut.lab_wavelength, static_cast<float>(in.rv_line_depth));
        !written)
      dialogs.message(written.message());
  };
}

}  // namespace telk::specbench
