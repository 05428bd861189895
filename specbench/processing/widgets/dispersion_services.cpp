/*
 * Installs two services on the main window that connect spectrum records with their open windows.
 * Both capture the main window by reference and look up the spectrum window by slot at each call.
 */
#include "specbench/processing/widgets/dispersion_services.hpp"

#include <string>

#include "common/file_names.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/shell/widgets/telk_fits_app.hpp"
#include "specbench/window/spectrum_input.hpp"
#include "specbench/window/widgets/spectrum_window_widget.hpp"

namespace telk::specbench {

void AttachDispersionServices(TelkFitsMainWindow& main, SpectrumSlots&) {
  main.services().read_dispersion_marks = [&main](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    // Without an open window, the marks path is the record's own path with its extension changed
    // to dcm.
    const std::string dcm = w ? w->logic().side_files().dcm : replace_extension(r.FilePath, "dcm");
    return ReadDispersionMarks(r, dcm);
  };
  // Leaving "MAKEDISHANDEXACT": the tuned mark takes the centre of the window's mirror view.
  main.services().take_cut_centre = [&main](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    if (!w) return;
    const InputState& in = w->logic().input().state();
    const auto k = static_cast<std::size_t>(in.tuned_mark);
    // Marks count from 1, so mark 3 needs a MarkX of at least four entries.
    if (in.cut.active && in.tuned_mark >= 1 && in.tuned_mark <= r.MarkCount && k < r.MarkX.size())
      r.MarkX[k] = in.cut.e.Centre;
  };
}

}  // namespace telk::specbench
