#include "specbench/window/widgets/dispersion_joins.hpp"

#include <QPushButton>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"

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
    int32_t chosen = r.CurrentOrder;
    ContInfoWidget picker(info, chosen, parent);
    picker.setObjectName("frmContInfo");
    picker.exec();
    return static_cast<int16_t>(chosen);
  };
  platform::Dialogs* dialogs = ws.dialogs;
  ws.open_global_fit = [&records, &settings, dialogs, parent](int16_t slot, bool canFit,
                                                              const std::filesystem::path&) {
    if (!dialogs) return;
    GlobalFitWindow logic(records, slot, *dialogs, settings.ByX, settings.ByOrder);
    logic.load();
    GlobalFitWidget window(logic, records.record(slot).OrderCount, parent);
    window.setObjectName("Form1lsq");
    window.fit_button()->setEnabled(canFit);
    window.write_button()->setEnabled(canFit);
    window.exec();
  };
}

}  // namespace telk::specbench
