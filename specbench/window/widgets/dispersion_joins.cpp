/*
 * Hooks the dispersion tools and hand-marking keys up by storing lambdas in a DispersionWorkshop
 * and a SpectrumActions. The workshop entries hold the records and settings by reference, so both
 * must outlive them, and look up the record by slot on each call. The key entries instead call
 * target() on each press and do nothing if the records, dialogs or settings are null or the slot
 * is below 1. Tool windows are locals run with exec(), so they and their logic last until the user
 * closes them.
 */
#include "specbench/window/widgets/dispersion_joins.hpp"

#include <memory>

#include <QPushButton>

#include "platform/gui/dialogs.hpp"

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_centre_hooks.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_input.hpp"

namespace telk::specbench {

void JoinDispersionWorkshopTools(DispersionWorkshop& ws, SpectrumSlots& records, SpectrumSettings& settings,
                                 std::filesystem::path dcmFile, QWidget* parent) {
  ws.convert_old_marks = [&records, dcmFile](int16_t slot) {
    std::string path = dcmFile.string();
    return ConvertOldMarksFile(path, records.record(slot).OrderCount) == 1;
  };
  ws.pick_order_by_marks = [&records, parent](int16_t slot) {
    const SpectrumRecord& r = records.record(slot);
    const ContInfo info = MakeContInfo(r, true);
    // Starts at the current order, so a picker that leaves the value alone makes the entry return
    // the order already shown.
    int32_t chosen = r.CurrentOrder;
    ContInfoWidget picker(info, chosen, parent);
    picker.setObjectName("frmContInfo");
    picker.exec();
    return static_cast<int16_t>(chosen);
  };
  // Copied once, so ws.dialogs must be set before this join: if it is null here, the global fit
  // entry returns without opening a window, even when ws.dialogs is filled later.
  platform::Dialogs* dialogs = ws.dialogs;
  ws.open_global_fit = [&records, &settings, dialogs, parent](int16_t slot, bool canFit,
                                                              const std::filesystem::path&) {
    if (!dialogs) return;
    GlobalFitWindow logic(records, slot, *dialogs, settings.ByX, settings.ByOrder);
    logic.load();
    GlobalFitWidget window(logic, records.record(slot).OrderCount, parent);
    window.setObjectName("Form1lsq");
    // With canFit false the window still opens, but fitting and writing are disabled.
    window.fit_button()->setEnabled(canFit);
    window.write_button()->setEnabled(canFit);
    window.exec();
  };
}

void JoinDispersionKeys(SpectrumActions& actions, std::function<DispersionKeysTarget()> target) {
  // Shared by both placing keys and kept between presses, since each copy of the lambda holds the
  // same pointer.
  auto cross = std::make_shared<CrossState>();
  auto place = [target, cross](double x, double y, bool centre) {
    const DispersionKeysTarget t = target();
    if (!t.records || !t.dialogs || !t.settings || t.slot < 1) return;
    SpectrumRecord& r = t.records->record(t.slot);
    MarkPlacing placing;
    placing.mode = r.Mode;
    placing.large_cross = t.large_cross;
    const int lineWidth = t.settings->LineWidth;
    const auto pending = AddHandMark(r, t.canvas, *t.dialogs, placing, *cross, static_cast<float>(x),
                                     static_cast<float>(y), centre, lineWidth, LineCentreLocator());
    if (pending) {
      const platform::InputAnswer a = t.dialogs->input(
          {"Enter mark's Wavelength in range of 0.001-1000000.000", "Creating DIS by hand", ""});
      if (a.cancelled) {
        // Withdraws the mark by lowering the count, which works only for the last one: with
        // MarkCount 5, a pending index of 5 leaves 4, while an index of 3 leaves the count at 5.
        if (pending->index == r.MarkCount) --r.MarkCount;
        r.SubState.clear();
      } else {
        FinishHandMark(r, t.canvas, placing, *cross, *pending, a.text, centre, lineWidth, LineCentreLocator());
      }
    }
    // Reached after Cancel too, so the plot is also redrawn when a mark was withdrawn.
    if (t.repaint) t.repaint();
  };
  actions.place_dispersion_mark = [place](double x, double y) { place(x, y, false); };
  actions.place_weighted_dispersion_mark = [place](double x, double y, int32_t, int32_t) { place(x, y, true); };
  actions.load_line_marks = [target] {
    const DispersionKeysTarget t = target();
    if (!t.records || !t.dialogs || !t.settings || t.slot < 1) return;
    const int lineWidth = t.settings->LineWidth;
    LoadLinMarksWindow logic(*t.records, t.slot, t.ini, t.dcm.string(), *t.dialogs, lineWidth,
                             CandidateMarksTuner(lineWidth), LineCentreLocator());
    LoadLinMarksWidget window(logic, t.parent);
    window.setObjectName("FormLoadLinMarks");
    window.exec();
  };
}

}  // namespace telk::specbench
