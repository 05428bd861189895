/*
 * Supplies the main window's services for reading dispersion marks, taking over a tuned mark and
 * transferring marks from another file. Each closure looks the spectrum window up by slot when it
 * is called, so a window closed in the meantime is noticed. The transfer runs in a separate
 * matching window and finishes in that window's destroyed signal.
 */
#include "specbench/app/dispersion_services.hpp"

#include <memory>
#include <string>

#include <QAction>

#include "common/file_names.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_centre_hooks.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/marks_transfer.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/window/spectrum_input.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

void AttachDispersionServices(TelkFitsMainWindow& main, SpectrumSlots& records) {
  main.services().read_dispersion_marks = [&main](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    // Without an open window the marks file is named after the spectrum, with the extension
    // replaced by dcm.
    const std::string dcm = w ? w->logic().side_files().dcm : replace_extension(r.FilePath, "dcm");
    return ReadDispersionMarks(r, dcm);
  };
  // Leaving "MAKEDISHANDEXACT": the tuned mark takes the centre of the window's mirror view.
  main.services().take_cut_centre = [&main](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    if (!w) return;
    const InputState& in = w->logic().input().state();
    const auto k = static_cast<std::size_t>(in.tuned_mark);
    // Marks are numbered from 1: with MarkCount 3, a tuned_mark of 0 or 4 changes nothing. The
    // size test also covers a MarkX shorter than the count.
    if (in.cut.active && in.tuned_mark >= 1 && in.tuned_mark <= r.MarkCount && k < r.MarkX.size())
      r.MarkX[k] = in.cut.e.Centre;
  };
  main.services().auto_load_dispersion_marks = [&main, &records](int16_t slot) {
    SpectrumWindowWidget* w = main.spectrum_window(slot);
    if (!w) return;
    const SpectrumWindowContext& c = w->logic().context();
    if (!c.dialogs || !c.settings) return;
    std::shared_ptr<AutoLoadDispersion> run =
        StartAutoLoadFromAnotherDcm(records, slot, *c.dialogs, c.settings->Default100Dir, w->logic().side_files().dcm,
                                    TransferredMarkTuner(c.settings->LineWidth));
    if (!run) return;
    // The matching waits in its own window; the spectrum window takes no input meanwhile. The transfer ends with
    // the matching window, and the hand-marking mode with it.
    auto* matching = new AutoLoadDisWidget(*run, records.record(slot), w);
    matching->setObjectName("frmAutoLoadDis");
    matching->setWindowFlag(Qt::Window);
    matching->setWindowModality(Qt::WindowModal);
    matching->setAttribute(Qt::WA_DeleteOnClose);
    // The captured run keeps the transfer alive as long as the matching window that refers to it.
    // The spectrum window is the context object, so the handler is dropped once that window is
    // destroyed.
    QObject::connect(matching, &QObject::destroyed, w, [run, w] {
      if (run->WindowShown) return;  // the spectrum window itself is going
      if (QAction* close = w->action("Close")) close->trigger();
      w->update();
    });
    matching->show();
    matching->setFocus();
  };
}

}  // namespace telk::specbench
